// The enumeration name tables: the indices other code and stored files rely on.
#include "control/name_tables.h"

#include <gtest/gtest.h>

#include "config/option_table.h"
#include "core/process_values.h"

namespace {

TEST(NameTables, IndicesThatFilesAndFormsRelyOn) {
    // Comes before the lookups, which read the tables it sets up.
    init_name_tables();
    EXPECT_STREQ(option_category_word(1), "global_server");
    EXPECT_STREQ(option_category_word(23), "commandline");
    EXPECT_STREQ(option_category_word(25), "obsolete");
    // A number past the last category gives an empty word, not a null pointer, so the result can
    // be compared as text.
    EXPECT_STREQ(option_category_word(26), "");
    EXPECT_EQ(option_category_number("commandline"), 23);
    // Category numbers start at 1, which leaves 0 to mean that no category has this word.
    EXPECT_EQ(option_category_number("Commandline"), 0) << "category words compare exactly";
    EXPECT_STREQ(field_type_names[0], "");
    EXPECT_STREQ(field_type_names[3], "date/time");
    EXPECT_STREQ(field_type_names[13], "flat");
    EXPECT_STREQ(report_element_type_names[0], "date_graph");
    EXPECT_STREQ(report_element_type_names[14], "calendar");
    EXPECT_STREQ(report_text_type_names[24], "calendar_year");
    EXPECT_STREQ(filter_action_names[34], "set_fields_from_tcpip_server");
    // These tables count from 0, so a name that is not found gives -1 rather than 0.
    EXPECT_EQ(name_table_index(filter_operator_names, "matches_using_wildcards"), 13);
    EXPECT_EQ(name_table_index(filter_expression_type_names, "entire_line"), 1);
    EXPECT_EQ(name_table_index(log_source_kind_names, "Local"), -1) << "names compare exactly";
    EXPECT_EQ(right_image_name, "right.gif");
    EXPECT_EQ(uncheck_image_name, "uncheck.gif");
    // Setting up the names registers no interview flows, so both start out empty.
    EXPECT_FALSE(interview_flows_registered);
    EXPECT_TRUE(interview_flow_map.empty());
}

}  // namespace
