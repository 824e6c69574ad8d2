// The built-in web server: the supervisor that keeps a server process running, the server's
// listening socket and accept loop, the connection queue, the worker threads and what the
// server answers itself (bad requests, static pictures and tables, task status queries).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sstring.h"

struct thread_struct;
class pisocket;

// One accepted connection waiting for a worker; owns the socket until a worker takes it.
struct queued_connection {
    sstring client_address;
    std::unique_ptr<pisocket> connection;
};

// Supervisor without the subordinate flag (returns only on error); the server otherwise
// (returns when the accept loop ends or on error).
void run_web_server(thread_struct* t);
// Starts the server process and starts it again whenever it ends, until `Killed` exists.
void run_server_supervisor(thread_struct* t);
// The argument vector of the supervised server: the program, "subordinate", "-ws", "t", "-mpi",
// the supervisor's id, then the supervisor's own arguments after the program name.
std::vector<std::string> server_arguments(const std::vector<sstring>& arguments, int64_t supervisor_id);
// The listening socket bound to the port, with the IPC files URL, ServerPort and ServerHostname
// written; -1 after an error.
int open_server_socket(thread_struct* t, int32_t port);
// One accepted connection and its peer address; negative on failure or when nothing came
// within a second.
int accept_connection(thread_struct* t, int listener, sstring& client_address);

void enqueue_connection(thread_struct* t, std::unique_ptr<pisocket> connection, const sstring& client_address);
void push_connection_item(thread_struct* t, queued_connection* item);
// The oldest queued connection; polls until one is there; none when the stop request is set.
queued_connection* dequeue_connection_wait(thread_struct* t);
// Serves the oldest queued connection, if any, on this thread.
void handle_next_connection(thread_struct* t);
// Thread routine of a worker; its argument is the server's context.
void server_worker_thread(void* server_context);
// Serves every request of one connection, then closes it and frees the record.
void handle_connection(thread_struct* t, queued_connection* item);

// Reads one HTTP message; false (with the connection's timed_out flag set) when none was read.
bool read_http_message(thread_struct* t, pisocket* connection, sstring& message, sstring& head, sstring& body);
// True when the request was a GET or HEAD of a ".gif" or ".csv" path and has been answered.
bool serve_static_file(thread_struct* t, const sstring& head, pisocket* connection);
// True when the request was a task status query and has been answered; false otherwise (an
// error may then be pending).
bool handle_status_query(thread_struct* t, const sstring& head, pisocket* connection);

// Writes to the context's client connection; nothing when it has none.
void send_to_connection(thread_struct* t, const char* text);
void send_bytes_to_connection(thread_struct* t, const char* bytes, size_t count);

// The largest HTTP message the server reads (text bytes).
inline constexpr size_t http_message_limit = 49999;

// The response head of the server's own answers, written for one connection: status line
// (HTTP/1.1 when the request was), date, server, the connection line matching what the server
// will do, the length when known (not negative) and the content type; the empty line when
// end_head is set. Without a connection it goes to the context's client connection.
void send_response_head(thread_struct* t, pisocket* connection, const char* status, const char* content_type,
                        int64_t length, bool end_head);
