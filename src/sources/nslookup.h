// The system's own DNS client: reverse queries for IP numbers sent over UDP (or TCP with the
// two-byte length) to `dns_server`, else `secondary_dns_server`, so that many can be
// outstanding at once; the answer decoder with its compressed names; and the blocking reverse
// lookup through the system resolver.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/sstring.h"
#include "core/unix_socket.h"

struct thread_struct;

// The socket of one running query, with the query it sent (without the TCP length), so the
// answer can be checked against it.
class dns_socket : public unix_socket {
public:
    explicit dns_socket(thread_struct* t) : unix_socket(t, no_socket_handle) {}
    std::string query;
};

// The port DNS servers are asked on (53; tests point it at their own server).
extern std::atomic<uint16_t> dns_server_port;

// Writes the text and a line end as output of that type (n or N), when it is on.
void dns_output(thread_struct* t, uint32_t type, std::string_view text);

// ---- The DNS client

// The reverse query for the dotted IP text a.b.c.d (the name d.c.b.a.in-addr.arpa, type 255,
// class 1, ID 0, recursion desired), preceded by its length for TCP; "" for a text with fewer
// than three dots.
std::string build_dns_query(const char* ip_text, bool tcp);
// Sends the reverse query to the primary server (or the secondary, see primary_dns_failed) and
// returns its socket at once; null when no server could be reached or the text is no IP number.
// "{ERROR_NO_DNS_SERVER_SPECIFIED}" when `dns_server` is empty.
std::unique_ptr<dns_socket> send_dns_query(thread_struct* t, const char* ip_text);
// Reads the answer waiting on the socket and closes it. The host name of the first PTR record
// (else the owner name of an A record), or false when the answer is short, malformed, not a
// response to the query sent, an error response, or holds neither.
bool read_dns_answer(thread_struct* t, dns_socket& socket, sstring& name);
// Decodes the (possibly compressed) name at position of the message of length bytes; position
// moves past the name's end in the record. "" on any fault: a pointer outside the message or to
// itself, more than 100 jumps, a label past the end or with a byte outside 32..127, a name past
// 1000 characters, or an empty name.
std::string read_dns_name(const uint8_t* message, int64_t& position, int64_t length);
// Decodes a whole answer message (no TCP length) for the query; see read_dns_answer.
bool decode_dns_answer(thread_struct* t, const uint8_t* message, int64_t length, std::string_view query,
                       std::string& name);

// The name of the dotted IP text by the system resolver: lower case, trailing blanks removed;
// the text itself when it has none or `never_look_up_ip_numbers` is on. Temporary pool.
const char* reverse_lookup(thread_struct* t, const char* ip_text);
