// The FTP client session: log-in, directory change, passive transfers of file lists and files,
// and the end of the session.
#include "sources/ftp_session.h"

#include <string>

#include "config/markup.h"
#include "core/error_trace.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/unix_socket.h"
#include "platform/sockets.h"
#include "sources/server_response.h"

namespace {

// Speaks the client side of FTP over two sockets: commands and replies on control, file lists and
// file contents on data. Each transfer begins with open_passive_connection, which resets
// data_ended and completion_read, and goes on with RETR or NLST. The data stream and the
// completion reply can end in either order, so the two flags track them separately, and the reply
// must be consumed exactly once before the next command. A caller of retrieve_file reads until
// read_data gives 0 and then calls finish_transfer, whereas list_file_names does the whole
// sequence itself.
constexpr const char* step = "FTP";
constexpr int64_t listing_read_size = 10000;

// The six numbers after "(" in a PASV reply, each followed by exactly one character; false when
// one is missing or out of range.
bool parse_passive_numbers(const sstring& reply, int (&numbers)[6]) {
    const int32_t open = reply.find_char('(');
    if (open < 0) return false;
    const char* p = reply.text() + open + 1;
    for (int i = 0; i < 6; ++i) {
        // Each number needs at least one digit, so a blank after a comma or an empty field fails
        // the parse.
        if (*p < '0' || *p > '9') return false;
        int value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            // Tested after each digit, which keeps value from overflowing on a long run of digits:
            // 256 passes as 25 and fails at the 6.
            if (value > 255) return false;
            ++p;
        }
        numbers[i] = value;
        if (i < 5) {
            // Stops at the terminating null, so that stepping over the separator never leaves the
            // text. The sixth number needs nothing after it.
            if (!*p) return false;
            ++p;
        }
    }
    return true;
}

}  // namespace

ftp_session::ftp_session(thread_struct* context, const sstring& host_text, const sstring& user_name,
                         const sstring& password_text, int32_t wait_ms)
    : t(context), configured_host(host_text), host(host_text), user(user_name), password(password_text),
      read_wait_ms(wait_ms) {
    connect_and_log_in();
    if (t->error_flag) TRACE_ERROR(t);
}

ftp_session::~ftp_session() = default;

// Sends one command and waits for its reply, which must begin with one of the given prefixes; null
// prefixes are unused. Any other reply raises, so callers need only test the error flag.
void ftp_session::send_and_expect(const sstring& command, const char* prefix1, const char* prefix2,
                                  const char* prefix3) {
    send_server_command(t, *control, step, command);
    RETURN_IF_ERROR(t);
    read_server_response(t, *control, step, true, prefix1, prefix2, prefix3);
    RETURN_IF_ERROR(t);
}

void ftp_session::connect_and_log_in() {
    uint16_t port = 21;
    // The configured text keeps its port, so a second log-in reaches the same server.
    if (!split_host_and_port(t, configured_host, 21, host, port)) return TRACE_ERROR(t);
    // A data connection left from the previous session is dropped before the control connection is
    // replaced.
    close_data();
    control = open_socket(t, host.text(), port, false, true);
    RETURN_IF_ERROR(t);
    control->read_wait_ms = read_wait_ms;
    sstring received;
    // Called without raising, so that a wrong greeting comes back as an empty result with its text
    // in received, and the two cases below can be told apart.
    const sstring greeting = read_server_response(t, *control, step, false, "220", nullptr, nullptr, &received);
    RETURN_IF_ERROR(t);
    if (greeting.empty()) {
        // A numbered refusal ("421 too many users") is an unexpected reply; anything else means
        // the server closed the connection without greeting.
        if (!received.empty() && received.char_at(0) >= '0' && received.char_at(0) <= '9')
            RAISE(t, "{ERROR_UNEXPECTED_SERVER_RESPONSE}", step, received);
        else
            RAISE(t, "{ERROR_FTP_SERVER_REFUSED_CONNECTION}", host, received);
        return;
    }
    send_and_expect("USER " + user, "331");
    RETURN_IF_ERROR(t);
    send_and_expect("PASS " + password, "230");
    RETURN_IF_ERROR(t);
    send_and_expect("TYPE I", "200");
    RETURN_IF_ERROR(t);
}

void ftp_session::open_passive_connection() {
    send_server_command(t, *control, step, "PASV");
    RETURN_IF_ERROR(t);
    const sstring reply = read_server_response(t, *control, step, true, "22");
    RETURN_IF_ERROR(t);
    int numbers[6];
    if (!parse_passive_numbers(reply, numbers)) {
        RAISE(t, "FTP server error; invalid passive mode response: " +
                     std::string(encode_plain_markup_value(reply.view()).view()));
        return;
    }
    // The data connection goes to the server we are talking to, whatever address the reply
    // names: a reply never sends our connection to a third host.
    std::string address;
    if (!socket_peer_address(control->handle, address)) address = std::string(host.view());
    // The last two numbers are the high and low byte of the port: 19 and 137 give 19 * 256 + 137 =
    // 5001. With both at most 255 the result is at most 65535 and fits uint16_t.
    const int port = numbers[4] * 256 + numbers[5];
    network_trace(t, sstring("Opening socket on ") + address.c_str() + ":" + number_text(port));
    close_data();
    data = open_socket(t, address.c_str(), static_cast<uint16_t>(port), false, true);
    RETURN_IF_ERROR(t);
    data->read_wait_ms = read_wait_ms;
    // Both flags belong to one transfer; a value left from the previous one would make this one
    // look finished.
    completion_read = false;
    data_ended = false;
}

void ftp_session::change_directory(const sstring& directory) {
    if (directory.empty()) return;
    send_server_command(t, *control, step, "CWD " + directory);
    RETURN_IF_ERROR(t);
    // Does not raise, because a refusal of the first form only leads to the second attempt, made
    // with a leading slash.
    const sstring reply = read_server_response(t, *control, step, false, "250");
    RETURN_IF_ERROR(t);
    if (!reply.empty()) return;
    // The refused reply must not leave the control socket marked as failed, since the second CWD
    // goes out on the same connection.
    control->failed = false;
    send_and_expect("CWD /" + directory, "250");
    RETURN_IF_ERROR(t);
}

void ftp_session::retrieve_file(const sstring& name) {
    if (name.empty()) {
        RAISE(t, "{ERROR_NO_FTP_FILENAME_SPECIFIED}");
        return;
    }
    // The data connection has to exist before RETR is sent, as in passive mode the server sends
    // the file over it.
    open_passive_connection();
    RETURN_IF_ERROR(t);
    send_server_command(t, *control, step, "RETR " + name);
    RETURN_IF_ERROR(t);
    // A reply beginning with 1 announces the data. 4 and 5 are accepted here too, so that a
    // refusal reaches the caller as transfer_refused and not as an error.
    const sstring reply = read_server_response(t, *control, step, true, "1", "4", "5");
    RETURN_IF_ERROR(t);
    transfer_refused = reply.starts_with_char('4') || reply.starts_with_char('5');
    data_ended = false;
    if (transfer_refused) {
        close_data();  // no data and no completion reply follow a refusal
        completion_read = true;
    }
}

void ftp_session::list_file_names(std::vector<sstring>& list) {
    open_passive_connection();
    RETURN_IF_ERROR(t);
    send_server_command(t, *control, step, "NLST");
    RETURN_IF_ERROR(t);
    const sstring reply = read_server_response(t, *control, step, true, "125", "150", "550");
    RETURN_IF_ERROR(t);
    // The server's 550 is taken as a directory with nothing to list. No completion reply follows
    // it, so completion_read is set to keep later calls from waiting for one.
    if (reply.starts_with("550 ")) {
        close_data();
        completion_read = true;
        return;
    }
    std::string listing;
    char buffer[listing_read_size];
    while (!data_ended) {
        network_trace(t, "Reading more of the file list from passive socket");
        const int64_t got = data->read(buffer, sizeof buffer);
        RETURN_IF_ERROR(t);
        if (got <= 0) {
            // A read without bytes is either silence or the server closing the connection. Only
            // the close is a proper end of the list; silence raises, with the part received so
            // far.
            if (data->timed_out) {
                RAISE(t, "{ERROR_SERVER_NO_RESPONSE}", step, read_wait_ms / 1000, listing);
                return;
            }
            data_ended = true;
        } else {
            listing.append(buffer, static_cast<size_t>(got));
            network_trace(t, sstring(("Got (additional) passive response: " + std::string(buffer, got)).c_str()));
        }
        // The completion reply may arrive while data is still flowing. It is taken as soon as it
        // is there, either already buffered in unread or reported by poll, but reading goes on
        // until the data connection itself ends.
        if (!completion_read && (!control->unread.empty() || control->poll())) {
            read_completion();
            RETURN_IF_ERROR(t);
        }
    }
    network_trace(t, sstring(("Got total passive response: " + listing).c_str()));
    close_data();
    if (!completion_read) {
        read_completion();
        RETURN_IF_ERROR(t);
    }
    // Splits at line feeds, and the last line needs none. For "a.log\r\nb.log" the first end is 6
    // and yields a.log; start becomes 7, no further line feed is found, end becomes 12 and yields
    // b.log, and start 13 ends the loop.
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string name = listing.substr(start, end - start);
        while (!name.empty() && name.back() == '\r') name.pop_back();
        // An empty name names no file: it would stop the reading of all the others.
        if (!name.empty()) list.emplace_back(std::string_view(name));
        start = end + 1;
    }
}

// Gathers short reads until the buffer is full: with a size of 10000, reads of 4000, 4000 and 2000
// make one return. If the data ends after 4000, the next round finds data_ended and returns 4000,
// and the call after that returns 0.
int64_t ftp_session::read_data(char* buffer, int64_t size) {
    int64_t got = 0;
    for (;;) {
        // An error reply such as a 426 is noticed here during the transfer, since read_completion
        // raises on it. A good reply does not stop the reading, because bytes may still be waiting
        // on the data connection.
        if (!completion_read && (!control->unread.empty() || control->poll())) {
            read_completion();
            RETURN_IF_ERROR(t, got);
        }
        if (data_ended || !data) {
            network_trace(t, "set foundEOF to true");
            data_ended = true;
            return got;
        }
        network_trace(t, sstring("Trying to read ") + number_text(size - got) + " bytes");
        const int64_t count = data->read(buffer + got, static_cast<size_t>(size - got));
        RETURN_IF_ERROR(t, got);
        network_trace(t, sstring("bytesRead: ") + number_text(count));
        if (count > 0) {
            got += count;
            if (got == size) return got;
            continue;
        }
        if (data->timed_out) {
            // A stalled transfer is an error, never a quietly shortened file.
            RAISE(t, "{ERROR_SERVER_NO_RESPONSE}", step, read_wait_ms / 1000, "");
            return 0;
        }
        data_ended = true;
    }
}

// Accepts only replies beginning with 2. completion_read stays false when another reply raises.
void ftp_session::read_completion() {
    read_server_response(t, *control, step, true, "2");
    RETURN_IF_ERROR(t);
    completion_read = true;
}

// The data connection is closed before the wait, so the server is not held up by it while its
// reply is awaited. When the reply was already taken during reading, waiting again would block for
// one that never comes.
void ftp_session::finish_transfer() {
    network_trace(t, "Waiting FTP file");
    close_data();
    if (!completion_read) {
        read_completion();
        RETURN_IF_ERROR(t);
    }
}

void ftp_session::quit(bool raise) {
    close_data();
    // Nothing is sent when there is no open control connection, so a repeated call or one after a
    // failed connect is harmless.
    if (!control || !control->open) return;
    send_server_command(t, *control, step, "QUIT");
    // The reply is read only if QUIT went out without an error. Refusals beginning with 4 or 5 are
    // accepted as well, since the session ends either way.
    if (!t->error_flag) read_server_response(t, *control, step, raise, "4", "22", "5");
    if (t->error_flag) {
        if (raise) return TRACE_ERROR(t);
        // Clears whatever error the flag holds, so a caller that passes false must have dealt with
        // its own errors first.
        clear_error(t);
    }
    control->close();
}

// May be called at any time and more than once. The reset leaves data null, which read_data treats
// as the end of the transfer.
void ftp_session::close_data() {
    if (data && data->open) data->close();
    data.reset();
}
