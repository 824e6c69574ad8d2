// The runtime's error report on its own: the Errors file, the console, the quiet exit, and the
// hooks through which it reaches the task log, the page and the mail.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/runtime_hooks.h"
#include "core_context.h"
#include "error_report_fixture.h"

namespace {

// Raises errors with RAISE, hands them to report_error and checks where they end up. Each test
// sets up a temporary data directory, a core_test_context and captured console streams, so the
// Errors file and the console can be read back as strings. report_error works on the pending error
// in the task state, and clear_error makes room for the next one. The later tests install hooks
// that record the calls made to the layers above, or leave them out to see the fallback.
TEST(ErrorReport, ErrorsFileGetsTheSeparatorOnlyFromTheSecondReportOn) {
    data_directory data;
    core_test_context ctx;
    // The rest depends on this: a context that is not the master writes no Errors file.
    ASSERT_EQ(master_context.load(), ctx.t);
    captured_stream out(std::cout), err(std::cerr);

    RAISE(ctx.t, "first failure");
    report_error(ctx.t);
    clear_error(ctx.t);
    const std::string after_first = data.file("IPC/Errors");
    // rfind with position 0 can match only at the start, so this is a starts-with check. A failed
    // match gives npos, not 0.
    EXPECT_EQ(after_first.rfind("first failure\n\n    ", 0), 0u) << after_first;
    EXPECT_EQ(count_of(after_first, std::string(61, '-')), 0u);

    RAISE(ctx.t, "second failure");
    report_error(ctx.t);
    clear_error(ctx.t);
    const std::string after_second = data.file("IPC/Errors");
    // Reports are appended: the second reading must begin with the whole first one, and the
    // separator comes in front of the new report, not after the old.
    ASSERT_EQ(after_second.rfind(after_first, 0), 0u);
    EXPECT_EQ(after_second.substr(after_first.size()).rfind(errors_separator_text + "second failure\n", 0), 0u) << after_second;
    EXPECT_EQ(count_of(after_second, std::string(61, '-')), 1u);
}

TEST(ErrorReport, OnlyTheMasterContextWritesTheErrorsFile) {
    data_directory data;
    core_test_context master;
    // The worker shares globals and configuration with the master and differs only in its own
    // thread_struct, created second.
    thread_struct worker(&master.globals, &master.config);
    captured_stream out(std::cout), err(std::cerr);
    RAISE(&worker, "worker failure");
    report_error(&worker);
    EXPECT_FALSE(data.exists("IPC/Errors"));
}

TEST(ErrorReport, QuietExitIsClearedWithoutAnyReport) {
    data_directory data;
    core_test_context ctx;
    captured_stream out(std::cout), err(std::cerr);
    // This text is a request to end quietly, not a failure, so the report drops the pending error
    // without writing anywhere.
    RAISE(ctx.t, no_error_exit_text);
    report_error(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
    EXPECT_FALSE(data.exists("IPC/Errors"));
    report_error(ctx.t);  // nothing pending: nothing happens
    EXPECT_EQ(out.text(), "");
}

TEST(BugReport, PlainMailAddresses) {
    struct Case {
        const char* address;
        bool plain;
    };
    // A plain address has one @ with text on both sides, and no space, line break, angle bracket,
    // semicolon or quote.
    const Case cases[] = {
        {"me@example.com", true},  {"a.b+c@d-e.org", true}, {"", false},          {"@example.com", false},
        {"me@", false},            {"me", false},           {"a@b@c", false},     {"me @example.com", false},
        {"me@example.com\n", false}, {"<me@example.com>", false}, {"a@b;c", false}, {"\"a\"@b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_plain_mail_address(sstring(c.address)), c.plain) << c.address;
}

TEST(ErrorReport, WithoutHooksAnErrorKeepsItsTokenAndParametersAndNothingIsLoaded) {
    data_directory data;
    core_test_context ctx;
    captured_stream out(std::cout), err(std::cerr);
    // With no hooks to expand it, the token stays as it is and the values are kept beside it as
    // text, the number 7 as "7". Storage counts from 0 but the message from 1, so
    // message_parameters[0] is shown as PARAM1.
    RAISE(ctx.t, "{ERROR_READ_FILE}", "/no/such/file", 7);
    EXPECT_EQ(ctx.t->error_stream.str(), "{ERROR_READ_FILE}");
    EXPECT_EQ(ctx.t->message_parameters[0].value, "/no/such/file");
    EXPECT_EQ(ctx.t->message_parameters[1].value, "7");
    // The set mark tells an unused parameter from an empty one, so the message lists just the two
    // given.
    EXPECT_FALSE(ctx.t->message_parameters[2].set);
    EXPECT_EQ(error_message_text(ctx.t), "{ERROR_READ_FILE} [PARAM1=/no/such/file, PARAM2=7]");
    EXPECT_TRUE(ctx.t->error_flag) << "collecting leaves the error pending";
    EXPECT_EQ(ctx.globals.language, nullptr) << "raising and collecting never load the language module";

    report_error(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
    const std::string errors = data.file("IPC/Errors");
    // The entry starts with the message, then a blank line, then the trace, whose first position
    // is in this source file.
    EXPECT_EQ(errors.rfind("{ERROR_READ_FILE} [PARAM1=/no/such/file, PARAM2=7]\n\n    : ../../../src/error_report_test.cpp:", 0), 0u)
        << errors;
    EXPECT_NE(err.text().find("{ERROR_READ_FILE} [PARAM1=/no/such/file, PARAM2=7]"), std::string::npos) << err.text();
    EXPECT_FALSE(data.exists("Languages")) << "no language file is written while an error is raised or reported";
    EXPECT_FALSE(data.exists("TaskLog")) << "the task log is program control's";
}

// Hooks that record what the report asks of the layers above; removed again at the end.
struct recorded_report {
    // The hooks are lambdas without captures, so what they record must live in static members.
    // These outlast the object, which is why the constructor clears calls and page_fails before
    // installing the hooks.
    static inline std::vector<std::string> calls;
    static inline reported_error last;
    static inline bool page_fails = false;
    recorded_report() {
        calls.clear();
        page_fails = false;
        runtime_hooks hooks;
        hooks.log_error = [](thread_struct*, const reported_error& e) {
            calls.push_back("log");
            last = e;
        };
        hooks.finish_page = [](thread_struct*) { calls.push_back("finish"); };
        hooks.send_error_page = [](thread_struct* t, const reported_error&) {
            calls.push_back("page");
            // Raising inside the hook imitates an error page that fails while another error is
            // being reported.
            if (page_fails) RAISE(t, "page failed");
        };
        hooks.mail_error = [](thread_struct*, const reported_error&) { calls.push_back("mail"); };
        install_runtime_hooks(hooks);
    }
    // Hooks are installed for the whole process, so leaving them in place would change the tests
    // that expect none.
    ~recorded_report() { remove_runtime_hooks(); }
};

TEST(ErrorReport, ARaiseWhoseTextWasCutReportsRunningOutOfMemory) {
    // Memory running out as the stream grows leaves the start of a token, which no expansion
    // can read; a later raise (or a set-aside error put back) must not mend it into nonsense.
    for (const bool set_aside : {false, true}) {
        core_test_context ctx;
        // Imitates a stream that broke partway: it holds the first 15 characters of a token and
        // badbit makes later writes do nothing.
        ctx.t->error_stream << "{ERROR_OUT_OF_M";
        ctx.t->error_stream.setstate(std::ios::badbit);
        RAISE(ctx.t, "{ERROR_OUT_OF_MEMORY2}", "64", "expanding item pool");
        if (set_aside) {
            // While aside lives the error is out of the task state, so the flag is down. Its
            // destructor puts the error back at the end of this block, before the next raise.
            error_set_aside aside(ctx.t);
            EXPECT_FALSE(ctx.t->error_flag);
        }
        RAISE(ctx.t, "{ERROR_READ_FILE}", "/no/such/file", "7");
        // 22 is the length of "{ERROR_OUT_OF_MEMORY2}"; the parameters after it are not compared.
        // The second raise must not replace the first error.
        EXPECT_EQ(error_message_text(ctx.t).view().substr(0, 22), "{ERROR_OUT_OF_MEMORY2}") << set_aside;
        // Clearing must also reset the broken stream, or the next raise would be reported as
        // running out of memory again.
        clear_error(ctx.t);
        RAISE(ctx.t, "{ERROR_READ_FILE}", "/x", "1");
        EXPECT_EQ(error_message_text(ctx.t), "{ERROR_READ_FILE} [PARAM1=/x, PARAM2=1]");
    }
}

TEST(ErrorReport, ReachesTheTaskLogPageAndMailThroughTheHooks) {
    struct Case {
        const char* name;
        bool cgi, page_started, page_fails;
        std::vector<std::string> want_calls;
        bool want_console, want_pending;
    };
    // The order of calls is fixed: log first, then finish if a page was begun, then the error
    // page, then the mail. A console run has no page and writes to the error stream instead. When
    // the page hook raises, the mail is skipped and the new error stays pending for the caller.
    const Case cases[] = {
        {"console run", false, false, false, {"log", "mail"}, true, false},
        {"web request", true, false, false, {"log", "page", "mail"}, false, false},
        {"web request with a page begun", true, true, false, {"log", "finish", "page", "mail"}, false, false},
        {"the page fails: no mail, its error pending", true, false, true, {"log", "page"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data_directory data;
        core_test_context ctx;
        captured_stream out(std::cout), err(std::cerr);
        recorded_report hooks;
        recorded_report::page_fails = c.page_fails;
        ctx.globals.cgi_mode = c.cgi;
        ctx.globals.page_started = c.page_started;
        RAISE(ctx.t, "it failed");
        // Must stay directly below the RAISE, since it works out that line's number from its own.
        const int32_t line = __LINE__ - 1;
        report_error(ctx.t);
        EXPECT_EQ(recorded_report::calls, c.want_calls);
        // The log hook runs first, so last holds the original error even in the case where the
        // page hook raises another.
        EXPECT_EQ(recorded_report::last.message, "it failed");
        EXPECT_EQ(recorded_report::last.origin_file, "../../../src/error_report_test.cpp");
        EXPECT_EQ(recorded_report::last.origin_line, line);
        EXPECT_NE(recorded_report::last.trace.find("error_report_test.cpp:"), -1);
        EXPECT_EQ(err.text().find("it failed") != std::string::npos, c.want_console) << err.text();
        EXPECT_EQ(static_cast<bool>(ctx.t->error_flag), c.want_pending);
        // The Errors file gets the report in each case, including the one where the page fails.
        EXPECT_EQ(data.file("IPC/Errors").rfind("it failed\n", 0), 0u);
    }
}

TEST(ErrorReport, AWebRequestWithoutAPageWriterIsReportedOnTheConsole) {
    data_directory data;
    core_test_context ctx;
    captured_stream out(std::cout), err(std::cerr);
    // Web mode is on but no hook is installed to send a page, so the report falls back to the
    // error stream. Standard output stays empty, as that is where a web reply would go.
    ctx.globals.cgi_mode = true;
    RAISE(ctx.t, "request failed");
    report_error(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_NE(err.text().find("request failed"), std::string::npos);
    EXPECT_EQ(out.text(), "");
}

}  // namespace
