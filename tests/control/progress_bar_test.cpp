// Progress of a long task: the task's Result file, the refreshing progress page, status
// requests, cancelling and the console bar.
#include "control/control_state.h"
#include "control/progress_bar.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "config/config_types.h"
#include "control/run_program.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/test_context.h"
#include "core/test_io.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "platform/clock.h"
#include "report_parts/page_capture.h"

namespace {

// A data directory of its own for the IPC files, put back afterwards.
struct ipc_sandbox {
    program_sandbox box;
    // Members are initialised before the constructor body runs, so this holds the directory that
    // was in force before the sandbox replaces it.
    sstring saved = get_vorivirezirevav_dir();
    // The setting ends in a slash, while the paths built by ipc() add their own "/IPC/" to the
    // bare directory.
    ipc_sandbox() { set_vorivirezirevav_dir(sstring(std::string_view(box.data_dir() + "/"))); }
    ~ipc_sandbox() {
        set_vorivirezirevav_dir(saved);
        // Both flags belong to the whole process, not to a test_context. A cancel test leaves
        // task_cancelled true, and a later test that expects it false would fail if it were not
        // cleared here.
        task_cancelled = false;
        task_result_sent = false;
    }
    std::string ipc(const std::string& name) const { return box.data_dir() + "/IPC/" + name; }
    std::string read(const std::string& name) const { return program_sandbox::read_file(ipc(name)); }
    bool exists(const std::string& name) const { return std::filesystem::exists(ipc(name)); }
};

// A task answering a web request, as a request child runs it.
void make_web_task(test_context& ctx, int32_t task) {
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper but not
    // the test that called it.
    ASSERT_TRUE(define_all_options(ctx.t));
    ctx.globals.cgi_mode = true;
    ctx.t->task_number = task;
    ctx.config.config_name = "site1";
    ctx.config.configuration_mode = "update_database";
    // With five seconds between pages, an update made right after the phase began draws nothing.
    // Tests that need a page at once set the interval to 0 after this call.
    ctx.config.progress_page_interval = 5;
    ctx.config.max_cpu_usage_percent = 100;
}

// The session cookie the first answer handed to the browser that started the task.
std::string session_cookie_value(const std::string& result, int32_t task) {
    // The closing "=" is part of the search, so looking for task 7 cannot match the cookie of task
    // 77.
    const std::string name = "Set-Cookie: vantrel_task_" + std::to_string(task) + "=";
    const size_t at = result.find(name);
    // An empty result stands for "no cookie", and the callers check for it before they rely on the
    // value.
    if (at == std::string::npos) return "";
    const size_t start = at + name.size();
    // Takes the text up to the first attribute: "Set-Cookie: vantrel_task_77=abc; HttpOnly" gives
    // "abc". Without a semicolon the count is huge and substr stops at the end of the string.
    return result.substr(start, result.find(';', start) - start);
}

TEST(TaskResult, WrittenWholeWithItsHeadAndMarkedSent) {
    ipc_sandbox box;
    test_context ctx;
    ctx.t->task_number = 42;
    // Header lines collected on the request must come out ahead of the Content-length line that
    // send_task_result adds. The length counts the page alone: "<p>page</p>" is 11 bytes, without
    // the line feed at the end.
    ctx.t->control->request.response_header_lines = "Set-Cookie: a=1\r\n";
    send_task_result(ctx.t, "<p>page</p>");
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    // The writer ends the file with one line feed, which the server takes off.
    EXPECT_EQ(box.read("Task-42-Result"), "Set-Cookie: a=1\r\nContent-length: 11\r\n\r\n<p>page</p>\n");
    EXPECT_FALSE(box.exists("Task-42-Result-out")) << "moved, never left half-written";
    EXPECT_TRUE(ctx.globals.result_sent);
    EXPECT_TRUE(task_result_sent.load());

    // With false as the last argument the text goes out as it stands, with no header lines or
    // length, and it replaces the earlier result instead of adding to it.
    send_task_result_text(ctx.t, "raw", false);
    EXPECT_EQ(box.read("Task-42-Result"), "raw\n");
}

TEST(ProgressPage, RefreshesWithBarAndCancelButtonAndKeepsStatusFile) {
    ipc_sandbox box;
    test_context ctx;
    make_web_task(ctx, 77);
    // The phase must be set before the updates: it supplies the total of 200 against which they
    // are measured. The status file keeps the label as an unexpanded token, and the token is
    // replaced when a page is drawn.
    set_progress_status(ctx.t, "{LOG_ENTRIES_PROCESSED_LABEL}", 200);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    EXPECT_EQ(box.read("Task-77-Status"), "{LOG_ENTRIES_PROCESSED_LABEL}\n");

    // Within the interval nothing is drawn; once it has passed, the page is.
    update_progress(ctx.t, 50);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    EXPECT_FALSE(box.exists("Task-77-Result"));
    // An interval of 0 lets the next update draw without any waiting in the test.
    ctx.config.progress_page_interval = 0;
    update_progress(ctx.t, 50);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);

    const std::string first = box.read("Task-77-Result");
    EXPECT_NE(first.find("<meta http-equiv=\"Refresh\" content=\"0; URL="), std::string::npos) << first;
    // The refresh address carries the words scs and __ipc_77, the same form of request that
    // handle_progress_request answers in the status query test below.
    EXPECT_NE(first.find("?scs+__ipc_77\">"), std::string::npos);
    EXPECT_NE(first.find("<title>Progress: 25%</title>"), std::string::npos);
    // The bar is 400 wide in all. 50 of 200 is 25%, so the done cell gets 100 and the rest gets
    // 300.
    EXPECT_NE(first.find("<td bgcolor=#404040 width=100 height=10>"), std::string::npos);
    EXPECT_NE(first.find("<td bgcolor=#c0c0f0 width=300 height=10>"), std::string::npos);
    EXPECT_NE(first.find("name=\"cancel_id_77\""), std::string::npos);
    // The page holds no literal brace of its own here, so a single one left over would mean a
    // token without a replacement.
    EXPECT_EQ(first.find('{'), std::string::npos) << "every token expanded";
    EXPECT_EQ(session_cookie_value(first, 77).size(), 32u) << first;
    EXPECT_NE(first.find("; HttpOnly; SameSite=Strict\r\n"), std::string::npos);

    // Later answers only ever reach status queries: they carry no cookie, and the bar moves on.
    update_progress(ctx.t, 300);
    const std::string second = box.read("Task-77-Result");
    EXPECT_EQ(second.find("Set-Cookie"), std::string::npos);
    EXPECT_NE(second.find("<title>Progress: 100%</title>"), std::string::npos) << "done above the total";
    EXPECT_NE(second.find("width=400 height=10>"), std::string::npos);
}

TEST(ProgressPage, UnknownTotalHasNoBarAndConfigurationNameIsEscaped) {
    ipc_sandbox box;
    test_context ctx;
    make_web_task(ctx, 78);
    // The name carries both markup and a token, so one page shows two rules: the markup is
    // escaped, and the token in outside text stays as written although the page's own tokens are
    // expanded.
    ctx.config.config_name = "<b>{PRODUCT_NAME}";
    ctx.config.progress_page_interval = 0;
    ctx.config.show_advanced_progress_info = true;
    // A total of 0 means the amount of work is unknown. The title then has no percentage, and both
    // the bar and the remaining time are left out.
    set_progress_status(ctx.t, "{LOG_ENTRIES_PROCESSED_LABEL}", 0);
    update_progress(ctx.t, 10);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    const std::string page = box.read("Task-78-Result");
    EXPECT_NE(page.find("<title>Progress</title>"), std::string::npos);
    EXPECT_EQ(page.find("bgcolor=#404040"), std::string::npos);
    EXPECT_EQ(page.find("Estimated time remaining"), std::string::npos);
    EXPECT_NE(page.find("Log entries processed"), std::string::npos) << "details shown";
    EXPECT_EQ(page.find("<b>"), std::string::npos) << "outside text is escaped";
    EXPECT_NE(page.find("&lt;b&gt;"), std::string::npos);
    EXPECT_NE(page.find("{PRODUCT_NAME}"), std::string::npos) << "and never expanded";
}

TEST(ProgressPage, ConfigUpdateSwitchesDetailsAndNothingElse) {
    ipc_sandbox box;
    test_context ctx;
    make_web_task(ctx, 79);
    ctx.config.progress_page_interval = 0;
    set_progress_status(ctx.t, "{LOG_ENTRIES_PROCESSED_LABEL}", 10);
    struct Case {
        const char* update;
        bool details_after;
    };
    // The order matters, since the details switch carries over from one case to the next: the
    // first turns it on, the second has to turn it off again from the second line of its file, and
    // the third finds it already off.
    const Case cases[] = {
        {"sapi t", true},
        {"log_file_format x\nsapi f", true},  // anything but the details switch is ignored
        {"sapi f", false},
    };
    for (const Case& c : cases) {
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before update_progress looks for it.
        std::ofstream(box.ipc("Task-79-ConfigUpdate")) << c.update << "\n";
        update_progress(ctx.t, 1);
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
        // The update file is taken away once read, so one request is applied once and the next
        // case starts without it.
        EXPECT_FALSE(box.exists("Task-79-ConfigUpdate")) << c.update;
        EXPECT_EQ(ctx.config.show_advanced_progress_info, c.details_after) << c.update;
        EXPECT_EQ(box.read("Task-79-Result").find("Log entries processed") != std::string::npos, c.details_after)
            << c.update;
    }
}

// A phase before log processing (erasing the database) shows the time since it began, not
// since the epoch.
TEST(ProgressPage, ElapsedTimeCountsFromTheFirstPhase) {
    ipc_sandbox box;
    test_context ctx;
    make_web_task(ctx, 80);
    ctx.config.progress_page_interval = 0;
    ctx.config.show_advanced_progress_info = true;
    set_progress_status(ctx.t, "{ERASING_DATABASE}", 10);
    update_progress(ctx.t, 1);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    const std::string page = box.read("Task-80-Result");
    const size_t label = page.find("Time elapsed");
    ASSERT_NE(label, std::string::npos) << page;
    // The search starts at the label so that another time on the page cannot match. Counted from
    // the epoch, the hours would run to hundreds of thousands, and "<td>0 h" would not be found.
    EXPECT_NE(page.find("<td>0 h 0 min ", label), std::string::npos) << page.substr(label, 200);
}

// Report code may update or finish progress before any phase was set: the clock starts at that
// first call, so the console line never counts from the epoch.
TEST(ProgressLine, ClockStartsAtTheFirstCallWhicheverItIs) {
    struct Case {
        const char* name;
        void (*first_call)(thread_struct*);
    };
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // in Case.
    const Case cases[] = {
        {"update before any phase", [](thread_struct* t) { update_progress(t, -1); }},
        {"finish before any phase", [](thread_struct* t) { finish_progress(t); }},
    };
    for (const Case& c : cases) {
        test_context ctx;
        ASSERT_TRUE(define_all_options(ctx.t));
        ctx.config.use_progress_bar = true;
        ctx.config.progress_page_interval = 0;
        ctx.config.max_cpu_usage_percent = 100;
        ctx.config.configuration_mode = "build_database";
        captured_stdout out;
        c.first_call(ctx.t);
        // The line may still sit in the output buffer, so it is flushed before the captured text
        // is read.
        ctx.t->out->flush();
        ASSERT_FALSE(ctx.t->error_flag) << c.name << ": " << error_message_text(ctx.t);
        const std::string text = out.text();
        // The last digit of the seconds is left open, so a slow machine may take up to nine
        // seconds without failing the test.
        EXPECT_NE(text.find("e E00:00:0"), std::string::npos) << c.name << ": " << text;
    }
}

// A long task (the test double) redraws while the browser cancels it; the task stops at its next
// redraw with the quiet exit, leaving the cancelled page as its answer.
TEST(ProgressCancel, OnlyTheStartingSessionCancelsAndTheTaskStopsCleanly) {
    ipc_sandbox box;
    test_context task;
    make_web_task(task, 80);
    task.config.progress_page_interval = 0;
    set_progress_status(task.t, "{LOG_ENTRIES_PROCESSED_LABEL}", 1000);
    // This first draw has to come before the thread starts, because the session cookie is handed
    // out with the first page and later pages leave it out.
    update_progress(task.t, 1);
    ASSERT_FALSE(task.t->error_flag) << error_message_text(task.t);
    const std::string cookie = session_cookie_value(box.read("Task-80-Result"), 80);
    ASSERT_FALSE(cookie.empty());

    std::atomic<bool> stopped{false};
    std::atomic<int> redraws{0};
    // Until the join below, use EXPECT and not ASSERT: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole program.
    std::thread runner([&] {
        // The error flag set by the cancelled redraw ends the loop. The upper bound makes the
        // thread finish, after some minutes, even if the cancel never arrives. The remainder keeps
        // the amount done below the total of 1000.
        for (int i = 2; i < 100000 && !task.t->error_flag; ++i) {
            update_progress(task.t, i % 1000);
            ++redraws;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        stopped = true;
    });

    // A stranger (no cookie, or another value) is refused and leaves no Cancel file.
    for (const char* value : {"", "0123456789abcdef0123456789abcdef"}) {
        test_context stranger;
        stranger.globals.cgi_mode = true;
        stranger.t->task_number = 81;
        // The empty value stands for a browser that sends no cookie at all. The other one has the
        // same length of 32 as a real cookie, so it has to be turned down for its content.
        if (*value) stranger.t->control->request.request_cookies["vantrel_task_80"] = value;
        cancel_task(stranger.t, 80);
        EXPECT_TRUE(stranger.t->error_flag) << value;
        EXPECT_NE(std::string(error_message_text(stranger.t).view()).find("not started from this browser session"),
                  std::string::npos);
        EXPECT_FALSE(box.exists("Task-80-Cancel"));
    }

    test_context owner;
    owner.globals.cgi_mode = true;
    owner.t->task_number = 82;
    owner.t->control->request.request_cookies["vantrel_task_80"] = cookie.c_str();
    cancel_task(owner.t, 80);
    // For the owner the request ends in a quiet exit, while a stranger gets an error with a
    // message. Both set the error state, so the kind of exit has to be tested.
    EXPECT_TRUE(error_is_quiet_exit(owner.t)) << error_message_text(owner.t);
    // The task's error state is written by the runner thread, so it is read below only after this
    // join.
    runner.join();

    EXPECT_TRUE(stopped);
    EXPECT_TRUE(error_is_quiet_exit(task.t)) << error_message_text(task.t);
    EXPECT_TRUE(task_cancelled.load());
    EXPECT_FALSE(box.exists("Task-80-Cancel")) << "consumed by the redraw";
    EXPECT_NE(box.read("Task-80-Result").find("<center>The operation was cancelled.</center>"), std::string::npos);
}

// A Cancel that reaches a task only after it ended (its owner process is gone and never took the
// Cancel) cancels nothing: the answer says the task had finished, and no Cancel file is left.
TEST(ProgressCancel, ACancelAfterTheTaskEndedSaysItHadFinished) {
    ipc_sandbox box;
    test_context task;
    make_web_task(task, 84);
    task.config.progress_page_interval = 0;
    set_progress_status(task.t, "{LOG_ENTRIES_PROCESSED_LABEL}", 1000);
    update_progress(task.t, 1);
    ASSERT_FALSE(task.t->error_flag) << error_message_text(task.t);
    const std::string cookie = session_cookie_value(box.read("Task-84-Result"), 84);
    ASSERT_FALSE(cookie.empty());
    const pid_t ended = fork();
    // The child leaves through _exit, so it neither runs the remaining tests nor flushes output
    // buffers copied from the parent.
    if (ended == 0) _exit(0);
    // Waiting collects the child. Until then its process number would still belong to an ended but
    // existing process, and the owner would not count as gone.
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    std::ofstream(box.ipc("Task-84-Owner")) << ended << "\n";

    test_context owner;
    owner.globals.cgi_mode = true;
    owner.t->task_number = 85;
    owner.t->control->request.request_cookies["vantrel_task_84"] = cookie.c_str();
    captured_stdout out;
    page_capture page(owner.t);
    cancel_task(owner.t, 84);
    EXPECT_TRUE(error_is_quiet_exit(owner.t)) << error_message_text(owner.t);
    owner.t->out->flush();
    // The answer is gathered from both standard output and the captured page, so the checks hold
    // whichever way the text was sent.
    const std::string answer = out.text() + page.take();
    EXPECT_NE(answer.find("had finished before Cancel reached it"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Operation Cancelled"), std::string::npos) << answer;
    EXPECT_FALSE(box.exists("Task-84-Cancel"));
    EXPECT_FALSE(task_cancelled.load());
}

TEST(ProgressRequest, StatusQueryAnswersOnlyTheOwnerAndNeverReplaysTheStoredHead) {
    ipc_sandbox box;
    test_context task;
    make_web_task(task, 90);
    task.config.progress_page_interval = 0;
    // This line goes into the head of the task's stored result. It stands for a header meant for
    // the browser that started the task, and no answer to a later status query may repeat it.
    task.t->control->request.response_header_lines = "Set-Cookie: authpassword=secret\r\n";
    set_progress_status(task.t, "{LOG_ENTRIES_PROCESSED_LABEL}", 10);
    update_progress(task.t, 5);
    ASSERT_FALSE(task.t->error_flag) << error_message_text(task.t);
    const std::string cookie = session_cookie_value(box.read("Task-90-Result"), 90);

    struct Case {
        const char* name;
        const char* cookie;  // nullptr: the task's own
        std::vector<const char*> words;
        bool answered;
        const char* config_update;  // expected content, nullptr: no file
    };
    // Each case differs from the plain owner query in one respect or so. In the third the details
    // word is followed by a line feed and a second option: the page is still answered, but nothing
    // is written for the task to read.
    const Case cases[] = {
        {"owner", nullptr, {"", "scs", "__ipc_90"}, true, nullptr},
        {"owner switches details", nullptr, {"", "scs", "__ipc_90", "sapi", "t"}, true, "sapi t\n"},
        {"other option words refused", nullptr, {"", "scs", "__ipc_90", "sapi", "t\nlog_file_format x"}, true, nullptr},
        {"stranger", "", {"", "scs", "__ipc_90", "sapi", "f"}, false, nullptr},
        {"wrong token", "ffffffffffffffffffffffffffffffff", {"", "scs", "__ipc_90"}, false, nullptr},
        {"no such task", nullptr, {"", "scs", "__ipc_91"}, false, nullptr},
    };
    for (const Case& c : cases) {
        // Removes what an earlier case left, so a file found afterwards was written by this case.
        // A missing file is not an error here.
        std::filesystem::remove(box.ipc("Task-90-ConfigUpdate"));
        test_context asker;
        ASSERT_TRUE(define_all_options(asker.t));
        asker.globals.cgi_mode = true;
        asker.t->task_number = 95;
        // A null pointer picks the real cookie and an empty string sends none, which is why the
        // two are kept apart in the table.
        const std::string value = c.cookie ? c.cookie : cookie;
        if (!value.empty()) asker.t->control->request.request_cookies["vantrel_task_90"] = value.c_str();
        for (const char* w : c.words) asker.globals.control->request.request_words.emplace_back(w);
        asker.config.show_configuration_status = c.words[2];
        // The return value and the quiet exit are the same for an owner and a stranger. What tells
        // them apart is the page that was sent.
        EXPECT_FALSE(handle_progress_request(asker.t)) << c.name;
        EXPECT_TRUE(error_is_quiet_exit(asker.t)) << c.name << ": " << error_message_text(asker.t);
        // The asker runs as task 95 and so answers through its own result file, leaving the one of
        // task 90 to that task.
        const std::string answer = box.read("Task-95-Result");
        EXPECT_EQ(answer.find("authpassword"), std::string::npos) << c.name;
        EXPECT_EQ(answer.find("vantrel_task_90"), std::string::npos) << c.name;
        EXPECT_EQ(answer.find("name=\"cancel_id_90\"") != std::string::npos, c.answered) << c.name << answer;
        EXPECT_EQ(answer.find("Progress Page Not Found") != std::string::npos, !c.answered) << c.name;
        if (c.config_update)
            EXPECT_EQ(box.read("Task-90-ConfigUpdate"), c.config_update) << c.name;
        else
            EXPECT_FALSE(box.exists("Task-90-ConfigUpdate")) << c.name;
    }
}

TEST(ProgressRequest, NamedConfigurationWithoutResidentTaskIsAnError) {
    ipc_sandbox box;
    test_context ctx;
    // A name without the __ipc_ prefix asks for a configuration and not for a numbered task. Here
    // the outcome is a real error that names it, not a page followed by a quiet exit.
    ctx.config.show_configuration_status = "nothere";
    EXPECT_FALSE(handle_progress_request(ctx.t));
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_NE(std::string(error_message_text(ctx.t).view()).find("nothere"), std::string::npos);
}

// The console line adds up the workers' buffer-file bytes while a worker still changes its own
// (ThreadSanitizer checks that the figure is safe to read from the drawing thread).
TEST(ProgressLine, AddsWorkerBufferBytesWhileTheWorkerWrites) {
    test_context ctx;
    ASSERT_TRUE(define_all_options(ctx.t));
    ctx.config.use_progress_bar = true;
    ctx.config.progress_page_interval = 0;
    ctx.config.max_cpu_usage_percent = 100;
    ctx.config.configuration_mode = "build_database";
    auto worker = std::make_unique<thread_struct>(&ctx.globals, &ctx.config);
    // The list holds plain pointers and does not own the worker, which shares its globals and
    // configuration with the main context.
    ctx.globals.worker_contexts = {worker.get()};
    captured_stdout out;
    std::atomic<bool> done{false};
    std::thread feeding([&] {
        while (!done.load()) worker->buffer_bytes += 1;
    });
    // Repeated draws overlap with the feeding thread's additions, giving ThreadSanitizer many
    // chances to see a conflicting access.
    for (int i = 0; i < 20; ++i) finish_progress(ctx.t);
    done = true;
    feeding.join();
    // Set after the join, so the figure is exact. An unsigned 32-bit counter ends at
    // 4,294,967,295, and a sum kept in one could not show 5e9.
    worker->buffer_bytes = 5e9;  // more than 32 bits can count
    finish_progress(ctx.t);
    ctx.t->out->flush();
    // The worker is destroyed before ctx because it was declared later, so its pointer has to
    // leave the list first. This stands ahead of the ASSERT, which may return early.
    ctx.globals.worker_contexts.clear();
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    const std::string text = out.text();
    const std::string buffers =
        "/" + std::string(format_number(ctx.t, 5e9, number_format::bytes | number_format::short_units).view());
    // The output holds every line drawn so far. Starting at the last "e E" limits the search to
    // the final one, drawn with the known figure.
    EXPECT_NE(text.find(buffers, text.rfind("e E")), std::string::npos) << text;
}

// A status request draws a resident task's progress page while that task's own thread starts and
// ends its view page: the flag is read across threads (ThreadSanitizer checks it).
TEST(ProgressPage, ViewPageFlagIsReadWhileTheTaskSetsIt) {
    test_context ctx;
    std::atomic<bool> done{false};
    std::thread generating([&] {
        // Even steps set the flag and odd ones clear it. The last step is 4999, so the flag ends
        // up cleared, as the final check expects.
        for (int i = 0; i < 5000; ++i) set_view_page_in_progress(&ctx.globals, i % 2 == 0);
        done = true;
    });
    // The count can be anything, even 0 if the other thread finishes first. It gives the reads a
    // use, and the check on it cannot fail.
    int64_t seen = 0;
    while (!done.load()) seen += view_page_in_progress(&ctx.globals) ? 1 : 0;
    generating.join();
    EXPECT_GE(seen, 0);
    EXPECT_FALSE(view_page_in_progress(&ctx.globals)) << "the last view page ended";
}

TEST(ProgressLine, ConsoleBarCellsPercentageAndTimes) {
    test_context ctx;
    struct Case {
        const char* name;
        double done, total;
        int64_t elapsed, remaining;
        const char* want_prefix;
    };
    // The bar has 20 cells. 7.8 of 20 fills 7.8 cells: seven "#", and the remaining 0.8 is above
    // two thirds and gives "=". 1.8 of 10 fills 3.6 cells: three "#", and 0.6 gives "-". 3725
    // seconds read 01:02:05. With an unknown total the remaining time is shown as question marks,
    // whatever value was passed.
    const Case cases[] = {
        {"unknown total", 5, 0, 3725, 0, "R[                    ]??% 12e E01:02:05 R??:??:?? "},
        {"one digit gets a blank", 1, 20, 59, 61, "R[#                   ] 5% 12e E00:00:59 R00:01:01 "},
        {"remainder above two thirds", 7.8, 20, 0, 0, "R[#######=            ]39% 12e E00:00:00 R00:00:00 "},
        {"remainder above one third", 1.8, 10, 0, 0, "R[###-                ]18% 12e E00:00:00 R00:00:00 "},
        {"done above total", 50, 20, 0, 0, "R[####################]100% 12e E00:00:00 R00:00:00 "},
    };
    for (const Case& c : cases) {
        progress_line_values v{"Reading", c.done, c.total, 12, c.elapsed, c.remaining, 0, 0};
        const std::string line(build_progress_line(ctx.t, v).view());
        // Compares the part whose layout is fixed by the case. The rest of the line is checked for
        // length alone.
        EXPECT_EQ(line.substr(0, std::strlen(c.want_prefix)), c.want_prefix) << c.name;
        EXPECT_GE(line.size(), 79u) << c.name;
    }
}

}  // namespace
