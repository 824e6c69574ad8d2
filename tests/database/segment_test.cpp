// Segments: packed entries that widen, the hash table's growth and resizing, the segment file
// byte for byte, reading it back through access chunks, and the header checks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/database_segment.h"
#include "database/storage_fixture.h"
#include "database/storage_state.h"
#include "platform/files.h"

namespace {

std::vector<field_spec> two_flat_fields() { return {{"a", "flat"}, {"b", "flat"}}; }

std::unique_ptr<database_segment> memory_segment(storage_fixture& s, int32_t group) {
    return std::make_unique<database_segment>(s.t, -1, group, sstring(), true, false);
}

int64_t add(thread_struct* t, database_segment& segment, std::vector<uint32_t> items, uint32_t hits,
            uint32_t page_views = 0, double bytes = 0) {
    const uint8_t* key = segment.make_entry_key(t, items.data());
    EXPECT_NE(key, nullptr);
    int64_t slot = segment.find_or_add_entry(t, key, true);
    segment.add_entry_counts(t, slot, hits, page_views, bytes, 0);
    return slot;
}

report_totals totals(thread_struct* t, database_segment& segment, std::vector<uint32_t> items) {
    return segment.lookup_entry_totals(t, items.data());
}

uint32_t u32_at(const std::string& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

TEST(Segment, ColumnsWidenForLargeItemsAndTotals) {
    storage_fixture s(two_flat_fields(), {{0, 1}});
    auto segment = memory_segment(s, 0);
    EXPECT_EQ(segment->entry_size, 3);  // status and two 1-byte item columns, no totals yet
    add(s.t, *segment, {5, 70000}, 1);
    EXPECT_EQ(segment->widths[1], 4);
    EXPECT_EQ(segment->entry_size, 1 + 1 + 4 + 2);  // the hits column appeared 2 bytes wide

    add(s.t, *segment, {5, 70000}, 65534);
    EXPECT_EQ(segment->widths[segment->hits_column()], 2);
    add(s.t, *segment, {5, 70000}, 1);  // 65536 no longer fits two bytes
    EXPECT_EQ(segment->widths[segment->hits_column()], 4);
    add(s.t, *segment, {5, 70000}, 0, 0, 5e9);
    EXPECT_EQ(segment->widths[segment->bytes_column()], 8);

    // An entry added before the widening keeps its totals; so does a later one.
    add(s.t, *segment, {6, 1}, 3, 2, 100);
    const report_totals first = totals(s.t, *segment, {5, 70000});
    EXPECT_EQ(first.hits, 65536u);
    EXPECT_DOUBLE_EQ(first.bytes, 5e9);
    const report_totals second = totals(s.t, *segment, {6, 1});
    EXPECT_EQ(second.hits, 3u);
    EXPECT_EQ(second.page_views, 2u);
    EXPECT_DOUBLE_EQ(second.bytes, 100);
    EXPECT_FALSE(s.t->error_flag) << s.error();
}

// One addition of several totals where one of them must widen its column: every total is
// added once, the widened one and those that fit as they stood.
TEST(Segment, AnAdditionWideningOneTotalAddsEveryTotalOnce) {
    struct Case {
        const char* name;
        uint32_t hits, page_views;
        double bytes;
    };
    const Case cases[] = {{"hits widen", 70000, 2, 30}, {"page views widen", 2, 70000, 30}, {"bytes widen", 2, 3, 5e9},
                          {"nothing widens", 2, 3, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storage_fixture s(two_flat_fields(), {{0}});
        auto segment = memory_segment(s, 0);
        add(s.t, *segment, {2}, 5, 4, 100);  // every total two bytes wide
        add(s.t, *segment, {2}, c.hits, c.page_views, c.bytes);
        const report_totals after = totals(s.t, *segment, {2});
        EXPECT_EQ(after.hits, 5u + c.hits);
        EXPECT_EQ(after.page_views, 4u + c.page_views);
        EXPECT_DOUBLE_EQ(after.bytes, 100 + c.bytes);
        EXPECT_FALSE(s.t->error_flag) << s.error();
    }
}

// Widening any column, before, among or after the others, moves the entries already there
// whole: their items and every total are read back unchanged.
TEST(Segment, AWidenedColumnKeepsEveryOtherColumnOfTheEntries) {
    struct Case {
        const char* name;
        std::vector<uint32_t> items;
        uint32_t hits, page_views;
        double bytes;
    };
    const Case cases[] = {{"first item", {300, 4}, 1, 0, 0},
                          {"last item", {3, 70000}, 1, 0, 0},
                          {"hits", {3, 5}, 70000, 0, 0},
                          {"page views", {3, 5}, 1, 70000, 0},
                          {"bytes", {3, 5}, 1, 0, 5e9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storage_fixture s(two_flat_fields(), {{0, 1}});
        auto segment = memory_segment(s, 0);
        add(s.t, *segment, {2, 4}, 300, 200, 1000);  // every column in use
        add(s.t, *segment, {3, 5}, 7, 6, 50);
        add(s.t, *segment, c.items, c.hits, c.page_views, c.bytes);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        const report_totals first = totals(s.t, *segment, {2, 4});
        EXPECT_EQ(first.hits, 300u);
        EXPECT_EQ(first.page_views, 200u);
        EXPECT_DOUBLE_EQ(first.bytes, 1000);
        const bool same_entry = c.items == std::vector<uint32_t>{3, 5};
        const report_totals second = totals(s.t, *segment, {3, 5});
        EXPECT_EQ(second.hits, 7u + (same_entry ? c.hits : 0));
        EXPECT_EQ(second.page_views, 6u + (same_entry ? c.page_views : 0));
        EXPECT_DOUBLE_EQ(second.bytes, 50 + (same_entry ? c.bytes : 0));
        EXPECT_FALSE(s.t->error_flag) << s.error();
    }
}

// Counts added to a memory-only segment (a read cache) change nothing on disk, so they never
// mark the database modified; counts added to a buffer segment do.
TEST(Segment, OnlyStoredSegmentsMarkTheDatabaseModified) {
    for (const bool memory_only : {true, false}) {
        SCOPED_TRACE(memory_only ? "memory-only" : "buffer");
        storage_fixture s(two_flat_fields(), {{0}});
        database_segment segment(s.t, memory_only ? -1 : 0, 0, sstring(std::string_view(s.group_path(0) + "/db0_buf")),
                                 memory_only, !memory_only);
        if (!memory_only) segment.make_segment_table(s.t);
        add(s.t, segment, {2}, 3);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        EXPECT_EQ(totals(s.t, segment, {2}).hits, 3u);
        EXPECT_EQ(s.t->database_changed, !memory_only);
        const storage_task_state* storage = storage_of(s.t);
        EXPECT_EQ(storage && storage->modified.load(), !memory_only);
    }
}

// An item column holds its largest value and widens for the next one: 255 fits one byte, 256
// needs two, and from 65535 on four; each entry is found again by its items.
TEST(Segment, ItemColumnsWidenJustPastTheirLargestValue) {
    struct Case {
        uint32_t item;
        uint8_t width;
    };
    const Case cases[] = {{255, 1}, {256, 2}, {65534, 2}, {65535, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        storage_fixture s(two_flat_fields(), {{0, 1}});
        auto segment = memory_segment(s, 0);
        add(s.t, *segment, {c.item, 3}, 7);
        ASSERT_FALSE(s.t->error_flag) << s.error();
        EXPECT_EQ(segment->widths[0], c.width);
        EXPECT_EQ(totals(s.t, *segment, {c.item, 3}).hits, 7u);
    }
}

TEST(Segment, IntegerTotalsStopAtTheirLimitInsteadOfWrapping) {
    storage_fixture s(two_flat_fields(), {{0}});
    auto segment = memory_segment(s, 0);
    add(s.t, *segment, {2}, 4294967290u);
    add(s.t, *segment, {2}, 100);
    EXPECT_EQ(totals(s.t, *segment, {2}).hits, 4294967295u);
    EXPECT_FALSE(s.t->error_flag) << s.error();
}

TEST(Segment, GrowsPastItsThresholdAndFindsEveryEntry) {
    storage_fixture s(two_flat_fields(), {{0, 1}});
    s.f.ctx.config.hash_table_surplus_factor = 1;
    auto segment = memory_segment(s, 0);
    EXPECT_EQ(segment->threshold, 88u);
    for (uint32_t i = 1; i <= 89; ++i) add(s.t, *segment, {i, i % 7}, i);
    EXPECT_EQ(segment->slots, 97u);  // 89 entries: the table is full to its threshold...
    add(s.t, *segment, {90, 1}, 90);
    EXPECT_EQ(segment->slots, 194u);  // ...and the next new entry grows it first
    for (uint32_t i = 1; i <= 89; ++i) EXPECT_EQ(totals(s.t, *segment, {i, i % 7}).hits, i) << i;
    EXPECT_EQ(totals(s.t, *segment, {90, 1}).hits, 90u);
    EXPECT_EQ(totals(s.t, *segment, {91, 1}).hits, 0u);
}

// A buffer held for the final pass is walked from its last slot down, as its file section would
// hold it: packing keeps that order (the merge gives visitor rows in it) and only the entries.
TEST(Segment, PackedEntriesKeepTheirSlotOrderAndNothingElse) {
    storage_fixture s(two_flat_fields(), {{0, 1}});
    auto segment = memory_segment(s, 0);
    for (uint32_t i = 1; i <= 150; ++i) add(s.t, *segment, {i * 7 % 151, i % 5}, i);
    segment->resize_segment_table(s.t, 4, 0);  // mostly empty slots, as a buffer's table is
    ASSERT_FALSE(s.t->error_flag) << s.error();
    const auto walk = [&] {
        std::vector<std::string> seen;
        for (uint32_t slot = segment->slots; slot-- > 0;)
            if (segment->entry_at(slot)[0] != 0)
                seen.emplace_back(reinterpret_cast<const char*>(segment->entry_at(slot)), segment->entry_size);
        return seen;
    };
    const std::vector<std::string> before = walk();
    ASSERT_EQ(before.size(), 150u);
    ASSERT_GT(segment->slots, 300u);
    segment->pack_entries();
    EXPECT_EQ(walk(), before);
    EXPECT_EQ(segment->slots, 150u);
    EXPECT_EQ(segment->entries, 150u);
    EXPECT_EQ(segment->table.size(), size_t{150} * segment->entry_size);
}

TEST(Segment, ResizeDropsEntriesWithoutTotalsEvenWithAVisitorRow) {
    storage_fixture s(two_flat_fields(), {{0}});
    auto segment = memory_segment(s, 0);
    add(s.t, *segment, {2}, 1);
    const uint8_t* key = segment->make_entry_key(s.t, std::vector<uint32_t>{3}.data());
    int64_t slot = segment->find_or_add_entry(s.t, key, true);
    segment->add_entry_visitor(s.t, slot, 7);  // a visitor row, but no counts
    EXPECT_EQ(segment->entries, 2u);
    segment->resize_segment_table(s.t, 1, 0);
    EXPECT_EQ(segment->entries, 1u);
    EXPECT_EQ(totals(s.t, *segment, {2}).hits, 1u);
    EXPECT_FALSE(s.t->error_flag) << s.error();
}

TEST(Segment, VisitorsGivenTogetherCountOnceEach) {
    storage_fixture s(two_flat_fields(), {{0}});
    auto segment = memory_segment(s, 0);
    const int64_t first = add(s.t, *segment, {2}, 1);
    int64_t slot = first;
    const int32_t visitors[] = {9, 3, 9, 9, 4, 5, 20};  // unsorted, repeats apart and together
    segment->add_entry_visitors(s.t, slot, visitors, 7);
    const int32_t more[] = {21, 1, 4};  // joins 20, adds 1, repeats 4
    segment->add_entry_visitors(s.t, slot, more, 3);
    segment->add_entry_visitor(s.t, slot, 2);  // the one-by-one kind on the same row
    int64_t other = add(s.t, *segment, {3}, 1);
    const int32_t alone[] = {7};
    segment->add_entry_visitors(s.t, other, alone, 1);
    segment->set_visitor_counts(s.t);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_EQ(totals(s.t, *segment, {2}).visitors, 8u);  // 1-5, 9, 20, 21
    EXPECT_EQ(totals(s.t, *segment, {3}).visitors, 1u);
}

// Rows are handed out one after another as entries meet their first visitor: from the row
// column the table starts without, and past the lists made so far (a hundred), each entry must
// still keep its own.
TEST(Segment, EveryEntryKeepsItsVisitorsAsRowsOutgrowTheListsAndTheirColumn) {
    storage_fixture s(two_flat_fields(), {{0}});
    auto segment = memory_segment(s, 0);
    constexpr uint32_t entries = 300;
    for (uint32_t i = 1; i <= entries; ++i) {
        int64_t slot = add(s.t, *segment, {i}, 1);
        const int32_t visitors[] = {static_cast<int32_t>(i), static_cast<int32_t>(i + 1000)};
        segment->add_entry_visitors(s.t, slot, visitors, i % 3 == 0 ? 1 : 2);
        ASSERT_FALSE(s.t->error_flag) << i << ": " << s.error();
    }
    EXPECT_GE(segment->widths[segment->visitor_row_column()], 2);
    EXPECT_GT(segment->visitors.list_count(), entries);
    // A second visitor for an entry whose row came early, and for one whose row came late.
    for (const uint32_t i : {5u, 290u}) {
        int64_t slot = add(s.t, *segment, {i}, 1);
        segment->add_entry_visitor(s.t, slot, 5000);
    }
    segment->set_visitor_counts(s.t);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    for (uint32_t i = 1; i <= entries; ++i) {
        const uint32_t expected = (i % 3 == 0 ? 1u : 2u) + (i == 5 || i == 290 ? 1u : 0u);
        EXPECT_EQ(totals(s.t, *segment, {i}).visitors, expected) << i;
    }
}

TEST(SegmentFile, WrittenByteForByteAndReadBackInChunks) {
    storage_fixture s({{"page", "page"}}, {{0}});
    s.f.ctx.globals.database_buffers.access_chunk_size = 8;  // lookups cross chunk boundaries
    const std::string path = s.group_path(0) + "/db0";
    database_segment segment(s.t, 0, 0, sstring(std::string_view(path)), false, false);
    ASSERT_TRUE(segment.load_segment(s.t)) << s.error();  // no file yet: an empty table
    for (uint32_t i = 1; i <= 60; ++i) add(s.t, segment, {i}, i, 1, i * 1000.0);
    const uint32_t slots = segment.slots;
    ASSERT_TRUE(segment.write_segment_file(s.t)) << s.error();
    EXPECT_FALSE(segment.loaded);

    const std::string bytes = file_bytes(path);
    const uint8_t header[] = {18, 6, 1};
    EXPECT_EQ(std::memcmp(bytes.data(), header, 3), 0);
    EXPECT_EQ(u32_at(bytes, 5), 60u);
    EXPECT_EQ(u32_at(bytes, 9), slots);
    // Widths: the item 1 byte; bytes, page views and hits 2 (all below 65535); visitors and row absent.
    const std::string widths = bytes.substr(13, 6);
    EXPECT_EQ(widths, std::string("\x01\x02\x02\x00\x00\x02", 6));
    const size_t entry_size = 1 + 1 + 2 + 2 + 2;
    EXPECT_GE(bytes.size(), 19 + slots * entry_size);

    // A fresh object reads the file through access chunks only.
    database_segment reader(s.t, 0, 0, sstring(std::string_view(path)), false, false);
    for (uint32_t i = 1; i <= 60; ++i) {
        const report_totals got = totals(s.t, reader, {i});
        EXPECT_EQ(got.hits, i);
        EXPECT_EQ(got.page_views, 1u);
        EXPECT_DOUBLE_EQ(got.bytes, i * 1000.0);
    }
    EXPECT_FALSE(reader.loaded);
    // An item beyond the item column's width cannot be there: zeros, no probing.
    EXPECT_EQ(totals(s.t, reader, {300}).hits, 0u);
    EXPECT_FALSE(s.t->error_flag) << s.error();
}

// A report reads one access chunk per row: the segment keeps its file open between chunks (it
// reads on even once the name is gone) and lets it go when the file is replaced.
TEST(SegmentFile, ChunksComeFromTheOpenFileUntilTheSegmentRewritesIt) {
    storage_fixture s({{"page", "page"}}, {{0}});
    s.f.ctx.globals.database_buffers.access_chunk_size = 8;
    const std::string path = s.group_path(0) + "/db0";
    database_segment writer(s.t, 0, 0, sstring(std::string_view(path)), false, false);
    ASSERT_TRUE(writer.load_segment(s.t)) << s.error();
    for (uint32_t i = 1; i <= 60; ++i) add(s.t, writer, {i}, i, 1, 10.0);
    ASSERT_TRUE(writer.write_segment_file(s.t)) << s.error();

    database_segment reader(s.t, 0, 0, sstring(std::string_view(path)), false, false);
    EXPECT_EQ(totals(s.t, reader, {1}).hits, 1u);
    ASSERT_EQ(std::rename(path.c_str(), (path + ".moved").c_str()), 0);
    for (uint32_t i = 1; i <= 60; ++i) EXPECT_EQ(totals(s.t, reader, {i}).hits, i) << i;
    ASSERT_EQ(std::rename((path + ".moved").c_str(), path.c_str()), 0);

    // The reader's own rewrite: its next chunks are read from the new file.
    ASSERT_TRUE(reader.load_segment(s.t)) << s.error();
    add(s.t, reader, {5}, 100, 0, 0.0);
    ASSERT_TRUE(reader.write_segment_file(s.t)) << s.error();
    EXPECT_EQ(totals(s.t, reader, {5}).hits, 105u);
    EXPECT_FALSE(s.t->error_flag) << s.error();
}

TEST(SegmentFile, AMissingFileReadsAsZeros) {
    storage_fixture s({{"page", "page"}}, {{0}});
    database_segment reader(s.t, 0, 0, sstring(std::string_view(s.group_path(0) + "/db0")), false, false);
    EXPECT_EQ(totals(s.t, reader, {1}).hits, 0u);
    EXPECT_FALSE(s.t->error_flag) << s.error();
}

TEST(SegmentFile, BadHeadersAreReported) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    const std::string widths(6, '\0');
    const Case cases[] = {
        {"version 5", std::string("\x12\x05\x01\0\0", 5) + std::string(8, '\0') + widths, "{ERROR_DATABASE_VERSION}"},
        {"length not N+17", std::string("\x11\x06\x01\0\0", 5) + std::string(8, '\0') + widths.substr(1),
         "{ERROR_DATABASE_CORRUPT}"},
        {"other field count", std::string("\x12\x06\x02\0\0", 5) + std::string(8, '\0') + widths,
         "{ERROR_DATABASE_CORRUPT}"},
        {"header cut short", std::string("\x12\x06\x01\0", 4), "{ERROR_DB_SEGMENT_TOO_SHORT}"},
        {"table cut short", std::string("\x12\x06\x01\0\0\x01\0\0\0\x61\0\0\0", 13) + "\x01" + std::string(5, '\0'),
         "{ERROR_DB_SEGMENT_TOO_SHORT}"},
    };
    for (const Case& c : cases) {
        storage_fixture s({{"page", "page"}}, {{0}});
        const std::string path = s.group_path(0) + "/db0";
        put_file(path, c.bytes);
        database_segment segment(s.t, 0, 0, sstring(std::string_view(path)), false, false);
        EXPECT_FALSE(segment.load_segment(s.t)) << c.name;
        const std::string raised = s.error();
        EXPECT_EQ(raised.substr(0, std::strlen(c.error)), c.error) << c.name;
        if (std::string(c.name) == "version 5") {
            EXPECT_EQ(s.f.param(3), "5");
        }
    }
}

TEST(SegmentFile, AFailedWriteKeepsTheOldFile) {
    storage_fixture s({{"page", "page"}}, {{0}});
    const std::string path = s.group_path(0) + "/db0";
    database_segment segment(s.t, 0, 0, sstring(std::string_view(path)), false, false);
    ASSERT_TRUE(segment.load_segment(s.t));
    add(s.t, segment, {1}, 5);
    ASSERT_TRUE(segment.write_segment_file(s.t)) << s.error();
    const std::string before = file_bytes(path);

    ASSERT_TRUE(segment.load_segment(s.t)) << s.error();
    add(s.t, segment, {2}, 7);
    fail_next_file_operations(1);
    EXPECT_FALSE(segment.write_segment_file(s.t));
    fail_next_file_operations(0);
    EXPECT_FALSE(s.error().empty());
    EXPECT_EQ(file_bytes(path), before);
    EXPECT_TRUE(segment.loaded);  // the counts are still in memory
}

TEST(Segments, GroupDirectoriesKeepOldNamesOnceFound) {
    storage_fixture s({{"page", "page"}, {"host", "host"}}, {{0}, {1}, {0, 1}});
    std::filesystem::remove_all(s.directory);
    std::filesystem::create_directories(s.directory + "/hits_by_page_grp_2");
    EXPECT_EQ(std::string(group_directory(s.t, 2).view()), s.directory + "/hits_by_page_grp_2");
    EXPECT_EQ(std::string(group_directory(s.t, 0).view()), s.directory + "/hits_by_page");
    EXPECT_EQ(std::string(group_directory(s.t, 1).view()), s.directory + "/hits_by_page_grp_1");

    storage_fixture fresh({{"page", "page"}}, {{0}});
    EXPECT_EQ(std::string(group_directory(fresh.t, 0).view()), fresh.directory + "/hits_xrefgroup0");
}

TEST(Segments, SegmentChoiceHashesTheItems) {
    storage_fixture s(two_flat_fields(), {{0, 1}}, 10);
    const uint32_t items[] = {3, 5};
    EXPECT_EQ(segment_for_items(s.t, 0, items), (3u * 32 + 5) % 10);
    storage_fixture one(two_flat_fields(), {{0, 1}}, 1);
    EXPECT_EQ(segment_for_items(one.t, 0, items), 0u);
}

}  // namespace
