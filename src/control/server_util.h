// The HTTP response head of a page and the end of a page: a full head in the built-in web server,
// the CGI header lines under another web server, nothing for pages that go to files or the console.
#pragma once
#include <cstdint>

#include "control/services.h"
#include "core/sstring.h"

struct thread_struct;
class pisocket;

// Seconds a kept-open connection waits for its next request; the Keep-Alive line says the same.
inline constexpr int32_t keep_alive_idle_seconds = 15;

// Writes the head through add_to_cgi, once per page, and only in CGI mode with heads wanted and
// outside a request child; no status lines while a page is built in memory. length -1 = unknown.
// With end_of_head clear the text that follows brings its last header lines and the empty line.
// A HEAD request ends the run after its head ("No error -- exit").
void send_http_head(thread_struct* t, const char* status, const char* content_type, int64_t length,
                    bool end_of_head);
// Clears page-started, so that the next page gets its own head.
void end_page_output(thread_struct* t);
// In CGI mode: 20 blocks of 999 spaces and a line feed, to push a partial page through the
// buffers of browsers and proxies; nothing otherwise.
void send_progress_padding(thread_struct* t);

// The head of an answer the server process writes to a connection itself (static files, status
// queries, a request child's answer): the lines send_http_head writes in the built-in server,
// without the context's response header lines. With end_head clear the text that follows brings
// its last header lines and the empty line. Without a connection it goes to the context's client
// connection, if any.
void send_response_head(thread_struct* t, pisocket* connection, const char* status, const char* content_type,
                        int64_t length, bool end_head);
