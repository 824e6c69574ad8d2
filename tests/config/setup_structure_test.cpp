// The setup's structure and naming steps on a configuration made from the combined format: the
// visitor-id field and the fields counted together.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "config/apply_internal_words.h"
#include "config/database_field_info.h"
#include "config/read_config_file.h"
#include "config/setup_structure.h"
#include "database/services.h"
#include "logproc/format_fixture.h"

namespace {

constexpr const char* combined = "Apache/NCSA Combined Log Format";

// Call combined_with first in a case. The helpers below look fields up in the task as it stands,
// so their answers stay right after a step has moved the fields.
struct structure_task : format_task {
    // The internal words go in before the format, so cv and tsi are already set when the format is
    // applied. An ASSERT in a helper returns from the helper alone: the failure is recorded, but
    // the calling test goes on.
    void combined_with(std::initializer_list<internal_word> words) {
        start_again();
        apply_internal_words(t, words, "(test)");
        ASSERT_FALSE(t->error_flag) << error();
        apply(combined);
        ASSERT_FALSE(t->error_flag) << error();
    }
    int32_t field(const char* name) { return find_database_field_index(t, name); }
    // Walks the fields instead of looking one up, so that a field added twice counts as 2 and does
    // not pass as a plain match.
    int32_t visitor_fields() {
        int32_t count = 0;
        for (int32_t n = 0; n < num_database_fields(t->globals); ++n)
            if (database_field_at(t, n)->has_visitor_id_name(t)) ++count;
        return count;
    }
    bool crossed(const char* a, const char* b) { return fields_cross_referenced(t, field(a), field(b)); }
};

TEST(StructureStep, VisitorsOrSessionsGetTheVisitorIdFieldFirst) {
    struct Case {
        const char* cv;
        const char* tsi;
        bool visitor_field;
    };
    // Either word alone is enough for the field. The row f/t keeps two questions apart: the field
    // is expected, yet count_visitors, checked below, must stay false because it follows cv alone.
    const Case cases[] = {{"t", "f", true}, {"f", "t", true}, {"t", "t", true}, {"f", "f", false}};
    data_directory dir;
    structure_task task;
    for (const Case& c : cases) {
        const std::string what = std::string("cv ") + c.cv + " tsi " + c.tsi;
        task.combined_with({{"cv", c.cv}, {"tsi", c.tsi}});
        // Taken after the format and before the step, so the difference is the step's own work.
        // The total also shows a change in some other field, which the count of visitor fields
        // would miss.
        const int32_t before = num_database_fields(task.t->globals);
        structure_choices choices;
        // combined_with has already applied the format, so the step is told not to load one.
        choices.load_format = false;
        apply_structure_step(task.t, choices);
        ASSERT_FALSE(task.t->error_flag) << what << ": " << task.error();
        EXPECT_EQ(num_database_fields(task.t->globals), before + (c.visitor_field ? 1 : 0)) << what;
        EXPECT_EQ(task.visitor_fields(), c.visitor_field ? 1 : 0) << what;
        if (c.visitor_field) {
            // The field's place and the recorded special-field index are separate data and must
            // agree on 0.
            EXPECT_TRUE(database_field_at(task.t, 0)->has_visitor_id_name(task.t)) << what;
            EXPECT_EQ(task.t->globals->special_field_indices[special_field::visitor_id], 0) << what;
            // Date/time, page and visitor id: what sessions are built from.
            EXPECT_TRUE(task.t->globals->sessions_available) << what;
        }
        EXPECT_EQ(task.t->config->count_visitors, *c.cv == 't') << what;
        // A second pass finds the field there and adds none.
        apply_structure_step(task.t, choices);
        EXPECT_EQ(task.visitor_fields(), c.visitor_field ? 1 : 0) << what;
    }
}

// Groups hold field indices, and a field put in at index 0 moves the others up by one. Groups left
// with their old numbers would then name the neighbours of their fields.
TEST(StructureStep, TheVisitorIdFieldKeepsTheGroups) {
    data_directory dir;
    structure_task task;
    task.combined_with({});
    parse_config_cstring(task.t, "crg page \"server response\" xref_group_end xref_groups_end", "(test)",
                         CONFIG_MODE_INTERNAL);
    ASSERT_FALSE(task.t->error_flag) << task.error();
    // Checked before the insertion as well, so that a failure further down points at the insertion
    // and not at the parsed text.
    ASSERT_TRUE(task.crossed("page", "server response"));
    const int32_t groups = xref_group_count(task.t);
    add_visitor_id_database_field(task.t);
    ASSERT_FALSE(task.t->error_flag) << task.error();
    EXPECT_EQ(task.field("page"), 4);  // one place later
    EXPECT_TRUE(task.crossed("page", "server response"));
    EXPECT_FALSE(task.crossed("page", "hostname"));
    EXPECT_EQ(xref_group_count(task.t), groups);
}

TEST(NamingStep, ChosenFieldsAreCountedTogether) {
    struct Case {
        bool day_by_day, broken_links;
    };
    const Case cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    data_directory dir;
    structure_task task;
    for (const Case& c : cases) {
        const std::string what = std::string("day by day ") + (c.day_by_day ? "on" : "off") + ", broken links " +
                                 (c.broken_links ? "on" : "off");
        // cv is on so that there is a visitor id field to keep out of the groups.
        task.combined_with({{"cv", "t"}});
        structure_choices choices;
        choices.load_format = false;
        choices.day_by_day = c.day_by_day;
        choices.broken_links = c.broken_links;
        apply_structure_step(task.t, choices);
        apply_naming_step(task.t, choices);
        ASSERT_FALSE(task.t->error_flag) << what << ": " << task.error();
        EXPECT_EQ(task.crossed("page", "server response"), c.broken_links) << what;
        EXPECT_EQ(task.crossed("date/time", "hostname"), c.day_by_day) << what;
        EXPECT_EQ(task.crossed("date/time", "referrer"), c.day_by_day) << what;
        // The visitor id is a counted value, never a field of a group.
        EXPECT_FALSE(task.crossed("date/time", "visitor id")) << what;
        // Being crossed is not passed on: with day_by_day both fields are crossed with date/time,
        // but not with each other.
        EXPECT_FALSE(task.crossed("hostname", "referrer")) << what;
        EXPECT_TRUE(task.crossed("hostname", "hostname")) << what;
        EXPECT_TRUE(task.t->config->views && !task.t->config->views->empty()) << what;
        // Day by day, every group holds the date/time field, so the database can be expired.
        const int32_t date_time = task.field("date/time");
        // With day_by_day off at least one group must lack date/time, so an empty list of groups
        // fails those two cases instead of passing unseen.
        int32_t without = 0;
        for (const std::vector<int32_t>& group : xref_group_fields(task.t))
            if (std::find(group.begin(), group.end(), date_time) == group.end()) ++without;
        EXPECT_EQ(without == 0, c.day_by_day) << what << ": " << without << " groups without date/time";
    }
}

}  // namespace
