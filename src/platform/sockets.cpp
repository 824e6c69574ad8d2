// BSD sockets behind the socket class.
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// Offers IPv4 sockets, name lookups and readiness waits as functions over plain handles. A client
// creates a handle, connects it and then alternates waits with receives and sends; a server gets
// its handle from create_listening_socket and takes connections from accept_socket_connection. The
// wake pipe's read end can be watched among the sockets, so that another thread can end a wait. No
// state is kept between calls: the caller owns every handle it is given and must close it.
socket_handle create_socket_handle(bool udp) {
    int handle = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    return handle < 0 ? no_socket_handle : handle;
}

void close_socket_handle(socket_handle handle) {
    if (handle >= 0) ::close(handle);
}

bool parse_dotted_address(const char* text) {
    in_addr address;
    return text && ::inet_pton(AF_INET, text, &address) == 1;
}

bool resolver_ipv4_number(const char* text, uint32_t& number) {
    in_addr address;
    if (!text || ::inet_aton(text, &address) == 0) return false;
    number = ntohl(address.s_addr);
    return true;
}

bool resolve_host_address(const char* host, std::string& dotted) {
    if (!host || !*host) return false;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the lookup from listing each address once per type. Only the
    // first address found is used.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    char text[INET_ADDRSTRLEN] = {};
    // NI_NUMERICHOST only formats the address as digits; no reverse lookup is made.
    bool ok = ::getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0;
    ::freeaddrinfo(found);
    if (ok) dotted = text;
    return ok;
}

bool reverse_resolve_address(const char* dotted, std::string& name) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    if (!dotted || ::inet_pton(AF_INET, dotted, &address.sin_addr) != 1) return false;
    char text[NI_MAXHOST] = {};
    // Without NI_NAMEREQD an address that has no name would come back as its own digits and pass
    // for a name.
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, text, sizeof text, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return false;
    name = text;
    return true;
}

// Raises only the soft limit, at most to the hard one, and never lowers it; returns the limit then
// in force, or 0 when it cannot be read. With a soft limit of 1024, a hard limit of 4096 and 10000
// wanted, the result is 4096. If raising fails, the old soft limit is returned.
uint64_t raise_descriptor_limit(uint64_t wanted) {
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(limit.rlim_cur);
}

static bool set_blocking(socket_handle handle, bool blocking) {
    int flags = ::fcntl(handle, F_GETFL, 0);
    if (flags < 0) return false;
    // The other status flags are written back as they were read; only O_NONBLOCK changes.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(handle, F_SETFL, flags) == 0;
}

// Bounds the connection attempt by making the handle non-blocking and polling for its end.
// Blocking mode comes back only on success, so after a failure the handle may still be
// non-blocking. An interrupted poll starts again with the full timeout.
bool connect_socket_handle(socket_handle handle, const char* dotted, uint16_t port, int32_t timeout_ms) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!dotted || ::inet_pton(AF_INET, dotted, &address.sin_addr) != 1) return false;
    if (!set_blocking(handle, false)) return false;
    int result = ::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (result != 0 && errno == EINPROGRESS) {
        pollfd wanted{handle, POLLOUT, 0};
        do {
            result = ::poll(&wanted, 1, timeout_ms);
        } while (result < 0 && errno == EINTR);
        if (result != 1) return false;
        int failure = 0;
        socklen_t size = sizeof failure;
        // Writability says only that the attempt is over; SO_ERROR says how it went: 0 when
        // connected, otherwise the reason, such as ECONNREFUSED.
        if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0) return false;
        result = 0;
    }
    return result == 0 && set_blocking(handle, true);
}

socket_wait wait_for_socket_data(socket_handle handle, int32_t timeout_ms) {
    if (handle < 0) return socket_wait::failed;  // poll would skip it and wait the whole time
    pollfd wanted{handle, POLLIN, 0};
    int result = ::poll(&wanted, 1, timeout_ms);
    if (result == 0) return socket_wait::timed_out;
    if (result < 0 || (wanted.revents & POLLNVAL)) return socket_wait::failed;
    // POLLHUP and POLLERR are readable too: the receive then reports the end or the error.
    return socket_wait::ready;
}

// On a stream, 0 means that the peer has closed its side, and -1 is an error. A blocking handle
// waits here until something arrives, so wait_for_socket_data comes first where a limit is needed.
int64_t receive_socket_bytes(socket_handle handle, char* buffer, size_t size) {
    ssize_t count;
    do {
        count = ::recv(handle, buffer, size, 0);
    } while (count < 0 && errno == EINTR);
    return count;
}

// Sends what fits now and may return less than count, so the caller keeps the rest. MSG_DONTWAIT
// holds for this one call even on a blocking handle; 0 for a positive count means try again later.
// MSG_NOSIGNAL turns a vanished peer into -1 instead of a SIGPIPE that could end the process.
int64_t send_socket_bytes(socket_handle handle, const char* bytes, size_t count) {
    ssize_t sent = ::send(handle, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return sent;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS) return 0;
    return -1;
}

// With no handle returned, bound_ok tells the causes apart: true means that bind succeeded and
// listen failed, false that an earlier step did. A handle opened before the failure is closed
// here.
socket_handle create_listening_socket(const char* dotted, uint16_t port, int backlog, int linger_seconds,
                                      bool& bound_ok) {
    bound_ok = false;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!dotted || ::inet_pton(AF_INET, dotted, &address.sin_addr) != 1) return no_socket_handle;
    // Non-blocking, so an accept after a connection that the peer reset in between returns at once.
    int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (handle < 0) return no_socket_handle;
    // Address reuse lets a restarted server bind while old connections on its port are still in
    // TIME_WAIT.
    int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    linger lingering{1, linger_seconds};
    ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(handle);
        return no_socket_handle;
    }
    bound_ok = true;
    if (::listen(handle, backlog) != 0) {
        ::close(handle);
        return no_socket_handle;
    }
    return handle;
}

// Waits once for a connection and takes it; accepted and peer are written only when the result is
// accepted. An interrupted wait is reported rather than repeated, so the caller can check whether
// it should stop.
accept_result accept_socket_connection(socket_handle listener, int32_t timeout_ms, socket_handle& accepted,
                                       std::string& peer) {
    pollfd wanted{listener, POLLIN, 0};
    int ready = ::poll(&wanted, 1, timeout_ms);
    if (ready < 0) return errno == EINTR ? accept_result::interrupted : accept_result::failed;
    if (ready == 0) return accept_result::timed_out;
    sockaddr_in address;
    socklen_t size = sizeof address;
    // On Linux the new socket does not inherit the listener's non-blocking mode, so it starts out
    // blocking.
    int handle = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
    if (handle < 0) {
        // The connection that poll announced is already gone; calling this a timeout sends the
        // caller back to waiting.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return accept_result::timed_out;
        return errno == EINTR ? accept_result::interrupted : accept_result::failed;
    }
    // The listener's lingering is inherited; a close would then wait for the peer to read.
    linger lingering{0, 0};
    ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    peer = text;
    accepted = handle;
    return accept_result::accepted;
}

bool socket_peer_address(socket_handle handle, std::string& dotted) {
    sockaddr_in address;
    socklen_t size = sizeof address;
    // The family is checked before the address is read, because an IPv6 peer has a different
    // layout.
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) return false;
    dotted = text;
    return true;
}

// Fills ready to match handles index by index. An interrupted wait returns 0 with every entry
// false, just like a timeout; poll ignores a negative handle, so its entry stays false.
int wait_for_any_socket(const std::vector<socket_handle>& handles, int32_t timeout_ms, std::vector<bool>& ready) {
    std::vector<pollfd> wanted(handles.size());
    for (size_t i = 0; i < handles.size(); ++i) wanted[i] = pollfd{handles[i], POLLIN, 0};
    ready.assign(handles.size(), false);
    int count = ::poll(wanted.data(), wanted.size(), timeout_ms);
    if (count < 0) return errno == EINTR ? 0 : -1;
    // Errors and hang-ups count as ready too, so that the caller's next call on the handle meets
    // them.
    for (size_t i = 0; i < handles.size(); ++i) ready[i] = wanted[i].revents != 0;
    return count;
}

int wait_for_socket_events(const std::vector<socket_watch>& watches, int32_t timeout_ms, std::vector<uint8_t>& events) {
    std::vector<pollfd> wanted(watches.size());
    for (size_t i = 0; i < watches.size(); ++i) {
        const short asked = static_cast<short>((watches[i].read ? POLLIN : 0) | (watches[i].write ? POLLOUT : 0));
        wanted[i] = pollfd{watches[i].handle, asked, 0};
    }
    events.assign(watches.size(), 0);
    int count = ::poll(wanted.data(), wanted.size(), timeout_ms);
    if (count < 0) return errno == EINTR ? 0 : -1;
    for (size_t i = 0; i < watches.size(); ++i) {
        const short got = wanted[i].revents;
        // poll reports these conditions unasked. They are passed on as the directions the caller
        // watches, so that its next read or write finds the error: a read-only watch that gets
        // POLLHUP alone yields socket_readable and not socket_writable.
        const bool broken = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        if ((got & POLLIN) || (broken && watches[i].read)) events[i] |= socket_readable;
        if ((got & POLLOUT) || (broken && watches[i].write)) events[i] |= socket_writable;
    }
    return count;
}

// Both ends are non-blocking: signal_wake_pipe then never stalls on a full pipe, and
// drain_wake_pipe stops once the pipe is empty.
bool open_wake_pipe(socket_handle& read_end, socket_handle& write_end) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    read_end = ends[0];
    write_end = ends[1];
    return true;
}

void signal_wake_pipe(socket_handle write_end) {
    const char byte = 1;
    // A full pipe already holds a wake-up: nothing is lost when this write fails.
    (void)!::write(write_end, &byte, 1);
}

// Takes all waiting bytes, so many signals merge into one wake-up. Drain before looking for the
// work they announce: a signal that comes later then stays in the pipe for the next wait.
void drain_wake_pipe(socket_handle read_end) {
    char bytes[256];
    while (::read(read_end, bytes, sizeof bytes) > 0) {
    }
}

// Returns the address in network byte order, 4 bytes for IPv4 and 16 for IPv6, or nothing when the
// text is no numeric address.
std::vector<uint8_t> numeric_address_bytes(std::string_view text) {
    if (text.empty() || text.size() > INET6_ADDRSTRLEN) return {};
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    in_addr v4{};
    if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
        const auto* b = reinterpret_cast<const uint8_t*>(&v4);
        return {b, b + 4};
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, copy.c_str(), &v6) != 1) return {};
    const uint8_t* b = v6.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return {b + 12, b + 16};
    return {b, b + 16};
}
