// Page heads, page ends and the progress padding.
#include "control/server_util.h"

#include <ostream>
#include <string>
#include <string_view>

#include "control/control_state.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/pisocket.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "platform/clock.h"

namespace {

// The status line and the lines only the built-in server sends. The connection line tells the
// browser what the server will really do: keep-alive is offered only when the connection stays
// open, or a client told nothing would wait for a next answer on a connection we close.
std::string server_head_lines(const pisocket* connection, const char* status, const char* content_type) {
    // A null connection counts as not HTTP/1.1, so its status line says HTTP/1.0.
    const bool http11 = connection && connection->http11;
    std::string lines = http11 ? "HTTP/1.1 " : "HTTP/1.0 ";
    lines += status;
    lines += "\r\nDate: " + format_local_time(current_time_seconds(), "%a, %d %b %Y %H:%M:%S %z") + "\r\n";
    lines += std::string("Server: Vantrel/") + version_text + "\r\n";
    if (std::string_view(content_type) == "gif/data") lines += "Accept-Ranges: image/gif\r\n";
    // Three outcomes: an HTTP/1.1 connection that stays open is offered keep-alive with
    // timeout=15, another existing connection gets close, and a null connection gets neither line.
    if (http11 && !connection->close_after)
        lines += "Keep-Alive: timeout=" + std::to_string(keep_alive_idle_seconds) + ", max=100\r\nConnection: Keep-Alive\r\n";
    else if (connection)
        lines += "Connection: close\r\n";
    return lines;
}

}  // namespace

void send_http_head(thread_struct* t, const char* status, const char* content_type, int64_t length,
                    bool end_of_head) {
    globals_struct* g = t->globals;
    // This return comes before the HEAD test at the end too, so outside CGI mode a run is not
    // ended here.
    if (!g->cgi_mode || request_page_buffer) return;
    // A page has one head; a page built in memory gets none.
    if (!g->page_started && !g->current_page_buffer) {
        if (g->web_server_mode) {
            add_to_cgi(t, server_head_lines(t->client_connection, status, content_type).c_str());
            RETURN_IF_ERROR(t);
        }
        // -1 is the one value that leaves the line out; a length of 0 is known and is sent as 0.
        if (length != -1) {
            add_to_cgi3(t, "Content-length: ", std::to_string(length).c_str(), "\r\n");
            RETURN_IF_ERROR(t);
        }
        add_to_cgi(t, t->control->request.response_header_lines.text());
        RETURN_IF_ERROR(t);
        add_to_cgi3(t, "Content-type: ", content_type, "\r\n");
        RETURN_IF_ERROR(t);
        if (end_of_head) {
            add_to_cgi(t, "\r\n");
            RETURN_IF_ERROR(t);
        }
        // Set after the last write, so a head that failed halfway is not marked as sent. Until
        // end_page_output clears it, later calls write no second head.
        g->page_started = true;
    }
    // Stands outside the block above, so a HEAD request also ends when the head went out earlier
    // or the page is built in memory.
    if (g->control->request.request_method == "HEAD") RAISE(t, no_error_exit_text);
}

void send_html_ok_header(thread_struct* t) {
    send_http_head(t, "200 OK", "text/html", -1, true);
    RETURN_IF_ERROR(t);
}

void finish_page(thread_struct* t, bool padding) {
    if (t->globals->run_output) t->globals->run_output->flush();
    if (padding) {
        send_progress_padding(t);
        RETURN_IF_ERROR(t);
    }
    end_page_output(t);
}

// Leaves an error set even on success: the quiet exit travels up through the callers' error
// checks, so code after the call must not expect to run.
void send_whole_page(thread_struct* t, const char* text, const char* status) {
    send_http_head(t, status, "text/html", -1, true);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, text);
    RETURN_IF_ERROR(t);
    finish_page(t, false);
    RETURN_IF_ERROR(t);
    RAISE(t, no_error_exit_text);
}

void end_page_output(thread_struct* t) { t->globals->page_started = false; }

// Sends 20 * 999 + 1 = 19,981 characters when no write fails.
void send_progress_padding(thread_struct* t) {
    if (!t->globals->cgi_mode) return;
    static const std::string block(999, ' ');
    for (int i = 0; i < 20; ++i) {
        add_to_cgi(t, block.c_str());
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "\n");
    RETURN_IF_ERROR(t);
}

// Writes straight to the connection and neither reads nor sets page_started, so the caller must
// see to it that an answer gets one head.
void send_response_head(thread_struct* t, pisocket* connection, const char* status, const char* content_type,
                        int64_t length, bool end_head) {
    if (!connection) connection = t->client_connection;
    if (!connection) return;
    std::string head = server_head_lines(connection, status, content_type);
    if (length >= 0) head += "Content-length: " + std::to_string(length) + "\r\n";
    head += std::string("Content-type: ") + content_type + "\r\n";
    if (end_head) head += "\r\n";
    connection->write_all(head.data(), head.size());
}
