// The DNS stage in the log-processing driver against a scripted DNS server on loopback: host
// names for IP numbers, threaded and not, one query per number, the log filters run once per
// entry, time-outs, the cache file across runs, and a pool smaller than the parked entries.
#include "logproc/dns_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "control/progress_bar.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "core/test_io.h"
#include "logproc/memory_log_reader.h"
#include "logproc/process_log_data.h"
#include "sources/fake_dns_server.h"
#include "sources/ip_number_cache.h"
#include "sources/nslookup.h"

namespace {

// Feeds made-up logs through run_log_processing with a backend that keeps its data in memory, and
// checks what the DNS stage did to the hosts. log_of builds the text, the reader serves it,
// set_line cuts out the host, and the driver fetches it with host_value and puts a name back with
// set_host_value. add_entry_hits records the host an entry is counted under, and the tests check
// these hosts beside the server's query count and the progress counters. Runs of one test share
// the server and the cache file, so a run that must ask the server needs that file removed first.
struct host_data : entry_data {
    std::string line;
    std::string host;
};

std::string& line_of(pipeline_entry& entry) { return static_cast<host_data&>(*entry.data).line; }

// Lines are "<date/time> <host> <word>"; the word REJECT is refused by the log filters.
class host_backend : public log_processing_backend {
public:
    // Must hold the whole log before the driver starts, because make_reader builds the reader from
    // it.
    std::string data;
    // Atomic because a threaded run has two or more filtering threads that may add to it at once.
    std::atomic<int> filter_runs{0};
    std::mutex mutex;
    // One element per counted entry, duplicates kept, in whatever order the threads arrive;
    // guarded by mutex.
    std::vector<std::string> counted_hosts;

    std::unique_ptr<log_data_reader> make_reader(thread_struct*, bool) override { return std::make_unique<memory_log_reader>(data); }
    std::unique_ptr<entry_data> make_entry_data(thread_struct*) override { return std::make_unique<host_data>(); }
    void set_line(thread_struct*, pipeline_entry& entry, std::string_view line, const line_origin&) override {
        line_of(entry).assign(line);
        const size_t blank = line.find(' ', 21);
        static_cast<host_data&>(*entry.data).host = line.substr(21, blank - 21);
    }
    std::string_view current_line(pipeline_entry& entry) override { return line_of(entry); }
    filter_outcome parsing_filters(thread_struct*, pipeline_entry&) override { return filter_outcome::accept_as_hit; }
    // Counts the call before deciding, so refused entries show up in filter_runs too. The word is
    // sought in the line, which a lookup leaves alone, so the outcome is the same before and after
    // the host gets its name.
    filter_outcome log_filters(thread_struct*, pipeline_entry& entry) override {
        filter_runs.fetch_add(1);
        return line_of(entry).find("REJECT") != std::string::npos ? filter_outcome::reject : filter_outcome::accept_as_hit;
    }
    void prepare_database_values(thread_struct*, pipeline_entry&) override {}
    sstring database_value(thread_struct*, pipeline_entry&, int32_t) override { return sstring(); }
    void apply_header(thread_struct*, log_header_kind, std::string_view) override {}
    void end_filter_helpers(thread_struct*) override {}
    sstring host_value(thread_struct*, pipeline_entry& entry) override {
        return sstring(static_cast<host_data&>(*entry.data).host);
    }
    // Replaces the host alone; the line keeps the number it was read with.
    void set_host_value(thread_struct*, pipeline_entry& entry, const char* host) override {
        static_cast<host_data&>(*entry.data).host = host;
    }
    void create_database_groups(thread_struct*) override {}
    void write_database_config(thread_struct*) override {}
    void add_404_item(thread_struct*) override {}
    void add_entry_hits(thread_struct*, pipeline_entry& entry, bool, filter_outcome) override {
        std::lock_guard<std::mutex> hold(mutex);
        counted_hosts.push_back(static_cast<host_data&>(*entry.data).host);
    }
    bool consolidate_step(thread_struct*) override { return false; }
    void prepare_consolidation(thread_struct*) override {}
    void write_database_files(thread_struct*, int32_t) override {}
    void write_item_tables(thread_struct*) override {}
    void write_seen_data(thread_struct*) override {}

    // Copies under the lock and sorts the copy, so a threaded run compares equal to an unthreaded
    // one. The order is by text: "n10" comes before "n2".
    std::vector<std::string> sorted_hosts() {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::string> hosts = counted_hosts;
        std::sort(hosts.begin(), hosts.end());
        return hosts;
    }
};

std::string log_of(const std::vector<std::string>& hosts) {
    std::string text;
    for (const std::string& host : hosts) text += "05/Jan/2024 10:00:00 " + host + " x\n";
    return text;
}

class DnsStage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        dns_server_port = server.port();
        server.set_name("10.1.2.3", "host.example.com");
        for (int i = 0; i < 40; ++i) server.set_name("10.2.0." + std::to_string(i), "n" + std::to_string(i) + ".example.org");
    }
    void TearDown() override { dns_server_port = 53; }

    // A run with host lookups; false after an error.
    bool run(test_context& ctx, host_backend& backend, const std::vector<std::string>& hosts, bool threaded,
             void (*adjust)(config_struct&) = nullptr) {
        config_struct& c = ctx.config;
        c.count_hits = c.count_page_views = c.count_bandwidth = true;
        c.log_block_size = 65536;
        c.log_entry_pool_size = 50;
        // The window has to contain 05/Jan/2024, the date log_of gives its lines.
        c.reject_entries_before = "01/Jan/1970 00:00:00";
        c.reject_entries_after = "01/Jan/2030 00:00:00";
        c.progress_page_interval = 5;
        c.multithread_log_reading = threaded;
        c.log_parsing_threads = c.log_filtering_threads = c.database_feeding_threads = 2;
        c.database_consolidating_threads = threaded ? 1 : 0;
        c.look_up_ip_numbers = true;
        c.dns_server = "127.0.0.1";
        c.dns_timeout = 10;
        // Far above the number of lines in any log here, so this limit matters just where a test
        // lowers it.
        c.maximum_simultaneous_dns_lookups = 1000;
        c.ip_numbers_cache_file = sstring(dir / "IPNumberCache");
        // Comes after the defaults so that a test's changes win. Settings not assigned above, such
        // as output_type_mask, can also be set on the context before the call.
        if (adjust) adjust(c);
        backend.data = log_of(hosts);
        log_processing_mode mode;
        mode.build_database = true;
        run_log_processing(ctx.t, backend, mode);
        return !ctx.t->error_flag;
    }

    fake_dns_server server;
    scratch_directory dir;
};

TEST_F(DnsStage, ResolvesNumbersOnceAndFiltersEachEntryOnce) {
    // A repeated number, a number without a name, a host that is already a name, and a line the
    // filters refuse.
    const std::vector<std::string> hosts = {"10.1.2.3", "10.1.2.3", "10.1.2.4", "www.example.com", "10.1.2.3 REJECT"};
    for (bool threaded : {false, true})
        for (bool filter_after_lookup : {false, true}) {
            SCOPED_TRACE(std::string(threaded ? "threaded" : "unthreaded") + (filter_after_lookup ? ", filters after lookup" : ""));
            server.udp_queries = 0;
            test_context ctx;
            ctx.config.look_up_ip_numbers_before_filtering = filter_after_lookup;
            host_backend backend;
            // Without this the second of the four passes would find the numbers in the file of the
            // first and send no query.
            std::filesystem::remove(dir / "IPNumberCache");
            ASSERT_TRUE(run(ctx, backend, hosts, threaded)) << error_message_text(ctx.t).text();
            EXPECT_EQ(backend.sorted_hosts(),
                      (std::vector<std::string>{"10.1.2.4", "host.example.com", "host.example.com", "www.example.com"}));
            EXPECT_EQ(backend.filter_runs.load(), 5) << "the log filters run once per entry";
            // The rejected line is looked up only when the filters come after the lookup.
            EXPECT_EQ(server.udp_queries.load(), 2) << "one query per number";
            const progress_counters& n = progress_counters_of(&ctx.globals);
            EXPECT_EQ(n.dns_attempted.load(), filter_after_lookup ? 4 : 3);
            EXPECT_EQ(n.dns_succeeded_network.load(), 1);
            EXPECT_EQ(n.dns_failed.load(), 1);
            EXPECT_EQ(n.dns_timed_out.load(), 0);
            EXPECT_EQ(n.dns_succeeded_cache.load(), filter_after_lookup ? 2 : 1);

            // The next run finds every number in the cache file: no query.
            server.udp_queries = 0;
            // A fresh context has no names in memory, so they can come just from the file the
            // first run left, the failed number included.
            test_context again;
            host_backend second;
            ASSERT_TRUE(run(again, second, hosts, threaded)) << error_message_text(again.t).text();
            EXPECT_EQ(second.sorted_hosts(), backend.sorted_hosts());
            EXPECT_EQ(server.udp_queries.load(), 0);
        }
}

// The fitted pipeline's threads take lines through every stage: an entry parked for its lookup
// comes back to them and is counted once, with the name, also with more lines than the pool.
TEST_F(DnsStage, LinesThroughEveryStageCountEachResumedEntryOnce) {
    std::vector<std::string> hosts, want;
    // 300 lines are six times the pool of 50. They go round 40 numbers, so n0 to n19 are expected
    // 8 times and n20 to n39 7 times.
    for (int i = 0; i < 300; ++i) {
        hosts.push_back("10.2.0." + std::to_string(i % 40));
        want.push_back("n" + std::to_string(i % 40) + ".example.org");
    }
    std::sort(want.begin(), want.end());
    test_context ctx;
    host_backend backend;
    std::filesystem::remove(dir / "IPNumberCache");
    // run takes a plain function pointer, so this lambda must not capture anything.
    const bool ran = run(ctx, backend, hosts, true, [](config_struct& c) {
        c.log_parsing_threads = c.log_filtering_threads = c.database_feeding_threads = 0;  // fitted
    });
    ASSERT_TRUE(ran) << error_message_text(ctx.t).text();
    EXPECT_EQ(backend.sorted_hosts(), want);
    EXPECT_EQ(backend.filter_runs.load(), 300);
}

TEST_F(DnsStage, SilentServerTimesOutOncePerNumber) {
    server.silent = true;
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        server.udp_queries = 0;
        test_context ctx;
        // Turns on the lookup messages that are counted below, keeping the other output bits as
        // they were.
        ctx.config.output_type_mask |= OUTPUT_DNS;
        host_backend backend;
        std::filesystem::remove(dir / "IPNumberCache");
        std::string output;
        {
            captured_stdout out;
            // Two entries of one number share one wait, cut from 10 seconds to 1 to keep the test
            // short.
            ASSERT_TRUE(run(ctx, backend, {"10.9.9.9", "10.9.9.9"}, threaded, [](config_struct& c) { c.dns_timeout = 1; })) << error_message_text(ctx.t).text();
            output = out.text();
        }
        size_t times = 0;
        for (size_t at = output.find("DNS lookup of 10.9.9.9 timed out\n"); at != std::string::npos;
             at = output.find("DNS lookup of 10.9.9.9 timed out\n", at + 1))
            ++times;
        EXPECT_EQ(times, 1u) << output;
        EXPECT_NE(output.find("Starting DNS lookup of 10.9.9.9\n"), std::string::npos) << output;
        EXPECT_EQ(server.udp_queries.load(), 1);
        // A time-out loses no entry: both are counted under the number, though the time-out itself
        // counts once.
        EXPECT_EQ(backend.sorted_hosts(), (std::vector<std::string>{"10.9.9.9", "10.9.9.9"}));
        EXPECT_EQ(progress_counters_of(&ctx.globals).dns_timed_out.load(), 1);
        // Cached as itself: never asked again.
        test_context reader;
        // Reads the file through a new context, so the answer cannot come from what the run held
        // in memory.
        reader.config.ip_numbers_cache_file = sstring(dir / "IPNumberCache");
        load_ip_number_cache(reader.t);
        EXPECT_STREQ(ip_cache_lookup(reader.t, "10.9.9.9"), "10.9.9.9");
    }
}

TEST_F(DnsStage, SmallPoolAndManyNumbers) {
    std::vector<std::string> hosts;
    for (int i = 0; i < 40; ++i) hosts.push_back("10.2.0." + std::to_string(i));
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        test_context ctx;
        host_backend backend;
        std::filesystem::remove(dir / "IPNumberCache");
        ASSERT_TRUE(run(ctx, backend, hosts, threaded, [](config_struct& c) {
            // 40 different numbers, 4 lookups at once and 3 entries: waiting entries can use up
            // the whole pool, so the run can finish only if they are resumed and handed back.
            c.log_entry_pool_size = 3;
            c.maximum_simultaneous_dns_lookups = 4;
        })) << error_message_text(ctx.t).text();
        const std::vector<std::string> counted = backend.sorted_hosts();
        ASSERT_EQ(counted.size(), 40u);
        // A host still shown as a number would lack this ending, so the loop catches an entry
        // counted before its name arrived.
        for (const std::string& host : counted) EXPECT_NE(host.find(".example.org"), std::string::npos) << host;
    }
}

TEST_F(DnsStage, NoServerConfiguredStopsTheRun) {
    test_context ctx;
    host_backend backend;
    // run turns the error flag into false and leaves the error pending, so its message can still
    // be read on the next line.
    EXPECT_FALSE(run(ctx, backend, {"10.1.2.3"}, false, [](config_struct& c) { c.dns_server = ""; }));
    EXPECT_NE(std::string(error_message_text(ctx.t).view()).find("No DNS server"), std::string::npos);
}

}  // namespace
