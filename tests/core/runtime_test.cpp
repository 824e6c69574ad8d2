// The thread context, error trace, diagnostic gate, output blocks, allocation layer and locks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/derived_fields.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/locked_mutex.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/smalloc.h"
#include "core/core_context.h"
#include "core/runtime_hooks.h"
#include "core/thread_ostream.h"
#include "platform/heap.h"
#include "platform/threads.h"

namespace {

// The two functions below note their source lines here, so the expected trace need not hold fixed
// numbers that change with each edit.
int raise_line = 0;
int call_line = 0;

bool failing_operation(thread_struct* t) {
    // __LINE__ + 1 is right only while the RAISE stands on the very next line; nothing may be put
    // between them.
    raise_line = __LINE__ + 1;
    RAISE(t, "{ERROR_OUT_OF_MEMORY2}", 42, "testing");
    return false;
}

bool calling_operation(thread_struct* t) {
    // This is the line of the call. The trace names the line of RETURN_IF_ERROR, one further down,
    // which is why the test adds 1 to it.
    call_line = __LINE__ + 1;
    failing_operation(t);
    // Besides returning, the macro adds this place to the trace as a "called from" line.
    RETURN_IF_ERROR(t, false);
    return true;
}

// The trace's label as the language module sets it when it loads; empty again afterwards.
struct location_label {
    // The label is set without a context, so it would carry over into later tests. The destructor
    // empties it even when an ASSERT leaves the test early.
    explicit location_label(const char* label) { set_error_location_label(sstring(label)); }
    ~location_label() { set_error_location_label(sstring()); }
};

TEST(ErrorTrace, ThreeLineTraceNamesEachPlace) {
    core_test_context ctx;
    location_label label("Error occurred at: ");
    set_error(ctx.t);
    set_error_location(ctx.t, "smalloc.cpp", 206);
    add_traceback(ctx.t, "page_buffer.cpp", 72);
    add_traceback(ctx.t, "add_to_cgi.cpp", 40);
    // The trace puts ": " of its own after the label, and the label already ends in one, hence
    // "at: : ". The "../../../src/" before each bare file name is added by the trace too.
    EXPECT_EQ(ctx.t->error_trace,
              "\n    Error occurred at: : ../../../src/smalloc.cpp:206\n"
              "    called from: ../../../src/page_buffer.cpp:72\n"
              "    called from: ../../../src/add_to_cgi.cpp:40\n");
    EXPECT_EQ(ctx.t->error_origin_file, "../../../src/smalloc.cpp");
    EXPECT_EQ(ctx.t->error_origin_line, 206);

    // A second raise before clearing replaces the whole trace.
    set_error_location(ctx.t, "other.cpp", 7);
    EXPECT_EQ(ctx.t->error_trace, "\n    Error occurred at: : ../../../src/other.cpp:7\n");
}

TEST(ErrorTrace, MacrosRecordTheirOwnFileAndLine) {
    core_test_context ctx;
    location_label label("Error occurred at: ");
    EXPECT_FALSE(calling_operation(ctx.t));
    ASSERT_TRUE(ctx.t->error_flag);
    std::string expected = "\n    Error occurred at: : ../../../src/runtime_test.cpp:" + std::to_string(raise_line) +
                           "\n    called from: ../../../src/runtime_test.cpp:" + std::to_string(call_line + 1) + "\n";
    EXPECT_EQ(ctx.t->error_trace, expected);
    // No expander is installed here, so the message is the bare token with its parameters listed
    // behind it.
    EXPECT_EQ(error_message_text(ctx.t), "{ERROR_OUT_OF_MEMORY2} [PARAM1=42, PARAM2=testing]");
    EXPECT_TRUE(ctx.t->error_flag) << "collecting the message leaves the error pending";
}

TEST(ErrorTrace, ATraceBegunBeforeTheLanguageGetsItsLabelWhenCollected) {
    core_test_context ctx;
    RAISE(ctx.t, "{ERROR_READ_FILE}", "/x");
    // With no label set, the trace starts with the separator alone, which marks the spot where the
    // label is put in later.
    EXPECT_TRUE(ctx.t->error_trace.starts_with("\n    : ../../../src/runtime_test.cpp:")) << ctx.t->error_trace;
    // The expansion loads the language, which sets the label.
    runtime_hooks hooks;
    // Stands in for the language module: it sets the label as a side effect and gives the token
    // back unchanged.
    hooks.expand_markup = [](thread_struct*, const char* markup) {
        set_error_location_label(sstring("Error occurred at: "));
        return sstring(markup);
    };
    install_runtime_hooks(hooks);
    // Collecting the message runs the expansion and afterwards fills the missing label into the
    // trace that was already begun.
    collect_error_message(ctx.t);
    // The hooks and the label outlast the context, so both are reset before the checks.
    remove_runtime_hooks();
    set_error_location_label(sstring());
    EXPECT_TRUE(ctx.t->error_trace.starts_with("\n    Error occurred at: : ../../../src/runtime_test.cpp:"))
        << ctx.t->error_trace;
    // The expander's text is taken as it is; the parameter list is not added to it here.
    EXPECT_EQ(ctx.t->error_message, "{ERROR_READ_FILE}");
}

TEST(ErrorTrace, RunningOutOfMemoryReadsAsItselfWhenTheLanguageCannotBeHad) {
    // Memory gone before the language texts were loaded: the expansion gives the token back.
    runtime_hooks hooks;
    hooks.expand_markup = [](thread_struct*, const char* markup) { return sstring(markup); };
    install_runtime_hooks(hooks);
    core_test_context ctx;
    RAISE(ctx.t, "{ERROR_OUT_OF_MEMORY2}", "64", "expanding item pool");
    const sstring out_of_memory = error_message_text(ctx.t);
    // Without clearing, the second message could be the first one again, since a collected message
    // is kept until the error is cleared.
    clear_error(ctx.t);
    RAISE(ctx.t, "{ERROR_READ_FILE}", "/x");
    const sstring other = error_message_text(ctx.t);
    // Both messages are held as copies, so the hooks can go before the checks.
    remove_runtime_hooks();
    EXPECT_TRUE(out_of_memory.view().find("has run out of memory") != std::string_view::npos) << out_of_memory;
    EXPECT_TRUE(out_of_memory.view().ends_with("[PARAM1=64, PARAM2=expanding item pool]")) << out_of_memory;
    EXPECT_EQ(other, "{ERROR_READ_FILE}") << "only the out-of-memory message has words of its own";
}

TEST(ErrorTrace, ClearErrorForgetsTheMessage) {
    core_test_context ctx;
    RAISE(ctx.t, "first failure");
    EXPECT_EQ(error_message_text(ctx.t), "first failure");
    clear_error(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
    // The collected text must go along with the flag; left behind, it would be reported for the
    // second failure.
    EXPECT_TRUE(ctx.t->error_message.empty());
    RAISE(ctx.t, "second failure");
    EXPECT_EQ(error_message_text(ctx.t), "second failure");
}

TEST(ErrorTrace, QuietExitIsRecognised) {
    core_test_context ctx;
    EXPECT_FALSE(error_is_quiet_exit(ctx.t));
    // A quiet exit is raised like any error and sets the same flag, so callers have to ask
    // error_is_quiet_exit to tell it from a failure.
    RAISE(ctx.t, no_error_exit_text);
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_TRUE(error_is_quiet_exit(ctx.t));
}

TEST(ErrorTrace, WorkerHandsItsMessageToTheReceiver) {
    core_test_context ctx;
    // Names the context whose error state takes over messages from workers that share these
    // globals.
    ctx.globals.error_receiver = ctx.t;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&ctx, i] {
            // Each worker has a context of its own, and its error stays there until
            // hand_over_error passes it on and marks the worker finished.
            thread_struct worker(&ctx.globals, &ctx.config);
            RAISE(&worker, "worker " + std::to_string(i) + " failed");
            hand_over_error(&worker);
            EXPECT_TRUE(worker.finished);
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_TRUE(ctx.t->error_flag);
    std::string message(error_message_text(ctx.t).view());
    // Which of the four messages arrives depends on timing, so only its form is checked.
    EXPECT_TRUE(message.starts_with("worker ") && message.ends_with(" failed")) << message;

    // A context that is not the receiver collects its own message.
    thread_struct other(&ctx.globals, &ctx.config);
    // Placed by hand to show that a context other than the receiver does not pick up a waiting
    // handover.
    ctx.globals.error_handover.message = "handed over";
    RAISE(&other, "own message");
    EXPECT_EQ(error_message_text(&other), "own message");
}

TEST(DiagnosticGate, VerbosePresetsAndLetters) {
    core_test_context ctx;
    struct Case {
        const char* value;
        const char* same_as;
    };
    // A digit stands for a set of letters. A letter after it adds nothing: "5f" equals "5"
    // although f has a bit of its own, and "7o" equals "7".
    const Case cases[] = {
        {"0", "e"},           {"1", "egb"},      {"2", "egbp"},           {"3", "egbpd"},
        {"4", "egbfpdst"},    {"5", "egbwpidslnt"}, {"5f", "egbwpidslnt"}, {"6", "egbwfpidslamnt"},
        {"7", "egbwfpidDslamnNt"}, {"7o", "egbwfpidDslamnNt"},
    };
    for (const Case& c : cases) EXPECT_EQ(verbose_mask(ctx.t, c.value), verbose_mask(ctx.t, c.same_as)) << c.value;
    EXPECT_EQ(verbose_mask(ctx.t, ""), 0u);
    EXPECT_EQ(verbose_mask(ctx.t, "e"), 0x4u);
    // o adds 0x20000 to the 0x4 of e.
    EXPECT_EQ(verbose_mask(ctx.t, "eo"), 0x20004u);
    EXPECT_EQ(verbose_mask(ctx.t, "DN"), 0x4080u);
    // All 17 letters give 17 set bits: the low 15 (0x7fff) plus 0x10000 and 0x20000. Bit 0x8000
    // belongs to no letter.
    EXPECT_EQ(verbose_mask(ctx.t, "egbwfpidDslamnNto"), 0x37fffu);
    EXPECT_FALSE(ctx.t->error_flag);

    // One unknown letter voids the whole option: the result is 0 even though e is valid, and the
    // message names the letter at fault.
    EXPECT_EQ(verbose_mask(ctx.t, "ex"), 0u);
    ASSERT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(error_message_text(ctx.t), "Unknown verbose option: x valid options are egbwfpidDslamnNto");
}

TEST(DiagnosticGate, StreamOnlyForEnabledTypes) {
    core_test_context ctx;
    ctx.config.output_type_mask = verbose_mask(ctx.t, "e");
    EXPECT_NE(debug_stream(ctx.t, OUTPUT_ERRORS), nullptr);
    // A disabled type gives a null stream, so callers have to test the result before writing.
    EXPECT_EQ(debug_stream(ctx.t, OUTPUT_BANNER), nullptr);
    ctx.config.output_type_mask = 0;
    EXPECT_NE(debug_stream(ctx.t, OUTPUT_ALWAYS), nullptr);

    // With all_output_to_master_config, either mask lets a type through.
    config_struct own;
    own.output_type_mask = OUTPUT_DNS;
    own.all_output_to_master_config = true;
    // The worker's own mask holds DNS and the master's holds PARSING, so each type passes by just
    // one of them, and FILTERS by neither.
    ctx.config.output_type_mask = OUTPUT_PARSING;
    thread_struct worker(&ctx.globals, &own);
    // The second mask is looked up through the master context, so the checks below mean something
    // only if this test's context is the master.
    ASSERT_EQ(master_context.load(), ctx.t);
    EXPECT_NE(debug_stream(&worker, OUTPUT_DNS), nullptr);
    EXPECT_NE(debug_stream(&worker, OUTPUT_PARSING), nullptr);
    EXPECT_EQ(debug_stream(&worker, OUTPUT_FILTERS), nullptr);
}

TEST(ThreadContext, MasterNumbersAndTokenBuffer) {
    // The first context made becomes the master, so one left over from an earlier test would keep
    // this test's context from it.
    ASSERT_EQ(master_context.load(), nullptr);
    core_test_context ctx;
    EXPECT_EQ(master_context.load(), ctx.t);
    thread_struct second(&ctx.globals, &ctx.config);
    thread_struct third(&ctx.globals, &ctx.config);
    EXPECT_EQ(master_context.load(), ctx.t) << "later contexts never replace the master";
    EXPECT_EQ(third.thread_number, second.thread_number + 1);
    // A fresh context (the test context has already read the language texts with its buffer).
    EXPECT_EQ(std::string(third.token_buffer, 20), std::string(20, '0'));
    EXPECT_EQ(third.token_buffer_capacity, 50000);
}

TEST(ThreadOutput, TextWaitsForItsNulAndGrowsAsNeeded) {
    core_test_context ctx;
    std::ostringstream target;
    thread_ostream buffer(&target, ctx.t);
    std::ostream out(&buffer);
    // A string literal is written without its closing NUL, so nothing has been passed on yet.
    out << "partial";
    EXPECT_EQ(target.str(), "");
    std::string big(5000, 'x');
    // The NUL must be streamed as a character; written as the string "\0" it would add nothing,
    // and the block would stay in the buffer.
    out << big << '\0';
    // The NUL only triggers the hand-over and does not reach the target itself.
    EXPECT_EQ(target.str(), "partial" + big);
    // The 7 + 5000 = 5007 characters arrived before any NUL, so the buffer had to grow to hold
    // them all at once.
    EXPECT_EQ(buffer.capacity(), 8000u);
    EXPECT_EQ(buffer.pending(), 0u);
}

TEST(ThreadOutput, BlocksOfEightThreadsNeverInterleave) {
    core_test_context ctx;
    constexpr int threads = 8, blocks = 200;
    // Capturing starts before the writers create their contexts, whose output goes to the standard
    // error stream.
    testing::internal::CaptureStderr();
    std::vector<std::thread> writers;
    for (int i = 0; i < threads; ++i) {
        writers.emplace_back([&ctx, i] {
            thread_struct t(&ctx.globals, &ctx.config);
            // One letter per thread, so a line holding two different letters proves that blocks
            // were mixed.
            std::string line(300, static_cast<char>('a' + i));
            for (int b = 0; b < blocks; ++b) {
                // Written in pieces: only the NUL may pass the block on.
                *t.out << line.substr(0, 100);
                *t.out << line.substr(100) << "\n" << '\0';
            }
        });
    }
    for (auto& w : writers) w.join();
    std::string output = testing::internal::GetCapturedStderr();
    std::istringstream lines(output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // A wrong length shows a block that was cut or joined, which the letter check alone would
        // miss.
        ASSERT_EQ(line.size(), 300u);
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "interleaved block: " << line;
    }
    // 8 threads with 200 blocks each must give 1600 lines, so lost blocks are noticed too.
    EXPECT_EQ(count, threads * blocks);
}

TEST(Allocation, FailureRaisesWithPurposeAndFreesTheReserveOnce) {
    core_test_context ctx;
    allocate_emergency_reserve(ctx.t);
    ASSERT_NE(ctx.globals.emergency_reserve.load(), nullptr);

    // Makes just the next heap allocation fail. It stands directly before the call under test,
    // since any allocation in between would use the failure up.
    heap_fail_next_allocations(1);
    void* block = SMALLOC(ctx.t, 123456, "expanding integer list");
    EXPECT_EQ(block, nullptr);
    ASSERT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(ctx.t->error_stream.str(), "{ERROR_OUT_OF_MEMORY2}");
    EXPECT_EQ(message_parameter(ctx.t, 1), "123456");
    EXPECT_EQ(message_parameter(ctx.t, 2), "expanding integer list");
    // The first failure gives the reserve back to the heap, so that reporting the error has memory
    // to work with, and the null pointer records that it is gone.
    EXPECT_EQ(ctx.globals.emergency_reserve.load(), nullptr);
    clear_error(ctx.t);

    // A second failure raises the same error; there is nothing left to free.
    heap_fail_next_allocations(1);
    EXPECT_EQ(SMALLOC(ctx.t, 7, "second"), nullptr);
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(message_parameter(ctx.t, 2), "second");
    clear_error(ctx.t);

    // A failed resize keeps the old block and its contents.
    char* data = static_cast<char*>(SMALLOC(ctx.t, 4, "test"));
    std::memcpy(data, "abc", 4);
    heap_fail_next_allocations(1);
    // The result is not assigned to data: on failure it is null, and the caller still owns the old
    // block.
    EXPECT_EQ(SREALLOC(ctx.t, data, 1 << 20, "growing"), nullptr);
    EXPECT_STREQ(data, "abc");
    clear_error(ctx.t);

    // Size 0: a usable block, and a resize to 0 never frees the block behind the caller's back.
    void* zero = SMALLOC(ctx.t, 0, "zero");
    ASSERT_NE(zero, nullptr);
    SFREE(zero);
    // After a resize that succeeds, data must not be used or freed any more; the block now belongs
    // to shrunk.
    void* shrunk = SREALLOC(ctx.t, data, 0, "shrinking");
    ASSERT_NE(shrunk, nullptr);
    EXPECT_FALSE(ctx.t->error_flag);
    SFREE(shrunk);
    SFREE(nullptr);
}

TEST(Locks, ImageLockIsTakenOncePerThreadAndReleasedByItsOwner) {
    core_test_context ctx;
    lock_image_generation(ctx.t);
    // The second call by the same thread neither blocks nor counts: a single unlock below frees
    // the lock.
    lock_image_generation(ctx.t);
    std::atomic<bool> other_got_it{false};
    std::thread([&] {
        // try_lock asks the underlying lock without waiting, where a normal lock would block the
        // test. It runs on another thread because the question is whether a thread other than the
        // owner can get in.
        other_got_it = graphics_lock.platform_lock().try_lock();
        // A lock that was taken is given back at once, so it cannot disturb the steps that follow.
        if (other_got_it) graphics_lock.platform_lock().unlock();
        // An unlock from a thread that does not hold it does nothing.
        unlock_image_generation(nullptr);
    }).join();
    EXPECT_FALSE(other_got_it) << "another thread must wait while the image lock is held";
    unlock_image_generation(ctx.t);
    std::thread([&] {
        other_got_it = graphics_lock.platform_lock().try_lock();
        if (other_got_it) graphics_lock.platform_lock().unlock();
    }).join();
    EXPECT_TRUE(other_got_it) << "one unlock after nested locks frees the image lock";
}

TEST(Locks, CreateThreadHonoursTheMultithreadingSwitch) {
    core_test_context ctx;
    // Static so that the routine needs no capture and can be passed as a plain function; it also
    // outlives the thread, which is not joined.
    static std::atomic<int> runs{0};
    auto routine = [](void*) { ++runs; };
    multithreading_enabled = false;
    // With the switch off, 0 is returned and the routine is not run at all, not even on the
    // calling thread, as the count below confirms.
    EXPECT_EQ(create_thread(ctx.t, routine, nullptr), 0u);
    multithreading_enabled = true;
    EXPECT_EQ(runs.load(), 0);
    EXPECT_NE(create_thread(ctx.t, routine, nullptr), 0u);
    // There is no handle to join, so the count is polled for at most 500 * 10 ms = 5 seconds.
    for (int i = 0; i < 500 && runs.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(runs.load(), 1);
}

// A thread sent to another processor may afterwards run on every processor it could before:
// left on the one, a later build's merges would all queue there. A processor that cannot be
// told leaves the thread as it was.
TEST(Threads, MovedThreadMayRunWhereItCouldBefore) {
    const int32_t processors = processor_count();
    if (processors < 2) GTEST_SKIP() << "needs two processors";
    struct Case {
        const char* name;
        bool known_processor;
        int32_t places;
    };
    // With 4 processors the second case moves 5 places, which wraps round to the same processor as
    // moving 1.
    const Case cases[] = {{"to the next one", true, 1}, {"round past the last", true, processors + 1}, {"unknown", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t after = 0;
        // The move is done on a thread of its own, so the thread running the tests keeps its
        // processor setting.
        std::thread([&] {
            // -1 stands for a processor that cannot be told.
            move_to_processor_after(c.known_processor ? current_processor() : -1, c.places);
            // Read on the moved thread itself, before it ends, since the count compared is that of
            // the processors this thread may use.
            after = processor_count();
        }).join();
        EXPECT_EQ(after, processors);
    }
}

TEST(TaskState, RegistryAndFreshValues) {
    config_struct config;
    // Created with new so that the registry can be asked both during its life and after its end.
    globals_struct* g = new globals_struct(&config);
    EXPECT_TRUE(globals_registered(g));
    // Fresh indices are -1, so filling the structure with zeros would not be enough to start a
    // task.
    for (int i = 0; i < special_field_count; ++i) EXPECT_EQ(g->special_field_indices[i], -1);
    EXPECT_FALSE(g->sessions_available);
    EXPECT_TRUE(globals_in_use(g));
    delete g;
    // Only the address is looked up here; the destructor has taken it out of the registry.
    EXPECT_FALSE(globals_registered(g));
}

TEST(TaskState, StatusPagesAreKeptPerTaskAndGoWithIt) {
    core_test_context ctx;
    // Builds a page whose ownership passes to the store, which then frees it on replacement or
    // with its task.
    auto page = [&](const char* text, const char* type) {
        auto buffer = std::make_unique<page_buffer>(ctx.t, 16);
        buffer->append(text);
        buffer->content_type = type;
        return buffer;
    };
    sstring text, type("unchanged");
    auto task = std::make_unique<globals_struct>(&ctx.config);
    // With no page stored, the call returns false and leaves the caller's content type as it was.
    EXPECT_FALSE(copy_status_page_buffer(ctx.t, &ctx.globals, task.get(), text, type));
    EXPECT_EQ(type, "unchanged");

    store_status_page_buffer(ctx.t, &ctx.globals, task.get(), page("first", ""));
    store_status_page_buffer(ctx.t, &ctx.globals, task.get(), page("second", "text/csv"));  // frees the first
    ASSERT_TRUE(copy_status_page_buffer(ctx.t, &ctx.globals, task.get(), text, type));
    EXPECT_EQ(text, "second");
    EXPECT_EQ(type, "text/csv");

    // The address is kept only as a key for the lookup after the task has gone; it is not meant to
    // be followed.
    globals_struct* gone = task.get();
    task.reset();
    EXPECT_FALSE(copy_status_page_buffer(ctx.t, &ctx.globals, gone, text, type))
        << "a destroyed task state's page must not be shown to a later one at the same address";
}

}  // namespace
