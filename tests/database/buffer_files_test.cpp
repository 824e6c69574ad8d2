// Buffer files and merging: sections appended per flush, completed names, the merge into the
// segment file, and what a failed or killed merge leaves behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "database/add_entry.h"
#include "database/buffer_files.h"
#include "database/consolidation.h"
#include "database/database_segment.h"
#include "database/storage_fixture.h"
#include "database/storage_state.h"
#include "platform/files.h"

namespace {

std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Adds hits for the items to the context's buffer segment of group 0 and appends it.
void buffer_and_flush(storage_fixture& s, std::vector<uint32_t> items, uint32_t hits, uint32_t visitor = 0) {
    add_entry_to_segment(s.t, 0, items.data(), hits, 0, 0, visitor, nullptr, 0);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    flush_buffer_segments(s.t);
    ASSERT_FALSE(s.t->error_flag) << s.error();
}

database_segment& merged_segment(storage_fixture& s) {
    create_database_groups(s.t);
    database_segment* segment = main_segment(s.t, 0, 0);
    segment->completed_buffers.clear();
    for (const std::string& name : names_in(s.group_path(0)))
        if (name.find("_cmplt") != std::string::npos)
            segment->completed_buffers.push_back(sstring(std::string_view(s.group_path(0) + "/" + name)));
    return *segment;
}

// Adds one hit of a visitor to the items; the buffer segment's visitor bytes stay within its limit.
void add_visitor_within_limit(storage_fixture& s, std::vector<uint32_t> items, uint32_t visitor) {
    add_entry_to_segment(s.t, 0, items.data(), 1, 0, 0, visitor, nullptr, 0);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    const database_segment& segment = *buffers_in_use(s.t)->rows.at(0).at(0);
    ASSERT_LE(static_cast<double>(segment.visitors.byte_counter()), segment.visitor_memory_limit) << visitor;
}

// Appends every buffer segment and merges the files into the main segment.
void flush_and_merge(storage_fixture& s) {
    flush_buffer_segments(s.t);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    consolidate_segment(s.t, &merged_segment(s), false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
}

report_totals stored(storage_fixture& s, std::vector<uint32_t> items) {
    // A fresh reader of the file, as a report sees it.
    database_segment reader(s.t, 0, 0, sstring(std::string_view(s.group_path(0) + "/db0")), false, false);
    return reader.lookup_entry_totals(s.t, items.data());
}

TEST(BufferFiles, UnthreadedAppendsAccumulateInOneCompletedFile) {
    storage_fixture s({{"a", "flat"}}, {{0}});
    for (int i = 0; i < 3; ++i) buffer_and_flush(s, {2}, 1);
    EXPECT_EQ(names_in(s.group_path(0)), std::vector<std::string>{"db0_buf_cmplt"});

    consolidate_segment(s.t, &merged_segment(s), false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_EQ(stored(s, {2}).hits, 3u);
    EXPECT_EQ(names_in(s.group_path(0)), std::vector<std::string>{"db0"});  // merged files are gone
}

TEST(BufferFiles, ThreadedAppendsEachCompleteAFileOfTheirOwn) {
    storage_fixture s({{"a", "flat"}}, {{0}});
    s.f.ctx.config.multithread_log_reading = true;
    s.f.ctx.config.database_feeding_threads = 1;  // stated: the pipeline runs on any machine
    s.t->thread_number = 4;
    for (int i = 0; i < 3; ++i) buffer_and_flush(s, {2}, 1);
    EXPECT_EQ(names_in(s.group_path(0)),
              (std::vector<std::string>{"db0_buf_thrd4_cmplt_1", "db0_buf_thrd4_cmplt_2", "db0_buf_thrd4_cmplt_3"}));
}

TEST(BufferFiles, ThreadedAppendsShareTheThreadsFileUntilTheDiskBoundIsNear) {
    storage_fixture s({{"a", "flat"}}, {{0}});
    s.f.ctx.config.multithread_log_reading = true;
    s.f.ctx.config.database_feeding_threads = 1;
    s.t->thread_number = 4;
    s.state->disk_write_buffer_size = 1e9;
    for (int i = 0; i < 3; ++i) buffer_and_flush(s, {2}, 1);
    EXPECT_EQ(names_in(s.group_path(0)), std::vector<std::string>{"db0_buf_thrd4"});

    // Past half the bound the file is completed, so that a merge can take it.
    s.state->disk_write_buffer_size = 2 * static_cast<double>(std::filesystem::file_size(s.group_path(0) + "/db0_buf_thrd4"));
    buffer_and_flush(s, {2}, 1);
    EXPECT_EQ(names_in(s.group_path(0)), std::vector<std::string>{"db0_buf_thrd4_cmplt_1"});
    s.state->disk_write_buffer_size = 1e9;
    buffer_and_flush(s, {2}, 1);
    EXPECT_EQ(names_in(s.group_path(0)), (std::vector<std::string>{"db0_buf_thrd4", "db0_buf_thrd4_cmplt_1"}));

    // The final pass, when no thread adds any more, merges the unfinished file as well.
    write_database_files(s.t, false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_EQ(stored(s, {2}).hits, 5u);
    for (const std::string& name : names_in(s.group_path(0))) EXPECT_FALSE(is_buffer_file_name(name.c_str())) << name;
}

// Files still being written are never merged. Below half the disk bound a file takes sections
// until it is worth a merge of its own, whatever the number of segments; past the half it is
// completed once it holds its share of that half, so that what waits in unfinished files stays
// within the bound however many segments there are.
TEST(BufferFiles, AnUnfinishedFileIsCompletedAtItsShareOnlyPastHalfTheDiskBound) {
    storage_fixture s({{"a", "flat"}}, {{0}}, 4);
    s.f.ctx.config.multithread_log_reading = true;
    s.f.ctx.config.database_feeding_threads = 1;
    s.t->thread_number = 4;
    s.state->disk_write_buffer_size = 1e9;
    buffer_and_flush(s, {2}, 1);
    const std::vector<std::string> first = names_in(s.group_path(0));
    ASSERT_EQ(first.size(), 1u);
    const double section = static_cast<double>(std::filesystem::file_size(s.group_path(0) + "/" + first[0]));
    // Four segments: a file's share is an eighth of the bound, one and a half sections here,
    // while the whole stays far below half the bound: the file goes on.
    s.state->disk_write_buffer_size = 12 * section;
    buffer_and_flush(s, {2}, 1);
    EXPECT_EQ(names_in(s.group_path(0)), first);
    // Three sections unmerged past half a bound of five: the file, past its share, is completed.
    s.state->disk_write_buffer_size = 5 * section;
    buffer_and_flush(s, {2}, 1);
    EXPECT_EQ(names_in(s.group_path(0)), std::vector<std::string>{first[0] + "_cmplt_1"});
}

TEST(BufferFiles, AFullFlushSkipsEmptySegments) {
    storage_fixture s({{"a", "flat"}}, {{0}}, 4);
    const uint32_t items[] = {2};
    add_entry_to_segment(s.t, 0, items, 1, 0, 0, 0, nullptr, 0);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    flush_buffer_segments(s.t);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    ASSERT_EQ(names_in(s.group_path(0)).size(), 1u);  // the one segment that held the entry
    flush_buffer_segments(s.t);
    EXPECT_EQ(names_in(s.group_path(0)).size(), 1u);
}

TEST(BufferFiles, BuffersOverTheirMemoryWriteTheirLargestSegmentsFirst) {
    storage_fixture s({{"a", "flat"}}, {{0}}, 4);
    create_buffer_segments(s.t);
    buffer_set* work = buffers_in_use(s.t);
    work->memory_limit = 1e12;
    // Uneven segments: item i lands on one of the four; lower items come more often.
    for (uint32_t i = 1; i <= 40; ++i)
        for (uint32_t k = 0; k < i % 7; ++k) {
            const uint32_t items[] = {i};
            add_entry_to_segment(s.t, 0, items, 1, 0, 0, 0, nullptr, 0);
            ASSERT_FALSE(s.t->error_flag) << s.error();
        }
    std::vector<uint32_t> held_before;
    for (const auto& segment : work->rows[0]) held_before.push_back(segment->entries);

    work->memory_limit = 1;  // over the limit from the next addition on
    const uint32_t again[] = {1};
    add_entry_to_segment(s.t, 0, again, 1, 0, 0, 0, nullptr, 0);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    uint32_t written = 0, held = 0, smallest_written = UINT32_MAX, largest_kept = 0;
    for (size_t j = 0; j < work->rows[0].size(); ++j) {
        const uint32_t before = held_before[j];
        held += before;
        if (work->rows[0][j]->entries == 0 && before > 0) {
            written += before;
            smallest_written = std::min(smallest_written, before);
        } else {
            largest_kept = std::max(largest_kept, before);
        }
    }
    EXPECT_GE(2 * written, held);           // half the content went
    EXPECT_GT(largest_kept, 0u);            // and not all of it
    EXPECT_GE(smallest_written, largest_kept);
    const size_t files = names_in(s.group_path(0)).size();
    EXPECT_LT(files, 4u);

    // The tables keep their size: the next addition does not write again.
    add_entry_to_segment(s.t, 0, again, 1, 0, 0, 0, nullptr, 0);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_EQ(names_in(s.group_path(0)).size(), files);
}

TEST(BufferFiles, AnEmptyAppendStillWritesAHeaderAndAnEndRecord) {
    storage_fixture s({{"a", "flat"}}, {{0}});
    create_buffer_segments(s.t);
    append_segment_to_buffer_file(s.t, buffers_in_use(s.t)->rows[0][0].get());
    ASSERT_FALSE(s.t->error_flag) << s.error();
    const std::string bytes = file_bytes(s.group_path(0) + "/db0_buf_cmplt");
    ASSERT_EQ(bytes.size(), 19u + 2u);  // header (1 + 18) and an end record of the 2-byte entry size
    EXPECT_EQ(bytes[0], 18);
    EXPECT_EQ(bytes[19], 0);
}

// Once its section is written a buffer segment is as a new one: no entry, every byte of its
// table zero (the end record of the next section copies an empty slot's bytes), and the next
// section holds only what came after.
TEST(BufferFiles, AWrittenSegmentStartsAgainWithEveryByteZero) {
    storage_fixture s({{"a", "flat"}}, {{0}});
    create_buffer_segments(s.t);
    for (uint32_t item = 2; item < 40; item += 3) {
        add_entry_to_segment(s.t, 0, &item, item, 0, 0, 0, nullptr, 0);
        ASSERT_FALSE(s.t->error_flag) << s.error();
    }
    for (auto& segment : buffers_in_use(s.t)->rows[0]) {
        if (segment->entries == 0) continue;
        append_segment_to_buffer_file(s.t, segment.get());
        ASSERT_FALSE(s.t->error_flag) << s.error();
        EXPECT_EQ(segment->entries, 0u);
        EXPECT_EQ(std::count(segment->table.begin(), segment->table.end(), 0),
                  static_cast<long>(segment->table.size()));
    }
    ASSERT_NO_FATAL_FAILURE(buffer_and_flush(s, {5}, 1));
    ASSERT_NO_FATAL_FAILURE(flush_and_merge(s));
    EXPECT_EQ(stored(s, {5}).hits, 6u);
    EXPECT_EQ(stored(s, {8}).hits, 8u);
}

// Feeding threads whose segments go to their buffer files side by side, each under its own
// segment's lock (as a segment past its memory does), complete files of numbers of their own:
// every number once. Under ThreadSanitizer this is the check that the counter of completed
// files is bumped under its lock.
TEST(BufferFiles, SegmentsAppendedSideBySideCompleteFilesNumberedOnce) {
    constexpr int threads = 4, appends = 50;
    storage_fixture s({{"a", "flat"}}, {{0}}, threads);
    s.f.ctx.config.multithread_log_reading = true;
    s.f.ctx.config.database_feeding_threads = threads;
    std::vector<std::unique_ptr<thread_struct>> feeders;
    for (int i = 0; i < threads; ++i) {
        feeders.push_back(std::make_unique<thread_struct>(&s.f.ctx.globals, &s.f.ctx.config));
        feeders.back()->thread_number = i + 1;
        ASSERT_NE(buffers_of(feeders.back().get()), nullptr) << error_message_text(feeders.back().get()).text();
    }
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i)
        running.emplace_back([&, i] {
            thread_struct* t = feeders[i].get();
            buffer_set& set = *buffers_in_use(t);
            database_segment* segment = set.rows[0][i].get();
            for (int n = 0; n < appends && !t->error_flag; ++n) {
                std::lock_guard<std::mutex> hold(set.share_of(*segment).lock);
                append_segment_to_buffer_file(t, segment);
            }
        });
    for (std::thread& thread : running) thread.join();
    for (auto& feeder : feeders) ASSERT_FALSE(feeder->error_flag) << error_message_text(feeder.get()).text();
    std::set<int> numbers;
    size_t completed = 0;
    for (const std::string& name : names_in(s.group_path(0))) {
        const size_t at = name.find("_cmplt_");
        if (at == std::string::npos) continue;
        ++completed;
        numbers.insert(std::stoi(name.substr(at + 7)));
    }
    EXPECT_EQ(completed, size_t{threads * appends});
    EXPECT_EQ(numbers.size(), completed);
    EXPECT_EQ(*numbers.rbegin(), threads * appends);
}

// Bytes are a real column: sections of 5 GB each, past what 32 bits hold, merge to 10 GB.
// Every thread has a buffer segment per group and segment number: without visitors counted they
// hold no visitor lists, and what they count still merges and flushes as before.
TEST(BufferFiles, BufferSegmentsHoldVisitorListsOnlyWhenVisitorsAreCounted) {
    for (const bool visitors : {false, true}) {
        SCOPED_TRACE(visitors ? "visitors counted" : "visitors not counted");
        storage_fixture s({{"a", "flat"}}, {{0}});
        s.f.ctx.config.count_visitors = visitors;
        create_buffer_segments(s.t);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        database_segment& buffer = *buffers_in_use(s.t)->rows[0][0];
        EXPECT_EQ(buffer.visitors.list_count() > 0, visitors);
        for (int i = 0; i < 2; ++i) buffer_and_flush(s, {2}, 1, 7);
        EXPECT_EQ(buffer.visitors.list_count() > 0, visitors);
        consolidate_segment(s.t, &merged_segment(s), false);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        EXPECT_EQ(stored(s, {2}).hits, 2u);
        EXPECT_EQ(stored(s, {2}).visitors, visitors ? 1u : 0u);
    }
}

TEST(BufferFiles, MergedBytesPassFourGigabytes) {
    storage_fixture s({{"a", "flat"}}, {{0}});
    s.f.ctx.config.count_bandwidth = true;
    for (int section = 0; section < 2; ++section) {
        const uint32_t items[] = {2};
        add_entry_to_segment(s.t, 0, items, 1, 1, 5e9, 0, nullptr, 0);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        flush_buffer_segments(s.t);
        ASSERT_FALSE(s.t->error_flag) << s.error();
    }
    consolidate_segment(s.t, &merged_segment(s), false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_DOUBLE_EQ(stored(s, {2}).bytes, 1e10);
    EXPECT_EQ(stored(s, {2}).hits, 2u);
}

TEST(BufferFiles, MergeSumsCountsAndUnitesVisitors) {
    storage_fixture s({{"a", "flat"}, {"b", "flat"}}, {{0, 1}});
    s.f.ctx.config.count_visitors = true;
    buffer_and_flush(s, {2, 3}, 1, 10);
    buffer_and_flush(s, {2, 3}, 1, 11);
    buffer_and_flush(s, {2, 3}, 1, 10);  // visitor 10 again, in another section
    buffer_and_flush(s, {4, 3}, 5, 12);
    consolidate_segment(s.t, &merged_segment(s), false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    const report_totals both = stored(s, {2, 3});
    EXPECT_EQ(both.hits, 3u);
    EXPECT_EQ(both.visitors, 2u);
    EXPECT_EQ(stored(s, {4, 3}).hits, 5u);
    EXPECT_EQ(stored(s, {4, 3}).visitors, 1u);

    // A second run merges into what the file holds.
    buffer_and_flush(s, {2, 3}, 1, 13);
    consolidate_segment(s.t, &merged_segment(s), false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_EQ(stored(s, {2, 3}).hits, 4u);
    EXPECT_EQ(stored(s, {2, 3}).visitors, 3u);
}

// A section's item columns may be as wide as the segment's or not (the segment widens in the
// middle of a merge): each combination still reaches one entry, and its totals are summed whatever
// the width of the section's count columns.
TEST(BufferFiles, SectionsOfOtherColumnWidthsMergeIntoTheSameEntries) {
    storage_fixture s({{"a", "flat"}, {"b", "flat"}}, {{0, 1}});
    struct addition {
        std::vector<uint32_t> items;
        uint32_t hits;
    };
    const addition first_run[] = {
        {{2, 3}, 1},     {{300, 3}, 1},    // the first item's column widens to 2 bytes
        {{2, 3}, 70000}, {{2, 70000}, 1},  // hits 4 bytes wide in that section; then an item of 4
        {{300, 3}, 2},     {{2, 3}, 1},
    };
    for (const addition& a : first_run) ASSERT_NO_FATAL_FAILURE(buffer_and_flush(s, a.items, a.hits));
    consolidate_segment(s.t, &merged_segment(s), false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    // A later run's narrow sections merge into the file's wide columns.
    ASSERT_NO_FATAL_FAILURE(buffer_and_flush(s, {2, 3}, 1));
    ASSERT_NO_FATAL_FAILURE(buffer_and_flush(s, {300, 3}, 1));
    consolidate_segment(s.t, &merged_segment(s), false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    const std::pair<std::vector<uint32_t>, uint32_t> expected[] = {
        {{2, 3}, 70003}, {{300, 3}, 4}, {{2, 70000}, 1}, {{3, 2}, 0}};
    for (const auto& [items, hits] : expected) EXPECT_EQ(stored(s, items).hits, hits) << items[0] << "," << items[1];
}

// The sections of a merge add to an entry's visitors together: runs that meet across sections
// join, repeats count once, and a later merge adds to what the file holds. So too in a final
// pass on two and on more threads, whose merges keep sections only within the allowance they share.
TEST(BufferFiles, VisitorsOfManySectionsAreUnitedOnce) {
    for (const int32_t final_merge_threads : {0, 2, 3}) {
        SCOPED_TRACE(::testing::Message() << "final pass on " << final_merge_threads << " threads");
        storage_fixture s({{"a", "flat"}}, {{0}});
        s.f.ctx.config.count_visitors = true;
        const bool final_pass = final_merge_threads > 0;
        if (final_pass) storage_of(s.t)->final_merge_threads = final_merge_threads;
        std::set<uint32_t> dense, sparse;
        for (uint32_t section = 0; section < 40; ++section) {
            for (uint32_t visitor = section * 3 + 1; visitor <= section * 3 + 5; ++visitor) {  // overlapping runs
                add_entry_to_segment(s.t, 0, std::vector<uint32_t>{2}.data(), 1, 0, 0, visitor, nullptr, 0);
                dense.insert(visitor);
            }
            const uint32_t far = 1000000 * (section % 7 + 1) + section;  // few over a wide span
            add_entry_to_segment(s.t, 0, std::vector<uint32_t>{3}.data(), 1, 0, 0, far, nullptr, 0);
            sparse.insert(far);
            ASSERT_NO_FATAL_FAILURE(buffer_and_flush(s, {3}, 1, section + 1));
            sparse.insert(section + 1);
        }
        consolidate_segment(s.t, &merged_segment(s), false, final_pass);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        EXPECT_EQ(stored(s, {2}).visitors, dense.size());
        EXPECT_EQ(stored(s, {3}).visitors, sparse.size());
        EXPECT_EQ(stored(s, {3}).hits, 80u);

        for (uint32_t visitor : {1u, 500u, 121u, 122u}) {
            ASSERT_NO_FATAL_FAILURE(buffer_and_flush(s, {2}, 1, visitor));
            dense.insert(visitor);
        }
        consolidate_segment(s.t, &merged_segment(s), false, final_pass);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        EXPECT_EQ(stored(s, {2}).visitors, dense.size());
        EXPECT_EQ(stored(s, {2}).hits, 204u);
    }
}

// A completed file is read through a buffer of the merge's own: entries and visitor lists that
// cross the buffer's edges are merged whole, and the file closes before the buffer goes.
TEST(BufferFiles, AFileLargerThanTheReadBufferMergesWhole) {
    storage_fixture s({{"a", "flat"}}, {{0}});
    s.f.ctx.config.count_visitors = true;
    constexpr uint32_t sections = 24, items = 400;
    for (uint32_t section = 0; section < sections; ++section) {
        for (uint32_t item = 2; item < items + 2; ++item)
            add_entry_to_segment(s.t, 0, std::vector<uint32_t>{item}.data(), 1, 0, 0, section * 1000 + item, nullptr, 0);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        flush_buffer_segments(s.t);
        ASSERT_FALSE(s.t->error_flag) << s.error();
    }
    ASSERT_EQ(names_in(s.group_path(0)), std::vector<std::string>{"db0_buf_cmplt"});
    ASSERT_GT(std::filesystem::file_size(s.group_path(0) + "/db0_buf_cmplt"), 2u * 65536);

    consolidate_segment(s.t, &merged_segment(s), false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    for (uint32_t item : {2u, 3u, 200u, items + 1}) {
        const report_totals totals = stored(s, {item});
        EXPECT_EQ(totals.hits, sections) << item;
        EXPECT_EQ(totals.visitors, sections) << item;
    }
}

// A section's entries are read many at a time, as many as its header counts and the empty entry
// after them. A count that is off (a damaged or foreign file) still merges every entry once and
// the next section from its start; a section larger than one read merges whole.
TEST(BufferFiles, SectionsMergeWholeWhateverTheirHeadersCount) {
    struct section_case {
        uint32_t items;        // one hit each, before two sections of one entry
        int64_t miscounted;    // added to the entry count of the largest section's header
    };
    const std::vector<section_case> cases = {{3, 0}, {3, -1}, {3, -3}, {3, 7}, {60000, 0}, {60000, -100}, {60000, 9}};
    for (const section_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + " items, count off by " + std::to_string(c.miscounted));
        storage_fixture s({{"a", "flat"}}, {{0}});
        for (uint32_t item = 2; item < c.items + 2; ++item) add_entry_to_segment(s.t, 0, &item, 1, 0, 0, 0, nullptr, 0);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        flush_buffer_segments(s.t);
        ASSERT_NO_FATAL_FAILURE(buffer_and_flush(s, {2}, 2));
        ASSERT_NO_FATAL_FAILURE(buffer_and_flush(s, {c.items + 5}, 4));

        // Each section: its header's length byte, then version, field count, two reserved bytes,
        // the entry count, the slot count and the column widths; its entries and an empty one.
        const std::string path = s.group_path(0) + "/db0_buf_cmplt";
        std::string bytes = file_bytes(path);
        size_t largest_at = 0, largest_bytes = 0;
        for (size_t at = 0; at < bytes.size();) {
            const size_t header = static_cast<uint8_t>(bytes[at]);
            ASSERT_LE(at + 1 + header, bytes.size());
            uint32_t counted = 0;
            std::memcpy(&counted, bytes.data() + at + 5, sizeof counted);
            size_t entry_size = 1;
            for (size_t w = at + 13; w < at + 1 + header; ++w) entry_size += static_cast<uint8_t>(bytes[w]);
            if (counted * entry_size >= largest_bytes) largest_at = at, largest_bytes = counted * entry_size;
            at += 1 + header + (counted + 1) * entry_size;
        }
        if (c.items > 3) ASSERT_GT(largest_bytes, 2u * 65536) << "no section larger than a read";
        uint32_t counted = 0;
        std::memcpy(&counted, bytes.data() + largest_at + 5, sizeof counted);
        counted = static_cast<uint32_t>(counted + c.miscounted);
        std::memcpy(bytes.data() + largest_at + 5, &counted, sizeof counted);
        put_file(path, bytes);

        consolidate_segment(s.t, &merged_segment(s), false);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        EXPECT_EQ(stored(s, {2}).hits, 3u);
        EXPECT_EQ(stored(s, {3}).hits, 1u);
        EXPECT_EQ(stored(s, {c.items + 1}).hits, 1u);
        EXPECT_EQ(stored(s, {c.items + 5}).hits, 4u);
    }
}

TEST(BufferFiles, VisitorsWaitingInABufferSegmentCountInItsMemoryAndAreAllWritten) {
    storage_fixture s({{"a", "flat"}}, {{0}});
    s.f.ctx.config.count_visitors = true;
    s.f.ctx.config.maximum_visitor_memory_usage = 10240;  // the one segment's lists start at 10240 bytes
    // Descending visitors on two combinations: none of them is in a list yet when the
    // segment's visitor bytes first pass its limit, so only their waiting bytes can start the
    // fold that keeps them within it; the lists they make then outgrow it and go to the file.
    for (uint32_t visitor = 3000; visitor >= 1; --visitor) {
        ASSERT_NO_FATAL_FAILURE(add_visitor_within_limit(s, {visitor % 2 + 2}, visitor));
    }
    EXPECT_EQ(names_in(s.group_path(0)), std::vector<std::string>{"db0_buf_cmplt"});
    ASSERT_NO_FATAL_FAILURE(flush_and_merge(s));
    EXPECT_EQ(stored(s, {2}).visitors, 1500u);
    EXPECT_EQ(stored(s, {3}).visitors, 1500u);
    EXPECT_EQ(stored(s, {2}).hits, 1500u);
}

// Visitors that come back fill the waiting batch past a small segment's limit, but folded they
// are a few list entries: the segment stays in memory (no section that holds a batch and one
// entry), its visitor bytes stay within the limit, and every count still arrives.
TEST(BufferFiles, RepeatedVisitorsAreFoldedInsteadOfAppended) {
    storage_fixture s({{"a", "flat"}}, {{0}});
    s.f.ctx.config.count_visitors = true;
    s.f.ctx.config.maximum_visitor_memory_usage = 10240;  // less than a full batch
    // 50 visitors in turn: never the same one twice running, so each addition waits.
    for (int i = 0; i < 5000; ++i) {
        ASSERT_NO_FATAL_FAILURE(add_visitor_within_limit(s, {2}, static_cast<uint32_t>(i % 50 + 1)));
    }
    EXPECT_TRUE(names_in(s.group_path(0)).empty());
    ASSERT_NO_FATAL_FAILURE(flush_and_merge(s));
    EXPECT_EQ(stored(s, {2}).hits, 5000u);
    EXPECT_EQ(stored(s, {2}).visitors, 50u);
}

// Until an append shares the visitor memory out by use, each segment has an even share of the
// setting: a log that fits in it writes no buffer file.
TEST(BufferFiles, VisitorListsStartWithAnEvenShareOfTheSetting) {
    struct Case {
        double memory;
        bool written;
    };
    for (const Case c : {Case{4 * 10240.0, true}, Case{4 * 1048576.0, false}}) {
        storage_fixture s({{"a", "flat"}}, {{0}}, 4);
        s.f.ctx.config.count_visitors = true;
        s.f.ctx.config.maximum_visitor_memory_usage = c.memory;
        // Lists of 3000 single members each: more than 10240 bytes once folded.
        for (uint32_t visitor = 6000; visitor >= 1; --visitor) {
            std::vector<uint32_t> items{visitor % 2 + 2};
            add_entry_to_segment(s.t, 0, items.data(), 1, 0, 0, visitor, nullptr, 0);
            ASSERT_FALSE(s.t->error_flag) << s.error();
        }
        EXPECT_EQ(!names_in(s.group_path(0)).empty(), c.written) << c.memory;
    }
}

// A build's last buffers reach their main segments in memory, never through a file: a merge
// while the build goes on leaves them waiting, and the final pass adds them to what the files
// held, with the visitors united across both.
TEST(BufferFiles, HeldBuffersJoinOnlyTheFinalPassAndWriteNoFile) {
    storage_fixture s({{"a", "flat"}, {"b", "flat"}}, {{0, 1}});
    s.f.ctx.config.count_visitors = true;
    buffer_and_flush(s, {2, 3}, 1, 10);
    struct added {
        std::vector<uint32_t> items;
        uint32_t hits, visitor;
    };
    for (added a : {added{{2, 3}, 2, 10}, added{{2, 3}, 1, 11}, added{{4, 3}, 5, 12}}) {
        add_entry_to_segment(s.t, 0, a.items.data(), a.hits, 0, 0, a.visitor, nullptr, 0);
        ASSERT_FALSE(s.t->error_flag) << s.error();
    }
    prepare_consolidation(s.t);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_EQ(names_in(s.group_path(0)), std::vector<std::string>{"db0_buf_cmplt"});
    ASSERT_EQ(merged_segment(s).held_buffers.size(), 1u);
    const database_segment& held = *merged_segment(s).held_buffers[0];
    EXPECT_EQ(held.table.size(), size_t{held.entries} * held.entry_size);  // its empty slots given back

    consolidate_segment(s.t, &merged_segment(s), false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_EQ(stored(s, {2, 3}).hits, 1u);
    EXPECT_EQ(stored(s, {4, 3}).hits, 0u);
    ASSERT_EQ(merged_segment(s).held_buffers.size(), 1u);

    consolidate_segment(s.t, &merged_segment(s), false, true);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_EQ(stored(s, {2, 3}).hits, 4u);
    EXPECT_EQ(stored(s, {2, 3}).visitors, 2u);
    EXPECT_EQ(stored(s, {4, 3}).hits, 5u);
    EXPECT_EQ(stored(s, {4, 3}).visitors, 1u);
    EXPECT_TRUE(merged_segment(s).held_buffers.empty());
    EXPECT_EQ(names_in(s.group_path(0)), std::vector<std::string>{"db0"});
}

// A one-thread build's sections wait in memory while half the disk bound leaves room for them:
// no buffer file is made, and the final pass merges them where their file would stand. Once a
// section would pass half the bound, the held ones go to the file ahead of it, and so does every
// later one. Either way the segment file is the one the files alone give, byte for byte.
TEST(BufferFiles, UnthreadedSectionsWaitInMemoryWhileHalfTheDiskBoundLeavesRoom) {
    struct added {
        std::vector<uint32_t> items;
        uint32_t hits, visitor;
    };
    const std::vector<added> sections = {{{2, 3}, 1, 10}, {{2, 3}, 1, 11}, {{2, 3}, 1, 10}, {{4, 3}, 5, 12}};
    // The bytes each section takes and the segment file of a build that writes them all to the file.
    std::vector<uintmax_t> file_sizes;
    std::string through_files;
    enum class bound { none, roomy, past_the_second };
    for (const bound kind : {bound::none, bound::roomy, bound::past_the_second}) {
        SCOPED_TRACE(static_cast<int>(kind));
        storage_fixture s({{"a", "flat"}, {"b", "flat"}}, {{0, 1}});
        s.f.ctx.config.count_visitors = true;
        const std::string file = s.group_path(0) + "/db0_buf_cmplt";
        if (kind == bound::roomy) s.state->disk_write_buffer_size = 1e7;
        if (kind == bound::past_the_second)
            s.state->disk_write_buffer_size = 2.0 * static_cast<double>(file_sizes[1]) + 1;  // two fit in half
        for (size_t n = 0; n < sections.size(); ++n) {
            ASSERT_NO_FATAL_FAILURE(buffer_and_flush(s, sections[n].items, sections[n].hits, sections[n].visitor));
            const uintmax_t size = std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0;
            if (kind == bound::none) file_sizes.push_back(size);
            if (kind == bound::roomy) EXPECT_EQ(size, 0u) << n;
            if (kind == bound::past_the_second) EXPECT_EQ(size, n < 2 ? 0 : file_sizes[n]) << n;
        }
        add_entry_to_segment(s.t, 0, std::vector<uint32_t>{2, 3}.data(), 2, 0, 0, 13, nullptr, 0);  // held buffer
        prepare_consolidation(s.t);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        consolidate_segment(s.t, &merged_segment(s), false, true);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        EXPECT_EQ(stored(s, {2, 3}).hits, 5u);
        EXPECT_EQ(stored(s, {2, 3}).visitors, 3u);
        EXPECT_EQ(stored(s, {4, 3}).visitors, 1u);
        EXPECT_EQ(names_in(s.group_path(0)), std::vector<std::string>{"db0"});
        EXPECT_EQ(storage_of(s.t)->held_section_bytes.load(), 0);
        EXPECT_EQ(storage_of(s.t)->unmerged_buffer_bytes.load(), 0);
        if (kind == bound::none)
            through_files = file_bytes(s.group_path(0) + "/db0");
        else
            EXPECT_EQ(file_bytes(s.group_path(0) + "/db0"), through_files);
    }
}

TEST(BufferFiles, MergeTakesOnlyItsOwnSegmentsFiles) {
    storage_fixture s({{"a", "flat"}}, {{0}});
    buffer_and_flush(s, {2}, 1);
    std::filesystem::copy_file(s.group_path(0) + "/db0_buf_cmplt", s.group_path(0) + "/db1_buf_cmplt");
    database_segment& segment = merged_segment(s);
    consolidate_segment(s.t, &segment, false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_EQ(stored(s, {2}).hits, 1u);
    EXPECT_TRUE(std::filesystem::exists(s.group_path(0) + "/db1_buf_cmplt"));
}

TEST(BufferFiles, AFailedMergeLosesNoCount) {
    storage_fixture s({{"a", "flat"}}, {{0}});
    buffer_and_flush(s, {2}, 4);
    consolidate_segment(s.t, &merged_segment(s), false);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    buffer_and_flush(s, {2}, 3);
    const std::string before = file_bytes(s.group_path(0) + "/db0");

    fail_next_file_operations(1);  // the new segment file cannot be written
    consolidate_segment(s.t, &merged_segment(s), false);
    fail_next_file_operations(0);
    EXPECT_FALSE(s.error().empty());
    EXPECT_EQ(file_bytes(s.group_path(0) + "/db0"), before);
    EXPECT_TRUE(std::filesystem::exists(s.group_path(0) + "/db0_buf_cmplt"));

    consolidate_segment(s.t, &merged_segment(s), false);  // retried: counted once
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_EQ(stored(s, {2}).hits, 7u);
}

TEST(BufferFiles, AKilledMergeLeavesTheOldOrTheNewTotals) {
    // Killed at every changing file operation of the merge in turn, until one run gets through.
    for (int at = 1; at < 50; ++at) {
        storage_fixture s({{"a", "flat"}}, {{0}});
        buffer_and_flush(s, {2}, 4);
        consolidate_segment(s.t, &merged_segment(s), false);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        buffer_and_flush(s, {2}, 3);
        database_segment& segment = merged_segment(s);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kill_at_file_operation(at);
            consolidate_segment(s.t, &segment, false);
            _exit(s.t->error_flag ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        const uint32_t hits = stored(s, {2}).hits;
        EXPECT_FALSE(s.t->error_flag) << "killed at " << at << ": " << s.error();
        EXPECT_TRUE(hits == 4 || hits == 7) << "killed at " << at << ": " << hits;

        // The next build removes what the killed run left, so nothing is counted twice.
        remove_stray_buffer_files(s.t);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        for (const std::string& name : names_in(s.group_path(0))) EXPECT_FALSE(is_buffer_file_name(name.c_str())) << name;
        if (!killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(hits, 7u);
            EXPECT_GT(at, 2);  // the merge did get killed at earlier points
            return;
        }
    }
    FAIL() << "the merge never finished";
}

TEST(BufferFiles, StrayBufferFilesGoAndForeignFilesStay) {
    storage_fixture s({{"a", "flat"}}, {{0}});
    for (const char* name : {"db0_buf_cmplt", "db3_buf_thrd2_cmplt_9", "db1_buf_thrd1", "db0", "notes.txt", "dbx_buf"})
        put_file(s.group_path(0) + "/" + name, "x");
    remove_stray_buffer_files(s.t);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_EQ(names_in(s.group_path(0)), (std::vector<std::string>{"db0", "dbx_buf", "notes.txt"}));
}

}  // namespace
