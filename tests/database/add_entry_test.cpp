// Counting accepted entries: every combination of the levels of a group's fields, the
// directories-only rule, sizes and session records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "core/debug_output.h"
#include "database/add_entry.h"
#include "database/buffer_files.h"
#include "database/consolidation.h"
#include "database/database_segment.h"
#include "database/raw_session_data.h"
#include "database/storage_fixture.h"
#include "database/storage_state.h"

namespace {

// An entry given as one value per database field (log fields share the numbers).
struct fake_entry : counted_entry {
    std::vector<std::string> values;
    int64_t when = 1000000;
    explicit fake_entry(std::vector<std::string> v) : values(std::move(v)) {}
    const char* database_field_value(thread_struct*, int32_t field) override { return values.at(field).c_str(); }
    const char* log_field_value(thread_struct*, int32_t field) override { return values.at(field).c_str(); }
    int64_t date_time(thread_struct*) override { return when; }
};

// Every entry of the context's buffer segments of a group, once the counts summed meanwhile
// have reached them: items -> hits.
std::map<std::vector<uint32_t>, uint32_t> buffered(storage_fixture& s, int32_t group) {
    flush_pending_counts(s.t);
    std::map<std::vector<uint32_t>, uint32_t> found;
    for (auto& segment : buffers_in_use(s.t)->rows.at(group))
        for (uint32_t slot = 0; slot < segment->slots; ++slot) {
            const uint8_t* entry = segment->entry_at(slot);
            if (!entry[0]) continue;
            const uint32_t* items = segment->entry_items(s.t, entry);
            found[std::vector<uint32_t>(items, items + segment->field_count)] +=
                segment->read_column(s.t, entry, segment->hits_column());
        }
    return found;
}

std::vector<std::string> texts(storage_fixture& s, int32_t field, const std::vector<uint32_t>& items) {
    std::vector<std::string> out;
    for (uint32_t item : items) out.push_back(item_text(s.t, field, static_cast<int32_t>(item)));
    return out;
}

// Hands the buffers over and merges group 0's completed buffer files (there must be some) into
// its segment file.
void merge_completed_buffers(storage_fixture& s) {
    prepare_consolidation(s.t);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    create_database_groups(s.t);
    database_segment* merged = main_segment(s.t, 0, 0);
    for (const auto& file : std::filesystem::directory_iterator(s.group_path(0)))
        if (file.path().filename().string().find("_cmplt") != std::string::npos)
            merged->completed_buffers.push_back(sstring(std::string_view(file.path().string())));
    ASSERT_FALSE(merged->completed_buffers.empty()) << "the lists went to a buffer file meanwhile";
    consolidate_segment(s.t, merged, false, true);
    ASSERT_FALSE(s.t->error_flag) << s.error();
}

TEST(AddEntry, OneFieldGroupCountsEveryLevelOfThePage) {
    storage_fixture s({{"page", "page"}}, {{0}});
    s.f.ctx.globals.special_field_indices[special_field::page] = 0;
    fake_entry entry({"/a/b/c.html"});
    add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    std::vector<std::string> levels;
    for (const auto& [items, hits] : buffered(s, 0)) {
        EXPECT_EQ(hits, 1u);
        levels.push_back(texts(s, 0, items)[0]);
    }
    std::sort(levels.begin(), levels.end());
    EXPECT_EQ(levels, (std::vector<std::string>{"/", "/a/", "/a/b/", "/a/b/c.html"}));

    // A hit that is not a page view counts only on the directories when asked to.
    storage_fixture d({{"page", "page"}}, {{0}});
    d.f.ctx.globals.special_field_indices[special_field::page] = 0;
    d.f.ctx.config.tally_hits_on_directories_only = true;
    add_entry_hits(d.t, entry, true, filter_outcome::accept_as_hit);
    ASSERT_FALSE(d.t->error_flag) << d.error();
    EXPECT_EQ(buffered(d, 0).size(), 3u);
    EXPECT_FALSE(item_exists(d.t, 0, "/a/b/c.html") && buffered(d, 0).count({static_cast<uint32_t>(item_number(d.t, 0, "/a/b/c.html"))}));
}

TEST(AddEntry, TwoFieldGroupGetsTheProductOfTheLevels) {
    storage_fixture s({{"page", "page"}, {"host", "host", 0, "."}}, {{0, 1}});
    fake_entry entry({"/a/x.html", "b.c"});  // 3 page levels, host levels: "b.c", ".c", root
    add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    const auto found = buffered(s, 0);
    EXPECT_EQ(found.size(), 9u);
    for (const auto& [items, hits] : found) EXPECT_EQ(hits, 1u);
}

// The detail output names every combination an entry counts on with each of its items, whatever
// its number of fields; what it lists is what reaches the segments.
TEST(AddEntry, DetailListsEachCombinationWithAllItsItems) {
    storage_fixture s({{"page", "page"}, {"host", "host", 0, "."}, {"status", "flat"}}, {{0}, {1, 0}, {0, 1, 2}});
    s.f.ctx.config.output_type_mask = OUTPUT_DATABASE_DETAIL;
    auto captured = std::make_unique<std::ostringstream>();
    const std::ostringstream& detail = *captured;
    s.t->out = std::move(captured);
    fake_entry entry({"/a/x.html", "b.c", "200"});
    add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    const std::string text = detail.str();
    const std::vector<int32_t> fields[] = {{0}, {1, 0}, {0, 1, 2}};
    size_t listed = 0;
    for (int32_t group = 0; group < 3; ++group)
        for (const auto& [items, hits] : buffered(s, group)) {
            std::string named = "((";
            for (size_t i = 0; i < items.size(); ++i) {
                if (i) named += ", ";
                named += std::string(item_text(s.t, fields[group][i], static_cast<int32_t>(items[i]))) + " (" +
                         std::to_string(items[i]);
                if (items.size() == 1) named += "/" + std::to_string(fields[group][i]);
                named += ")";
            }
            named += "))\n";
            EXPECT_NE(text.find(named), std::string::npos) << "group " << group << ": " << named << "in\n" << text;
            ++listed;
        }
    EXPECT_EQ(buffered(s, 1).size(), 9u);
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), listed);
}

// Two fields whose values take the same item numbers, each in a group of its own and both in a
// pair: combinations of different groups with the same first item stay apart, across many
// flushes of the summed counts (few values: a small buffer segment holds them all).
TEST(AddEntry, GroupsWithTheSameItemsCountApart) {
    storage_fixture s({{"first", "flat"}, {"second", "flat"}}, {{0}, {1}, {0, 1}});
    constexpr int values = 20, rounds = 150;
    for (int round = 0; round < rounds; ++round)
        for (int n = 0; n < values; ++n) {
            const std::string value = "v" + std::to_string(n);
            fake_entry entry({value, value});
            add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
            ASSERT_FALSE(s.t->error_flag) << s.error();
        }
    for (int32_t group = 0; group < 2; ++group) {
        const auto found = buffered(s, group);
        ASSERT_EQ(found.size(), values + 1u) << "group " << group;
        for (const auto& [items, hits] : found)
            EXPECT_EQ(hits, items[0] == 1 ? values * rounds : rounds) << "group " << group << " item " << items[0];
    }
    // A value with itself, with the other field's root, and the roots.
    const auto pairs = buffered(s, 2);
    ASSERT_EQ(pairs.size(), 3u * values + 1);
    for (const auto& [items, hits] : pairs) {
        const bool root = items[0] == 1, other_root = items[1] == 1;
        EXPECT_EQ(hits, root && other_root ? values * rounds : rounds) << items[0] << ", " << items[1];
        if (!root && !other_root) {
            EXPECT_EQ(items[0], items[1]);
        }
    }
}

// Two groups of the same two fields in either order, over a grid of values that share their item
// numbers: a combination of two items is told apart by its group and by its second item, not its
// first alone, across many flushes, and lies in the segment that its items choose.
TEST(AddEntry, PairsCountApartByGroupAndSecondItemInTheirOwnSegments) {
    storage_fixture s({{"first", "flat"}, {"second", "flat"}}, {{0, 1}, {1, 0}}, 3);
    constexpr int across = 4, down = 5, rounds = 60;
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < across; ++i)
            for (int j = 0; j < down; ++j) {
                fake_entry entry({"v" + std::to_string(i), "v" + std::to_string(j)});
                add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
                ASSERT_FALSE(s.t->error_flag) << s.error();
            }
    flush_pending_counts(s.t);
    for (int32_t group = 0; group < 2; ++group) {
        // Per combination: its hits, by its items as the first field's and the second's (item 1 is
        // a field's root).
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> found;
        const auto& row = buffers_in_use(s.t)->rows.at(group);
        for (uint32_t n = 0; n < row.size(); ++n)
            for (uint32_t slot = 0; slot < row[n]->slots; ++slot) {
                const uint8_t* entry = row[n]->entry_at(slot);
                if (!entry[0]) continue;
                const uint32_t* items = row[n]->entry_items(s.t, entry);
                EXPECT_EQ(segment_for_items(s.t, group, items), n) << "group " << group;
                found[group == 0 ? std::make_pair(items[0], items[1]) : std::make_pair(items[1], items[0])] +=
                    row[n]->read_column(s.t, entry, row[n]->hits_column());
            }
        ASSERT_EQ(found.size(), (across + 1u) * (down + 1u)) << "group " << group;
        for (const auto& [items, hits] : found) {
            const uint32_t wanted = rounds * (items.first == 1 ? across : 1) * (items.second == 1 ? down : 1);
            EXPECT_EQ(hits, wanted) << "group " << group << ": " << items.first << ", " << items.second;
        }
    }
}

TEST(AddEntry, NothingReachesTheSegmentsWhenNothingIsCounted) {
    storage_fixture s({{"page", "page"}}, {{0}});
    s.f.ctx.config.count_hits = s.f.ctx.config.count_page_views = false;
    fake_entry entry({"/a.html"});
    add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
    ASSERT_FALSE(s.t->error_flag) << s.error();
    EXPECT_EQ(buffers_in_use(s.t), nullptr);
    EXPECT_TRUE(item_exists(s.t, 0, "/a.html"));  // the levels were still worked out
}

// Nearby entries' counts are summed before they reach the segments: over more entries than
// one flush holds, every level still gets exactly its entries' hits, page views and bytes.
TEST(AddEntry, SummedCountsStayExactAcrossFlushes) {
    storage_fixture s({{"page", "page"}, {"size", "size"}}, {{0}});
    s.f.ctx.globals.special_field_indices[special_field::page] = 0;
    s.f.ctx.config.count_bandwidth = true;
    s.f.ctx.globals.field_type_codes[log_field_role::size] = 1;
    // One thread's table takes a few thousand entries: these fill it more than twice.
    constexpr int entries = 5000;
    for (int i = 0; i < entries; ++i) {
        fake_entry entry({i % 2 ? "/a/x.html" : "/b/y.html", std::to_string(i)});
        add_entry_hits(s.t, entry, true, i % 4 == 0 ? filter_outcome::accept_as_hit : filter_outcome::accept_as_page_view);
        ASSERT_FALSE(s.t->error_flag) << s.error();
    }
    struct totals {
        uint32_t hits = 0, page_views = 0;
        double bytes = 0;
    };
    flush_pending_counts(s.t);
    std::map<std::string, totals> found;
    for (auto& segment : buffers_in_use(s.t)->rows.at(0))
        for (uint32_t slot = 0; slot < segment->slots; ++slot) {
            const uint8_t* entry = segment->entry_at(slot);
            if (!entry[0]) continue;
            totals& t = found[item_text(s.t, 0, static_cast<int32_t>(segment->entry_items(s.t, entry)[0]))];
            t.hits += segment->read_column(s.t, entry, segment->hits_column());
            t.page_views += segment->read_column(s.t, entry, segment->page_views_column());
            t.bytes += segment->read_column_real(s.t, entry, segment->bytes_column());
        }
    // Odd entries are /a/x.html with sizes 1, 3, ... 4999; every fourth entry (even, /b/) is a hit only.
    EXPECT_EQ(found["/"].hits, 5000u);
    EXPECT_EQ(found["/"].page_views, 3750u);
    EXPECT_EQ(found["/"].bytes, 12497500.0);
    EXPECT_EQ(found["/a/x.html"].hits, 2500u);
    EXPECT_EQ(found["/a/x.html"].page_views, 2500u);
    EXPECT_EQ(found["/a/x.html"].bytes, 6250000.0);
    EXPECT_EQ(found["/b/"].hits, 2500u);
    EXPECT_EQ(found["/b/"].page_views, 1250u);
    EXPECT_EQ(found["/b/"].bytes, 6247500.0);
}

// Consecutive entries share levels counted from the root, at every depth and past the deepest
// that a group remembers (pages of two dozen levels), across flushes: each level still gets
// exactly the hits of the entries that reach it, also when a hit only skips the page itself.
TEST(AddEntry, SharedLevelsOfDeepAndShallowPagesCountExactly) {
    storage_fixture s({{"page", "page"}}, {{0}});
    s.f.ctx.globals.special_field_indices[special_field::page] = 0;
    s.f.ctx.config.tally_hits_on_directories_only = true;
    std::string deep = "/";
    for (int level = 0; level < 24; ++level) deep += "d" + std::to_string(level) + "/";
    const std::vector<std::string> pages = {deep + "x.html", deep + "y.html", "/d0/z.html", deep + "d24/x.html",
                                            "/d1/d2/"};
    std::map<std::string, uint32_t> wanted;
    for (int i = 0; i < 3000; ++i) {
        const std::string& page = pages[(i * 7 + i / 5) % pages.size()];
        const bool hit_only = i % 3 == 0;
        // The page (its first level, which a hit only skips) and each directory above it.
        if (!hit_only) ++wanted[page];
        for (size_t end = 0; end + 1 < page.size(); ++end)
            if (page[end] == '/') ++wanted[page.substr(0, end + 1)];
        fake_entry entry({page});
        add_entry_hits(s.t, entry, true, hit_only ? filter_outcome::accept_as_hit : filter_outcome::accept_as_page_view);
        ASSERT_FALSE(s.t->error_flag) << s.error();
    }
    std::map<std::string, uint32_t> found;
    for (const auto& [items, hits] : buffered(s, 0)) found[texts(s, 0, items)[0]] += hits;
    EXPECT_EQ(found, wanted);
}

// A counting thread that ends gives back its table and splitters: counts still waiting in the
// table are kept, and counting again (the table and splitters made anew) stays exact.
TEST(AddEntry, ReleasingCountingMemoryKeepsWaitingCountsAndCountingGoesOn) {
    storage_fixture s({{"page", "page"}}, {{0}});
    s.f.ctx.globals.special_field_indices[special_field::page] = 0;
    const auto count = [&](int entries) {
        for (int i = 0; i < entries; ++i) {
            fake_entry entry({i % 2 ? "/a/x.html" : "/b/y.html"});
            add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
            ASSERT_FALSE(s.t->error_flag) << s.error();
        }
    };
    count(100);
    release_counting_memory(s.t);
    EXPECT_TRUE(has_pending_counts(s.t));
    flush_pending_counts(s.t);
    release_counting_memory(s.t);
    EXPECT_TRUE(thread_storage_of(s.t)->pending.places.empty());
    count(100);
    const auto found = buffered(s, 0);
    std::map<std::string, uint32_t> hits;
    for (const auto& [items, n] : found) hits[texts(s, 0, items)[0]] += n;
    EXPECT_EQ(hits, (std::map<std::string, uint32_t>{{"/", 200}, {"/a/", 100}, {"/a/x.html", 100}, {"/b/", 100}, {"/b/y.html", 100}}));
}

// The numbers of counting threads whose windows differ.
struct thread_case {
    const char* name;
    bool threaded;
    int32_t feeding_threads;
};
constexpr thread_case thread_cases[] = {
    {"one thread", false, 0}, {"two feeding threads", true, 2}, {"four feeding threads", true, 4}};

// The entries summed before the counts reach the segments: thousands on one or two counting
// threads, a sixteenth as many on each of more (whose tables would otherwise add up).
TEST(AddEntry, PendingCountsWaitForAWindowThatGrowsOnFewThreads) {
    for (const thread_case& c : thread_cases) {
        SCOPED_TRACE(c.name);
        storage_fixture s({{"page", "page"}}, {{0}});
        s.f.ctx.config.multithread_log_reading = c.threaded;
        s.f.ctx.config.database_feeding_threads = c.feeding_threads;
        // Stated threads are capped at the processors.
        const int32_t threads = c.threaded ? pipeline_threads(&s.f.ctx.config).counting() : 1;
        // The entries added until the counts reach the segments.
        const auto window = [&s] {
            for (int i = 1; i <= 20000; ++i) {
                fake_entry entry({"/a/x.html"});
                add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
                EXPECT_FALSE(s.t->error_flag) << s.error();
                if (!has_pending_counts(s.t)) return i;
            }
            return 0;
        };
        // A small log keeps the small table; after 32768 entries few threads take the large one
        // and fill it for a quarter of its places, more threads a quarter of it for a sixteenth.
        int counted = 0, first = window(), last = first;
        for (counted = first; counted < 32768; counted += last) last = window();
        EXPECT_EQ(first, 256);
        EXPECT_EQ(last, 256);
        EXPECT_EQ(window(), threads <= 2 ? 16384 : 1024) << threads << " counting threads";
        // And the next entry waits again.
        fake_entry entry({"/a/x.html"});
        add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
        EXPECT_TRUE(has_pending_counts(s.t));
    }
}

// The visitors of each level of the page, as the context's buffer segments of group 0 hold them
// once the pending counts have reached them.
std::map<std::string, uint32_t> buffered_visitors(storage_fixture& s) {
    flush_pending_counts(s.t);
    std::map<std::string, uint32_t> visitors;
    for (auto& segment : buffers_in_use(s.t)->rows.at(0)) {
        segment->set_visitor_counts(s.t);
        EXPECT_FALSE(s.t->error_flag) << s.error();
        for (uint32_t slot = 0; slot < segment->slots; ++slot) {
            const uint8_t* entry = segment->entry_at(slot);
            if (entry[0])
                visitors[item_text(s.t, 0, static_cast<int32_t>(segment->entry_items(s.t, entry)[0]))] =
                    segment->read_column(s.t, entry, segment->visitors_column());
        }
    }
    return visitors;
}

// Visitors summed between flushes reach each level's list with nothing lost or moved to another
// level: two pages with visitors of their own, interleaved and repeated, over several flushes.
TEST(AddEntry, PendingVisitorsReachTheirOwnLevels) {
    storage_fixture s({{"page", "page"}, {"visitor", "flat"}}, {{0}});
    s.f.ctx.globals.special_field_indices[special_field::page] = 0;
    s.f.ctx.globals.special_field_indices[special_field::visitor_id] = 1;
    s.f.ctx.config.count_visitors = true;
    for (int i = 0; i < 1000; ++i) {
        // /a/ sees 37 visitors, /b/ 11 others; every third entry comes twice running.
        fake_entry entry({i % 2 ? "/a/x.html" : "/b/y.html",
                          "v" + std::to_string(i % 2 ? i % 37 : 100 + i % 11)});
        for (int twice = 0; twice < (i % 3 == 0 ? 2 : 1); ++twice) {
            add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
            ASSERT_FALSE(s.t->error_flag) << s.error();
        }
    }
    EXPECT_EQ(buffered_visitors(s), (std::map<std::string, uint32_t>{
                            {"/", 48}, {"/a/", 37}, {"/a/x.html", 37}, {"/b/", 11}, {"/b/y.html", 11}}));
}

// A window's visitors wait as the numbers of their entries: over the small tables and a whole
// large window on every number of threads, each page's levels get its own visitors and no
// other entry's. Pages come in sevens, so an entry number cut short or off by one names an
// entry of another page; a group of three fields keeps every visitor on its way (those of one
// or two fields are sent once).
TEST(AddEntry, PendingVisitorsKeepTheirEntriesOverAWholeWindow) {
    for (const thread_case& c : thread_cases) {
        SCOPED_TRACE(c.name);
        storage_fixture s({{"page", "page"}, {"host", "flat"}, {"agent", "flat"}, {"visitor", "flat"}}, {{0, 1, 2}});
        s.f.ctx.globals.special_field_indices[special_field::page] = 0;
        s.f.ctx.globals.special_field_indices[special_field::visitor_id] = 3;
        s.f.ctx.config.count_visitors = true;
        s.f.ctx.config.multithread_log_reading = c.threaded;
        s.f.ctx.config.database_feeding_threads = c.feeding_threads;
        // 32768 entries on the small tables, then more than the largest window.
        for (int i = 0; i < 70000; ++i) {
            const std::string page = std::to_string(i % 7);
            fake_entry entry({"/p" + page + "/x.html", "h", "a", "v" + page + "-" + std::to_string(i / 7 % 3)});
            add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
            ASSERT_FALSE(s.t->error_flag) << s.error();
        }
        std::map<std::string, uint32_t> want{{"/", 21}};
        for (int page = 0; page < 7; ++page) {
            want["/p" + std::to_string(page) + "/"] = 3;
            want["/p" + std::to_string(page) + "/x.html"] = 3;
        }
        EXPECT_EQ(buffered_visitors(s), want);
    }
}

// A combination met by more visitors in one window than a flush hands its segment at a time
// gets every one of them: past the small tables a window of thousands of entries, each of its
// own visitor, all on one page.
TEST(AddEntry, AWindowOfThousandsOfVisitorsOnOneCombinationCountsEachOfThem) {
    storage_fixture s({{"page", "page"}, {"visitor", "flat"}}, {{0}});
    s.f.ctx.globals.special_field_indices[special_field::page] = 0;
    s.f.ctx.globals.special_field_indices[special_field::visitor_id] = 1;
    s.f.ctx.config.count_visitors = true;
    constexpr int entries = 40000;
    for (int i = 0; i < entries; ++i) {
        fake_entry entry({"/a/x.html", "v" + std::to_string(i)});
        add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
        ASSERT_FALSE(s.t->error_flag) << s.error();
    }
    EXPECT_EQ(buffered_visitors(s),
              (std::map<std::string, uint32_t>{{"/", entries}, {"/a/", entries}, {"/a/x.html", entries}}));
}

// The root, 49 directories under one another and a page in the deepest (51 levels).
std::vector<std::string> deep_levels() {
    std::vector<std::string> levels{"/"};
    std::string deep;
    for (int i = 0; i < 49; ++i) levels.push_back((deep += "/d" + std::to_string(i)) + "/");
    levels.push_back(deep += "/x.html");
    return levels;
}

// Merges group 0's buffers (page and referrer) and counts its pairs of levels by their hits and
// visitors.
void merged_pair_totals(storage_fixture& s, const std::vector<std::string>& levels,
                        std::map<std::pair<uint32_t, uint32_t>, int>& hits_and_visitors) {
    ASSERT_NO_FATAL_FAILURE(merge_completed_buffers(s));
    database_segment reader(s.t, 0, 0, sstring(std::string_view(s.group_path(0) + "/db0")), false, false);
    for (const std::string& page : levels)
        for (const std::string& referrer : levels) {
            const uint32_t items[] = {static_cast<uint32_t>(item_number(s.t, 0, page.c_str())),
                                      static_cast<uint32_t>(item_number(s.t, 1, referrer.c_str()))};
            const report_totals totals = reader.lookup_entry_totals(s.t, items);
            ++hits_and_visitors[{totals.hits, totals.visitors}];
        }
}

// An entry with more combinations than half a table flushes it on the way: the combinations
// counted before the flush and those after keep the entry's own visitor.
TEST(AddEntry, AnEntryThatFillsTheTableKeepsItsVisitorOnEveryCombination) {
    storage_fixture s({{"page", "page"}, {"referrer", "page"}, {"visitor", "flat"}}, {{0, 1}});
    s.f.ctx.globals.special_field_indices[special_field::visitor_id] = 2;
    s.f.ctx.config.count_visitors = true;
    // 51 levels a field: 2601 combinations, past half of a new table.
    const std::vector<std::string> levels = deep_levels();
    const std::string& deep = levels.back();
    for (const char* visitor : {"v1", "v2", "v1"}) {
        fake_entry entry({deep, deep, visitor});
        add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
        ASSERT_FALSE(s.t->error_flag) << s.error();
    }
    // The segment went to its buffer file many times over: the merged file has every combination.
    std::map<std::pair<uint32_t, uint32_t>, int> hits_and_visitors;
    ASSERT_NO_FATAL_FAILURE(merged_pair_totals(s, levels, hits_and_visitors));
    EXPECT_EQ(hits_and_visitors, (std::map<std::pair<uint32_t, uint32_t>, int>{{{3, 2}, 51 * 51}}));
}

// The table takes its larger size at the first flush once enough entries were counted; when that
// flush falls inside an entry, the rest of the entry goes on in the new table. One large entry
// shifts the windows, small entries bring the count just short, and the third large entry
// flushes mid-way on a table that then grows.
TEST(AddEntry, ATableThatGrowsInsideAnEntryKeepsTheRestOfIt) {
    storage_fixture s({{"page", "page"}, {"referrer", "page"}, {"visitor", "flat"}}, {{0, 1}});
    s.f.ctx.globals.special_field_indices[special_field::visitor_id] = 2;
    s.f.ctx.config.count_visitors = true;
    const std::vector<std::string> levels = deep_levels();
    const std::string& deep = levels.back();
    const auto count = [&s](const std::string& page, const char* visitor) {
        fake_entry entry({page, page, visitor});
        add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
    };
    constexpr int small_entries = 32766;
    count(deep, "v1");
    for (int i = 0; i < small_entries; ++i) count("/", "v0");
    count(deep, "v2");
    count(deep, "v1");
    ASSERT_FALSE(s.t->error_flag) << s.error();
    std::map<std::pair<uint32_t, uint32_t>, int> hits_and_visitors;
    ASSERT_NO_FATAL_FAILURE(merged_pair_totals(s, levels, hits_and_visitors));
    EXPECT_EQ(hits_and_visitors, (std::map<std::pair<uint32_t, uint32_t>, int>{
                                     {{3, 2}, 51 * 51 - 1}, {{3 + small_entries, 3}, 1}}));
}

// Visitors who come back again and again to the same levels: the root and the directories are
// met by so many visitors that each is sent to the segments once per build. Lists written to
// the buffer file meanwhile (a small visitor memory) and the final merge still give every level
// all of its visitors; and once the buffers are handed over, the next entries count their
// visitors again, as another build's would.
TEST(AddEntry, VisitorsSentOnceCountOnEveryLevelOfEveryBuild) {
    storage_fixture s({{"page", "page"}, {"visitor", "flat"}}, {{0}});
    s.f.ctx.globals.special_field_indices[special_field::page] = 0;
    s.f.ctx.globals.special_field_indices[special_field::visitor_id] = 1;
    s.f.ctx.config.count_visitors = true;
    s.f.ctx.config.maximum_visitor_memory_usage = 10240;
    // Every other visitor number is never counted, so that the lists hold no ranges and outgrow
    // the memory.
    for (int v = 1; v <= 3000; ++v) item_number(s.t, 1, ("v" + std::to_string(v)).c_str());
    std::map<std::string, std::set<int>> want;
    const auto add_entries = [&] {
        for (int i = 0; i < 6000; ++i) {
            const bool a = i % 3 != 0;
            const int visitor = a ? 2 * (i % 1500) + 2 : 2 * (i % 40) + 2;
            const std::string page = a ? (i % 2 ? "/a/x.html" : "/a/y.html") : "/b/z.html";
            for (const std::string& level : {std::string("/"), page.substr(0, 3), page}) want[level].insert(visitor);
            fake_entry entry({page, "v" + std::to_string(visitor)});
            add_entry_hits(s.t, entry, true, filter_outcome::accept_as_page_view);
            ASSERT_FALSE(s.t->error_flag) << s.error();
        }
    };
    ASSERT_NO_FATAL_FAILURE(add_entries());
    ASSERT_NO_FATAL_FAILURE(merge_completed_buffers(s));
    database_segment reader(s.t, 0, 0, sstring(std::string_view(s.group_path(0) + "/db0")), false, false);
    std::map<std::string, uint32_t> counted, wanted;
    for (const auto& [page, visitors] : want) {
        const uint32_t item = static_cast<uint32_t>(item_number(s.t, 0, page.c_str()));
        counted[page] = static_cast<uint32_t>(reader.lookup_entry_totals(s.t, &item).visitors);
        wanted[page] = static_cast<uint32_t>(visitors.size());
    }
    EXPECT_EQ(counted, wanted);

    s.f.ctx.config.maximum_visitor_memory_usage = 1e6;  // the new buffers keep their lists
    ASSERT_NO_FATAL_FAILURE(add_entries());
    EXPECT_EQ(buffered_visitors(s), wanted);
}

// Threads that count into one set meet on its frequent combinations: each visitor of each
// combination is sent by exactly one of them, and numbers past what the bits hold are always sent.
TEST(SentVisitors, EachPairIsSentOnceWhateverTheThreads) {
    sent_visitors sent;
    constexpr int32_t combinations = sent_visitors::most_combinations;
    for (int32_t c = 0; c < combinations; ++c) {
        ASSERT_EQ(sent.add(1, static_cast<uint32_t>(c + 1), 0, static_cast<uint32_t>(c * 7)), c);
        ASSERT_EQ(sent.add(1, static_cast<uint32_t>(c + 1), 0, static_cast<uint32_t>(c * 7)), c) << "added once";
    }
    EXPECT_EQ(sent.add(2, 1, 0, 0), -1) << "every number given";
    EXPECT_EQ(sent.find(2, 1, 0, 0), -1);
    EXPECT_EQ(sent.find(1, 5, 0, 28), 4);
    EXPECT_EQ(sent.row(4000000000u), nullptr);

    constexpr uint32_t visitors = 3000;
    constexpr int threads = 4;
    std::vector<std::vector<uint32_t>> firsts(threads, std::vector<uint32_t>(combinations, 0));
    std::vector<std::thread> running;
    for (int n = 0; n < threads; ++n)
        running.emplace_back([&, n] {
            for (uint32_t v = 1; v <= visitors; ++v) {
                std::atomic<uint64_t>* row = sent.row(v);
                for (int32_t c = 0; c < combinations; ++c)
                    if (row && !sent_visitors::sent_before(row, c)) ++firsts[n][c];
            }
        });
    for (std::thread& thread : running) thread.join();
    for (int32_t c = 0; c < combinations; ++c) {
        uint32_t total = 0;
        for (int n = 0; n < threads; ++n) total += firsts[n][c];
        EXPECT_EQ(total, visitors) << c;
    }

    sent.clear();
    EXPECT_EQ(sent.find(1, 5, 0, 28), -1);
    EXPECT_FALSE(sent_visitors::sent_before(sent.row(7), 0)) << "cleared bits";
}

TEST(AddEntry, SizesAreDigitsOnly) {
    struct Case {
        const char* text;
        uint64_t bytes;
    };
    const Case cases[] = {{"1234", 1234}, {"12a4", 0}, {"-5", 0}, {"", 0}, {"6000000000", 6000000000ull}};
    storage_fixture s({{"page", "page"}, {"size", "size"}}, {{0}});
    s.f.ctx.config.count_bandwidth = true;
    s.f.ctx.globals.field_type_codes[log_field_role::size] = 1;
    for (const Case& c : cases) {
        fake_entry entry({"/", c.text});
        EXPECT_EQ(entry_size_value(s.t, entry), c.bytes) << c.text;
    }
    s.f.ctx.globals.field_type_codes[log_field_role::size] = -1;
    fake_entry entry({"/", "12"});
    entry_size_value(s.t, entry);
    EXPECT_EQ(s.error(), "{ERROR_NO_SIZE_FIELD}");
}

TEST(RawSessions, WrittenInBatchesPerDateFile) {
    storage_fixture s({{"page", "page"}}, {{0}});
    const std::string sessions = s.directory + "/RawSessionData";
    append_raw_session_data(s.t, true);  // nothing buffered: no file
    EXPECT_TRUE(std::filesystem::is_empty(sessions));
    for (uint32_t i = 0; i < 500; ++i) buffer_session_record(s.t, {7u + i % 2, i, 3, 4});
    EXPECT_TRUE(std::filesystem::is_empty(sessions));
    buffer_session_record(s.t, {7, 500, 3, 4});
    ASSERT_FALSE(s.t->error_flag) << s.error();
    const std::string seven = file_bytes(sessions + "/7");
    EXPECT_EQ(seven.size(), 251u * 12);
    EXPECT_EQ(file_bytes(sessions + "/8").size(), 250u * 12);
    // Buffer order within a file: times 0, 2, 4, ...
    uint32_t second_time;
    std::memcpy(&second_time, seven.data() + 12, 4);
    EXPECT_EQ(second_time, 2u);
    EXPECT_TRUE(thread_storage_of(s.t)->sessions.empty());
}

}  // namespace
