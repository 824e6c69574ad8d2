// The error page of a web request and the bug-report pages (program control's side of the
// error report, installed into the runtime at start).
#pragma once
#include "core/sstring.h"

struct thread_struct;

// Writes the error page (message and trace HTML-escaped, and carried percent-encoded in
// hidden fields) through add_to_cgi. The offer to report the error appears only where bug
// reports can be sent (bug_reports_available).
void write_error_page(thread_struct* t, const sstring& message, const sstring& trace);
// The status a web request's error page is answered with: 404 for a configuration that does not
// exist, 403 for a refused right, 400 for bad input (by the message as raised), else "200 OK".
const char* error_page_status(const sstring& raised);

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

// Installs the task-log line, the page end, the error page and the error mail into the
// runtime's error report (runtime_hooks.h).
void install_error_report_hooks();
