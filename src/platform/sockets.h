// TCP and UDP sockets of the operating system: creating, connecting with a time limit, waiting
// for data with poll, receiving, sending without blocking and without SIGPIPE, closing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using socket_handle = int;
inline constexpr socket_handle no_socket_handle = -1;

// A new IPv4 socket (datagram or stream); no_socket_handle on failure.
socket_handle create_socket_handle(bool udp);
void close_socket_handle(socket_handle handle);

// True when the text is an IPv4 address in dotted form.
bool parse_dotted_address(const char* text);
// The IPv4 number that the system resolver reads from a text of digits and dots, in its older
// forms too (octal parts, fewer than four parts); false when it reads none. Nothing is looked up
// and nothing allocated.
bool resolver_ipv4_number(const char* text, uint32_t& number);
// The first IPv4 address of a host name as dotted text; false when the name does not resolve.
bool resolve_host_address(const char* host, std::string& dotted);

// The name the system resolver gives for a dotted IPv4 address; false when it knows none.
bool reverse_resolve_address(const char* dotted, std::string& name);

// Raises the soft limit of open descriptors towards `wanted` (never above the hard limit);
// the limit in force afterwards.
uint64_t raise_descriptor_limit(uint64_t wanted);

// Connects to a dotted IPv4 address, waiting at most timeout_ms for a stream connection;
// false when the connection was refused, failed or took too long.
bool connect_socket_handle(socket_handle handle, const char* dotted, uint16_t port, int32_t timeout_ms);

enum class socket_wait { ready, timed_out, failed };
// Waits at most timeout_ms (0: just asks) until data or the peer's end can be read.
socket_wait wait_for_socket_data(socket_handle handle, int32_t timeout_ms);

// One receive of up to size bytes: the count, 0 when the peer has closed, negative on error.
int64_t receive_socket_bytes(socket_handle handle, char* buffer, size_t size);
// One send that never blocks: the count sent, 0 when the peer is not taking data now,
// negative on error (a closed peer is an error, never a signal).
int64_t send_socket_bytes(socket_handle handle, const char* bytes, size_t count);

// The listening side of the web server.
// Binds a new stream socket to the dotted IPv4 address and port (address reuse on, lingering on
// close for linger_seconds) and listens with the backlog; no_socket_handle when the socket could
// not be made, bound or put to listening (bound_ok tells a bind failure from the others).
socket_handle create_listening_socket(const char* dotted, uint16_t port, int backlog, int linger_seconds,
                                      bool& bound_ok);
enum class accept_result { accepted, interrupted, timed_out, failed };
// Waits at most timeout_ms for one connection; on success the new handle and the peer's
// address as dotted text. The accepted connection does not linger: closing it never waits for
// a peer that does not read, the system sends what is left on its own.
accept_result accept_socket_connection(socket_handle listener, int32_t timeout_ms, socket_handle& accepted,
                                       std::string& peer);
// The dotted IPv4 address of a connected socket's peer; false when it has none.
bool socket_peer_address(socket_handle handle, std::string& dotted);

// A numeric IPv4 or IPv6 address ("192.0.2.1", "2001:db8::1") as its bytes: 4 for IPv4, 16 for
// IPv6, and an IPv4-mapped IPv6 address ("::ffff:192.0.2.1") as its IPv4 bytes. Empty when the
// text is not a numeric address (a host name is never looked up).
std::vector<uint8_t> numeric_address_bytes(std::string_view text);

// Waits at most timeout_ms until any of the handles can be read (or has ended or failed);
// ready[i] tells which. The number ready (0 on time-out or an interrupted wait), negative on error.
int wait_for_any_socket(const std::vector<socket_handle>& handles, int32_t timeout_ms, std::vector<bool>& ready);
// One handle of wait_for_socket_events and what is awaited on it.
struct socket_watch {
    socket_handle handle;
    bool read;
    bool write;
};
inline constexpr uint8_t socket_readable = 1;  // data, the peer's end or an error: a receive tells
inline constexpr uint8_t socket_writable = 2;  // a send would take bytes now (or fail at once)
// As wait_for_any_socket, for reading and writing: events[i] holds the bits of watch i.
int wait_for_socket_events(const std::vector<socket_watch>& watches, int32_t timeout_ms, std::vector<uint8_t>& events);
// A pipe whose read end wakes a wait_for_any_socket when the write end is signalled; both ends
// non-blocking. Closed with close_socket_handle.
bool open_wake_pipe(socket_handle& read_end, socket_handle& write_end);
void signal_wake_pipe(socket_handle write_end);
void drain_wake_pipe(socket_handle read_end);
