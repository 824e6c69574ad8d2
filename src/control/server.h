// The built-in web server: the supervisor that keeps a server process running, the server's
// listening socket and accept loop, the connection queue, the worker threads and what the
// server answers itself (bad requests, static pictures and tables, task status queries).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control/http_request.h"
#include "core/sstring.h"
#include "core/unix_socket.h"

struct login_try_standing;
struct thread_struct;
class pisocket;
class unix_socket;

// One accepted connection waiting for a worker; owns the socket until a worker takes it.
struct queued_connection {
    sstring client_address;
    std::unique_ptr<unix_socket> connection;
    bool counted_login = false;  // a login try that holds one of the turns at a check
};

// A whole request must arrive within this time of the connection's first byte (or of its accept).
inline constexpr int64_t request_deadline_ms = 10000;
// A refused login try is answered after this pause, held by the server's loop: a guesser that is
// answered at once only asks again, and its answers would take the time of everyone else's pages.
inline constexpr int64_t login_refusal_pause_ms = 1000;
// Connections that may wait for their request at once; a further one is closed at its accept.
inline constexpr size_t waiting_connection_limit = 4096;

// The exit code of a supervised server that could not start (its port could not be bound).
inline constexpr int server_start_failed_exit = 3;

// Supervisor without the subordinate flag (returns only on error); the server otherwise
// (returns when the accept loop ends or on error).
void run_web_server(thread_struct* t);
// Starts the server process and starts it again whenever it ends, until `Killed` exists.
// Refuses to run while another server's supervisor holds the data directory ("IPC/ServerLock");
// returns with an error when the first server could not start.
void run_server_supervisor(thread_struct* t);
// The argument vector of the supervised server: the program, "subordinate", "-ws", "t", "-mpi",
// the supervisor's id, then the supervisor's own arguments after the program name.
std::vector<std::string> server_arguments(const std::vector<sstring>& arguments, int64_t supervisor_id);
// The listening socket bound to the port, with the IPC files URL, ServerPort and ServerHostname
// written; -1 after an error.
int open_server_socket(thread_struct* t, int32_t port);
// One accepted connection and its peer address; negative on failure or when nothing came
// within the wait (-2 for an interrupted wait).
int accept_connection(thread_struct* t, int listener, sstring& client_address, int32_t wait_ms = 1000);

// Thread routine of a worker; its argument is the server's worker start record, which it takes
// over. Workers wait on the queue of connections whose request has been read; they end when the
// server closes it.
void server_worker_thread(void* start);
// Serves every request of one connection on this thread, then closes it (the server without
// workers, and tests).
void handle_connection(thread_struct* t, std::unique_ptr<queued_connection> item);
// Answers one request read from the connection; true when the connection stays open for the next.
// A login_wait above 0 answers the 429 of a login try that must wait that many seconds instead.
bool answer_request(thread_struct* t, pisocket* connection, const sstring& client, const sstring& message,
                    const sstring& head, const sstring& body, int64_t login_wait = 0);
// The standing of the request (its head and body as received) when it is a login try: how long
// its client must still wait, and whether it must take its turn at a check. Reads the failures
// without their lock.
login_try_standing login_try_standing_of(thread_struct* t, std::string_view head, std::string_view body,
                                         const sstring& client);

// Reads one HTTP message, the bytes already received first, within the connection's read wait
// for the whole message; false (with the connection's timed_out flag set) when none was read.
// Oversized and unreadable messages are answered (413, 400) before the connection is given up.
// The head's lines end in CR LF whatever the client sent; bytes past the message stay unread.
bool read_http_message(thread_struct* t, pisocket* connection, sstring& message, sstring& head, sstring& body);
// True when the request was a GET or HEAD of a ".gif" or ".csv" path and has been answered.
bool serve_static_file(thread_struct* t, const sstring& head, pisocket* connection);
// True when the request was a task status query ("scs+__ipc_N" or "scs+__id_N") and has been
// answered: a task's page goes only to the session that started the task, never with its stored
// head; a page that is gone or not the asker's answers the page-not-found page at once. False
// for any other request, or with an error pending.
bool handle_status_query(thread_struct* t, const sstring& head, pisocket* connection);

