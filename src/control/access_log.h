// Lines in the style of a web server's combined log for the pages the system serves.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/sstring.h"

struct thread_struct;

// The size at which WebServerAccessLog is rotated: it becomes "WebServerAccessLog.1" (replacing
// the one before) and a new file starts. The environment variable VANTREL_ACCESS_LOG_BYTES sets
// it; 10 MB otherwise.
inline constexpr const char access_log_bytes_variable[] = "VANTREL_ACCESS_LOG_BYTES";
int64_t access_log_limit_bytes();

// The log line of the current request: client host, local time, the request's method (GET when
// unknown), the page and its protocol (HTTP/1.0 when unknown), status 200, size 1, and the quoted
// referrer and user agent ("-" when empty). Quotes, backslashes and control bytes of the outside
// texts are escaped (\x22, \\ and \xHH), so one request always makes exactly one line, its quoted
// fields end where they should and a reader of the combined format reads it field by field.
sstring access_log_line(thread_struct* t, const sstring& page);

// The built-in server's line for one answered request: the client's address, the request line's
// method, path and protocol, the status and body size of the answer, and the referrer and user agent of its head.
// Appended to "WebServerAccessLog" in the data directory as log_server_side_include_hit does;
// any thread of the server may call it.
void log_served_request(thread_struct* t, const sstring& client, std::string_view head, int32_t status,
                        int64_t bytes);

// Server mode: appends the request's line (status 200, size 1) to "WebServerAccessLog" in the
// data directory, through the master task state's stream, opened on first use and kept open.
// Server-side-include mode: appends the line of `write_log_entry_for_page` to
// `log_to_write_pathname` and answers with a text/html page "Logged".
// Raises "{ERROR_WRITE_FILE}" when the file cannot be opened, "{ERROR_WRITE_SHORT}" when the
// line cannot be written.
void log_server_side_include_hit(thread_struct* t, bool server_mode);
