// The built-in web server: the supervised server's command line, reading HTTP messages,
// the connection rules, static files confined to WebServerRoot, and the real program serving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "control/periodic.h"
#include "control/http_request.h"
#include "control/own_names.h"
#include "control/server.h"
#include "control/server_state.h"
#include "control/request_child.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/utilities.h"
#include "core/unix_socket.h"
#include "logproc/build_sandbox.h"
#include "webui/services.h"
#include "loopback_http.h"
#include "run_program.h"
#include "../core/scratch_directory.h"
#include "../core/test_context.h"

namespace {

// A connected pair: the server's side wrapped as an accepted connection, the client's raw.
struct socket_pair {
    int client = -1;
    std::unique_ptr<unix_socket> server;
    explicit socket_pair(thread_struct* t) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        client = fds[0];
        server = wrap_accepted_socket(t, fds[1]);
        server->read_wait_ms = 2000;
    }
    ~socket_pair() {
        if (client >= 0) close(client);
    }
    void send(const std::string& text) const { ::send(client, text.data(), text.size(), MSG_NOSIGNAL); }
    // Everything the server wrote until it closed its side (or two seconds passed).
    std::string received() const {
        std::string all;
        char buffer[4096];
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) all.append(buffer, n);
            else if (n == 0) break;
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return all;
    }
};

// Serves one connection on a thread while the client sends the requests 300 ms apart (the
// server reads each before the next arrives) and then ends its side; everything answered.
std::string serve_requests(thread_struct* t, const std::vector<std::string>& requests) {
    socket_pair pair(t);
    unix_socket* server = pair.server.get();
    std::thread serving([&] { handle_connection(t, std::make_unique<queued_connection>(queued_connection{"127.0.0.1", std::move(pair.server)})); });
    for (const auto& request : requests) {
        pair.send(request);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    shutdown(pair.client, SHUT_WR);
    (void)server;
    std::string got = pair.received();
    serving.join();
    return got;
}

// A data directory with WebServerRoot, made the process's data directory for the test.
class ServerFiles : public ::testing::Test {
protected:
    scratch_directory data;
    sstring saved_dir = get_vorivirezirevav_dir();
    void SetUp() override {
        std::filesystem::create_directories(data / "WebServerRoot/picts");
        put_file(data / "WebServerRoot/picts/a.gif", std::string("GIF89a\0\x01\x02", 9));
        put_file(data / "secret.csv", "password\n");
        std::filesystem::create_symlink(data / "secret.csv", data / "WebServerRoot/picts/link.csv");
        std::filesystem::create_directories(data / "WebServerRootX");
        put_file(data / "WebServerRootX/f.gif", "password");
        set_vorivirezirevav_dir(sstring((data.path + "/").c_str()));
    }
    void TearDown() override { set_vorivirezirevav_dir(saved_dir); }
};

}  // namespace

TEST(ServerCommandLine, SupervisedServerGetsTheSupervisorsArgumentsAfterItsOwnWords) {
    std::vector<sstring> arguments{"vantrel6", "-wsp", "9000", "-sh", "my host"};
    std::vector<std::string> expected{"vantrel6", "subordinate", "-ws", "t", "-mpi", "4321",
                                      "-wsp", "9000", "-sh", "my host"};
    EXPECT_EQ(server_arguments(arguments, 4321), expected);
}

TEST(HttpMessage, HeadAndBodyAreSplitAtTheBlankLine) {
    struct message_case {
        const char* name;
        std::vector<std::string> pieces;  // sent one after the other, 100 ms apart
        const char* head;
        const char* body;
        bool continue_expected;  // "100 Continue" comes before the body
    };
    const message_case cases[] = {
        {"HTTP/1.0 GET", {"GET /x HTTP/1.0\r\nHost: localhost\r\n\r\n"}, "GET /x HTTP/1.0\r\nHost: localhost\r", "", false},
        {"leading blank lines skipped", {"\r\n\r\nGET / HTTP/1.0\r\n\r\n"}, "GET / HTTP/1.0\r", "", false},
        {"body in a later packet",
         {"POST /p HTTP/1.1\r\nHost: localhost\r\nContent-Length: 7\r\n\r\n", "a=1", "&b=2"},
         "POST /p HTTP/1.1\r\nHost: localhost\r\nContent-Length: 7\r", "a=1&b=2", false},
        {"continue only when asked",
         {"POST /p HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", "ok"},
         "POST /p HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\nContent-Length: 2\r", "ok", true},
        {"header names in any case", {"POST / HTTP/1.0\r\ncontent-LENGTH: 3\r\nConnection: close\r\n\r\nxyz"},
         "POST / HTTP/1.0\r\ncontent-LENGTH: 3\r\nConnection: close\r", "xyz", false},
        {"bare line feeds", {"POST / HTTP/1.0\ncontent-length: 2\n\nab"}, "POST / HTTP/1.0\r\ncontent-length: 2\r", "ab",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        socket_pair pair(ctx.t);
        std::thread writer([&] {
            for (const auto& piece : c.pieces) {
                pair.send(piece);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        sstring message, head, body;
        bool ok = read_http_message(ctx.t, pair.server.get(), message, head, body);
        writer.join();
        ASSERT_TRUE(ok);
        EXPECT_STREQ(head.text(), c.head);
        EXPECT_STREQ(body.text(), c.body);
        EXPECT_EQ(std::string(message.text()), std::string(c.head) + "\n\r\n" + c.body);
        pair.server->close();
        EXPECT_EQ(pair.received(), c.continue_expected ? "HTTP/1.1 100 Continue\r\n\r\n" : "");
    }
}

TEST(HttpMessage, PipelinedRequestsAreReadOneAfterTheOtherAndTheVersionComesFromTheRequestLine) {
    test_context ctx;
    socket_pair pair(ctx.t);
    pair.send("POST /a HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\n\r\nGET GET /b HTTP/1.0\r\n"
              "User-Agent: like HTTP/1.1\r\n\r\n");
    sstring message, head, body;
    ASSERT_TRUE(read_http_message(ctx.t, pair.server.get(), message, head, body));
    EXPECT_STREQ(body.text(), "GET ") << "the body is as long as its header says, not a second request";
    EXPECT_TRUE(request_is_http11(head.view()));
    ASSERT_TRUE(read_http_message(ctx.t, pair.server.get(), message, head, body));
    EXPECT_STREQ(head.text(), "GET /b HTTP/1.0\r\nUser-Agent: like HTTP/1.1\r");
    EXPECT_FALSE(request_is_http11(head.view()));
}

TEST(HttpMessage, TheBodysLengthMustBeBeyondDoubt) {
    struct framing_case {
        const char* name;
        const char* bytes;
        http_frame want;
    };
    const framing_case cases[] = {
        {"one length", "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", http_frame::complete},
        {"the same length twice", "POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nab",
         http_frame::complete},
        {"two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\nabcd",
         http_frame::malformed},
        {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: 2x\r\n\r\nab", http_frame::malformed},
        {"a chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", http_frame::malformed},
    };
    for (const framing_case& c : cases) EXPECT_EQ(find_http_message(c.bytes).state, c.want) << c.name;
}

TEST(HttpMessage, AClosedPeerOrAnOversizedMessageEndsTheConnectionAtOnce) {
    test_context ctx;
    {
        socket_pair pair(ctx.t);
        pair.send("GET / HTTP/1.0\r\n");  // never completed
        shutdown(pair.client, SHUT_WR);
        auto start = std::chrono::steady_clock::now();
        sstring message("unchanged"), head, body;
        EXPECT_FALSE(read_http_message(ctx.t, pair.server.get(), message, head, body));
        EXPECT_TRUE(pair.server->timed_out);
        EXPECT_STREQ(message.text(), "unchanged");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    {
        socket_pair pair(ctx.t);
        std::thread writer([&] { pair.send("POST / HTTP/1.0\r\n" + std::string(60000, 'x')); });
        sstring message, head, body;
        EXPECT_FALSE(read_http_message(ctx.t, pair.server.get(), message, head, body));
        writer.join();
        pair.server->close();
        EXPECT_NE(pair.received().find(" 413 "), std::string::npos);
    }
}

TEST_F(ServerFiles, StaticFilesComeOnlyFromInsideWebServerRoot) {
    struct file_case {
        const char* request;
        const char* status;     // expected in the status line; nullptr: not a static file
        bool body_expected;
    };
    const file_case cases[] = {
        {"GET /picts/a.gif HTTP/1.0\r\n", "200 OK", true},
        {"HEAD /picts/a.gif HTTP/1.0\r\n", "200 OK", false},
        {"GET /picts/%61.gif HTTP/1.0\r\n", "200 OK", true},
        {"HEAD /picts/missing.gif HTTP/1.0\r\n", "404 Not Found", false},
        {"GET /../secret.csv HTTP/1.0\r\n", "404 Not Found", true},
        {"GET /picts/%2e%2e/%2e%2e/secret.csv HTTP/1.0\r\n", "404 Not Found", true},
        {"GET /picts/link.csv HTTP/1.0\r\n", "404 Not Found", true},
        {"GET /../WebServerRootX/f.gif HTTP/1.0\r\n", "404 Not Found", true},
        {"GET /picts/a.gif%00.gif HTTP/1.0\r\n", "404 Not Found", true},
        // The icon a browser asks for by itself is a file, here missing: not a page.
        {"GET /favicon.ico HTTP/1.0\r\n", "404 Not Found", true},
        {"GET /picts HTTP/1.0\r\n", nullptr, false},
        {"GET /a.GIF HTTP/1.0\r\n", nullptr, false},
        {"GET /picts/a.gif?x=1 HTTP/1.0\r\n", nullptr, false},
        {"POST /picts/a.gif HTTP/1.0\r\n", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        test_context ctx;
        socket_pair pair(ctx.t);
        bool answered = serve_static_file(ctx.t, c.request, pair.server.get());
        EXPECT_FALSE(ctx.t->error_flag);
        EXPECT_EQ(answered, c.status != nullptr);
        pair.server->close();
        std::string got = pair.received();
        if (!c.status) {
            EXPECT_EQ(got, "");
            continue;
        }
        EXPECT_EQ(got.rfind(std::string("HTTP/1.0 ") + c.status + "\r\n", 0), 0u) << got;
        EXPECT_EQ(got.find("password"), std::string::npos);
        std::string body = got.substr(got.find("\r\n\r\n") + 4);
        if (std::string(c.status) == "200 OK") {
            EXPECT_NE(got.find("Content-length: 9\r\n"), std::string::npos);
            EXPECT_NE(got.find("Content-type: image/gif\r\n"), std::string::npos);
            EXPECT_EQ(body, c.body_expected ? std::string("GIF89a\0\x01\x02", 9) : "");
        } else {
            EXPECT_EQ(body.empty(), !c.body_expected);
            if (c.body_expected) { EXPECT_NE(body.find("404 Not Found"), std::string::npos); }
        }
    }
}

TEST_F(ServerFiles, TheNotFoundPageShowsTheRequestedPathEscaped) {
    test_context ctx;
    socket_pair pair(ctx.t);
    ASSERT_TRUE(serve_static_file(ctx.t, "GET /<script>x.gif HTTP/1.0\r\n", pair.server.get()));
    pair.server->close();
    const std::string got = pair.received();
    EXPECT_NE(got.find("/&lt;script&gt;x.gif"), std::string::npos) << got;
    EXPECT_EQ(got.find("<script>"), std::string::npos) << got;
}

TEST_F(ServerFiles, ConnectionRulesDecideWhetherTheConnectionStaysOpen) {
    struct rule_case {
        const char* name;
        std::vector<std::string> requests;
        int answers;  // answers expected before the server closes
    };
    const std::string get = "GET /picts/a.gif HTTP/1.1\r\n";
    const rule_case cases[] = {
        {"no Connection line closes", {get + "Host: localhost\r\n\r\n", get + "Host: localhost\r\n\r\n"}, 1},
        {"keep-alive stays open", {get + "Host: localhost\r\nConnection: keep-alive\r\n\r\n", get + "Host: localhost\r\n\r\n"}, 2},
        {"Opera closes", {get + "Host: localhost\r\nUser-Agent: Opera\r\nConnection: Keep-Alive\r\n\r\n", get + "Host: localhost\r\n\r\n"}, 1},
        {"HTTP/1.0 closes", {"GET /picts/a.gif HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", get + "Host: localhost\r\n\r\n"}, 1},
        {"header names in any case", {get + "host: localhost\r\nconnection: Keep-Alive\r\n\r\n", get + "Host: localhost\r\n\r\n"}, 2},
        {"pipelined requests all answered", {get + "Host: localhost\r\nConnection: keep-alive\r\n\r\n" + get + "Host: localhost\r\n\r\n"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        std::string got = serve_requests(ctx.t, c.requests);
        EXPECT_FALSE(ctx.t->error_flag);
        size_t answers = 0;
        for (size_t at = got.find(" 200 OK\r\n"); at != std::string::npos; at = got.find(" 200 OK\r\n", at + 1)) ++answers;
        EXPECT_EQ(answers, static_cast<size_t>(c.answers)) << got;
        if (c.answers == 1) { EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos); }
    }
}

TEST_F(ServerFiles, RequestWithoutHostGetsTheBadRequestPageAndTheConnectionStaysOpen) {
    test_context ctx;
    std::string got = serve_requests(ctx.t, {"GET /picts/a.gif HTTP/1.1\r\n\r\n", "GET /picts/a.gif HTTP/1.1\r\nHost: localhost\r\n\r\n"});
    size_t bad = got.find("HTTP/1.1 400 Bad Request\nContent-type: text/html\nContent-Length: 192\n\n");
    ASSERT_NE(bad, std::string::npos) << got;
    std::string after = got.substr(bad);
    size_t body_start = after.find("\n\n") + 2, body_end = after.find("</body></html>\n") + 15;
    EXPECT_EQ(body_end - body_start, 192u);
    EXPECT_NE(after.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << "the next request on the connection is answered";
}

// A page of another site whose name was pointed at this machine reaches the server under that
// name: only the server's own names are answered, before anything else is done (not even a
// picture is served), whatever the form of the Host line.
TEST_F(ServerFiles, OnlyTheServersOwnNamesAreAnswered) {
    struct Case {
        const char* name;
        std::string request;
        bool answered;
    };
    const std::string get = "GET /picts/a.gif HTTP/1.1\r\n";
    const Case cases[] = {
        {"localhost with a port", get + "Host: localhost:8987\r\n\r\n", true},
        {"the loopback address", get + "Host: 127.0.0.1\r\n\r\n", true},
        {"IPv6 loopback", get + "Host: [::1]:8987\r\n\r\n", true},
        {"a name in capitals", get + "Host: LOCALHOST\r\n\r\n", true},
        {"a name the administrator added", get + "Host: stats.example.org\r\n\r\n", true},
        {"where the server listens", get + "Host: 192.0.2.5:8987\r\n\r\n", true},
        {"the name it announces", get + "Host: announced.example\r\n\r\n", true},
        {"HTTP/1.0 without Host", "GET /picts/a.gif HTTP/1.0\r\n\r\n", true},
        {"a foreign name", get + "Host: attacker.example\r\n\r\n", false},
        {"...with the server's port", get + "Host: attacker.example:8987\r\n\r\n", false},
        {"...in a header named in lower case", get + "host: attacker.example\r\n\r\n", false},
        {"...in a second Host line", get + "Host: localhost\r\nHost: attacker.example\r\n\r\n", false},
        {"...beginning with an own name", get + "Host: localhost.attacker.example\r\n\r\n", false},
        {"a port that is no number", get + "Host: localhost:80a\r\n\r\n", false},
        {"an empty Host", get + "Host: \r\n\r\n", false},
        {"a foreign name asking for a page", "POST / HTTP/1.0\r\nHost: attacker.example\r\nContent-Length: 9\r\n\r\npassword1", false},
    };
    test_context ctx;
    ctx.config.server_hostname_aliases = "stats.example.org";
    settle_server_names(ctx.t, "192.0.2.5", sstring("announced.example"));
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    const std::string recorded = program_sandbox::read_file(data / "IPC/ServerNames");
    EXPECT_NE(recorded.find("\n192.0.2.5\n"), std::string::npos) << "for the request children: " << recorded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = serve_requests(ctx.t, {c.request, get + "Host: localhost\r\n\r\n"});
        EXPECT_FALSE(ctx.t->error_flag);
        if (c.answered) {
            EXPECT_NE(got.find(" 200 OK\r\n"), std::string::npos) << got;
            continue;
        }
        EXPECT_EQ(got.find(" 421 Misdirected Request\r\n"), 8u) << got;
        EXPECT_EQ(got.find("GIF89a"), std::string::npos) << got;
        EXPECT_EQ(got.find(" 200 OK"), std::string::npos) << "the connection ends: " << got;
    }
}

// The server reads a request as its child would to tell a login try: only a POST body's fields,
// cut at a NUL, and a body the child could not read is none.
TEST_F(ServerFiles, ALoginTryIsToldFromTheBodyAsTheChildReadsIt) {
    put_file(data / "LoginFailures", "127.0.0.1 12 " + std::to_string(std::time(nullptr)) + "\n");
    struct Case {
        const char* head;
        std::string body;
        const char* client;
        bool waits;
    };
    const std::string login = "cgionly_authentication_username=default_admin&cgionly_authentication_password=x";
    const Case cases[] = {
        {"POST / HTTP/1.0\r\n", login, "127.0.0.1", true},
        {"POST / HTTP/1.0\r\n", login + "\r\n", "127.0.0.1", true},
        {"POST / HTTP/1.0\r\n", login, "127.0.0.2", false},  // another client need not wait
        {"POST / HTTP/1.0\r\n", "cm=vs&a=1", "127.0.0.1", false},
        {"POST / HTTP/1.0\r\n", "cm=vs&" + login + "&junk", "127.0.0.1", false},  // the child refuses the form
        {"POST / HTTP/1.0\r\n", std::string("cm=vs", 5) + '\0' + "&" + login, "127.0.0.1", false},
        {"GET /?cgionly_authentication_password=x HTTP/1.0\r\n", "", "127.0.0.1", false},
        {"PUT / HTTP/1.0\r\n", login, "127.0.0.1", false},
    };
    test_context ctx;
    for (const Case& c : cases) {
        const int64_t wait = login_try_standing_of(ctx.t, c.head, c.body, sstring(c.client)).wait;
        EXPECT_EQ(wait > 100, c.waits) << c.head << c.body << " " << c.client << ": " << wait;
        EXPECT_TRUE(wait == 0 || c.waits) << wait;
    }
}

// The real program as a web server: static files, a request through a request child, and the end.
namespace {

// A socket listening on a free loopback port, left to the caller; -1 when none could be made.
int hold_a_port(uint16_t& port) {
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(holder, 1) != 0 ||
        getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(holder);
        return -1;
    }
    port = ntohs(address.sin_port);
    return holder;
}

// A connection to the port, left to the caller; -1 when it failed. A receive buffer size other
// than 0 is set before connecting.
int connect_to(uint16_t port, int receive_buffer = 0) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// The body after the head, checked against the head's Content-length.
std::string checked_body(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) return "(no head)";
    const std::string body = answer.substr(end + 4);
    const size_t at = answer.find("Content-length: ");
    if (at == std::string::npos || at > end) return "(no length)";
    if (std::stoul(answer.substr(at + 16)) != body.size()) return "(length " + answer.substr(at + 16, 8) + " but " + std::to_string(body.size()) + " bytes)";
    return body;
}

// The names of the task files in a directory.
std::vector<std::string> task_files_in(const std::string& directory) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("Task-", 0) == 0) found.push_back(name);
    }
    return found;
}

// The limit of a wait for something that comes at once on a quiet machine: it only ends a test
// whose event never comes, so it allows for a sanitized program on a loaded machine.
constexpr int backstop_seconds = 120;

bool wait_for(const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// A client that sends the request and then reads nothing: its receive buffer is kept small, so
// a large answer soon stops at the server's side. The connection is left to the caller.
int request_without_reading(uint16_t port, const std::string& request) {
    const int s = connect_to(port, 4096);
    if (s >= 0) send(s, request.data(), request.size(), MSG_NOSIGNAL);
    return s;
}

// A configuration "slow" whose log is read through a command that waits while the flag file
// exists: a request that builds its database keeps its child (and the database's lock) until
// the flag goes.
void write_slow_config(const program_sandbox& sandbox, const std::string& flag, const std::string& name = "slow") {
    const std::string log = sandbox.work_dir() + "/access.log";
    if (!std::filesystem::exists(log)) build_test::append_lines(log, 1, 20);
    put_file(flag, "wait\n");
    const std::string command = "`while [ -e " + flag + " ]; do sleep 0.1; done; cat " + log + "`";
    std::filesystem::create_directories(sandbox.data_dir() + "/Configs");
    put_file(sandbox.data_dir() + "/AdminPassword", "chosen\n");  // else every page is the password page
    put_file(sandbox.data_dir() + "/Configs/" + name,
             build_test::combined_config(name, command, "allow_viewers_to_rebuild true\n"));
}

}  // namespace

// The program started as a user starts the web server, in a sandbox, as the leader of a process
// group that the test ends (supervisor, server and anything left) when it is done.
class running_server {
public:
    program_sandbox sandbox;
    uint16_t port = free_port();
    pid_t supervisor = -1;
    std::string ipc = sandbox.data_dir() + "/IPC/";

    explicit running_server(std::vector<std::string> extra_arguments = {},
                            std::vector<std::pair<std::string, std::string>> environment = {}) {
        std::filesystem::create_directories(sandbox.data_dir() + "/WebServerRoot/picts");
        put_file(sandbox.data_dir() + "/WebServerRoot/picts/p.gif", "GIF89a-test");
        std::vector<std::string> arguments{VANTREL_TEST_PROGRAM, "-ws", "t", "-sh", "127.0.0.1", "-wsp", std::to_string(port)};
        arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
        supervisor = fork();
        if (supervisor == 0) {
            setpgid(0, 0);
            if (chdir(sandbox.work_dir().c_str()) != 0) _exit(120);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0), dup2(null, 1), dup2(null, 2);
            setenv("VORIVIREZIREVAVDIR", sandbox.data_dir().c_str(), 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(121);
        }
        setpgid(supervisor, supervisor);
    }
    ~running_server() {
        kill(-supervisor, SIGKILL);
        waitpid(supervisor, nullptr, WNOHANG);
        // Request children lead sessions of their own.
        for (pid_t child : request_children()) kill(-child, SIGKILL), kill(child, SIGKILL);
    }
    // The request children running on this server's data directory.
    std::vector<pid_t> request_children() const {
        std::vector<pid_t> found;
        const std::string marker = "VORIVIREZIREVAVDIR=" + sandbox.data_dir();
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string command = program_sandbox::read_file(entry.path() / "cmdline");
            if (command.find("-handleHTTPRequest") == std::string::npos) continue;
            std::string environment = program_sandbox::read_file(entry.path() / "environ");
            std::replace(environment.begin(), environment.end(), '\0', '\n');
            if ((environment + "\n").find(marker + "\n") != std::string::npos) found.push_back(std::stoi(name));
        }
        return found;
    }
    // Waits for the server to say it serves (it writes ServerHostname once it listens), or for
    // the supervisor to end, which is a start that failed. The limit only ends a start that hangs.
    bool serving() {
        bool ended = false;
        wait_for([&] {
            siginfo_t info{};  // looked at, not reaped: supervisor_exit still gets its status
            ended = waitid(P_PID, static_cast<id_t>(supervisor), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
            return ended || std::filesystem::exists(ipc + "ServerHostname");
        }, backstop_seconds);
        return !ended && std::filesystem::exists(ipc + "ServerHostname");
    }
    // The ids of the supervisor's children (the supervised server).
    std::vector<pid_t> servers() const {
        std::vector<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string pid, comm, state, parent;
            stat >> pid >> comm >> state >> parent;
            if (parent == std::to_string(supervisor) && state != "Z") found.push_back(std::stoi(pid));
        }
        return found;
    }
    // Waits for the supervisor to end; its exit code, or -1 when it did not end in time.
    int supervisor_exit(int seconds) {
        int status = -1;
        if (!wait_for([&] { return waitpid(supervisor, &status, WNOHANG) == supervisor; }, seconds)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST(WebServerProgram, ServesStaticFilesAndRequestChildrenUntilStopped) {
    running_server server;
    ASSERT_TRUE(server.serving()) << "the server never wrote where it can be reached";
    const std::string& ipc = server.ipc;
    EXPECT_EQ(program_sandbox::read_file(ipc + "ServerPort"), std::to_string(server.port) + "\n");
    EXPECT_EQ(program_sandbox::read_file(ipc + "URL"), "http://127.0.0.1:" + std::to_string(server.port) + "/\n");

    std::string picture = http_exchange(server.port, "GET /picts/p.gif HTTP/1.0\r\n\r\n");
    EXPECT_EQ(picture.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << picture;
    EXPECT_EQ(picture.substr(picture.find("\r\n\r\n") + 4), "GIF89a-test");
    EXPECT_EQ(http_exchange(server.port, "GET /../../IPC/URL.csv HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 404 Not Found", 0), 0u);

    // Anything else goes to a request child; its answer (or the failure page when it gave none)
    // comes back, and the task's request and result files are gone afterwards.
    std::string page = http_exchange(server.port, "GET /?rfcf+%22x%22 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(page.rfind("HTTP/1.0 ", 0), 0u) << page;
    EXPECT_NE(page.find("\r\n\r\n"), std::string::npos) << page;
    EXPECT_TRUE(wait_for([&] {
        for (const auto& entry : std::filesystem::directory_iterator(ipc)) {
            std::string name = entry.path().filename().string();
            if (name.find("-HTTPRequest") != std::string::npos || name.find("-Result") != std::string::npos) return false;
        }
        return true;
    }, backstop_seconds));

    // Killed tells the supervisor not to restart the server: once the server is gone, it ends with 0.
    std::ofstream(ipc + "Killed") << "killed\n";
    std::vector<pid_t> servers = server.servers();
    ASSERT_EQ(servers.size(), 1u);
    kill(servers[0], SIGKILL);
    EXPECT_EQ(server.supervisor_exit(backstop_seconds), 0);
}

// A page of another site whose name points at 127.0.0.1 posts the form of the page it fetched
// under that name: refused before and after a password exists, and nothing changes; the
// loopback names work as before.
TEST(WebServerProgram, AForeignNameChangesNothingBeforeOrAfterAPasswordExists) {
    running_server server;
    ASSERT_TRUE(server.serving());
    const std::string port = std::to_string(server.port), password_file = server.sandbox.data_dir() + "/AdminPassword";
    const std::string form = "i=choosepassword&ip=choosepassword&password1=chosen&password2=chosen&finish=Finish";
    const auto request = [&](const std::string& method, const std::string& host) {
        return http_exchange(server.port, method + " / HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                              "\r\nConnection: close\r\nContent-Length: " +
                                              std::to_string(method == "POST" ? form.size() : 0) + "\r\n\r\n" +
                                              (method == "POST" ? form : ""));
    };
    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(request(method, "attacker.example:" + port).rfind("HTTP/1.1 421 ", 0), 0u);
        EXPECT_FALSE(std::filesystem::exists(password_file));
    }
    for (const std::string& host : {"localhost:" + port, "127.0.0.1:" + port}) {
        const std::string page = request("GET", host);
        EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
        EXPECT_NE(page.find("name=\"password1\""), std::string::npos) << page;
    }

    put_file(password_file, "0123456789abcdef0123456789abcdef");
    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(request(method, "attacker.example:" + port).rfind("HTTP/1.1 421 ", 0), 0u);
        EXPECT_EQ(program_sandbox::read_file(password_file), "0123456789abcdef0123456789abcdef");
    }
    EXPECT_EQ(request("GET", "localhost:" + port).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

TEST(WebServerProgram, DynamicPagesComeWholeHeadGetsTheHeadOnlyAndNoTaskFilesStay) {
    running_server server;
    ASSERT_TRUE(server.serving());
    const std::string page = http_exchange(server.port, "GET /?ho+wsp HTTP/1.0\r\n\r\n");
    EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << page;
    const std::string body = checked_body(page);
    EXPECT_NE(body.find("</html>"), std::string::npos) << page;
    const std::string head = http_exchange(server.port, "HEAD /?ho+wsp HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "") << "a HEAD answer has no body";
    EXPECT_TRUE(wait_for([&] { return task_files_in(server.ipc).empty(); }, backstop_seconds));
}

// No directory the program makes is writable by every user: after a build, a server's pages and
// a scheduler tick, none under the data directory is.
TEST(WebServerProgram, NoDirectoryTheProgramMakesIsWritableByEveryUser) {
    running_server server;
    const program_sandbox& box = server.sandbox;
    const std::string log = box.work_dir() + "/access.log";
    build_test::append_lines(log, 1, 20);
    std::filesystem::create_directories(box.data_dir() + "/Configs");
    std::ofstream(box.data_dir() + "/Configs/site") << build_test::combined_config("site", log);
    const program_result build = box.run({"-rfcf", "site", "-cm", "cd"});
    EXPECT_EQ(build.exit_code, 0) << build.err;
    ASSERT_TRUE(server.serving());
    for (const char* request : {"GET /?ho+wsp HTTP/1.0\r\n\r\n", "GET /?rfcf+site+cm+vs HTTP/1.0\r\n\r\n"})
        EXPECT_EQ(http_exchange(server.port, request).rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << request;
    const program_result tick = box.run({"-scheduler"});
    EXPECT_EQ(tick.exit_code, 0) << tick.err;
    EXPECT_TRUE(std::filesystem::is_directory(box.data_dir() + "/Databases/site"));
    EXPECT_EQ(world_writable_directories(box.data_dir()), std::vector<std::string>{});
}

// Entries under the top (the top too) that other users may write to, and lock files they may
// read (a reader can hold a shared lock that stops whoever waits for it), by their path below it.
std::vector<std::string> open_to_other_users(const std::string& top) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    auto check = [&](const fs::path& path) {
        const fs::perms mode = fs::symlink_status(path).permissions();
        const std::string name = path.filename().string();
        const bool lock = name.find("lock") != std::string::npos || name.find("Lock") != std::string::npos;
        if ((mode & fs::perms::others_write) != fs::perms::none ||
            (lock && (mode & fs::perms::others_read) != fs::perms::none))
            found.push_back(path == top ? "." : fs::relative(path, top).string());
    };
    check(top);
    for (auto& entry : fs::recursive_directory_iterator(top))
        if (!entry.is_symlink()) check(entry.path());
    return found;
}

// A service started with umask 000 still makes nothing that other users may change: each file
// and directory gets the mode of its option, and every lock file is the program's own. Seen
// after a first run and a server's pages, a configuration written from the command line, a
// build, a static report and a scheduler tick. Every name the program gave in the data directory
// is one a new configuration may not take.
TEST(WebServerProgram, UnderUmask000NothingTheProgramMakesIsOpenToOtherUsers) {
    namespace fs = std::filesystem;
    const mode_t saved_umask = umask(0);
    {
        running_server server;
        const program_sandbox& box = server.sandbox;
        // What the test itself made: the umask is for the program's files.
        for (const std::string& directory : {box.data_dir(), box.work_dir(), box.data_dir() + "/WebServerRoot",
                                             box.data_dir() + "/WebServerRoot/picts"})
            fs::permissions(directory, fs::perms(0755));
        fs::permissions(box.data_dir() + "/WebServerRoot/picts/p.gif", fs::perms(0644));
        ASSERT_TRUE(server.serving());
        for (const char* request : {"GET / HTTP/1.0\r\n\r\n",
                                    "GET /?ho+wsp HTTP/1.0\r\nReferer: http://x/ \"a\" b\r\n\r\n",
                                    "GET /picts/p.gif HTTP/1.0\r\n\r\n"})
            EXPECT_EQ(http_exchange(server.port, request).rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << request;

        const std::string log = box.work_dir() + "/access.log";
        build_test::append_lines(log, 1, 20);
        fs::create_directory(box.data_dir() + "/Configs");
        fs::permissions(box.data_dir() + "/Configs", fs::perms(0755));
        const std::string report = box.root() + "/report";
        const std::vector<std::vector<std::string>> runs = {
            {"-lff", "Apache/NCSA Combined Log Format", "-lsu", log, "-ch", "t", "-cb", "t", "-cv", "t", "-wtcf",
             box.data_dir() + "/Configs/site"},
            {"-rfcf", "site", "-cm", "cd"},
            {"-rfcf", "site", "-cm", "ghf", "-ghtd", report},
            {"-scheduler"},
        };
        for (const std::vector<std::string>& run : runs) {
            const program_result result = box.run(run);
            EXPECT_EQ(result.exit_code, 0) << run[0] << " " << run[1] << ": " << result.err;
        }
        EXPECT_EQ(http_exchange(server.port, "GET /?rfcf+site+cm+vs HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK\r\n", 0), 0u);

        // The kinds of file the runs made, so that the search below looks at them.
        for (const char* made : {"DefaultConfig", "TaskLog", "WebServerAccessLog", "Spiders", "Worms",
                                 "LogFormats/ApacheCombined", "Configs/site", "Databases/site/config",
                                 "IPC/site.wlock", "IPC/ServerLock"})
            EXPECT_TRUE(fs::exists(box.data_dir() + "/" + made)) << made;
        EXPECT_FALSE(fs::is_empty(box.data_dir() + "/Output"));
        EXPECT_TRUE(fs::exists(report + "/index.html"));
        EXPECT_FALSE(fs::is_empty(report + "/picts"));

        // Each of them is a name a new configuration may not take.
        for (const auto& entry : fs::directory_iterator(box.data_dir()))
            EXPECT_TRUE(is_data_directory_entry_name(entry.path().filename().string())) << entry.path();

        EXPECT_EQ(open_to_other_users(box.data_dir()), std::vector<std::string>{});
        EXPECT_EQ(open_to_other_users(report), std::vector<std::string>{});
        EXPECT_EQ(fs::status(box.data_dir() + "/DefaultConfig").permissions(), fs::perms(0644));
    }
    umask(saved_umask);
}

TEST(WebServerProgram, IdleAndSlowClientsHoldNoWorker) {
    running_server server;
    ASSERT_TRUE(server.serving());
    std::vector<int> clients;
    for (int i = 0; i < 64; ++i) {
        int s = connect_to(server.port);
        ASSERT_GE(s, 0);
        // A quarter sends half a request and stops there, the rest nothing at all.
        if (i % 4 == 0) send(s, "GET /picts/p.gif HTTP/1.1\r\nHo", 29, MSG_NOSIGNAL);
        clients.push_back(s);
    }
    // A normal request is answered while every one of them still holds its connection.
    const std::string picture = http_exchange(server.port, "GET /picts/p.gif HTTP/1.0\r\n\r\n", 3);
    EXPECT_EQ(picture.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << picture;
    for (int s : clients) close(s);
}

TEST(WebServerProgram, APortPastSixteenBitsIsRefused) {
    program_sandbox sandbox;
    const program_result result = sandbox.run({"-ws", "t", "-sh", "127.0.0.1", "-wsp", "83618"});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE((result.out + result.err).find("83618"), std::string::npos) << result.out << result.err;
}

TEST(WebServerProgram, AServerThatDiesIsRestartedAndLogged) {
    running_server server;
    ASSERT_TRUE(server.serving());
    std::vector<pid_t> first = server.servers();
    ASSERT_EQ(first.size(), 1u);
    kill(first[0], SIGKILL);
    std::vector<pid_t> now;
    EXPECT_TRUE(wait_for([&] {
        now = server.servers();
        return now.size() == 1 && now[0] != first[0];
    }, backstop_seconds));
    EXPECT_NE(program_sandbox::read_file(server.sandbox.data_dir() + "/TaskLog").find("RESTART_SERVER"), std::string::npos);
    // The new server answers on the same port.
    EXPECT_TRUE(wait_for([&] {
        return http_exchange(server.port, "GET /picts/p.gif HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK", 0) == 0;
    }, backstop_seconds));
}

TEST(WebServerProgram, DieServerEndsTheServerAfterItsAnswer) {
    running_server server;
    ASSERT_TRUE(server.serving());
    // The administrative stop writes Killed first, then DieServer.
    std::ofstream(server.ipc + "Killed") << "killed\n";
    std::ofstream(server.ipc + "DieServer") << "Die\n";
    std::string page = http_exchange(server.port, "GET /?x HTTP/1.0\r\n\r\n");
    EXPECT_EQ(page.rfind("HTTP/1.0 ", 0), 0u) << "the answer is delivered before the server ends";
    EXPECT_EQ(server.supervisor_exit(backstop_seconds), 0);
    EXPECT_FALSE(std::filesystem::exists(server.ipc + "DieServer"));
}

TEST(RequestChild, ACgiRunHandsItsRequestToAChildAndWritesTheAnswerToStandardOutput) {
    program_sandbox sandbox;
    program_result result = sandbox.run({}, {{"QUERY_STRING", "ho+wsp"}, {"HTTP_HOST", "localhost"}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.rfind("Content-type: text/html\r\n", 0), 0u) << result.out;
    EXPECT_NE(checked_body(result.out).find("</html>"), std::string::npos) << result.out;
    EXPECT_EQ(task_files_in(sandbox.data_dir() + "/IPC"), std::vector<std::string>{});
    // Requests hold cookies and form text: other local users cannot look into the directory.
    EXPECT_EQ(std::filesystem::status(sandbox.data_dir() + "/IPC").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST(RequestChild, CgiInputIsBoundedAndCannotForgeRequestLines) {
    struct cgi_case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        const char* shown;  // in the answer
        bool handed_over;   // a request child ran
    };
    const cgi_case cases[] = {
        {"a body past the limit is refused", {{"QUERY_STRING", "ho+wsp"}, {"CONTENT_LENGTH", "3000000000"}}, "49999", false},
        {"a line break in the query is refused", {{"QUERY_STRING", "ho+wsp HTTP/1.0\r\nCookie: x=1"}}, "line break", false},
        {"a line break in the host is refused", {{"QUERY_STRING", "ho+wsp"}, {"HTTP_HOST", "h\r\nX: 1"}}, "line break", false},
        {"any CGI environment is a CGI run", {{"GATEWAY_INTERFACE", "CGI/1.1"}}, "Content-type: text/html", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program_sandbox sandbox;
        const program_result result = sandbox.run({}, c.environment, "a=1&b=2");
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Cookie: x=1"), std::string::npos);
        const bool child_ran = std::filesystem::exists(sandbox.data_dir() + "/WebServerAccessLog") ||
                               result.out.find("</html>") != std::string::npos;
        if (c.handed_over) { EXPECT_TRUE(child_ran) << result.out; }
    }
}

TEST(RequestChild, AChildAnswersItsRequestAndEndsCleanly) {
    program_sandbox sandbox;
    const std::string ipc = sandbox.data_dir() + "/IPC/";
    std::filesystem::create_directories(ipc);
    put_file(ipc + "Task-4242-HTTPRequest", "GET /?ho+wsp HTTP/1.0\r\nHost: localhost\r\n\r\n\n");
    put_file(ipc + "Task-4242-Exists", "EXISTS\n");
    const program_result result = sandbox.run({"-handleHTTPRequest", "4242"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
    std::string answer = program_sandbox::read_file(ipc + "Task-4242-Result");
    ASSERT_FALSE(answer.empty());
    answer.pop_back();  // the task-file writer's line feed
    EXPECT_NE(checked_body(answer).find("</html>"), std::string::npos) << answer;
}

TEST(PeriodicThread, NotStartedWithoutMultithreading) {
    test_context ctx;
    bool saved = multithreading_enabled;
    multithreading_enabled = false;
    start_periodic_thread(ctx.t);
    multithreading_enabled = saved;
    EXPECT_EQ(ctx.globals.server->periodic_thread, nullptr);
}

TEST_F(ServerFiles, StatusQueryAnswersOnlyTheSessionThatStartedTheTask) {
    std::filesystem::create_directories(data / "IPC");
    // The stored answer carries the starting session's cookie: it must never reach anyone else.
    put_file(data / "IPC/Task-77-Result", "Set-Cookie: vantrel_task_77=s3cret\r\nContent-length: 2\r\n\r\nhi\n");
    put_file(data / "IPC/Task-77-Session", "s3cret\n");
    const std::string mine = "Host: localhost\r\nCookie: other=1; vantrel_task_77=s3cret\r";
    struct query_case {
        const char* request;
        bool answered;
        const char* body;           // nullptr: the page-not-found page
        const char* config_update;  // nullptr: no ConfigUpdate file
    };
    const std::string owner_t = "GET /?scs+__ipc_77+sapi+t HTTP/1.0\r\n" + mine;
    const std::string owner_f = "GET /?scs+__ipc_77+sapi+f HTTP/1.0\r\n" + mine;
    const std::string owner = "GET /?scs+__ipc_77 HTTP/1.0\r\n" + mine;
    const query_case cases[] = {
        {owner.c_str(), true, "hi", nullptr},
        {owner_t.c_str(), true, "hi", "sapi t\n"},
        {owner_f.c_str(), true, "hi", "sapi f\n"},
        {"GET /?scs+__ipc_77+sapi+t HTTP/1.0\r\nCookie: vantrel_task_77=guess\r", true, nullptr, nullptr},
        {"GET /?scs+__ipc_77+sapi+t HTTP/1.0\r", true, nullptr, nullptr},
        {"GET /?scs+__ipc_78 HTTP/1.0\r\nCookie: vantrel_task_78=s3cret\r", true, nullptr, nullptr},
        {"GET /?scs+__id_12345 HTTP/1.0\r", true, nullptr, nullptr},
        {"GET /?scs+__ipc_ HTTP/1.0\r", false, nullptr, nullptr},
        {"GET /?rfcf+x HTTP/1.0\r", false, nullptr, nullptr},
        {"POST /?scs+__ipc_77 HTTP/1.0\r", false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        std::filesystem::remove(data / "IPC/Task-77-ConfigUpdate");
        test_context ctx;
        socket_pair pair(ctx.t);
        EXPECT_EQ(handle_status_query(ctx.t, c.request, pair.server.get()), c.answered);
        EXPECT_FALSE(ctx.t->error_flag);
        pair.server->close();
        std::string got = pair.received();
        if (!c.answered) {
            EXPECT_EQ(got, "");
            continue;
        }
        EXPECT_EQ(got.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << got;
        EXPECT_EQ(got.find("s3cret"), std::string::npos) << got;
        const size_t end = got.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << got;
        const std::string body = got.substr(end + 4);
        EXPECT_NE(got.find("Content-length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << got;
        if (c.body) EXPECT_EQ(body, c.body);
        else EXPECT_NE(body.find("Progress Page Not Found"), std::string::npos) << body;
        if (c.config_update) EXPECT_EQ(file_bytes(data / "IPC/Task-77-ConfigUpdate"), c.config_update);
        else EXPECT_FALSE(std::filesystem::exists(data / "IPC/Task-77-ConfigUpdate"));
    }
}

TEST_F(ServerFiles, APortInUseIsTriedTenTimesThenTheServerFailsToStart) {
    uint16_t port = 0;
    const int holder = hold_a_port(port);
    ASSERT_GE(holder, 0);
    test_context ctx;
    ctx.config.server_hostname = "127.0.0.1";
    auto start = std::chrono::steady_clock::now();
    EXPECT_LT(open_server_socket(ctx.t, port), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9)) << "ten tries, one second apart";
    ASSERT_TRUE(ctx.t->error_flag);
    std::string message(error_message_text(ctx.t).view());
    EXPECT_NE(message.find(std::to_string(port)), std::string::npos) << message;
    EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(data / "IPC/URL"));
    close(holder);
}

// Clients that ask for a large file and never read it hold no worker: with more of them than
// there are workers (4 by default), a small picture is still answered at once, and a client
// that does read gets the whole file.
TEST(WebServerProgram, ClientsThatDoNotReadALargeFileHoldNoWorker) {
    running_server server;
    const std::string big(16 << 20, 'x');
    put_file(server.sandbox.data_dir() + "/WebServerRoot/big.csv", big);
    ASSERT_TRUE(server.serving());
    std::vector<int> stalled;
    for (int i = 0; i < 6; ++i) {
        stalled.push_back(request_without_reading(server.port, "GET /big.csv HTTP/1.0\r\n\r\n"));
        ASSERT_GE(stalled.back(), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string picture = http_exchange(server.port, "GET /picts/p.gif HTTP/1.0\r\n\r\n", 10);
    EXPECT_EQ(picture.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << picture;
    EXPECT_EQ(checked_body(picture), "GIF89a-test");

    // One of them reads after all: the answer comes whole.
    timeval limit{20, 0};
    setsockopt(stalled[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string got;
    char buffer[65536];
    ssize_t n;
    while ((n = recv(stalled[0], buffer, sizeof buffer, 0)) > 0) got.append(buffer, static_cast<size_t>(n));
    const std::string body = checked_body(got);
    EXPECT_EQ(body.size(), big.size()) << got.substr(0, 300);
    EXPECT_TRUE(body == big);
    for (int s : stalled) close(s);
}

// Pictures are answered by the server itself, never behind requests that wait for their
// request children.
TEST(WebServerProgram, APictureDoesNotWaitForRequestChildren) {
    running_server server({"-mnot", "2"});
    const std::string flag = server.sandbox.work_dir() + "/hold";
    // A configuration of its own for each request: each child waits for the flag, none for
    // another child's database lock.
    const std::vector<std::string> names = {"slow1", "slow2", "slow3"};
    for (const std::string& name : names) write_slow_config(server.sandbox, flag, name);
    ASSERT_TRUE(server.serving());
    std::vector<int> waiting;
    for (const std::string& name : names)
        waiting.push_back(request_without_reading(server.port, "GET /?rfcf+" + name + "+cm+vs HTTP/1.0\r\n\r\n"));
    // Both workers wait for a child; the third request waits for a worker. No child ends while the
    // flag is there, so the picture answered before it goes did not wait for one.
    ASSERT_TRUE(wait_for([&] { return server.request_children().size() >= 2; }, backstop_seconds));
    const std::string picture = http_exchange(server.port, "GET /picts/p.gif HTTP/1.0\r\n\r\n", backstop_seconds);
    EXPECT_EQ(checked_body(picture), "GIF89a-test") << picture;
    EXPECT_GE(server.request_children().size(), 2u) << "the children were still waiting";
    std::filesystem::remove(flag);
    for (int s : waiting) close(s);
}

// A request child that passes its deadline is ended with what it started, so the database's
// lock it held is free for the next command; the client gets the failure page.
TEST(WebServerProgram, AChildPastItsDeadlineIsEndedAndItsLockFreed) {
    // The deadline leaves a slow (sanitized, loaded) child time to reach the lock; the test
    // sees it held before the deadline ends the child.
    running_server server({}, {{request_child_seconds_variable, "20"}});
    const std::string flag = server.sandbox.work_dir() + "/hold";
    write_slow_config(server.sandbox, flag);
    ASSERT_TRUE(server.serving());
    const int client = request_without_reading(server.port, "GET /?rfcf+slow+cm+vs HTTP/1.0\r\n\r\n");
    ASSERT_GE(client, 0);
    const std::string lock_path = server.ipc + "slow.wlock";
    const auto lock_is_held = [&] {
        const int lock = open(lock_path.c_str(), O_RDWR);
        if (lock < 0) return false;
        const bool held = flock(lock, LOCK_EX | LOCK_NB) != 0;
        close(lock);
        return held;
    };
    ASSERT_TRUE(wait_for(lock_is_held, 18)) << "the child took the database's lock";

    timeval limit{60, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(client, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
    close(client);
    EXPECT_EQ(answer.rfind("HTTP/1.0 500 ", 0), 0u) << answer;
    EXPECT_TRUE(std::filesystem::exists(flag)) << "the child was ended, it did not finish";
    EXPECT_TRUE(wait_for([&] { return server.request_children().empty(); }, backstop_seconds));
    EXPECT_FALSE(lock_is_held()) << "the lock is free for the next command";
    std::filesystem::remove(flag);
}

namespace {

// Waits at most the limit for a process started by program_sandbox::start; its exit code, or
// -1 (after killing it) when it was still running.
int exit_within(pid_t pid, int seconds) {
    int status = 0;
    if (!wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// A server whose port is taken tries ten times, then the supervisor ends with the error instead
// of starting it again and again.
TEST(WebServerProgram, APortInUseAtTheFirstStartEndsTheSupervisorWithAnError) {
    uint16_t held = 0;
    const int holder = hold_a_port(held);
    ASSERT_GE(holder, 0);
    const std::string port = std::to_string(held);
    program_sandbox sandbox;
    const pid_t supervisor = sandbox.start({"-ws", "t", "-sh", "127.0.0.1", "-wsp", port});
    const int exit_code = exit_within(supervisor, backstop_seconds);
    close(holder);
    EXPECT_NE(exit_code, -1) << "the supervisor kept restarting the server";
    EXPECT_NE(exit_code, 0);
    const std::string task_log = program_sandbox::read_file(sandbox.data_dir() + "/TaskLog");
    EXPECT_NE(task_log.find("ERROR"), std::string::npos) << task_log;
    EXPECT_NE(task_log.find(port), std::string::npos) << task_log;
    EXPECT_EQ(task_log.find("RESTART_SERVER"), std::string::npos) << task_log;
}

// A second server on the same data directory is refused and leaves the first one's files and
// service as they were.
TEST(WebServerProgram, ASecondServerOnTheSameDataDirectoryIsRefused) {
    running_server first;
    ASSERT_TRUE(first.serving());
    const std::string url = program_sandbox::read_file(first.ipc + "URL");
    const pid_t second = first.sandbox.start({"-ws", "t", "-sh", "127.0.0.1", "-wsp", std::to_string(free_port())});
    EXPECT_NE(exit_within(second, backstop_seconds), 0);
    EXPECT_EQ(program_sandbox::read_file(first.ipc + "URL"), url);
    EXPECT_EQ(program_sandbox::read_file(first.ipc + "ServerPort"), std::to_string(first.port) + "\n");
    EXPECT_EQ(first.servers().size(), 1u);
    const std::string picture = http_exchange(first.port, "GET /picts/p.gif HTTP/1.0\r\n\r\n", 10);
    EXPECT_EQ(checked_body(picture), "GIF89a-test");
}

// Requests the server cannot take as they stand get an error answer, never an empty page: two
// Content-Length lines that differ (the body's end is in doubt) and a form body that is not
// "name=value" pairs.
TEST(WebServerProgram, UnreadableRequestsGetAnErrorAnswer) {
    running_server server;
    put_file(server.sandbox.data_dir() + "/AdminPassword", "chosen\n");
    ASSERT_TRUE(server.serving());
    const std::string two_lengths =
        http_exchange(server.port, "POST /?cm+vs HTTP/1.0\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde", 10);
    EXPECT_EQ(two_lengths.rfind("HTTP/1.0 400 ", 0), 0u) << two_lengths;
    const std::string no_pairs = http_exchange(server.port, "POST /?cm+vs HTTP/1.0\r\nContent-Length: 5\r\n\r\nabcde", 20);
    EXPECT_EQ(no_pairs.rfind("HTTP/1.0 ", 0), 0u) << no_pairs;
    EXPECT_NE(checked_body(no_pairs).find("Incorrect format of HTTP POST arguments"), std::string::npos) << no_pairs;
}

// Every answered request is logged with its real status and body size: pictures and missing
// files the server answers itself as well as pages from request children.
TEST(WebServerProgram, TheAccessLogHoldsEveryAnswerWithItsSize) {
    running_server server;
    ASSERT_TRUE(server.serving());
    EXPECT_EQ(checked_body(http_exchange(server.port, "GET /picts/p.gif HTTP/1.0\r\nUser-Agent: pict-agent\r\n\r\n")),
              "GIF89a-test");
    const std::string missing = http_exchange(server.port, "GET /picts/none.gif HTTP/1.0\r\n\r\n");
    const std::string page = http_exchange(server.port, "GET /?ho+wsp HTTP/1.0\r\nReferer: http://r.example/\r\n\r\n");
    const std::string page_body = checked_body(page);
    ASSERT_GT(page_body.size(), 1u) << page;
    const std::string log_path = server.sandbox.data_dir() + "/WebServerAccessLog";
    std::string log;
    EXPECT_TRUE(wait_for([&] {
        log = program_sandbox::read_file(log_path);
        return std::count(log.begin(), log.end(), '\n') >= 3;
    }, backstop_seconds)) << log;
    EXPECT_NE(log.find("\"GET /picts/p.gif HTTP/1.0\" 200 11 \"-\" \"pict-agent\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /picts/none.gif HTTP/1.0\" 404 " + std::to_string(checked_body(missing).size()) + " \"-\""),
              std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /?ho+wsp HTTP/1.0\" 200 " + std::to_string(page_body.size()) + " \"http://r.example/\" \"-\""),
              std::string::npos) << log;
    EXPECT_EQ(log.rfind("127.0.0.1 - - [", 0), 0u) << "the client's own address: " << log;
}

// The log says what the client asked, method and protocol included, and is rotated at its size:
// one old file is kept.
TEST(WebServerProgram, TheAccessLogRecordsTheRequestLineAndIsRotatedAtItsSize) {
    running_server server({}, {{"VANTREL_ACCESS_LOG_BYTES", "400"}});
    ASSERT_TRUE(server.serving());
    const std::string posted =
        http_exchange(server.port, "POST /picts/p.gif HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nConnection: close\r\n\r\na=b");
    ASSERT_EQ(posted.rfind("HTTP/1.1 ", 0), 0u) << posted;
    const std::string log_path = server.sandbox.data_dir() + "/WebServerAccessLog";
    std::string log;
    EXPECT_TRUE(wait_for([&] { return (log = program_sandbox::read_file(log_path)).find('\n') != std::string::npos; }, backstop_seconds));
    EXPECT_NE(log.find("\"POST /picts/p.gif HTTP/1.1\" "), std::string::npos) << log;
    EXPECT_EQ(log.find("\"GET "), std::string::npos) << log;
    for (int i = 0; i < 12; ++i) http_exchange(server.port, "GET /picts/p.gif HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(log_path + ".1"); }, backstop_seconds));
    EXPECT_FALSE(std::filesystem::exists(log_path + ".2"));
    for (const std::string& path : {log_path, log_path + ".1"}) {
        const std::string text = program_sandbox::read_file(path);
        EXPECT_LT(text.size(), 400u + 200u) << path << ": at most one line past the size";
    }
}

// The temporary configuration a viewer's request leaves for the links of its page is readable by
// this user only.
TEST(WebServerProgram, AViewersTemporaryConfigurationIsPrivate) {
    running_server server;
    const std::string log = server.sandbox.work_dir() + "/access.log";
    build_test::append_lines(log, 1, 20);
    std::filesystem::create_directories(server.sandbox.data_dir() + "/Configs");
    put_file(server.sandbox.data_dir() + "/AdminPassword", "chosen\n");
    put_file(server.sandbox.data_dir() + "/Configs/site", build_test::combined_config("site", log));
    ASSERT_TRUE(server.sandbox.run({"-rfcf", "site", "-cm", "cd"}).exit_code == 0);
    ASSERT_TRUE(server.serving());
    const std::string page = http_exchange(server.port, "GET /?rfcf+site+cm+vs HTTP/1.0\r\n\r\n", 60);
    EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << page.substr(0, 2000);
    int temporary = 0;
    const std::string directory = server.sandbox.data_dir() + "/TempConfigs";
    ASSERT_TRUE(std::filesystem::exists(directory)) << page.substr(0, 2000);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file()) continue;
        ++temporary;
        EXPECT_EQ(std::filesystem::status(entry.path()).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << entry.path();
    }
    EXPECT_GT(temporary, 0);
}

// A login try from a client that must wait is refused by the server itself: the 429 comes while
// the only worker waits for its request child, so no worker and no child served it. A try from a
// client that need not wait still goes to a child, which counts it.
TEST(WebServerProgram, ALoginTryThatMustWaitIsRefusedWithoutAWorker) {
    running_server server({"-mnot", "1"});
    const std::string flag = server.sandbox.work_dir() + "/hold";
    write_slow_config(server.sandbox, flag);
    ASSERT_TRUE(server.serving());
    const std::string data = server.sandbox.data_dir() + "/";
    const auto login_try = [&](const std::string& password) {
        const std::string form = "cgionly_authentication_username=default_admin&cgionly_authentication_password=" + password;
        return http_exchange(server.port, "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form,
                             backstop_seconds);
    };
    const auto login_failures = [](const std::string& log) {
        int found = 0;
        for (size_t at = 0; (at = log.find("\tLOGIN_FAILED\t", at)) != std::string::npos; ++at) ++found;
        return found;
    };

    const std::string page = login_try("wrong-1");
    EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << page.substr(0, 400);
    EXPECT_EQ(page.find("Retry-After"), std::string::npos) << page.substr(0, 400);
    const std::string task_log = program_sandbox::read_file(data + "TaskLog");
    EXPECT_NE(task_log.find("\tLOGIN_FAILED\t127.0.0.1\tdefault_admin\t"), std::string::npos) << task_log;
    EXPECT_EQ(login_failures(task_log), 1) << task_log;
    EXPECT_NE(("\n" + program_sandbox::read_file(data + "LoginFailures")).find("\n127.0.0.1 1 "), std::string::npos)
        << "the key the server reads below";

    // Many misses in a row from this address: minutes to wait.
    put_file(data + "LoginFailures", "127.0.0.1 12 " + std::to_string(std::time(nullptr)) + "\n");
    const int held = request_without_reading(server.port, "GET /?rfcf+slow+cm+vs HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(wait_for([&] { return server.request_children().size() == 1; }, backstop_seconds));
    const std::string refused = login_try("wrong-2");
    EXPECT_EQ(refused.rfind("HTTP/1.0 429 Too Many Requests\r\n", 0), 0u) << refused;
    const size_t retry = refused.find("\r\nRetry-After: ");
    ASSERT_NE(retry, std::string::npos) << refused;
    EXPECT_GT(std::stol(refused.substr(retry + 15)), 100) << refused;
    const std::string body = checked_body(refused);
    EXPECT_NE(body.find("Too many wrong passwords"), std::string::npos) << body;
    EXPECT_NE(body.find("</html>"), std::string::npos) << body;
    // A request sent behind it on a kept-open connection is answered after it.
    const std::string form = "cgionly_authentication_username=default_admin&cgionly_authentication_password=wrong-3";
    const std::string both = http_exchange(server.port,
                                           "POST / HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\nContent-Length: " +
                                               std::to_string(form.size()) + "\r\n\r\n" + form +
                                               "GET /picts/p.gif HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
                                           backstop_seconds);
    EXPECT_EQ(both.rfind("HTTP/1.1 429 Too Many Requests\r\n", 0), 0u) << both;
    EXPECT_NE(both.find("</html>\nHTTP/1.1 200 OK\r\n"), std::string::npos) << both;
    EXPECT_EQ(both.substr(both.size() - 11), "GIF89a-test") << both;
    EXPECT_EQ(server.request_children().size(), 1u) << "only the held request has a child";
    EXPECT_TRUE(std::filesystem::exists(flag));

    EXPECT_EQ(login_failures(program_sandbox::read_file(data + "TaskLog")), 1) << "a refused try is no failure";
    EXPECT_EQ(program_sandbox::read_file(data + "LoginFailures").rfind("127.0.0.1 12 ", 0), 0u) << "nor counted";
    std::string log;
    EXPECT_TRUE(wait_for([&] {
        log = program_sandbox::read_file(data + "WebServerAccessLog");
        return log.find("\"POST / HTTP/1.0\" 429 " + std::to_string(body.size()) + " ") != std::string::npos;
    }, backstop_seconds)) << log;
    std::filesystem::remove(flag);
    close(held);
}
