// The HTTP GET client: the request, the response head (status and Content-Length only) and
// the body, which ends after Content-Length bytes.
#include "sources/http_session.h"

#include <algorithm>
#include <string>

#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "core/unix_socket.h"
#include "sources/server_response.h"

namespace {

// Sends a GET over a socket opened by the constructor and hands out the body by its
// Content-Length. send_get_request resets the response state, writes the request and reads the
// head line by line; read_body then advances body_read towards content_length. end_of_body becomes
// false only after a head with a usable length, so reading after a refused request gives 0 bytes.
constexpr const char* step = "HTTP";
// Bounds the head, so a server that keeps sending header lines cannot hold the loop for ever.
constexpr int max_head_lines = 1000;

}  // namespace

http_session::http_session(thread_struct* context, const sstring& host_text, int32_t read_wait_ms) : t(context) {
    uint16_t port = 80;
    if (!split_host_and_port(t, host_text, 80, host, port)) {
        TRACE_ERROR(t);
        return;
    }
    connection = open_socket(t, host.text(), port, false, true);
    // Tested before the next line, because a failed open may leave no connection to dereference.
    RETURN_IF_ERROR(t);
    connection->read_wait_ms = read_wait_ms;
}

http_session::~http_session() = default;

void http_session::send_get_request(const sstring& path) {
    request_failed = false;
    content_length = -1;
    body_read = 0;
    end_of_body = true;
    if (!connection || !connection->open) return;
    // A line break would end the request line early and turn the rest of the text into header
    // lines.
    if (has_line_break_or_nul(path) || has_line_break_or_nul(host)) {
        RAISE(t, "{ERROR_COMMAND_LINE_BREAK}", step, "GET " + path);
        return;
    }
    const sstring request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    network_trace(t, "Sent command: " + request);
    if (connection->write_string(request) < 0) {
        // An error already raised by the write is kept; only a silent failure gets the general
        // message.
        RETURN_IF_ERROR(t);
        RAISE(t, "{ERROR_SERVER_CONNECTION_LOST}", step, host);
        return;
    }
    for (int line_number = 0; line_number < max_head_lines; ++line_number) {
        const sstring line = connection->read_line();
        RETURN_IF_ERROR(t);
        // An empty line alone is the normal end of the head; it means a missing answer only
        // together with one of these flags.
        if (line.empty() && (connection->timed_out || connection->end_of_data)) {
            RAISE(t, "{ERROR_SERVER_NO_RESPONSE}", step, connection->read_wait_ms / 1000, "");
            return;
        }
        if (line_number == 0) {
            if (!line.contains("200")) {
                request_failed = true;
                return;
            }
            continue;
        }
        if (line.starts_with("Content-Length: ")) {
            int64_t value = 0;
            bool digits = false;
            for (char c : line.view().substr(16)) {
                // The bound is tested before multiplying, so value stays near ten times 2^50 at
                // most and cannot overflow. "120" builds up as 1, 12, 120.
                if (c < '0' || c > '9' || value > (int64_t{1} << 50)) break;
                value = value * 10 + (c - '0');
                digits = true;
            }
            // A header without leading digits leaves -1, which raises below like a missing header.
            if (digits) content_length = value;
            continue;
        }
        if (line.empty()) break;
    }
    if (content_length < 0) {
        RAISE(t, "No Content-Length in response from HTTP server");
        return;
    }
    end_of_body = false;
}

int64_t http_session::read_body(char* buffer, int64_t size) {
    int64_t got = 0;
    while (got < size && !end_of_body) {
        // Never asks for more than the body still holds. With a length of 250, 200 bytes read and
        // size 100, this asks for 50; the next pass gets 0 and ends the body.
        const int64_t wanted = std::min(size - got, content_length - body_read);
        if (wanted <= 0) {
            end_of_body = true;
            break;
        }
        const int64_t count = connection->read(buffer + got, static_cast<size_t>(wanted));
        if (count <= 0) {
            // The body is Content-Length bytes: less is a broken transfer, never a quiet end.
            if (connection->timed_out)
                RAISE(t, "{ERROR_SERVER_NO_RESPONSE}", step, connection->read_wait_ms / 1000, "");
            else
                RAISE(t, "{ERROR_HTTP_BODY_SHORT}", body_read, content_length);
            end_of_body = true;
            // Bytes gathered in earlier passes of this call are not reported, as the error makes
            // the whole read fail.
            return 0;
        }
        network_trace(t, sstring(("bytesRead: " + std::to_string(count)).c_str()));
        got += count;
        body_read += count;
    }
    return got;
}

void http_session::close_connection() {
    if (connection && connection->open) connection->close();
}
