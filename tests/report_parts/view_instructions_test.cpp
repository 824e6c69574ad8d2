// Every default view that shows its instructions has a text for them in the language module.
#include <gtest/gtest.h>

#include <string>

#include "config/language_module.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "report_parts/views_fixture.h"

namespace {

// Builds the default views over a wide set of database fields with session tracking on, then looks
// up a language text for each view whose first subview has the Instructions element. The lookup
// key is a fixed prefix plus the view's name.
TEST(ViewInstructions, EveryDefaultViewThatShowsInstructionsHasThem) {
    views_fixture x({"date/time", "page", "hostname", "authenticated user", "referrer", "agent", "visitor id",
                     "day of week", "hour of day", "week of year", "day of year", "file type", "worm",
                     "screen dimensions", "screen depth", "domain description", "country", "referrer description",
                     "search engine", "search phrase", "web browser", "operating system", "spider", "size range"});
    x.add_log_field("authenticated user", "flat");
    x.set_options("tsi t");
    create_default_views(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    int with_instructions = 0;
    for (const auto& v : configuration_views(&x.config)) {
        std::string name(v->name.view());
        // Only spaces change, so a view named "day of week" is looked up as
        // VIEW_INSTRUCTIONS_day_of_week.
        for (char& c : name)
            if (c == ' ') c = '_';
        if (!subview_has_element(v->subviews.front().get(), "Instructions")) continue;
        ++with_instructions;
        EXPECT_TRUE(language_variable_exists(x.t, ("VIEW_INSTRUCTIONS_" + name).c_str())) << name;
    }
    // Without this count the loop could skip every view and the test would still pass.
    EXPECT_GT(with_instructions, 25);
    // Made on request only, beside the others.
    EXPECT_TRUE(language_variable_exists(x.t, "VIEW_INSTRUCTIONS_Calendar"));
}

}  // namespace
