// The request head, cookies and form data of a request, and the form fields read back by name.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "control/cgi_input.h"
#include "control/control_state.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/test_context.h"

namespace {

using fields = std::map<std::string, std::string>;

// Copies a request map into a std::map of plain strings, which compares with == whatever the order
// of the source and which gtest can print. It is a template so that form fields and cookies can
// both go through it.
template <class Map>
fields as_fields(const Map& map) {
    fields out;
    for (const auto& [name, value] : map) out[name.text()] = value.text();
    return out;
}

// Gives "" when no error is pending, so one EXPECT_EQ covers the cases that want an error and
// those that want none. It also clears the error.
std::string raised(thread_struct* t) {
    if (!t->error_flag) return "";
    std::string token = t->error_stream.str();
    clear_error(t);
    return token;
}

TEST(FormPairs, NamesStayValuesAreDecodedLaterFieldsWin) {
    struct Case {
        const char* form;
        fields want;
        const char* error;
    };
    // Pairs are stored as they are read, and the first piece without '=' stops the reading with an
    // error: "a=1&junk&b=2" keeps a and does not reach b. The empty piece after the last '&' of
    // "a=1&" counts as such a piece. A pair splits at its first '=', so "k=v=w" gives k the value
    // "v=w".
    const Case cases[] = {
        {"a=1&b=x+y%21", {{"a", "1"}, {"b", "x y!"}}, ""},
        {"a%3Db=1", {{"a%3Db", "1"}}, ""},
        {"a=1&a=2", {{"a", "2"}}, ""},
        // '+' becomes a space before the escapes are decoded, so an escaped plus stays a plus.
        {"q=%2B+%41", {{"q", "+ A"}}, ""},
        {"e=&k=v=w", {{"e", ""}, {"k", "v=w"}}, ""},
        {"a=1&", {{"a", "1"}}, "{ERROR_HTTP_POST_FORMAT}"},
        {"a=1&junk&b=2", {{"a", "1"}}, "{ERROR_HTTP_POST_FORMAT}"},
        {"nothing", {}, "{ERROR_HTTP_POST_FORMAT}"},
    };
    for (const Case& c : cases) {
        // Fields collect in the context's request, so each case starts from a new one.
        test_context ctx;
        parse_form_pairs(ctx.t, c.form);
        EXPECT_EQ(raised(ctx.t), c.error) << c.form;
        EXPECT_EQ(as_fields(ctx.globals.control->request.cgi_variables), c.want) << c.form;
    }
}

TEST(PostBody, LineEndsAreNotPartOfTheForm) {
    struct Case {
        const char* body;
        fields want;
    };
    // Line ends are cut from both ends in any number and mixture, and before the escapes are
    // decoded, which is why %0D%0A at the edge of the data would not be cut. A body with nothing
    // left is an empty form without an error, while a text such as "nothing" is an error.
    const Case cases[] = {
        {"a=1\r\n", {{"a", "1"}}},
        {"\n\r\na=1&b=2\n\r\r\n", {{"a", "1"}, {"b", "2"}}},
        {"a=1&b=x%0D%0Ay", {{"a", "1"}, {"b", "x\r\ny"}}},  // escaped line ends are data
        {"", {}},
        {"\r\n", {}},
    };
    for (const Case& c : cases) {
        test_context ctx;
        parse_post_body(ctx.t, c.body);
        EXPECT_EQ(raised(ctx.t), "") << c.body;
        EXPECT_EQ(as_fields(ctx.globals.control->request.cgi_variables), c.want) << c.body;
    }
}

TEST(CgiVariable, ValueOfExactlyThatName) {
    test_context ctx;
    // An absent field reads as "", as a field sent empty does, so a caller cannot tell the two
    // apart by this value.
    EXPECT_EQ(cgi_variable(ctx.t, "a"), "") << "no form read";
    parse_form_pairs(ctx.t, "a=1&Name=x");
    EXPECT_EQ(cgi_variable(ctx.t, "a"), "1");
    EXPECT_EQ(cgi_variable(ctx.t, "Name"), "x");
    EXPECT_EQ(cgi_variable(ctx.t, "name"), "") << "names are case-sensitive";
    EXPECT_EQ(cgi_variable(ctx.t, "missing"), "");
}

TEST(Cookies, PiecesWithoutEqualsAreSkippedLaterCookiesWin) {
    struct Case {
        const char* header;
        fields want;
    };
    // A piece without '=' is passed over and reading goes on, so b is still found after x, where
    // form data would raise an error. The blank after ';' is not part of the next name.
    const Case cases[] = {
        {"a=1; x; b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1; a=2", {{"a", "2"}}},
        {"s=v=w%20", {{"s", "v=w%20"}}},  // no decoding, split at the first '='
        {"", {}},
    };
    for (const Case& c : cases) {
        test_context ctx;
        parse_cookies(ctx.t, c.header);
        EXPECT_EQ(as_fields(ctx.t->control->request.request_cookies), c.want) << c.header;
    }
}

TEST(RequestHead, RequestLineAndTheHeaderLinesThatMatter) {
    test_context ctx;
    // This flag is a global and not part of the context, so it is set to a known value before the
    // head is read and put back afterwards for the tests that follow.
    cgi_mode_request = false;
    // Two more Host lines follow the good one, and either would replace its value if it were
    // accepted: one lacks the blank after the colon, the other is in lower case. The origin line
    // is in lower case too, yet it is read.
    parse_request_head(ctx.t,
                       "GET /vantrel?cm+vs HTTP/1.1\r\n"
                       "Host: stats.example.org:8988\r\n"
                       "Host:skipped-without-space\r\n"
                       "host: names-are-case-sensitive\r\n"
                       "User-Agent: Mozilla/5.0 (X11; Linux)\r\n"
                       "Cookie: a=1; x; b=2\r\n"
                       "Vantrel-CGI-Mode: true\r\n"
                       "origin: http://stats.example.org:8988\r\n"
                       "Sec-Fetch-Site: same-origin\r\n"
                       "\r\n"
                       "User-Agent: after the last line end, not read");
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    EXPECT_EQ(ctx.globals.control->request.request_method, "GET");
    EXPECT_EQ(ctx.globals.control->request.request_path, "/vantrel?cm+vs");
    EXPECT_EQ(ctx.globals.control->request.request_protocol, "HTTP/1.1");
    EXPECT_EQ(ctx.globals.control->request.host, "stats.example.org:8988");
    EXPECT_EQ(ctx.globals.control->request.user_agent, "Mozilla/5.0 (X11; Linux)");
    // The parentheses around the braces keep their commas from splitting the macro's arguments.
    EXPECT_EQ(as_fields(ctx.t->control->request.request_cookies), (fields{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(ctx.globals.control->request.origin, "http://stats.example.org:8988") << "in any case";
    EXPECT_EQ(ctx.globals.control->request.fetch_site, "same-origin");
    EXPECT_TRUE(cgi_mode_request);
    cgi_mode_request = false;

    test_context plain;
    // Bare line feeds end lines as well as CR LF does, and the head needs no empty line at its
    // end.
    parse_request_head(plain.t, "POST /x HTTP/1.0\nUser-Agent: a\n");
    EXPECT_FALSE(cgi_mode_request) << "only the header line sets CGI mode";
    EXPECT_EQ(plain.globals.control->request.request_method, "POST");
    EXPECT_EQ(plain.globals.control->request.user_agent, "a");
}

TEST(RequestHead, RequestLineNeedsTwoSpaces) {
    // The spaces separate method, path and protocol. "GET /only-a-path" has one space, so its
    // protocol is missing and the head is refused; an empty request line is refused in the same
    // way.
    for (const char* head : {"GET\r\n", "GET /only-a-path\r\n", "\r\n"}) {
        test_context ctx;
        parse_request_head(ctx.t, head);
        EXPECT_EQ(raised(ctx.t), "{ERROR_INVALID_HTTP_HEADER}") << head;
    }
}

}  // namespace
