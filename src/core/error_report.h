// Reporting the error that ends a run, a request or a server thread (task log, the IPC
// "Errors" file, then the console or an HTML error page), the bug-report pages, and the
// output file of a command-line run.
#pragma once
#include <ostream>

#include "core/sstring.h"

struct thread_struct;

// Reports the pending error once and clears it; does nothing without one, and "No error --
// exit" is cleared silently. A failure while the error page is sent or the error is mailed
// is left pending instead.
void report_error(thread_struct* t);

// Writes the error page (message and trace HTML-escaped, and carried percent-encoded in
// hidden fields) through add_to_cgi. The offer to report the error appears only where bug
// reports can be sent (bug_reports_available).
void write_error_page(thread_struct* t, const sstring& message, const sstring& trace);

// Bug reports go only through the configured mail server and only from an administrator.
bool bug_reports_available(thread_struct* t);
// The bug-report form page (the request's fields "cgionly_bugreporterror" and
// "cgionly_bugreporttraceback" decoded and HTML-escaped), then "No error -- exit". Raises
// "{ERROR_BUG_REPORT_NOT_AVAILABLE}" when bug reports are off.
void bug_report_page(thread_struct* t);
// The body of that page, between the head and the page end.
void write_bug_report_form(thread_struct* t);
// Mails the report from the address in "cgionly_sendbugemail" (refused with
// "{ERROR_BUG_REPORT_ADDRESS}" unless it is one plain address), writes the confirmation page,
// then "No error -- exit".
void send_bug_report(thread_struct* t);
// A plain mail address: one '@' with text on both sides, and no blank, control character,
// '<', '>', ',', ';' or quote that could break a mail header or command.
bool is_plain_mail_address(const sstring& address);

// The operating system's name and release, and the platform text of bug reports.
sstring os_version_name();
sstring platform_name();

// Opens the run's output file "Output/Output-<configuration name>[-status]" in the data
// directory (the directory made when missing) and returns it; the task state owns it and the
// caller makes it the run output stream. Where the data directory cannot take the file (full,
// or read-only) the current run output stream comes back instead, without an error. The
// configuration name must be a valid name: null after an error (raised).
std::ostream* open_output_stream(thread_struct* t);
void flush_run_output(thread_struct* t);
