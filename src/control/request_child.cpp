// Both sides of the hand-over of a web request to a request child process. The two sides share
// nothing but the command line and the task files in IPC.
#include "control/progress_bar.h"
#include "control/control_state.h"
#include "control/request_child.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "config/resident_configs.h"
#include "control/cgi_input.h"
#include "control/http_request.h"
#include "control/init_program.h"
#include "control/modes.h"
#include "control/run.h"
#include "control/server.h"
#include "control/server_util.h"
#include "control/task_owner.h"
#include "core/debug_output.h"
#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/pisocket.h"
#include "core/process_values.h"
#include "core/task_files.h"
#include "core/thread_struct.h"
#include "core/unix_socket.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/threads.h"

int64_t request_child_wait_limit_ms = 10 * 60 * 1000;

void set_request_child_wait_limit_from_environment() {
    const std::optional<std::string> seconds = environment_value(request_child_seconds_variable);
    if (!seconds || seconds->empty() || seconds->size() > 9 ||
        seconds->find_first_not_of("0123456789") != std::string::npos)
        return;
    const int64_t value = std::stoll(*seconds);
    if (value > 0) request_child_wait_limit_ms = value * 1000;
}

namespace {

// Set in a request child whose request came from a CGI run of this program (an outer web server)
// rather than from a connection of the built-in server.
bool handed_over_by_cgi = false;

// The answer is looked for often at first and less often as the child runs on: most answers
// come within a fraction of a second, and the page's latency is the child's time plus the last
// pause, while a long action is looked for at most every `longest_poll_ms`.
constexpr int64_t first_poll_ms = 1;
constexpr int64_t longest_poll_ms = 25;
// How long a child past its deadline has to end on its own before it is killed.
constexpr int32_t child_end_grace_ms = 2000;
// How long a worker waits after the answer for its child to end.
constexpr int64_t child_end_wait_ms = 2000;

// Pauses for `pause` milliseconds and doubles it, up to the longest poll.
void poll_pause(int64_t& pause) {
    sleep_milliseconds(pause);
    pause = std::min(pause * 2, longest_poll_ms);
}


// A child that is still running (a long action after its progress page) is reaped when it ends.
void reap_later(int64_t pid) {
    start_detached_thread([pid] {
        int exit_code = 0;
        check_program_copy(pid, true, exit_code);
    });
}

void send_answer_text(thread_struct* t, pisocket* connection, const sstring& text) {
    if (connection) {
        connection->write_all(text.text(), static_cast<size_t>(text.length()));
    } else {
        add_to_cgi(t, text.text());
        RETURN_IF_ERROR(t);
    }
}

void send_failure_page(thread_struct* t, pisocket* connection) {
    static const char page[] =
        "<html><body><h2>The request could not be answered</h2>"
        "The process handling it ended without an answer or took too long.</body></html>\n";
    if (connection) {
        connection->close_after = true;
        send_response_head(t, connection, "500 Internal Server Error", "text/html",
                           static_cast<int64_t>(sizeof page - 1), true);
        connection->write_all(page, sizeof page - 1);
        connection->answer_status = 500;
        connection->answer_bytes = static_cast<int64_t>(sizeof page - 1);
    } else {
        add_to_cgi(t, "Status: 500 Internal Server Error\r\nContent-type: text/html\r\n\r\n");
        add_to_cgi(t, page);
    }
}

// After an answer: the administrative stop leaves DieServer, which ends the server process
// once the answer is out.
void stop_if_asked(thread_struct* t, pisocket* connection) {
    if (!ipc_file_exists(t, "DieServer")) return;
    delete_ipc_file(t, "DieServer");
    if (connection) connection->flush_deferred();
    if (std::ostream* out = debug_stream(t, OUTPUT_ERRORS)) {
        *out << expand_markup_string(t, "{MSG_SERVER_KILLED}") << std::flush;
        clear_error(t);
    }
    std::exit(0);
}

}  // namespace

void hand_request_to_child(thread_struct* t, const sstring& message, pisocket* connection,
                           const sstring& client_address) {
    claim_task_number(t);
    sstring prefix = task_file_prefix(t->task_number);
    sstring request_file = prefix + "HTTPRequest";
    if (!t->error_flag) write_ipc_file(t, request_file.text(), message.text(), false, true);
    RETURN_IF_ERROR(t);
    // The child learns the real peer, so that its rights checks never see a made-up address.
    write_ipc_file(t, (prefix + "ClientAddress").text(), client_address.text(), false, true);
    if (!connection) write_ipc_file(t, (prefix + "CgiHandOff").text(), "CGI", false, true);
    debug_log_line(t, "Wrote HTTP message to " + std::string(request_file.view()));
    sstring result_file = prefix + "Result";
    delete_ipc_file_str(t, result_file);
    delete_ipc_file_str(t, prefix + "Cancel");
    delete_ipc_file_str(t, prefix + "ConfigUpdate");

    std::vector<std::string> arguments{std::string(program_path.view()), "-handleHTTPRequest",
                                       std::to_string(t->task_number)};
    int64_t pid = start_program_copy(arguments, true);
    if (pid < 0) {
        RAISE(t, "Can't create HTTP request handler process (" + arguments[0] + " " + arguments[1] + " " +
                     arguments[2] + ")");
        return;
    }
    // Poll for the answer; a child that ended without one, or never answers, gets a failure page.
    bool child_ended = false, answered = false;
    const int64_t deadline = monotonic_milliseconds() + request_child_wait_limit_ms;
    int64_t pause = first_poll_ms;
    while (true) {
        if (ipc_file_exists_str(t, result_file)) {
            answered = true;
            break;
        }
        if (child_ended) break;  // one more look after the end: the rename may have just happened
        int exit_code = 0;
        if (check_program_copy(pid, false, exit_code) != child_state::running) {
            child_ended = true;
        } else if (monotonic_milliseconds() >= deadline) {
            // A child past its deadline ends here, with whatever it started: it must not go on
            // holding the database's lock with nobody waiting for its answer.
            end_program_copy(pid, child_end_grace_ms, exit_code);
            child_ended = true;
            break;
        } else {
            debug_log_line(t, "Waiting for " + std::string(result_file.view()));
            poll_pause(pause);
        }
    }
    // A child that gave its answer ends at once, unless it goes on with a long task; either way
    // it is reaped, and only an ended one loses its task's files.
    auto settle_child = [&] {
        const int64_t end_deadline = monotonic_milliseconds() + child_end_wait_ms;
        for (int64_t pause = first_poll_ms; !child_ended;) {
            int exit_code = 0;
            if (check_program_copy(pid, false, exit_code) != child_state::running) child_ended = true;
            else if (monotonic_milliseconds() >= end_deadline) break;
            else poll_pause(pause);
        }
        if (!child_ended) reap_later(pid);
    };
    auto forget_task = [&] {
        // A child that has ended leaves nothing to ask about: all its task's files go, unless it
        // answered with a progress page (its Session file): the browser asks for the page it
        // ended on next, and the stale-file clean-up takes them later. A long task still
        // running keeps its own until it ends: its progress page is asked for meanwhile.
        if (child_ended && !ipc_file_exists_str(t, prefix + "Session")) {
            delete_task_files(t->task_number);
        } else {
            delete_ipc_file_str(t, request_file);
            delete_ipc_file_str(t, prefix + "ClientAddress");
            delete_ipc_file_str(t, prefix + "CgiHandOff");
        }
        t->task_number = 0;
    };
    if (!answered) {
        send_failure_page(t, connection);
        forget_task();
        stop_if_asked(t, connection);
        RAISE(t, "{ERROR_REQUEST_CHILD_NO_ANSWER}", sstring(arguments[2].c_str()));
        return;
    }
    sstring result = read_ipc_file_str(t, result_file);
    RETURN_IF_ERROR(t);
    // The file ends in the line feed its writer added; the answer's length does not count it.
    if (result.ends_with_char('\n')) result = result.substr(0, result.length() - 1);
    debug_log_line(t, "Read " + std::string(result_file.view()) + " length: " + std::to_string(result.length()));
    if (connection) {
        // A HEAD request gets the answer's head only.
        if (request_method(message.view()) == "HEAD") {
            const int32_t end = result.find("\r\n\r\n");
            if (end >= 0) result = result.substr(0, end + 4);
        }
        // An answer that names its own status in a first "Status:" line (as a CGI answer does)
        // is sent with it.
        std::string status = "200 OK";
        if (result.starts_with("Status: ")) {
            const int32_t end = result.find("\r\n");
            if (end > 8) {
                status = std::string(result.view().substr(8, static_cast<size_t>(end - 8)));
                result = result.substr_from(end + 2);
            }
        }
        send_response_head(t, connection, status.c_str(), "text/html", -1, false);
        send_answer_text(t, connection, result);
        const int32_t body = result.find("\r\n\r\n");
        connection->answer_status = std::atoi(status.c_str());
        connection->answer_bytes = body < 0 ? 0 : result.length() - (body + 4);
    } else {
        t->globals->cgi_mode = true;
        t->globals->page_started = false;
        send_http_head(t, "200 OK", "text/html", -1, false);
        if (!t->error_flag) send_answer_text(t, connection, result);
        if (!t->error_flag) finish_page(t, false);
        std::cout.flush();
    }
    settle_child();
    forget_task();
    RETURN_IF_ERROR(t);
    stop_if_asked(t, connection);
}

void hand_request_to_child(thread_struct* t, const std::string& request) {
    set_request_child_wait_limit_from_environment();
    hand_request_to_child(t, sstring(std::string_view(request)), nullptr, t->globals->control->request.client_host);
}

void run_request_as_cgi(thread_struct* t, const sstring& head, const sstring& body) {
    globals_struct* g = t->globals;
    // A CGI run from the start: an error while the request is read is answered with the error page.
    g->cgi_mode = true;
    sstring line_ended = head;
    if (!line_ended.empty() && !line_ended.ends_with_char('\n'))
        line_ended.set_char(line_ended.length() - 1, '\n');
    parse_request_head(t, line_ended.view());
    RETURN_IF_ERROR(t);
    // The mode header is honoured only on a request handed over by a CGI run of this program:
    // a network client of the built-in server must not switch the server's link forms.
    const bool outer_server = cgi_mode_request && handed_over_by_cgi;
    g->web_server_mode = !outer_server;
    g->control->request.over_https = outer_server && cgi_https_request;
    if (!outer_server) g->control->request.cgi_server_name = sstring();
    g->server_paths = !outer_server;
    // The built-in server logs the request itself, once its answer and size are known; under an
    // outer server that server logs.
    if (g->control->request.request_method == "POST") {
        parse_post_body(t, body.view());
        RETURN_IF_ERROR(t);
    }
    std::vector<sstring> arguments{get_language_variable(t, "PRODUCT_EXECUTABLE")};
    int32_t question = g->control->request.request_path.find_char('?');
    if (question >= 0) arguments.push_back(g->control->request.request_path.substr_from(question + 1));
    g->arguments = arguments;
    g->cgi_mode = true;
    run_config(t);
    RETURN_IF_ERROR(t);
}

void run_http_request(thread_struct* t, int32_t web_server_port, pisocket* connection, const sstring& head,
                      const sstring& body, uint32_t output_type_mask, const sstring& client_host) {
    init_program(t);
    RETURN_IF_ERROR(t);
    globals_struct* g = t->globals;
    g->web_server_port = web_server_port;
    g->control->request.client_host = client_host;
    thread_struct* master = master_context.load();
    if (master && master->globals) g->server_host_name = master->globals->server_host_name;
    t->client_connection = connection;
    t->config->output_type_mask = output_type_mask;
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    run_request_as_cgi(t, head, body);
    RETURN_IF_ERROR(t);
}

void handle_child_request(thread_struct* t) {
    sstring prefix = task_file_prefix(t->task_number);
    put_ipc_file_str(t, prefix + "Exists", "EXISTS");
    RETURN_IF_ERROR(t);
    record_task_owner(t);
    RETURN_IF_ERROR(t);
    sstring message = read_ipc_file_str(t, prefix + "HTTPRequest");
    RETURN_IF_ERROR(t);
    // The file ends in the line feed its writer added.
    if (message.ends_with_char('\n')) message = message.substr(0, message.length() - 1);
    sstring head = message, body;
    int32_t separator = message.find("\r\n\r\n");
    if (separator >= 0) {
        head = message.substr(0, separator + 1);
        body = message.substr_from(separator + 4);
    }
    sstring client_host = "file-local";
    if (ipc_file_exists_str(t, prefix + "ClientAddress")) {
        client_host = read_ipc_file_str(t, prefix + "ClientAddress");
        clear_error(t);
        if (client_host.ends_with_char('\n')) client_host = client_host.substr(0, client_host.length() - 1);
    }
    handed_over_by_cgi = ipc_file_exists_str(t, prefix + "CgiHandOff");
    // Links back to the server carry the port it listens on.
    if (!handed_over_by_cgi && ipc_file_exists_str(t, "ServerPort")) {
        const sstring port = read_ipc_file_str(t, "ServerPort");
        t->globals->web_server_port = static_cast<int32_t>(std::strtol(port.text(), nullptr, 10));
        clear_error(t);
    }
    std::unique_ptr<unix_socket> socket = open_socket(t, "", 0, false, false);
    clear_error(t);
    socket->open = false;
    socket->http11 = head.contains("HTTP/1.1");
    // The page buffer collects the whole answer; it is the process's until the answer is sent.
    auto page = std::make_unique<page_buffer>(t, 100);
    request_page_buffer = page.get();

    task_owner task;
    thread_struct* context = task.context();
    context->task_number = t->task_number;
    run_http_request(context, t->globals->web_server_port, socket.get(), head, body, t->config->output_type_mask,
                     client_host);
    if (context->error_flag) {
        collect_error_message(context);
        if (error_is_quiet_exit(context)) clear_error(context);
        else report_error(context);
    }
    // An error left by the report itself ends the child with that error, and no answer.
    bool answer_pending = !context->globals->result_sent && !context->error_flag;
    if (context->error_flag) {
        collect_error_message(context);
        RAISE(t, error_message_text(context).view());
    }
    if (answer_pending) {
        t->control->request.response_header_lines = context->control->request.response_header_lines;
        send_task_result(t, request_page_buffer->text());
        if (t->error_flag) TRACE_ERROR(t);
    }
    task.unload_resident();
    request_page_buffer = nullptr;
}
