// The log-processing driver over a fake backend: the filter-only output, equal totals threaded
// and unthreaded, configuration errors before anything is read, the end steps of each mode (a
// scan writes nothing), and no hang or database write after a stage error.
#include "logproc/process_log_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/error_trace.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "logproc/log_entry.h"
#include "logproc/memory_log_reader.h"

namespace {

// The smallest entry data the driver can carry through its stages: just the text of the line. The
// filters and the counting stage of the fake backend search that text directly, so no parsed
// fields are needed.
struct fake_data : entry_data {
    std::string line;
};

// The static_cast has no check, so it holds only for entries whose data came from make_entry_data
// of this same backend. It returns a reference, so set_line can write through it.
std::string& line_of(pipeline_entry& entry) { return static_cast<fake_data&>(*entry.data).line; }

// Lines are "<date/time> <value> <word>": the word REJECT is refused by the log filters, PAGE
// is a page view, anything else a hit; FAIL fails when it is counted. Values are summed by the
// counting stage.
class fake_backend : public log_processing_backend {
public:
    // The readers keep a reference to this string, not a copy, so it must be set before the run
    // and stay unchanged until the run is over.
    std::string data;
    int64_t chunk = 1 << 20;

    // These are atomic because a threaded run may call the backend from several stage threads at
    // once. Nothing sets them back to zero, so each run needs a new backend for its counts to mean
    // anything.
    std::atomic<int> readers_made{0}, headers{0}, groups{0}, configs{0}, database_writes{0}, item_writes{0},
        seen_writes{0}, consolidations{0};
    std::atomic<int64_t> value_sum{0}, counted{0}, page_views{0};
    // Stays -1 until a header is applied, which tells "no header seen" apart from "a header seen
    // before anything was counted", which would be 0.
    std::atomic<int64_t> counted_at_header{-1};

    std::unique_ptr<log_data_reader> make_reader(thread_struct*, bool) override {
        readers_made.fetch_add(1);
        // Each reader starts at the first byte of data, so a second reader would hand out the
        // whole log again. The tests therefore check how many were made.
        return std::make_unique<memory_log_reader>(data, chunk);
    }
    std::unique_ptr<entry_data> make_entry_data(thread_struct*) override { return std::make_unique<fake_data>(); }
    void set_line(thread_struct*, pipeline_entry& entry, std::string_view line, const line_origin&) override {
        // The text is copied into the entry, so the entry no longer depends on the storage behind
        // the view. Assigning also replaces what an earlier use of the same entry left there.
        line_of(entry).assign(line);
    }
    std::string_view current_line(pipeline_entry& entry) override { return line_of(entry); }
    // Takes every line, so that log_filters alone decides what is rejected and the expected counts
    // follow from the word in the line.
    filter_outcome parsing_filters(thread_struct*, pipeline_entry&) override { return filter_outcome::accept_as_hit; }
    filter_outcome log_filters(thread_struct*, pipeline_entry& entry) override {
        // REJECT is looked for before PAGE, so a line with both words is refused. The search
        // covers the whole line, which does no harm as the date and the number hold neither word.
        if (line_of(entry).find("REJECT") != std::string::npos) return filter_outcome::reject;
        if (line_of(entry).find("PAGE") != std::string::npos) return filter_outcome::accept_as_page_view;
        return filter_outcome::accept_as_hit;
    }
    void prepare_database_values(thread_struct*, pipeline_entry&) override {}
    sstring database_value(thread_struct*, pipeline_entry& entry, int32_t) override { return sstring(); }
    void apply_header(thread_struct*, log_header_kind, std::string_view) override {
        headers.fetch_add(1);
        // Notes how many entries were counted at the moment the header is applied. An entry from
        // before the header that is still on its way through the stages would make this number too
        // small.
        counted_at_header = counted.load();
    }
    void end_filter_helpers(thread_struct*) override {}
    void create_database_groups(thread_struct*) override { groups.fetch_add(1); }
    void write_database_config(thread_struct*) override { configs.fetch_add(1); }
    void add_404_item(thread_struct*) override {}
    void add_entry_hits(thread_struct* t, pipeline_entry& entry, bool, filter_outcome result) override {
        // This comes before any counter is touched, so a failing line adds nothing to the sums.
        // RAISE records this source file as the origin, which the stage error test checks.
        if (line_of(entry).find("FAIL") != std::string::npos) {
            RAISE(t, "{ERROR_INTERNAL_MISC}", "counting failed");
            return;
        }
        // The date and time take 20 bytes and a blank, so the value starts at index 21. In
        // "02/Jan/2024 10:00:00 17 PAGE" the next blank is at 23, and the two bytes from 21 give
        // 17. A change to the date form in log_line must change this offset too.
        const size_t blank = line_of(entry).find(' ', 21);
        value_sum.fetch_add(std::stoll(line_of(entry).substr(21, blank - 21)));
        counted.fetch_add(1);
        if (result == filter_outcome::accept_as_page_view) page_views.fetch_add(1);
    }
    // Only notes the call and has no work to do. Tests ask whether it was called at all, not how
    // many times.
    bool consolidate_step(thread_struct*) override {
        consolidations.fetch_add(1);
        return false;
    }
    void prepare_consolidation(thread_struct*) override {}
    void write_database_files(thread_struct*, int32_t) override { database_writes.fetch_add(1); }
    void write_item_tables(thread_struct*) override { item_writes.fetch_add(1); }
    void write_seen_data(thread_struct*) override { seen_writes.fetch_add(1); }
};

// A line of the fake log: day d of 2024, value v, and a word.
std::string log_line(int d, int v, const std::string& word = "x") {
    char date[32];
    // The day wraps at 28, so it is a real day of January for any d from 0 up: 1 gives 02, 27
    // gives 28 and 28 gives 01. Lines with different d may thus share a date, and it is the value
    // that tells them apart.
    std::snprintf(date, sizeof date, "%02d/Jan/2024 10:00:00", d % 28 + 1);
    return std::string(date) + " " + std::to_string(v) + " " + word;
}

// The end is added after the last line too, so the text never stops in the middle of a line.
std::string lines_joined(const std::vector<std::string>& lines, const char* end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// count LF-ended lines, line i made by make(i).
template <class Make>
std::string make_log(int count, Make make) {
    std::string text;
    for (int i = 0; i < count; ++i) text += make(i) + "\n";
    return text;
}

// The base settings for these tests, to be applied before a test makes its own changes. The two
// reject dates leave a wide window around January 2024, where log_line puts its entries, so no
// line is lost for its date.
void count_everything(config_struct& c) {
    c.count_hits = c.count_page_views = c.count_bandwidth = true;
    c.log_block_size = 65536;
    // Far fewer than the 2000 to 5000 lines of the larger tests, so those logs cannot have an
    // entry each.
    c.log_entry_pool_size = 50;
    c.reject_entries_before = "01/Jan/1970 00:00:00";
    c.reject_entries_after = "01/Jan/2030 00:00:00";
    c.progress_page_interval = 5;
}

// The three stage counts are set even when threaded is false; build_run(false, 2) asks for an
// unthreaded run with counts of 2. The consolidating count does not follow `threads`: it is 1 or
// 0.
void set_threaded(config_struct& c, bool threaded, int32_t threads = 1) {
    c.multithread_log_reading = threaded;
    c.log_parsing_threads = c.log_filtering_threads = c.database_feeding_threads = threads;
    c.database_consolidating_threads = threaded ? 1 : 0;
}

// Sets only build_database. Callers add `update` where they need it, while a scan starts from a
// plain log_processing_mode and sets a summary instead.
log_processing_mode build_mode() {
    log_processing_mode mode;
    mode.build_database = true;
    return mode;
}

// A build over the fake backend, counting everything.
struct build_run {
    test_context ctx;
    fake_backend backend;
    build_run(bool threaded, int32_t threads) {
        count_everything(ctx.config);
        set_threaded(ctx.config, threaded, threads);
    }
    // Returns true when no error was raised. The message and trace stay in ctx for the test to
    // read afterwards. The counters of the backend add up, so use a new build_run for each run.
    bool run(const std::string& data) {
        backend.data = data;
        run_log_processing(ctx.t, backend, build_mode());
        return !ctx.t->error_flag;
    }
};

TEST(ProcessLogData, FilterOnlyOutputWritesEveryAcceptedLineAndNothingElse) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 40; ++i) lines.push_back(log_line(i, i));
    struct Case {
        const char* name;
        const char* line_end;
        bool threaded;
    };
    const Case cases[] = {
        {"LF", "\n", false}, {"CR LF", "\r\n", false}, {"CR", "\r", false}, {"LF threaded", "\n", true},
        {"CR LF threaded", "\r\n", true},
    };
    // With skip_log_entries at 10 the 10th line is kept, then every 11th after it: 10, 21 and 32,
    // which are indexes 9, 20 and 31. The next would be 43, past the 40 lines. The expected text
    // ends its lines with LF whatever the source uses.
    const std::string want = lines[9] + "\n" + lines[20] + "\n" + lines[31] + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_directory dir;
        test_context ctx;
        count_everything(ctx.config);
        set_threaded(ctx.config, c.threaded);
        ctx.config.skip_log_entries = 10;
        ctx.config.write_accepted_entries_to_log = sstring(dir / "out");
        fake_backend backend;
        backend.data = lines_joined(lines, c.line_end);
        backend.chunk = 100;  // many reads, lines across blocks
        run_log_processing(ctx.t, backend, build_mode());
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
        EXPECT_EQ(file_bytes(dir / "out"), want);
        EXPECT_EQ(backend.counted, 0) << "a filter-only run counts nothing";
        EXPECT_EQ(backend.database_writes, 0);
        // The seen data is still written once, although the run writes no database.
        EXPECT_EQ(backend.seen_writes, 1);
    }
}

TEST(ProcessLogData, FilterOnlyOutputLeavesOutCommentsAndRejectedLines) {
    scratch_directory dir;
    test_context ctx;
    count_everything(ctx.config);
    ctx.config.write_accepted_entries_to_log = sstring(dir / "out");
    fake_backend backend;
    backend.data = "#Software: test\n" + log_line(1, 1) + "\n#Remark\n" + log_line(2, 2, "REJECT") + "\n" +
                   log_line(3, 3, "PAGE") + "\n";
    run_log_processing(ctx.t, backend, build_mode());
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    // The page view is kept along with the hit: both outcomes count as accepted. The two lines
    // that begin with # are comments here and never reach the output.
    EXPECT_EQ(file_bytes(dir / "out"), log_line(1, 1) + "\n" + log_line(3, 3, "PAGE") + "\n");
}

TEST(ProcessLogData, ThreadedRunCountsExactlyWhatAnUnthreadedRunCounts) {
    std::vector<std::string> lines;
    int64_t want_sum = 0, want_count = 0, want_pages = 0;
    for (int i = 0; i < 5000; ++i) {
        const char* word = i % 7 == 0 ? "REJECT" : i % 3 == 0 ? "PAGE" : "x";
        lines.push_back(log_line(i, i, word));
        if (i % 7 == 0) continue;
        want_sum += i;
        ++want_count;
        if (i % 3 == 0) ++want_pages;
    }
    const std::string data = lines_joined(lines, "\n");
    struct Case {
        const char* name;
        bool threaded;
        int32_t threads;
    };
    const Case cases[] = {{"unthreaded", false, 1}, {"one thread per stage", true, 1}, {"four per stage", true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        count_everything(ctx.config);
        set_threaded(ctx.config, c.threaded, c.threads);
        fake_backend backend;
        backend.data = data;
        // Lines here are 25 to 33 bytes long with their LF, so reads of 777 bytes regularly end
        // inside a line.
        backend.chunk = 777;
        const log_processing_totals totals = run_log_processing(ctx.t, backend, build_mode());
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
        EXPECT_EQ(backend.value_sum, want_sum);
        EXPECT_EQ(backend.counted, want_count);
        EXPECT_EQ(backend.page_views, want_pages);
        EXPECT_EQ(totals.entries_accepted, want_count);
        // Rejected lines are processed too, so this is all 5000, while entries_accepted leaves out
        // the 715 refused.
        EXPECT_EQ(totals.entries_processed, 5000);
        EXPECT_EQ(totals.bytes_read, static_cast<int64_t>(data.size()));
        // The end steps run once for the whole run, not once for each thread, even with four
        // threads per stage.
        EXPECT_EQ(backend.database_writes, 1);
        EXPECT_EQ(backend.item_writes, 1);
        EXPECT_EQ(backend.seen_writes, 1);
        EXPECT_GT(backend.consolidations, 0);
    }
}

// Configuration errors come before the source is made; the end steps differ by the kind of run.
TEST(ProcessLogData, ConfigurationErrorsAndEndSteps) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(config_struct&);
        std::string data;
        bool update;
        const char* error;  // null: the run ends normally
        bool source_made;
        int seen_writes;
    };
    auto none = [](config_struct&) {};
    const Case cases[] = {
        {"nothing counted",
         [](config_struct& c) { c.count_hits = c.count_page_views = c.count_bandwidth = c.count_visitors = false; },
         log_line(1, 1) + "\n", false, "Nothing is counted", false, 0},
        {"global date expression that does not compile",
         [](config_struct& c) { c.global_date_regular_expression = sstring("(unclosed"); }, log_line(1, 1) + "\n",
         false, "(unclosed", false, 0},
        {"filter-only output that cannot be written",
         [](config_struct& c) { c.write_accepted_entries_to_log = sstring("/nonexistent-dir/out"); },
         log_line(1, 1) + "\n", false, "Unable to write", false, 0},
        {"an update that reads nothing ends normally and keeps its seen data", none, "", true, nullptr, true, 1},
        {"a build of an empty source fails", none, "", false, "No data was found", true, 0},
        {"an empty source may be allowed", [](config_struct& c) { c.allow_empty_log_source = true; }, "", false,
         nullptr, true, 1},
        {"a build that accepts nothing writes no seen data", none, log_line(1, 1, "REJECT") + "\n", false, "", true,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        count_everything(ctx.config);
        // Must come after count_everything, which would otherwise set the counting options back to
        // true and undo the first case.
        c.change(ctx.config);
        fake_backend backend;
        backend.data = c.data;
        log_processing_mode mode = build_mode();
        mode.update = c.update;
        run_log_processing(ctx.t, backend, mode);
        const bool failed = ctx.t->error_flag;
        const std::string message(failed ? error_message_text(ctx.t).view() : "");
        EXPECT_EQ(failed, c.error != nullptr) << message;
        if (c.error) {
            EXPECT_NE(message.find(c.error), std::string::npos) << message;
        }
        // This shows when the error came: 0 means the run failed before it asked for its source, 1
        // that the source was made, and made only once.
        EXPECT_EQ(backend.readers_made, c.source_made ? 1 : 0);
        // In this table each run that ends normally writes the seen data once, and each run that
        // fails writes none.
        EXPECT_EQ(backend.seen_writes, c.seen_writes);
    }
}

// A scan takes every accepted entry into its summary and writes nothing: no database
// configuration, no counts, no segments or item tables, no seen data.
TEST(ProcessLogData, ScanSummarizesAndWritesNothing) {
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        build_run b(threaded, 2);
        // Every third line from 0 on is rejected, 100 of 300, which leaves the 200 accepted
        // entries expected below.
        b.backend.data = make_log(300, [](int i) { return log_line(i, 1, i % 3 == 0 ? "REJECT" : "x"); });
        log_source_summary summary;
        log_processing_mode mode;
        // The mode holds a pointer to the local summary, so the summary must outlive the run.
        // build_database is not set here, which is what makes this a scan.
        mode.summary = &summary;
        run_log_processing(b.ctx.t, b.backend, mode);
        ASSERT_FALSE(b.ctx.t->error_flag) << error_message_text(b.ctx.t);
        EXPECT_EQ(summary.entries_processed, 300);
        EXPECT_EQ(summary.entries_accepted, 200);
        EXPECT_EQ(b.backend.counted, 0);
        EXPECT_EQ(b.backend.configs, 0);
        EXPECT_EQ(b.backend.consolidations, 0);
        EXPECT_EQ(b.backend.database_writes, 0);
        EXPECT_EQ(b.backend.item_writes, 0);
        EXPECT_EQ(b.backend.seen_writes, 0);
    }
}

TEST(ProcessLogData, StageErrorStopsTheRunWithoutWritingTheDatabase) {
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        build_run b(threaded, 2);
        EXPECT_FALSE(b.run(make_log(2000, [](int i) { return log_line(i, i, i == 500 ? "FAIL" : "x"); })));
        // What the user sees once the run is over: the counting stage's message and where it began.
        const std::string message(error_message_text(b.ctx.t).view());
        const std::string trace(b.ctx.t->error_trace.view());
        EXPECT_NE(message.find("counting failed"), std::string::npos) << message;
        // The origin stays the place of the RAISE in add_entry_hits, also when the error was
        // handed over from another thread. Renaming this source file breaks the check.
        EXPECT_TRUE(b.ctx.t->error_origin_file.view().ends_with("process_log_data_test.cpp"));
        if (threaded) {
            EXPECT_NE(trace.find("handed over from the counting stage thread"), std::string::npos) << trace;
        }
        EXPECT_EQ(b.backend.database_writes, 0);
        EXPECT_EQ(b.backend.item_writes, 0);
        EXPECT_EQ(b.backend.seen_writes, 0);
    }
}

TEST(ProcessLogData, HeaderLineWaitsForEntriesParsedUnderTheOldFields) {
    build_run b(true, 4);
    const auto entry = [](int i) { return log_line(i, 1); };
    // The first 3000 entries can be spread over four threads per stage when the reader meets the
    // header, so the header has to wait until all of them are counted.
    ASSERT_TRUE(b.run(make_log(3000, entry) + "#Fields: date time value\n" + make_log(100, entry)))
        << error_message_text(b.ctx.t).text();
    EXPECT_EQ(b.backend.headers, 1);
    // Exactly 3000: fewer would mean that the header overtook older entries, more that entries
    // after it did not wait. The header line itself is not counted, so the total is 3000 + 100.
    EXPECT_EQ(b.backend.counted_at_header, 3000);
    EXPECT_EQ(b.backend.counted, 3100);
}

// The right shape is not enough: the 1970 date is well formed and still corrupt. The seconds begin
// at index 18, so a text of 19 bytes passes and one of 18 does not.
TEST(DateTimeForm, CorruptValues) {
    struct Case {
        const char* text;
        bool corrupt;
    };
    const Case cases[] = {
        {"05/Jan/2024 10:11:12", false}, {"31/Dec/2037 23:59:59", false}, {"05/Jan/1970 10:11:12", true},
        {"5/Jan/2024 10:11:12", true},   {"05-Jan-2024 10:11:12", true},  {"05/Jan/2024 10.11.12", true},
        {"05/Jan/2024", true},           {"{corrupt}", true},             {"", true},
        // The last byte tested is the first of the seconds.
        {"05/Jan/2024 10:11:1", false},  {"05/Jan/2024 10:11:", true},
    };
    for (const Case& c : cases) EXPECT_EQ(date_time_text_is_corrupt(c.text), c.corrupt) << c.text;
}

}  // namespace
