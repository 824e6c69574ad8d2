// The hand-over of a web request to a request child process: the worker side, which writes the
// request to the task's files, starts the child and delivers its `Result`, and the child side,
// which runs the request as a CGI run and leaves the answer in `Result`.
#pragma once
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;
class pisocket;

// Runs the request in a child and sends its answer to the connection, or through add_to_cgi
// when there is none. The client address goes to the child with the request.
void hand_request_to_child(thread_struct* t, const sstring& message, pisocket* connection,
                           const sstring& client_address);
// Prepares the child's new task and runs the request in it.
void run_http_request(thread_struct* t, int32_t web_server_port, pisocket* connection, const sstring& head,
                      const sstring& body, uint32_t output_type_mask, const sstring& client_host);
// Parses the request, sets the argument list and the CGI mode and runs the configuration.
void run_request_as_cgi(thread_struct* t, const sstring& head, const sstring& body);

// Longest wait for a child's first answer; a child that has not answered by then is ended.
extern int64_t request_child_wait_limit_ms;
// The environment value that sets that wait, in seconds (tests make it short).
inline constexpr const char request_child_seconds_variable[] = "VANTREL_REQUEST_SECONDS";
void set_request_child_wait_limit_from_environment();
