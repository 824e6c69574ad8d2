// Fake peers for network tests: a listener on 127.0.0.1 that accepts one connection and runs a
// script on it, and small helpers for the script's side of the connection.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// A listener on 127.0.0.1 that accepts one connection and runs a script on it.
class loopback_peer {
public:
    // A small receive buffer makes a peer that stops reading stall the writer soon.
    explicit loopback_peer(int receive_buffer = 0) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer > 0)
            ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        port = ntohs(address.sin_port);
    }
    ~loopback_peer() {
        finish();
        if (listener_ >= 0) ::close(listener_);
    }
    // Waits until the script has run.
    void finish() {
        if (worker_.joinable()) worker_.join();
    }
    // Accepts one connection (waiting at most 90 seconds: a sanitizer build of the program on a
    // loaded machine can take long to get there) and runs the script on it.
    void serve(std::function<void(int)> script) {
        worker_ = std::thread([this, script] {
            pollfd wanted{listener_, POLLIN, 0};
            if (::poll(&wanted, 1, 90000) != 1) return;
            int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            script(connection);
            ::close(connection);
        });
    }
    void stop_listening() {
        ::close(listener_);
        listener_ = -1;
    }
    uint16_t port = 0;

private:
    int listener_ = -1;
    std::thread worker_;
};

inline void send_text(int connection, const std::string& text) { ::send(connection, text.data(), text.size(), MSG_NOSIGNAL); }

// Waits until the client closes (or 10 seconds pass).
inline void wait_for_close(int connection) {
    char c;
    pollfd wanted{connection, POLLIN, 0};
    while (::poll(&wanted, 1, 10000) == 1 && ::recv(connection, &c, 1, 0) > 0) {
    }
}

// One line from the connection (without its line feed); what came so far at the end or after
// 10 seconds.
inline std::string read_peer_line(int connection) {
    std::string line;
    char c;
    pollfd wanted{connection, POLLIN, 0};
    while (::poll(&wanted, 1, 10000) == 1 && ::recv(connection, &c, 1, 0) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return line;
}
