// The one concrete socket: a TCP or UDP socket of the operating system, made by connecting to
// a host and port or by wrapping a connection the web server accepted.
#pragma once
#include <cstdint>
#include <memory>

#include "core/pisocket.h"
#include "platform/sockets.h"

// Longest wait for a stream connection to be accepted by the peer.
inline constexpr int32_t socket_connect_wait_ms = 30000;

class unix_socket : public pisocket {
public:
    unix_socket(thread_struct* t, socket_handle h) : pisocket(t), handle(h) {}
    // Closes the handle when the owner left the connection open.
    ~unix_socket() override;

    int64_t read(char* buffer, size_t size) override;
    int64_t send(const char* bytes, size_t count) override;
    bool poll() override;
    void close() override;

    socket_handle handle;
};

// Connects a socket to host and port. A host that is not a dotted address is turned into one
// by the network clients (to_ip_text); its failure is passed on with the socket unconnected.
// A failed create or connect sets the failed flag and, with report, raises "Unable to create
// socket on port ..." or "Unable to open connection on port ..." of hostname ...
void connect_unix_socket(unix_socket* s, const char* host, uint16_t port, bool udp, bool report);
// A new socket connected as connect_unix_socket does; returned also when connecting failed.
std::unique_ptr<unix_socket> open_socket(thread_struct* t, const char* host, uint16_t port, bool udp, bool report);
// A socket over a connection the listener accepted: host empty, open, TCP.
std::unique_ptr<unix_socket> wrap_accepted_socket(thread_struct* t, socket_handle accepted);
