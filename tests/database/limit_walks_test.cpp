// Field limits over item hierarchies: rows under a limit, flag buffers, broadening, the texts
// shown to users; page descriptor forms; and the database state's own keys.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/field_fixture.h"
#include "core/date_convert.h"
#include "config/read_config_file.h"
#include "database/database_state.h"
#include "database/field_limit.h"
#include "database/item_tables.h"
#include "database/page_descriptor.h"
#include "database/subitem_lists.h"
#include "database/superitems.h"

namespace {

// The values are positions in the field list that the walk_fixture constructor passes to
// field_fixture, so the two must keep the same order. DatabaseState builds another field list and
// uses plain indexes instead.
enum : int32_t { page, date_time, code };

struct walk_fixture : field_fixture {
    walk_fixture() : field_fixture({{"page", "page"}, {"date/time", "date/time"}, {"code", "flat"}}) {
        ctx.globals.special_field_indices[special_field::page] = page;
        ctx.globals.special_field_indices[special_field::date_time] = date_time;
    }
    // Adds a value as an entry does, recording its levels.
    int32_t add(int32_t field, const char* value) {
        // The body is empty because stepping through the levels until item() gives -1 is the work
        // itself; the item number is looked up afterwards. Directories such as /a/b/ can be found
        // by id() although no test line adds them by name.
        for (superitems* s = compute_superitems(t, field, value, true, true); s->item() != -1; s->next()) {
        }
        return item_number(t, field, value);
    }
    int32_t id(int32_t field, const char* text) { return item_number(t, field, text); }
    std::vector<std::string> texts(int32_t field, const std::vector<int32_t>& items) {
        std::vector<std::string> found;
        for (int32_t item : items) found.emplace_back(item_text(t, field, item));
        return found;
    }
};

// Ties a raw limit to a scope, so it is destroyed even when an ASSERT leaves the test early.
// Declare it after the fixture: locals are destroyed in reverse order, so the limit goes while the
// tables it was built from still exist.
struct owned_limit {
    field_limit* limit;
    explicit owned_limit(field_limit* made) : limit(made) {}
    ~owned_limit() { destroy_field_limit(limit); }
    field_limit* get() const { return limit; }
};

TEST(LimitWalks, RowsUnderALimitAndItsFlags) {
    walk_fixture f;
    f.add(page, "/a/b/x.html");
    f.add(page, "/a/b/y.html");
    f.add(page, "/a/c.html");
    f.add(page, "/d.html");
    const int32_t a = f.id(page, "/a/"), ab = f.id(page, "/a/b/");

    owned_limit one(init_field_limit_item(f.t, page, a));
    std::vector<int32_t> rows;
    // Item numbers start at 1, so 0 can end the walk. The next call takes nothing but the limit;
    // the caller holds no position of its own.
    for (int32_t item = first_item_under_limit(one.get(), 1); item; item = next_item_under_limit(one.get()))
        rows.push_back(item);
    // One listed item gives its direct children. The two pages in /a/b/ lie a level deeper and are
    // not rows.
    EXPECT_EQ(f.texts(page, rows), (std::vector<std::string>{"/a/b/", "/a/c.html"}));
    EXPECT_EQ(field_limit_subitem_count(one.get(), 0), 2);

    owned_limit leaf(init_field_limit_item(f.t, page, f.id(page, "/d.html")));
    // A page has nothing below it, so the walk ends at its first call.
    EXPECT_EQ(first_item_under_limit(leaf.get(), 1), 0);

    owned_limit several(parse_field_limit(f.t, page, "/d.html;/a/b/"));
    rows.clear();
    for (int32_t item = first_item_under_limit(several.get(), 1); item; item = next_item_under_limit(several.get()))
        rows.push_back(item);
    // With several items the rows are the listed items themselves, in the order the limit names
    // them: /d.html comes first although it was added last, and /a/b/ is not opened into its
    // pages.
    EXPECT_EQ(f.texts(page, rows), (std::vector<std::string>{"/d.html", "/a/b/"}));

    // The flags cover the leaves under a listed item and a listed leaf itself.
    const uint8_t* flags = field_limit_item_flags(several.get());
    // ASSERT rather than EXPECT, because the loop below indexes the buffer.
    ASSERT_NE(flags, nullptr);
    std::vector<int32_t> flagged;
    // The buffer is indexed by item number, so the loop runs from 1 up to and including
    // item_count. The result is therefore in number order, not in the limit's order.
    for (int32_t item = 1; item <= item_count(f.t, page); ++item)
        if (flags[item]) flagged.push_back(item);
    EXPECT_EQ(f.texts(page, flagged), (std::vector<std::string>{"/a/b/x.html", "/a/b/y.html", "/d.html"}));
    EXPECT_FALSE(flags[ab]);
    EXPECT_FALSE(f.t->error_flag);
}

TEST(LimitWalks, BroadeningFindsTheSharedLevel) {
    walk_fixture f;
    f.add(page, "/a/b/x.html");
    f.add(page, "/a/c/y.html");
    f.add(page, "/e/z.html");
    struct Case {
        const char* name;
        const char* limit;
        const char* want;
    };
    const Case cases[] = {
        {"two pages meet at their shared directory", "/a/b/x.html;/a/c/y.html", "/a/"},
        {"one item becomes its parent level", "/a/b/", "/a/"},
        {"unrelated pages meet at the root", "/a/b/x.html;/e/z.html", "/"},
    };
    for (const Case& c : cases) {
        owned_limit limit(parse_field_limit(f.t, page, c.limit));
        // For several items the common item is already the directory that broadening gives. A
        // single item is its own common item, so /a/b/ gives /a/b/ here and /a/ only after
        // broadening. Wrapping the literal in std::string compares the characters instead of the
        // pointers.
        EXPECT_EQ(f.texts(page, {limit_common_item(limit.get())}).front(), c.limit == std::string("/a/b/") ? "/a/b/" : c.want)
            << c.name;
        // Broadening changes the limit in place, so the common item has to be read before this
        // call.
        EXPECT_TRUE(broaden_field_limit(limit.get()));
        // Stops the test before front() could be called on an empty list.
        ASSERT_EQ(limit.get()->items.size(), 1u) << c.name;
        EXPECT_EQ(f.texts(page, limit.get()->items).front(), c.want) << c.name;
    }
    EXPECT_FALSE(f.t->error_flag);
}

TEST(LimitWalks, LabelsAndSummaries) {
    walk_fixture f;
    f.add(page, "/a/");
    f.add(page, "/b/");
    owned_limit two(parse_field_limit(f.t, page, "/a/;/b/"));
    EXPECT_EQ(field_limit_summary(two.get()), " on /a/,\n  or /b/");
    owned_limit root(init_field_limit_item(f.t, page, 1));
    // Item 1 is the root, which covers the whole field, so it reads as no filter at all.
    EXPECT_EQ(field_limit_summary(root.get()), "(no filter)");
    owned_limit pattern(parse_field_limit(f.t, page, "matches:*<b>*"));
    // The summary puts the pattern in quotes and the label does not; both pass the angle brackets
    // through unescaped.
    EXPECT_EQ(field_limit_summary(pattern.get()), " with page matching \"*<b>*\"");
    EXPECT_EQ(field_limit_to_label(pattern.get()), "matches *<b>*");
    owned_limit one(parse_field_limit(f.t, page, "/a/"));
    EXPECT_EQ(field_limit_to_plain_label(one.get()), "/a/");
    EXPECT_EQ(field_limit_to_label(two.get()), field_limit_to_text(two.get()));

    // Consecutive days form ranges.
    for (const char* day : {"01/Jan/2004 __:__:__", "02/Jan/2004 __:__:__", "03/Jan/2004 __:__:__",
                            "05/Jan/2004 __:__:__"})
        f.add(date_time, day);
    // The days are listed out of order on purpose. The summary has to sort them before it can join
    // 1 to 3 January; the 4th is missing, so the 5th stands alone.
    owned_limit days(parse_field_limit(f.t, date_time, "05/Jan/2004 __:__:__;02/Jan/2004 __:__:__;"
                                                       "01/Jan/2004 __:__:__;03/Jan/2004 __:__:__"));
    // Expected names come from item_display_name, so the test fixes how ranges are joined and not
    // how a date is displayed.
    const auto name = [&](const char* day) {
        return std::string(item_display_name(f.t, date_time, day).view());
    };
    EXPECT_EQ(field_limit_summary(days.get()), " during " + name("01/Jan/2004 __:__:__") + " - " +
                                                   name("03/Jan/2004 __:__:__") + ",\n " + name("05/Jan/2004 __:__:__"));
    EXPECT_FALSE(f.t->error_flag);
}

TEST(LimitWalks, SameFiltersGiveTheSameDescriptorText) {
    walk_fixture f;
    for (const char* value : {"/a/x.gif", "/b/y.gif", "/c.html"}) f.add(page, value);
    struct Case {
        const char* name;
        const char* filter;
    };
    const Case cases[] = {
        {"root", "*1"},       {"one item", "/c.html"},          {"items", "*3;*5"},
        {"wildcard", "matches:*.gif"}, {"expression", "regexp:gif$"}, {"empty", "matches:none"},
    };
    for (const Case& c : cases) {
        page_descriptor* first = init_page_descriptor(f.t);
        set_page_descriptor_limit_text(f.t, first, page, c.filter);
        const sstring text = page_descriptor_to_text(first);
        // The text's page limit parses back to the same limit and the same text.
        page_descriptor* again = init_page_descriptor(f.t);
        // A descriptor's text holds one part per field, each ended by a comma, so everything
        // before the first comma is the page part. A filter containing a comma would be cut short
        // here.
        const std::string page_text(text.view().substr(0, text.view().find(',')));
        const size_t colon = page_text.find(":page:");
        // Drops the field name from an expression's text: with matches:page:*.gif the colon is at
        // 7, so the first 8 characters are kept and the rest resumes at 13, giving matches:*.gif.
        // Item lists have no such name and pass unchanged. The temporary string lives until the
        // call returns, which keeps c_str() valid.
        set_page_descriptor_limit_text(
            f.t, again, page,
            colon == std::string::npos ? page_text.c_str()
                                       : (page_text.substr(0, colon + 1) + page_text.substr(colon + 6)).c_str());
        EXPECT_EQ(page_descriptor_to_text(again), text) << c.name;
        EXPECT_TRUE(page_descriptors_equal(first, again)) << c.name;
        EXPECT_EQ(f.take_error(), "") << c.name;
        free_page_descriptor(first);
        free_page_descriptor(again);
    }
}

TEST(LimitWalks, DescriptorConstructorsAndStreams) {
    walk_fixture f;
    f.add(page, "/a/");
    const int32_t a = f.id(page, "/a/"), ok = f.id(code, "200");
    // One item per field, in field order; 1 leaves that field unfiltered.
    const int32_t items[] = {a, 1, ok};
    page_descriptor* full = init_page_descriptor_items(f.t, items);
    EXPECT_EQ(page_descriptor_to_text(full), "*" + std::to_string(a) + ",*1,*" + std::to_string(ok) + ",");
    page_descriptor* prefix = init_page_descriptor_prefix(f.t, 2, full);
    // A prefix of 2 keeps the first two fields and sets the third back to the root, so the code
    // item becomes *1.
    EXPECT_EQ(page_descriptor_to_text(prefix), "*" + std::to_string(a) + ",*1,*1,");
    std::ostringstream out, spaced;
    write_page_descriptor(prefix, out);
    EXPECT_EQ(out.str(), "(( on /a/, (no filter), (no filter)))");
    write_page_descriptor_spaced(prefix, spaced);
    // The spaced form separates fields by blanks alone and adds one before the closing brackets.
    EXPECT_EQ(spaced.str(), "(( on /a/ (no filter) (no filter) ))");
    free_page_descriptor(prefix);
    free_page_descriptor(full);
    EXPECT_FALSE(f.t->error_flag);
}

TEST(DatabaseState, RootTextsAndKeys) {
    field_fixture f({{"page", "page", 0, "/?"}, {"agent", "hierarchical", 0, "/"}, {"code", "flat"}});
    EXPECT_STREQ(item_text(f.t, 0, 1), "/");
    EXPECT_STREQ(item_text(f.t, 1, 1), "/");  // left to right with a leading divider
    EXPECT_STREQ(item_text(f.t, 2, 1), "");
    // Every field's root is item 1, which the other tests rely on when they pass 1 for no filter.
    EXPECT_EQ(f.ctx.globals.database->root_items, (std::vector<int32_t>{1, 1, 1}));

    database_state* state = f.ctx.globals.database;
    read_database_state_key(f.t, "processed_filenames", "|!|/logs/a.log|!|");
    read_database_state_key(f.t, "all_hosts_are_fully_qualified", "true");
    EXPECT_EQ(state->processed_filenames, "|!|/logs/a.log|!|");
    // Names that would end the value or start a comment are quoted and come back whole.
    state->processed_filenames = "|!|/logs/x\"y#z%22.log|!|";
    const sstring line = processed_filenames_text(state);
    // The percent sign is escaped too: the quote becomes %22, while a literal %22 in the name
    // becomes %2522, so the two stay distinct when read back.
    EXPECT_EQ(line, "processed_filenames \"|!|/logs/x%22y%23z%2522.log|!|\"\n");
    // Read back as the info file's reader takes it: the configuration tokenizer undoes the
    // quoting once, so the key reader takes the value as it is ("%22" in a name stays).
    config_token_list tokens;
    ASSERT_TRUE(tokenize_config_text(f.t, line.text(), "info", CONFIG_MODE_DATABASE_INFO, tokens));
    ASSERT_EQ(tokens.size(), 2u);
    // Cleared first, so the comparison below can pass only if the key reader stored the value.
    state->processed_filenames = sstring();
    read_database_state_key(f.t, tokens[0].text(), tokens[1].text());
    EXPECT_FALSE(f.t->error_flag) << error_message_text(f.t);
    EXPECT_EQ(state->processed_filenames, "|!|/logs/x\"y#z%22.log|!|");

    close_database(f.t, &f.ctx.globals);
    // The state is still read through the same pointer, since closing empties the object and does
    // not delete it.
    EXPECT_FALSE(state->items_initialised);
    EXPECT_TRUE(state->item_tables.empty());
    EXPECT_TRUE(state->subitem_lists.empty());
    // Closing an already closed database must do nothing and raise no error.
    close_database(f.t, &f.ctx.globals);
    EXPECT_FALSE(f.t->error_flag);
}

}  // namespace
