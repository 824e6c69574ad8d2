// A scripted DNS server on loopback for the DNS client's tests: one port for UDP and TCP (with
// the two-byte length), answering reverse queries from a table of names, with an NXDOMAIN
// answer for numbers it does not know, or not at all when silent. It records every query.
// By default it listens on 127.0.0.1 and a free port; the real program, which asks port 53,
// meets it on another loopback address and port 53 (which only root may bind).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Answers DNS queries from threads of its own, so a client under test can block on a real socket.
// The constructor opens both sockets and starts serve(), which polls them together, answers UDP
// itself and gives each TCP connection a thread in serve_tcp(). Both paths pass the bare message
// to answer(), which records it and chooses the reply while holding mutex_, the lock that
// set_name(), set_responder() and queries() also take. Construction does not throw when a port
// cannot be bound, so check ok() before using port().
class fake_dns_server {
public:
    // Answers for a query (the whole message, no TCP length); empty for no answer at all.
    using responder = std::function<std::string(const std::string& query)>;

    explicit fake_dns_server(const char* address = "127.0.0.1", uint16_t port = 0) {
        ::inet_pton(AF_INET, address, &address_);
        // With port 0 the system picks a port that is free for UDP, but the same number may be
        // taken for TCP, so up to 20 picks are tried. A fixed port gets one try, since a second
        // would ask for the same number.
        for (int attempt = 0; attempt < (port ? 1 : 20) && !ok(); ++attempt) open_sockets(port);
        if (ok()) thread_ = std::thread([this] { serve(); });
    }
    ~fake_dns_server() {
        // The order matters: the flag lets serve() leave its loop within about one poll timeout,
        // the join waits for it and its connection threads, and only then are the sockets closed.
        // Closing them earlier would leave a running thread polling descriptors that may already
        // belong to something else.
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : {udp_, tcp_})
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return udp_ >= 0 && tcp_ >= 0; }
    uint16_t port() const { return port_; }

    // The key is the reversed name, so answer() can look up the question's text as it stands.
    // Setting the same number again replaces its name.
    void set_name(const std::string& ip, const std::string& name) {
        std::lock_guard<std::mutex> hold(mutex_);
        names_[reverse_name(ip)] = name;
    }
    // A responder takes the place of the name table and also sees queries too short to hold a
    // header. It runs with mutex_ held, so it must not call set_name(), set_responder() or
    // queries(), which would lock the same mutex again.
    void set_responder(responder r) {
        std::lock_guard<std::mutex> hold(mutex_);
        responder_ = std::move(r);
    }
    // Silence stops the replies only; queries are still counted and recorded.
    std::atomic<bool> silent{false};
    // Each counter is raised before the reply is sent, so a client that holds its answer will find
    // its query counted.
    std::atomic<int> udp_queries{0}, tcp_queries{0};
    std::vector<std::string> queries() {
        std::lock_guard<std::mutex> hold(mutex_);
        return received_;
    }

    // "3.2.1.10.in-addr.arpa" for "10.1.2.3".
    static std::string reverse_name(const std::string& ip) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;) {
            const size_t dot = ip.find('.', start);
            // For the last part dot is npos, and the huge count that results is cut by substr to
            // the end of the text.
            parts.push_back(ip.substr(start, dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        std::string name;
        for (auto p = parts.rbegin(); p != parts.rend(); ++p) name += *p + ".";
        return name + "in-addr.arpa";
    }
    // Each label is written after a byte with its length, and a zero byte ends the name: "ab.c"
    // becomes 2 a b 1 c 0. The name must not be empty or end in a dot, since an empty label would
    // write the ending zero too early.
    static std::string encode_name(const std::string& name) {
        std::string out;
        size_t start = 0;
        while (start <= name.size()) {
            size_t dot = name.find('.', start);
            if (dot == std::string::npos) dot = name.size();
            out += static_cast<char>(dot - start);
            out += name.substr(start, dot - start);
            start = dot + 1;
        }
        return out + std::string(1, '\0');
    }
    // The question's name as dotted text (uncompressed question at offset 12).
    static std::string question_name(const std::string& query) {
        std::string name;
        size_t at = 12;
        while (at < query.size() && query[at] != 0) {
            const size_t n = static_cast<uint8_t>(query[at]);
            if (!name.empty()) name += '.';
            name += query.substr(at + 1, n);
            at += n + 1;
        }
        return name;
    }
    // The end of the question (after type and class).
    static size_t question_end(const std::string& query) {
        size_t at = 12;
        while (at < query.size() && query[at] != 0) at += static_cast<uint8_t>(query[at]) + 1;
        return at + 5;
    }
    // A response to the query: its ID and question, the flags, and the given answer records.
    static std::string response(const std::string& query, uint16_t flags, uint16_t answers, const std::string& records) {
        std::string out = query.substr(0, 2);
        out += static_cast<char>(flags >> 8);
        out += static_cast<char>(flags & 0xff);
        // One question. The length is given explicitly because the literal starts with a zero
        // byte, which would otherwise end the string at once.
        out += std::string("\0\x01", 2);
        out += static_cast<char>(answers >> 8);
        out += static_cast<char>(answers & 0xff);
        out += std::string(4, '\0');
        out += query.substr(12, question_end(query) - 12);
        return out + records;
    }
    // One resource record: owner (encoded), type, class 1, TTL 60, the data.
    static std::string record(const std::string& owner, uint16_t type, const std::string& data) {
        std::string out = owner;
        out += static_cast<char>(type >> 8);
        out += static_cast<char>(type & 0xff);
        out += std::string("\0\x01\0\0\0\x3c", 6);
        out += static_cast<char>(data.size() >> 8);
        out += static_cast<char>(data.size() & 0xff);
        return out + data;
    }
    // The usual answer: one PTR record whose owner points at the question (offset 12).
    static std::string ptr_answer(const std::string& query, const std::string& name) {
        // 0x8180 marks a response without error, with recursion desired and available. In the
        // owner 0xc00c the two top bits mark a pointer and the rest is the offset 12; the separate
        // 12 after it is the record type PTR.
        return response(query, 0x8180, 1, record(std::string("\xc0\x0c", 2), 12, encode_name(name)));
    }

private:
    // The members are set only when both sockets are ready, so ok() never sees one without the
    // other. Each failing path closes what it opened, which lets the constructor simply call
    // again.
    void open_sockets(uint16_t port) {
        for (int fd : {udp_, tcp_})
            if (fd >= 0) ::close(fd);
        udp_ = tcp_ = -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr = address_;
        address.sin_port = htons(port);
        int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (udp < 0 || ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (udp >= 0) ::close(udp);
            return;
        }
        // Reads back the port the system chose, into the same address that TCP binds next; this is
        // how both get one number.
        socklen_t size = sizeof address;
        ::getsockname(udp, reinterpret_cast<sockaddr*>(&address), &size);
        int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Allows a fixed port to be bound again while connections of an earlier server are still
        // winding down.
        const int on = 1;
        ::setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (tcp < 0 || ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(tcp, 64) != 0) {
            if (tcp >= 0) ::close(tcp);
            ::close(udp);
            return;
        }
        udp_ = udp;
        tcp_ = tcp;
        port_ = ntohs(address.sin_port);
    }

    // The query is recorded before anything else is decided, so queries() also shows those that
    // get no reply. Silence comes before the responder, and the responder before the name table.
    std::string answer(const std::string& query) {
        std::lock_guard<std::mutex> hold(mutex_);
        received_.push_back(query);
        if (silent) return std::string();
        if (responder_) return responder_(query);
        if (query.size() < 12) return std::string();
        const auto found = names_.find(question_name(query));
        // 0x8183 is 0x8180 with response code 3, NXDOMAIN.
        if (found == names_.end()) return response(query, 0x8183, 0, "");
        return ptr_answer(query, found->second);
    }

    // Owns the connection, serves one query on it and closes it.
    void serve_tcp(int connection) {
        std::string data;
        char buffer[4096];
        // At most 50 turns of up to 100 ms, so a client that sends nothing is dropped after about
        // five seconds. The short wait also lets the thread notice stopping_.
        for (int waited = 0; waited < 50 && !stopping_; ++waited) {
            pollfd p{connection, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            data.append(buffer, static_cast<size_t>(n));
            if (data.size() >= 2) {
                // TCP may deliver the message in pieces, so data gathers until the announced
                // length is there: with the bytes 0 and 39 in front, the answer waits for 41 bytes
                // in all.
                const size_t length = static_cast<uint8_t>(data[0]) << 8 | static_cast<uint8_t>(data[1]);
                if (data.size() >= 2 + length) {
                    ++tcp_queries;
                    const std::string reply = answer(data.substr(2, length));
                    if (!reply.empty()) {
                        std::string framed;
                        framed += static_cast<char>(reply.size() >> 8);
                        framed += static_cast<char>(reply.size() & 0xff);
                        framed += reply;
                        ::send(connection, framed.data(), framed.size(), MSG_NOSIGNAL);
                    }
                    break;
                }
            }
        }
        // A silent server keeps the connection open until the client gives up.
        while (silent && !stopping_) {
            pollfd p{connection, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0 && ::recv(connection, buffer, sizeof buffer, 0) <= 0) break;
        }
        ::close(connection);
    }

    void serve() {
        std::vector<std::thread> connections;
        while (!stopping_) {
            pollfd polled[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
            if (::poll(polled, 2, 50) <= 0) continue;
            if (polled[0].revents & POLLIN) {
                char buffer[4096];
                sockaddr_in peer{};
                socklen_t size = sizeof peer;
                const ssize_t n =
                    ::recvfrom(udp_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &size);
                if (n > 0) {
                    ++udp_queries;
                    const std::string reply = answer(std::string(buffer, static_cast<size_t>(n)));
                    if (!reply.empty())
                        ::sendto(udp_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), size);
                }
            }
            if (polled[1].revents & POLLIN) {
                const int connection = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
                // A thread for each connection keeps a slow or silent TCP client from holding up
                // UDP queries.
                if (connection >= 0) connections.emplace_back([this, connection] { serve_tcp(connection); });
            }
        }
        // Joining is required, as destroying a joinable thread ends the program. The wait is short
        // because serve_tcp() checks stopping_ in both its loops.
        for (std::thread& c : connections) c.join();
    }

    // -1 means not open, which ok(), the destructor and open_sockets() all test for.
    int udp_ = -1, tcp_ = -1;
    uint16_t port_ = 0;
    in_addr address_{};
    std::atomic<bool> stopping_{false};
    // Guards names_, responder_ and received_, which the test's thread and the serving threads
    // share.
    std::mutex mutex_;
    std::map<std::string, std::string> names_;
    responder responder_;
    std::vector<std::string> received_;
    std::thread thread_;
};
