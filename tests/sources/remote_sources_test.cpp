// The FTP and HTTP clients and log sources: exact dialogues against scripted peers, and whole
// reads from real servers (pyftpdlib, python3's http.server) on the loopback address.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "control/control_state.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "sources/ftp_log_source.h"
#include "sources/ftp_session.h"
#include "sources/http_log_source.h"
#include "sources/http_session.h"
#include "sources/local_copy.h"
#include "sources/network_peers.h"

namespace {

namespace fs = std::filesystem;

// Copies the characters out, so the result stays valid even when the sstring was a temporary, as
// in message_of.
std::string str(const sstring& s) { return std::string(s.view()); }
std::string message_of(thread_struct* t) { return str(error_message_text(t)); }

// Used by the FTP and HTTP sessions as their last constructor argument and by both log sources as
// read_wait_ms, so changing it changes the wait in each of them.
constexpr int32_t short_wait_ms = 2000;

// Collects what the source delivers until read returns 0. The guard stops a source that never
// reports its end after 100000 rounds, at most 409,600,000 bytes, instead of letting the test
// hang. The returned text does not show whether reading ended normally or by an error, so tests
// that care look at error_flag afterwards.
std::string read_all(log_source& source) {
    std::string all;
    std::vector<char> buffer(4097);
    for (int guard = 0; guard < 100000; ++guard) {
        const int64_t n = source.read(buffer.data(), 4096);
        if (n == 0) break;
        all.append(buffer.data(), static_cast<size_t>(n));
    }
    return all;
}

// Splits at line feeds and sorts, so a comparison does not depend on the order in which a source
// delivers its files. A final line feed adds no empty entry: "b\na\n" gives {"a", "b"}, because
// start then equals the text's size and the loop ends. An empty line in the middle is kept as an
// empty entry.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // Without a final line feed, end is npos and the count given to substr above is clipped at
        // the end of the text. The loop has to stop here, since npos + 1 wraps to 0 and would
        // start again at the first line.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Writes the bytes as one gzip file. gzclose is part of producing it: it flushes the pending
// compressed data and writes the gzip trailer, so the file is complete only after that call.
void put_gzip(const std::string& path, const std::string& bytes) {
    gzFile out = gzopen(path.c_str(), "wb");
    gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(out);
}

// The data directory of the process points into a scratch directory for the test's life.
struct data_directory_guard {
    scratch_directory scratch;
    // Member initializers run before the constructor body, so this holds the directory in force
    // before line-up with the scratch directory begins.
    sstring saved = get_vorivirezirevav_dir();
    data_directory_guard() { set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str())); }
    // A destructor body runs before the members are destroyed, so the process value is put back
    // while the scratch directory object still exists.
    ~data_directory_guard() { set_vorivirezirevav_dir(saved); }
    // Counts the direct entries of TempLogs. A directory that was never made counts as 0, which
    // needs the test below because directory_iterator throws on a missing path.
    size_t temp_logs() const {
        const std::string dir = scratch / "TempLogs";
        if (!fs::exists(dir)) return 0;
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
};

// ---- FTP session against scripted servers ----

// Greets, logs "user"/"secret" in and answers TYPE I; every line the client sent goes to the log.
bool scripted_log_in(scripted_peer& p, peer_connection& c) {
    // A multi-line FTP reply: "220-" opens it and only the line beginning with "220 " ends it. A
    // client that took the first line as the whole greeting would read the later lines as the
    // answer to USER.
    c.send("220-Welcome\r\n    to the test\r\n220 ready\r\n");
    const char* replies[] = {"331 password please\r\n", "230 logged in\r\n", "200 binary\r\n"};
    for (const char* reply : replies) {
        // The replies go out in a fixed order, whatever the client sent, so a wrong command does
        // not stop the script; it shows up when the test compares the log. Lines keep their
        // "\r\n", which means that an empty string stands for no line at all and ends the script.
        const std::string line = c.line();
        p.log += line;
        if (line.empty()) return false;
        c.send(reply);
    }
    return true;
}

// Accepts one data connection after answering PASV with an address the client must not use.
int scripted_passive(scripted_peer& p, peer_connection& c, int& data_listener) {
    // This is the PASV command. The caller must have read everything before it, or the log and the
    // replies shift by one.
    p.log += c.line();
    uint16_t data_port = 0;
    data_listener = listen_on_loopback(data_port);
    c.send("227 Entering Passive Mode (10,255,0,9," + std::to_string(data_port / 256) + "," +
           std::to_string(data_port % 256) + ")\r\n");
    // The caller owns both results: the accepted connection returned here and the listener handed
    // back through data_listener, which it closes itself.
    return accept_one(data_listener);
}

TEST(FtpSession, LogsInWithTheDialogueInOrderAndQuits) {
    test_context ctx;
    scripted_peer peer([](scripted_peer& p) {
        peer_connection c(accept_one(p.listener));
        if (!scripted_log_in(p, c)) return;
        p.log += c.line();
        c.send("221 bye\r\n");
    });
    // Constructing the session performs the complete log-in, from the greeting to TYPE I, so
    // error_flag already tells the outcome on the next line.
    ftp_session session(ctx.t, sstring(peer.address().c_str()), sstring("user"), sstring("secret"), short_wait_ms);
    ASSERT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
    session.quit(true);
    EXPECT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
    // The script runs beside the test and appends to the log until it ends, so the log is read
    // only after the join.
    peer.join();
    EXPECT_EQ(peer.log, "USER user\r\nPASS secret\r\nTYPE I\r\nQUIT\r\n");
}

TEST(FtpSession, LogInFailures) {
    struct Case {
        const char* name;
        const char* greeting;  // null: the server closes at once
        const char* user_reply;
        const char* want;
    };
    // The third case answers USER with 230, a log-in without a password. The session accepts only
    // a request for the password at this point and reports the 230 like any other unexpected
    // reply.
    const Case cases[] = {
        {"closed without a greeting", nullptr, "", "refused the connection"},
        {"busy server", "421 too many users\r\n", "", "Unexpected response from FTP server: 421 too many users"},
        {"no password asked", "220 ok\r\n", "230 welcome\r\n", "Unexpected response from FTP server: 230 welcome"},
        {"user refused", "220 ok\r\n", "530 no\r\n", "Unexpected response from FTP server: 530 no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        scripted_peer peer([&c](scripted_peer& p) {
            peer_connection conn(accept_one(p.listener));
            // Leaving the script destroys conn, which closes the connection before a greeting was
            // sent.
            if (!c.greeting) return;
            conn.send(c.greeting);
            p.log += conn.line();
            conn.send(c.user_reply);
            // Keeps reading until the client is done, so a PASS sent in spite of the refusal would
            // land in the log and fail the last check.
            p.log += conn.rest();
        });
        ftp_session session(ctx.t, sstring(peer.address().c_str()), sstring("u"), sstring("secret"), short_wait_ms);
        ASSERT_TRUE(ctx.t->error_flag);
        EXPECT_NE(message_of(ctx.t).find(c.want), std::string::npos) << message_of(ctx.t);
        // The error text quotes the server's reply; the password given to the session must not
        // appear in it.
        EXPECT_EQ(message_of(ctx.t).find("secret"), std::string::npos);
        session.quit(false);
        peer.join();
        EXPECT_EQ(peer.log.find("PASS"), std::string::npos) << "the sequence stops at the first failure: " << peer.log;
    }
}

TEST(FtpSession, ListingUsesTheControlPeerAndReadsCoalescedRepliesOnce) {
    test_context ctx;
    scripted_peer peer([](scripted_peer& p) {
        peer_connection c(accept_one(p.listener));
        if (!scripted_log_in(p, c)) return;
        p.log += c.line();  // CWD
        c.send("250 ok\r\n");
        int data_listener = -1;
        peer_connection data(scripted_passive(p, c, data_listener));
        p.log += c.line();  // NLST
        // Both replies in one send, before the data: the second must not be lost.
        c.send("150 here it comes\r\n226 done\r\n");
        // Three irregular line ends in one listing: an empty line, which must not become a name, a
        // doubled carriage return, which must be stripped completely, and a last name with no line
        // end, which must still count.
        data.send("a.log\r\n\r\nb.log\r\r\nc.log");
        // On a data connection the close is what marks the end of the listing, so the client can
        // finish only after this.
        data.close();
        ::close(data_listener);
        p.log += c.line();  // CWD: a client that kept 226 for it would take that as a refusal
        c.send("250 ok\r\n");
        p.log += c.rest();
    });
    ftp_session session(ctx.t, sstring(peer.address().c_str()), sstring("user"), sstring("secret"), short_wait_ms);
    ASSERT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
    session.change_directory(sstring("logs"));
    std::vector<sstring> names;
    session.list_file_names(names);
    ASSERT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
    std::vector<std::string> got;
    for (const sstring& n : names) got.push_back(str(n));
    EXPECT_EQ(got, (std::vector<std::string>{"a.log", "b.log", "c.log"}));
    session.change_directory(sstring("more"));
    EXPECT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
    session.quit(false);
    peer.join();
    // The comparison stops before QUIT, because quit(false) leaves the end of the dialogue out of
    // what is tested. Had the second directory change been taken as refused, a "CWD /more" would
    // follow "CWD more" here.
    EXPECT_EQ(peer.log.substr(0, peer.log.find("QUIT")),
              "USER user\r\nPASS secret\r\nTYPE I\r\nCWD logs\r\nPASV\r\nNLST\r\nCWD more\r\n");
}

TEST(FtpSession, RefusedDirectoryRetriesFromTheRootAndRefusedFilesAreFlagged) {
    test_context ctx;
    scripted_peer peer([](scripted_peer& p) {
        peer_connection c(accept_one(p.listener));
        if (!scripted_log_in(p, c)) return;
        p.log += c.line();
        // The refusal of "logs" makes the session try "/logs" on its own. The answer to that
        // second attempt decides, so change_directory ends without an error.
        c.send("550 no such directory\r\n");
        p.log += c.line();
        c.send("250 ok\r\n");
        int data_listener = -1;
        peer_connection data(scripted_passive(p, c, data_listener));
        p.log += c.line();  // NLST
        c.send("550 No files found\r\n");
        data.close();
        ::close(data_listener);
        // Each transfer asks for its own PASV, so the script opens a second listener. The variable
        // is reused, which is why the first listener is closed before this call.
        peer_connection data2(scripted_passive(p, c, data_listener));
        p.log += c.line();  // RETR
        c.send("550 permission denied\r\n");
        data2.close();
        ::close(data_listener);
        p.log += c.rest();
    });
    ftp_session session(ctx.t, sstring(peer.address().c_str()), sstring("user"), sstring("secret"), short_wait_ms);
    session.change_directory(sstring("logs"));
    ASSERT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
    // The list starts with one entry so that a list left alone can be told from one that was
    // cleared.
    std::vector<sstring> names{sstring("kept")};
    session.list_file_names(names);
    ASSERT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
    EXPECT_EQ(names.size(), 1u) << "a 550 listing leaves the list as it was";
    // A refused file sets transfer_refused but raises no error, which lets a caller go on with the
    // next file.
    session.retrieve_file(sstring("secret.log"));
    EXPECT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
    EXPECT_TRUE(session.transfer_refused);
    // An empty name is an error raised before anything is sent: the expected dialogue below has no
    // third PASV and no second RETR.
    session.retrieve_file(sstring(""));
    EXPECT_NE(message_of(ctx.t).find("No file name"), std::string::npos) << message_of(ctx.t);
    clear_error(ctx.t);
    session.quit(false);
    peer.join();
    EXPECT_EQ(peer.log.substr(0, peer.log.find("QUIT")),
              "USER user\r\nPASS secret\r\nTYPE I\r\nCWD logs\r\nCWD /logs\r\nPASV\r\nNLST\r\nPASV\r\nRETR secret.log\r\n");
}

// ---- FTP log source against pyftpdlib ----

// pyftpdlib serving the directory to user "user", password "secret"; RETR of any "refused*"
// file is answered 550.
const char* ftp_server_script = R"(
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
class Handler(FTPHandler):
    def ftp_RETR(self, file):
        if file.split('/')[-1].startswith('refused'):
            self.respond('550 Not allowed.')
            return
        return FTPHandler.ftp_RETR(self, file)
authorizer = DummyAuthorizer()
authorizer.add_user('user', 'secret', sys.argv[1], perm='elr')
Handler.authorizer = authorizer
server = FTPServer(('127.0.0.1', 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)";

// The order of the members matters. They are built in this order, so root exists when prepare
// fills it for the server, and destroyed in reverse, so the server goes before the directory it
// serves.
struct ftp_fixture {
    scratch_directory root;
    data_directory_guard data;
    python_peer server;
    ftp_fixture() : server(ftp_server_script, {prepare(root)}) {}
    // Static because it runs while the fixture is still being built. The returned path becomes the
    // script's first argument, the home directory of the FTP user, so "logs" and "/logs" name the
    // same directory for the client.
    static std::string prepare(const scratch_directory& root) {
        fs::create_directories(root / "logs");
        put_file(root / "logs/access1.log", "a1 one\na1 two\n");
        put_gzip(root / "logs/access2.log.gz", "a2 zipped one\na2 zipped two\n");
        put_file(root / "logs/refused-access3.log", "r3 never read\n");
        put_file(root / "logs/access4.log", "a4 last\n");
        put_file(root / "logs/ACCESS5.log", "upper case name\n");
        put_file(root / "logs/other.txt", "not a log\n");
        return root.path;
    }
    std::unique_ptr<ftp_log_source> source(thread_struct* t, const char* directory, const char* pattern,
                                           bool regexp = false) {
        auto made = std::make_unique<ftp_log_source>(t, sstring(server.address().c_str()), sstring("user"),
                                                     sstring("secret"), sstring(directory), sstring(pattern), regexp,
                                                     false);
        // Set after construction and before the tests call open, so the listing and the transfers
        // use the short wait.
        made->read_wait_ms = short_wait_ms;
        return made;
    }
};

TEST(FtpSource, ReadsEveryMatchingFilePlainAndCompressedAndSkipsRefusedOnes) {
    ftp_fixture f;
    ASSERT_TRUE(f.server.started()) << "pyftpdlib (python3-pyftpdlib) is installed by scripts/setup.sh";
    test_context ctx;
    auto source = f.source(ctx.t, "logs", "*access*.log*");
    ASSERT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
    source->open();
    ASSERT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
    // The four are access1.log, access2.log.gz, refused-access3.log and access4.log. ACCESS5.log
    // differs in case and other.txt lacks the pattern's text. The refused file counts as a match
    // because its refusal comes only when it is fetched, so the lines below stem from three files.
    EXPECT_EQ(source->matches(), 4) << "names are compared with their case";
    const std::string all = read_all(*source);
    EXPECT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
    EXPECT_EQ(sorted_lines(all), (std::vector<std::string>{"a1 one", "a1 two", "a2 zipped one", "a2 zipped two",
                                                           "a4 last"}));
    source->close();
    EXPECT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
    EXPECT_EQ(f.data.temp_logs(), 0u) << "local copies are deleted";
}

TEST(FtpSource, ChoosingFiles) {
    ftp_fixture f;
    ASSERT_TRUE(f.server.started());
    struct Case {
        const char* directory;
        const char* pattern;
        bool regexp;
        int want_matches;  // -1: the open fails with no matching files
    };
    // "access?.log" finds access1.log and access4.log: the pattern must cover the whole name,
    // which leaves out access2.log.gz and refused-access3.log. The regular expression
    // "^ACCESS[0-9]" finds ACCESS5.log although it says nothing about the rest of the name, so it
    // need not cover the whole of it.
    const Case cases[] = {
        {"logs", "access1.log", false, 1},      // a literal name matches exactly that name
        {"logs", "access1.lo", false, -1},      // and nothing that merely contains it
        {"logs", "access?.log", false, 2},
        {"logs", "^ACCESS[0-9]", true, 1},
        {"logs", "*.LOG", false, -1},           // case-sensitive
        {"/logs", "*.txt", false, 1},
        {"nosuchdir", "*", false, -2},          // -2: the directory change fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.directory) + " " + c.pattern);
        test_context ctx;
        auto source = f.source(ctx.t, c.directory, c.pattern, c.regexp);
        source->open();
        if (c.want_matches >= 0) {
            EXPECT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
            EXPECT_EQ(source->matches(), c.want_matches);
        } else {
            ASSERT_TRUE(ctx.t->error_flag);
            const char* want = c.want_matches == -1 ? "matches" : "Unexpected response from FTP server: 550";
            EXPECT_NE(message_of(ctx.t).find(want), std::string::npos) << message_of(ctx.t);
            // The expected error is cleared before close, and the flag is cleared again after it,
            // so this test judges open alone.
            clear_error(ctx.t);
        }
        source->close();
        clear_error(ctx.t);
    }
}

TEST(FtpSource, ShowMatchesRequestOpensWithoutMatches) {
    ftp_fixture f;
    ASSERT_TRUE(f.server.started());
    test_context ctx;
    // With this request variable an empty set of matches is no error, unlike the "*.LOG" case
    // above, where open fails. It has to be set before open, and reading then delivers nothing.
    ctx.globals.control->request.cgi_variables[sstring("showmatches")] = "1";
    auto source = f.source(ctx.t, "logs", "*.none");
    source->open();
    EXPECT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
    EXPECT_EQ(read_all(*source), "");
    source->close();
}

// ---- Local copies ----

TEST(LocalCopy, OnlySafeBaseNamesBecomeFilesInTempLogs) {
    data_directory_guard data;
    struct Case {
        const char* remote;
        const char* want_prefix;  // null: refused
    };
    const Case cases[] = {
        {"access.log.gz", "access.log.gz"},
        {"/var/log/../../etc/access.gz", "access.gz"},
        {"..", nullptr},
        {"logs/..", nullptr},
        {"dir/", nullptr},
        {"bad\x1bname.gz", nullptr},
        {"bad\rname.gz", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        test_context ctx;
        local_copy copy;
        // Only the part after the last slash counts: "/var/log/../../etc/access.gz" becomes
        // "access.gz", so the remote path cannot lead out of TempLogs. What remains is refused
        // when it is empty, "..", or holds a control character.
        const bool made = copy.create(ctx.t, sstring(c.remote));
        EXPECT_EQ(made, c.want_prefix != nullptr);
        EXPECT_EQ(ctx.t->error_flag, c.want_prefix == nullptr);
        if (!made) continue;
        const fs::path path(str(copy.path()));
        EXPECT_EQ(path.parent_path().string(), data.scratch / "TempLogs");
        // rfind with position 0 tests whether the name starts with the prefix. More may follow it,
        // since create adds to the name to keep copies apart.
        EXPECT_EQ(path.filename().string().rfind(c.want_prefix, 0), 0u) << path;
        ASSERT_TRUE(copy.write(ctx.t, "abc", 3));
        // The contents are compared only after finish_writing; before it the bytes need not have
        // reached the file.
        ASSERT_TRUE(copy.finish_writing(ctx.t));
        EXPECT_EQ(file_bytes(path.string()), "abc");
        local_copy second;  // the same name in the same second gets a file of its own
        ASSERT_TRUE(second.create(ctx.t, sstring(c.remote)));
        EXPECT_NE(str(second.path()), str(copy.path()));
        copy.remove();
        EXPECT_FALSE(fs::exists(path));
    }
    // The second copy of each round was never removed by name, so a count of 0 also shows that a
    // copy deletes its file when it is destroyed.
    EXPECT_EQ(data.temp_logs(), 0u);
}

TEST(LocalCopy, ALinkPlantedAtTheNameIsNeverWrittenThrough) {
    data_directory_guard data;
    test_context ctx;
    fs::create_directories(data.scratch / "TempLogs");
    put_file(data.scratch / "target", "keep");
    // Copies are named by the base name followed by the time in seconds, for example
    // x.gz1700000000. The link takes the name that create would try first within this second, so
    // create has to notice it and choose another.
    const std::string planted = data.scratch / ("TempLogs/x.gz" + std::to_string(std::time(nullptr)));
    fs::create_symlink(data.scratch / "target", planted);
    local_copy copy;
    ASSERT_TRUE(copy.create(ctx.t, sstring("x.gz"))) << message_of(ctx.t);
    EXPECT_NE(str(copy.path()), planted);
    copy.write(ctx.t, "new", 3);
    copy.finish_writing(ctx.t);
    // Had the copy been opened through the link, the target would now hold "new".
    EXPECT_EQ(file_bytes(data.scratch / "target"), "keep");
}

// ---- HTTP ----

// A server that answers one request with the given head and body, then stays silent until the
// client closes; the request is logged.
void answer_once(scripted_peer& p, const std::string& response) {
    peer_connection c(accept_one(p.listener));
    // Takes the request head line by line up to the blank line, which arrives as "\r\n". An empty
    // string means the client has gone, and ends the loop as well.
    for (;;) {
        const std::string line = c.line();
        p.log += line;
        if (line.empty() || line == "\r\n") break;
    }
    c.send(response);
    // Holds the connection open after the response. A client that waited for the server to close,
    // rather than counting to Content-Length, would be stuck here until its own time limit.
    c.rest();
}

TEST(HttpSession, ResponseHeads) {
    struct Case {
        const char* name;
        std::string response;
        const char* want_error;  // null: the body is read
        bool want_failed;
    };
    // Two cases fix how literally the head is read. Any "200" in the status line counts as
    // success, even in "404 Not 200 here", and the header name is compared with its case, so
    // "content-length" is reported as missing.
    const Case cases[] = {
        {"body ends at its length though the server keeps the connection",
         "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nServer: x\r\n\r\nl1\nl2\n", nullptr, false},
        {"200 anywhere in the status line", "HTTP/1.1 404 Not 200 here\r\nContent-Length: 6\r\n\r\nl1\nl2\n", nullptr,
         false},
        {"missing file", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", nullptr, true},
        {"lower-case header", "HTTP/1.1 200 OK\r\ncontent-length: 6\r\n\r\nl1\nl2\n",
         "No Content-Length in response from HTTP server", false},
        {"chunked without length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nl1\nl2\n\r\n0\r\n\r\n",
         "No Content-Length in response from HTTP server", false},
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\nl1\nl2\n", "ended the response after 6",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        // The script is chosen by the case's name, so renaming that case in the table also changes
        // how its server behaves.
        const bool cut = std::string(c.name) == "body cut short";
        scripted_peer peer([&c, cut](scripted_peer& p) {
            if (cut) {
                peer_connection conn(accept_one(p.listener));
                // A blank line is two characters and a closed connection gives none, so both end
                // the loop.
                while (conn.line().size() > 2) {
                }
                conn.send(c.response);
                return;  // closes after too few bytes
            }
            answer_once(p, c.response);
        });
        http_session session(ctx.t, sstring(peer.address().c_str()), short_wait_ms);
        ASSERT_FALSE(ctx.t->error_flag);
        session.send_get_request(sstring("/logs/access.log"));
        char body[100];
        int64_t got = 0;
        // The body is read only after a successful head. Asking for 4 bytes at a time makes the
        // 6-byte body take more than one read, and the buffer of 100 holds even the 60 bytes that
        // the last case announces.
        if (!ctx.t->error_flag && !session.request_failed) {
            int64_t n;
            while ((n = session.read_body(body + got, 4)) > 0) got += n;
        }
        // A missing file and an error are separate outcomes: the 404 sets request_failed and
        // leaves error_flag clear.
        EXPECT_EQ(session.request_failed, c.want_failed);
        if (c.want_error) {
            ASSERT_TRUE(ctx.t->error_flag);
            EXPECT_NE(message_of(ctx.t).find(c.want_error), std::string::npos) << message_of(ctx.t);
        } else {
            EXPECT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
            if (!c.want_failed) { EXPECT_EQ(std::string(body, static_cast<size_t>(got)), "l1\nl2\n"); }
        }
        session.close_connection();
        peer.join();
        if (!cut) {
            EXPECT_EQ(peer.log, "GET /logs/access.log HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        }
    }
}

TEST(HttpSession, APathWithALineBreakIsNeverSent) {
    test_context ctx;
    scripted_peer peer([](scripted_peer& p) {
        peer_connection c(accept_one(p.listener));
        // Records whatever arrives until the client closes, so even a partial request would be
        // seen.
        p.log = c.rest();
    });
    http_session session(ctx.t, sstring(peer.address().c_str()), short_wait_ms);
    // Sent as it is, this path would end its own request line, add a Host header and begin a
    // second GET. The session raises an error instead and sends nothing.
    session.send_get_request(sstring("/a.log HTTP/1.1\r\nHost: evil\r\n\r\nGET /b.log"));
    EXPECT_TRUE(ctx.t->error_flag);
    // The script waits in rest() until the connection closes, so this has to come before the join.
    session.close_connection();
    peer.join();
    EXPECT_EQ(peer.log, "");
}

TEST(HttpSource, ReadsPlainAndCompressedFilesFromARealServer) {
    scratch_directory root;
    fs::create_directories(root / "logs");
    put_file(root / "logs/access.log", "h1 one\nh1 two\n");
    put_gzip(root / "logs/access.log.gz", "h2 zipped\n");
    data_directory_guard data;
    python_peer server(http_server_script, {root.path});
    ASSERT_TRUE(server.started());
    struct Case {
        const char* path;
        const char* want;  // null: fails at the first read
    };
    const Case cases[] = {
        {"/logs/access.log", "h1 one\nh1 two\n"},
        {"/logs/access.log.gz", "h2 zipped\n"},
        {"/logs/missing.log", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        test_context ctx;
        http_log_source source(ctx.t, sstring(server.address().c_str()), sstring(c.path), false);
        source.read_wait_ms = short_wait_ms;
        source.open();
        ASSERT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
        // Opening a missing file is no error yet: the source merely has no items, and the failure
        // is raised by the first read.
        EXPECT_EQ(source.items().size(), c.want ? 1u : 0u);
        const std::string all = read_all(source);
        if (c.want) {
            EXPECT_FALSE(ctx.t->error_flag) << message_of(ctx.t);
            EXPECT_EQ(all, c.want);
        } else {
            ASSERT_TRUE(ctx.t->error_flag);
            // The expected text stops after the colon because the port that follows differs from
            // run to run.
            EXPECT_NE(message_of(ctx.t).find("No such file /logs/missing.log on HTTP server 127.0.0.1:"),
                      std::string::npos)
                << message_of(ctx.t);
        }
        source.close();
        EXPECT_EQ(data.temp_logs(), 0u);
    }
}

}  // namespace
