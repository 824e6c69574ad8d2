// The SMTP client: one message to one or more recipients through the configured mail server
// (HELO, MAIL FROM, RCPT TO per recipient, DATA), with the Date and Message-ID header lines put
// in front and the body's line ends and leading dots made safe for the DATA transfer.
#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "core/unix_socket.h"
#include "platform/clock.h"
#include "platform/system_info.h"
#include "sources/server_response.h"
#include "sources/services.h"

namespace {

constexpr const char* step = "SMTP";

std::vector<sstring> split_recipients(const char* recipients) {
    std::vector<sstring> list;
    const std::string_view all(recipients ? recipients : "");
    size_t start = 0;
    for (;;) {
        const size_t comma = all.find(',', start);
        list.emplace_back(all.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return list;
}

// Every LF becomes CR LF (a CR LF stays one line end, a lone CR stays), a line that begins with
// '.' gets one more, and the body ends with a line end so that the final "." stands alone.
std::string data_body(const char* message) {
    std::string body;
    bool line_start = true;
    for (const char* p = message ? message : ""; *p; ++p) {
        if (*p == '\n') {
            if (body.empty() || body.back() != '\r') body += '\r';
            body += '\n';
            line_start = true;
            continue;
        }
        if (line_start && *p == '.') body += '.';
        line_start = false;
        body += *p;
    }
    if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
    return body;
}

// The header lines every message must have (RFC 5322) and no caller writes: when it was sent, and
// an identifier that no other message shares (random, at this host's name).
std::string origin_header_lines(thread_struct* t) {
    unsigned char bytes[16];
    if (!secure_random_bytes(bytes, sizeof bytes)) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "no random numbers for the message identifier");
        return std::string();
    }
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 0xF];
    }
    std::string domain;
    for (char c : local_host_name())
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')
            domain += c;
    if (domain.empty() || domain.front() == '.' || domain.back() == '.') domain = "localhost";
    return "Date: " + format_local_time(current_time_seconds(), "%a, %d %b %Y %H:%M:%S %z") + "\nMessage-ID: <" +
           id + "@" + domain + ">\n";
}

void send_and_expect(thread_struct* t, pisocket& connection, const sstring& command, const char* accepted) {
    send_server_command(t, connection, step, command);
    RETURN_IF_ERROR(t);
    read_server_response(t, connection, step, true, accepted);
    RETURN_IF_ERROR(t);
}

}  // namespace

void send_smtp_message(thread_struct* t, const char* recipients, const char* message) {
    const sstring server = t->config->smtp_server_hostname;
    if (server.empty()) {
        RAISE(t, "{ERROR_NO_SMTP_SERVER}");
        return;
    }
    sstring host;
    uint16_t port = 25;
    if (!split_host_and_port(t, server, 25, host, port)) return TRACE_ERROR(t);
    const std::vector<sstring> list = split_recipients(recipients);
    const std::string head = origin_header_lines(t);
    RETURN_IF_ERROR(t);

    std::unique_ptr<unix_socket> connection = open_socket(t, host.text(), port, false, false);
    RETURN_IF_ERROR(t);
    if (connection->failed) {
        RAISE(t, "{ERROR_SMTP_SERVER_REFUSED_CONNECTION}", server, port);
        return;
    }
    read_server_response(t, *connection, step, true, "220");
    RETURN_IF_ERROR(t);
    std::string local = local_host_name();
    if (local.empty()) local = "localhost";
    send_and_expect(t, *connection, sstring(("HELO " + local).c_str()), "250");
    RETURN_IF_ERROR(t);
    send_and_expect(t, *connection, "MAIL FROM:<" + t->config->return_address + ">", "250");
    RETURN_IF_ERROR(t);
    for (const sstring& recipient : list) {
        send_and_expect(t, *connection, "RCPT TO:<" + recipient + ">", "250");
        RETURN_IF_ERROR(t);
    }
    send_server_command(t, *connection, step, "DATA");
    RETURN_IF_ERROR(t);
    sstring received;
    const sstring answer = read_server_response(t, *connection, step, false, "354", nullptr, nullptr, &received);
    if (answer.empty()) {
        connection->close();
        RAISE(t, "{ERROR_UNEXPECTED_SERVER_RESPONSE}", step, received);
        return;
    }
    const std::string body = data_body((head + (message ? message : "")).c_str()) + ".\r\n";
    network_trace(t, sstring(("Sent message: " + std::to_string(body.size()) + " bytes").c_str()));
    if (connection->write_all(body.data(), body.size()) < 0) {
        RAISE(t, "{ERROR_SERVER_CONNECTION_LOST}", step, server);
        return;
    }
    read_server_response(t, *connection, step, true, "250");
    RETURN_IF_ERROR(t);
    connection->close();
}
