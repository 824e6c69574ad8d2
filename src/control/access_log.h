// Lines in the style of a web server's combined log for the pages the system serves.
#pragma once
#include "core/sstring.h"

struct thread_struct;

// The log line of the current request: client host, local time, "GET" of the page, status 200,
// size 1, the referrer ("-" when empty) and the quoted user agent. Quotes, backslashes and control
// bytes of the outside texts are escaped (\" \\ \xHH), so one request always makes exactly one
// line and its quoted fields end where they should.
sstring access_log_line(thread_struct* t, const sstring& page);

// Server mode (a request child): appends the request's line to "WebServerAccessLog" in the data
// directory, through the master task state's stream, opened on first use and kept open.
// Server-side-include mode: appends the line of `write_log_entry_for_page` to
// `log_to_write_pathname` and answers with a text/html page "Logged".
// Raises "{ERROR_WRITE_FILE}" when the file cannot be opened, "{ERROR_WRITE_SHORT}" when the
// line cannot be written.
void log_server_side_include_hit(thread_struct* t, bool server_mode);
