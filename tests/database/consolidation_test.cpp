// Consolidation: the scan for completed buffer files, the final pass, forced merges on
// consolidating threads, and the table size a merge leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/add_entry.h"
#include "database/buffer_files.h"
#include "database/consolidation.h"
#include "database/database_segment.h"
#include "database/page_descriptor.h"
#include "database/storage_fixture.h"
#include "database/storage_state.h"

namespace {

struct fake_entry : counted_entry {
    std::vector<std::string> values;
    explicit fake_entry(std::vector<std::string> v) : values(std::move(v)) {}
    const char* database_field_value(thread_struct*, int32_t field) override { return values.at(field).c_str(); }
    const char* log_field_value(thread_struct*, int32_t field) override { return values.at(field).c_str(); }
    int64_t date_time(thread_struct*) override { return 0; }
};

uint32_t stored_hits(storage_fixture& s, int32_t group, uint32_t item) {
    database_segment* segment = main_segment(s.t, group, segment_for_items(s.t, group, &item));
    return segment ? segment->lookup_entry_totals(s.t, &item).hits : 0;
}

TEST(FinalPass, MergesEverySegmentOnceAndWritesNothingWithoutChanges) {
    storage_fixture s({{"a", "flat"}, {"b", "flat"}}, {{0}, {0, 1}}, 3);
    write_database_files(s.t, false);  // nothing added: nothing written
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_TRUE(std::filesystem::is_empty(s.group_path(0)));

    for (int i = 0; i < 5; ++i) {
        fake_entry entry({"x" + std::to_string(i), "y"});
        add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
        ASSERT_FALSE(s.t->error_flag) << s.error();
    }
    write_database_files(s.t, false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    for (int group = 0; group < 2; ++group) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(s.group_path(group))) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"db0", "db1", "db2"})) << group;
    }
    // Every stored total is there once: the root of field a counts all five entries.
    EXPECT_EQ(stored_hits(s, 0, static_cast<uint32_t>(item_number(s.t, 0, ""))), 5u);
    EXPECT_EQ(stored_hits(s, 0, static_cast<uint32_t>(item_number(s.t, 0, "x3"))), 1u);
}

TEST(Consolidation, ScanIgnoresFilesOfSegmentsThatDoNotExist) {
    storage_fixture s({{"a", "flat"}}, {{0}}, 10);
    create_database_groups(s.t);
    put_file(s.group_path(0) + "/db12_buf_cmplt", "x");
    put_file(s.group_path(0) + "/db3_buf_thrd1_cmplt_4", "xyz");
    put_file(s.group_path(0) + "/db3_buf_thrd1", "still being written");
    find_completed_buffer_files(s.t);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    for (uint32_t j = 0; j < 10; ++j) EXPECT_EQ(main_segment(s.t, 0, j)->completed_buffers.size(), j == 3 ? 1u : 0u) << j;
    EXPECT_EQ(main_segment(s.t, 0, 3)->pending_bytes, 3);
}


// The log read on threads (two feeding threads stated: the pipeline runs on any machine) and a
// disk bound of one byte, which every completed file passes: each forces a merge.
void read_on_threads_over_the_bound(storage_fixture& s) {
    s.f.ctx.config.multithread_log_reading = true;
    s.f.ctx.config.database_feeding_threads = 2;
    s.state->disk_write_buffer_size = 1;
    create_database_groups(s.t);
}

TEST(Consolidation, ForcedMergesOnConsolidatingThreadsLoseAndDoubleNothing) {
    storage_fixture s({{"a", "flat"}}, {{0}}, 4);
    read_on_threads_over_the_bound(s);
    consolidating_threads threads;
    threads.start(s.t, 2);
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 8; ++i) {
            fake_entry entry({"v" + std::to_string(i)});
            add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
            ASSERT_FALSE(s.t->error_flag) << s.error();
        }
        flush_buffer_segments(s.t);
        ASSERT_FALSE(s.t->error_flag) << s.error();
    }
    threads.stop();
    EXPECT_FALSE(s.t->error_flag) << s.error();
    write_database_files(s.t, false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(stored_hits(s, 0, static_cast<uint32_t>(item_number(s.t, 0, ("v" + std::to_string(i)).c_str()))), 20u) << i;
    EXPECT_EQ(stored_hits(s, 0, static_cast<uint32_t>(item_number(s.t, 0, ""))), 160u);
    for (const auto& e : std::filesystem::directory_iterator(s.group_path(0)))
        EXPECT_FALSE(is_buffer_file_name(e.path().filename().c_str())) << e.path();
}

// Past the disk bound a merge does not wait for the next scan: the files completed since the
// last one are merged at once.
TEST(Consolidation, OverTheDiskBoundNewlyCompletedFilesAreMergedAtOnce) {
    storage_fixture s({{"a", "flat"}}, {{0}}, 4);
    read_on_threads_over_the_bound(s);
    find_completed_buffer_files(s.t);  // a scan just now, that found nothing
    ASSERT_FALSE(s.t->error_flag) << s.error();
    fake_entry entry({"v"});
    add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
    flush_pending_counts(s.t);
    flush_buffer_segments(s.t);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    const int64_t unmerged = storage_of(s.t)->unmerged_buffer_bytes.load();
    ASSERT_GT(unmerged, 0);
    EXPECT_TRUE(consolidate_next_segment(s.t));
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_LT(storage_of(s.t)->unmerged_buffer_bytes.load(), unmerged);
}

// With database_freshness set, idle consolidating threads write stale item tables: both threads
// find them stale at once, and only the one that moves the write time on writes them (run under
// ThreadSanitizer, the time is read and written by both threads).
TEST(Consolidation, StaleItemTablesAreWrittenByOneConsolidatingThread) {
    storage_fixture s({{"a", "flat"}}, {{0}}, 2);
    s.f.ctx.config.multithread_log_reading = true;
    s.f.ctx.config.database_feeding_threads = 2;  // stated: the pipeline runs on any machine
    s.f.ctx.config.database_freshness = 1;
    create_database_groups(s.t);
    for (int i = 0; i < 4; ++i) {
        fake_entry entry({"v" + std::to_string(i)});
        add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
        ASSERT_FALSE(s.t->error_flag) << s.error();
    }
    storage_of(s.t)->modified = true;  // as after counts were merged into a stored entry
    consolidating_threads threads;
    threads.start(s.t, 2);
    for (int waited = 0; waited < 200 && s.state->item_tables_write_time.load() == 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    threads.stop();
    EXPECT_FALSE(s.t->error_flag) << s.error();
    EXPECT_NE(s.state->item_tables_write_time.load(), 0) << "the tables were stale from the start";
    EXPECT_TRUE(std::filesystem::exists(s.directory + "/items_dbfield0")) << "written by the thread that claimed them";
}

// Run under ThreadSanitizer (VANTREL_TSAN), this is the check that the feeding threads share
// nothing unguarded: the completed-buffer counter their appends bump among it.
TEST(Consolidation, FeedingThreadsTogetherCountWhatOneThreadCounts) {
    // The final pass merges on one thread, or on several side by side; with a budget that no
    // merge fits, several threads still merge every segment, beside each other only within what
    // the largest merge holds.
    struct Case {
        int32_t merging_threads;
        bool tiny_budget;
    };
    for (const Case c : {Case{1, false}, Case{3, false}, Case{3, true}}) {
        const int32_t merging_threads = c.merging_threads;
        SCOPED_TRACE(::testing::Message() << merging_threads << " threads, tiny budget " << c.tiny_budget);
        storage_fixture s({{"page", "page"}, {"b", "flat"}}, {{0}, {0, 1}}, 4);
        s.f.ctx.config.multithread_log_reading = s.f.ctx.config.use_multithreading = true;
        s.f.ctx.config.database_feeding_threads = 3;  // stated: the pipeline runs on any machine
        std::vector<std::unique_ptr<thread_struct>> feeders;
        for (int i = 0; i < 3; ++i) {
            feeders.push_back(std::make_unique<thread_struct>(&s.f.ctx.globals, &s.f.ctx.config));
            feeders.back()->thread_number = i + 1;
            s.f.ctx.globals.worker_contexts.push_back(feeders.back().get());
        }
        std::vector<std::thread> running;
        for (int i = 0; i < 3; ++i)
            running.emplace_back([&, i] {
                for (int n = 0; n < 300; ++n) {
                    fake_entry entry({"/d" + std::to_string(n % 5) + "/p" + std::to_string(n % 11), std::to_string(n % 3)});
                    add_entry_hits(feeders[i].get(), entry, true, filter_outcome::accept_as_page_view);
                    if (feeders[i]->error_flag) return;
                    // The threads append buffer files side by side, each completing its own names.
                    if (n % 60 == 59) flush_buffer_segments(feeders[i].get());
                    if (feeders[i]->error_flag) return;
                }
            });
        for (std::thread& thread : running) thread.join();
        for (auto& feeder : feeders) ASSERT_FALSE(feeder->error_flag) << error_message_text(feeder.get()).text();
        if (c.tiny_budget) {
            s.state->write_buffer_size = 1;
            s.f.ctx.config.maximum_visitor_memory_usage = 0;
        }
        write_database_files(s.t, false, merging_threads);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        s.f.ctx.globals.worker_contexts.clear();
        EXPECT_EQ(stored_hits(s, 0, static_cast<uint32_t>(item_number(s.t, 0, "/"))), 900u);
        EXPECT_EQ(stored_hits(s, 0, static_cast<uint32_t>(item_number(s.t, 0, "/d2/"))), 180u);
        const uint32_t pair[] = {static_cast<uint32_t>(item_number(s.t, 0, "/d2/")),
                                 static_cast<uint32_t>(item_number(s.t, 1, "1"))};
        database_segment* segment = main_segment(s.t, 1, segment_for_items(s.t, 1, pair));
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->lookup_entry_totals(s.t, pair).hits, 60u);
        // Every buffer file was merged, none twice: no buffer file is left.
        for (int group = 0; group < 2; ++group)
            for (const auto& e : std::filesystem::directory_iterator(s.group_path(group)))
                EXPECT_FALSE(is_buffer_file_name(e.path().filename().c_str())) << e.path();
    }
}

// However small the write buffer or however many threads share it, a thread writes its buffers
// only once it holds a good amount of new entries, never a file for every few entries.
TEST(Consolidation, TinyWriteBuffersWriteFewFilesAndCountEverything) {
    struct Case {
        const char* name;
        int32_t segments, feeding_threads;
    };
    const Case cases[] = {
        {"one byte on one thread", 10, 1},
        {"one byte shared by forty feeding threads", 10, 40},
    };
    constexpr int entries = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storage_fixture s({{"page", "page"}}, {{0}}, c.segments);
        s.f.ctx.config.multithread_log_reading = s.f.ctx.config.use_multithreading = true;
        s.f.ctx.config.database_feeding_threads = c.feeding_threads;
        s.state->write_buffer_size = 1;
        create_database_groups(s.t);
        for (int n = 0; n < entries; ++n) {
            fake_entry entry({"/d" + std::to_string(n % 5) + "/p" + std::to_string(n % 11)});
            add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
            ASSERT_FALSE(s.t->error_flag) << s.error();
            // Each append of a buffer names one completed file.
            ASSERT_LE(s.state->completed_buffer_counter, static_cast<uint32_t>(c.segments))
                << "files written by " << n + 1 << " entries";
        }
        write_database_files(s.t, false);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        EXPECT_EQ(stored_hits(s, 0, static_cast<uint32_t>(item_number(s.t, 0, "/"))), uint32_t{entries});
        EXPECT_EQ(stored_hits(s, 0, static_cast<uint32_t>(item_number(s.t, 0, "/d2/"))), uint32_t{entries / 5});
    }
}

TEST(Consolidation, ExpiryRewritesTheTableAtItsBestSize) {
    storage_fixture s({{"a", "flat"}}, {{0}});
    s.f.ctx.config.hash_table_surplus_factor = 1;
    s.f.ctx.config.configuration_mode = "expire_database";
    for (uint32_t i = 1; i <= 880; ++i) {
        const uint32_t items[] = {i};
        add_entry_to_segment(s.t, 0, items, 1, 0, 0, 0, nullptr, 0);
        ASSERT_FALSE(s.t->error_flag) << s.error();
    }
    write_database_files(s.t, false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    uint32_t slots = 0;
    std::FILE* file = std::fopen((s.group_path(0) + "/db0").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 9, SEEK_SET);
    ASSERT_EQ(std::fread(&slots, 4, 1, file), 1u);
    std::fclose(file);
    EXPECT_EQ(slots, 978u);
}

// Report tallies read what the final pass wrote; a database never built tallies to zeros.
TEST(Consolidation, TalliesReadTheWrittenSegments) {
    {
        storage_fixture never({{"a", "flat"}, {"b", "flat"}}, {{0}, {0, 1}}, 3);
        page_descriptor* all = init_page_descriptor_ctx(never.t, 2);
        EXPECT_EQ(tally_hits(never.t, all).hits, 0u);
        EXPECT_EQ(never.error(), "");
        free_page_descriptor(all);
    }
    storage_fixture s({{"a", "flat"}, {"b", "flat"}}, {{0}, {0, 1}}, 3);
    s.f.ctx.config.count_hits = true;
    for (int i = 0; i < 12; ++i) {
        fake_entry entry({"x" + std::to_string(i % 3), i % 2 ? "y" : "z"});
        add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
        ASSERT_FALSE(s.t->error_flag) << s.error();
    }
    write_database_files(s.t, false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    struct Case {
        const char* a;
        const char* b;
        uint32_t hits;
    };
    const Case cases[] = {{nullptr, nullptr, 12}, {"x1", nullptr, 4}, {nullptr, "y", 6}, {"x1", "y", 2}, {"x2", "z", 2}};
    for (const Case& c : cases) {
        page_descriptor* descriptor = init_page_descriptor_ctx(s.t, 2);
        const char* values[] = {c.a, c.b};
        for (int32_t field = 0; field < 2; ++field) {
            if (!values[field]) continue;
            const std::string limit = "*" + std::to_string(item_number(s.t, field, values[field]));
            set_page_descriptor_limit_text(s.t, descriptor, field, limit.c_str());
        }
        EXPECT_EQ(tally_hits(s.t, descriptor).hits, c.hits) << (c.a ? c.a : "-") << " " << (c.b ? c.b : "-");
        EXPECT_EQ(s.error(), "");
        free_page_descriptor(descriptor);
    }
}

}  // namespace
