// Command lines and numbered replies on an FTP or SMTP control connection. The reader works on
// whole lines and keeps what follows a reply, so two replies that arrive in one receive ("150"
// and "226") are read as two.
#include "sources/server_response.h"

#include <string>
#include <string_view>

#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/pisocket.h"
#include "core/thread_struct.h"

namespace {

// Carries on a dialogue of command lines and numbered replies over one connection.
// send_server_command writes a single line, and read_server_response then collects lines until the
// reply is complete or refused. Both work on the connection's own state: its unread buffer carries
// surplus bytes from one reply to the next, and its failed flag records a lost or refused
// exchange. split_host_and_port stands apart and only takes a server setting to pieces.
std::string_view prefix_text(const char* prefix) { return prefix ? std::string_view(prefix) : "(null)"; }

// A null prefix matches nothing, whereas an empty one would accept every line.
bool begins_with(std::string_view line, const char* prefix) { return prefix && line.starts_with(prefix); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A line of three digits and a blank ends a multi-line reply, whatever its code.
bool is_final_multiline_line(std::string_view line) {
    return line.size() >= 4 && is_digit(line[0]) && is_digit(line[1]) && is_digit(line[2]) && line[3] == ' ';
}

// The command as the trace and messages may show it: never a password.
std::string shown_command(const sstring& command) {
    std::string text(command.view());
    if (text.size() >= 5 && (text.compare(0, 5, "PASS ") == 0 || text.compare(0, 5, "pass ") == 0))
        return text.substr(0, 5) + "****";
    return text;
}

}  // namespace

void network_trace(thread_struct* t, const sstring& text) {
    if (!debug_stream(t, OUTPUT_NETWORK)) return;
    debug_output(t, OUTPUT_NETWORK, std::string(text.view()) + "\n");
}

bool has_line_break_or_nul(const sstring& text) {
    for (char c : text.view())
        if (c == '\r' || c == '\n' || c == '\0') return true;
    return false;
}

void send_server_command(thread_struct* t, pisocket& connection, const char* step, const sstring& command) {
    const std::string shown = shown_command(command);
    // Tests the real command, not the masked text, before any byte is written: "RETR a", CR LF,
    // "DELE b" would reach the server as two commands and put later replies out of step.
    if (has_line_break_or_nul(command)) {
        std::string visible;
        for (char c : shown) visible += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
        RAISE(t, "{ERROR_COMMAND_LINE_BREAK}", step, visible);
        return;
    }
    network_trace(t, sstring(("Sent command: " + shown).c_str()));
    const sstring line = command + "\r\n";
    if (connection.write_string(line) < 0) {
        // An error already raised by the write stands; the general message is for a failure that
        // raised none.
        RETURN_IF_ERROR(t);
        connection.failed = true;
        RAISE(t, "{ERROR_SERVER_CONNECTION_LOST}", step, connection.host);
        return;
    }
}

sstring read_server_response(thread_struct* t, pisocket& connection, const char* step, bool raise,
                             const char* prefix1, const char* prefix2, const char* prefix3, sstring* received) {
    network_trace(t, sstring(("Expected response: " + std::string(prefix_text(prefix1)) + " or " +
                              std::string(prefix_text(prefix2)) + " or " + std::string(prefix_text(prefix3)))
                                 .c_str()));
    std::string reply;
    bool multiline = false;
    // A refused reply, or none at all (silent_peer): the connection is failed either way.
    auto refuse = [&](const std::string& text, bool silent_peer) {
        // Set even when raise is false, so a caller that wants no error can still see that the
        // connection is unusable.
        connection.failed = true;
        if (received) *received = sstring(std::string_view(text));
        if (raise && silent_peer) RAISE(t, "{ERROR_SERVER_NO_RESPONSE}", step, connection.read_wait_ms / 1000, text);
        if (raise && !silent_peer) RAISE(t, "{ERROR_UNEXPECTED_SERVER_RESPONSE}", step, text);
        return sstring();
    };
    for (;;) {
        // Looks in the buffer before receiving, since an earlier receive may already have brought
        // this whole reply; reading first could then wait for bytes that never come.
        const size_t line_end = connection.unread.find('\n');
        if (line_end == std::string::npos) {
            if (!connection.unread.empty()) network_trace(t, "No EOL-- trying again");
            const sstring piece = connection.read_chunk(true);
            RETURN_IF_ERROR(t, sstring());
            if (piece.empty()) {
                // The peer closed the connection or said nothing in time: no reply will come.
                const std::string partial = reply + connection.unread;
                connection.unread.clear();
                return refuse(partial, true);
            }
            network_trace(t, "Read response line: #" + piece + "#");
            connection.unread.append(piece.view());
            continue;
        }
        std::string line = connection.unread.substr(0, line_end);
        connection.unread.erase(0, line_end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool accepted = begins_with(line, prefix1) || begins_with(line, prefix2) || begins_with(line, prefix3);
        // The first line must match a prefix, and so must each later line that starts with a
        // digit. With prefix "250", the lines "250-a", " text" and "250 ok" pass, but "550 no" is
        // refused even in the middle of a reply.
        if (!accepted && (!multiline || (!line.empty() && is_digit(line[0]))))
            return refuse(line, false);
        reply += line;
        reply += "\r\n";
        // A bare "250" has no fourth character and counts as a complete single-line reply.
        if (!multiline && line.size() >= 4 && line[3] == '-') {
            multiline = true;
            network_trace(t, "Detected multiline response");
            continue;
        }
        if (!multiline) break;
        // "250-more" does not end the reply, as its fourth character is a hyphen. A closing line
        // with another code gets here only if that code is among the accepted prefixes.
        if (is_final_multiline_line(line)) {
            network_trace(t, "Detected end of multiline response");
            break;
        }
        network_trace(t, "That's not the end of the multiline response; getting more");
    }
    const sstring answer{std::string_view(reply)};
    network_trace(t, "Server said: " + answer);
    return answer;
}

bool split_host_and_port(thread_struct* t, const sstring& server, uint16_t default_port, sstring& host,
                         uint16_t& port) {
    const int32_t colon = server.find_char(':');
    if (colon < 0) {
        host = server;
        port = default_port;
        return true;
    }
    const std::string_view digits = server.view().substr(static_cast<size_t>(colon) + 1);
    uint32_t value = 0;
    // Five digits give at most 99999, which fits the 32-bit value. Longer or non-digit text still
    // runs through the loop, but its result is discarded because valid is already false.
    bool valid = !digits.empty() && digits.size() <= 5;
    for (char c : digits) {
        if (!is_digit(c)) valid = false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!valid || value == 0 || value > 65535) {
        RAISE(t, "{ERROR_INVALID_SERVER_PORT}", server);
        return false;
    }
    // Written only after the port has passed, so a refused setting such as "h:" or "h:0" leaves
    // the caller's host and port untouched.
    host = server.substr(0, colon);
    port = static_cast<uint16_t>(value);
    return true;
}
