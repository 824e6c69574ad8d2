// The DNS client against a scripted server on loopback: the query bytes, the answer checks and
// the name decoder, the primary/secondary fallback; and the host-name functions.
#include "sources/nslookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/test_context.h"
#include "core/test_io.h"
#include "sources/fake_dns_server.h"
#include "sources/host_names.h"

namespace {

// A complete DNS message for 3.2.1.10.in-addr.arpa: 12 header bytes (ID 0, flags 0x0100 for
// recursion desired, one question), 23 bytes of name, then type 255 (any) and class 1. The literal
// is split because a hex escape swallows following hex digits: "\x013" would be one character. The
// explicit 39 is needed because the text holds zero bytes.
const std::string query_10_1_2_3("\0\0\x01\0\0\x01\0\0\0\0\0\0"
                                 "\x01"
                                 "3\x01"
                                 "2\x01"
                                 "1\x02"
                                 "10\x07in-addr\x04"
                                 "arpa\0\0\xff\0\x01",
                                 39);

// The true argument asks for the TCP form, which puts the message length in front as two
// big-endian bytes: 0x0027 is 39. Text refused as an address yields an empty string, and that is
// how callers recognise it.
TEST(DnsQuery, ReverseQueryBytes) {
    EXPECT_EQ(build_dns_query("10.1.2.3", false), query_10_1_2_3);
    EXPECT_EQ(build_dns_query("10.1.2.3", true), std::string("\0\x27", 2) + query_10_1_2_3);
    struct Case {
        const char* ip;
        bool valid;
    };
    // Three parts, an empty text and a null pointer are refused, while a fifth part is tolerated.
    // Only emptiness is compared, so the table does not fix which bytes "1.2.3.4.5" produces.
    const Case cases[] = {{"10.1.2", false}, {"", false}, {nullptr, false}, {"255.255.255.255", true}, {"1.2.3.4.5", true}};
    for (const Case& c : cases) EXPECT_EQ(!build_dns_query(c.ip, false).empty(), c.valid) << (c.ip ? c.ip : "null");
}

// Builds a message fragment from numbers, so zero bytes and values above 127 can be written
// without escapes; each value is cut to its low eight bits.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out += static_cast<char>(b);
    return out;
}

// Calls the name decoder directly on handmade messages. On success the position moves past the
// name as stored at the start, not past the place a pointer led to; on refusal the text is empty
// and the position stays where it was.
TEST(DnsName, DecodesLabelsPointersAndRefusesFaults) {
    struct Case {
        const char* what;
        std::string message;
        int64_t start;
        std::string want;
        int64_t end;  // position afterwards (when a name was read)
    };
    // Twelve header bytes, then "a.bc" at 12, then data at 17.
    const std::string head(12, '\0');
    // The name fills offsets 12 to 17 including its closing zero, so whatever a case appends
    // begins at 18. That is why most pointer cases start there.
    const std::string abc = head + bytes({1, 'a', 2, 'b', 'c', 0});
    std::string chain = head;  // 101 pointers, each to the one before, the first to "x" at 12
    chain += bytes({1, 'x', 0});
    // Pointer i sits at offset 15 + 2 * i and needs i + 1 jumps to reach "x". The message is 15 +
    // 202 = 217 bytes long, so size - 4 = 213 is pointer 99 with exactly 100 jumps, and size - 2 =
    // 215 is pointer 100 with 101, one too many.
    for (int i = 0; i < 101; ++i) {
        const int target = i == 0 ? 12 : 15 + 2 * (i - 1);
        // A compression pointer is two bytes: the top two bits set, then a 14-bit offset from the
        // start of the message.
        chain += bytes({0xc0 | (target >> 8), target & 0xff});
    }
    // In "label then pointer" the label takes offsets 18 to 21 and the pointer 22 and 23, so
    // reading goes on at 24 although the rest of the name lies at 12. An empty name counts as a
    // refusal too: its position does not move past the zero byte.
    const Case cases[] = {
        {"plain name, trailing dot removed", abc, 12, "a.bc", 18},
        {"pointer to the name ends after the pointer", abc + bytes({0xc0, 12, 9}), 18, "a.bc", 20},
        {"label then pointer", abc + bytes({3, 'w', 'w', 'w', 0xc0, 12}), 18, "www.a.bc", 24},
        {"pointer to itself", abc + bytes({0xc0, 18}), 18, "", 18},
        {"pointer outside the message", abc + bytes({0xc0, 0xff}), 18, "", 18},
        {"pointer cut off", abc + bytes({0xc0}), 18, "", 18},
        {"label past the end", head + bytes({5, 'a', 'b'}), 12, "", 12},
        {"control byte in a label", head + bytes({2, 'a', 10, 0}), 12, "", 12},
        {"empty name", head + bytes({0}), 12, "", 12},
        {"position past the end", abc, 40, "", 40},
        {"negative position", abc, -1, "", -1},
        {"a chain of 100 jumps is followed", chain, static_cast<int64_t>(chain.size()) - 4, "x", static_cast<int64_t>(chain.size()) - 2},
        {"more than 100 jumps", chain, static_cast<int64_t>(chain.size()) - 2, "", static_cast<int64_t>(chain.size()) - 2},
    };
    for (const Case& c : cases) {
        // Passed by reference: the start offset goes in and the offset after the name comes out,
        // so each case needs its own copy.
        int64_t position = c.start;
        const std::string name = read_dns_name(reinterpret_cast<const uint8_t*>(c.message.data()), position,
                                               static_cast<int64_t>(c.message.size()));
        EXPECT_EQ(name, c.want) << c.what;
        EXPECT_EQ(position, c.end) << c.what;
    }
}

// An answer is accepted only if it belongs to the query and carries a usable record. The closing
// check on error_flag shows that a refused answer is an ordinary negative result, not an error of
// the thread.
TEST(DnsAnswer, OnlyAMatchingResponseYieldsAName) {
    test_context ctx;
    const std::string q = query_10_1_2_3;
    // A pointer to offset 12, where the question's name begins right after the header; servers
    // commonly write the owner of an answer this way.
    const std::string owner("\xc0\x0c", 2);
    const std::string ptr = fake_dns_server::encode_name("host.example.com");
    std::string other_question = q;
    // Offset 12 holds the length of the first label and 13 its only character, the "3", so the
    // message stays well formed and differs just in the number asked about.
    other_question[13] = '4';  // 4.2.1.10
    std::string wrong_id = fake_dns_server::ptr_answer(q, "host.example.com");
    // The low byte of the message ID; the query was sent with ID 0, so this answer carries 7.
    wrong_id[1] = 7;
    struct Case {
        const char* what;
        std::string answer;
        bool found;
        const char* want;
    };
    // Flags 0x8180 mark a response without error, 0x8183 has response code 3 (no such name), and
    // 0x0100 lacks the response bit. The last two still carry a good PTR record, so only the flags
    // can cause the refusal. Record types are 1 for A, 5 for CNAME and 12 for PTR. The short case
    // has 11 bytes, one less than a header.
    const Case cases[] = {
        {"PTR with compressed owner", fake_dns_server::ptr_answer(q, "host.example.com"), true, "host.example.com"},
        {"PTR after a CNAME",
         fake_dns_server::response(q, 0x8180, 2,
                                   fake_dns_server::record(owner, 5, fake_dns_server::encode_name("alias.example")) +
                                       fake_dns_server::record(owner, 12, ptr)),
         true, "host.example.com"},
        {"A record: the owner name",
         fake_dns_server::response(q, 0x8180, 1, fake_dns_server::record(fake_dns_server::encode_name("a.example"), 1, bytes({1, 2, 3, 4}))),
         true, "a.example"},
        {"no answer records", fake_dns_server::response(q, 0x8180, 0, ""), false, ""},
        {"NXDOMAIN", fake_dns_server::response(q, 0x8183, 1, fake_dns_server::record(owner, 12, ptr)), false, ""},
        {"not a response", fake_dns_server::response(q, 0x0100, 1, fake_dns_server::record(owner, 12, ptr)), false, ""},
        {"another question", fake_dns_server::ptr_answer(other_question, "host.example.com"), false, ""},
        {"another ID", wrong_id, false, ""},
        {"record data past the end", fake_dns_server::ptr_answer(q, "host.example.com").substr(0, 60), false, ""},
        {"short", q.substr(0, 11), false, ""},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so the comparison with "" also shows that a refused answer leaves
        // no partial name behind.
        std::string name;
        EXPECT_EQ(decode_dns_answer(ctx.t, reinterpret_cast<const uint8_t*>(c.answer.data()),
                                    static_cast<int64_t>(c.answer.size()), q, name),
                  c.found)
            << c.what;
        EXPECT_EQ(name, c.want) << c.what;
    }
    EXPECT_FALSE(ctx.t->error_flag);
}

// Points the client at a scripted server that knows one number, 10.1.2.3. GoogleTest builds a new
// fixture for each test, so changes to ctx.config end with the test, but dns_server_port is a
// global and has to be put back.
class DnsClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        dns_server_port = server.port();
        ctx.config.dns_server = "127.0.0.1";
        server.set_name("10.1.2.3", "host.example.com");
    }
    // Also runs after a failed assertion, so later tests in the same process find the standard DNS
    // port again.
    void TearDown() override { dns_server_port = 53; }

    // Sends, waits for the answer and reads it; "(none)" when there is no socket or no name.
    std::string look_up(const char* ip) {
        std::unique_ptr<dns_socket> socket = send_dns_query(ctx.t, ip);
        if (!socket) return "(none)";
        // Waits at most 200 * 10 ms, about 2 seconds. Running out is not reported here: the read
        // that follows then finds no name and the caller sees "(none)".
        for (int i = 0; i < 200 && !socket->poll(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sstring name;
        if (!read_dns_answer(ctx.t, *socket, name)) return "(none)";
        EXPECT_FALSE(socket->open) << "closed after reading";
        return std::string(name.view());
    }

    fake_dns_server server;
    test_context ctx;
};

// Each transport asks for a known and then an unknown number, so the server's list holds UDP
// known, UDP unknown, TCP known, TCP unknown. Indices 0 and 2 are therefore the two queries for
// 10.1.2.3.
TEST_F(DnsClient, ResolvesOverUdpAndTcp) {
    for (bool tcp : {false, true}) {
        ctx.config.use_tcp_for_dns = tcp;
        EXPECT_EQ(look_up("10.1.2.3"), "host.example.com") << (tcp ? "tcp" : "udp");
        EXPECT_EQ(look_up("10.1.2.4"), "(none)") << "unknown number, " << (tcp ? "tcp" : "udp");
    }
    const std::vector<std::string> received = server.queries();
    // Must be fatal: the checks below index into the list.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0], query_10_1_2_3) << "the datagram is the query alone";
    EXPECT_EQ(received[2], query_10_1_2_3) << "over TCP the same message follows its length";
    EXPECT_EQ(server.udp_queries.load(), 2);
    EXPECT_EQ(server.tcp_queries.load(), 2);
    // Unknown numbers were asked for as well, so this also shows that finding no name does not
    // raise the flag.
    EXPECT_FALSE(ctx.t->error_flag);
}

// A missing setting raises the thread's error flag, unlike servers that are configured but cannot
// be reached, which give a null socket without an error.
TEST_F(DnsClient, NoServerConfiguredIsAnError) {
    ctx.config.dns_server = "";
    EXPECT_EQ(send_dns_query(ctx.t, "10.1.2.3"), nullptr);
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_NE(error_message_text(ctx.t).view().find("DNS server"), std::string_view::npos);
}

TEST_F(DnsClient, SecondaryServerAfterPrimaryFails) {
    // Over TCP a primary on an address nobody listens on refuses at once.
    ctx.config.use_tcp_for_dns = true;
    ctx.config.dns_server = "127.0.0.2";
    ctx.config.secondary_dns_server = "127.0.0.1";
    // The fallback is observed through the messages this output type prints, so without it the
    // searches in the captured text would find nothing.
    ctx.config.output_type_mask |= OUTPUT_DNS_DETAIL;
    std::string first, second;
    {
        captured_stdout out;
        EXPECT_EQ(look_up("10.1.2.3"), "host.example.com");
        first = out.text();
    }
    {
        captured_stdout out;
        EXPECT_EQ(look_up("10.1.2.3"), "host.example.com");
        second = out.text();
    }
    EXPECT_NE(first.find("Failed to connect to primary DNS server: 127.0.0.2"), std::string::npos) << first;
    EXPECT_EQ(second.find("primary"), std::string::npos) << "later queries go straight to the secondary: " << second;

    // With no reachable server every query tries the primary again.
    test_context other;
    // A new context is needed because ctx has already moved on to its secondary server; this one
    // starts with the primary and is given no secondary.
    other.config.use_tcp_for_dns = true;
    other.config.dns_server = "127.0.0.2";
    other.config.output_type_mask |= OUTPUT_DNS_DETAIL;
    for (int i = 0; i < 2; ++i) {
        captured_stdout out;
        EXPECT_EQ(send_dns_query(other.t, "10.1.2.3"), nullptr);
        EXPECT_NE(out.text().find("Failed to connect to primary"), std::string::npos) << i;
        EXPECT_NE(out.text().find("no DNS servers answered"), std::string::npos) << i;
    }
    // Failing to reach a server is reported as output only.
    EXPECT_FALSE(other.t->error_flag);
}

// Sending succeeds although no answer will come, so the caller gets a socket and has to limit the
// waiting itself. The pause gives an unwanted answer time to arrive before the single poll.
TEST_F(DnsClient, SilentServerGivesNoData) {
    server.silent = true;
    std::unique_ptr<dns_socket> socket = send_dns_query(ctx.t, "10.1.2.3");
    ASSERT_NE(socket, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(socket->poll());
}

// dnsmasq (Debian's dnsmasq-base) on 127.0.0.1 and a free port, answering one number from its
// --ptr-record and nothing else: no upstream servers, no hosts file, no configuration file.
class dnsmasq_peer {
public:
    static constexpr const char* program = "/usr/sbin/dnsmasq";
    // A chosen port can be taken by another process before dnsmasq binds it, so up to three ports
    // are tried. A missing program or three failures leave port at 0, which users of the class
    // must check.
    explicit dnsmasq_peer(const std::string& ptr_record) {
        if (::access(program, X_OK) != 0) return;
        for (int attempt = 0; attempt < 3 && !port; ++attempt) start(free_port(), ptr_record);
    }
    ~dnsmasq_peer() { stop(); }
    dnsmasq_peer(const dnsmasq_peer&) = delete;
    dnsmasq_peer& operator=(const dnsmasq_peer&) = delete;
    uint16_t port = 0;  // 0: not running

private:
    // Binding to port 0 lets the kernel choose, and getsockname tells which port it was. The
    // socket is closed again so that dnsmasq can bind the port. A failure returns 0, which start()
    // takes as nothing to do.
    static uint16_t free_port() {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        uint16_t port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }
    void start(uint16_t wanted, const std::string& ptr_record) {
        if (!wanted) return;
        // Staying in the foreground keeps pid_ the number of the server itself; a daemon would
        // fork away and stop() could not reach it. Binding only the listed address leaves other
        // DNS servers on the machine undisturbed.
        std::vector<std::string> args{program, "--keep-in-foreground", "--no-resolv", "--no-hosts",
                                      "--conf-file=/dev/null", "--pid-file", "--bind-interfaces",
                                      "--listen-address=127.0.0.1", "--port=" + std::to_string(wanted),
                                      "--ptr-record=" + ptr_record};
        pid_ = ::fork();
        // In the child, a failed exec must end in _exit, not return: otherwise a second copy of
        // the test program would go on running the tests. The parent then sees the exit in its
        // waiting loop.
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            // Keeps the server's messages out of the test's own output.
            for (int fd : {0, 1, 2}) ::dup2(null, fd);
            // The pointers refer to the strings in args, which must stay unchanged until exec; the
            // list has to end with a null pointer.
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program, argv.data());
            ::_exit(127);
        }
        // Ready once it answers a query of its own record over UDP (up to 5 seconds).
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(wanted);
        const std::string query = build_dns_query("127.0.0.1", false);
        bool answered = false;
        // Fifty rounds of at most 100 ms each make the 5 seconds. The query is sent anew in every
        // round, because a datagram that arrives before the server has bound its port is lost.
        for (int i = 0; i < 50 && !answered; ++i) {
            int status;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The process has been reaped by now, so its number may be reused; clearing it
                // keeps stop() from signalling a stranger.
                pid_ = -1;  // it could not start (the port was taken meanwhile, say)
                break;
            }
            ::sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd p{fd, POLLIN, 0};
            char reply[512];
            answered = ::poll(&p, 1, 100) == 1 && ::recv(fd, reply, sizeof reply, 0) > 0;
        }
        ::close(fd);
        // The port is published only after a reply, so a nonzero value means the server has
        // answered once; otherwise the child is ended before the next attempt.
        if (answered) port = wanted;
        else stop();
    }
    // Waits for the child after signalling it, so no zombie is left. It can be called again
    // without effect, as happens when a failed start is followed by the destructor.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    pid_t pid_ = -1;
};

// The client against a real DNS server: the query it sends is one dnsmasq understands, over
// UDP and over TCP, and the PTR record of the answer is found.
TEST(DnsClientWithDnsmasq, ResolvesItsPtrRecordOverUdpAndTcp) {
    // Reverse names list the parts of the address backwards, so this record answers for 10.1.2.3.
    dnsmasq_peer server("3.2.1.10.in-addr.arpa,host.example.com");
    if (!server.port)
        GTEST_SKIP() << "dnsmasq could not be started: " << dnsmasq_peer::program
                     << " is missing (Debian package dnsmasq-base, installed by scripts/setup.sh) or failed";
    test_context ctx;
    ctx.config.dns_server = "127.0.0.1";
    // There is no fixture here to restore the global port, so the test sets it back itself at the
    // end.
    dns_server_port = server.port;
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "udp");
        ctx.config.use_tcp_for_dns = tcp;
        // The first element spells out the pair type, from which the list's type is deduced; the
        // second can then be a bare braced pair.
        for (const auto& [ip, want] : {std::pair<const char*, const char*>{"10.1.2.3", "host.example.com"},
                                       {"10.1.2.4", "(none)"}}) {
            std::unique_ptr<dns_socket> socket = send_dns_query(ctx.t, ip);
            ASSERT_NE(socket, nullptr);
            for (int i = 0; i < 200 && !socket->poll(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sstring name;
            const bool found = read_dns_answer(ctx.t, *socket, name);
            EXPECT_EQ(found ? std::string(name.view()) : std::string("(none)"), want) << ip;
        }
    }
    dns_server_port = 53;
    EXPECT_FALSE(ctx.t->error_flag);
}

TEST(HostNames, ReverseLookupThroughTheSystem) {
    test_context ctx;
    EXPECT_STREQ(reverse_lookup(ctx.t, "127.0.0.1"), "localhost");
    ctx.config.never_look_up_ip_numbers = true;
    EXPECT_STREQ(reverse_lookup(ctx.t, "127.0.0.1"), "127.0.0.1");
}

TEST(HostNames, ResolvingAndQualifying) {
    test_context ctx;
    thread_struct* t = ctx.t;
    EXPECT_STREQ(hostname_to_ip(t, "localhost"), "127.0.0.1");
    EXPECT_STREQ(to_ip_text(t, "localhost"), "127.0.0.1");
    EXPECT_STREQ(to_ip_text(t, "10.1.2.3"), "10.1.2.3");
    struct Case {
        const char* text;
        const char* want;
    };
    // The closing dot is dropped for the .com and .org names but kept for the .de one; a number or
    // a dotted name without a closing dot passes through unchanged.
    const Case qualified[] = {
        {"10.1.2.3", "10.1.2.3"},
        {"www.example.com.", "www.example.com"},
        {"ftp.example.org.", "ftp.example.org"},
        {"www.example.de.", "www.example.de."},
        {"www.example.com", "www.example.com"},
    };
    for (const Case& c : qualified) EXPECT_STREQ(qualify_hostname(t, c.text), c.want) << c.text;
    EXPECT_FALSE(t->error_flag);

    // A name without a dot gets the machine's domain, or becomes its address.
    const std::string domain = local_domain(t);
    // The expected value depends on the machine. The domain is appended without adding a dot, so
    // it is expected to bring its own: ".lan" would give "localhost.lan".
    const std::string local = qualify_hostname(t, "localhost");
    EXPECT_EQ(local, domain.empty() ? "127.0.0.1" : "localhost" + domain);
    EXPECT_FALSE(std::string(local_hostname(t)).empty());
    EXPECT_FALSE(t->error_flag);

    // Comes last because it raises the error flag that the checks above need clear. The failed
    // lookup returns an empty text, not a null pointer.
    EXPECT_STREQ(hostname_to_ip(t, ""), "");
    EXPECT_TRUE(t->error_flag);
    EXPECT_NE(error_message_text(t).view().find("could not be found"), std::string_view::npos);
}

}  // namespace
