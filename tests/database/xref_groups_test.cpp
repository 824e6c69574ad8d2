// Cross-reference groups: the configuration section, the matrix, completing groups and choosing a
// group for a report's filters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/derived_fields.h"
#include "config/field_fixture.h"
#include "database/database_state.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"
#include "database/xref_groups.h"
#include "webui/webui_state.h"

namespace {

// These are positions in the list that group_fields returns, counted from 0, so the two orders
// must match. The expected groups below are written with them.
enum : int32_t { page, date_time, visitor, weekday };

// The second string selects the kind of field. Inserting or moving an entry shifts the enum above,
// the numeric sections and the xrefAxB names used in the tests.
std::vector<field_spec> group_fields() {
    return {{"page", "page"}, {"date/time", "date/time"}, {"visitor id", "visitorid"}, {"day of week", "flat"}};
}

using groups = std::vector<std::vector<int32_t>>;

// Copies each field list out of the database state, so a result taken before a call can be
// compared with one taken after it.
groups groups_of(thread_struct* t) {
    groups found;
    for (const xref_group& group : t->globals->database->xref_groups) found.push_back(group.fields);
    return found;
}

// Reads the section from its tokens (the section word first) into the task's own state.
std::string read_section(field_fixture& f, std::vector<const char*> words, config_mode mode = CONFIG_MODE_FILE) {
    config_token_list tokens;
    for (const char* word : words) tokens.emplace_back(word);
    config_token_position position = tokens_begin(tokens);
    // The outcome is left on the task as an error text: take_error gives an empty string for an
    // accepted section and a token in braces for a refused one.
    apply_xref_groups_section(f.t, nullptr, position, "test", tokens_end(tokens), mode);
    return f.take_error();
}

TEST(XrefGroups, SectionReadsGroupsOfNames) {
    struct Case {
        const char* name;
        std::vector<const char*> words;
        groups want;
    };
    // A field that no group names gets a group of its own at the end, as weekday does here. Order
    // inside a group is kept as written, and a group left without known names, such as "nothing",
    // is not stored. In the numeric form commas part fields, semicolons part groups and fields
    // count from 1: "1,2;4" gives positions 0 and 1, then 3.
    const Case cases[] = {
        {"the visitor id is skipped; every other field gets a group",
         {"cross_reference_groups", "page", "visitor id", "xref_group_end", "date/time", "page", "xref_group_end",
          "xref_groups_end"},
         {{page}, {date_time, page}, {weekday}}},
        {"a repeated group is stored once; unknown names are dropped",
         {"cross_reference_groups", "page", "date/time", "xref_group_end", "page", "date/time", "xref_group_end",
          "nothing", "xref_group_end", "xref_groups_end"},
         {{page, date_time}, {weekday}}},
        {"the numeric form", {"cross_reference_groups", "1,2;4"}, {{page, date_time}, {weekday}}},
        {"the empty section", {"cross_reference_groups", "xref_groups_end"}, {{page}, {date_time}, {weekday}}},
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps the groups of one from showing up in the next.
        field_fixture f(group_fields());
        EXPECT_EQ(read_section(f, c.words), "") << c.name;
        EXPECT_EQ(groups_of(f.t), c.want) << c.name;
    }
    // Modes that only look at a configuration store nothing.
    field_fixture f(group_fields());
    EXPECT_EQ(read_section(f, {"cross_reference_groups", "page", "xref_group_end", "xref_groups_end"},
                           CONFIG_MODE_CONFIG_LIST),
              "");
    // Empty also means that the groups otherwise added for unnamed fields were not made.
    EXPECT_TRUE(groups_of(f.t).empty());
}

// The defaults hold an empty section and no fields, and are read before the data directory is
// known: reading them must not load the language texts (they would be loaded again from there).
TEST(XrefGroups, TheDefaultsLoadNoLanguageTexts) {
    field_fixture f;
    f.t->globals->language.reset();  // as at the start, before anything asked for a text
    EXPECT_EQ(read_section(f, {"cross_reference_groups", "xref_groups_end"}), "");
    // Loading a text would fill this pointer again, so null shows that the read asked for none.
    EXPECT_EQ(f.t->globals->language, nullptr);
}

TEST(XrefGroups, RefusedSectionsChangeNothing) {
    struct Case {
        const char* name;
        const char* numeric;
        const char* token;
    };
    // With four fields the valid numbers are 1 to 4, so 0 and 5 lie just outside on either side.
    // The last case has a good number before the bad one and a good group after it, yet the whole
    // section is refused.
    const Case cases[] = {
        {"field number 0", "0,1", "{ERROR_XREF_GROUP_NUMBER}"},
        {"beyond the fields", "1,5", "{ERROR_XREF_GROUP_NUMBER}"},
        {"not a number", "1,x;2", "{ERROR_XREF_GROUP_NUMBER}"},
    };
    for (const Case& c : cases) {
        field_fixture f(group_fields());
        // Groups are stored first, so that a refused section that cleared or partly replaced them
        // would be noticed.
        ASSERT_EQ(read_section(f, {"cross_reference_groups", "page", "xref_group_end", "xref_groups_end"}), "");
        const groups before = groups_of(f.t);
        EXPECT_EQ(read_section(f, {"cross_reference_groups", c.numeric}), c.token) << c.name;
        EXPECT_EQ(groups_of(f.t), before) << c.name;
    }
    // More than 57 fields in one group.
    std::vector<field_spec> many;
    // The word list holds raw pointers into these strings. All names must be in place before the
    // first pointer is taken, since a growing vector may move its strings, and they must outlive
    // the read.
    std::vector<std::string> names;
    // 58 names are one more than a group may hold.
    for (int n = 0; n < 58; ++n) names.push_back("f" + std::to_string(n));
    for (const std::string& name : names) many.push_back({name.c_str(), "flat"});
    field_fixture f(many);
    std::vector<const char*> words{"cross_reference_groups"};
    for (const std::string& name : names) words.push_back(name.c_str());
    words.push_back("xref_group_end");
    words.push_back("xref_groups_end");
    EXPECT_EQ(read_section(f, words), "{ERROR_XREF_GROUP_FIELDS_LIMIT}");
    EXPECT_TRUE(groups_of(f.t).empty());
    // A matrix with every pair set never makes a group beyond the limit either.
    reset_xref_matrix(f.t);
    // The loops also set each field with itself. By the pairs alone all 58 fields could share one
    // group, so only the limit can keep it at 57.
    for (int a = 0; a < 58; ++a)
        for (int b = 0; b < 58; ++b) set_fields_cross_referenced(f.t, a, b, true);
    complete_xref_groups(f.t);
    for (const auto& group : groups_of(f.t)) EXPECT_LE(group.size(), 57u);
}

TEST(XrefGroups, WrittenSectionQuotesNamesWithBlanks) {
    field_fixture f(group_fields());
    ASSERT_EQ(read_section(f, {"cross_reference_groups", "page", "date/time", "xref_group_end", "day of week",
                               "xref_group_end", "xref_groups_end"}),
              "");
    // Only "day of week" needs quotes; the slash in date/time does not call for them. The visitor
    // id has no group, so it does not appear.
    EXPECT_EQ(write_xref_groups(f.t, false),
              "cross_reference_groups\n  page date/time xref_group_end\n  \"day of week\" xref_group_end\n"
              "xref_groups_end\n");
    // What is written reads back to the same groups.
    const groups before = groups_of(f.t);
    EXPECT_EQ(read_section(f, {"cross_reference_groups", "page", "date/time", "xref_group_end", "day of week",
                               "xref_group_end", "xref_groups_end"}),
              "");
    EXPECT_EQ(groups_of(f.t), before);
}

TEST(XrefGroups, CompletingTheMatrix) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> pairs;
        groups want;
    };
    // A pair of a field with itself marks it as counted, and a field with no pair, like 2, gets no
    // group. In the last case 0-1 and 1-3 are set but 0-3 is not, so 3 cannot join {0, 1}; it
    // forms {1, 3}, and field 1 stands in both groups.
    const Case cases[] = {
        {"a field joins a group it is cross-referenced with", {{0, 0}, {1, 1}, {0, 1}}, {{0, 1}}},
        {"fields counted alone get groups of their own", {{0, 0}, {1, 1}}, {{0}, {1}}},
        {"a field joins only where it is cross-referenced with every member",
         {{0, 0}, {1, 1}, {3, 3}, {0, 1}, {1, 3}},
         {{0, 1}, {1, 3}}},
    };
    for (const Case& c : cases) {
        field_fixture f(group_fields());
        // Groups and matrix are both emptied before the pairs are set, so the result comes from
        // this case's pairs alone.
        clear_xref_groups(f.t);
        reset_xref_matrix(f.t);
        // Each pair is set in one order only, and that is enough for the two fields to be grouped.
        for (auto [a, b] : c.pairs) set_fields_cross_referenced(f.t, a, b, true);
        complete_xref_groups(f.t);
        EXPECT_EQ(groups_of(f.t), c.want) << c.name;
    }
    field_fixture f(group_fields());
    reset_xref_matrix(f.t);
    set_fields_cross_referenced(f.t, 0, 0, true);
    // Four fields and three more make a side of 7. Growing must keep the pair already set and must
    // not turn on one that was never set.
    grow_xref_matrix(f.t, 3);
    EXPECT_EQ(f.ctx.globals.database->xref_matrix_side, 7);
    EXPECT_TRUE(fields_cross_referenced(f.t, 0, 0));
    EXPECT_FALSE(fields_cross_referenced(f.t, 3, 0));
}

TEST(XrefGroups, FormPairsAndTheGroupForFilters) {
    field_fixture f(group_fields());
    f.ctx.globals.special_field_indices[special_field::page] = page;
    f.ctx.globals.special_field_indices[special_field::date_time] = date_time;
    // Each name gives two field positions counted from 0. 0x1 brings page and date/time together,
    // 3x3 leaves weekday alone, and 9x9 lies beyond the four fields and is dropped without an
    // error. No name mentions 2, so the visitor id gets no group.
    f.ctx.globals.webui->xref_selection = std::make_unique<std::vector<sstring>>(
        std::vector<sstring>{sstring("xref0x0"), sstring("xref1x1"), sstring("xref3x3"), sstring("xref0x1"),
                             sstring("xref9x9")});
    rebuild_xref_groups(f.t);
    ASSERT_EQ(f.take_error(), "");
    EXPECT_EQ(groups_of(f.t), (groups{{page, date_time}, {weekday}}));
    // The position is counted from 0 inside the group's own list: date/time comes second after
    // page, hence 1. A group without it has -1.
    EXPECT_EQ(f.ctx.globals.database->xref_groups[0].date_time_position, 1);
    EXPECT_EQ(f.ctx.globals.database->xref_groups[1].date_time_position, -1);

    page_descriptor* descriptor = init_page_descriptor(f.t);
    // Nothing restricted: the first group with the field.
    EXPECT_EQ(find_xref_group_for_filters(f.t, descriptor, weekday), 1);
    EXPECT_EQ(find_xref_group_for_filters(f.t, descriptor, date_time), 0);
    // The weekday restricted while dates are listed: no group holds both.
    const int32_t monday = item_number(f.t, weekday, "Monday");
    set_page_descriptor_limit(descriptor, weekday, init_field_limit_item(f.t, weekday, monday));
    EXPECT_EQ(find_xref_group_for_filters(f.t, descriptor, date_time), -1);
    // Here the restricted field is also the listed one, so group 1 holds all that is needed.
    EXPECT_EQ(find_xref_group_for_filters(f.t, descriptor, weekday), 1);
    free_page_descriptor(descriptor);
    // Finding no group is an ordinary answer, given as -1, and raises no error on the task.
    EXPECT_FALSE(f.t->error_flag);
}

// A task that borrows another's database state may read its groups but neither clear nor free
// them: the owner's groups and matrix stay as they were.
TEST(XrefGroups, OnlyTheOwnerReplacesGroups) {
    field_fixture f(group_fields());
    reset_xref_matrix(f.t);
    set_fields_cross_referenced(f.t, page, date_time, true);
    complete_xref_groups(f.t);
    ASSERT_EQ(f.take_error(), "");
    const groups before = groups_of(f.t);
    // With no groups to begin with, the comparisons below could not show a loss.
    ASSERT_FALSE(before.empty());
    const int32_t side = f.ctx.globals.database->xref_matrix_side;

    globals_struct other(&f.ctx.config);
    // The second state's own database pointer is put aside while it borrows the fixture's.
    database_state* own = other.database;
    other.database = f.ctx.globals.database;
    thread_struct borrower(&other, &f.ctx.config);
    for (void (*replace)(thread_struct*) : {clear_xref_groups, free_xref_groups}) {
        replace(&borrower);
        EXPECT_TRUE(borrower.error_flag);
        EXPECT_EQ(borrower.error_stream.str(), "{ERROR_INTERNAL_MISC}") << "a program fault, not a user's";
        // The error is cleared so that the second function is judged by the error it raises
        // itself.
        clear_error(&borrower);
        EXPECT_EQ(groups_of(f.t), before);
        EXPECT_EQ(f.ctx.globals.database->xref_matrix_side, side);
        EXPECT_TRUE(fields_cross_referenced(f.t, page, date_time));
    }
    // Put back before the second state goes out of scope, so that it ends with its own database
    // and not the fixture's. The checks in the loop are EXPECTs, which carry on after a failure,
    // so this line is still reached.
    other.database = own;
}

}  // namespace
