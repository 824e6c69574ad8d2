// Item tables: the stored form of texts, growth, the items files and what a damaged file does.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/field_fixture.h"
#include "core/scratch_directory.h"
#include "database/database_state.h"
#include "database/item_tables.h"

namespace {

enum : int32_t { page, host, visitor, date_time, flat };

std::vector<field_spec> model_fields() {
    return {{"page", "page"}, {"hostname", "host", 0, "."}, {"visitor id", "visitorid"}, {"date/time", "date/time"},
            {"response", "flat"}};
}

// A fixture whose database directory is a scratch directory.
struct db_fixture : field_fixture {
    scratch_directory dir;
    db_fixture() : field_fixture(model_fields()) { ctx.globals.database->directory = (dir.path + "/").c_str(); }
    std::string file(int32_t field) { return file_bytes(dir / ("items_dbfield" + std::to_string(field))); }
};

uint32_t u32_at(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

std::string pool_of(const std::string& file) { return file.substr(5, u32_at(file, 1)); }

TEST(ItemTables, CompactFormOfHostTexts) {
    struct Case {
        const char* name;
        const char* text;
        std::string form;  // the stored bytes, NUL included
        const char* back;  // expand_ip_text of the form
    };
    const Case cases[] = {
        {"ip number with zero groups", "10.0.0.1", std::string("\x61\x0A**\x01", 5) + '\0', "10.0.0.1"},
        {"no zero group", "1.2.3.4", std::string("\x01\x01\x02\x03\x04", 5) + '\0', "1.2.3.4"},
        {"an empty group is 0", "1..2.3", std::string("\x21\x01*\x02\x03", 5) + '\0', "1.0.2.3"},
        {"a group above 255 makes it text", "300.1.1.1", std::string("\x02" "300.1.1.1") + '\0', "300.1.1.1"},
        {"a last group above 255 makes it text", "1.1.1.256", std::string("\x02" "1.1.1.256") + '\0', "1.1.1.256"},
        {"leading zeros are the group's number", "010.001.000.1", std::string("\x41\x0A\x01*\x01", 5) + '\0', "10.1.0.1"},
        {"four digits make it text", "0010.1.1.1", std::string("\x02" "0010.1.1.1") + '\0', "0010.1.1.1"},
        {"trailing dot is text", "1.2.3.", std::string("\x02" "1.2.3.") + '\0', "1.2.3."},
        {"letters are text", "a.b.c.d", std::string("\x02" "a.b.c.d") + '\0', "a.b.c.d"},
        {"five groups are text", "1.2.3.4.5", std::string("\x02" "1.2.3.4.5") + '\0', "1.2.3.4.5"},
        {"the empty text", "", std::string("\x02", 1) + '\0', ""},
        {"the shortest ip number", "1...2", std::string("\x61\x01**\x02", 5) + '\0', "1.0.0.2"},
        {"the longest ip number", "255.255.255.255", std::string("\x01\xFF\xFF\xFF\xFF", 5) + '\0', "255.255.255.255"},
        {"leading dot is text", ".1.2.3", std::string("\x02" ".1.2.3") + '\0', ".1.2.3"},
        {"three groups are text", "1.2.3", std::string("\x02" "1.2.3") + '\0', "1.2.3"},
        {"four digits in the last group make it text", "1.1.1.0001", std::string("\x02" "1.1.1.0001") + '\0', "1.1.1.0001"},
        {"a byte after the last group makes it text", "1.2.3.4x", std::string("\x02" "1.2.3.4x") + '\0', "1.2.3.4x"},
        {"sixteen characters are text", "255.255.255.2550", std::string("\x02" "255.255.255.2550") + '\0', "255.255.255.2550"},
        {"an IPv6 address is text", "2001:db8::1", std::string("\x02" "2001:db8::1") + '\0', "2001:db8::1"},
        {"a short IPv6 address is text", "::1", std::string("\x02" "::1") + '\0', "::1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compact_ip_text(c.text), c.form) << c.name;
        EXPECT_EQ(expand_ip_text(c.form.c_str()), c.back) << c.name;
        db_fixture f;
        const int32_t item = f.item(host, c.text);
        EXPECT_STREQ(item_text(f.t, host, item), c.back) << c.name;
    }
}

TEST(ItemTables, CaseIsFoldedInTextsButNeverInIpBytes) {
    db_fixture f;
    // 65 is 'A' and 97 'a': folding the compact bytes would make these one item.
    const int32_t upper = f.item(host, "10.0.0.65");
    const int32_t lower = f.item(host, "10.0.0.97");
    EXPECT_NE(upper, lower);
    EXPECT_NE(f.item(host, "10.42.0.1"), f.item(host, "10.0.0.1"));
    EXPECT_STREQ(item_text(f.t, host, lower), "10.0.0.97");
    // Host names still ignore case, keeping the first spelling.
    const int32_t name = f.item(host, "WWW.Example.COM");
    EXPECT_EQ(f.item(host, "www.example.com"), name);
    EXPECT_STREQ(item_text(f.t, host, name), "WWW.Example.COM");
}

// Texts are compared and hashed eight bytes at a time: only a-z fold, and every byte counts.
TEST(ItemTables, LongTextsFoldOnlyLettersAndCompareWhole) {
    struct Case {
        const char *first, *second;
        bool same;
    };
    const Case cases[] = {
        {"/Docs/Index-Page-Long.html", "/docs/index-page-long.HTML", true},
        {"/a`b/cdefghij", "/a@b/cdefghij", false},            // '`' and '@' differ by the case bit
        {"/abcdefghijklmnop{", "/ABCDEFGHIJKLMNOP[", false},  // so do '{' and '['
        {"/abcdefgh", "/abcdefghi", false},                   // a word's worth longer
        {"/abcdefghijklmnopq", "/abcdefghijklmnopr", false},  // the last byte after two words
    };
    for (const Case& c : cases) {
        db_fixture f;
        const int32_t first = f.item(page, c.first);
        EXPECT_EQ(f.item(page, c.second) == first, c.same) << c.first << " / " << c.second;
        EXPECT_STREQ(item_text(f.t, page, first), c.first);
    }
}

// Texts of a few words are compared in overlapping words, for every length around a word's
// multiples: a case-only difference at any byte joins two texts where case is ignored, and a
// difference in that same bit between non-letters ('`' and '@') keeps them apart (such texts hash
// alike there, so only the comparison tells them apart). Where case counts it keeps them apart.
TEST(ItemTables, EveryByteOfShortTextsIsCompared) {
    db_fixture f;
    f.ctx.globals.database->item_tables[flat]->case_sensitive = true;
    for (size_t n = 1; n <= 40; ++n) {
        const std::string letters(n, 'a'), marks(n, '`');
        const int32_t item = f.item(page, letters.c_str()), marks_item = f.item(page, marks.c_str());
        for (size_t at = 0; at < n; ++at) {
            std::string upper = letters, other = marks;
            upper[at] = 'A';
            other[at] = '@';
            EXPECT_EQ(f.item(page, upper.c_str()), item) << n << " bytes, upper case at " << at;
            EXPECT_NE(f.item(page, other.c_str()), marks_item) << n << " bytes, differing at " << at;
            EXPECT_NE(f.item(flat, upper.c_str()), f.item(flat, letters.c_str())) << n << " bytes, case kept, at " << at;
        }
    }
}

// same_text compares in overlapping words too: for every length around a word's multiples, a
// difference at any byte (also one in the case bit) tells two texts apart, and texts of
// different lengths are never the same. Each text lies in a block of exactly its length, so a
// read outside it is caught (AddressSanitizer).
TEST(ItemTables, SameTextComparesEveryByteAndNoMore) {
    const auto block = [](const std::string& text) {
        auto bytes = std::make_unique<char[]>(text.size() + 1);  // never empty
        std::memcpy(bytes.get(), text.data(), text.size());
        return bytes;
    };
    for (size_t n = 0; n <= 40; ++n) {
        const std::string text(n, 'a');
        const auto first = block(text), second = block(text);
        EXPECT_TRUE(same_text({first.get(), n}, {second.get(), n})) << n << " bytes";
        if (n > 0) EXPECT_FALSE(same_text({first.get(), n}, {second.get(), n - 1})) << n << " bytes and one less";
        for (size_t at = 0; at < n; ++at)
            for (const char other : {'b', 'A'}) {
                std::string changed = text;
                changed[at] = other;
                const auto differing = block(changed);
                EXPECT_FALSE(same_text({first.get(), n}, {differing.get(), n})) << n << " bytes, " << other << " at " << at;
            }
    }
}

// The first segment lies apart from the others: an element at either side of its end is found,
// every one starts zero-filled, and a swap (a table read anew in place of another) takes the
// first segments along with the rest.
TEST(ItemTables, StorageSegmentsAreFoundAcrossTheFirstsEnd) {
    using storage = segmented_storage<item_record, 10, 21>;
    const uint64_t first_end = storage::segment_start(1);
    storage a, b;
    ASSERT_TRUE(a.make_segment(0) && a.make_segment(1) && b.make_segment(0));
    for (const uint64_t at : {uint64_t{0}, first_end - 1, first_end, storage::segment_start(2) - 1}) {
        EXPECT_EQ(a.at(at)->offset, 0u) << at;
        EXPECT_EQ(a.at(at)->parent, 0u) << at;
        a.at(at)->offset = static_cast<uint32_t>(at + 1);
    }
    b.at(3)->offset = 7;
    a.swap(b);
    EXPECT_EQ(a.at(3)->offset, 7u);
    EXPECT_FALSE(a.has_segment(1));
    for (const uint64_t at : {uint64_t{0}, first_end - 1, first_end, storage::segment_start(2) - 1})
        EXPECT_EQ(b.at(at)->offset, at + 1) << at;
    EXPECT_EQ(b.bytes(), storage::segment_size(0) * sizeof(item_record) + storage::segment_size(1) * sizeof(item_record));
}

// Where address space is scarce (ulimit -v), the storage of the texts takes what it can have:
// the tables still work, holding fewer texts, instead of failing at the start.
TEST(ItemTables, StorageFitsIntoLimitedAddressSpace) {
    using storage = segmented_storage<char, 14, 18>;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
        const rlimit scarce{limit, limit};
        if (setrlimit(RLIMIT_AS, &scarce) != 0) _exit(2);
        storage texts;
        if (!texts.make_segment(0) || !texts.make_segment(1)) _exit(3);
        std::memcpy(texts.at(storage::segment_start(1)), "kept", 5);
        if (std::strcmp(texts.at(storage::segment_start(1)), "kept") != 0) _exit(4);
        _exit(texts.make_segment(17) ? 5 : 0);  // the last segment ends at 4 GiB: beyond the limit
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The file holds the hash table of the text hash (h = (h + 1) * c + i + 1 over the upper-cased
// bytes, from 1): a reader probing from h modulo the slot count finds every item.
TEST(ItemTables, FileTableIsProbedByTheTextHash) {
    db_fixture f;
    for (int n = 0; n < 1500; ++n) f.item(page, ("/Dir" + std::to_string(n % 13) + "/p" + std::to_string(n)).c_str());
    ASSERT_TRUE(write_items_file(f.t, page)) << error_message_text(f.t);
    const std::string file = f.file(page);
    const std::string pool = pool_of(file);
    size_t at = 5 + pool.size();
    const uint32_t count = u32_at(file, at), offsets = u32_at(file, at + 4);
    at += 8;
    std::vector<uint32_t> offset(offsets);
    for (uint32_t i = 0; i < offsets; ++i) offset[i] = u32_at(file, at + 4 * i);
    at += 4 * offsets;
    const uint32_t slots = u32_at(file, at);
    ASSERT_GT(slots, count);
    for (uint32_t item = 1; item <= count; ++item) {
        const char* text = pool.data() + offset[item];
        uint32_t h = 1;
        for (uint32_t i = 0; text[i]; ++i) {
            const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 32) : text[i];
            h = (h + 1) * static_cast<uint8_t>(c) + i + 1;
        }
        uint32_t s = h % slots, found = 0;
        for (uint32_t steps = 0; steps < slots && !found; ++steps, s = (s + 1) % slots) {
            const uint32_t held = u32_at(file, at + 4 + 4 * s);
            if (held == 0) break;
            if (held == item) found = held;
        }
        EXPECT_EQ(found, item) << text;
    }
}

TEST(ItemTables, FileHoldsVersionPoolAndCompactBytes) {
    db_fixture f;
    f.item(host, "10.0.0.1");
    f.item(host, "www.x.com");
    ASSERT_TRUE(write_items_file(f.t, host)) << error_message_text(f.t);
    const std::string first = f.file(host);
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(first[0], 6);
    // The root (the empty text), the compact IP number and the text host.
    const std::string want_pool = std::string("\x02\0", 2) + std::string("\x61\x0A**\x01\0", 6) +
                                  std::string("\x02www.x.com\0", 11);
    EXPECT_EQ(pool_of(first), want_pool);
    const size_t after_pool = 5 + want_pool.size();
    EXPECT_EQ(u32_at(first, after_pool), 3u);  // item count

    // More items only append to the pool.
    for (int n = 0; n < 3000; ++n) f.item(host, ("h" + std::to_string(n) + ".example").c_str());
    ASSERT_TRUE(write_items_file(f.t, host));
    const std::string second = f.file(host);
    EXPECT_EQ(pool_of(second).substr(0, want_pool.size()), want_pool);
}

// The offsets array is written at its capacity: 1000 entries, doubled when item n reaches
// n + 1 >= capacity (the 999th item makes it 2000), the entries past the items all 0.
TEST(ItemTables, FileStatesTheOffsetsCapacityOfItsItems) {
    struct Case {
        uint32_t items;  // the root included
        uint32_t capacity;
    };
    const Case cases[] = {{3, 1000}, {998, 1000}, {999, 2000}, {1998, 2000}, {1999, 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        db_fixture f;
        for (uint32_t n = 1; n < c.items; ++n) f.item(page, ("/p" + std::to_string(n)).c_str());
        ASSERT_TRUE(write_items_file(f.t, page)) << error_message_text(f.t);
        const std::string file = f.file(page);
        const size_t at = 5 + pool_of(file).size();
        ASSERT_EQ(u32_at(file, at), c.items);
        ASSERT_EQ(u32_at(file, at + 4), c.capacity);
        const size_t offsets_at = at + 8, slots_at = offsets_at + 4 * size_t{c.capacity};
        ASSERT_LT(slots_at + 4, file.size());
        EXPECT_EQ(file.size(), slots_at + 4 + 4 * size_t{u32_at(file, slots_at)});
        for (uint32_t n = c.items + 1; n < c.capacity; ++n) ASSERT_EQ(u32_at(file, offsets_at + 4 * n), 0u) << n;
    }
}

TEST(ItemTables, FileRoundTripKeepsNumbersAndClearsChanged) {
    db_fixture f;
    std::vector<std::string> texts;
    for (int n = 0; n < 5000; ++n) texts.push_back("/dir" + std::to_string(n % 70) + "/page" + std::to_string(n));
    std::vector<int32_t> numbers;
    for (const std::string& text : texts) numbers.push_back(f.item(page, text.c_str()));
    f.item(host, "192.168.0.1");
    ASSERT_TRUE(write_items_file(f.t, page));
    ASSERT_TRUE(write_items_file(f.t, host));

    db_fixture g;
    g.ctx.globals.database->directory = f.ctx.globals.database->directory;
    ASSERT_TRUE(read_items_file(g.t, page)) << error_message_text(g.t);
    ASSERT_TRUE(read_items_file(g.t, host)) << error_message_text(g.t);
    EXPECT_EQ(item_count(g.t, page), 5001);
    for (size_t i = 0; i < texts.size(); i += 97) {
        EXPECT_STREQ(item_text(g.t, page, numbers[i]), texts[i].c_str());
        EXPECT_EQ(g.item(page, texts[i].c_str()), numbers[i]);  // found, not added again
    }
    EXPECT_EQ(item_count(g.t, page), 5001);
    EXPECT_EQ(g.item(host, "192.168.0.1"), 2);
    // Nothing changed since the read: writing leaves the file alone.
    EXPECT_FALSE(g.ctx.globals.database->item_tables[page]->changed);
    std::filesystem::remove(f.dir / "items_dbfield0");
    ASSERT_TRUE(write_items_file(g.t, page));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "items_dbfield0"));
    g.item(page, "/new");
    ASSERT_TRUE(write_items_file(g.t, page));
    EXPECT_TRUE(std::filesystem::exists(f.dir / "items_dbfield0"));
}

TEST(ItemTables, DamagedFilesAreRefusedAndChangeNothing) {
    db_fixture f;
    for (int n = 0; n < 50; ++n) f.item(page, ("/p" + std::to_string(n)).c_str());
    ASSERT_TRUE(write_items_file(f.t, page));
    const std::string good = f.file(page);
    const std::string path = f.dir / "items_dbfield0";

    std::string bad_offset = good;
    const uint32_t huge = 0x7FFFFFF0;
    std::memcpy(bad_offset.data() + 5 + u32_at(good, 1) + 8 + 4 * 3, &huge, 4);  // offset of item 3
    std::string bad_slot = good;
    std::memcpy(bad_slot.data() + bad_slot.size() - 4, &huge, 4);
    // The slot after the last item's number: the last slot names the item one past the last.
    std::string past_last = good;
    const uint32_t one_past = u32_at(good, 5 + u32_at(good, 1)) + 1;
    std::memcpy(past_last.data() + past_last.size() - 4, &one_past, 4);
    std::string bad_count = good;
    const uint32_t many = 999999;
    std::memcpy(bad_count.data() + 5 + u32_at(good, 1), &many, 4);
    struct Case {
        const char* name;
        std::string bytes;
        const char* token;
        const char* param2;
    };
    const Case cases[] = {
        {"empty", "", "{ERROR_DATABASE_READ_SHORT}", "1"},
        {"cut in the pool", good.substr(0, 40), "{ERROR_DATABASE_READ_SHORT}", nullptr},
        {"cut in the hash table", good.substr(0, good.size() - 3), "{ERROR_DATABASE_READ_SHORT}", nullptr},
        {"version 7", std::string(1, 7) + good.substr(1), "{ERROR_DATABASE_VERSION}", "6"},
        {"version 3", std::string(1, 3) + good.substr(1), "{ERROR_DATABASE_VERSION}", "6"},
        {"an offset outside the pool", bad_offset, "{ERROR_ITEMS_FILE_CORRUPT}", nullptr},
        {"a slot naming no item", bad_slot, "{ERROR_ITEMS_FILE_CORRUPT}", nullptr},
        {"a slot naming one past the last item", past_last, "{ERROR_ITEMS_FILE_CORRUPT}", nullptr},
        {"more items than offsets", bad_count, "{ERROR_ITEMS_FILE_CORRUPT}", nullptr},
    };
    for (const Case& c : cases) {
        db_fixture g;
        g.ctx.globals.database->directory = f.ctx.globals.database->directory;
        g.item(page, "/kept");
        put_file(path, c.bytes);
        EXPECT_FALSE(read_items_file(g.t, page)) << c.name;
        EXPECT_EQ(g.param(1), path) << c.name;
        if (c.param2) {
            EXPECT_EQ(g.param(2), c.param2) << c.name;
        }
        EXPECT_EQ(g.take_error(), c.token) << c.name;
        // The table is as it was.
        EXPECT_EQ(item_count(g.t, page), 2) << c.name;
        EXPECT_EQ(g.item(page, "/kept"), 2) << c.name;
    }
    // A database that was never built has no items file: nothing to read, and no error.
    db_fixture g;
    g.ctx.globals.database->directory = (f.dir / "missing/").c_str();
    const int32_t before = item_count(g.t, page);
    EXPECT_TRUE(read_items_file(g.t, page));
    EXPECT_EQ(g.take_error(), "");
    EXPECT_EQ(item_count(g.t, page), before);
}

TEST(ItemTables, OlderFilesAreReadAndWrittenAnew) {
    // A version 5 file under the older name, with host texts stored plainly.
    std::string pool = std::string("\0", 1) + "10.0.0.1" + std::string("\0", 1) + "www.x.com" + std::string("\0", 1);
    std::string bytes(1, 5);
    auto put32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    put32(static_cast<uint32_t>(pool.size()));
    bytes += pool;
    put32(3);
    put32(4);
    for (uint32_t offset : {0u, 0u, 1u, 10u}) put32(offset);
    put32(4);
    for (int i = 0; i < 4; ++i) put32(0);  // a stale hash table: it is made again

    db_fixture f;
    put_file(f.dir / "all_hostnames", bytes);
    ASSERT_TRUE(read_items_file(f.t, host)) << error_message_text(f.t);
    EXPECT_EQ(f.item(host, "10.0.0.1"), 2);
    EXPECT_EQ(f.item(host, "WWW.X.COM"), 3);
    EXPECT_STREQ(item_text(f.t, host, 2), "10.0.0.1");
    EXPECT_EQ(item_count(f.t, host), 3);
    ASSERT_TRUE(write_items_file(f.t, host));
    const std::string written = f.file(host);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written[0], 6);
    EXPECT_EQ(pool_of(written), compact_ip_text("") + compact_ip_text("10.0.0.1") + compact_ip_text("www.x.com"));
}

TEST(ItemTables, SmallExpansionFactorStillGrows) {
    for (int32_t factor : {0, 1, 2, 5}) {
        db_fixture f;
        f.ctx.config.hash_table_expansion_factor = factor;
        for (int n = 0; n < 4000; ++n) ASSERT_EQ(f.item(flat, std::to_string(n).c_str()), n + 2) << factor;
        for (int n = 0; n < 4000; n += 7) EXPECT_TRUE(item_exists(f.t, flat, std::to_string(n).c_str())) << factor;
        EXPECT_FALSE(item_exists(f.t, flat, "absent"));
        testing::internal::CaptureStdout();
        dump_item_table(f.t, flat);
        const std::string dump = testing::internal::GetCapturedStdout();
        ASSERT_EQ(dump.rfind("Hash table size: ", 0), 0u) << factor;
        EXPECT_GT(std::stoul(dump.substr(17)), 2u * static_cast<size_t>(item_count(f.t, flat))) << factor;
    }
}

// Fetching a lookup ahead reads the slot and the text it would, for present and absent texts,
// in a table that grew, and for a field without a table; it adds and raises nothing, and the
// lookup after it, given what was fetched, gives the same item. What was fetched in another
// field's table (another stored form) is not taken over.
TEST(ItemTables, LookupsFetchedAheadChangeNothing) {
    db_fixture f;
    for (int n = 0; n < 5000; ++n) f.item(host, ("10.0." + std::to_string(n / 200) + "." + std::to_string(n % 200)).c_str());
    const int32_t count = item_count(f.t, host);
    const struct {
        int32_t field;
        const char* text;
        int32_t item;  // 0: absent
    } cases[] = {
        {host, "10.0.3.17", 619}, {host, "10.0.24.199", 5001}, {host, "10.0.99.1", 0}, {host, "", 1},  // the root
        {flat, "never added", 0}, {99, "no such field", 0},
    };
    item_lookup ahead;
    for (const auto& c : cases) {
        fetch_item_slot_ahead(f.t, c.field, c.text, ahead);
        fetch_item_text_ahead(f.t, c.field, ahead);
        EXPECT_EQ(f.take_error(), "") << c.text;
        if (c.field == 99) continue;
        EXPECT_EQ(item_exists(f.t, c.field, c.text), c.item != 0) << c.text;
        if (c.item) EXPECT_EQ(item_number(f.t, c.field, c.text, ahead), c.item) << c.text;
    }
    EXPECT_EQ(item_count(f.t, host), count);
    EXPECT_EQ(item_count(f.t, flat), 1);

    fetch_item_slot_ahead(f.t, host, "10.0.99.1", ahead);
    const int32_t added = item_number(f.t, flat, "10.0.99.1", ahead);
    EXPECT_STREQ(item_text(f.t, flat, added), "10.0.99.1");
    EXPECT_EQ(item_number(f.t, host, "10.0.99.1", ahead), count + 1);
    EXPECT_STREQ(item_text(f.t, host, count + 1), "10.0.99.1");
    EXPECT_EQ(item_number(f.t, host, "10.0.99.1"), count + 1);
}

// Texts of every length class: short ones (read in pieces), ones past the 255 bytes a slot keeps
// the length of, and ones longer than the pool's first blocks, which start a later block.
TEST(ItemTables, TextsOfAnyLengthRoundTrip) {
    db_fixture f;
    std::vector<std::string> texts = {"a", "ab", "abc", "abcd", "abcdefg", "abcdefgh", "abcdefghi"};
    texts.push_back(std::string(254, 'x'));
    texts.push_back(std::string(255, 'x'));
    texts.push_back(std::string(300, 'x'));
    texts.push_back(std::string(300, 'x') + "y");  // differs only in its last byte
    texts.push_back(std::string(40000, 'p'));
    texts.push_back(std::string(200000, 'q'));
    texts.push_back("after the long ones");
    std::vector<int32_t> numbers;
    for (const std::string& text : texts) numbers.push_back(f.item(flat, text.c_str()));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(numbers[i], static_cast<int32_t>(i) + 2) << texts[i].size();
        EXPECT_EQ(f.item(flat, texts[i].c_str()), numbers[i]) << texts[i].size();
        EXPECT_EQ(item_text(f.t, flat, numbers[i]), texts[i]) << texts[i].size();
    }
    // Upper case finds the same items; a prefix or a longer text does not.
    EXPECT_EQ(f.item(flat, "ABCDEFGH"), numbers[5]);
    EXPECT_EQ(f.item(flat, (std::string(300, 'X') + "Y").c_str()), numbers[10]);
    EXPECT_FALSE(item_exists(f.t, flat, std::string(299, 'x').c_str()));
    EXPECT_FALSE(item_exists(f.t, flat, std::string(40001, 'p').c_str()));

    ASSERT_TRUE(write_items_file(f.t, flat)) << error_message_text(f.t);
    const std::string pool = pool_of(f.file(flat));
    std::string want = std::string(1, '\0');  // the root
    for (const std::string& text : texts) want += text + std::string(1, '\0');
    EXPECT_TRUE(pool == want) << "the file's pool is the texts in item order, nothing between them";
    db_fixture g;
    g.ctx.globals.database->directory = f.ctx.globals.database->directory;
    ASSERT_TRUE(read_items_file(g.t, flat)) << error_message_text(g.t);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(item_text(g.t, flat, numbers[i]), texts[i]) << texts[i].size();
        EXPECT_EQ(g.item(flat, texts[i].c_str()), numbers[i]) << texts[i].size();
    }
    // A text given with its length ends there, whatever follows it, and is stored with its NUL.
    const std::string_view longer = "after the long ones, and more";
    EXPECT_EQ(item_number(f.t, flat, longer.substr(0, 19)), numbers.back());
    const int32_t part = item_number(f.t, flat, longer.substr(0, 5));
    EXPECT_STREQ(item_text(f.t, flat, part), "after");
    EXPECT_TRUE(item_exists(f.t, flat, "after"));
}

// Feeding threads number the values of fields at once, each thread in its own order, while the
// tables grow: every text gets one number, the same in every thread, the numbers are dense, and
// the texts and parent entries read back by any thread are whole. The large case grows past the
// size where an outgrown hash table gives its memory back while other threads may still probe it.
TEST(ItemTables, ThreadsNumberOverlappingTexts) {
    struct Case {
        const char* name;
        std::vector<int32_t> fields;
        int threads, texts_per_field;
    };
    const Case cases[] = {
        {"two fields, pages and hosts", {page, host}, 6, 6000},
        {"one large field", {flat}, 4, 300000},
    };
    for (const Case& c : cases) {
        db_fixture f;
        const size_t field_count = c.fields.size();
        const int count = c.texts_per_field;
        std::vector<std::vector<std::string>> texts(field_count);
        for (size_t k = 0; k < field_count; ++k)
            for (int n = 0; n < count; ++n)
                texts[k].push_back(c.fields[k] != host ? "/dir" + std::to_string(n % 41) + "/page" + std::to_string(n)
                                   : n % 2 ? "10." + std::to_string(n / 256 % 256) + "." + std::to_string(n % 256) + ".7"
                                           : "host" + std::to_string(n) + ".example.com");
        // numbers[thread][field][text]
        std::vector<std::vector<std::vector<int32_t>>> numbers(
            c.threads, std::vector<std::vector<int32_t>>(field_count, std::vector<int32_t>(count, 0)));
        std::vector<std::string> failures(c.threads);
        std::vector<std::thread> running;
        for (int n = 0; n < c.threads; ++n)
            running.emplace_back([&, n] {
                thread_struct own(&f.ctx.globals, &f.ctx.config);
                for (int step = 0; step < count; ++step) {
                    // Thread n walks the texts from its own start, in its own direction.
                    const int at = static_cast<int>((static_cast<int64_t>(n % 2 ? count - 1 - step : step) * 7 + n * 997) % count);
                    for (size_t k = 0; k < field_count; ++k) {
                        const int32_t field = c.fields[k];
                        const int32_t item = item_number(&own, field, texts[k][at].c_str());
                        numbers[n][k][at] = item;
                        if (item_text(&own, field, item) != texts[k][at]) failures[n] = "text of " + texts[k][at];
                        // Every thread caches the same parent for an item: the item of at / 10 * 10.
                        const int32_t parent = item_number(&own, field, texts[k][at / 10 * 10].c_str());
                        if (item == parent) continue;
                        cache_parent_item(&own, field, item, parent);
                        const uint32_t cached = cached_parent_item(&own, field, item);
                        if (cached != static_cast<uint32_t>(parent)) failures[n] = "parent of " + texts[k][at];
                    }
                }
                if (own.error_flag) failures[n] = std::string(error_message_text(&own).view());
            });
        for (std::thread& thread : running) thread.join();
        for (int n = 0; n < c.threads; ++n) EXPECT_EQ(failures[n], "") << c.name << ", thread " << n;
        for (size_t k = 0; k < field_count; ++k) {
            const int32_t field = c.fields[k];
            EXPECT_EQ(item_count(f.t, field), count + 1) << c.name;
            std::set<int32_t> seen;
            for (int at = 0; at < count; ++at) {
                for (int n = 1; n < c.threads; ++n)
                    ASSERT_EQ(numbers[n][k][at], numbers[0][k][at]) << c.name << ": " << texts[k][at] << ", thread " << n;
                seen.insert(numbers[0][k][at]);
                if (at % 7 == 0) {
                    EXPECT_EQ(item_text(f.t, field, numbers[0][k][at]), texts[k][at]) << c.name;
                }
            }
            // The root is 1; the texts are 2 .. count + 1, each once.
            EXPECT_EQ(seen.size(), static_cast<size_t>(count)) << c.name;
            EXPECT_EQ(*seen.begin(), 2) << c.name;
            EXPECT_EQ(*seen.rbegin(), count + 1) << c.name;
        }
    }
}

TEST(ItemTables, OldCompactDateItemsAreDecoded) {
    db_fixture f;
    // 2004-01-05 12:45:10 UTC is 1073306710 seconds; the stored time is an hour earlier.
    const uint32_t seconds = 1073306710 - 3600;
    std::string form(5, '\0');
    form[0] = 7;
    for (int i = 0; i < 4; ++i) form[1 + i] = static_cast<char>((seconds >> (8 * i)) & 0xFF);
    const std::string full = decode_date_item(f.t, form.c_str());
    ASSERT_EQ(full.size(), 20u);
    EXPECT_EQ(full.substr(0, 11), "05/Jan/2004");
    form[0] = 2;
    EXPECT_EQ(decode_date_item(f.t, form.c_str()), "__/___/2004 __:__:__");
    form[0] = 4;
    EXPECT_EQ(decode_date_item(f.t, form.c_str()), "05/Jan/2004 __:__:__");
    form[0] = 1;
    EXPECT_EQ(decode_date_item(f.t, form.c_str()), "");
}

}  // namespace

// A deferred table answers texts and the count from its file without making its hash table, and
// lookups from the table made at the first one, with the file's numbers.
TEST(ItemTables, DeferredTableIsReadAtItsFirstUse) {
    db_fixture f;
    std::vector<std::string> pages;
    for (int n = 0; n < 3000; ++n) pages.push_back("/d" + std::to_string(n % 30) + "/p" + std::to_string(n));
    for (const std::string& text : pages) f.item(page, text.c_str());
    const int32_t ip = f.item(host, "10.0.0.7"), name = f.item(host, "www.example.com");
    ASSERT_TRUE(write_items_file(f.t, page));
    ASSERT_TRUE(write_items_file(f.t, host));

    db_fixture g;
    g.ctx.globals.database->directory = f.ctx.globals.database->directory;
    g.item(page, "/before the read");  // gives way to the file's items, as a read does
    ASSERT_TRUE(defer_items_file(g.t, page));
    ASSERT_TRUE(defer_items_file(g.t, host));
    const auto& tables = g.ctx.globals.database->item_tables;
    EXPECT_EQ(item_count(g.t, page), 3001);
    EXPECT_STREQ(item_text(g.t, page, 2), pages[0].c_str());
    EXPECT_STREQ(item_text(g.t, page, 3001), pages.back().c_str());
    EXPECT_STREQ(item_text(g.t, host, ip), "10.0.0.7");
    EXPECT_STREQ(item_text(g.t, host, name), "www.example.com");
    item_text(g.t, page, 3002);  // past the count, as for a made table
    EXPECT_EQ(g.take_error(), "{ERROR_INTERNAL_MISC}");
    EXPECT_TRUE(tables[page]->on_file) << "texts and the count made the table";
    // A lookup fetched ahead is a hint only: it neither reads the file nor raises.
    item_lookup ahead;
    fetch_item_slot_ahead(g.t, page, pages[7], ahead);
    fetch_item_text_ahead(g.t, page, ahead);
    EXPECT_TRUE(tables[page]->on_file) << "a lookup fetched ahead made the table";

    // Never read, so unchanged: writing leaves the file alone.
    std::filesystem::remove(f.dir / "items_dbfield0");
    ASSERT_TRUE(write_items_file(g.t, page));
    EXPECT_FALSE(std::filesystem::exists(f.dir / "items_dbfield0"));

    EXPECT_EQ(g.item(page, pages[1234].c_str()), 1236);
    EXPECT_FALSE(tables[page]->on_file);
    EXPECT_FALSE(item_exists(g.t, page, "/before the read"));
    EXPECT_EQ(g.item(page, "/new"), 3002);
    EXPECT_STREQ(item_text(g.t, page, 3002), "/new");
    EXPECT_TRUE(item_exists(g.t, host, "WWW.EXAMPLE.COM"));
    EXPECT_EQ(g.take_error(), "");
}

// A table left in its file is checked as far as its head tells when the database opens: a
// file cut short or of another version is reported there, naming the file. Damage that only
// the whole read can see is reported at every use.
TEST(ItemTables, DeferredDamagedFileIsReportedAtOpenOrAtEveryUse) {
    db_fixture f;
    for (int n = 0; n < 20; ++n) f.item(page, ("/p" + std::to_string(n)).c_str());
    ASSERT_TRUE(write_items_file(f.t, page));
    const std::string good = f.file(page);
    const std::string path = f.dir / "items_dbfield0";
    uint32_t pool_used = 0;
    std::memcpy(&pool_used, good.data() + 1, 4);
    ASSERT_LT(5 + pool_used, good.size());
    std::string unterminated_pool = good;
    unterminated_pool[4 + pool_used] = 'x';
    struct Case {
        const char* name;
        std::string bytes;
        bool at_open;
        const char* token;
    };
    const Case cases[] = {
        {"cut in the pool", good.substr(0, 30), true, "{ERROR_DATABASE_READ_SHORT}"},
        {"cut in the head", good.substr(0, 3), true, "{ERROR_DATABASE_READ_SHORT}"},
        {"cut in the last slot", good.substr(0, good.size() - 2), true, "{ERROR_DATABASE_READ_SHORT}"},
        {"version 7", std::string(1, 7) + good.substr(1), true, "{ERROR_DATABASE_VERSION}"},
        {"a pool whose last text has no end", unterminated_pool, false, "{ERROR_ITEMS_FILE_CORRUPT}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_file(path, c.bytes);
        db_fixture g;
        g.ctx.globals.database->directory = f.ctx.globals.database->directory;
        if (c.at_open) {
            EXPECT_FALSE(defer_items_file(g.t, page));
            EXPECT_EQ(g.param(1), path);
            EXPECT_EQ(g.take_error(), c.token);
            continue;
        }
        ASSERT_TRUE(defer_items_file(g.t, page));
        EXPECT_EQ(item_count(g.t, page), 0);
        EXPECT_EQ(g.take_error(), c.token);
        item_text(g.t, page, 2);
        EXPECT_EQ(g.take_error(), c.token);
        EXPECT_EQ(g.item(page, "/p3"), 0);
        EXPECT_EQ(g.param(1), path);
        EXPECT_EQ(g.take_error(), c.token);
    }
    put_file(path, good);
    db_fixture g;
    g.ctx.globals.database->directory = f.ctx.globals.database->directory;
    ASSERT_TRUE(defer_items_file(g.t, page)) << "a whole file passes the check";
    EXPECT_EQ(item_count(g.t, page), 21);
}

TEST(ItemTables, ThreadsShareOneReadOfADeferredTable) {
    db_fixture f;
    const int count = 20000;
    std::vector<std::string> texts;
    for (int n = 0; n < count; ++n) texts.push_back("/dir" + std::to_string(n % 50) + "/page" + std::to_string(n));
    for (const std::string& text : texts) f.item(page, text.c_str());
    ASSERT_TRUE(write_items_file(f.t, page));

    db_fixture g;
    g.ctx.globals.database->directory = f.ctx.globals.database->directory;
    ASSERT_TRUE(defer_items_file(g.t, page));
    const int threads = 6;
    std::vector<std::string> failures(threads);
    std::vector<std::thread> running;
    for (int n = 0; n < threads; ++n)
        running.emplace_back([&, n] {
            thread_struct own(&g.ctx.globals, &g.ctx.config);
            for (int step = 0; step < 2000; ++step) {
                const int at = (step * 13 + n * 977) % count;
                // Half the threads ask for texts (the file's view), half look texts up (the table).
                if (n % 2) {
                    if (item_text(&own, page, at + 2) != texts[at]) failures[n] = "text " + texts[at];
                } else if (item_number(&own, page, texts[at].c_str()) != at + 2) {
                    failures[n] = "number of " + texts[at];
                }
            }
            if (own.error_flag) failures[n] = std::string(error_message_text(&own).view());
        });
    for (std::thread& thread : running) thread.join();
    for (int n = 0; n < threads; ++n) EXPECT_EQ(failures[n], "") << "thread " << n;
    EXPECT_EQ(item_count(g.t, page), count + 1);
}

// Tables that never grew are emptied and kept for the next init: none may bring back an item,
// a parent or the IP form of the field it served.
TEST(ItemTables, KeptTablesComeBackEmpty) {
    db_fixture f;
    const int32_t a = f.item(page, "/a"), b = f.item(page, "/a/b");
    cache_parent_item(f.t, page, b, a);
    f.item(flat, "200");
    init_items(f.t);
    for (int32_t field : {page, host, visitor, date_time, flat}) EXPECT_EQ(item_count(f.t, field), 1) << field;
    EXPECT_FALSE(item_exists(f.t, page, "/a/b"));
    EXPECT_FALSE(item_exists(f.t, flat, "200"));
    EXPECT_EQ(f.item(page, "/c"), 2);
    EXPECT_EQ(f.item(page, "/c/d"), 3);
    EXPECT_EQ(cached_parent_item(f.t, page, 3), 0u);
    EXPECT_STREQ(item_text(f.t, page, 3), "/c/d");
    // Each field's table is made as that field needs it, whichever table it was before.
    for (int round = 0; round < 3; ++round) {
        init_items(f.t);
        f.item(host, "10.0.0.1");
        EXPECT_EQ(f.item(page, "/X"), f.item(page, "/x")) << "a page ignores case";
        ASSERT_TRUE(write_items_file(f.t, host));
        EXPECT_EQ(pool_of(f.file(host)), compact_ip_text("") + compact_ip_text("10.0.0.1")) << round;
    }
    EXPECT_EQ(f.take_error(), "");
}

// A safe update swaps directories and a build replaces files by renaming: a table deferred
// before that still reads the file it was deferred with, not whatever has the name now.
TEST(ItemTables, DeferredTableReadsTheFileItWasDeferredWith) {
    db_fixture f;
    f.item(page, "/old");
    ASSERT_TRUE(write_items_file(f.t, page));
    const std::string path = f.dir / "items_dbfield0";
    const std::string old_bytes = f.file(page);

    db_fixture g;
    g.ctx.globals.database->directory = f.ctx.globals.database->directory;
    ASSERT_TRUE(defer_items_file(g.t, page));
    f.item(page, "/new");
    ASSERT_TRUE(write_items_file(f.t, page));  // a new file renamed over the name
    ASSERT_NE(f.file(page), old_bytes);
    std::filesystem::rename(path, path + ".moved");  // and then the name gone altogether
    EXPECT_EQ(item_count(g.t, page), 2);
    EXPECT_STREQ(item_text(g.t, page, 2), "/old");
    EXPECT_EQ(g.item(page, "/old"), 2);
    EXPECT_FALSE(item_exists(g.t, page, "/new"));
    EXPECT_EQ(g.take_error(), "");
}
