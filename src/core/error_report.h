// Reporting the error that ends a run, a request or a server thread (task log, the IPC
// "Errors" file, then the console or an HTML error page). The task log, the page and the error
// mail are program control's, reached through runtime_hooks.h; without them the error goes to
// the Errors file and the console.
#pragma once
#include "core/sstring.h"

struct thread_struct;

// Reports the pending error once and clears it; does nothing without one, and "No error --
// exit" is cleared silently. A failure while the error page is sent or the error is mailed
// is left pending instead.
void report_error(thread_struct* t);

// A plain mail address: one '@' with text on both sides, and no blank, control character,
// '<', '>', ',', ';' or quote that could break a mail header or command.
bool is_plain_mail_address(const sstring& address);

// The operating system's name and release, and the platform text of bug reports.
sstring os_version_name();
sstring platform_name();

// Flushes the task's run output stream, when it has one.
void flush_run_output(thread_struct* t);
