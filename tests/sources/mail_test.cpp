// The reply reader shared by FTP and SMTP, the SMTP client, the picture parts of a mailed view
// and base64, against scripted peers and a real aiosmtpd on the loopback address.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/error_trace.h"
#include "core/output.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "core/text_formats.h"
#include "core/unix_socket.h"
#include "platform/files.h"
#include "platform/system_info.h"
#include "sources/base64.h"
#include "sources/network_peers.h"
#include "sources/server_response.h"
#include "sources/services.h"

namespace {

std::string str(const sstring& s) { return std::string(s.view()); }

// ---- Base64 ----

std::string encode_bytes(thread_struct* t, const std::string& bytes) {
    scratch_directory dir;
    put_file(dir / "in", bytes);
    os_file file;
    EXPECT_EQ(file.open_read((dir / "in").c_str()), 0);
    page_buffer out(t, 16);
    EXPECT_TRUE(base64_encode_file(t, file, sstring("in"), out));
    return out.text();
}

// "xxx" encodes as "eHh4": 54 bytes of 'x' fill one line of 72 characters.
std::string line_of_x() {
    std::string line;
    for (int i = 0; i < 18; ++i) line += "eHh4";
    return line;
}

TEST(Base64, EncodesFilesInLinesOf72Characters) {
    test_context ctx;
    struct Case {
        const char* name;
        std::string bytes;
        std::string want;
    };
    const Case cases[] = {
        {"empty file", "", "\r\n"},
        {"one byte: two fill characters", "M", "TQ==\r\n"},
        {"two bytes: one fill character", "Ma", "TWE=\r\n"},
        {"whole group", "Man", "TWFu\r\n"},
        {"high bits", std::string("\xff\xfe\x00", 3), "//4A\r\n"},
        {"54 bytes fill exactly one line", std::string(54, 'x'), line_of_x() + "\r\n"},
        {"55 bytes start a second line", std::string(55, 'x'), line_of_x() + "\r\neA==\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_bytes(ctx.t, c.bytes), c.want) << c.name;
}

TEST(Base64, LongFilesRoundTripAcrossReadBlocks) {
    test_context ctx;
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7 % 256);  // crosses 256-byte blocks
    const std::string encoded = encode_bytes(ctx.t, bytes);
    std::string joined;
    size_t start = 0;
    while (start < encoded.size()) {
        const size_t end = encoded.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 72u);
        if (end + 2 < encoded.size()) { EXPECT_EQ(end - start, 72u) << "only the last line may be short"; }
        joined += encoded.substr(start, end - start);
        start = end + 2;
    }
    std::vector<char> out(joined.size() + 1);
    ASSERT_EQ(base64_decode(joined.c_str(), out.data()), 1000);
    EXPECT_EQ(std::string(out.data(), 1000), bytes);
}

TEST(Base64, DecodesWholeGroupsAndRefusesBrokenText) {
    struct Case {
        const char* text;
        int64_t want_count;
        const char* want_bytes;
    };
    const Case cases[] = {
        {"", 0, ""},           {"TWFu", 3, "Man"},  {"TWE=", 2, "Ma"},    {"TQ==", 1, "M"},
        {"TWFuTWE=", 5, "ManMa"},
        {"TWF", -1, ""},       // not whole groups
        {"TW u", -1, ""},      // blanks are not skipped
        {"TQ==TWFu", -1, ""},  // fill characters only at the end
        {"T===", -1, ""},      {"TW=u", -1, ""},    {"TWF*", -1, ""},
    };
    for (const Case& c : cases) {
        char out[32];
        std::memset(out, 'z', sizeof out);
        const int64_t count = base64_decode(c.text, out);
        EXPECT_EQ(count, c.want_count) << c.text;
        if (count >= 0) {
            EXPECT_EQ(std::string(out, static_cast<size_t>(count)), c.want_bytes) << c.text;
            EXPECT_EQ(out[count], '\0') << c.text;
        } else {
            EXPECT_EQ(out[0], '\0') << c.text;
        }
    }
}

// ---- The reply reader ----

TEST(ServerReplies, ReadsWholeRepliesAndKeepsWhatFollows) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // sent one after another
        const char* prefix1;
        const char* prefix2;
        const char* want_reply;           // "" when refused
        const char* want_next;            // the reply read next with prefix "2", or null
    };
    const Case cases[] = {
        {"single line", {"220 ready\r\n"}, "220", nullptr, "220 ready\r\n", nullptr},
        {"two replies in one receive", {"150 opening\r\n226 done\r\n"}, "1", nullptr, "150 opening\r\n",
         "226 done\r\n"},
        {"reply in pieces", {"22", "0 rea", "dy\r\n"}, "220", nullptr, "220 ready\r\n", nullptr},
        {"multi-line greeting", {"220-Welcome\r\n", "text line\r\n220 ready\r\n"}, "220", nullptr,
         "220-Welcome\r\ntext line\r\n220 ready\r\n", nullptr},
        {"multi-line ends with another code", {"230-hello\r\n230-more\r\n231 ok\r\n"}, "23", nullptr,
         "230-hello\r\n230-more\r\n231 ok\r\n", nullptr},
        {"second accepted prefix", {"550 no files\r\n"}, "150", "550", "550 no files\r\n", nullptr},
        {"bare line feeds", {"250 ok\n200 next\n"}, "250", nullptr, "250 ok\r\n", "200 next\r\n"},
        {"wrong code refused", {"530 not logged in\r\n"}, "230", nullptr, "", nullptr},
        {"user answered 230 where 331 was wanted", {"230 no password needed\r\n"}, "331", nullptr, "", nullptr},
        {"digit line inside a multi-line reply refused", {"220-a\r\n421 bye\r\n"}, "220", nullptr, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        scripted_peer peer([&](scripted_peer& p) {
            peer_connection connection(accept_one(p.listener));
            for (const std::string& piece : c.pieces) {
                connection.send(piece);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            connection.rest();
        });
        auto socket = open_socket(ctx.t, "127.0.0.1", peer.port, false, true);
        ASSERT_FALSE(ctx.t->error_flag);
        socket->read_wait_ms = 2000;
        const sstring reply = read_server_response(ctx.t, *socket, "FTP", true, c.prefix1, c.prefix2);
        EXPECT_EQ(str(reply), c.want_reply);
        if (*c.want_reply) {
            EXPECT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
        } else {
            ASSERT_TRUE(ctx.t->error_flag);
            EXPECT_TRUE(socket->failed);
            EXPECT_NE(str(error_message_text(ctx.t)).find("Unexpected response from FTP server: "), std::string::npos)
                << error_message_text(ctx.t);
            clear_error(ctx.t);
        }
        if (c.want_next) { EXPECT_EQ(str(read_server_response(ctx.t, *socket, "FTP", true, "2")), c.want_next); }
        socket->close();
    }
}

TEST(ServerReplies, ASilentOrClosingPeerEndsTheReadWithAnError) {
    for (bool close_early : {true, false}) {
        SCOPED_TRACE(close_early ? "peer closes" : "peer stays silent");
        test_context ctx;
        scripted_peer peer([&](scripted_peer& p) {
            peer_connection connection(accept_one(p.listener));
            connection.send("220-partial\r\n");
            if (!close_early) connection.rest();
        });
        auto socket = open_socket(ctx.t, "127.0.0.1", peer.port, false, true);
        socket->read_wait_ms = 300;
        sstring received;
        EXPECT_EQ(str(read_server_response(ctx.t, *socket, "SMTP", true, "220", nullptr, nullptr, &received)), "");
        ASSERT_TRUE(ctx.t->error_flag);
        EXPECT_NE(str(error_message_text(ctx.t)).find("The SMTP server closed the connection or sent no complete"),
                  std::string::npos)
            << error_message_text(ctx.t);
        EXPECT_EQ(str(received), "220-partial\r\n");
        EXPECT_TRUE(socket->failed);
        socket->close();
    }
}

TEST(ServerReplies, CommandsWithLineBreaksAreNeverSentAndPasswordsNeverShown) {
    test_context ctx;
    scripted_peer peer([](scripted_peer& p) {
        peer_connection connection(accept_one(p.listener));
        p.log = connection.rest();
    });
    auto socket = open_socket(ctx.t, "127.0.0.1", peer.port, false, true);
    const char* refused[] = {"USER a\r\nDELE x", "PASS sec\nret", "RCPT TO:<a@b>\rDATA"};
    for (const char* command : refused) {
        send_server_command(ctx.t, *socket, "FTP", sstring(command));
        ASSERT_TRUE(ctx.t->error_flag) << command;
        const std::string message = str(error_message_text(ctx.t));
        EXPECT_EQ(message.find("sec"), std::string::npos) << "a password never appears: " << message;
        clear_error(ctx.t);
    }
    send_server_command(ctx.t, *socket, "FTP", sstring("NOOP"));
    EXPECT_FALSE(ctx.t->error_flag);
    socket->close();
    peer.join();
    EXPECT_EQ(peer.log, "NOOP\r\n");
}

TEST(ServerReplies, HostAndPort) {
    struct Case {
        const char* server;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"mail.example.com", true, "mail.example.com", 25}, {"10.0.0.1:2525", true, "10.0.0.1", 2525},
        {"h:65535", true, "h", 65535},  {"h:0", false, "", 0},  {"h:65536", false, "", 0},
        {"h:", false, "", 0},           {"h:25x", false, "", 0}, {"h:-1", false, "", 0},
    };
    for (const Case& c : cases) {
        test_context ctx;
        sstring host;
        uint16_t port = 0;
        EXPECT_EQ(split_host_and_port(ctx.t, sstring(c.server), 25, host, port), c.ok) << c.server;
        EXPECT_EQ(ctx.t->error_flag, !c.ok) << c.server;
        if (c.ok) {
            EXPECT_EQ(str(host), c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

// ---- SMTP ----

// A mail server that takes one message and logs every line the client sent.
void accept_one_message(scripted_peer& p, const char* data_reply = "354 go ahead\r\n") {
    peer_connection connection(accept_one(p.listener));
    connection.send("220 mail ready\r\n");
    for (;;) {
        const std::string line = connection.line();
        p.log += line;
        if (line.empty()) return;
        if (line == "DATA\r\n") {
            connection.send(data_reply);
            if (data_reply[0] != '3') continue;
            for (;;) {
                const std::string body_line = connection.line();
                p.log += body_line;
                if (body_line.empty() || body_line == ".\r\n") break;
            }
            connection.send("250 queued\r\n");
            continue;
        }
        connection.send("250 ok\r\n");
    }
}

// The Date and Message-ID lines that every message starts with are cut from the text after
// "DATA\r\n" and handed back; the rest of the text is left as it came.
std::string cut_origin_lines(std::string& log, std::string& message_id) {
    static const std::regex origin("DATA\r\nDate: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"
                                   "Message-ID: (<[0-9a-f]{32}@[A-Za-z0-9.-]+>)\r\n");
    std::smatch found;
    if (!std::regex_search(log, found, origin)) return "no Date and Message-ID lines: " + log;
    message_id = found[1];
    log.replace(static_cast<size_t>(found.position(0)), static_cast<size_t>(found.length(0)), "DATA\r\n");
    return "";
}

TEST(Smtp, DialogueAndBodyBytes) {
    struct Case {
        const char* name;
        const char* recipients;
        const char* message;
        std::string want_rcpt;
        std::string want_body;
    };
    const Case cases[] = {
        {"two recipients in order", "first@example.com,second@example.com", "Subject: s\n\nhello\n",
         "RCPT TO:<first@example.com>\r\nRCPT TO:<second@example.com>\r\n", "Subject: s\r\n\r\nhello\r\n"},
        {"an empty recipient is sent as it is", "a@x,,b@x", "x\n", "RCPT TO:<a@x>\r\nRCPT TO:<>\r\nRCPT TO:<b@x>\r\n",
         "x\r\n"},
        {"CR LF line ends stay single", "a@x", "one\r\ntwo\r\n", "RCPT TO:<a@x>\r\n", "one\r\ntwo\r\n"},
        {"a lone CR stays", "a@x", "one\rtwo\n", "RCPT TO:<a@x>\r\n", "one\rtwo\r\n"},
        {"leading dots are doubled", "a@x", ".hidden\nnot.here\n.\n", "RCPT TO:<a@x>\r\n",
         "..hidden\r\nnot.here\r\n..\r\n"},
        {"a body without a final line end gets one", "a@x", "Subject: s\n\nno end", "RCPT TO:<a@x>\r\n",
         "Subject: s\r\n\r\nno end\r\n"},
    };
    std::set<std::string> message_ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        scripted_peer peer([](scripted_peer& p) { accept_one_message(p); });
        ctx.config.smtp_server_hostname = peer.address().c_str();
        ctx.config.return_address = "stats@example.com";
        send_smtp_message(ctx.t, c.recipients, c.message);
        EXPECT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
        peer.join();
        std::string message_id;
        EXPECT_EQ(cut_origin_lines(peer.log, message_id), "") << "every message says when it was sent and who it is";
        message_ids.insert(message_id);
        const std::string want = "HELO " + local_host_name() + "\r\nMAIL FROM:<stats@example.com>\r\n" + c.want_rcpt +
                                 "DATA\r\n" + c.want_body + ".\r\n";
        EXPECT_EQ(peer.log, want);
    }
    EXPECT_EQ(message_ids.size(), std::size(cases)) << "no two messages share an identifier";
}

TEST(Smtp, FailuresStopTheDialogueWithAClearError) {
    struct Case {
        const char* name;
        const char* server;       // null: the scripted peer
        const char* data_reply;
        const char* return_address;
        const char* want_message;
        const char* want_log_end;  // the last line the peer saw, or null
    };
    const Case cases[] = {
        {"no server set", "", "", "a@x", "You need to specify an SMTP server", nullptr},
        {"nothing listening names the real port", "127.0.0.1:1", "", "a@x",
         "The mail server 127.0.0.1:1 refused the connection (port 1)", nullptr},
        {"DATA refused", nullptr, "554 no thanks\r\n", "a@x", "Unexpected response from SMTP server: 554 no thanks",
         "DATA\r\n"},
        {"line break in the sender", nullptr, "354 go\r\n", "a@x>\r\nRCPT TO:<victim@y", "line break", "HELO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        const char* data_reply = c.data_reply;
        scripted_peer peer([data_reply](scripted_peer& p) {
            if (*data_reply) accept_one_message(p, data_reply);
        });
        ctx.config.smtp_server_hostname = c.server ? c.server : peer.address().c_str();
        ctx.config.return_address = c.return_address;
        send_smtp_message(ctx.t, "to@example.com", "body\n");
        ASSERT_TRUE(ctx.t->error_flag);
        EXPECT_NE(str(error_message_text(ctx.t)).find(c.want_message), std::string::npos) << error_message_text(ctx.t);
        peer.join();
        if (c.want_log_end) {
            EXPECT_EQ(peer.log.find(".\r\n"), std::string::npos) << "no message went out: " << peer.log;
            EXPECT_NE(peer.log.rfind(c.want_log_end), std::string::npos) << peer.log;
            EXPECT_EQ(peer.log.find("victim"), std::string::npos) << peer.log;
        }
    }
}

TEST(Smtp, AMultipartMessageReachesARealMailServer) {
    test_context ctx;
    scratch_directory spool;
    python_peer server(smtp_server_script, {spool.path});
    ASSERT_TRUE(server.started()) << "aiosmtpd (python3-aiosmtpd) is installed by scripts/setup.sh";
    scratch_directory pictures;
    put_file(pictures / "graph.gif", std::string(55, 'x'));
    page_buffer parts(ctx.t, 64);
    ctx.globals.mailed_pictures = &parts;
    for (int shown = 0; shown < 3; ++shown) add_email_image_part(ctx.t, (pictures / "graph.gif").c_str(), "graph.gif");
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    const std::string message = "Subject: view\nTo: a@example.com,b@example.com\nMIME-Version: 1.0\n"
                                "Content-Type: multipart/related; boundary=\"==boundary-1\"\n\n"
                                "--==boundary-1\nContent-Type: text/html\n\n<p>.dot line</p>\n.starts with a dot\n" +
                                std::string(parts.text()) + "--==boundary-1--\n";
    ctx.config.smtp_server_hostname = server.address().c_str();
    ctx.config.return_address = "stats@example.com";
    send_smtp_message(ctx.t, "a@example.com,b@example.com", message.c_str());
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    ctx.globals.mailed_pictures = nullptr;

    const std::string got = file_bytes(spool / "message1");
    EXPECT_EQ(got.substr(0, got.find("DATA\n")), "FROM stats@example.com\nTO a@example.com\nTO b@example.com\n");
    std::string want_content;
    for (char ch : message) {
        if (ch == '\n' && (want_content.empty() || want_content.back() != '\r')) want_content += '\r';
        want_content += ch;
    }
    const std::string content = got.substr(got.find("DATA\n") + 5);
    EXPECT_TRUE(std::regex_search(content, std::regex("^Date: [^\r\n]+\r\nMessage-ID: <[^>\r\n]+>\r\n"))) << content;
    EXPECT_EQ(content.substr(content.find(">\r\n") + 3), want_content) << "the server undoes the doubled dots";
    size_t parts_seen = 0;
    for (size_t at = got.find("Content-Location: graph.gif"); at != std::string::npos;
         at = got.find("Content-Location: graph.gif", at + 1))
        ++parts_seen;
    EXPECT_EQ(parts_seen, 1u) << "a picture shown three times goes once";
}

TEST(MailPictures, OnePartPerNameWithItsContentId) {
    test_context ctx;
    scratch_directory pictures;
    put_file(pictures / "a.gif", std::string(54, 'x'));
    page_buffer parts(ctx.t, 16);
    add_email_image_part(ctx.t, (pictures / "a.gif").c_str(), "a.gif");
    EXPECT_FALSE(ctx.t->error_flag) << "no view is being mailed: nothing to do";
    ctx.globals.mailed_pictures = &parts;
    add_email_image_part(ctx.t, (pictures / "a.gif").c_str(), "a.gif");
    add_email_image_part(ctx.t, (pictures / "a.gif").c_str(), "a.gif");
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    EXPECT_EQ(std::string(parts.text()),
              "--==boundary-1\nContent-Type: image/gif; name=\"a.gif\"\nContent-Location: a.gif\n"
              "Content-Description: a.gif\nContent-Id: <" +
                  str(md5_hex_string(sstring("a.gif"))) +
                  ">\nContent-Transfer-Encoding: base64\nContent-Disposition: inline; filename=\"a.gif\"\n\n" + line_of_x() +
                  "\r\n");

    const size_t before = parts.length();
    add_email_image_part(ctx.t, (pictures / "missing.gif").c_str(), "missing.gif");
    ASSERT_TRUE(ctx.t->error_flag);
    EXPECT_NE(str(error_message_text(ctx.t)).find("missing.gif"), std::string::npos);
    clear_error(ctx.t);
    EXPECT_EQ(parts.length(), before) << "nothing of a picture that cannot be read";
    add_email_image_part(ctx.t, (pictures / "a.gif").c_str(), "x.gif\r\nBcc: y@z");
    EXPECT_TRUE(ctx.t->error_flag) << "a name that would break the header lines";
    EXPECT_EQ(parts.length(), before);
    ctx.globals.mailed_pictures = nullptr;
}

}  // namespace
