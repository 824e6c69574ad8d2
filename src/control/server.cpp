// The built-in web server: supervisor, listener, connection queue, workers and the answers the
// server gives itself. Everything that needs the system's logic goes to a request child.
#include "control/server.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/derived_settings.h"
#include "control/periodic.h"
#include "control/request_child.h"
#include "control/server_state.h"
#include "control/task_log.h"
#include "core/debug_output.h"
#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/smalloc.h"
#include "core/task_files.h"
#include "core/thread_struct.h"
#include "core/unix_socket.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "sources/services.h"

namespace {

// Restarts of a server that keeps dying are spaced out, up to a minute apart.
constexpr int64_t restart_pause_first_ms = 1000;
constexpr int64_t restart_pause_longest_ms = 60000;
// A server that ran this long before it ended is restarted at once.
constexpr int64_t healthy_run_seconds = 60;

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

sstring number_text(int64_t n) { return sstring(std::string_view(std::to_string(n))); }

// The request line: the head up to its first line end.
sstring request_line_of(const sstring& head) {
    int32_t end = head.find_char('\n');
    sstring line = end < 0 ? head : head.substr(0, end);
    if (line.ends_with_char('\r')) line = line.substr(0, line.length() - 1);
    return line;
}

// Leading decimal digits after the label, or -1 when the label is missing.
int64_t number_after(const sstring& text, const char* label) {
    int32_t at = text.find(label);
    if (at < 0) return -1;
    int64_t value = 0;
    for (const char* p = text.text() + at + std::strlen(label); *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > (int64_t{1} << 40)) break;
    }
    return value;
}

void send_fixed_answer(pisocket* connection, const char* status_line, const char* body) {
    std::string text = std::string(status_line) + "\r\nContent-type: text/html\r\nContent-length: " +
                       std::to_string(std::strlen(body)) + "\r\nConnection: close\r\n\r\n" + body;
    connection->write_all(text.data(), text.size());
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

void send_response_head(thread_struct* t, pisocket* connection, const char* status, const char* content_type,
                        int64_t length, bool end_head) {
    std::string head = connection && connection->http11 ? "HTTP/1.1 " : "HTTP/1.0 ";
    head += status;
    head += "\r\nDate: " + format_local_time(current_time_seconds(), "%a, %d %b %Y %H:%M:%S %z") + "\r\n";
    head += std::string("Server: Vantrel/") + version_text + "\r\n";
    // The connection line tells the browser what the server will really do with the connection.
    if (connection && connection->http11 && !connection->close_after)
        head += "Keep-Alive: timeout=10, max=100\r\nConnection: Keep-Alive\r\n";
    else
        head += "Connection: close\r\n";
    if (length >= 0) head += "Content-length: " + std::to_string(length) + "\r\n";
    head += std::string("Content-type: ") + content_type + "\r\n";
    if (end_head) head += "\r\n";
    if (connection) connection->write_all(head.data(), head.size());
    else send_to_connection(t, head.c_str());
}

std::vector<std::string> server_arguments(const std::vector<sstring>& arguments, int64_t supervisor_id) {
    std::vector<std::string> result;
    result.push_back(arguments.empty() ? std::string(program_path.view()) : std::string(arguments[0].view()));
    for (const char* word : {"subordinate", "-ws", "t", "-mpi"}) result.emplace_back(word);
    result.push_back(std::to_string(supervisor_id));
    for (size_t i = 1; i < arguments.size(); ++i) result.emplace_back(arguments[i].view());
    return result;
}

void run_server_supervisor(thread_struct* t) {
    delete_ipc_file(t, "Terminate");
    delete_ipc_file(t, "Killed");
    std::vector<std::string> arguments = server_arguments(t->globals->arguments, current_process_id());
    std::string command_line;
    for (const std::string& a : arguments)
        command_line += (command_line.empty() ? "" : " ") + (a.find(' ') != std::string::npos ? '"' + a + '"' : a);
    int64_t pause_ms = restart_pause_first_ms;
    while (true) {
        int64_t started = current_time_seconds();
        int64_t pid = start_program_copy(arguments, false);
        if (pid < 0) {
            RAISE(t, "Can't create server process: " + command_line);
            return;
        }
        int exit_code = 0;
        check_program_copy(pid, true, exit_code);
        if (ipc_file_exists(t, "Killed")) std::exit(0);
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
        listener = create_listening_socket(dotted.c_str(), static_cast<uint16_t>(port), 3, 10, bound);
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
    put_ipc_file(t, "ServerPort", port_text.text());
    if (!t->error_flag) put_ipc_file(t, "ServerHostname", url_host.text());
    if (t->error_flag) {
        close_socket_handle(listener);
        TRACE_ERROR(t);
        return -1;
    }
    return listener;
}

int accept_connection(thread_struct* t, int listener, sstring& client_address) {
    // Announced once per connection, not at every round of the bounded wait.
    static thread_local bool waiting_announced = false;
    if (!waiting_announced) write_expanded(t, OUTPUT_WEB_DEBUG, "{MSG_WAITING_FOR_CONNECTION}");
    waiting_announced = true;
    socket_handle accepted = no_socket_handle;
    std::string peer;
    // The wait is bounded so that a cleared web-server mode ends the loop.
    accept_result result = accept_socket_connection(listener, 1000, accepted, peer);
    if (result == accept_result::interrupted) return -2;
    if (result != accept_result::accepted) return -1;
    waiting_announced = false;
    client_address = sstring(std::string_view(peer));
    write_expanded(t, OUTPUT_WEB_DEBUG, "{MSG_GOT_CONNECTION}\n");
    return accepted;
}

void run_web_server(thread_struct* t) {
    if (!subordinate_flag) {
        run_server_supervisor(t);
        return;
    }
    globals_struct* g = t->globals;
    write_task_log(t, "START_SERVER", "", "", "", "", "", "");
    RETURN_IF_ERROR(t);
    if (g->web_server_mode) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", sstring("server:") + number_text(__LINE__));
        return;
    }
    server_ip_address(t);
    report_and_clear(t);
    int32_t port = t->config->web_server_port > 0 ? t->config->web_server_port : 8987;
    int listener = open_server_socket(t, port);
    RETURN_IF_ERROR(t);
    g->server->listening_socket = listener;
    g->web_server_mode = true;
    g->web_server_port = port;
    start_periodic_thread(t);
    report_and_clear(t);
    if (multithreading_enabled) {
        int32_t workers = t->config->maximum_number_of_threads > 0 ? t->config->maximum_number_of_threads : 1;
        for (int32_t i = 0; i < workers; ++i) {
            if (create_thread(t, server_worker_thread, t) == 0) {
                RAISE(t, "{ERROR_STARTING_SERVER}", g->server_host_name, number_text(port));
                return;
            }
        }
    }
    while (true) {
        sstring client;
        int accepted = accept_connection(t, listener, client);
        if (accepted == -2) continue;
        if (accepted < 0) {
            if (!g->web_server_mode) return;
            continue;  // the accept already waited up to a second
        }
        enqueue_connection(t, wrap_accepted_socket(t, accepted), client);
        report_and_clear(t);
        if (!multithreading_enabled) {
            handle_next_connection(t);
            report_and_clear(t);
        }
    }
}

void enqueue_connection(thread_struct* t, std::unique_ptr<pisocket> connection, const sstring& client_address) {
    auto* item = new queued_connection{client_address, std::move(connection)};
    push_connection_item(t, item);
}

void push_connection_item(thread_struct* t, queued_connection* item) {
    globals_struct* g = t->globals;
    {
        scoped_lock hold(t, g->server->connection_queue_lock);
        g->server->connection_queue.push_back(item);
    }
    g->server->connection_queue_semaphore.release();
}

namespace {
queued_connection* take_queued_connection(thread_struct* t) {
    globals_struct* g = t->globals;
    scoped_lock hold(t, g->server->connection_queue_lock);
    if (g->server->connection_queue.empty()) return nullptr;
    queued_connection* item = g->server->connection_queue.front();
    g->server->connection_queue.pop_front();
    return item;
}
}  // namespace

queued_connection* dequeue_connection_wait(thread_struct* t) {
    while (!t->stop_request) {
        if (queued_connection* item = take_queued_connection(t)) return item;
        sleep_milliseconds(50);
    }
    return nullptr;
}

void handle_next_connection(thread_struct* t) {
    if (queued_connection* item = take_queued_connection(t)) handle_connection(t, item);
}

void server_worker_thread(void* server_context) {
    auto* server = static_cast<thread_struct*>(server_context);
    thread_struct* t = new thread_struct(server->globals, server->config);  // lives with the process
    while (true) {
        queued_connection* item = dequeue_connection_wait(t);
        if (!item) return;
        handle_connection(t, item);
        report_and_clear(t);
    }
}

bool read_http_message(thread_struct* t, pisocket* connection, sstring& message, sstring& head, sstring& body) {
    std::string text;
    int64_t content_length = -1;
    bool line_seen = false;
    char buffer[8192];
    while (true) {
        size_t room = http_message_limit - text.size();
        if (room == 0) {
            // Too large to read whole: answered and the connection closed.
            send_fixed_answer(connection, connection->http11 ? "HTTP/1.1 413 Payload Too Large" : "HTTP/1.0 413 Payload Too Large",
                              "<html><body><h2>Request too large</h2></body></html>\n");
            connection->timed_out = true;
            return false;
        }
        size_t ask = std::min(room, sizeof buffer);
        int64_t got = connection->read(buffer, ask);
        if (connection->timed_out) return false;
        if (t->error_flag) {
            report_error(t);
            clear_error(t);
            connection->timed_out = true;
            return false;
        }
        if (got < 0 || (got == 0 && connection->end_of_data)) {
            // The peer closed its side: nothing more will come.
            connection->timed_out = true;
            return false;
        }
        if (got == 0) continue;
        text.append(buffer, static_cast<size_t>(got));
        if (!line_seen && text.find('\n') != std::string::npos) {
            line_seen = true;
            if (text.find("HTTP/1.1") != std::string::npos) {
                connection->http11 = true;
                connection->write_text("HTTP/1.1 100 Continue\n\n");
            }
        }
        if (text.find("Connection: close") != std::string::npos) connection->close_after = true;
        size_t skipped = 0;
        while (text.compare(skipped, 2, "\r\n") == 0) skipped += 2;
        size_t separator = text.find("\r\n\r\n", skipped);
        if (separator != std::string::npos && separator > 0) {
            if (content_length < 0) {
                sstring so_far(std::string_view(text.data(), separator));
                content_length = number_after(so_far, "Content-Length: ");
                if (content_length < 0) content_length = number_after(so_far, "Content-length: ");
                if (content_length < 0) content_length = 0;
            }
            if (static_cast<int64_t>(text.size() - separator - 4) >= content_length) break;
        }
    }
    size_t start = 0;
    while (text.compare(start, 2, "\r\n") == 0) start += 2;
    std::string whole = text.substr(start);
    // A NUL in the message ends it: the rest could not be told apart from the text's end.
    whole = whole.substr(0, std::strlen(whole.c_str()));
    message = sstring(std::string_view(whole));
    size_t separator = whole.find("\r\n\r\n");
    if (separator != std::string::npos) {
        head = sstring(std::string_view(whole.data(), separator + 1));
        body = sstring(std::string_view(whole).substr(separator + 4));
    } else {
        head = message;
        body = "";
    }
    return true;
}

void handle_connection(thread_struct* t, queued_connection* item) {
    sstring client = item->client_address;
    std::unique_ptr<pisocket> connection = std::move(item->connection);
    delete item;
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
        if (connection->http11) {
            if (!head.contains("Host: ")) {
                static const char bad_request[] =
                    "HTTP/1.1 400 Bad Request\n"
                    "Content-type: text/html\n"
                    "Content-Length: 192\n"
                    "\n"
                    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n"
                    "<html><body bgcolor=\"#ffffff\">\n"
                    "<h2>No Host: header received</h2>\n"
                    "HTTP 1.1 requests must include the Host: header.\n"
                    "</body></html>\n";
                connection->write_text(bad_request);
                continue;
            }
            if (!head.contains("Connection: ")) connection->close_after = true;
            else if (head.contains("Keep-Alive") || head.contains("keep-alive")) connection->close_after = false;
            else connection->close_after = true;
        }
        if (head.contains("Opera")) connection->close_after = true;
        t->client_connection = connection.get();
        if (!serve_static_file(t, head, connection.get()) && !t->error_flag &&
            !handle_status_query(t, head, connection.get()) && !t->error_flag) {
            hand_request_to_child(t, message, connection.get(), client);
        }
        t->client_connection = nullptr;
        if (t->error_flag) {
            TRACE_ERROR(t);
            break;
        }
        if (!connection->http11 || connection->close_after || connection->failed) break;
    }
    if (connection->open) connection->close();
    connection.reset();
    write_expanded(t, OUTPUT_WEB_DEBUG, "{MSG_DONE_HANDLING_CONNECTION}\n");
}

bool serve_static_file(thread_struct* t, const sstring& head, pisocket* connection) {
    sstring line = request_line_of(head);
    bool head_only = false;
    int32_t start;
    if (line.starts_with("GET ")) start = 4;
    else if (line.starts_with("HEAD ")) start = 5, head_only = true;
    else return false;
    int32_t end = line.find_char_from(' ', start);
    if (end < 0) return false;
    sstring path = line.substr(start, end - start);
    bool picture = path.ends_with(".gif");
    if (!picture && !path.ends_with(".csv")) return false;

    std::string decoded(path.view());
    url_decode_in_place(decoded.data());
    decoded.resize(std::strlen(decoded.c_str()));
    file_status status;
    std::string file;
    // Only names inside WebServerRoot are served; "..", links out of it and non-files are not found.
    if (!decoded.empty() && decoded[0] == '/')
        file = confined_file(std::string(get_vorivirezirevav_dir().view()) + "WebServerRoot", decoded, status);

    if (file.empty()) {
        send_response_head(t, connection, "404 Not Found", "text/html", -1, true);
        if (!head_only) {
            // The path goes back to the browser escaped.
            std::string shown;
            for (char c : decoded) {
                switch (c) {
                    case '<': shown += "&lt;"; break;
                    case '>': shown += "&gt;"; break;
                    case '&': shown += "&amp;"; break;
                    case '"': shown += "&quot;"; break;
                    default: shown += c;
                }
            }
            std::string page = "<HTML><HEAD>\n<TITLE>404 Not Found</TITLE>\n</HEAD><BODY>\n<H1>Not Found</H1>\n"
                               "The requested URL " + shown + " was not found on this server.<P>\n</BODY></HTML>\n";
            connection->write_all(page.data(), page.size());
        }
        return true;
    }
    send_response_head(t, connection, "200 OK", picture ? "image/gif" : "text/csv", status.size, true);
    if (head_only) return true;
    os_file in;
    if (in.open_read(file.c_str()) != 0) {
        connection->close_after = true;  // the body promised by the head cannot follow
        return true;
    }
    char buffer[65536];
    int64_t sent = 0;
    while (sent < status.size) {
        int error = 0;
        int64_t got = in.read_some(buffer, sizeof buffer, error);
        if (got <= 0) break;
        if (connection->write_all(buffer, static_cast<size_t>(got)) < 0) break;
        sent += got;
    }
    // A file that shrank leaves the answer short of its announced length: end the connection.
    if (sent < status.size) connection->close_after = true;
    return true;
}

bool handle_status_query(thread_struct* t, const sstring& head, pisocket* connection) {
    sstring line = request_line_of(head);
    if (!line.starts_with("GET ")) return false;
    int32_t at = line.find("scs+__ipc_");
    if (at < 0) return false;
    const char* digits = line.text() + at + std::strlen("scs+__ipc_");
    if (*digits < '0' || *digits > '9') return false;
    int64_t task = std::strtoll(digits, nullptr, 10);
    if (task <= 0 || task > 0x7fffffff) return false;
    sstring prefix = task_file_prefix(task);
    sstring result = read_ipc_file_str(t, prefix + "Result");
    RETURN_IF_ERROR(t, false);
    if (line.contains("sapi+t")) put_ipc_file_str(t, prefix + "ConfigUpdate", "sapi t");
    else if (line.contains("sapi+f")) put_ipc_file_str(t, prefix + "ConfigUpdate", "sapi f");
    RETURN_IF_ERROR(t, false);
    // The file ends in the line feed its writer added, which is not part of the answer.
    if (result.ends_with_char('\n')) result = result.substr(0, result.length() - 1);
    send_response_head(t, connection, "200 OK", "text/html", -1, false);
    connection->write_all(result.text(), static_cast<size_t>(result.length()));
    return true;
}

void send_to_connection(thread_struct* t, const char* text) {
    if (!t->client_connection || !text) return;
    send_bytes_to_connection(t, text, std::strlen(text));
}

void send_bytes_to_connection(thread_struct* t, const char* bytes, size_t count) {
    if (!t->client_connection) return;
    t->client_connection->write_all(bytes, count);
    RETURN_IF_ERROR(t);
}
