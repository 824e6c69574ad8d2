// The previous-version segment reader: both header versions, a real bytes column, where the
// table starts, and every check of the header, the table and the column widths.
#include "database/previous_version_segment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/previous_database.h"
#include "database/storage_fixture.h"

namespace {

using previous_db::previous_entry;
using previous_db::previous_segment_bytes;

// Each value tests a width: 70000 needs more than two bytes, and 1.5e10 is beyond 32 bits, so it
// survives only in an eight-byte real column. The writer puts the two entries in slots 1 and 3 of
// 97.
const std::vector<previous_entry> two_entries = {
    {{3, 70000}, 1.5e10, 7, 2, 9},
    {{1, 1}, 42, 1, 1, 1},
};

// One segment file in a fixture of its own, so that each case starts with no error left by
// another.
struct reader_case {
    storage_fixture s{{{"a", "flat"}, {"b", "flat"}}, {{0, 1}}};  // one group of two fields
    // Built from the fixture, so it must stay declared after it: members are initialised in
    // declaration order.
    std::string path = s.directory + "/db0";

    // Only writes and opens the file. Even an empty file opens; its contents are judged by
    // read_table, which the caller runs so that it can expect either result.
    std::unique_ptr<database_6_1_8> open(const std::string& bytes) {
        std::filesystem::create_directories(s.directory);
        put_file(path, bytes);
        auto segment = std::make_unique<database_6_1_8>(s.t, 0, 0, 0, sstring(std::string_view(path)), false, false);
        // An ASSERT would not compile here, since it returns without a value.
        EXPECT_TRUE(segment->open(s.t)) << s.error();
        return segment;
    }
    // The used entries as (items, bytes, page views, third total, hits), in slot order.
    std::vector<previous_entry> entries(database_6_1_8& segment) {
        // Call after read_table has succeeded. Slot order equals the order written, because entry
        // k lies in slot 2k + 1.
        std::vector<previous_entry> found;
        for (uint32_t slot = 0; slot < segment.slots; ++slot) {
            if (!segment.occupied(slot)) continue;
            const uint8_t* entry = segment.entry_at(slot);
            const uint32_t* items = segment.entry_items(s.t, entry);
            found.push_back({{items[0], items[1]},
                             segment.read_real_column(s.t, entry, segment.bytes_column()),
                             segment.read_column(s.t, entry, segment.page_views_column()),
                             segment.read_column(s.t, entry, segment.third_total_column()),
                             segment.read_column(s.t, entry, segment.hits_column())});
        }
        // The column reads return plain values and report trouble through the context, so one look
        // after the loop covers them.
        EXPECT_FALSE(s.t->error_flag) << s.error();
        return found;
    }
};

void expect_entries(const std::vector<previous_entry>& got, const std::vector<previous_entry>& want) {
    // Ends this helper on a mismatch, before the loop could index past the shorter vector.
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].items, want[k].items) << k;
        EXPECT_DOUBLE_EQ(got[k].bytes, want[k].bytes) << k;
        EXPECT_EQ(got[k].page_views, want[k].page_views) << k;
        EXPECT_EQ(got[k].third, want[k].third) << k;
        EXPECT_EQ(got[k].hits, want[k].hits) << k;
    }
}

TEST(PreviousVersionSegment, ReadsBothVersionsAndARealBytesColumn) {
    // Version 4 has no third total and no hits: they read as 0.
    std::vector<previous_entry> without_last_totals = two_entries;
    for (previous_entry& e : without_last_totals) e.third = e.hits = 0;
    struct Case {
        const char* name;
        int version;
        std::vector<int> widths;
        int header_length;  // 0 keeps what the writer puts
        std::vector<previous_entry> want;
    };
    // Widths are two items, bytes, page views and, in version 6, third total and hits. 4294967295
    // is the largest value four bytes hold. In the last case the length byte says 18 instead of 16
    // while the table stays at byte 17, so its start must follow from the widths, not from the
    // length.
    const Case cases[] = {
        {"version 6, bytes a real", 6, {1, 4, 8, 1, 1, 1}, 0, two_entries},
        {"version 6, bytes in four bytes", 6, {2, 4, 4, 2, 2, 2}, 0,
         {{{3, 70000}, 4294967295.0, 7, 2, 9}, {{1, 1}, 42, 1, 1, 1}}},
        {"version 4", 4, {1, 4, 8, 1}, 0, without_last_totals},
        {"version 4 with the longest header length", 4, {1, 4, 8, 1}, 2 + 16, without_last_totals},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reader_case r;
        std::vector<previous_entry> written = two_entries;
        // 1.5e10 does not fit the uint32_t the writer casts to for a four-byte column, and that
        // conversion would be undefined.
        if (c.widths[2] == 4) written[0].bytes = 4294967295.0;
        std::string bytes = previous_segment_bytes(c.version, c.widths, written);
        if (c.header_length) bytes[0] = static_cast<char>(c.header_length);
        auto segment = r.open(bytes);
        ASSERT_TRUE(segment->read_table(r.s.t)) << r.s.error();
        EXPECT_EQ(segment->version, c.version);
        // The count of used entries from the header, not the 97 slots.
        EXPECT_EQ(segment->entries, 2u);
        expect_entries(r.entries(*segment), c.want);
    }
}

TEST(PreviousVersionSegment, HeaderTableAndWidthChecks) {
    // Bytes 0, 1 and 2 are header length (here 2 + 16 = 18), version and field count; each variant
    // below spoils one of them.
    const std::string good = previous_segment_bytes(6, {1, 4, 8, 1, 1, 1}, two_entries);
    std::string too_long = good, wrong_version = good, short_header = good, wrong_fields = good;
    too_long[0] = 2 + 17;  // a current-format header is one byte longer
    wrong_version[1] = 5;
    short_header[0] = 2 + 15;
    // Three fields would need a length of 19, but the length byte still says 18.
    wrong_fields[2] = 3;
    struct Case {
        const char* name;
        std::string bytes;
        const char* token;
    };
    // Ten bytes end inside the slot count, which starts at byte 9. The whole file is 19 + 97 * 17
    // = 1668 bytes, so the last case lacks just the final byte of the last slot.
    const Case cases[] = {
        {"empty file", "", "{ERROR_DB_SEGMENT_TOO_SHORT}"},
        {"header cut short", good.substr(0, 10), "{ERROR_DB_SEGMENT_TOO_SHORT}"},
        {"current format", too_long, "{ERROR_DATABASE_CORRUPT}"},
        {"version 5", wrong_version, "{ERROR_DATABASE_VERSION}"},
        {"version 6 header too short", short_header, "{ERROR_DATABASE_CORRUPT}"},
        {"three item columns", wrong_fields, "{ERROR_DATABASE_CORRUPT}"},
        {"table cut short", good.substr(0, good.size() - 1), "{ERROR_DB_SEGMENT_TOO_SHORT}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader each time, or an earlier case's error text could satisfy the token search.
        reader_case r;
        auto segment = r.open(c.bytes);
        EXPECT_FALSE(segment->read_table(r.s.t));
        EXPECT_NE(r.s.error().find(c.token), std::string::npos);
    }

    reader_case r;
    // A three-byte bytes column passes read_table and is refused only when a value is read from
    // it.
    auto three_bytes = r.open(previous_segment_bytes(6, {1, 4, 3, 1, 1, 1}, {}));
    ASSERT_TRUE(three_bytes->read_table(r.s.t)) << r.s.error();
    // A handmade entry, as the table has none in use: 1 + 1 + 4 + 3 + 1 + 1 + 1 = 12 bytes, within
    // the 16.
    uint8_t entry[16] = {1};
    three_bytes->read_real_column(r.s.t, entry, three_bytes->bytes_column());
    EXPECT_NE(r.s.error().find("{ERROR_HEADER_CORRUPT}"), std::string::npos);

    // A missing file already fails in open, before read_table.
    auto missing = std::make_unique<database_6_1_8>(r.s.t, 0, 0, 0, sstring("/nonexistent/db0"), false, false);
    EXPECT_FALSE(missing->open(r.s.t));
    EXPECT_NE(r.s.error().find("{ERROR_READ_DB_FILE}"), std::string::npos);
}

}  // namespace
