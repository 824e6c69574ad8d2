// Item hierarchies: subitem lists, walking a value's levels with recording, the parent cache
// under several feeding threads, and the hierarchy files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "config/database_field_info.h"
#include "config/log_field_info.h"
#include "config/field_fixture.h"
#include "core/scratch_directory.h"
#include "database/add_entry.h"
#include "database/database_state.h"
#include "database/item_tables.h"
#include "database/subitem_lists.h"
#include "database/superitems.h"
#include "database/thread_state.h"
#include "logproc/logproc_state.h"

namespace {

enum : int32_t { page, host, flat };

std::vector<field_spec> hierarchy_fields() { return {{"page", "page"}, {"hostname", "host", 0, "."}, {"code", "flat"}}; }

// A value's level items as the walk of its levels numbers them: what a remembered answer must be.
std::vector<uint32_t> walked_items(thread_struct* t, int32_t field, const std::string& value) {
    std::vector<uint32_t> items;
    for (const value_level& level : produced_levels(t, field, value.c_str(), true))
        items.push_back(level.level == 0 ? 1u : static_cast<uint32_t>(item_number(t, field, level.text.view())));
    return items;
}

std::vector<int32_t> list_of(thread_struct* t, int32_t field, int32_t item) {
    std::vector<int32_t> members;
    const int32_t count = item_count(t, field);
    uint8_t* buffer = ensure_subitem_buffer(t, 3, count);
    mark_subitems(t, field, item, buffer, count, false, true);
    for (int32_t i = 1; i <= count; ++i)
        if (buffer[i]) members.push_back(i);
    return members;
}

// Walks the value as adding an entry does; the texts and items of the produced levels.
std::vector<std::pair<std::string, int32_t>> walk(thread_struct* t, int32_t field, const char* value) {
    std::vector<std::pair<std::string, int32_t>> levels;
    for (superitems* s = compute_superitems(t, field, value, true, true); s->item() != -1; s->next())
        levels.emplace_back(s->text(), s->item());
    return levels;
}

// An entry whose values are texts held apart, one per field: rewriting one keeps its place (its
// address), as a log entry's buffers do from one line to the next.
struct held_entry : counted_entry {
    std::vector<std::string> at;
    explicit held_entry(size_t fields) : at(fields) {
        for (std::string& text : at) text.reserve(64);
    }
    const char* database_field_value(thread_struct*, int32_t field) override { return at[field].c_str(); }
    const char* log_field_value(thread_struct*, int32_t field) override { return at[field].c_str(); }
    int64_t date_time(thread_struct*) override { return 0; }
};

TEST(SubitemLists, AddRemoveAndMark) {
    field_fixture f(hierarchy_fields());
    for (int n = 0; n < 12; ++n) f.item(flat, std::to_string(n).c_str());
    add_subitem(f.t, flat, 5, 5);
    EXPECT_FALSE(item_has_subitems(f.t, flat, 5));
    for (int32_t bad : {0, -1}) {
        add_subitem(f.t, flat, bad, 5);
        EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}");
        add_subitem(f.t, flat, 5, bad);
        EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}");
    }
    for (int32_t child : {7, 7, 8, 9, 10}) add_subitem(f.t, flat, 3, child);
    EXPECT_EQ(list_of(f.t, flat, 3), (std::vector<int32_t>{7, 8, 9, 10}));
    EXPECT_EQ(count_subitems(f.t, flat, 3), 4);
    // A run is kept as a range: two entries.
    EXPECT_EQ(f.ctx.globals.database->subitem_lists[flat]->length(3), 2);

    remove_subitem(f.t, flat, 3, 7);
    EXPECT_EQ(list_of(f.t, flat, 3), (std::vector<int32_t>{8, 9, 10}));
    remove_subitem(f.t, flat, 3, 11);
    EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}");
    EXPECT_EQ(list_of(f.t, flat, 3), (std::vector<int32_t>{8, 9, 10}));

    // Descending flags the leaves only: 4 and 6, 7 under 5, not 5.
    add_subitem(f.t, flat, 2, 4);
    add_subitem(f.t, flat, 2, 5);
    add_subitem(f.t, flat, 5, 6);
    add_subitem(f.t, flat, 5, 7);
    const int32_t count = item_count(f.t, flat);
    uint8_t* buffer = ensure_subitem_buffer(f.t, 0, count);
    mark_subitems(f.t, flat, 2, buffer, count, true, true);
    std::vector<int32_t> flagged;
    for (int32_t i = 0; i <= count + 1; ++i)
        if (buffer[i]) flagged.push_back(i);
    EXPECT_EQ(flagged, (std::vector<int32_t>{4, 6, 7}));

    clear_subitem_tree(f.t, flat, 2);
    EXPECT_FALSE(item_has_subitems(f.t, flat, 2));
    EXPECT_FALSE(item_has_subitems(f.t, flat, 5));
    EXPECT_TRUE(item_has_subitems(f.t, flat, 3));
    EXPECT_FALSE(f.t->error_flag);
}

// Thousands of children leave one parent in one call: runs split where members go, the others
// keep their order, the trees of those that go are emptied, and a child that is not there
// changes nothing.
TEST(SubitemLists, DetachingManyChildrenOfOneParent) {
    field_fixture f(hierarchy_fields());
    constexpr int32_t children = 3000;
    for (int32_t n = 0; n <= children + 10; ++n) f.item(flat, std::to_string(n).c_str());
    for (int32_t child = 2; child <= children + 1; ++child) add_subitem(f.t, flat, 1, child);
    add_subitem(f.t, flat, 4, children + 2);  // a tree under one that goes
    add_subitem(f.t, flat, 6, children + 3);  // and under one that stays
    std::vector<int32_t> gone, kept;
    for (int32_t child = children + 1; child >= 2; --child)  // any order
        (child % 3 == 0 || (child > 1000 && child < 1200) ? kept : gone).push_back(child);
    std::sort(kept.begin(), kept.end());

    std::vector<int32_t> with_stranger = gone;
    with_stranger.push_back(children + 3);  // under 6, not under 1
    detach_subitem_trees(f.t, flat, 1, with_stranger, true);
    EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}");
    EXPECT_EQ(count_subitems(f.t, flat, 1), children);
    EXPECT_TRUE(item_has_subitems(f.t, flat, 4));

    detach_subitem_trees(f.t, flat, 1, gone, true);
    ASSERT_FALSE(f.t->error_flag);
    EXPECT_EQ(list_of(f.t, flat, 1), kept);
    EXPECT_FALSE(item_has_subitems(f.t, flat, 4));
    EXPECT_EQ(list_of(f.t, flat, 6), (std::vector<int32_t>{children + 3}));
    // The list takes members again as before.
    add_subitem(f.t, flat, 1, 2);
    EXPECT_EQ(list_of(f.t, flat, 1).front(), 2);
    EXPECT_FALSE(f.t->error_flag);
}

TEST(SubitemLists, WalkingRecordsEachLevelUnderTheNext) {
    field_fixture f(hierarchy_fields());
    const auto levels = walk(f.t, page, "/a/b/c.html");
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels[0].first, "/a/b/c.html");
    EXPECT_EQ(levels[1].first, "/a/b/");
    EXPECT_EQ(levels[2].first, "/a/");
    EXPECT_EQ(levels[3].second, 1);
    const int32_t abc = levels[0].second, ab = levels[1].second, a = levels[2].second;
    EXPECT_EQ(list_of(f.t, page, ab), std::vector<int32_t>{abc});
    EXPECT_EQ(list_of(f.t, page, a), std::vector<int32_t>{ab});
    EXPECT_EQ(list_of(f.t, page, 1), std::vector<int32_t>{a});
    EXPECT_EQ(cached_parent_item(f.t, page, abc), static_cast<uint32_t>(ab));

    // A sibling reaches the known levels through the cache and is still recorded.
    const auto sibling = walk(f.t, page, "/a/b/d.html");
    EXPECT_EQ(sibling[1].second, ab);
    EXPECT_EQ(sibling[2].second, a);
    EXPECT_EQ(list_of(f.t, page, ab), (std::vector<int32_t>{abc, sibling[0].second}));

    // A walk without the depth limits neither uses nor fills the cache.
    database_field_at(f.t, page)->suppressTop = 1;
    superitems* s = compute_superitems(f.t, page, "/x/y/z.html", true, false);
    std::vector<int32_t> produced;
    for (; s->item() != -1; s->next()) produced.push_back(s->level());
    EXPECT_EQ(produced, (std::vector<int32_t>{3, 2, 1, 0}));
    EXPECT_EQ(cached_parent_item(f.t, page, item_number(f.t, page, "/x/y/z.html")), 0u);
    EXPECT_FALSE(f.t->error_flag);
}

// Dividers are found eight bytes at a time, the last bytes of a value in a word that overlaps
// bytes looked at before: each cut stands where its divider stands, also when a byte just above
// a divider differs from a divider only in its lowest bit ('.' after '/', '/' after '.').
TEST(SubitemLists, DividersNearTheEndOfALongValueCutWhereTheyStand) {
    field_fixture f(hierarchy_fields());
    const struct {
        int32_t field;
        const char* value;
        std::vector<std::string> texts;  // deepest first, the root last
    } cases[] = {
        {page, "/abcdefgh/.ab", {"/abcdefgh/.ab", "/abcdefgh/", "/"}},
        {page, "/abcdefghijk/x", {"/abcdefghijk/x", "/abcdefghijk/", "/"}},
        {page, "/abcdefgh/.b/c", {"/abcdefgh/.b/c", "/abcdefgh/.b/", "/abcdefgh/", "/"}},
        {page, "/abcdefghijklmno", {"/abcdefghijklmno", "/"}},
        {page, "/abcdefghijklm//", {"/abcdefghijklm//", "/"}},
        {host, "abcdefgh./bc.com", {"abcdefgh./bc.com", "./bc.com", ".com", ""}},
        {host, "abcdefghij.k.lm", {"abcdefghij.k.lm", ".k.lm", ".lm", ""}},
        // Only digits and dots make an IP number, split from the left; ':' and '/' lie next to
        // the digits, '-' next to the dot.
        {host, "10.20.30.40", {"10.20.30.40", "10.20.30.", "10.20.", "10.", ""}},
        {host, "1.2.3.4", {"1.2.3.4", "1.2.3.", "1.2.", "1.", ""}},
        {host, "10.20.30/40", {"10.20.30/40", ".20.30/40", ".30/40", ""}},
        {host, "10.20.30.4:", {"10.20.30.4:", ".20.30.4:", ".30.4:", ".4:", ""}},
        {host, "10-2.3", {"10-2.3", ".3", ""}},
        // The same bytes eight at a time: '-' lies below '.', and a byte above 0x80 whose low
        // seven bits are a digit is no digit.
        {host, "10.20.3-.40", {"10.20.3-.40", ".20.3-.40", ".3-.40", ".40", ""}},
        {host, "10.20.30.4\xb0", {"10.20.30.4\xb0", ".20.30.4\xb0", ".30.4\xb0", ".4\xb0", ""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        for (const value_level& level : produced_levels(f.t, c.field, c.value, true)) texts.emplace_back(level.text.view());
        EXPECT_EQ(texts, c.texts) << c.value;
    }
    EXPECT_FALSE(f.t->error_flag);
}

// A value is compared with the latest answer in words that overlap, or a few bytes when short:
// a value of any length that differs from it in one byte, wherever it lies, is not that answer.
TEST(SubitemLists, AValueOneByteFromTheLatestAnswerIsItsOwn) {
    field_fixture f(hierarchy_fields());
    for (size_t length = 1; length <= 40; ++length) {
        std::string latest;
        for (size_t i = 0; i < length; ++i) latest += static_cast<char>('a' + i % 26);
        for (size_t at = 0; at < length; ++at) {
            std::string other = latest;
            other[at] = 'Z';
            for (const std::string& value : {latest, other}) {
                const std::vector<uint32_t>* items = kept_level_items(f.t, flat, value.c_str());
                ASSERT_TRUE(items) << error_message_text(f.t);
                ASSERT_EQ(items->front(), static_cast<uint32_t>(f.item(flat, value.c_str()))) << value;
            }
        }
    }
    EXPECT_FALSE(f.t->error_flag);
}

// The thread's splitter remembers the levels of recent values: the answer must stay the walk's
// answer when the depth limits change and when the item tables are made anew.
TEST(SubitemLists, RememberedLevelsFollowTheDepthLimitsAndTheTables) {
    field_fixture f(hierarchy_fields());
    const auto numbers = [&](std::initializer_list<const char*> texts) {
        std::vector<uint32_t> items;
        for (const char* text : texts) items.push_back(text ? static_cast<uint32_t>(f.item(page, text)) : 1u);
        return items;
    };
    const auto levels = [&](const char* value) {
        const std::vector<uint32_t>* items = kept_level_items(f.t, page, value);
        EXPECT_TRUE(items) << error_message_text(f.t);
        return items ? *items : std::vector<uint32_t>{};
    };
    const std::vector<uint32_t> first = levels("/a/b/c.html");
    const int32_t count = item_count(f.t, page);
    EXPECT_EQ(first, numbers({"/a/b/c.html", "/a/b/", "/a/", nullptr}));
    EXPECT_EQ(list_of(f.t, page, item_number(f.t, page, "/a/b/")), std::vector<int32_t>{static_cast<int32_t>(first[0])});
    EXPECT_EQ(levels("/a/b/c.html"), first);
    EXPECT_EQ(item_count(f.t, page), count);

    database_field_at(f.t, page)->set_attribute(f.t, "suppressBottom", "1", 0);
    EXPECT_EQ(levels("/a/b/c.html"), numbers({"/a/", nullptr}));
    database_field_at(f.t, page)->set_attribute(f.t, "suppressBottom", "0", 0);
    EXPECT_EQ(levels("/a/b/c.html"), first);

    // New tables number the texts in another order: nothing from the old ones may be answered.
    database_state* state = f.ctx.globals.database;
    free_item_tables(state);
    init_items(f.t);
    ASSERT_FALSE(f.t->error_flag) << error_message_text(f.t);
    f.item(page, "/z/");
    const std::vector<uint32_t> again = levels("/a/b/c.html");
    EXPECT_NE(again, first);
    EXPECT_EQ(again, numbers({"/a/b/c.html", "/a/b/", "/a/", nullptr}));
    EXPECT_FALSE(f.t->error_flag);
}

// The kept splitter checks its field's definitions in place on every value: whatever changes in
// the log field or the configuration, the next value splits as a new splitter splits it.
TEST(SubitemLists, KeptSplitterFollowsTheLogFieldsDefinitions) {
    enum : int32_t { tree, hostname };
    field_fixture f({{"tree", "hierarchical", 0, "/"}, {"hostname", "host", 0, "."}});
    log_field_info* tree_log = database_field_at(f.t, tree)->database_field_log_field(f.t);
    log_field_info* host_log = database_field_at(f.t, hostname)->database_field_log_field(f.t);
    ASSERT_TRUE(tree_log && host_log);
    using levels = std::vector<std::pair<int32_t, std::string>>;
    const auto fresh = [&](int32_t field, const char* value) {
        levels produced;
        for (const value_level& level : produced_levels(f.t, field, value, true))
            produced.emplace_back(level.level, std::string(level.text.view()));
        return produced;
    };
    const auto kept = [&](int32_t field, const char* value) {
        levels produced;
        superitems* s = compute_superitems(f.t, field, value, false, true);
        for (; s && s->level() >= 0; s->next()) produced.emplace_back(s->level(), s->text());
        return produced;
    };
    const struct {
        const char* change;
        int32_t field;
        std::function<void()> make;
    } cases[] = {
        {"nothing yet", tree, [] {}},
        {"other dividers", tree, [&] { tree_log->hierarchyDividers = "-"; }},
        {"two dividers", tree, [&] { tree_log->hierarchyDividers = "/-"; }},
        {"right to left", tree, [&] { tree_log->leftToRightHierarchy = false; }},
        {"left to right without a leading divider", tree,
         [&] {
             tree_log->leftToRightHierarchy = true;
             tree_log->leadingDivider = false;
         }},
        {"a page type", tree, [&] { tree_log->set_attribute(f.t, "type", "page", 0); }},
        {"a flat type", tree, [&] { tree_log->set_attribute(f.t, "type", "flat", 0); }},
        {"the bottom kept", tree,
         [&] {
             tree_log->set_attribute(f.t, "type", "hierarchical", 0);
             database_field_at(f.t, tree)->suppressBottom = 1;
             database_field_at(f.t, tree)->includeBottom = true;
         }},
        {"the top left out", tree, [&] { database_field_at(f.t, tree)->suppressTop = 1; }},
        {"IP numbers kept", hostname, [&] { database_field_at(f.t, hostname)->suppressBottom = 2; }},
        {"IP numbers left out", hostname, [&] { f.ctx.config.omit_ip_numbers_from_host_hierarchy = true; }},
    };
    const char* const values[] = {"/a/b-c/d", "a/b-c/d/", "x-y", "10.1.2.3", "www.example.com"};
    for (const auto& c : cases) {
        c.make();
        for (const char* value : values) EXPECT_EQ(kept(c.field, value), fresh(c.field, value)) << c.change << ": " << value;
    }
    EXPECT_FALSE(f.t->error_flag) << error_message_text(f.t);
}

// Adding an entry checks a field's definitions only after they may have changed: a change made
// as the program makes it (the field editor, a run's start, a log header's fields) between two
// values on the same thread is followed by the next value, also by a value remembered before;
// it is answered as a splitter made after the change answers it. (Items are compared, not
// the walk's texts: the parent cache in the item tables still holds the levels recorded under
// the former definitions, for the kept and the new splitter alike.)
TEST(SubitemLists, KeptLevelsFollowDefinitionsChangedBetweenValues) {
    enum : int32_t { tree, hostname };
    field_fixture f({{"tree", "hierarchical", 0, "/"}, {"hostname", "host", 0, "."}});
    database_field_info* tree_field = database_field_at(f.t, tree);
    database_field_info* host_field = database_field_at(f.t, hostname);
    log_field_info* tree_log = tree_field->database_field_log_field(f.t);
    ASSERT_TRUE(tree_log);
    const auto made_anew = [&](int32_t field, const char* value) {
        database_thread(f.t).splitters.clear();
        const std::vector<uint32_t>* items = kept_level_items(f.t, field, value);
        EXPECT_TRUE(items) << error_message_text(f.t);
        return items ? *items : std::vector<uint32_t>{};
    };
    const struct {
        const char* change;
        int32_t field;
        std::function<void()> make;
    } cases[] = {
        {"nothing yet", tree, [] {}},
        {"edited: deeper levels left out", tree, [&] { tree_field->set_attribute(f.t, "suppressBottom", "1", 0); }},
        {"edited: the bottom kept", tree, [&] { tree_field->set_attribute(f.t, "includeBottom", "true", 0); }},
        {"edited: the top left out", tree,
         [&] {
             tree_field->set_attribute(f.t, "suppressBottom", "0", 0);
             tree_field->set_attribute(f.t, "suppressTop", "1", 0);
         }},
        {"edited: other dividers", tree, [&] { tree_log->set_attribute(f.t, "hierarchyDividers", "-", 0); }},
        {"edited: right to left", tree, [&] { tree_log->set_attribute(f.t, "leftToRightHierarchy", "false", 0); }},
        {"edited: a page type", tree, [&] { tree_log->set_attribute(f.t, "type", "page", 0); }},
        {"a run's start: limits set in place", tree,
         [&] {
             tree_field->suppressTop = 0;
             tree_field->suppressBottom = 2;
             tree_field->includeBottom = false;
             field_definitions_changed(f.t);
         }},
        {"a run's start: IP numbers left out", hostname,
         [&] {
             host_field->suppressBottom = 2;
             f.ctx.config.omit_ip_numbers_from_host_hierarchy = true;
             field_definitions_changed(f.t);
         }},
        {"a log header's fields", tree,
         [&] {
             tree_log->set_log_field("tree", "hierarchical", 0, 0, "/-", true, false, false, false);
             log_fields_changed(f.t);
         }},
    };
    const char* const values[] = {"/a/b-c/d", "a/b-c/d/", "x-y", "10.1.2.3", "www.example.com"};
    for (const auto& c : cases) {
        // Asked before the change, each value is remembered, and the splitter checked.
        for (const char* value : values) ASSERT_TRUE(kept_level_items(f.t, c.field, value)) << error_message_text(f.t);
        c.make();
        std::vector<std::vector<uint32_t>> kept;
        for (const char* value : values) {
            const std::vector<uint32_t>* items = kept_level_items(f.t, c.field, value);
            ASSERT_TRUE(items) << error_message_text(f.t);
            kept.push_back(*items);
        }
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i], made_anew(c.field, values[i])) << c.change << ": " << values[i];
    }
    EXPECT_FALSE(f.t->error_flag) << error_message_text(f.t);
}

// Where the deepest levels are cut off, values that share the deepest produced level share
// what the splitter remembers; and a field of many values makes it remember more. Each answer
// must stay the walk's answer: values that differ only below the cut, a value that is itself
// such a level, dividers in a run, a site's "//", a date at the day, a corrupt date.
TEST(SubitemLists, RememberedLevelsOfCutAndManyValuesAreTheWalks) {
    enum : int32_t { cut_page, referrer, date, hostname };
    field_fixture f({{"page", "page", 2}, {"referrer", "url", 2, "/"}, {"date/time", "date/time", 3, ""}, {"hostname", "host", 2, "."}});
    database_field_at(f.t, referrer)->suppressTop = 1;
    const auto walked = [&](int32_t field, const std::string& value) { return walked_items(f.t, field, value); };
    const struct {
        int32_t field;
        std::vector<std::string> values;
    } cases[] = {
        {cut_page, {"/a/b/c.html", "/a/b/d.html", "/a/b/", "/a/b//x", "/a/b", "/a/bc/x", "/a//b/c", "/"}},
        {referrer,
         {"http://x.com/p?q=1", "http://x.com/r", "http://x.com/", "http://x.com", "http://y.com/p", "http:/x/y",
          "http://x.com//p", "x/y?a/b/c"}},
        // After a day's value, values of the same day are answered without a split: one
        // without seconds, one parted by ':' (split makes it ' '), one a character too long or
        // short, one that stops above the cut.
        {date,
         {"01/Jan/2026 10:11:12", "01/Jan/2026 23:59:59", "01/Jan/2026 10:__:__", "01/Jan/2026:10:11:12",
          "01/Jan/2026 10:11:123", "01/Jan/2026 10:11:1", "02/Jan/2026 10:11:12", "01/Jan/2026 __:__:__",
          "01/Feb/2026 10:11:12", "not a date"}},
        {hostname, {"10.1.2.3", "10.1.2.4", "a.b.example.com", "c.example.com", "10.1."}},
    };
    for (const auto& c : cases)
        for (int round = 0; round < 2; ++round)
            for (const std::string& value : c.values)
                for (int ask = 0; ask < 2; ++ask) {  // the second time as the previous value
                    const std::vector<uint32_t>* items = kept_level_items(f.t, c.field, value.c_str());
                    ASSERT_TRUE(items) << error_message_text(f.t);
                    EXPECT_EQ(*items, walked(c.field, value)) << value << " round " << round;
                }
    // Thousands of pages: the splitter remembers more of them as it goes, and still answers
    // each one right.
    database_field_at(f.t, cut_page)->set_attribute(f.t, "suppressBottom", "0", 0);
    for (int round = 0; round < 2; ++round)
        for (int n = 0; n < 20000; ++n) {
            const std::string value = "/d" + std::to_string(n % 97) + "/p" + std::to_string(n) + ".html";
            const std::vector<uint32_t>* items = kept_level_items(f.t, cut_page, value.c_str());
            ASSERT_TRUE(items) << error_message_text(f.t);
            ASSERT_EQ(*items, walked(cut_page, value)) << value << " round " << round;
        }
    EXPECT_FALSE(f.t->error_flag);
}

// After a cut answer a value's key is found without splitting it; the key must end where the
// walk's deepest produced level ends, and a value that does not go deeper than it must not be
// cut. Every short text of dividers, ':' and letters, each asked after a value that is cut, at
// every depth and for every run of dividers, a site's "://" and a query; also after letters
// that put it across the first word's end, or into the last word that overlaps the first.
TEST(SubitemLists, KeysOfValuesAfterACutAnswerAreTheWalks) {
    enum : int32_t { referrer, tree, browser, fields };
    const char* const alphabet = "/?:a.";
    std::vector<std::string> texts;
    for (const std::string lead : {"", "abcdefg", "abcdefghijklmno"}) {
        std::vector<std::string> tails = {""};
        for (size_t from = 0, length = 1; length <= (lead.empty() ? 5u : 4u); ++length) {
            const size_t to = tails.size();
            for (size_t i = from; i < to; ++i)
                for (const char* c = alphabet; *c; ++c) tails.push_back(tails[i] + *c);
            from = to;
        }
        for (const std::string& tail : tails) texts.push_back(lead + tail);
    }
    for (int32_t depth = 1; depth <= 3; ++depth) {
        field_fixture f({{"referrer", "url", depth, "/"}, {"tree", "hierarchical", depth, "/"},
                         {"browser", "hierarchical", depth, "/.:"}});
        // Cut past its dividers, or past its queries: a text that ends at a query's '?' is that
        // level's own leaf, never the same text again one level down.
        for (const std::string cut_value : {"a/b.c/d:e/f.g/h:i/j", "a?a/a?a/a?a"})
            for (int32_t field = 0; field < fields; ++field)
                for (const std::string& text : texts) {
                    ASSERT_TRUE(kept_level_items(f.t, field, cut_value.c_str())) << error_message_text(f.t);
                    const std::vector<uint32_t>* items = kept_level_items(f.t, field, text.c_str());
                    ASSERT_TRUE(items) << error_message_text(f.t);
                    ASSERT_EQ(*items, walked_items(f.t, field, text))
                        << "field " << field << " depth " << depth << " after " << cut_value << ": " << text;
                }
        EXPECT_FALSE(f.t->error_flag);
    }
}

// An entry's values as its splitters answer them: a value that repeats its field's latest
// answer is answered when the splitters are set up for the entry, the others when asked. Each
// field repeats and changes at its own pace (a date within its day and across days, a page
// back and forth, a referrer cut at its site), and every answer must stay the walk's answer.
TEST(SubitemLists, EntryValuesRepeatedOrChangedAreTheWalks) {
    enum : int32_t { page_field, referrer, date, hostname, code, visitor, fields };
    field_fixture f({{"page", "page", 2}, {"referrer", "url", 2, "/"}, {"date/time", "date/time", 3, ""},
                     {"hostname", "host", 2, "."}, {"code", "flat"}, {"visitor", "flat"}});
    database_field_at(f.t, referrer)->suppressTop = 1;
    const std::vector<std::string> values[fields] = {
        {"/a/b/c.html", "/a/b/d.html", "/x.html", "/a/b/c.html"},
        {"http://x.com/p?q=1", "http://x.com/r", "http://y.com/p", "-"},
        {"01/Jan/2026 10:11:12", "01/Jan/2026 10:11:13", "01/Jan/2026 23:59:59", "02/Jan/2026 00:00:00",
         "02/Jan/2026 00:00:01", "01/Jan/2026 10:11:12", "not a date"},
        {"10.1.2.3", "10.1.2.3", "a.example.com", "10.1.2.4"},
        {"200", "200", "200", "404", ""},
        {},  // a new value nearly every time: the field soon goes without remembering
    };
    held_entry entry(fields);
    for (int n = 0; n < 3000; ++n) {
        for (int32_t field = 0; field < fields; ++field) {
            // Runs of 1 to 5 entries per value, the longer ones between the look at the miss rate.
            const std::vector<std::string>& list = values[field];
            const int run = 1 + (field + n / 700) % 5;
            entry.at[field] = field == visitor ? std::to_string(n / run * 7919 % 100000)
                                               : list[static_cast<size_t>(n / run) % list.size()];
        }
        std::unique_ptr<superitems>* splitters = entry_splitters(f.t, entry, fields);
        ASSERT_TRUE(splitters) << error_message_text(f.t);
        for (int32_t field = 0; field < fields; ++field) {
            const std::vector<uint32_t>* items = splitters[field]->entry_level_items(nullptr);
            ASSERT_TRUE(items) << error_message_text(f.t);
            ASSERT_EQ(*items, walked_items(f.t, field, entry.at[field])) << entry.at[field] << " at " << n;
        }
    }
    EXPECT_FALSE(f.t->error_flag);
}

// Pages as a site's log has them: most lookups for a few pages, the others for a few thousand.
// Too many for the size at which values that hardly repeat are given up, too few misses for
// that: the splitter remembers more of them, through every size, and still answers each right.
TEST(SubitemLists, RememberedLevelsOfManyRepeatedPagesAreTheWalks) {
    field_fixture f({{"page", "page", 0}});
    const int32_t page_field = 0;
    const auto walked = [&](const std::string& value) { return walked_items(f.t, page_field, value); };
    for (int n = 0; n < 16 * 4096; ++n) {
        const int page = n % 8 < 5 ? n % 40 : 40 + n * 7919 % 3000;
        const std::string value = "/s" + std::to_string(page % 13) + "/q" + std::to_string(page) + ".html";
        const std::vector<uint32_t>* items = kept_level_items(f.t, page_field, value.c_str());
        ASSERT_TRUE(items) << error_message_text(f.t);
        if (n % 4 == 0 || n >= 15 * 4096) ASSERT_EQ(*items, walked(value)) << value << " at " << n;
    }
    EXPECT_FALSE(f.t->error_flag);
}

// A remembered field compares an entry's value with its latest answer once, when the entry's
// splitters are set up, and hashes a value that differs: the next entry's text, rewritten where
// the last one stood, is still answered as its walk, also when it now holds that latest answer,
// when the last entry held it, or when the last entry's levels were never asked for, and also when
// it is asked for outside an entry.
TEST(SubitemLists, TextRewrittenAfterAnEntryIsAnsweredAsTheWalk) {
    struct Case { const char* before; const char* asked; };
    const Case cases[] = {{"/b/y.html", "/a/x.html"}, {"/a/x.html", "/b/y.html"}, {"/b/y.html", "/b/y.html"},
                          {"/b/y.html", "/c/z.html"}};
    for (const Case& c : cases)
        for (const bool levels_asked_before : {false, true})
            for (const bool asked_in_entry : {false, true}) {
                field_fixture f({{"page", "page", 0}});
                const int32_t page_field = 0;
                // «/a/x.html» is the latest answer; «/b/y.html» is remembered too.
                for (const char* value : {"/b/y.html", "/a/x.html", "/a/x.html"})
                    ASSERT_TRUE(kept_level_items(f.t, page_field, value)) << error_message_text(f.t);
                held_entry entry(1);
                entry.at[0] = c.before;
                std::unique_ptr<superitems>* splitters = entry_splitters(f.t, entry, 1);
                ASSERT_TRUE(splitters) << error_message_text(f.t);
                if (levels_asked_before) {
                    ASSERT_TRUE(splitters[0]->entry_level_items(nullptr));
                }
                entry.at[0].assign(c.asked);
                const std::vector<uint32_t>* items = nullptr;
                if (asked_in_entry) {
                    splitters = entry_splitters(f.t, entry, 1);
                    ASSERT_TRUE(splitters) << error_message_text(f.t);
                    items = splitters[0]->entry_level_items(nullptr);
                } else {
                    items = kept_level_items(f.t, page_field, entry.at[0].c_str());
                }
                ASSERT_TRUE(items) << error_message_text(f.t);
                EXPECT_EQ(*items, walked_items(f.t, page_field, c.asked))
                    << c.before << " then " << c.asked << (levels_asked_before ? ", asked" : ", not asked")
                    << (asked_in_entry ? ", in an entry" : ", alone");
                EXPECT_FALSE(f.t->error_flag);
            }
}

// Fields whose values hardly repeat (hosts, visitor ids) make the splitter stop remembering
// for a while and then try again: every answer stays the walk's, also for a value asked again
// meanwhile, and a flat field's first item is its value's own. An entry's splitters fetch each
// value's lookup ahead, with the text the entry holds: that adds no item and never changes an
// answer, also when an entry before was not asked for its levels, whether it held another text or
// the same text rewritten since, or when the definitions were checked in between.
TEST(SubitemLists, LevelsOfValuesThatRarelyRepeatAreTheWalks) {
    enum : int32_t { hostname, visitor, fields };
    enum class before { alone, entry, other_entry_unasked, same_text_unasked, definitions_checked_between };
    for (const before prior : {before::alone, before::entry, before::other_entry_unasked, before::same_text_unasked,
                               before::definitions_checked_between}) {
        // Host names split from the right, as log formats define them; IP numbers from the left.
        field_fixture f({{"hostname", "host", 2, ".", false}, {"visitor id", "flat"}});
        const auto walked = [&](int32_t field, const std::string& value) { return walked_items(f.t, field, value); };
        const auto host = [](int n) {
            return "10." + std::to_string(n >> 16 & 255) + "." + std::to_string(n >> 8 & 255) + "." + std::to_string(n & 255);
        };
        held_entry entry(fields), other(fields);
        // Enough values to grow the table to its largest, go without it and come back to it.
        for (int n = 0; n < 24 * 4096; ++n) {
            const bool again = n % 10 == 0;  // a value seen before
            const std::string value = host(again ? n / 3 : n);
            const int32_t counts[] = {item_count(f.t, hostname), item_count(f.t, visitor)};
            const auto set_up = [&](held_entry& held, const std::string& text) {
                for (std::string& each : held.at) each.assign(text);
                std::unique_ptr<superitems>* splitters = entry_splitters(f.t, held, fields);
                EXPECT_TRUE(splitters) << error_message_text(f.t);
                return splitters;
            };
            if (prior == before::other_entry_unasked) set_up(other, host(n + 1));
            if (prior == before::same_text_unasked) set_up(entry, host(n + 1));
            if (prior == before::definitions_checked_between) {
                set_up(entry, value);
                field_definitions_changed(f.t);
            }
            std::unique_ptr<superitems>* splitters = nullptr;
            if (prior != before::alone) {
                splitters = set_up(entry, value);
                ASSERT_TRUE(splitters);
            }
            ASSERT_EQ(item_count(f.t, hostname), counts[0]) << value;
            ASSERT_EQ(item_count(f.t, visitor), counts[1]) << value;
            for (const int32_t field : {hostname, visitor}) {
                bool value_first = false;
                const std::vector<uint32_t>* items = splitters
                                                         ? splitters[field]->entry_level_items(&value_first)
                                                         : kept_level_items(f.t, field, value.c_str(), &value_first);
                ASSERT_TRUE(items) << error_message_text(f.t);
                // Walking is slow: the values seen before and every eighth new one are checked.
                if (again || n % 8 == 0)
                    ASSERT_EQ(*items, walked(field, value)) << value << " of field " << field << " at " << n;
                ASSERT_EQ(value_first, field == visitor);
            }
        }
        // Every visitor id is recorded under the root, however its levels were found.
        std::vector<int32_t> visitors(static_cast<size_t>(item_count(f.t, visitor) - 1));
        std::iota(visitors.begin(), visitors.end(), 2);
        EXPECT_EQ(list_of(f.t, visitor, 1), visitors);
        EXPECT_FALSE(f.t->error_flag);
    }
}

TEST(SubitemLists, ItemIsUnderFollowsTheProducedLevels) {
    field_fixture f(hierarchy_fields());
    walk(f.t, page, "/a/b/c.html");
    const int32_t a = item_number(f.t, page, "/a/"), ab = item_number(f.t, page, "/a/b/");
    const int32_t abc = item_number(f.t, page, "/a/b/c.html");
    const int32_t before = item_count(f.t, page);
    EXPECT_TRUE(item_is_under(f.t, page, a, abc));
    EXPECT_TRUE(item_is_under(f.t, page, 1, abc));
    EXPECT_FALSE(item_is_under(f.t, page, abc, a));
    EXPECT_TRUE(item_is_under(f.t, page, ab, ab));
    // With level 2 not produced, «/a/b/» is not under itself.
    database_field_at(f.t, page)->suppressBottom = 1;
    EXPECT_FALSE(item_is_under(f.t, page, ab, ab));
    database_field_at(f.t, page)->suppressBottom = 0;
    // Asking adds no items, even for levels that were never numbered.
    f.item(page, "/p/q/r.html");
    EXPECT_FALSE(item_is_under(f.t, page, a, item_number(f.t, page, "/p/q/r.html")));
    EXPECT_EQ(item_count(f.t, page), before + 1);
    EXPECT_FALSE(f.t->error_flag);
}

TEST(SubitemLists, HostsWithIpNumbersOmitted) {
    field_fixture f(hierarchy_fields());
    f.ctx.config.omit_ip_numbers_from_host_hierarchy = true;
    database_field_at(f.t, host)->suppressBottom = 2;
    const auto levels = walk(f.t, host, "10.1.2.3");
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0].first, "10.1.2.3");
    EXPECT_EQ(levels[1].first, "IP Numbers");
    EXPECT_EQ(levels[2].second, 1);
    // Without the depth limit the whole value stands at several levels: it is never its own
    // subitem or parent.
    database_field_at(f.t, host)->suppressBottom = 0;
    const auto all = walk(f.t, host, "10.1.2.4");
    const int32_t item = all.front().second;
    for (int32_t member : list_of(f.t, host, item)) EXPECT_NE(member, item);
    EXPECT_NE(cached_parent_item(f.t, host, item), static_cast<uint32_t>(item));
    EXPECT_FALSE(f.t->error_flag);
}

TEST(SubitemLists, SeveralFeedingThreadsShareTheTablesSafely) {
    // Feeding threads record each link at once, or gather them and record them a batch at a
    // time; either way every link is in the lists once the threads are done.
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "links gathered per thread" : "links recorded at once");
        field_fixture f(hierarchy_fields());
        constexpr int threads = 4, per_thread = 3000;
        std::vector<std::unique_ptr<thread_struct>> contexts;
        for (int n = 0; n < threads; ++n)
            contexts.push_back(std::make_unique<thread_struct>(&f.ctx.globals, &f.ctx.config));
        std::vector<std::thread> workers;
        for (int n = 0; n < threads; ++n) {
            workers.emplace_back([&, n] {
                thread_struct* t = contexts[n].get();
                if (deferred) defer_subitems(t);
                // Overlapping directories, so threads meet in the parent cache while the tables grow.
                for (int i = 0; i < per_thread; ++i) {
                    const std::string value = "/d" + std::to_string(i % 37) + "/s" + std::to_string(i % 11) + "/p" +
                                              std::to_string(n * per_thread + i);
                    for (superitems* s = compute_superitems(t, page, value.c_str(), true, true); s->item() != -1;
                         s->next()) {
                    }
                    // As a feeding thread does after each batch of entries.
                    if (deferred && i % 64 == 63) flush_deferred_subitems(t);
                }
                if (deferred) flush_deferred_subitems(t);
            });
        }
        for (std::thread& w : workers) w.join();
        for (auto& context : contexts) EXPECT_FALSE(context->error_flag);
        // Every leaf is under its directory, every directory under its top directory.
        for (int i = 0; i < threads * per_thread; i += 101) {
            const int n = i / per_thread, k = i % per_thread;
            const std::string dir = "/d" + std::to_string(k % 37) + "/s" + std::to_string(k % 11) + "/";
            const int32_t leaf = item_number(
                f.t, page,
                ("/d" + std::to_string(k % 37) + "/s" + std::to_string(k % 11) + "/p" + std::to_string(n * per_thread + k))
                    .c_str());
            const std::vector<int32_t> members = list_of(f.t, page, item_number(f.t, page, dir.c_str()));
            EXPECT_NE(std::find(members.begin(), members.end(), leaf), members.end()) << dir;
            const std::vector<int32_t> top =
                list_of(f.t, page, item_number(f.t, page, ("/d" + std::to_string(k % 37) + "/").c_str()));
            EXPECT_NE(std::find(top.begin(), top.end(), item_number(f.t, page, dir.c_str())), top.end()) << dir;
        }
        EXPECT_EQ(count_subitems(f.t, page, 1), 37);
    }
}

TEST(SubitemLists, HierarchyFilesRoundTripAndOlderNames) {
    scratch_directory dir;
    field_fixture f(hierarchy_fields());
    f.ctx.globals.database->directory = (dir.path + "/").c_str();
    walk(f.t, page, "/a/b/c.html");
    walk(f.t, page, "/a/d.html");
    ASSERT_TRUE(write_hierarchy_file(f.t, page)) << error_message_text(f.t);
    const std::string written = file_bytes(dir / "hierarchy_dbfield0");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written[0], 5);

    field_fixture g(hierarchy_fields());
    g.ctx.globals.database->directory = f.ctx.globals.database->directory;
    for (const char* text : {"/a/b/c.html", "/a/b/", "/a/", "/a/d.html"}) g.item(page, text);
    ASSERT_TRUE(read_hierarchy_file(g.t, page)) << error_message_text(g.t);
    const int32_t a = item_number(g.t, page, "/a/");
    EXPECT_EQ(list_of(g.t, page, a), list_of(f.t, page, item_number(f.t, page, "/a/")));

    // No file at all (a database never built): nothing read, no error, the lists stay.
    std::filesystem::remove(dir / "hierarchy_dbfield0");
    EXPECT_TRUE(read_hierarchy_file(g.t, page));
    EXPECT_EQ(g.take_error(), "");
    EXPECT_EQ(count_subitems(g.t, page, a), 2);

    // A damaged file leaves the lists as they were.
    put_file(dir / "hierarchy_dbfield0", written.substr(0, written.size() / 2));
    EXPECT_FALSE(read_hierarchy_file(g.t, page));
    EXPECT_NE(g.take_error(), "");
    EXPECT_EQ(count_subitems(g.t, page, a), 2);

    // Only the older name: read from it, written under the new one.
    std::filesystem::remove(dir / "hierarchy_dbfield0");
    put_file(dir / "subpages", written);
    field_fixture h(hierarchy_fields());
    h.ctx.globals.database->directory = f.ctx.globals.database->directory;
    ASSERT_TRUE(read_hierarchy_file(h.t, page)) << error_message_text(h.t);
    EXPECT_EQ(count_subitems(h.t, page, 1), 1);
    ASSERT_TRUE(write_hierarchy_file(h.t, page));
    EXPECT_EQ(file_bytes(dir / "hierarchy_dbfield0"), written);
}

}  // namespace
