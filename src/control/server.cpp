// The built-in web server: supervisor, listener, connection queue, workers and the answers the
// server gives itself. Everything that needs the system's logic goes to a request child.
#include "control/server.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/derived_settings.h"
#include "control/access_log.h"
#include "control/cgi_input.h"
#include "control/control_state.h"
#include "control/own_names.h"
#include "control/periodic.h"
#include "control/progress_bar.h"
#include "control/request_child.h"
#include "control/server_util.h"
#include "control/server_state.h"
#include "control/task_log.h"
#include "control/task_owner.h"
#include "core/blocking_queue.h"
#include "core/debug_output.h"
#include "core/directories.h"
#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/smalloc.h"
#include "core/task_files.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/unix_socket.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "sources/services.h"
#include "webui/services.h"

namespace {

// Restarts of a server that keeps dying are spaced out, up to a minute apart.
constexpr int64_t restart_pause_first_ms = 1000;
constexpr int64_t restart_pause_longest_ms = 60000;
// A server that ran this long before it ended is restarted at once.
constexpr int64_t healthy_run_seconds = 60;
constexpr int listen_backlog = 256;

void write_expanded(thread_struct* t, uint32_t type, const char* markup) {
    if (!debug_stream(t, type)) return;
    sstring text = expand_markup_string(t, markup);
    if (t->error_flag) {
        clear_error(t);
        return;
    }
    debug_output(t, type, text.view());
}


void report_and_clear(thread_struct* t) {
    if (!t->error_flag) return;
    report_error(t);
    clear_error(t);
}

// The request line: the head up to its first line end.
sstring request_line_of(const sstring& head) {
    int32_t end = head.find_char('\n');
    sstring line = end < 0 ? head : head.substr(0, end);
    if (line.ends_with_char('\r')) line = line.substr(0, line.length() - 1);
    return line;
}

void send_fixed_answer(pisocket* connection, const char* status, const char* body) {
    std::string text = std::string(connection->http11 ? "HTTP/1.1 " : "HTTP/1.0 ") + status +
                       "\r\nContent-type: text/html\r\nContent-length: " + std::to_string(std::strlen(body)) +
                       "\r\nConnection: close\r\n\r\n" + body;
    connection->write_all(text.data(), text.size());
}

// The answer to a request for a name that is not the server's own (a DNS name of another site
// pointed at this machine): nothing of it is read further.
void refuse_foreign_host(pisocket* connection) {
    static constexpr char page[] =
        "<html><head><title>Misdirected request</title></head><body><h2>Misdirected request</h2>\n"
        "This server answers only to its own names. To reach it under another name, add that name "
        "to server_hostname_aliases.</body></html>\n";
    connection->close_after = true;
    send_fixed_answer(connection, "421 Misdirected Request", page);
    connection->answer_status = 421;
    connection->answer_bytes = static_cast<int64_t>(sizeof page - 1);
}

// A file path under WebServerRoot: every link and ".." resolved, and the result still inside the
// root and a regular file. Empty when the request names nothing servable.
std::string confined_file(const std::string& root, const std::string& request_path, file_status& status) {
    std::string real_root, real_file;
    if (!resolve_real_path(root.c_str(), real_root)) return {};
    if (!resolve_real_path((root + request_path).c_str(), real_file)) return {};
    if (real_file.compare(0, real_root.size() + 1, real_root + "/") != 0) return {};
    if (get_file_status(real_file.c_str(), status) != 0 || status.kind != file_kind::regular) return {};
    return real_file;
}

}  // namespace

std::vector<std::string> server_arguments(const std::vector<sstring>& arguments, int64_t supervisor_id) {
    std::vector<std::string> result;
    result.push_back(arguments.empty() ? std::string(program_path.view()) : std::string(arguments[0].view()));
    for (const char* word : {"subordinate", "-ws", "t", "-mpi"}) result.emplace_back(word);
    result.push_back(std::to_string(supervisor_id));
    for (size_t i = 1; i < arguments.size(); ++i) result.emplace_back(arguments[i].view());
    return result;
}

namespace {

// One server per data directory: the supervisor holds this lock for its life. A second server
// would overwrite the first's URL and port files, delete its stop flags and answer its tasks.
// True when this process holds it now.
bool take_server_lock(thread_struct* t) {
    sstring ipc_path = ipc_file_path("ServerLock");
    make_directory_path(t, ipc_directory().text(), false, 0700);
    clear_error(t);
    auto lock = std::make_shared<os_file>();
    if (lock->open_always(ipc_path.text(), 0600) != 0) {
        RAISE(t, "{ERROR_CREATE_FILE}", ipc_path);
        return false;
    }
    if (lock->try_lock_exclusive() != 0) {
        sstring url = ipc_file_exists(t, "URL") ? read_ipc_file(t, "URL") : sstring();
        clear_error(t);
        if (url.ends_with_char('\n')) url = url.substr(0, url.length() - 1);
        RAISE(t, "{ERROR_SERVER_ALREADY_RUNNING}", get_vorivirezirevav_dir(), url);
        return false;
    }
    t->globals->server->server_lock_file = std::move(lock);
    return true;
}

}  // namespace

void run_server_supervisor(thread_struct* t) {
    if (!take_server_lock(t)) return TRACE_ERROR(t), void();
    delete_ipc_file(t, "Terminate");
    delete_ipc_file(t, "Killed");
    std::vector<std::string> arguments = server_arguments(t->globals->arguments, current_process_id());
    std::string command_line;
    for (const std::string& a : arguments)
        command_line += (command_line.empty() ? "" : " ") + (a.find(' ') != std::string::npos ? '"' + a + '"' : a);
    int64_t pause_ms = restart_pause_first_ms;
    for (bool first = true;; first = false) {
        int64_t started = current_time_seconds();
        int64_t pid = start_program_copy(arguments, false);
        if (pid < 0) {
            RAISE(t, "Can't create server process: " + command_line);
            return;
        }
        int exit_code = 0;
        check_program_copy(pid, true, exit_code);
        if (ipc_file_exists(t, "Killed")) std::exit(0);
        // A server that never started (the port taken) would fail the same way again and again.
        if (first && exit_code == server_start_failed_exit) {
            RAISE(t, "{ERROR_SERVER_NOT_STARTED}");
            return;
        }
        write_expanded(t, OUTPUT_WEB_BASIC, "{MSG_SERVER_TERMINATED_RESTARTING}\n");
        write_task_log(t, "RESTART_SERVER", "", "", "", "", "", "");
        RETURN_IF_ERROR(t);
        // A server that fails at once (port taken, broken data directory) is restarted less and less often.
        if (current_time_seconds() - started >= healthy_run_seconds) {
            pause_ms = restart_pause_first_ms;
        } else {
            sleep_milliseconds(pause_ms);
            pause_ms = std::min(pause_ms * 2, restart_pause_longest_ms);
            if (ipc_file_exists(t, "Killed")) std::exit(0);
        }
    }
}

int open_server_socket(thread_struct* t, int32_t port) {
    globals_struct* g = t->globals;
    setup_server_hostname(t);
    RETURN_IF_ERROR(t, -1);
    if (g->server_host_name == "(uncomputed)" || !is_numeric_ip(g->server_host_name.text()) ||
        g->server_host_name.empty()) {
        sstring address = server_ip_address(t);
        RETURN_IF_ERROR(t, -1);
        g->server_host_name = address;
    }
    std::string dotted;
    if (parse_dotted_address(g->server_host_name.text())) {
        dotted = g->server_host_name.text();
    } else if (!resolve_host_address(g->server_host_name.text(), dotted)) {
        RAISE(t, "{ERROR_RESOLVING_HOSTNAME2}", g->server_host_name);
        return -1;
    }
    sstring port_text = number_text(port);
    int listener = -1;
    for (int attempt = 1; attempt <= 10; ++attempt) {
        bool bound = false;
        // A deep backlog: bursts of clients wait in the kernel rather than being refused.
        listener = create_listening_socket(dotted.c_str(), static_cast<uint16_t>(port), listen_backlog, 10, bound);
        if (listener >= 0) break;
        set_language_variable(t, "PARAM1", g->server_host_name.text());
        set_language_variable(t, "PARAM2", port_text.text());
        write_expanded(t, OUTPUT_ERRORS, "{MSG_UNABLE_TO_BIND_TO_SERVER_SOCKET}\n");
        if (attempt < 10) sleep_milliseconds(1000);
    }
    if (listener < 0) {
        RAISE(t, "{ERROR_STARTING_SERVER}", g->server_host_name, port_text);
        return -1;
    }
    sstring url_host;
    if (!g->server_host_name.empty()) url_host = qualify_hostname(t, g->server_host_name.text());
    else url_host = server_ip_address(t);
    if (t->error_flag) {
        close_socket_handle(listener);
        TRACE_ERROR(t);
        return -1;
    }
    sstring url = sstring("http://") + url_host + ":" + port_text + "/";
    set_language_variable(t, "SERVING_URL", url.text());
    write_expanded(t, OUTPUT_WEB_BASIC, "{SERVING_MESSAGE}\n");
    write_ipc_file(t, "URL", url.text(), false, false);
    report_and_clear(t);
    // The names first: a client that waits for ServerHostname finds the server answering them.
    settle_server_names(t, dotted, url_host);
    if (!t->error_flag) put_ipc_file(t, "ServerPort", port_text.text());
    if (!t->error_flag) put_ipc_file(t, "ServerHostname", url_host.text());
    if (t->error_flag) {
        close_socket_handle(listener);
        TRACE_ERROR(t);
        return -1;
    }
    return listener;
}

int accept_connection(thread_struct* t, int listener, sstring& client_address, int32_t wait_ms) {
    // Announced once per connection, not at every round of the bounded wait.
    static thread_local bool waiting_announced = false;
    if (!waiting_announced) write_expanded(t, OUTPUT_WEB_DEBUG, "{MSG_WAITING_FOR_CONNECTION}");
    waiting_announced = true;
    socket_handle accepted = no_socket_handle;
    std::string peer;
    // The wait is bounded so that a cleared web-server mode ends the loop.
    accept_result result = accept_socket_connection(listener, wait_ms, accepted, peer);
    if (result == accept_result::interrupted) return -2;
    if (result != accept_result::accepted) return -1;
    waiting_announced = false;
    client_address = sstring(std::string_view(peer));
    write_expanded(t, OUTPUT_WEB_DEBUG, "{MSG_GOT_CONNECTION}\n");
    return accepted;
}


namespace {

// What the accept loop and the workers share. Workers hold it too, so it outlives a server loop
// that returns while they still wait.
struct web_server_state {
    // Connections whose next request has been read whole, waiting for a worker.
    blocking_queue<std::unique_ptr<queued_connection>> ready;
    // Kept-open connections that workers hand back to wait for their next request.
    blocking_queue<std::unique_ptr<queued_connection>> returned;
    // Login tries with workers while checks take turns (the loop counts them in, workers out).
    std::atomic<int> login_checks{0};
    socket_handle wake_read = no_socket_handle, wake_write = no_socket_handle;
    ~web_server_state() {
        close_socket_handle(wake_read);
        close_socket_handle(wake_write);
    }
};

struct worker_start {
    std::shared_ptr<web_server_state> state;
    thread_struct* server = nullptr;
};

constexpr int64_t bad_request_body_bytes = 192;
const char bad_request_page[] =
    "HTTP/1.1 400 Bad Request\n"
    "Content-type: text/html\n"
    "Content-Length: 192\n"
    "\n"
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n"
    "<html><body bgcolor=\"#ffffff\">\n"
    "<h2>No Host: header received</h2>\n"
    "HTTP 1.1 requests must include the Host: header.\n"
    "</body></html>\n";

// Answers a message that cannot be read (too large, unframeable); the connection then ends.
void refuse_message(pisocket* connection, http_frame state) {
    connection->close_after = true;
    if (state == http_frame::too_large)
        send_fixed_answer(connection, "413 Payload Too Large", "<html><body><h2>Request too large</h2></body></html>\n");
    else
        send_fixed_answer(connection, "400 Bad Request", "<html><body><h2>Bad request</h2></body></html>\n");
}

// A client that sent "Expect: 100-continue" waits for leave to send its body: given once per message.
void offer_continue(pisocket* connection, const http_message_bounds& bounds) {
    if (connection->continue_sent || bounds.state != http_frame::incomplete || bounds.body_start == 0) return;
    const std::string_view head = std::string_view(connection->unread).substr(bounds.start, bounds.head_end - bounds.start);
    const auto expect = http_header_value(head, "Expect");
    if (!request_is_http11(head) || !expect || !contains_word_ignoring_case(*expect, "100-continue")) return;
    connection->continue_sent = true;
    connection->write_text("HTTP/1.1 100 Continue\r\n\r\n");
}

// Takes the complete message at the start of the connection's unread bytes.
void take_message(pisocket* connection, const http_message_bounds& bounds, sstring& message, sstring& head,
                  sstring& body) {
    const std::string_view bytes(connection->unread);
    const std::string lines = normalised_head(bytes.substr(bounds.start, bounds.head_end - bounds.start));
    std::string content(bytes.substr(bounds.body_start, bounds.end - bounds.body_start));
    // A NUL ends the text: what follows could not be told apart from its end.
    content.resize(std::strlen(content.c_str()));
    head = sstring(std::string_view(lines + "\r"));
    body = sstring(std::string_view(content));
    message = sstring(std::string_view(lines + "\r\n\r\n" + content));
    connection->unread.erase(0, bounds.end);
    connection->continue_sent = false;
}

}  // namespace

bool read_http_message(thread_struct* t, pisocket* connection, sstring& message, sstring& head, sstring& body) {
    const int64_t deadline = monotonic_milliseconds() + connection->read_wait_ms;
    const int32_t wait_ms = connection->read_wait_ms;
    char buffer[16384];
    while (true) {
        const http_message_bounds bounds = find_http_message(connection->unread);
        if (bounds.state == http_frame::complete) {
            const std::string_view first(connection->unread.data() + bounds.start, bounds.head_end - bounds.start);
            if (first.find('\0') != std::string_view::npos) {
                refuse_message(connection, http_frame::malformed);
                connection->timed_out = true;
                return false;
            }
            take_message(connection, bounds, message, head, body);
            return true;
        }
        if (bounds.state != http_frame::incomplete) {
            refuse_message(connection, bounds.state);
            connection->timed_out = true;
            return false;
        }
        offer_continue(connection, bounds);
        // One time limit for the whole message: a client that sends a byte now and then gains nothing.
        const int64_t left = deadline - monotonic_milliseconds();
        if (left <= 0) {
            connection->timed_out = true;
            return false;
        }
        connection->read_wait_ms = static_cast<int32_t>(left);
        const int64_t got = connection->read(buffer, sizeof buffer);
        connection->read_wait_ms = wait_ms;
        if (connection->timed_out) return false;
        if (t->error_flag) {
            report_and_clear(t);
            connection->timed_out = true;
            return false;
        }
        if (got <= 0) {
            // A receive error or the peer's end: nothing more will come.
            connection->timed_out = true;
            return false;
        }
        connection->unread.append(buffer, static_cast<size_t>(got));
    }
}

login_try_standing login_try_standing_of(thread_struct* t, std::string_view head, std::string_view body,
                                         const sstring& client) {
    // Every password field's name holds "password": other forms are not read here.
    if (!head.starts_with("POST ") || body.find("password") == std::string_view::npos) return {};
    // The child's reading of the form: it ends at a NUL, and a form it cannot read is no login.
    body = body.substr(0, body.find('\0'));
    std::map<sstring, sstring> fields;
    if (!read_post_fields(body, fields) || !form_is_login_try(fields)) return {};
    const login_try_standing standing =
        login_standing(t, client.view(), http_header_value(head, "Cookie").value_or(std::string()));
    clear_error(t);
    return standing;
}

namespace {

// The 429 to a login try that must wait: when to try again, in the head and on a short page. The
// server's own answer: no TaskLog line, as a refused try is no failure.
void send_login_wait(thread_struct* t, pisocket* connection, int64_t seconds) {
    const std::string number = std::to_string(seconds);
    set_language_variable(t, "PARAM1", number.c_str());
    sstring page = expand_markup_string(
        t, sstring("<html><head><title>{LOGIN_WAIT_TITLE}</title></head><body>\n") + login_wait_body + "</body></html>\n");
    if (t->error_flag) {
        clear_error(t);
        page = sstring("<html><body><h2>Too many wrong passwords</h2>Please try again in ") + number.c_str() +
               " seconds.</body></html>\n";
    }
    send_response_head(t, connection, "429 Too Many Requests", "text/html", page.length(), false);
    const std::string rest = "Retry-After: " + number + "\r\n\r\n";
    connection->write_all(rest.data(), rest.size());
    connection->write_all(page.text(), static_cast<size_t>(page.length()));
    connection->answer_status = 429;
    connection->answer_bytes = page.length();
}

}  // namespace

bool answer_request(thread_struct* t, pisocket* connection, const sstring& client, const sstring& message,
                    const sstring& head, const sstring& body, int64_t login_wait) {
    (void)body;
    const std::string_view head_text = head.view();
    connection->http11 = request_is_http11(head_text);
    connection->answer_status = 0;
    connection->answer_bytes = 0;
    if (connection->http11 && !http_header_value(head_text, "Host")) {
        connection->write_text(bad_request_page);
        log_served_request(t, client, head_text, 400, bad_request_body_bytes);
        report_and_clear(t);
        return true;
    }
    // Before any other work: a request for a name that is not the server's own is refused.
    if (!request_host_one_of(head_text, own_host_names(t))) {
        refuse_foreign_host(connection);
        log_served_request(t, client, head_text, connection->answer_status, connection->answer_bytes);
        report_and_clear(t);
        return false;
    }
    // HTTP/1.1 stays open only when the request asks to keep it alive; HTTP/1.0 always closes.
    const auto connection_line = http_header_value(head_text, "Connection");
    connection->close_after =
        !connection->http11 || !connection_line || !contains_word_ignoring_case(*connection_line, "keep-alive");
    if (head.contains("Opera")) connection->close_after = true;
    t->client_connection = connection;
    if (login_wait > 0) {
        send_login_wait(t, connection, login_wait);
    } else if (!serve_static_file(t, head, connection) && !t->error_flag && !handle_status_query(t, head, connection) &&
               !t->error_flag) {
        hand_request_to_child(t, message, connection, client);
    }
    t->client_connection = nullptr;
    if (connection->answer_status != 0) {
        // A log that cannot be written is reported; it never costs the client its answer.
        const bool pending = t->error_flag;
        if (!pending) {
            log_served_request(t, client, head_text, connection->answer_status, connection->answer_bytes);
            report_and_clear(t);
        }
    }
    if (t->error_flag) {
        TRACE_ERROR(t);
        return false;
    }
    return connection->http11 && !connection->close_after && !connection->failed;
}

void handle_connection(thread_struct* t, std::unique_ptr<queued_connection> item) {
    const sstring client = item->client_address;
    std::unique_ptr<unix_socket> connection = std::move(item->connection);
    item.reset();
    while (true) {
        debug_log_line(t, "Getting HTTP connection");
        sstring message, head, body;
        read_http_message(t, connection.get(), message, head, body);
        if (t->error_flag) {
            TRACE_ERROR(t);
            break;
        }
        debug_log_line(t, "Got HTTP connection");
        if (connection->timed_out) break;
        if (!answer_request(t, connection.get(), client, message, head, body)) break;
    }
    if (connection->open) connection->close();
    connection.reset();
    write_expanded(t, OUTPUT_WEB_DEBUG, "{MSG_DONE_HANDLING_CONNECTION}\n");
}

namespace {

// Answers every request that the connection's unread bytes hold whole, in order, collecting the
// answers; then the connection goes back to the server's loop, which sends them and closes the
// connection or waits for its next request. A file being sent comes first: later requests wait.
void serve_ready_connection(thread_struct* t, web_server_state& state, std::unique_ptr<queued_connection> item) {
    unix_socket* connection = item->connection.get();
    bool keep = true;
    while (keep && connection->outgoing_file_left == 0 &&
           find_http_message(connection->unread).state == http_frame::complete) {
        sstring message, head, body;
        if (!read_http_message(t, connection, message, head, body)) keep = false;
        else keep = answer_request(t, connection, item->client_address, message, head, body);
        if (t->error_flag) {
            report_and_clear(t);
            keep = false;
        }
    }
    if (!keep) connection->close_after = true;
    if (item->counted_login) {
        item->counted_login = false;
        --state.login_checks;
    }
    if (state.returned.push(std::move(item))) {
        signal_wake_pipe(state.wake_write);
        return;
    }
    if (item->connection->open) item->connection->close();
    write_expanded(t, OUTPUT_WEB_DEBUG, "{MSG_DONE_HANDLING_CONNECTION}\n");
}

// What a connection whose refusal is held may send on before it is given up.
constexpr size_t held_bytes_limit = 65536;

// A connection held by the server's loop: waiting for its next request to arrive whole, or
// sending an answer as the peer takes it.
struct live_connection {
    std::unique_ptr<queued_connection> item;
    int64_t deadline_ms;
    bool started = false;    // part of a request has arrived: the request deadline runs
    bool answering = false;  // an answer is being sent; the next request waits until it is out
    int64_t login_wait = 0;  // a refused login try, held until the deadline: the seconds it must wait
    // A login try waiting for its turn at a check (until the deadline): fewer failures first,
    // then the order of arrival.
    bool queued_login = false;
    int64_t login_failures = 0;
    uint64_t arrival = 0;
};

// How long a login try may wait for its turn before it is told to come back.
constexpr int64_t login_turn_wait_ms = 60000;
constexpr int64_t login_turn_retry_seconds = 5;

void close_live(live_connection& live) {
    if (live.item && live.item->connection->open) live.item->connection->close();
    live.item.reset();
}

// The path of a GET or HEAD of a picture, icon or table file (".gif", ".ico", ".csv"); empty for any
// other request. A browser asks for /favicon.ico by itself: it is a file or not found, never a page.
sstring static_request_path(const sstring& head, bool& head_only) {
    sstring line = request_line_of(head);
    int32_t start;
    head_only = false;
    if (line.starts_with("GET ")) start = 4;
    else if (line.starts_with("HEAD ")) start = 5, head_only = true;
    else return sstring();
    int32_t end = line.find_char_from(' ', start);
    if (end < 0) return sstring();
    sstring path = line.substr(start, end - start);
    if (!path.ends_with(".gif") && !path.ends_with(".ico") && !path.ends_with(".csv")) return sstring();
    return path;
}

// Sends what the peer takes now of the answer; the file's body is read as it goes. False when
// the connection failed (a send error, or a file that ended short of its announced length).
bool send_some(unix_socket* connection, bool& progressed) {
    while (true) {
        if (connection->outgoing.empty() && connection->outgoing_file_left > 0) {
            char buffer[65536];
            int error = 0;
            const int64_t got = connection->outgoing_file->read_some(
                buffer, static_cast<size_t>(std::min<int64_t>(connection->outgoing_file_left, sizeof buffer)), error);
            if (got <= 0) return false;
            connection->outgoing.append(buffer, static_cast<size_t>(got));
            connection->outgoing_file_left -= got;
            if (connection->outgoing_file_left == 0) connection->outgoing_file.reset();
        }
        if (connection->outgoing.empty()) return true;
        const int64_t sent = send_socket_bytes(connection->handle, connection->outgoing.data(), connection->outgoing.size());
        if (sent < 0) return false;
        if (sent == 0) return true;
        progressed = true;
        connection->outgoing.erase(0, static_cast<size_t>(sent));
    }
}

// The server's loop with workers. It reads requests itself, answers pictures, tables and the
// refused login tries itself and sends every answer as the peer takes it, so no idle, slow,
// non-reading or guessing client holds a worker; only a request read whole that needs a request
// child goes to one.
class server_loop {
public:
    server_loop(thread_struct* t, int listener, web_server_state& state) : t_(t), listener_(listener), state_(state) {}

    void run() {
        globals_struct* g = t_->globals;
        while (g->web_server_mode) {
            take_returned();
            if (!wait()) continue;
            if (events_[1] & socket_readable) drain_wake_pipe(state_.wake_read);
            const int64_t now = monotonic_milliseconds();
            for (size_t i = 0; i < live_.size(); ++i) serve_events(live_[i], events_[i + 2], now);
            start_queued_logins();
            live_.erase(std::remove_if(live_.begin(), live_.end(), [](const live_connection& l) { return !l.item; }),
                        live_.end());
            if (events_[0] & socket_readable) accept_all();
        }
        for (live_connection& l : live_) close_live(l);
    }

private:
    // Connections that workers have answered come back to be sent and to wait for more.
    void take_returned() {
        const int64_t now = monotonic_milliseconds();
        while (std::optional<std::unique_ptr<queued_connection>> back = state_.returned.try_pop()) {
            live_connection l{std::move(*back), 0};
            l.answering = true;
            l.deadline_ms = now + l.item->connection->stall_limit_ms;
            answer_sent_if_done(l, now);
            if (l.item) live_.push_back(std::move(l));
        }
    }

    // False when the wait failed (the loop tries again after a pause).
    bool wait() {
        watches_.assign({{listener_, true, false}, {state_.wake_read, true, false}});
        const int64_t now = monotonic_milliseconds();
        int64_t wait_ms = 1000;  // bounded, so that a cleared web-server mode ends the loop
        for (const live_connection& l : live_) {
            const unix_socket* connection = l.item->connection.get();
            watches_.push_back({connection->handle, !l.answering, connection->has_deferred()});
            wait_ms = std::min(wait_ms, std::max<int64_t>(0, l.deadline_ms - now));
        }
        if (wait_for_socket_events(watches_, static_cast<int32_t>(wait_ms), events_) < 0) {
            sleep_milliseconds(100);
            return false;
        }
        return true;
    }

    void serve_events(live_connection& l, uint8_t events, int64_t now) {
        if (l.login_wait > 0 || l.queued_login) return serve_held(l, events, now);
        unix_socket* connection = l.item->connection.get();
        if (events & socket_writable) {
            bool progressed = false;
            if (!send_some(connection, progressed)) return close_live(l);
            // A peer that takes nothing for the stall limit is given up.
            if (progressed && l.answering) l.deadline_ms = now + connection->stall_limit_ms;
            if (l.answering) return answer_sent_if_done(l, now);
        }
        if (events & socket_readable) {
            if (!receive(l, now)) close_live(l);
            return;
        }
        if (now >= l.deadline_ms) close_live(l);  // idle too long, a request too slow, or a peer that does not read
    }

    // A refused login try waits for its pause, a queued one for its turn (or, past its
    // deadline, is told to come back). What more the peer sends waits behind it; a peer that is
    // gone, or that sends on and on, is given up.
    void serve_held(live_connection& l, uint8_t events, int64_t now) {
        unix_socket* connection = l.item->connection.get();
        if (events & socket_readable) {
            char buffer[16384];
            const int64_t got = receive_socket_bytes(connection->handle, buffer, sizeof buffer);
            if (got <= 0 || connection->unread.size() > held_bytes_limit) return close_live(l);
            connection->unread.append(buffer, static_cast<size_t>(got));
        }
        if (now < l.deadline_ms) return;
        if (std::exchange(l.queued_login, false)) l.login_wait = login_turn_retry_seconds;
        answer_here(l, now, std::exchange(l.login_wait, 0));
    }

    // Hands queued login tries to workers while fewer checks than the turns run: the try whose
    // client failed least first, so guessers from many addresses never keep out one that rarely
    // misses.
    void start_queued_logins() {
        while (state_.login_checks < login_check_turns) {
            live_connection* next = nullptr;
            for (live_connection& l : live_)
                if (l.item && l.queued_login &&
                    (!next || std::tie(l.login_failures, l.arrival) < std::tie(next->login_failures, next->arrival)))
                    next = &l;
            if (!next) return;
            next->queued_login = false;
            start_login_check(*next);
        }
    }

    void start_login_check(live_connection& l) {
        l.item->counted_login = true;
        ++state_.login_checks;
        if (!state_.ready.push(std::move(l.item))) {
            --state_.login_checks;
            close_live(l);
        }
    }

    // Once the answer is out: the connection closes, or waits for its next request.
    void answer_sent_if_done(live_connection& l, int64_t now) {
        unix_socket* connection = l.item->connection.get();
        if (connection->has_deferred()) return;
        if (connection->close_after) return close_live(l);
        l.answering = false;
        l.started = !connection->unread.empty();
        l.deadline_ms = now + (l.started ? request_deadline_ms : keep_alive_idle_seconds * 1000);
        if (find_http_message(connection->unread).state == http_frame::complete) dispatch(l, now);
    }

    // Reads what the connection has to give; a request read whole is answered. False when the
    // connection ended.
    bool receive(live_connection& l, int64_t now) {
        unix_socket* connection = l.item->connection.get();
        char buffer[16384];
        const int64_t got = receive_socket_bytes(connection->handle, buffer, sizeof buffer);
        if (got <= 0) return false;
        connection->unread.append(buffer, static_cast<size_t>(got));
        const http_message_bounds bounds = find_http_message(connection->unread);
        if (bounds.state == http_frame::complete) {
            dispatch(l, now);
            return true;
        }
        if (bounds.state != http_frame::incomplete) {
            refuse_message(connection, bounds.state);
            l.answering = true;
            l.deadline_ms = now + connection->stall_limit_ms;
            return true;
        }
        offer_continue(connection, bounds);
        if (!l.started) {
            l.started = true;
            l.deadline_ms = now + request_deadline_ms;
        }
        return true;
    }

    // A picture or table is answered here at once, a login try from a client that must wait
    // here after its pause; anything else goes to a worker.
    void dispatch(live_connection& l, int64_t now) {
        unix_socket* connection = l.item->connection.get();
        const http_message_bounds bounds = find_http_message(connection->unread);
        const std::string_view unread(connection->unread);
        const sstring head(unread.substr(bounds.start, bounds.head_end - bounds.start));
        bool head_only = false;
        // A request for a foreign name is refused at once, whatever it asks for.
        const bool own_host = request_host_one_of(head.view(), own_host_names(t_));
        if (own_host && static_request_path(head, head_only).empty()) {
            const login_try_standing standing = login_try_standing_of(
                t_, head.view(), unread.substr(bounds.body_start, bounds.end - bounds.body_start), l.item->client_address);
            if (standing.wait > 0) {
                l.login_wait = standing.wait;
                l.deadline_ms = now + login_refusal_pause_ms;
            } else if (standing.takes_turns) {
                // Its turn comes in start_queued_logins, at the end of this round of the loop.
                l.queued_login = true;
                l.login_failures = standing.failures;
                l.arrival = ++arrivals_;
                l.deadline_ms = now + login_turn_wait_ms;
            } else if (!state_.ready.push(std::move(l.item))) {
                close_live(l);
            }
            return;
        }
        answer_here(l, now, 0);
    }

    // Answers the request at the start of the connection's unread bytes on the loop's thread: a
    // picture or table, or the refusal of a login try that must wait login_wait seconds.
    void answer_here(live_connection& l, int64_t now, int64_t login_wait) {
        unix_socket* connection = l.item->connection.get();
        sstring message, read_head, body;
        bool keep = read_http_message(t_, connection, message, read_head, body) &&
                    answer_request(t_, connection, l.item->client_address, message, read_head, body, login_wait);
        if (t_->error_flag) {
            report_and_clear(t_);
            keep = false;
        }
        if (!keep) connection->close_after = true;
        l.answering = true;
        l.deadline_ms = now + connection->stall_limit_ms;
        // Sends what it can at once: a small picture is usually out before the next wait.
        bool progressed = false;
        if (!send_some(connection, progressed)) return close_live(l);
        answer_sent_if_done(l, now);
    }

    // Everything the listener holds now, one after the other.
    void accept_all() {
        while (true) {
            sstring client;
            const int accepted = accept_connection(t_, listener_, client, 0);
            if (accepted == -2) continue;
            if (accepted < 0) break;
            std::unique_ptr<unix_socket> connection = wrap_accepted_socket(t_, accepted);
            report_and_clear(t_);
            if (live_.size() >= waiting_connection_limit) {
                connection->close();
                continue;
            }
            connection->defer_writes = true;
            live_.push_back({std::make_unique<queued_connection>(queued_connection{client, std::move(connection)}),
                             monotonic_milliseconds() + request_deadline_ms});
        }
    }

    thread_struct* t_;
    int listener_;
    web_server_state& state_;
    std::vector<live_connection> live_;
    uint64_t arrivals_ = 0;
    std::vector<socket_watch> watches_;
    std::vector<uint8_t> events_;
};

}  // namespace

void server_worker_thread(void* start_record) {
    const std::unique_ptr<worker_start> start(static_cast<worker_start*>(start_record));
    task_owner worker(start->server->globals, start->server->config);
    thread_struct* t = worker.context();
    while (std::optional<std::unique_ptr<queued_connection>> item = start->state->ready.pop()) {
        serve_ready_connection(t, *start->state, std::move(*item));
        report_and_clear(t);
    }
}

void run_web_server(thread_struct* t) {
    // A port past the 16 bits would bind another port than the one announced.
    if (t->config->web_server_port < 0 || t->config->web_server_port > 65535) {
        RAISE(t, "{ERROR_INVALID_WEB_SERVER_PORT}", number_text(t->config->web_server_port));
        return;
    }
    // The server keeps its tasks, sessions and password in the data directory: without writing
    // there it would answer nothing, so it does not start.
    const sstring data_directory = get_vorivirezirevav_dir();
    if (const int error = directory_write_error(data_directory.view()); error != 0) {
        RAISE(t, "The data directory " + std::string(data_directory.view()) + " cannot be written (" +
                     system_error_text(error) + "); the web server needs to write there.");
        return;
    }
    if (!subordinate_flag) {
        run_server_supervisor(t);
        return;
    }
    globals_struct* g = t->globals;
    set_request_child_wait_limit_from_environment();
    write_task_log(t, "START_SERVER", "", "", "", "", "", "");
    RETURN_IF_ERROR(t);
    if (g->web_server_mode) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", sstring("server:") + number_text(__LINE__));
        return;
    }
    int32_t port = t->config->web_server_port > 0 ? t->config->web_server_port : 8987;
    server_ip_address(t);
    report_and_clear(t);
    int listener = open_server_socket(t, port);
    if (t->error_flag) {
        // The supervisor learns from the exit code that this server never started.
        TRACE_ERROR(t);
        report_error(t);
        std::exit(server_start_failed_exit);
    }
    g->web_server_mode = true;
    g->web_server_port = port;
    start_periodic_thread(t);
    report_and_clear(t);
    if (multithreading_enabled) {
        auto state = std::make_shared<web_server_state>();
        if (!open_wake_pipe(state->wake_read, state->wake_write)) {
            RAISE(t, "{ERROR_STARTING_SERVER}", g->server_host_name, number_text(port));
            return;
        }
        int32_t workers = t->config->maximum_number_of_threads > 0 ? t->config->maximum_number_of_threads : 1;
        for (int32_t i = 0; i < workers; ++i) {
            auto start = std::make_unique<worker_start>(worker_start{state, t});
            if (create_thread(t, server_worker_thread, start.get()) == 0) {
                state->ready.close();
                RAISE(t, "{ERROR_STARTING_SERVER}", g->server_host_name, number_text(port));
                return;
            }
            (void)start.release();  // the worker owns it now
        }
        server_loop(t, listener, *state).run();
        state->ready.close();
        return;
    }
    while (true) {
        sstring client;
        int accepted = accept_connection(t, listener, client);
        if (accepted == -2) continue;
        if (accepted < 0) {
            if (!g->web_server_mode) return;
            continue;  // the accept already waited up to a second
        }
        handle_connection(t, std::make_unique<queued_connection>(
                                 queued_connection{client, wrap_accepted_socket(t, accepted)}));
        report_and_clear(t);
    }
}

bool serve_static_file(thread_struct* t, const sstring& head, pisocket* connection) {
    bool head_only = false;
    const sstring path = static_request_path(head, head_only);
    if (path.empty()) return false;
    const bool picture = path.ends_with(".gif");

    // The decoding ends at an escaped NUL, which would serve a shorter name than the one asked for.
    const bool cut_short = path.contains("%00");
    std::string decoded(path.view());
    decoded.resize(static_cast<size_t>(url_decode_in_place(decoded.data())));
    file_status status;
    std::string file;
    // Only names inside WebServerRoot are served; "..", links out of it, non-files and names
    // cut short are not found.
    if (!decoded.empty() && decoded[0] == '/' && !cut_short)
        file = confined_file(std::string(get_vorivirezirevav_dir().view()) + "WebServerRoot", decoded, status);

    if (file.empty()) {
        const std::string shown(html_escape(decoded).view());
        const std::string page = "<HTML><HEAD>\n<TITLE>404 Not Found</TITLE>\n</HEAD><BODY>\n<H1>Not Found</H1>\n"
                                 "The requested URL " + shown + " was not found on this server.<P>\n</BODY></HTML>\n";
        send_response_head(t, connection, "404 Not Found", "text/html", static_cast<int64_t>(page.size()), true);
        if (!head_only) connection->write_all(page.data(), page.size());
        connection->answer_status = 404;
        connection->answer_bytes = head_only ? 0 : static_cast<int64_t>(page.size());
        return true;
    }
    const char* const content_type = picture ? "image/gif" : path.ends_with(".ico") ? "image/x-icon" : "text/csv";
    send_response_head(t, connection, "200 OK", content_type, status.size, true);
    connection->answer_status = 200;
    connection->answer_bytes = head_only ? 0 : status.size;
    if (head_only) return true;
    auto in = std::make_shared<os_file>();
    if (in->open_read(file.c_str()) != 0) {
        connection->close_after = true;  // the body promised by the head cannot follow
        return true;
    }
    if (connection->defer_writes) {
        // Read as the peer takes it, by the server's loop.
        connection->outgoing_file = std::move(in);
        connection->outgoing_file_left = status.size;
        return true;
    }
    char buffer[65536];
    int64_t sent = 0;
    while (sent < status.size) {
        int error = 0;
        int64_t got = in->read_some(buffer, sizeof buffer, error);
        if (got <= 0) break;
        if (connection->write_all(buffer, static_cast<size_t>(got)) < 0) break;
        sent += got;
    }
    // A file that shrank leaves the answer short of its announced length: end the connection.
    if (sent < status.size) connection->close_after = true;
    return true;
}

namespace {

// The number after the label in the request line's query ("scs+__ipc_77+sapi+t"); -1 when the
// label is missing or no number in range follows.
int64_t query_number(const sstring& line, const char* label) {
    int32_t at = line.find(label);
    if (at < 0) return -1;
    const char* digits = line.text() + at + std::strlen(label);
    if (*digits < '0' || *digits > '9') return -1;
    int64_t value = 0;
    for (const char* p = digits; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 0x7fffffff) return -1;
    }
    return value;
}

void send_status_answer(thread_struct* t, pisocket* connection, const sstring& content_type, const sstring& page) {
    send_response_head(t, connection, "200 OK", content_type.empty() ? "text/html" : content_type.text(),
                       page.length(), true);
    connection->write_all(page.text(), static_cast<size_t>(page.length()));
    connection->answer_status = 200;
    connection->answer_bytes = page.length();
}

}  // namespace

bool handle_status_query(thread_struct* t, const sstring& head, pisocket* connection) {
    sstring line = request_line_of(head);
    if (!line.starts_with("GET ")) return false;
    const int64_t task = query_number(line, "scs+__ipc_");
    const int64_t id = query_number(line, "scs+__id_");
    if (task < 0 && id < 0) return false;
    if (id >= 0) {
        // A task state of this process: its stored status page, or the page-not-found page.
        thread_struct* master = master_context.load();
        globals_struct* holder = master && master->globals ? master->globals : t->globals;
        globals_struct* key = id > 0 ? task_state_by_status_id(id) : nullptr;
        sstring page, content_type;
        if (!key || !copy_status_page_buffer(t, holder, key, page, content_type)) {
            clear_error(t);
            page = progress_page_not_found(t);
            RETURN_IF_ERROR(t, false);
            content_type = "";
        }
        send_status_answer(t, connection, content_type, page);
        return true;
    }
    // A task's answer goes only to the session that started it, and without the stored head
    // (its cookies are that session's); anyone else, and a task that is gone, get the page-not-found page.
    t->control->request.request_cookies.clear();
    if (const auto cookies = http_header_value(head.view(), "Cookie")) parse_cookies(t, *cookies);
    const sstring prefix = task_file_prefix(task);
    sstring result;
    bool found = task > 0 && request_owns_task(t, static_cast<int32_t>(task)) &&
                 ipc_file_exists_str(t, prefix + "Result");
    if (found) {
        result = read_ipc_file_str(t, prefix + "Result");
        if (t->error_flag) {
            clear_error(t);  // gone between the look and the read
            found = false;
        }
    }
    t->control->request.request_cookies.clear();
    if (!found) {
        send_status_answer(t, connection, "", progress_page_not_found(t));
        RETURN_IF_ERROR(t, false);
        return true;
    }
    if (line.contains("sapi+t")) put_ipc_file_str(t, prefix + "ConfigUpdate", "sapi t");
    else if (line.contains("sapi+f")) put_ipc_file_str(t, prefix + "ConfigUpdate", "sapi f");
    RETURN_IF_ERROR(t, false);
    // The file ends in the line feed its writer added, which is not part of the answer.
    if (result.ends_with_char('\n')) result = result.substr(0, result.length() - 1);
    send_status_answer(t, connection, "", task_result_body(result));
    return true;
}
