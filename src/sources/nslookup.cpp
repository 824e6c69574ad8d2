// The DNS client: reverse queries, the answer decoder and the blocking reverse lookup.
#include "sources/nslookup.h"

#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "core/unix_socket.h"
#include "platform/sockets.h"
#include "sources/host_names.h"
#include "sources/sources_state.h"

// Turns IP addresses into host names in two ways. `send_dns_query` picks a server, sends a reverse
// query and returns the socket; `read_dns_answer` then reads that socket, closes it and lets
// `decode_dns_answer` find the name. The socket carries the query along, so that the answer can be
// matched with it. `reverse_lookup` takes the other way, a blocking call to
// `reverse_resolve_address`. A failed primary server is remembered in the thread's state and
// steers its later queries.
std::atomic<uint16_t> dns_server_port{53};

namespace {

constexpr size_t answer_buffer_size = 1000;
constexpr size_t longest_name = 1000;
constexpr int most_jumps = 100;
constexpr uint16_t type_a = 1, type_ptr = 12;

// DNS numbers have the high byte first: the bytes 1 and 44 give 256 + 44 = 300. The caller makes
// sure that two bytes are there.
uint16_t get_u16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

void detail(thread_struct* t, const std::string& text) { dns_output(t, OUTPUT_DNS_DETAIL, text); }

// A socket to the server on the DNS port; null when the server has no address or the socket
// could not be made or connected.
std::unique_ptr<dns_socket> connect_to_server(thread_struct* t, const sstring& server, bool udp) {
    // A numeric address is used as it stands; only a host name is resolved, which replaces this
    // text.
    std::string address(server.view());
    if (!is_numeric_ip(server.text()) && !resolve_host_address(server.text(), address)) return nullptr;
    auto socket = std::make_unique<dns_socket>(t);
    connect_unix_socket(socket.get(), address.c_str(), dns_server_port.load(), udp, false);
    if (socket->failed || socket->handle == no_socket_handle) return nullptr;
    return socket;
}

// The bytes of the question (name, type, class) from offset 12 of a message, or 0 when they
// run past its end.
int64_t question_length(const uint8_t* message, int64_t length) {
    int64_t position = 12;
    while (position < length && message[position] != 0) {
        if (message[position] & 0xc0) return 0;  // our own question is never compressed
        position += message[position] + 1;
    }
    position += 5;
    return position <= length ? position - 12 : 0;
}

// Ignores letter case, as DNS names do. Both buffers must hold `length` bytes, which the caller
// checks first.
bool same_question(const uint8_t* answer, const uint8_t* asked, int64_t length) {
    for (int64_t i = 0; i < length; ++i) {
        uint8_t a = answer[i], b = asked[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<uint8_t>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

void dns_output(thread_struct* t, uint32_t type, std::string_view text) {
    // Tested first, so no line is built when this kind of output is off.
    if (!debug_stream(t, type)) return;
    std::string line(text);
    line += '\n';
    debug_output(t, type, line);
}

std::string build_dns_query(const char* ip_text, bool tcp) {
    const std::string text(ip_text ? ip_text : "");
    std::string parts[4];
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t dot = text.find('.', start);
        if (dot == std::string::npos) return std::string();
        parts[i] = text.substr(start, dot - start);
        start = dot + 1;
    }
    parts[3] = text.substr(start);
    // The length is given because the header holds zero bytes, at which a C string would end. The
    // ID is 0, which the decoder expects back, and the question count is 1.
    std::string message("\0\0\x01\0\0\x01\0\0\0\0\0\0", 12);
    for (int i = 3; i >= 0; --i) {
        // A length above 63 would set one of the top two bits, which `read_dns_name` takes for a
        // pointer.
        if (parts[i].size() > 63) return std::string();
        message += static_cast<char>(parts[i].size());
        message += parts[i];
    }
    for (const char* label : {"in-addr", "arpa"}) {
        message += static_cast<char>(std::strlen(label));
        message += label;
    }
    message += std::string("\0\0\xff\0\x01", 5);
    if (!tcp) return message;
    std::string framed;
    framed += static_cast<char>((message.size() >> 8) & 0xff);
    framed += static_cast<char>(message.size() & 0xff);
    return framed + message;
}

// Returns the socket with the query already written, or null. A missing server setting raises an
// error, while servers that cannot be connected give null and lines in the debug output.
std::unique_ptr<dns_socket> send_dns_query(thread_struct* t, const char* ip_text) {
    config_struct* c = t->config;
    dns_output(t, OUTPUT_DNS, std::string("Starting DNS lookup of ") + (ip_text ? ip_text : ""));
    if (c->dns_server.empty()) {
        dns_output(t, OUTPUT_DNS, "No DNS server specified-- auto-detecting");
        RAISE(t, "{ERROR_NO_DNS_SERVER_SPECIFIED}");
        return nullptr;
    }
    const bool udp = !c->use_tcp_for_dns;
    sources_thread_state& state = sources_thread(t);
    std::unique_ptr<dns_socket> socket;
    if (!state.primary_dns_failed) {
        socket = connect_to_server(t, c->dns_server, udp);
        if (!socket) detail(t, "Failed to connect to primary DNS server: " + std::string(c->dns_server.view()));
    }
    if (!socket) {
        // From now on this thread's queries skip the primary server and go straight to the
        // secondary.
        state.primary_dns_failed = true;
        if (!c->secondary_dns_server.empty()) socket = connect_to_server(t, c->secondary_dns_server, udp);
        if (!socket) {
            detail(t, "Failed to connect to secondary DNS server: " + std::string(c->secondary_dns_server.view()));
            // With both servers failing the mark is cleared, so the next query tries the primary
            // again.
            state.primary_dns_failed = false;
            detail(t, "DNS lookup failed-- no DNS servers answered");
            return nullptr;
        }
    }
    const std::string query = build_dns_query(ip_text, !udp);
    if (query.empty()) return nullptr;
    if (socket->write_all(query.data(), query.size()) < 0) return nullptr;
    // Kept without the two TCP length bytes, so the decoder sees the same layout for both
    // transports.
    socket->query = udp ? query : query.substr(2);
    return socket;
}

// Collects the labels, following pointers, and joins them with dots. On success `position` moves
// past the name; on failure it stays put and the result is empty. A name without labels counts as
// a failure too.
std::string read_dns_name(const uint8_t* message, int64_t& position, int64_t length) {
    if (position < 0 || position >= length) return std::string();
    std::string name;
    int64_t at = position, resume = -1;
    int jumps = 0;
    for (;;) {
        if (at >= length) return std::string();
        const uint8_t byte = message[at];
        if (byte & 0xc0) {
            if (at + 1 >= length) return std::string();
            // The low 14 bits are an offset from the start of the message: the bytes c0 0c point
            // to 12. Pointers can form a loop, so the jumps are counted; an offset past the end is
            // caught at the top of the loop.
            const int64_t target = (byte & 0x3f) << 8 | message[at + 1];
            if (target == at || ++jumps > most_jumps) return std::string();
            // The record goes on right after the first pointer's two bytes, so later jumps must
            // not change this.
            if (resume < 0) resume = at + 2;
            at = target;
            continue;
        }
        if (byte == 0) {
            if (name.empty()) return std::string();
            position = resume >= 0 ? resume : at + 1;
            name.pop_back();
            return name;
        }
        if (at + byte >= length || name.size() + byte + 1 > longest_name) return std::string();
        for (int64_t i = at + 1; i <= at + byte; ++i) {
            if (message[i] < 32 || message[i] > 127) return std::string();
            name += static_cast<char>(message[i]);
        }
        name += '.';
        at += byte + 1;
    }
}

// Returns the first readable PTR value, or failing that the owner name of the first A record.
// `query` must come without the TCP length bytes.
bool decode_dns_answer(thread_struct* t, const uint8_t* message, int64_t length, std::string_view query,
                       std::string& name) {
    name.clear();
    // Only a response to the question sent counts: ID 0, the response bit, no error code, and
    // the question echoed.
    if (length < 12 || query.size() < 12) return false;
    const auto* asked = reinterpret_cast<const uint8_t*>(query.data());
    const int64_t asked_length = question_length(asked, static_cast<int64_t>(query.size()));
    if (get_u16(message) != 0 || !(message[2] & 0x80) || (message[3] & 0x0f) != 0 || get_u16(message + 4) != 1 ||
        asked_length == 0 || length < 12 + asked_length || !same_question(message + 12, asked + 12, asked_length))
        return false;
    const uint16_t answers = get_u16(message + 6);
    int64_t position = 12 + asked_length;
    std::string owner_of_a;
    for (uint16_t n = 0; n < answers; ++n) {
        const std::string owner = read_dns_name(message, position, length);
        // Ten fixed bytes follow the owner name, with the type at 0 and the data length at 8, and
        // then the data. A broken record ends the walk, since the next one cannot be located, but
        // an A owner found earlier still counts.
        if (owner.empty() || length - position < 11) break;
        const uint16_t type = get_u16(message + position);
        const uint16_t data_length = get_u16(message + position + 8);
        int64_t data = position + 10;
        if (data + data_length > length) break;
        if (type == type_ptr) {
            // Advances `data` and not `position`, so the step to the next record still goes by the
            // announced length.
            name = read_dns_name(message, data, length);
            if (!name.empty()) {
                detail(t, "DNS response included PTR value: " + name);
                return true;
            }
        } else if (type == type_a && owner_of_a.empty()) {
            owner_of_a = owner;
        }
        position = position + 10 + data_length;
    }
    if (!owner_of_a.empty()) {
        name = owner_of_a;
        detail(t, "DNS response included A value: " + name);
        return true;
    }
    detail(t, "No A or PTR records found in DNS response");
    return false;
}

bool read_dns_answer(thread_struct* t, dns_socket& socket, sstring& name) {
    name = sstring();
    if (socket.failed || !socket.open) return false;
    const bool tcp = !socket.udp;
    uint8_t buffer[answer_buffer_size];
    int64_t count = socket.read(reinterpret_cast<char*>(buffer), sizeof buffer);
    // Over TCP the answer may arrive in pieces: read on until the length it announces is in.
    if (tcp) {
        socket.read_wait_ms = 1000;
        // Both length bytes must be in before they can be read. With 300 announced, reading goes
        // on until 302 bytes are in, the buffer is full or a read brings nothing.
        while (count >= 2 && count < static_cast<int64_t>(sizeof buffer) && count < 2 + get_u16(buffer)) {
            const int64_t more = socket.read(reinterpret_cast<char*>(buffer) + count, sizeof buffer - static_cast<size_t>(count));
            if (more <= 0) break;
            count += more;
        }
    }
    socket.close();
    detail(t, "Read " + std::to_string(count) + " bytes of data on DNS socket");
    if (count < 10) return false;
    const uint8_t* message = tcp ? buffer + 2 : buffer;
    int64_t length = tcp ? count - 2 : count;
    // Bytes after the announced length do not belong to this message.
    if (tcp && get_u16(buffer) < length) length = get_u16(buffer);
    std::string found;
    if (!decode_dns_answer(t, message, length, socket.query, found)) return false;
    name = sstring(found);
    return true;
}

// Falls back to the address text when lookups are switched off or fail; null counts as empty text.
// A name found is returned in lower case without trailing spaces, as a copy, because `name` ends
// with this call.
const char* reverse_lookup(thread_struct* t, const char* ip_text) {
    const char* text = ip_text ? ip_text : "";
    if (t->config->never_look_up_ip_numbers) return temp_copy(t, text);
    std::string name;
    if (!reverse_resolve_address(text, name)) return temp_copy(t, text);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return temp_copy(t, name.c_str());
}
