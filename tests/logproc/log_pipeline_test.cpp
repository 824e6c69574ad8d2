// The pipeline machinery with test stages: the same totals threaded and unthreaded, a pool that
// never runs dry, no hang when entries are held or a stage fails, and filters run once per entry.
#include "logproc/log_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/error_trace.h"
#include "core/test_context.h"

namespace {

struct fake_entry {
    std::string line;
    filter_outcome filter_result = filter_outcome::next_filter;
    bool held = false;
    thread_struct* maker = nullptr;  // the context it was made on
};

// Fails `depth` calls down, as an error deep inside a stage's work does.
constexpr int32_t deep_failure_line = __LINE__ + 3;
void fail_deep(thread_struct* t, int depth, const char* what) {
    if (depth == 0) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", what);
        return;
    }
    fail_deep(t, depth - 1, what);
    RETURN_IF_ERROR(t);
}

// Lines are "<parse><filter><value>": parse 'r' rejects; filter 'p' page view, 'h' hit,
// 'x' reject, 'c' rejects the line and hands on an entry "kp<value>" (as an accept statement
// hands on a collected entry); the value is counted. Parse 'b' fails in the parse stage, filter
// 'b' in the filter stage, and a line ending in "boom" in the counting stage.
struct test_stages : pipeline_stages<fake_entry> {
    std::atomic<int64_t> counted_value{0}, filter_runs{0}, made{0};
    std::atomic<int64_t> set_elsewhere{0};  // lines set into an entry made on another thread
    bool hold_every_entry = false;
    std::unique_ptr<fake_entry> make_entry(thread_struct* t) override {
        made.fetch_add(1);
        auto entry = std::make_unique<fake_entry>();
        entry->maker = t;
        return entry;
    }
    void set_line(thread_struct* t, fake_entry& entry, std::string_view line, const line_origin&) override {
        entry.line = std::string(line);
        entry.held = false;
        if (entry.maker != t) set_elsewhere.fetch_add(1);
    }
    filter_outcome parse(thread_struct* t, fake_entry& entry) override {
        if (entry.line[0] == 'b') fail_deep(t, 3, "parsing failed");
        return entry.line[0] == 'r' ? filter_outcome::reject : filter_outcome::next_filter;
    }
    filter_outcome filter(thread_struct* t, fake_entry& entry) override {
        filter_runs.fetch_add(1);
        switch (entry.line[1]) {
            case 'p': return filter_outcome::accept_as_page_view;
            case 'h': return filter_outcome::accept_as_hit;
            case 'b':
                fail_deep(t, 3, "filtering failed");
                return filter_outcome::reject;
            case 'c': {
                std::lock_guard<std::mutex> hold(handed_mutex);
                handed[t].push_back("kp" + entry.line.substr(2));
                return filter_outcome::reject;
            }
            default: return filter_outcome::reject;
        }
    }
    bool handed_over_waiting(thread_struct* t) override {
        std::lock_guard<std::mutex> hold(handed_mutex);
        return !handed[t].empty();
    }
    void adopt_handed_over(thread_struct* t, fake_entry& entry) override {
        std::lock_guard<std::mutex> hold(handed_mutex);
        entry.line = handed[t].front();
        entry.held = false;
        handed[t].pop_front();
    }
    delivery deliver(thread_struct*, fake_entry& entry, filter_outcome) override {
        if (hold_every_entry) entry.held = true;
        return delivery::to_database;
    }
    void count(thread_struct* t, fake_entry& entry, filter_outcome) override {
        if (entry.line.ends_with("boom")) return fail_deep(t, 3, "counting failed");
        counted_value.fetch_add(std::stoi(entry.line.substr(2)));
    }
    bool held(const fake_entry& entry) const override { return entry.held; }
    std::mutex handed_mutex;
    std::map<thread_struct*, std::deque<std::string>> handed;  // per filtering thread
};

// 3000 lines: every third rejected by parsing, of the rest alternately page views, hits and
// filter rejects.
std::vector<std::string> sample_lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        const char parse = i % 3 == 0 ? 'r' : 'k';
        const char filter = "phx"[i % 7 % 3];
        lines.push_back(std::string{parse, filter} + std::to_string(i));
    }
    return lines;
}

struct run_result {
    int64_t value, processed, accepted, pool;
};

run_result run_lines(const pipeline_settings& settings, test_stages& stages, const std::vector<std::string>& lines) {
    test_context ctx;
    log_pipeline<fake_entry> pipeline(ctx.t, stages, settings);
    EXPECT_TRUE(pipeline.start());
    for (const std::string& line : lines) EXPECT_TRUE(pipeline.submit(line));
    EXPECT_TRUE(pipeline.wait_idle());
    EXPECT_EQ(pipeline.entries_in_flight(), 0);
    const int64_t pool = pipeline.pool_entries();
    pipeline.stop();
    EXPECT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    // The free entries go at the stop; held ones stay with their holder.
    EXPECT_EQ(pipeline.pool_entries(), stages.hold_every_entry ? pool : 0);
    return {stages.counted_value.load(), pipeline.entries_processed.load(), pipeline.entries_accepted.load(), pool};
}

TEST(LogPipeline, ThreadedRunsCountExactlyWhatOneThreadCounts) {
    const std::vector<std::string> lines = sample_lines();
    int64_t want_value[2] = {0, 0}, want_accepted[2] = {0, 0};  // [keep_hits]
    for (const std::string& line : lines) {
        if (line[0] == 'r' || line[1] == 'x') continue;
        for (int keep = 0; keep < 2; ++keep) {
            if (line[1] == 'h' && !keep) continue;
            want_value[keep] += std::stoi(line.substr(2));
            ++want_accepted[keep];
        }
    }
    struct Case {
        const char* name;
        bool threaded, keep_hits, filter_at_add, whole;
        int32_t threads, pool;
    };
    const Case cases[] = {
        {"one thread", false, true, false, false, 1, 1000},
        {"one thread, page views only", false, false, false, false, 1, 1000},
        {"stage threads", true, true, false, false, 1, 1000},
        {"four threads per stage, small pool", true, true, false, false, 4, 3},
        {"four threads, filters in the add stage", true, true, true, false, 4, 50},
        {"four threads, page views only", true, false, false, false, 4, 50},
        {"whole entries, one thread", true, true, false, true, 1, 1000},
        {"whole entries, four threads, small pool", true, true, false, true, 4, 3},
        {"whole entries, filters in the add stage", true, true, true, true, 4, 50},
        {"whole entries, page views only", true, false, false, true, 4, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pipeline_settings settings;
        settings.threaded = c.threaded;
        settings.whole_entries = c.whole;
        settings.parse_threads = settings.filter_threads = settings.feeding_threads = c.threads;
        settings.pool_size = c.pool;
        settings.keep_hits = c.keep_hits;
        settings.filter_at_add = c.filter_at_add;
        test_stages stages;
        const run_result got = run_lines(settings, stages, lines);
        EXPECT_EQ(got.value, want_value[c.keep_hits]);
        EXPECT_EQ(got.accepted, want_accepted[c.keep_hits]);
        EXPECT_EQ(got.processed, static_cast<int64_t>(lines.size()));
        // No entry made per line; a whole-entry thread, or the reader alone, reuses one entry
        // while none is held.
        if (c.whole || !c.threaded)
            EXPECT_LE(got.pool, c.threads);
        else
            EXPECT_EQ(got.pool, c.pool);
        // Parsing rejects a third before the filters; the rest are filtered exactly once.
        EXPECT_EQ(stages.filter_runs.load(), 2000);
    }
}

// A whole-entry thread sets its lines only into entries made on its own thread: made by the
// reader, the entries of every thread shared cache lines in the reader's heap.
TEST(LogPipeline, WholeEntryThreadsUseEntriesTheyMade) {
    struct Case {
        const char* name;
        int32_t threads, pool;
    };
    const Case cases[] = {{"one thread", 1, 1000}, {"four threads", 4, 1000}, {"four threads, small pool", 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        test_stages stages;
        pipeline_settings settings;
        settings.threaded = settings.whole_entries = true;
        settings.parse_threads = c.threads;
        settings.pool_size = c.pool;
        log_pipeline<fake_entry> pipeline(ctx.t, stages, settings);
        ASSERT_TRUE(pipeline.start());
        for (const std::string& line : sample_lines()) ASSERT_TRUE(pipeline.submit(line));
        ASSERT_TRUE(pipeline.wait_idle());
        pipeline.stop();
        EXPECT_EQ(stages.set_elsewhere.load(), 0);
        EXPECT_GE(stages.made.load(), 1);
        EXPECT_LE(stages.made.load(), c.threads);
    }
}

// A reader that filled the lines in flight waits for room, and the threads that make room wake
// it: not only once nothing is left in flight. One thread is held on a line until the reader has
// submitted many times the limit after it, so that every wait of the reader ends only by a
// wake-up from the other thread; a lost one leaves the held thread to give up.
TEST(LogPipeline, ReaderWaitingForRoomIsWokenWhileLinesAreStillInFlight) {
    struct gated_stages : test_stages {
        void count(thread_struct* t, fake_entry& entry, filter_outcome result) override {
            if (entry.line == "kp0") {
                std::unique_lock<std::mutex> lock(gate_mutex);
                if (!gate.wait_for(lock, std::chrono::seconds(20), [&] { return open; })) gave_up = true;
            }
            test_stages::count(t, entry, result);
        }
        void release() {
            {
                std::lock_guard<std::mutex> lock(gate_mutex);
                open = true;
            }
            gate.notify_all();
        }
        std::mutex gate_mutex;
        std::condition_variable gate;
        bool open = false;
        std::atomic<bool> gave_up{false};
    };
    test_context ctx;
    gated_stages stages;
    pipeline_settings settings;
    settings.threaded = settings.whole_entries = true;
    settings.parse_threads = 2;
    settings.pool_size = 1;  // the smallest limit: the most waits
    log_pipeline<fake_entry> pipeline(ctx.t, stages, settings);
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(pipeline.submit("kp0"));
    for (int i = 1; i <= 40000; ++i) ASSERT_TRUE(pipeline.submit("kp1"));
    stages.release();
    ASSERT_TRUE(pipeline.wait_idle());
    pipeline.stop();
    EXPECT_FALSE(stages.gave_up.load()) << "the reader waited until the held line was let go";
    EXPECT_EQ(stages.counted_value.load(), 40000);
}

TEST(LogPipeline, HandedOnEntriesAreCountedWithoutWaitingForThePool) {
    struct Case {
        const char* name;
        bool threaded, filter_at_add, whole;
    };
    const Case cases[] = {{"one thread", false, false, false},
                          {"stage threads", true, false, false},
                          {"filters at add", true, true, false},
                          {"whole entries", true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pipeline_settings settings;
        settings.threaded = c.threaded;
        settings.filter_at_add = c.filter_at_add;
        settings.whole_entries = c.whole;
        settings.parse_threads = settings.filter_threads = settings.feeding_threads = 2;
        settings.pool_size = 1;  // a filter thread that waited for a free entry would wait for good
        test_stages stages;
        std::vector<std::string> lines;
        for (int i = 1; i <= 300; ++i) lines.push_back(std::string(i % 2 ? "kc" : "kp") + std::to_string(i));
        const run_result got = run_lines(settings, stages, lines);
        EXPECT_EQ(got.value, 300 * 301 / 2) << "every handed-on entry is counted once";
        EXPECT_EQ(got.accepted, 300);
        EXPECT_EQ(got.processed, 450) << "the lines and the 150 entries they handed on";
        EXPECT_EQ(stages.filter_runs.load(), 450) << "a handed-on entry goes through the filters too";
    }
}

TEST(LogPipeline, AllRejectedNeverDrainsThePool) {
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        pipeline_settings settings;
        settings.threaded = threaded;
        settings.pool_size = 2;
        test_stages stages;
        const run_result got = run_lines(settings, stages, std::vector<std::string>(5000, "rp1"));
        EXPECT_EQ(got.processed, 5000);
        EXPECT_EQ(got.accepted, 0);
        EXPECT_EQ(got.pool, threaded ? 2 : 1);  // the reader alone reuses its one entry
    }
}

TEST(LogPipeline, HeldEntriesGrowTheUnthreadedPoolAndDoNotBlockTheIdleWait) {
    struct Case {
        const char* name;
        bool threaded, grow, whole;
    };
    // Threaded stages can go on only with a growing pool; whole-entry threads grow it themselves.
    const Case cases[] = {{"one thread", false, false, false},
                          {"stage threads", true, true, false},
                          {"whole entries", true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pipeline_settings settings;
        settings.threaded = c.threaded;
        settings.grow_pool = c.grow;
        settings.whole_entries = c.whole;
        settings.pool_size = 4;
        test_stages stages;
        stages.hold_every_entry = true;
        const run_result got = run_lines(settings, stages, std::vector<std::string>(20, "kp5"));
        EXPECT_EQ(got.value, 100);
        EXPECT_EQ(got.pool, 20);  // every line held its own entry
    }
}

TEST(LogPipeline, StageErrorReachesTheReaderAndEveryThreadEnds) {
    struct Case {
        const char* name;
        bool threaded, whole;
    };
    const Case cases[] = {{"one thread", false, false}, {"stage threads", true, false}, {"whole entries", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool threaded = c.threaded;
        test_context ctx;
        test_stages stages;
        pipeline_settings settings;
        settings.threaded = threaded;
        settings.whole_entries = c.whole;
        settings.parse_threads = settings.filter_threads = settings.feeding_threads = 3;
        settings.pool_size = 8;
        log_pipeline<fake_entry> pipeline(ctx.t, stages, settings);
        ASSERT_TRUE(pipeline.start());
        bool refused = false;
        // The reader goes on until it sees the failure; it must never block for good.
        for (int i = 0; i < 100000 && !refused; ++i) refused = !pipeline.submit(i == 10 ? "kpboom" : "kp1");
        EXPECT_TRUE(refused);
        if (threaded) {
            EXPECT_FALSE(pipeline.wait_idle());  // a stage thread failed
        }
        pipeline.stop();
        EXPECT_TRUE(ctx.t->error_flag);
        for (const auto& context : pipeline.thread_contexts()) EXPECT_TRUE(context->finished);
        clear_error(ctx.t);
    }
}

// The reader reports a stage thread's error as raised there: its message, its origin, and its
// trace down to the hand-over (naming the stage), then the reader's own callers.
TEST(LogPipeline, StageErrorReachesTheReaderWithItsTraceAndOrigin) {
    struct Case {
        const char* stage;
        const char* failing_line;
        const char* message;
        bool whole = false;
    };
    const Case cases[] = {
        {"parse stage", "bp1", "parsing failed"},
        {"filter stage", "kb1", "filtering failed"},
        {"counting stage", "kpboom", "counting failed"},
        {"log entry stage", "bp1", "parsing failed", true},
        {"log entry stage", "kpboom", "counting failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        test_context ctx;
        // An error the reader raised and cleared before must leave nothing in this one's trace.
        const int32_t stale_line = __LINE__ + 1;
        RAISE(ctx.t, "{ERROR_INTERNAL_MISC}", "stale");
        clear_error(ctx.t);
        test_stages stages;
        pipeline_settings settings;
        settings.threaded = true;
        settings.whole_entries = c.whole;
        settings.pool_size = 8;
        log_pipeline<fake_entry> pipeline(ctx.t, stages, settings);
        ASSERT_TRUE(pipeline.start());
        bool refused = false;
        for (int i = 0; i < 100000 && !refused; ++i) refused = !pipeline.submit(i == 10 ? c.failing_line : "kp1");
        EXPECT_FALSE(pipeline.wait_idle());
        pipeline.stop();
        ASSERT_TRUE(ctx.t->error_flag);
        const int32_t reader_line = __LINE__ + 1;
        TRACE_ERROR(ctx.t);

        const std::string message(error_message_text(ctx.t).view());
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_TRUE(ctx.t->error_origin_file.view().ends_with("log_pipeline_test.cpp"));
        EXPECT_EQ(ctx.t->error_origin_line, deep_failure_line);
        const std::string trace(ctx.t->error_trace.view());
        const auto place = [](int32_t line) { return "log_pipeline_test.cpp:" + std::to_string(line) + "\n"; };
        const size_t origin = trace.find(place(deep_failure_line));
        const size_t handed = trace.find(std::string("handed over from the ") + c.stage + " thread");
        const size_t reader = trace.find(place(reader_line));
        ASSERT_NE(origin, std::string::npos) << trace;
        ASSERT_NE(handed, std::string::npos) << trace;
        ASSERT_NE(reader, std::string::npos) << trace;
        EXPECT_LT(origin, handed) << trace;
        EXPECT_LT(handed, reader) << trace;
        EXPECT_GE(std::count(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(handed), '\n'), 4)
            << "the origin and the three calls above it: " << trace;
        EXPECT_EQ(trace.find(place(stale_line)), std::string::npos) << trace;
        clear_error(ctx.t);
    }
}

TEST(LogPipeline, DestroyingARunningPipelineJoinsItsThreads) {
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole);
        test_context ctx;
        test_stages stages;
        pipeline_settings settings;
        settings.threaded = true;
        settings.whole_entries = whole;
        settings.parse_threads = settings.filter_threads = settings.feeding_threads = 2;
        {
            log_pipeline<fake_entry> pipeline(ctx.t, stages, settings);
            ASSERT_TRUE(pipeline.start());
            for (int i = 0; i < 500; ++i) ASSERT_TRUE(pipeline.submit("kh2"));
            // No wait_idle: the reader failed, say, and returns at once.
            if (whole) {
                // Stopped with lines queued, in a stage and not yet sent: none stays counted.
                pipeline.stop();
                EXPECT_EQ(pipeline.entries_in_flight(), 0);
            }
        }
        EXPECT_TRUE(ctx.globals.worker_contexts.empty());
        EXPECT_EQ(ctx.globals.error_receiver, nullptr);
    }
}

// Each line is set with the reader's state from when it was submitted (a date line changes it
// between lines), also when another thread sets it later, and with the whole pool in flight.
TEST(LogPipeline, LinesKeepTheOriginTheyWereReadIn) {
    struct origin_stages : test_stages {
        int32_t date = 0;  // the reader's state: changed every seventh line
        void line_origin_now(thread_struct*, line_origin& origin) override {
            origin.log_date = "date" + std::to_string(date);
        }
        void set_line(thread_struct* t, fake_entry& entry, std::string_view line, const line_origin& origin) override {
            test_stages::set_line(t, entry, line, origin);
            std::lock_guard<std::mutex> hold(seen_mutex);
            seen[entry.line.substr(2)] = origin.log_date;
        }
        std::mutex seen_mutex;
        std::map<std::string, std::string> seen;  // line number -> origin it was set with
    };
    struct Case {
        const char* name;
        bool threaded, whole;
    };
    const Case cases[] = {{"one thread", false, false}, {"stage threads", true, false}, {"whole entries", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        origin_stages stages;
        pipeline_settings settings;
        settings.threaded = c.threaded;
        settings.whole_entries = c.whole;
        settings.parse_threads = settings.filter_threads = settings.feeding_threads = 3;
        settings.pool_size = 10;
        log_pipeline<fake_entry> pipeline(ctx.t, stages, settings);
        ASSERT_TRUE(pipeline.start());
        for (int i = 0; i < 2000; ++i) {
            stages.date = i / 7;
            ASSERT_TRUE(pipeline.submit("kp" + std::to_string(i)));
        }
        ASSERT_TRUE(pipeline.wait_idle());
        pipeline.stop();
        ASSERT_EQ(stages.seen.size(), 2000u);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(stages.seen[std::to_string(i)], "date" + std::to_string(i / 7)) << "line " << i;
        EXPECT_EQ(stages.counted_value.load(), 1999 * 2000 / 2);
    }
}

}  // namespace
