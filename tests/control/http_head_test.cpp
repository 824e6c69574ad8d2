// Page heads in the built-in web server, in a CGI run and where none may be written; page ends
// and the progress padding.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "control/control_state.h"
#include "control/server_util.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/pisocket.h"
#include "core/process_values.h"
#include "core/test_context.h"
#include "core/test_io.h"

namespace {

// A task set up as if it were answering a browser in the built-in server. The socket only records,
// so what would go over the network can be read from connection.sent. The base class is built
// first, which gives the socket its task.
struct server_context : test_context {
    recording_socket connection{t};
    server_context() {
        globals.cgi_mode = true;
        globals.web_server_mode = true;
        t->client_connection = &connection;
    }
};

// Matches a line such as "Date: Mon, 08 Jan 2024 10:00:00 +0000". The raw string keeps the
// backslashes, so the line end is matched by the expression's own escapes.
const char* const date_line = R"(Date: [A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d [+-]\d{4}\r\n)";

TEST(HttpHead, BuiltInServerHeadFollowsTheRequestAndTheConnection) {
    struct Case {
        const char* name;
        bool http11, closing;
        const char* content_type;
        // A length of -1 means unknown and leaves out the Content-length line.
        int64_t length;
        const char* header_lines;
        // When false, the empty line that ends a head is left out, so more header lines can still
        // follow.
        bool end_of_head;
        const char* want;  // a regular expression of the whole head
    };
    const Case cases[] = {
        {"HTTP/1.1 kept open", true, false, "text/html", -1, "", true,
         "HTTP/1.1 200 OK\r\n(DATE)Server: Vantrel/6\\.4b5\r\nKeep-Alive: timeout=15, max=100\r\n"
         "Connection: Keep-Alive\r\nContent-type: text/html\r\n\r\n"},
        {"HTTP/1.1 closed after the answer says so", true, true, "text/html", -1, "", true,
         "HTTP/1.1 200 OK\r\n(DATE)Server: Vantrel/6\\.4b5\r\nConnection: close\r\nContent-type: text/html\r\n\r\n"},
        {"HTTP/1.0 has no keep-alive lines", false, false, "text/html", -1, "", true,
         "HTTP/1.0 200 OK\r\n(DATE)Server: Vantrel/6\\.4b5\r\nConnection: close\r\nContent-type: text/html\r\n\r\n"},
        {"picture with length and cookie, head left open", false, true, "gif/data", 42, "Set-Cookie: s=1\r\n", false,
         "HTTP/1.0 200 OK\r\n(DATE)Server: Vantrel/6\\.4b5\r\nAccept-Ranges: image/gif\r\nConnection: close\r\n"
         "Content-length: 42\r\nSet-Cookie: s=1\r\nContent-type: gif/data\r\n"},
    };
    for (const Case& c : cases) {
        // A new context for each case, because a page already started would suppress the next
        // head.
        server_context ctx;
        ctx.connection.http11 = c.http11;
        ctx.connection.close_after = c.closing;
        ctx.t->control->request.response_header_lines = c.header_lines;
        send_http_head(ctx.t, "200 OK", c.content_type, c.length, c.end_of_head);
        ASSERT_FALSE(ctx.t->error_flag) << c.name << ": " << error_message_text(ctx.t);
        std::string pattern = c.want;
        // The 6 is the length of the placeholder. Each expected text has to contain it: replacing
        // at a position that was not found throws.
        pattern.replace(pattern.find("(DATE)"), 6, date_line);
        // The expression has to match the whole of what was sent, so an extra, missing or
        // misplaced header line fails too.
        EXPECT_TRUE(std::regex_match(ctx.connection.sent, std::regex(pattern))) << c.name << ":\n" << ctx.connection.sent;
        EXPECT_TRUE(ctx.globals.page_started) << c.name;
    }
}

// There is no status line here: in a CGI run the web server in front writes it, and the program
// supplies only its own header lines.
TEST(HttpHead, CgiRunSendsOnlyTheCgiHeaderLines) {
    struct Case {
        int64_t length;
        const char* header_lines;
        const char* want;
    };
    const Case cases[] = {
        {-1, "", "Content-type: text/html\r\n\r\n"},
        {7, "Set-Cookie: a=b\r\n", "Content-length: 7\r\nSet-Cookie: a=b\r\nContent-type: text/html\r\n\r\n"},
    };
    for (const Case& c : cases) {
        test_context ctx;
        ctx.globals.cgi_mode = true;
        ctx.t->control->request.response_header_lines = c.header_lines;
        // Has to exist before the head is sent, since it catches only what is written during its
        // lifetime.
        captured_stdout out;
        send_http_head(ctx.t, "200 OK", "text/html", c.length, true);
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
        EXPECT_EQ(out.text(), c.want);
    }
}

TEST(HttpHead, NothingIsWrittenWhereNoHeadBelongs) {
    struct Case {
        const char* name;
        bool cgi_mode, in_request_child, into_page;
    };
    // A page written as a file is built in memory first.
    const Case cases[] = {
        {"not a web request", false, false, false},
        {"request child: the worker writes the head", true, true, false},
        {"page built in memory", true, false, true},
    };
    for (const Case& c : cases) {
        server_context ctx;
        // Overrides the CGI mode that the context has just switched on; the recording socket stays
        // connected, so a head sent by mistake would be seen.
        ctx.globals.cgi_mode = c.cgi_mode;
        page_buffer child_page(ctx.t, 100), memory_page(ctx.t, 100);
        if (c.in_request_child) request_page_buffer = &child_page;
        if (c.into_page) ctx.globals.current_page_buffer = &memory_page;
        send_html_ok_header(ctx.t);
        // Both pointers are cleared before the two buffers go out of scope at the end of this
        // round. The first one is not part of the context, so it would otherwise carry over into
        // the next case.
        request_page_buffer = nullptr;
        ctx.globals.current_page_buffer = nullptr;
        EXPECT_FALSE(ctx.t->error_flag) << c.name;
        EXPECT_EQ(ctx.connection.sent, "") << c.name;
        // The head must not turn up in either buffer, so their texts are joined and compared once.
        EXPECT_EQ(std::string(child_page.text()) + memory_page.text(), "") << c.name;
        EXPECT_FALSE(ctx.globals.page_started) << c.name;
    }
}

TEST(HttpHead, OneHeadPerPageUntilThePageEnds) {
    server_context ctx;
    send_html_ok_header(ctx.t);
    // The number of bytes sent so far serves as a mark: a call that writes nothing leaves it
    // unchanged.
    const size_t first = ctx.connection.sent.size();
    ASSERT_GT(first, 0u);
    send_html_ok_header(ctx.t);
    EXPECT_EQ(ctx.connection.sent.size(), first) << "a page has one head";

    // Ending the page clears the started flag, and that is what allows another head on the same
    // connection.
    finish_page(ctx.t, false);
    EXPECT_FALSE(ctx.globals.page_started);
    EXPECT_EQ(ctx.connection.sent.size(), first) << "no padding unless asked";
    send_html_ok_header(ctx.t);
    EXPECT_GT(ctx.connection.sent.size(), first) << "the next page gets its own head";
}

TEST(HttpHead, HeadRequestGetsTheHeadAndEndsQuietly) {
    server_context ctx;
    ctx.globals.control->request.request_method = "HEAD";
    send_html_ok_header(ctx.t);
    ASSERT_TRUE(ctx.t->error_flag);
    // The head is complete but the run ends through the error state, so code that would write a
    // body stops.
    EXPECT_TRUE(error_is_quiet_exit(ctx.t));
    EXPECT_NE(ctx.connection.sent.find("Content-type: text/html\r\n\r\n"), std::string::npos) << ctx.connection.sent;
}

TEST(HttpHead, ProgressPaddingOnlyInCgiMode) {
    for (bool cgi : {false, true}) {
        test_context ctx;
        ctx.globals.cgi_mode = cgi;
        captured_stdout out;
        finish_page(ctx.t, true);
        ASSERT_FALSE(ctx.t->error_flag);
        // In CGI mode the padding is 20 times 999, or 19980 spaces, and a newline; otherwise not a
        // single byte is written.
        EXPECT_EQ(out.text(), cgi ? std::string(20 * 999, ' ') + "\n" : "") << "CGI mode " << cgi;
    }
}

}  // namespace
