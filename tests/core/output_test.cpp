// Page buffers and where add_to_cgi sends page text.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "core/error_trace.h"
#include "core/output.h"
#include "core/pisocket.h"
#include "core/process_values.h"
#include "core_context.h"
#include "test_io.h"

namespace {

// The expected capacity follows from the text length n alone: a block too small for the text is
// replaced by one of 2n + 2 bytes.
TEST(PageBuffer, GrowsToTwiceTheNeededSizePlusTwoAndKeepsItsText) {
    struct Case {
        const char* name;
        size_t initial, before, added, want_capacity;
    };
    // A text of 98 stays in 100, but 99 grows to 2 * 99 + 2 = 200, so a block counts as full while
    // one byte beyond the NUL is still missing. The last case ends at 5 + 1000 = 1005 characters,
    // hence 2012.
    const Case cases[] = {
        {"fits with room for the NUL", 100, 0, 98, 100},
        {"exactly filling needs growth", 100, 0, 99, 200},
        {"90 plus 10 in 100", 100, 90, 10, 202},
        {"zero capacity", 0, 0, 1, 4},
        {"far beyond capacity", 10, 5, 1000, 2012},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core_test_context ctx;
        page_buffer b(ctx.t, c.initial);
        std::string first(c.before, 'a'), second(c.added, 'b');
        // Earlier text fits the initial block (90 in 100, 5 in 10), so the final capacity comes
        // from the growth in the second append.
        b.append(first.c_str());
        // append returns the whole length after the call, not the number of characters added.
        EXPECT_EQ(b.append(second.c_str()), c.before + c.added);
        EXPECT_EQ(b.capacity(), c.want_capacity);
        EXPECT_EQ(std::string(b.text()), first + second);
        EXPECT_FALSE(ctx.t->error_flag);
    }
}

TEST(PageBuffer, AppendsCharactersAndStringsAndIgnoresTheNulCharacter) {
    core_test_context ctx;
    page_buffer b(ctx.t, 2);
    EXPECT_STREQ(b.text(), "");
    b.append_char('x');
    // A stored NUL would make the length 4 and end the text after "x".
    b.append_char('\0');
    b.append_sstring(sstring("yz"));
    b.append("");
    EXPECT_EQ(b.length(), 3u);
    EXPECT_STREQ(b.text(), "xyz");
    // free leaves the buffer usable: text() gives an empty string, not null, and the next append
    // gets a new block.
    b.free();
    EXPECT_STREQ(b.text(), "");
    b.append("again");
    EXPECT_STREQ(b.text(), "again");
}

// One routing situation, and where its text must arrive.
struct route_case {
    const char* name;
    bool current_buffer, request_buffer, web_server, connection;
    const char* want;  // "current", "request", "stdout", "connection" or "nowhere"
};

class PageOutputRouting : public ::testing::TestWithParam<route_case> {};

TEST_P(PageOutputRouting, SendsTextToExactlyOneDestination) {
    const route_case& c = GetParam();
    core_test_context ctx;
    page_buffer current(ctx.t, 100), request(ctx.t, 100);
    recording_socket connection(ctx.t);
    captured_stdout out;
    if (c.current_buffer) ctx.globals.current_page_buffer = &current;
    // This pointer lives outside the test context, so its old value is put back before the local
    // buffer it may point to goes away.
    page_buffer* saved_request = request_page_buffer;
    if (c.request_buffer) request_page_buffer = &request;
    ctx.globals.web_server_mode = c.web_server;
    if (c.connection) ctx.t->client_connection = &connection;

    add_to_cgi(ctx.t, "");
    add_to_cgi3(ctx.t, "<p>", "body", "</p>\n");
    add_char_to_cgi(ctx.t, '!');
    request_page_buffer = saved_request;

    const std::string page = "<p>body</p>\n!";
    // Only the wanted destination gets the page; the others stay empty, so text sent to two places
    // fails as well. The order of the names must match the checks below.
    std::string want_of[5];
    const char* names[5] = {"current", "request", "stdout", "connection", "nowhere"};
    // For "nowhere" the page lands in the fifth entry, which no check reads, so all four real
    // destinations must be empty.
    for (int i = 0; i < 5; ++i)
        if (std::string(names[i]) == c.want) want_of[i] = page;
    EXPECT_EQ(current.text(), want_of[0]);
    EXPECT_EQ(request.text(), want_of[1]);
    EXPECT_EQ(out.text(), want_of[2]);
    EXPECT_EQ(connection.sent, want_of[3]);
    EXPECT_FALSE(ctx.t->error_flag);
}

// Together the cases fix the precedence: the current page buffer, then the request buffer, then
// the connection in web server mode or stdout outside it.
INSTANTIATE_TEST_SUITE_P(
    Routes, PageOutputRouting,
    ::testing::Values(route_case{"page_in_memory_wins_even_in_the_web_server", true, true, true, true, "current"},
                      route_case{"request_child_ignores_web_server_mode", false, true, true, true, "request"},
                      route_case{"request_child_outside_web_server", false, true, false, false, "request"},
                      route_case{"command_line_and_cgi_use_stdout", false, false, false, true, "stdout"},
                      route_case{"web_server_writes_to_the_connection", false, false, true, true, "connection"},
                      route_case{"web_server_without_connection_sends_nothing", false, false, true, false,
                                 "nowhere"}),
    [](const ::testing::TestParamInfo<route_case>& info) { return std::string(info.param.name); });

TEST(PageOutput, EmptyTextChangesNothingOnAnyRoute) {
    core_test_context ctx;
    page_buffer current(ctx.t, 4);
    ctx.globals.current_page_buffer = &current;
    add_to_cgi(ctx.t, "");
    add_char_to_cgi(ctx.t, '\0');
    EXPECT_EQ(current.length(), 0u);
    // An unchanged capacity shows that the empty appends did not grow the block either.
    EXPECT_EQ(current.capacity(), 4u);
    ctx.globals.current_page_buffer = nullptr;
    captured_stdout out;
    add_to_cgi(ctx.t, "");
    EXPECT_EQ(out.text(), "");
}

}  // namespace
