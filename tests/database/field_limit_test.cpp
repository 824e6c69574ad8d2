// Item tables, the levels of field values, field limits and page descriptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/field_fixture.h"
#include "core/process_values.h"
#include "database/database_state.h"
#include "database/field_limit.h"
#include "database/item_tables.h"
#include "database/page_descriptor.h"
#include "database/subitem_lists.h"
#include "database/superitems.h"

namespace {

// The values are positions in standard_fields(): page is its entry 0 and agent its entry 5. Tests
// use them as database field numbers and also to index config.log_fields, so inserting or moving a
// field there means changing this order too.
enum : int32_t { page, host, url, date_time, flat, agent };

// The agent field turns left-to-right splitting off, which is why "a/b/c" gives "/b/c" and "/c" in
// ValueLevels. The tests expect exactly six fields, for instance in the text of a fresh page
// descriptor.
std::vector<field_spec> standard_fields() {
    return {{"page", "page"}, {"hostname", "host", 0, "."}, {"referrer", "url"},
            {"date/time", "date/time"}, {"response", "flat"}, {"agent", "hierarchical", 0, "/", false}};
}

std::vector<int32_t> items_of(const field_limit* limit) { return limit->items; }

// Destroys its limit at the end of the scope, also when an ASSERT leaves the test early. Declare
// it after the fixture: locals go in reverse order, so the limit is gone before the fixture's
// tables are.
struct owned_limit {
    field_limit* limit;
    explicit owned_limit(field_limit* made) : limit(made) {}
    ~owned_limit() { destroy_field_limit(limit); }
    field_limit* operator->() const { return limit; }
    field_limit* get() const { return limit; }
};

TEST(ItemTables, NumbersTextsFromTheRootOn) {
    field_fixture f(standard_fields());
    // The page field's root is its first divider; other fields have the empty root.
    EXPECT_STREQ(item_text(f.t, page, 1), "/");
    EXPECT_STREQ(item_text(f.t, flat, 1), "");
    // No entry has been added yet, so the field's current item is its root, number 1.
    EXPECT_EQ(current_field_item(f.t, flat, true), 1);
    // The empty text is the root's own text, so it finds item 1 instead of adding one. The first
    // new text, "200", therefore gets 2 and "404" gets 3, and the count of 3 includes the root.
    EXPECT_EQ(f.item(flat, ""), 1);
    EXPECT_EQ(f.item(flat, "200"), 2);
    EXPECT_EQ(f.item(flat, "404"), 3);
    EXPECT_EQ(f.item(flat, "200"), 2);
    EXPECT_EQ(item_count(f.t, flat), 3);
    EXPECT_TRUE(item_exists(f.t, flat, "404"));
    EXPECT_FALSE(item_exists(f.t, flat, "500"));
    EXPECT_EQ(item_count(f.t, flat), 3);  // asking adds nothing

    // Fields ignore letter case unless their log field is case-sensitive; the first text stays.
    const int32_t first = f.item(page, "/INDEX.html");
    EXPECT_EQ(f.item(page, "/index.HTML"), first);
    EXPECT_STREQ(item_text(f.t, page, first), "/INDEX.html");
    // The flag is set before init_items runs again, so the tables set up by that call can follow
    // it. The index works because log fields stand in the same order as database fields here.
    f.ctx.config.log_fields[flat]->caseSensitive = true;
    init_items(f.t);
    EXPECT_NE(f.item(flat, "Abc"), f.item(flat, "abc"));

    // Numbers start at 1, so 0 and -1 lie below the range and 99 lies above the few items present.
    // Each yields an empty text, not null, and take_error clears the error so that the next round
    // sees its own.
    for (int32_t bad : {0, -1, 99}) {
        EXPECT_STREQ(item_text(f.t, flat, bad), "");
        EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}") << bad;
    }
}

// add_field defines a field without making its item tables. Asking for an item then reports an
// error and returns 0, which is no item's number, while the count is simply 0.
TEST(ItemTables, NothingBeforeTheTablesAreMade) {
    field_fixture f;
    f.add_field({"page", "page"});
    EXPECT_EQ(current_field_item(f.t, 0, true), 0);
    EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}");
    EXPECT_EQ(f.item(0, "/a"), 0);
    EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}");
    EXPECT_EQ(item_count(f.t, 0), 0);
}

TEST(ItemTables, CloseDatabaseFreesTheTablesOnlyForItsOwner) {
    field_fixture f(standard_fields());
    globals_struct other(&f.ctx.config);
    // `other` has a database state of its own, so closing through the same thread must leave the
    // fixture's tables standing.
    close_database(f.t, &other);  // the other task's own state: its tables, not ours
    EXPECT_TRUE(f.ctx.globals.database->items_initialised);

    // Kept so that `other` can get its own state back below. Without that, two globals would still
    // point at one state when `other` goes out of scope, and this one would belong to neither.
    database_state* own_state = other.database;
    other.database = f.ctx.globals.database;  // a task using another task's state
    // Holding a pointer to the state is not enough to free it: the call is refused with an error
    // and the tables remain.
    close_database(f.t, &other);
    EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}");
    EXPECT_TRUE(f.ctx.globals.database->items_initialised);
    other.database = own_state;

    close_database(f.t, &f.ctx.globals);
    EXPECT_FALSE(f.ctx.globals.database->items_initialised);
    close_database(f.t, &f.ctx.globals);  // twice is harmless
    EXPECT_FALSE(f.t->error_flag);
}

// Compares the full list of levels for each kind of field, so a missing, extra or misplaced cut
// shows up. Page and url cuts keep the text up to and including a divider, host names keep the
// text from a divider on, and date/time levels replace the finer parts with underscores at
// unchanged length.
TEST(ValueLevels, SplitByTheFieldKind) {
    struct Case {
        const char* name;
        int32_t field;
        const char* value;
        std::vector<std::string> want;  // deepest first, the root last
    };
    // For "/a/b.cgi?x=1" the cuts come after '?', after the second '/' and after the first:
    // "/a/b.cgi?", "/a/", "/". For "//a//b" each run gives one cut after its last slash, so
    // "//a//" is followed directly by the root "/".
    const Case cases[] = {
        {"page path", page, "/a/b/c.html", {"/a/b/c.html", "/a/b/", "/a/", "/"}},
        {"page with a query", page, "/a/b.cgi?x=1", {"/a/b.cgi?x=1", "/a/b.cgi?", "/a/", "/"}},
        {"page directory", page, "/a/b/", {"/a/b/", "/a/", "/"}},
        {"the root page", page, "/", {"/"}},
        {"page without a leading divider", page, "a/b", {"a/b", "a/", "/"}},
        {"a run of dividers counts once", page, "//a//b", {"//a//b", "//a//", "/"}},
        // Dividers are searched eight bytes at a time: some past the first eight, a run across
        // two words, one in the last byte of a word and one in the bytes after the last word.
        {"long page path", page, "/abcdefghijklmn/o//////////p/qrstuvw/x",
         {"/abcdefghijklmn/o//////////p/qrstuvw/x", "/abcdefghijklmn/o//////////p/qrstuvw/",
          "/abcdefghijklmn/o//////////p/", "/abcdefghijklmn/o//////////", "/abcdefghijklmn/", "/"}},
        {"long host name", host, "abcdefghij.klmnopq.rs", {"abcdefghij.klmnopq.rs", ".klmnopq.rs", ".rs", ""}},
        // Byte 0xFF (Latin-1 text) is no divider, whatever number of dividers the field has.
        {"page holding byte 0xff", page, "/a\xff" "b/c", {"/a\xff" "b/c", "/a\xff" "b/", "/"}},
        {"host name holding byte 0xff", host, "m\xff" "n.c", {"m\xff" "n.c", ".c", ""}},
        {"host name from the right", host, "m.b.c", {"m.b.c", ".b.c", ".c", ""}},
        {"host name with a trailing dot", host, "m.b.c.", {".b.c.", ".c.", ".", ""}},
        {"ip number from the left", host, "10.1.2.3", {"10.1.2.3", "10.1.2.", "10.1.", "10.", ""}},
        {"url", url, "x://h.c/a.html?q", {"x://h.c/a.html?q", "x://h.c/a.html?", "x://h.c/", "x://", ""}},
        {"url ending in a slash", url, "x://h.c/", {"x://h.c/", "x://", ""}},
        // A query's '?' at the end is the leaf's own position, as a last '/' is.
        {"url ending in a question mark", url, "http://h.c/p?", {"http://h.c/p?", "http://h.c/", "http://", ""}},
        {"url of a question mark alone", url, "?", {"?", ""}},
        {"long url", url, "http://www.example.com/a/b?q=c/d?e",
         {"http://www.example.com/a/b?q=c/d?e", "http://www.example.com/a/b?q=c/d?", "http://www.example.com/a/b?",
          "http://www.example.com/a/", "http://www.example.com/", "http://", ""}},
        {"empty url", url, "", {""}},
        {"date/time",
         date_time,
         "05/Jan/2004 13:45:10",
         {"05/Jan/2004 13:45:10", "05/Jan/2004 13:45:__", "05/Jan/2004 13:__:__", "05/Jan/2004 __:__:__",
          "__/Jan/2004 __:__:__", "__/___/2004 __:__:__", ""}},
        {"date/time with a colon", date_time, "05/Jan/2004:13:45:10",
         {"05/Jan/2004 13:45:10", "05/Jan/2004 13:45:__", "05/Jan/2004 13:__:__", "05/Jan/2004 __:__:__",
          "__/Jan/2004 __:__:__", "__/___/2004 __:__:__", ""}},
        {"a day item", date_time, "05/Jan/2004 __:__:__",
         {"05/Jan/2004 __:__:__", "__/Jan/2004 __:__:__", "__/___/2004 __:__:__", ""}},
        {"not a date/time", date_time, "garbage", {""}},
        {"flat value", flat, "404", {"404", ""}},
        {"hierarchical from the right", agent, "a/b/c", {"a/b/c", "/b/c", "/c", ""}},
    };
    // A new fixture for each case keeps items and errors of one value from reaching the next. The
    // last argument of produced_levels applies the depth limits, but these fields have none set.
    for (const Case& c : cases) {
        field_fixture f(standard_fields());
        std::vector<std::string> got;
        for (const value_level& level : produced_levels(f.t, c.field, c.value, true)) got.emplace_back(level.text.view());
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_FALSE(f.t->error_flag) << c.name;
    }
}

// Level numbers count from the root, which is 0: "/a/b/c.html" is level 3, "/a/b/" 2 and "/a/" 1.
// A limit of 0 leaves nothing out.
TEST(ValueLevels, DepthLimits) {
    struct Case {
        const char* name;
        int32_t suppress_top, suppress_bottom;
        bool include_bottom;
        const char* value;
        std::vector<int32_t> want;
    };
    // With suppress_top 1, level 1 goes but the root stays, giving 3, 2, 0; "/x.html" is itself at
    // level 1 and survives as the leaf. With suppress_bottom 1, levels 3 and 2 go, unless
    // include_bottom brings back the leaf, giving 3, 1, 0.
    const Case cases[] = {
        {"no limits", 0, 0, false, "/a/b/c.html", {3, 2, 1, 0}},
        {"above level 1 not kept", 1, 0, false, "/a/b/c.html", {3, 2, 0}},
        {"a shallow leaf is still kept", 1, 0, false, "/x.html", {1, 0}},
        {"below level 1 not kept", 0, 1, false, "/a/b/c.html", {1, 0}},
        {"bottom level always included", 0, 1, true, "/a/b/c.html", {3, 1, 0}},
    };
    for (const Case& c : cases) {
        field_fixture f(standard_fields());
        database_field_info* field = database_field_at(f.t, page);
        field->suppressTop = c.suppress_top;
        field->suppressBottom = c.suppress_bottom;
        field->includeBottom = c.include_bottom;
        std::vector<int32_t> got;
        for (const value_level& level : produced_levels(f.t, page, c.value, true)) got.push_back(level.level);
        EXPECT_EQ(got, c.want) << c.name;
        got.clear();
        // Passing false ignores the limits set above, so all levels come back: 4 for "/a/b/c.html"
        // and 2 for "/x.html". The comparison goes through std::string because two char pointers
        // would be compared by address.
        for (const value_level& level : produced_levels(f.t, page, c.value, false)) got.push_back(level.level);
        if (!c.include_bottom) EXPECT_EQ(got.size(), std::string(c.value) == "/x.html" ? 2u : 4u) << c.name;
    }
    // The default date/time limit keeps days, months and years.
    field_fixture f(standard_fields());
    // Year is level 1, month 2 and day 3, so a limit of 3 drops hours, minutes and seconds. The
    // deepest level left is the day, with its time masked.
    database_field_at(f.t, date_time)->suppressBottom = 3;
    std::vector<std::string> got;
    for (const value_level& level : produced_levels(f.t, date_time, "05/Jan/2004 13:45:10", true))
        got.emplace_back(level.text.view());
    EXPECT_EQ(got, (std::vector<std::string>{"05/Jan/2004 __:__:__", "__/Jan/2004 __:__:__", "__/___/2004 __:__:__", ""}));
}

// The possible ancestor comes first and the item second. An item counts as under itself, and root
// item 1 has the others under it.
TEST(ItemTables, ItemIsUnderWalksUpTheLevels) {
    field_fixture f(standard_fields());
    const int32_t a = f.item(page, "/a/");
    const int32_t ab = f.item(page, "/a/b/");
    const int32_t abx = f.item(page, "/a/b/x.html");
    const int32_t c = f.item(page, "/c/");
    EXPECT_TRUE(item_is_under(f.t, page, a, abx));
    EXPECT_TRUE(item_is_under(f.t, page, ab, abx));
    EXPECT_TRUE(item_is_under(f.t, page, abx, abx));
    EXPECT_TRUE(item_is_under(f.t, page, 1, c));
    EXPECT_FALSE(item_is_under(f.t, page, abx, a));
    EXPECT_FALSE(item_is_under(f.t, page, c, abx));
    EXPECT_FALSE(f.t->error_flag);
    // One past the count is the first number without an item. It is an error, unlike the plain
    // "no" answers before it, which left the error flag clear.
    EXPECT_FALSE(item_is_under(f.t, page, 1, item_count(f.t, page) + 1));
    EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}");
}

TEST(FieldLimit, ParsesItemLists) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> want;  // item texts of the page field
    };
    // The "*n" entries rely on the order in which the loop below adds its texts: the root is 1,
    // "/a/" 2, "/b/" 3 and "/a/b/" 4. So "*2;*999999" reads as "/a/" and the root, and the root is
    // dropped because another item is listed.
    const Case cases[] = {
        {"the root restricts nothing", "*1", {"/"}},
        {"a trailing semicolon adds no entry", "*2;*3;", {"/a/", "/b/"}},
        {"an unknown number is the root, then dropped", "*2;*999999", {"/a/"}},
        {"only roots keep one root", "*1;*1", {"/"}},
        {"an item under another listed one is dropped", "/a/;/a/b/", {"/a/"}},
        {"also when it comes first", "/a/b/;/a/", {"/a/"}},
        {"the later of two equal entries is dropped", "*3;*3", {"/b/"}},
        {"a text that is no item lists nothing (and adds none)", "/new/", {}},
        {"an empty text lists nothing", "", {}},
    };
    for (const Case& c : cases) {
        field_fixture f(standard_fields());
        f.item(page, "/a/");
        f.item(page, "/b/");
        f.item(page, "/a/b/");
        owned_limit limit(parse_field_limit(f.t, page, c.text));
        ASSERT_NE(limit.get(), nullptr) << c.name;
        std::vector<std::string> got;
        for (int32_t item : items_of(limit.get())) got.emplace_back(item_text(f.t, page, item));
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_EQ(f.take_error(), "") << c.name;
        // Four is the root plus the three texts added above. A parser that numbered "/new/" while
        // looking it up would make it five.
        EXPECT_EQ(item_count(f.t, page), 4) << c.name;  // filters never add items
    }
}

TEST(FieldLimit, RefusesItemZeroAndBadNumbers) {
    // In "*2;*0" a good first entry does not excuse the bad second one. Compare "*999999" in
    // ParsesItemLists: a number that is too high is taken as the root without an error, while 0 or
    // no number at all is refused.
    for (const char* text : {"*0", "*x", "*", "*2;*0"}) {
        field_fixture f(standard_fields());
        f.item(page, "/a/");
        owned_limit limit(parse_field_limit(f.t, page, text));
        EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}") << text;
    }
    field_fixture f(standard_fields());
    // A refused item still yields a limit object, with an empty list, so the caller has something
    // to destroy after the error too.
    owned_limit zero(init_field_limit_item(f.t, page, 0));
    EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}");
    EXPECT_TRUE(zero->items.empty());
}

TEST(FieldLimit, PatternsBecomeItemLists) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> want;
    };
    // A wildcard may match in the middle of a text, so "*.gif" also finds "/b.gif.html", whereas
    // the expression "gif$" does not. "a+b" tells the two syntaxes apart: as a wildcard it finds
    // "/a+b", as an expression it would find "/aab" instead.
    const Case cases[] = {
        {"wildcard anywhere in the text", "matches:*.gif", {"/i/a.gif", "/b.gif.html"}},
        {"wildcard under a listed match dropped", "matches:/i/*", {"/i/"}},
        {"question mark is one character", "matches:/b?gif", {"/b.gif.html"}},
        {"metacharacters of a wildcard are literal", "matches:a+b", {"/a+b"}},
        {"wildcard matching nothing", "matches:*.png", {}},
        {"regular expression", "regexp:gif$", {"/i/a.gif"}},
        {"regular expression alternatives", "regexp:^/(a\\+b|c)$", {"/a+b"}},
    };
    for (const Case& c : cases) {
        field_fixture f(standard_fields());
        for (const char* text : {"/i/", "/i/a.gif", "/b.gif.html", "/a+b", "/aab"}) f.item(page, text);
        owned_limit limit(parse_field_limit(f.t, page, c.text));
        std::vector<std::string> got;
        for (int32_t item : items_of(limit.get())) got.emplace_back(item_text(f.t, page, item));
        EXPECT_EQ(got, c.want) << c.name;
        EXPECT_EQ(f.take_error(), "") << c.name;
    }
}

TEST(FieldLimit, BadPatternsAreRefusedAndLeaveNoItems) {
    field_fixture f(standard_fields());
    f.item(page, "/a");
    // One character over the limit, not counting the "regexp:" prefix, so the test stands right at
    // the boundary.
    const std::string too_long = "regexp:" + std::string(max_limit_pattern_length + 1, 'a');
    struct Case {
        std::string text;
        const char* token;
    };
    const Case cases[] = {
        {"regexp:(", "{ERROR_COMPILING_REGEXP}"},
        {too_long, "{ERROR_FILTER_PATTERN_TOO_LONG}"},
        {"matches:" + std::string(max_limit_pattern_length + 1, '*'), "{ERROR_FILTER_PATTERN_TOO_LONG}"},
        {"daterange:yesterday", "{ERROR_INVALID_DATERANGE_FILTER}"},
    };
    // All cases share one fixture: take_error has to clear each error before the next pattern is
    // parsed. The limit returned after a failure is not null but has no items.
    for (const Case& c : cases) {
        owned_limit limit(parse_field_limit(f.t, page, c.text.c_str()));
        EXPECT_EQ(f.take_error(), c.token) << c.text;
        EXPECT_TRUE(limit->items.empty()) << c.text;
    }
    EXPECT_EQ(regex_lock.holder(), nullptr);  // released on every path
}

TEST(FieldLimit, DateRangeListsTheItemsInside) {
    field_fixture f(standard_fields());
    // Added as entries are: every level recorded under the one above, so the months and years
    // have items under them and are not listed (the days stand for them).
    const auto add = [&](const char* value) {
        // The numbers returned by item() are dropped, as the walk is made for what it records. It
        // includes the root at level 0 and ends when level() falls below 0.
        for (superitems* s = compute_superitems(f.t, date_time, value, true, true); s->level() >= 0; s->next())
            s->item();
        // The walk has already numbered the value, so this looks up its existing item.
        return f.item(date_time, value);
    };
    const int32_t jan5 = add("05/Jan/2004 __:__:__");
    const int32_t jan31 = add("31/Jan/2004 __:__:__");
    add("01/Feb/2004 __:__:__");
    add("31/Dec/2003 __:__:__");
    // Both ends lie within the range. The items for 01/Feb and 31/Dec sit just outside on either
    // side, so an end that reached a day too far would list one of them.
    owned_limit limit(parse_field_limit(f.t, date_time, "daterange:01/Jan/2004 00:00:00-31/Jan/2004 23:59:59"));
    EXPECT_EQ(f.take_error(), "");
    EXPECT_EQ(items_of(limit.get()), (std::vector<int32_t>{jan5, jan31}));
}

TEST(FieldLimit, ADateRangeEndGivenToTheDayIncludesThatWholeDay) {
    // The report page's date selector gives days only: "__" stands for the rest of the time.
    field_fixture f(standard_fields());
    const auto add = [&](const char* value) {
        for (superitems* s = compute_superitems(f.t, date_time, value, true, true); s->level() >= 0; s->next())
            s->item();
        return f.item(date_time, value);
    };
    // These two are the first and last second of the day, and the two values added after them lie
    // one second outside it. Any rounding of a range end to the wrong side changes the list.
    const int32_t early = add("18/May/2026 00:00:00");
    const int32_t late = add("18/May/2026 23:59:59");
    add("19/May/2026 00:00:00");
    add("17/May/2026 23:59:59");
    struct Case {
        const char* range;
        std::vector<int32_t> want;
    };
    // A masked start is read as the earliest moment it can mean and a masked end as the latest:
    // "23:__:__" to "23:__:__" covers 23:00:00 to 23:59:59 and finds the late item. An end written
    // out as 00:00:00 stays that exact second, so the second case finds the early one alone.
    const Case cases[] = {
        {"daterange:18/May/2026 __:__:__-18/May/2026 __:__:__", {early, late}},
        {"daterange:18/May/2026 00:00:00-18/May/2026 00:00:00", {early}},
        {"daterange:18/May/2026 23:__:__-18/May/2026 23:__:__", {late}},
    };
    for (const Case& c : cases) {
        owned_limit limit(parse_field_limit(f.t, date_time, c.range));
        EXPECT_EQ(f.take_error(), "") << c.range;
        EXPECT_EQ(items_of(limit.get()), c.want) << c.range;
    }
}

TEST(FieldLimit, TextFormsAndComparisons) {
    field_fixture f(standard_fields());
    // Starting at 2 makes each number match its text: the root is 1, so "/p12" is item 12 and
    // "/p40" item 40. "*12;*40" below therefore names existing items.
    for (int n = 2; n <= 40; ++n) f.item(page, ("/p" + std::to_string(n)).c_str());
    f.item(page, "/x.gif");
    owned_limit pattern(parse_field_limit(f.t, page, "matches:*.gif"));
    // The text form adds the field's name after the kind of pattern, although the parsed text had
    // none. A limit made from a list is written as item numbers instead.
    EXPECT_EQ(field_limit_to_text(pattern.get()), "matches:page:*.gif");
    owned_limit expression(parse_field_limit(f.t, page, "regexp:gif"));
    EXPECT_EQ(field_limit_to_text(expression.get()), "regexp:page:gif");
    // Equality looks at the listed items, not at the pattern or its kind; both patterns find
    // "/x.gif" alone.
    EXPECT_TRUE(field_limits_equal(pattern.get(), expression.get()));  // the same items
    owned_limit two(parse_field_limit(f.t, page, "*12;*40"));
    EXPECT_EQ(field_limit_to_text(two.get()), "*12;*40");
    owned_limit root(parse_field_limit(f.t, page, "*1"));
    EXPECT_EQ(field_limit_to_text(root.get()), "*1");
    // A limit to the root restricts nothing, so it does not count as set.
    EXPECT_FALSE(field_limit_is_set(root.get(), true));
    EXPECT_TRUE(field_limit_is_set(two.get(), true));
    EXPECT_FALSE(field_limits_equal(two.get(), root.get()));

    // The copy must carry the pattern along with the items, or its text would turn into an item
    // number.
    owned_limit copy(init_field_limit_copy(pattern.get()));
    EXPECT_EQ(field_limit_to_text(copy.get()), "matches:page:*.gif");
    EXPECT_TRUE(field_limits_equal(copy.get(), pattern.get()));

    // Containment follows the hierarchy; an empty side contains and is contained.
    f.item(page, "/a/");
    f.item(page, "/a/b.html");
    owned_limit a(parse_field_limit(f.t, page, "/a/"));
    owned_limit ab(parse_field_limit(f.t, page, "/a/b.html"));
    // No text matches this pattern, which gives a limit with an empty list, a different thing from
    // a limit to the root.
    owned_limit none(parse_field_limit(f.t, page, "matches:nothing"));
    EXPECT_TRUE(field_limit_contains(a.get(), ab.get()));
    EXPECT_FALSE(field_limit_contains(ab.get(), a.get()));
    EXPECT_TRUE(field_limit_contains(root.get(), ab.get()));
    EXPECT_TRUE(field_limit_contains(none.get(), a.get()));
    EXPECT_TRUE(field_limit_contains(a.get(), none.get()));
    // A limit of several items contains each of them and what lies under any of them.
    f.item(page, "/c/");
    owned_limit ac(parse_field_limit(f.t, page, "/a/;/c/"));
    owned_limit c(parse_field_limit(f.t, page, "/c/"));
    EXPECT_TRUE(field_limit_contains(ac.get(), ab.get()));
    EXPECT_TRUE(field_limit_contains(ac.get(), c.get()));
    // "/a/" is not under "/c/". Every item of the second limit has to lie under some item of the
    // first; one that does is not enough.
    EXPECT_FALSE(field_limit_contains(c.get(), ac.get()));
    EXPECT_FALSE(f.t->error_flag);
}

TEST(PageDescriptor, FreshDescriptorLimitsEveryFieldToItsRoot) {
    field_fixture f(standard_fields());
    page_descriptor* descriptor = init_page_descriptor_ctx(f.t, 99);
    // One limit for each field in standard_fields(); the 99 passed above does not set the count.
    EXPECT_EQ(descriptor->count, 6);
    // Each limit is followed by a comma, the last one too, so an empty limit can still be told
    // from a missing one.
    EXPECT_EQ(page_descriptor_to_text(descriptor), "*1,*1,*1,*1,*1,*1,");

    f.item(page, "/a/");
    set_page_descriptor_limit_text(f.t, descriptor, page, "/a/");
    EXPECT_EQ(page_descriptor_to_text(descriptor), "*2,*1,*1,*1,*1,*1,");
    EXPECT_FALSE(f.t->error_flag);
    EXPECT_EQ(field_limit_first_item(page_descriptor_limit(descriptor, page)), 2);

    page_descriptor* copy = copy_page_descriptor(descriptor);
    EXPECT_TRUE(page_descriptors_equal(copy, descriptor));
    // Limits handed to a descriptor become its own, so they are not wrapped in owned_limit. This
    // one equals the root limit already there; the next, which turns page from item 2 back to 1,
    // is what makes the copy differ.
    set_page_descriptor_limit(copy, flat, init_field_limit_item(f.t, flat, 1));
    set_page_descriptor_limit(copy, page, init_field_limit_item(f.t, page, 1));
    EXPECT_FALSE(page_descriptors_equal(copy, descriptor));
    copy_page_descriptor_from(copy, descriptor);
    EXPECT_TRUE(page_descriptors_equal(copy, descriptor));

    // A failed limit stays in place, as far as it was made.
    set_page_descriptor_limit_text(f.t, descriptor, flat, "*0");
    EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}");
    ASSERT_NE(page_descriptor_limit(descriptor, flat), nullptr);
    // The failed limit has no items and so writes nothing: the two commas in a row mark the place
    // of field 4, flat.
    EXPECT_EQ(page_descriptor_to_text(descriptor), "*2,*1,*1,*1,,*1,");

    // A field the descriptor does not have is refused, and the limit is not leaked.
    set_page_descriptor_limit(descriptor, 6, init_field_limit_item(f.t, page, 1));
    EXPECT_EQ(f.take_error(), "{ERROR_INTERNAL_MISC}");
    free_page_descriptor(copy);
    free_page_descriptor(descriptor);
}

TEST(PageDescriptor, TextGivesFieldNamesOfPatterns) {
    field_fixture f(standard_fields());
    f.item(page, "/x.gif");
    page_descriptor* descriptor = init_page_descriptor(f.t);
    set_page_descriptor_limit_text(f.t, descriptor, page, "matches:*.gif");
    // The pattern limit is written as its pattern, with the field's name, even though it lists an
    // item, while the untouched fields keep "*1".
    EXPECT_EQ(page_descriptor_to_text(descriptor), "matches:page:*.gif,*1,*1,*1,*1,*1,");
    free_page_descriptor(descriptor);
}

}  // namespace
