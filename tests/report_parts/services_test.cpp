// Report view, font and picture services before that code exists: the vector scaling, and
// the not-built answers of the rest.
#include "report_parts/services.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/not_built_check.h"
#include "core/test_context.h"

namespace {

TEST(ReportPartsServices, NormalizeVector3) {
    const double r29 = std::sqrt(29.0);
    struct Case {
        const char* what;
        double x, y, z;
        double wx, wy, wz;
    };
    const Case cases[] = {
        {"3-4-5 triangle", 3, 4, 0, 0.6, 0.8, 0},
        {"default light direction", -2, -3, 4, -2 / r29, -3 / r29, 4 / r29},
        {"already unit", 0, 0, -1, 0, 0, -1},
        {"zero vector", 0, 0, 0, -1, 0, 0},
        {"tiny components are not zero", 1e-200, 0, 0, 1, 0, 0},
        {"huge components do not overflow", 1e200, 1e200, 0, std::sqrt(0.5), std::sqrt(0.5), 0},
    };
    for (const Case& c : cases) {
        double x = c.x, y = c.y, z = c.z;
        normalize_vector3(x, y, z);
        EXPECT_NEAR(x, c.wx, 1e-12) << c.what;
        EXPECT_NEAR(y, c.wy, 1e-12) << c.what;
        EXPECT_NEAR(z, c.wz, 1e-12) << c.what;
    }
}

TEST(ReportPartsServices, StubsRaiseNotBuilt) {
    test_context ctx;
    config_token_list tokens{sstring("view_info"), sstring("standard"), sstring("main"), sstring("view_end")};
    config_token_position position = tokens_begin(tokens);
    expect_all_not_built(
        ctx.t, "Report views, tables and graphics",
        {
            {"create_default_views", [](thread_struct* t) { create_default_views(t); }},
            {"find_subview_of_type",
             [](thread_struct* t) {
                 sstring subview, view;
                 EXPECT_FALSE(find_subview_of_type(t, "field:page", subview, view));
             }},
            {"read_view_info",
             [&](thread_struct* t) { read_view_info(t, nullptr, position, "test", tokens_end(tokens), 2); }},
            {"write_view_info", [](thread_struct* t) { EXPECT_TRUE(write_view_info(t, true).empty()); }},
            {"read_statistics_font", [](thread_struct* t) { read_statistics_font(t, nullptr, "test", 2); }},
            {"write_statistics_fonts", [](thread_struct* t) { EXPECT_TRUE(write_statistics_fonts(t, false, false).empty()); }},
            {"start_statistics_font", [](thread_struct* t) { start_statistics_font(t, 0); }},
            {"end_statistics_font", [](thread_struct* t) { end_statistics_font(t, 0); }},
            {"make_image_tag", [](thread_struct* t) { EXPECT_TRUE(make_image_tag(t, "check.gif", 9, 9, false).empty()); }},
            {"write_image_tag", [](thread_struct* t) { write_image_tag(t, "check.gif", 9, 9, false); }},
            {"generate_date_graph", [](thread_struct* t) { generate_date_graph(t, nullptr, 0, nullptr, 0, "lg0.gif"); }},
            {"write_page_footer", [](thread_struct* t) { write_page_footer(t, nullptr); }},
        });
    EXPECT_EQ(position, tokens_begin(tokens));
}

TEST(ReportPartsServices, EmptyViewSectionIsReadWithoutTheViews) {
    test_context ctx;
    config_token_list tokens{sstring("view_info"), sstring("standard"), sstring("view_end"), sstring("next")};
    config_token_position position = tokens_begin(tokens);
    read_view_info(ctx.t, nullptr, position, "test", tokens_end(tokens), 2);
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_EQ(position, tokens_begin(tokens) + 2) << "left on the section's last token";
}

}  // namespace
