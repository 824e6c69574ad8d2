// Databases built from logs on other machines, as a user runs it: the real program reads the log
// source of an FTP URL from pyftpdlib and of an HTTP URL from python3's http.server on the
// loopback address, and its totals are checked against a count of the same lines.
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "logproc/build_sandbox.h"
#include "sources/network_peers.h"

namespace {

using namespace build_test;

void write_lines(const std::string& path, int first, int last) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary);
    append_lines(path, first, last);
}

void write_gzip_lines(const std::string& path, int first, int last) {
    std::string text;
    for (int n = first; n <= last; ++n) text += combined_line(n).text + "\n";
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
    gzclose(out);
}

// pyftpdlib serving the directory (argument 1) to the anonymous user the client logs in as;
// every byte of the control connections goes to the file (argument 2), and a RETR of a name
// with "refused" in it is answered 550.
const char* ftp_server_script = R"(
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
class Handler(FTPHandler):
    def recv(self, size):
        data = FTPHandler.recv(self, size)
        with open(sys.argv[2], 'ab') as f:
            f.write(data)
        return data
    def ftp_RETR(self, file):
        if 'refused' in file:
            self.respond('550 Not allowed.')
            return
        return FTPHandler.ftp_RETR(self, file)
authorizer = DummyAuthorizer()
authorizer.add_user('ftp', 'anonusr@', sys.argv[1], perm='elr')
Handler.authorizer = authorizer
server = FTPServer(('127.0.0.1', 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)";

TEST(RemoteLogBuild, FtpSourceCountsEveryMatchingFileAndSkipsARefusedOne) {
    build_sandbox box;
    const std::string served = box.root() + "/served", dialogue = box.root() + "/dialogue";
    write_lines(served + "/logs/access1.log", 1, 10);
    write_gzip_lines(served + "/logs/access2.log.gz", 11, 20);
    write_lines(served + "/logs/access3-refused.log", 21, 30);
    write_lines(served + "/logs/access4.log", 31, 35);
    write_lines(served + "/logs/other.log", 36, 40);
    python_peer server(ftp_server_script, {served, dialogue});
    ASSERT_TRUE(server.started()) << "pyftpdlib (python3-pyftpdlib) is installed by scripts/setup.sh";

    box.write_config("remote", combined_config("remote", "ftp://" + server.address() + "/logs/access*.log*",
                                               host_as_visitor_id));
    const program_result r = box.must_run({"-rfcf", "remote", "-cm", "cd"});
    expect_totals(box.totals("remote"), count_lines({{1, 20}, {31, 35}}), r.out + r.err);

    // Every command ends in CR LF, and the session goes in the order of the protocol.
    const std::string sent = program_sandbox::read_file(dialogue);
    std::vector<std::string> commands;
    for (size_t start = 0; start < sent.size();) {
        const size_t end = sent.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "unterminated command: " << sent.substr(start);
        commands.push_back(sent.substr(start, end - start));
        EXPECT_EQ(commands.back().find('\n'), std::string::npos) << commands.back();
        start = end + 2;
    }
    const std::vector<std::string> opening = {"USER ftp", "PASS anonusr@", "TYPE I", "CWD logs", "PASV", "NLST"};
    ASSERT_GE(commands.size(), opening.size()) << sent;
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + opening.size()), opening) << sent;
    size_t next = opening.size();
    for (const char* file : {"access1.log", "access2.log.gz", "access3-refused.log", "access4.log"}) {
        bool found = false;
        for (; next < commands.size() && !found; ++next) found = commands[next] == std::string("RETR ") + file;
        EXPECT_TRUE(found) << file << " retrieved in list order: " << sent;
    }
    EXPECT_EQ(sent.find("RETR other.log"), std::string::npos) << sent;
    EXPECT_EQ(commands.back(), "QUIT") << sent;
}

TEST(RemoteLogBuild, HttpSourceCountsTheFile) {
    build_sandbox box;
    const std::string served = box.root() + "/served";
    write_lines(served + "/logs/access.log", 1, 25);
    python_peer server(http_server_script, {served});
    ASSERT_TRUE(server.started());
    box.write_config("remote",
                     combined_config("remote", "http://" + server.address() + "/logs/access.log", host_as_visitor_id));
    const program_result r = box.must_run({"-rfcf", "remote", "-cm", "cd"});
    expect_totals(box.totals("remote"), count_lines(1, 25), r.out + r.err);
}

TEST(RemoteLogBuild, HttpReplyWithoutTheExactContentLengthHeaderFails) {
    build_sandbox box;
    // Answers every request with a head whose length line is not written "Content-Length: ".
    scripted_peer peer([](scripted_peer& self) {
        // The first wait covers the program's start on a loaded machine; the test's shutdown of
        // the listener ends the last one.
        for (int fd, wait = 90000; (fd = accept_one(self.listener, wait)) >= 0; wait = 5000) {
            peer_connection connection(fd);
            while (connection.line().size() > 2) {
            }
            const std::string body = combined_line(1).text + "\n";
            connection.send("HTTP/1.0 200 OK\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        }
    });
    box.write_config("remote", combined_config("remote", "http://" + peer.address() + "/logs/access.log"));
    const program_result r = box.run({"-rfcf", "remote", "-cm", "cd"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE((r.out + r.err).find("No Content-Length in response from HTTP server"), std::string::npos)
        << r.out << r.err;
    ::shutdown(peer.listener, SHUT_RDWR);
}

}  // namespace
