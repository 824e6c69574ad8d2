// Peers on the loopback address for the network clients' tests: a scripted peer run by a thread
// of the test (exact dialogue bytes, coalesced or refused replies, silence), and real servers
// (python3's http.server, pyftpdlib, aiosmtpd) started as child processes and stopped afterwards.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One accepted connection as the script sees it.
class peer_connection {
public:
    explicit peer_connection(int fd) : fd_(fd) {}
    ~peer_connection() { close(); }
    void send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    // One line with its line end; "" when the client closed or said nothing for 5 seconds.
    std::string line() {
        std::string text;
        for (;;) {
            const size_t lf = pending_.find('\n');
            if (lf != std::string::npos) {
                text = pending_.substr(0, lf + 1);
                pending_.erase(0, lf + 1);
                return text;
            }
            if (!receive()) return "";
        }
    }
    // Everything until the client closes (or is silent for 5 seconds).
    std::string rest() {
        while (receive()) {
        }
        std::string all = pending_;
        pending_.clear();
        return all;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int descriptor() const { return fd_; }

private:
    bool receive() {
        pollfd wanted{fd_, POLLIN, 0};
        if (::poll(&wanted, 1, 5000) != 1) return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<size_t>(n));
        return true;
    }
    int fd_;
    std::string pending_;
};

// A listening socket on 127.0.0.1 with a free port.
inline int listen_on_loopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 8);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

// Accepts one connection on the listener (waiting at most wait_ms); -1 when none came.
inline int accept_one(int listener, int wait_ms = 5000) {
    pollfd wanted{listener, POLLIN, 0};
    if (::poll(&wanted, 1, wait_ms) != 1) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Runs the script on a thread of its own with the listener; joined when destroyed.
class scripted_peer {
public:
    explicit scripted_peer(std::function<void(scripted_peer&)> script) {
        listener = listen_on_loopback(port);
        thread_ = std::thread([this, script] { script(*this); });
    }
    ~scripted_peer() {
        if (thread_.joinable()) thread_.join();
        ::close(listener);
    }
    // Waits until the script has ended.
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    int listener = -1;
    uint16_t port = 0;
    std::string log;  // what the script wants the test to see; read after join()

private:
    std::thread thread_;
};

// A child process running /usr/bin/python3 with the script and arguments; its first line of
// standard output is the port it listens on. Stopped (SIGTERM, then reaped) when destroyed.
class python_peer {
public:
    python_peer(const std::string& script, const std::vector<std::string>& arguments) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            std::vector<std::string> args{"/usr/bin/python3", "-u", "-c", script};
            args.insert(args.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string first;
        pollfd wanted{out[0], POLLIN, 0};
        char c;
        while (::poll(&wanted, 1, 20000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') first += c;
        ::close(out[0]);
        port = static_cast<uint16_t>(std::atoi(first.c_str()));
    }
    ~python_peer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    python_peer(const python_peer&) = delete;
    python_peer& operator=(const python_peer&) = delete;

    bool started() const { return port != 0; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    uint16_t port = 0;

private:
    pid_t pid_ = -1;
};

// aiosmtpd on a free port: each message it receives goes into the directory (argument 1) as
// "message<n>": "FROM <sender>", "TO <recipient>" lines, "DATA" and the content; the steps of
// the dialogue it saw are appended to "dialogue", one line each.
inline const char* smtp_server_script = R"(
import asyncio, sys, os
from aiosmtpd.smtp import SMTP
class Keep:
    count = 0
    def note(self, text):
        with open(os.path.join(sys.argv[1], 'dialogue'), 'a') as f:
            f.write(text + '\n')
    async def handle_HELO(self, server, session, envelope, hostname):
        session.host_name = hostname
        self.note('HELO')
        return '250 here'
    async def handle_MAIL(self, server, session, envelope, address, options):
        envelope.mail_from = address
        self.note('MAIL ' + address)
        return '250 OK'
    async def handle_RCPT(self, server, session, envelope, address, options):
        envelope.rcpt_tos.append(address)
        self.note('RCPT ' + address)
        return '250 OK'
    async def handle_DATA(self, server, session, envelope):
        Keep.count += 1
        self.note('DATA')
        with open(os.path.join(sys.argv[1], 'message%d' % Keep.count), 'wb') as f:
            f.write(('FROM ' + envelope.mail_from + '\n').encode())
            for r in envelope.rcpt_tos:
                f.write(('TO ' + r + '\n').encode())
            f.write(b'DATA\n' + envelope.original_content)
        return '250 OK'
async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(Keep()), '127.0.0.1', 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()
asyncio.run(main())
)";

// python3's http.server on a free port, serving the directory (argument 1).
inline const char* http_server_script = R"(
import sys, functools, http.server
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.func.log_message = lambda *args: None
server = http.server.HTTPServer(('127.0.0.1', 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";
