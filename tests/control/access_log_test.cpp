// Access log lines of served pages: the request child's WebServerAccessLog and the
// server-side-include log with its "Logged" answer.
#include <gtest/gtest.h>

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

namespace {

struct data_directory_guard {
    scratch_directory scratch;
    sstring saved = get_vorivirezirevav_dir();
    data_directory_guard() { set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str())); }
    ~data_directory_guard() { set_vorivirezirevav_dir(saved); }
};

std::string raised(thread_struct* t) {
    if (!t->error_flag) return "";
    std::string token = t->error_stream.str();
    clear_error(t);
    return token;
}

const std::string stamp = R"(\[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d -0000\])";

TEST(AccessLog, LineFormatAndOutsideTextKeptOnOneLine) {
    struct Case {
        const char* name;
        const char* referrer;
        const char* agent;
        const char* page;
        std::string want;  // a regular expression of the line
    };
    const Case cases[] = {
        {"no referrer logs a dash", "", "Mozilla/5.0", "/vantrel?cm+vs",
         "file-local - - " + stamp + R"( "GET /vantrel\?cm\+vs HTTP/1.0" 200 1 - "Mozilla/5.0"\n)"},
        {"referrer is not quoted", "http://example.org/", "curl", "/",
         "file-local - - " + stamp + R"( "GET / HTTP/1.0" 200 1 http://example.org/ "curl"\n)"},
        {"line ends in request texts cannot forge lines", "a\r\nb", "x\r\nforged - - [x]", "/p\nq",
         "file-local - - " + stamp + R"( "GET /p\\x0aq HTTP/1.0" 200 1 a\\x0d\\x0ab "x\\x0d\\x0aforged - - \[x\]"\n)"},
        {"quotes and backslashes cannot end a quoted field", "", "a\" 200 \"b\\", "/\"",
         "file-local - - " + stamp + R"( "GET /\\" HTTP/1.0" 200 1 - "a\\" 200 \\"b\\\\"\n)"},
        {"other control bytes are escaped", "", "\x1b[2Jx\x7f\t", "/",
         "file-local - - " + stamp + R"( "GET / HTTP/1.0" 200 1 - "\\x1b\[2Jx\\x7f\\x09"\n)"},
    };
    for (const Case& c : cases) {
        test_context ctx;
        ctx.globals.control->request.client_host = "file-local";
        ctx.globals.control->request.referrer = c.referrer;
        ctx.globals.control->request.user_agent = c.agent;
        const sstring line = access_log_line(ctx.t, sstring(c.page));
        EXPECT_TRUE(std::regex_match(line.text(), std::regex(c.want))) << c.name << ": " << line;
    }
}

TEST(AccessLog, ServedPagesAppendToWebServerAccessLog) {
    data_directory_guard data;
    const std::string log = data.scratch / "WebServerAccessLog";
    put_file(log, "earlier line\n");
    test_context ctx;
    ctx.globals.control->request.client_host = "file-local";
    ctx.globals.control->request.user_agent = "agent";
    for (const char* path : {"/first", "/second"}) {
        ctx.globals.control->request.request_path = path;
        log_server_side_include_hit(ctx.t, true);
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    }
    const std::string written = file_bytes(log);
    const std::string line = "file-local - - " + stamp + R"( "GET (/first|/second) HTTP/1\.0" 200 1 - "agent"\n)";
    EXPECT_TRUE(std::regex_match(written, std::regex("earlier line\n" + line + line))) << written;
    EXPECT_LT(written.find("/first"), written.find("/second"));
}

TEST(AccessLog, MissingDataDirectoryIsAWriteError) {
    data_directory_guard data;
    const std::string missing = data.scratch / "no-such-directory/";
    set_vorivirezirevav_dir(sstring(missing.c_str()));
    test_context ctx;
    captured_stdout out;
    log_server_side_include_hit(ctx.t, true);
    EXPECT_EQ(get_language_variable(ctx.t, "PARAM1"), missing + "WebServerAccessLog");
    EXPECT_EQ(raised(ctx.t), "{ERROR_WRITE_FILE}");
    EXPECT_EQ(out.text(), "");
}

TEST(AccessLog, ServerSideIncludeLogsTheNamedPageAndAnswersLogged) {
    scratch_directory scratch;
    test_context ctx;
    ctx.globals.control->request.client_host = "file-local";
    ctx.globals.control->request.request_path = "/not-this";
    ctx.config.log_to_write_pathname = sstring((scratch / "hits.log").c_str());
    ctx.config.write_log_entry_for_page = "/page.html";
    captured_stdout out;
    log_server_side_include_hit(ctx.t, false);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    EXPECT_EQ(out.text(), "Content-type: text/html\n\nLogged");
    EXPECT_TRUE(std::regex_match(file_bytes(scratch / "hits.log"),
                                 std::regex("file-local - - " + stamp + R"( "GET /page\.html HTTP/1\.0" 200 1 - ""\n)")))
        << file_bytes(scratch / "hits.log");
}

TEST(AccessLog, UnwritableIncludeLogGetsNoLoggedAnswer) {
    scratch_directory scratch;
    for (const std::string& path : {scratch / "missing/hits.log", scratch.path, std::string()}) {
        test_context ctx;
        ctx.config.log_to_write_pathname = sstring(path.c_str());
        ctx.config.write_log_entry_for_page = "/page.html";
        captured_stdout out;
        log_server_side_include_hit(ctx.t, false);
        EXPECT_EQ(get_language_variable(ctx.t, "PARAM1"), path);
        EXPECT_EQ(raised(ctx.t), "{ERROR_WRITE_FILE}") << path;
        EXPECT_EQ(out.text(), "") << path;
    }
}

TEST(AccessLog, ServerSideIncludeRunFromTheCommandLine) {
    program_sandbox box;
    const std::string log = box.root() + "/hits.log";
    const program_result result = box.run({"-ssim", "t", "-ltwp", log, "-wlefp", "/page.html"});
    EXPECT_NE(result.out.find("Content-type: text/html\n\nLogged"), std::string::npos) << result.out << result.err;
    EXPECT_TRUE(std::regex_match(program_sandbox::read_file(log),
                                 std::regex("[^ ]+ - - " + stamp + R"( "GET /page\.html HTTP/1\.0" 200 1 [^\n]*\n)")))
        << program_sandbox::read_file(log);
}

}  // namespace
