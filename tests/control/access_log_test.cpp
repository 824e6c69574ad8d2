// Access log lines of served pages: the request child's WebServerAccessLog and the
// server-side-include log with its "Logged" answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include "control/access_log.h"
#include "control/control_state.h"
#include "control/run_program.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "core/test_io.h"
#include "logproc/format_fixture.h"

namespace {

// Points the data directory setting at a fresh scratch directory for one test. The setting takes
// no context, so it outlives the test and has to be put back. The initializer of saved runs before
// the constructor body, so it holds the value from before the change; the destructor body runs
// before scratch is destroyed, so the setting no longer names the directory when that goes.
struct data_directory_guard {
    scratch_directory scratch;
    sstring saved = get_vorivirezirevav_dir();
    // The trailing slash belongs to the value: file names are appended to it as they are, as the
    // path expected in PARAM1 for a missing directory shows.
    data_directory_guard() { set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str())); }
    ~data_directory_guard() { set_vorivirezirevav_dir(saved); }
};

// Takes the text of a pending error and clears the error, or gives "" when there is none. The text
// is read before clear_error, and a second call would find no error.
std::string raised(thread_struct* t) {
    if (!t->error_flag) return "";
    std::string token = t->error_stream.str();
    clear_error(t);
    return token;
}

// Matches the shape of a stamp such as [08/Jan/2024:10:00:00 -0000], since the time itself comes
// from the clock. The offset is literal: +0000 would not match.
const std::string stamp = R"(\[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d -0000\])";

TEST(AccessLog, LineFormatAndOutsideTextKeptOnOneLine) {
    struct Case {
        const char* name;
        const char* referrer;
        const char* agent;
        const char* page;
        std::string want;  // a regular expression of the line
    };
    // The patterns are raw strings, so \\x22 in them is a regular expression for a backslash
    // followed by x22, the escaped form in the line, and not for a quote. The closing \n matches a
    // real line end.
    const Case cases[] = {
        {"no referrer logs a quoted dash", "", "Mozilla/5.0", "/vantrel?cm+vs",
         "file-local - - " + stamp + R"( "GET /vantrel\?cm\+vs HTTP/1.0" 200 1 "-" "Mozilla/5.0"\n)"},
        {"the referrer is quoted", "http://example.org/", "curl", "/",
         "file-local - - " + stamp + R"( "GET / HTTP/1.0" 200 1 "http://example.org/" "curl"\n)"},
        {"no user agent logs a quoted dash", "http://example.org/", "", "/",
         "file-local - - " + stamp + R"( "GET / HTTP/1.0" 200 1 "http://example.org/" "-"\n)"},
        {"blanks and quotes in the referrer stay inside its quotes", "http://x/ \"quoted\" a", "curl", "/",
         "file-local - - " + stamp + R"( "GET / HTTP/1.0" 200 1 "http://x/ \\x22quoted\\x22 a" "curl"\n)"},
        {"line ends in request texts cannot forge lines", "a\r\nb", "x\r\nforged - - [x]", "/p\nq",
         "file-local - - " + stamp + R"( "GET /p\\x0aq HTTP/1.0" 200 1 "a\\x0d\\x0ab" "x\\x0d\\x0aforged - - \[x\]"\n)"},
        {"quotes and backslashes cannot end a quoted field", "", "a\" 200 \"b\\", "/\"",
         "file-local - - " + stamp + R"( "GET /\\x22 HTTP/1.0" 200 1 "-" "a\\x22 200 \\x22b\\\\"\n)"},
        {"other control bytes are escaped", "", "\x1b[2Jx\x7f\t", "/",
         "file-local - - " + stamp + R"( "GET / HTTP/1.0" 200 1 "-" "\\x1b\[2Jx\\x7f\\x09"\n)"},
    };
    // A new context for each case keeps one case's request texts out of the next.
    for (const Case& c : cases) {
        test_context ctx;
        ctx.globals.control->request.client_host = "file-local";
        ctx.globals.control->request.referrer = c.referrer;
        ctx.globals.control->request.user_agent = c.agent;
        const sstring line = access_log_line(ctx.t, sstring(c.page));
        // regex_match has to cover the whole text, and the pattern has one line end, at its end. A
        // raw line end let through from the page, referrer or agent would therefore fail the case,
        // as would a missing final one.
        EXPECT_TRUE(std::regex_match(line.text(), std::regex(c.want))) << c.name << ": " << line;
    }
}

// Whatever the request sent, the program's own reader of the combined format finds its line a
// combined line and reads every text into its own field: nothing shifts the fields after it.
TEST(AccessLog, TheCombinedFormatReaderReadsEachTextIntoItsField) {
    struct Case {
        const char* name;
        const char* referrer;
        const char* agent;
        const char* want_referrer;  // as the line holds it
        const char* want_agent;
    };
    // The wanted texts keep their escapes, because the reader hands back what the line holds
    // without undoing them. In the last but one case a backslash, a quote, a blank and b become
    // two backslashes, \x22, a blank and b.
    const Case cases[] = {
        {"plain texts", "http://example.org/a", "Mozilla/5.0 (X11)", "http://example.org/a", "Mozilla/5.0 (X11)"},
        {"none sent", "", "", "-", "-"},
        {"blanks and quotes in the referrer", "http://x/ \"a b\" 404 9", "curl",
         "http://x/ \\x22a b\\x22 404 9", "curl"},
        {"a referrer that ends in a quote and a blank", "x\" ", "curl", "x\\x22 ", "curl"},
        {"quotes and brackets in the agent", "-", "a\" [b] \"c", "-", "a\\x22 [b] \\x22c"},
        {"a backslash before a quote", "a\\\" b", "z", "a\\\\\\x22 b", "z"},
        {"line ends and tabs", "a\r\nb", "c\td", "a\\x0d\\x0ab", "c\\x09d"},
    };
    data_directory dir;
    // One task serves all the cases, so each round calls start_again before it detects and applies
    // the format anew.
    format_task task;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        ctx.globals.control->request.client_host = "192.0.2.7";
        ctx.globals.control->request.referrer = c.referrer;
        ctx.globals.control->request.user_agent = c.agent;
        std::string line(access_log_line(ctx.t, sstring("/a.html")).view());
        // The reader is given the line without its line end. Checking the last character first
        // makes sure that pop_back takes off nothing else.
        ASSERT_EQ(line.back(), '\n');
        line.pop_back();
        task.start_again();
        const std::vector<std::string> found = task.detect(line.c_str());
        // Detection returns a list and other formats may be in it too, so the test asks for
        // membership and not for a single answer.
        EXPECT_NE(std::find(found.begin(), found.end(), "Apache/NCSA Combined Log Format"), found.end())
            << line << " detected as " << ::testing::PrintToString(found);
        task.apply("Apache/NCSA Combined Log Format");
        ASSERT_FALSE(task.t->error_flag) << task.error();
        task.ready_to_parse();
        log_entry entry(task.t);
        entry.set_log_entry_line(task.t, line.c_str());
        EXPECT_EQ(task.value(entry, "hostname"), "192.0.2.7") << line;
        EXPECT_EQ(task.value(entry, "page"), "/a.html") << line;
        // The referrer with "a b" 404 9 in it carries its own quotes and numbers. Were its quotes
        // written raw, the field would end early and the words behind it would move into later
        // fields; the agent, last in the line, shows such a shift.
        EXPECT_EQ(task.value(entry, "server response"), "200") << line;
        EXPECT_EQ(task.value(entry, "size"), "1") << line;
        EXPECT_EQ(task.value(entry, "referrer"), c.want_referrer) << line;
        EXPECT_EQ(task.value(entry, "agent"), c.want_agent) << line;
    }
}

TEST(AccessLog, ServedPagesAppendToWebServerAccessLog) {
    data_directory_guard data;
    const std::string log = data.scratch / "WebServerAccessLog";
    // Bytes already in the file show that a hit is appended and does not replace the log.
    put_file(log, "earlier line\n");
    test_context ctx;
    ctx.globals.control->request.client_host = "file-local";
    ctx.globals.control->request.user_agent = "agent";
    for (const char* path : {"/first", "/second"}) {
        // With true as the second argument the logged page is the request's own path; with false
        // it is the configured write_log_entry_for_page.
        ctx.globals.control->request.request_path = path;
        log_server_side_include_hit(ctx.t, true);
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    }
    const std::string written = file_bytes(log);
    const std::string line = "file-local - - " + stamp + R"( "GET (/first|/second) HTTP/1\.0" 200 1 "-" "agent"\n)";
    EXPECT_TRUE(std::regex_match(written, std::regex("earlier line\n" + line + line))) << written;
    // Both lines are matched by the same pattern, which accepts either path, so the order of the
    // two hits needs its own check.
    EXPECT_LT(written.find("/first"), written.find("/second"));
}

TEST(AccessLog, MissingDataDirectoryIsAWriteError) {
    data_directory_guard data;
    // The directory is not created, so opening the log inside it has to fail; the logging does not
    // make the directory itself.
    const std::string missing = data.scratch / "no-such-directory/";
    set_vorivirezirevav_dir(sstring(missing.c_str()));
    test_context ctx;
    captured_stdout out;
    log_server_side_include_hit(ctx.t, true);
    // PARAM1 carries the full path that could not be written, for the error message. It is read
    // before raised() clears the error.
    EXPECT_EQ(get_language_variable(ctx.t, "PARAM1"), missing + "WebServerAccessLog");
    EXPECT_EQ(raised(ctx.t), "{ERROR_WRITE_FILE}");
    EXPECT_EQ(out.text(), "");
}

TEST(AccessLog, ServerSideIncludeLogsTheNamedPageAndAnswersLogged) {
    scratch_directory scratch;
    test_context ctx;
    ctx.globals.control->request.client_host = "file-local";
    // A different request path shows that the include log takes its page from the configuration.
    ctx.globals.control->request.request_path = "/not-this";
    ctx.config.log_to_write_pathname = sstring((scratch / "hits.log").c_str());
    ctx.config.write_log_entry_for_page = "/page.html";
    captured_stdout out;
    log_server_side_include_hit(ctx.t, false);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    // The answer is a complete CGI reply: a header line, an empty line, then the word itself
    // without a line end.
    EXPECT_EQ(out.text(), "Content-type: text/html\n\nLogged");
    EXPECT_TRUE(std::regex_match(file_bytes(scratch / "hits.log"),
                                 std::regex("file-local - - " + stamp + R"( "GET /page\.html HTTP/1\.0" 200 1 "-" "-"\n)")))
        << file_bytes(scratch / "hits.log");
}

TEST(AccessLog, UnwritableIncludeLogGetsNoLoggedAnswer) {
    scratch_directory scratch;
    // Three ways to be unwritable: a file in a directory that does not exist, a path that is
    // itself a directory, and an empty path.
    for (const std::string& path : {scratch / "missing/hits.log", scratch.path, std::string()}) {
        test_context ctx;
        ctx.config.log_to_write_pathname = sstring(path.c_str());
        ctx.config.write_log_entry_for_page = "/page.html";
        captured_stdout out;
        log_server_side_include_hit(ctx.t, false);
        EXPECT_EQ(get_language_variable(ctx.t, "PARAM1"), path);
        EXPECT_EQ(raised(ctx.t), "{ERROR_WRITE_FILE}") << path;
        // Not even the content type is printed on failure, so a reply saying "Logged" means that
        // the line was written.
        EXPECT_EQ(out.text(), "") << path;
    }
}

TEST(AccessLog, ServerSideIncludeRunFromTheCommandLine) {
    program_sandbox box;
    const std::string log = box.root() + "/hits.log";
    // The same settings as in the tests above, given as words to the real program: -ltwp names the
    // log and -wlefp the page.
    const program_result result = box.run({"-ssim", "t", "-ltwp", log, "-wlefp", "/page.html"});
    EXPECT_NE(result.out.find("Content-type: text/html\n\nLogged"), std::string::npos) << result.out << result.err;
    // Host, referrer and agent come from the environment of the run, so the pattern leaves them
    // open and fixes the page, status and size.
    EXPECT_TRUE(std::regex_match(program_sandbox::read_file(log),
                                 std::regex("[^ ]+ - - " + stamp + R"( "GET /page\.html HTTP/1\.0" 200 1 [^\n]*\n)")))
        << program_sandbox::read_file(log);
}

}  // namespace
