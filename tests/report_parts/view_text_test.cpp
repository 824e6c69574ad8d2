// The view_info section: written and read back, its layout word, reading modes, bad tokens,
// subviews of removed fields; and the default views of a configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/read_config_file.h"
#include "control/control_state.h"
#include "database/xref_groups.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "views_fixture.h"

namespace {

// Configuration text is parsed into the view list, or views are made from the database fields, and
// the resulting list is compared with what is expected. The fixture gives each test its own task
// with seven database fields; their order matters, because the default views follow it and one
// test refers to fields by position. Tests then call read or create_default_views, which both work
// on the same list in the configuration, and look at it through views, view_names and
// first_subview_types. Options and form variables have to be set before create_default_views,
// since they decide which views are made.
struct view_text : views_fixture {
    view_text()
        : views_fixture({"page", "date/time", "hostname", "referrer", "hour of day", "visitor id", "status"}) {}

    // Returns the configuration's own list, not a copy, so a test can clear it, swap it out or
    // edit a view in place.
    std::vector<std::unique_ptr<view>>& views() { return configuration_views(&config); }
    // Gives back the raw error token, or "" when the text was accepted. take_error also clears the
    // error, so the same task can go through several reads in turn.
    std::string read(const std::string& text, config_mode mode = CONFIG_MODE_FILE) {
        parse_config_cstring(t, text.c_str(), "(test)", mode);
        return take_error();
    }
    std::vector<std::string> view_names() {
        std::vector<std::string> out;
        for (const auto& v : views()) out.emplace_back(v->name.view());
        return out;
    }
    // A view without subviews gives "-" instead of being skipped, which keeps the positions here
    // equal to those in views().
    std::vector<std::string> first_subview_types() {
        std::vector<std::string> out;
        for (const auto& v : views()) out.emplace_back(v->subviews.empty() ? "-" : v->subviews[0]->type.view());
        return out;
    }
};

// The sizes are asserted before any indexing. A failed ASSERT leaves only this function, not the
// test that called it.
void expect_same_views(const std::vector<std::unique_ptr<view>>& a, const std::vector<std::unique_ptr<view>>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const view& x = *a[i];
        const view& y = *b[i];
        // Names the view in the message of any failure below, and lasts for one turn of the loop.
        SCOPED_TRACE(std::string(x.name.view()));
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.filter, y.filter);
        EXPECT_EQ(x.expanded, y.expanded);
        ASSERT_EQ(x.subviews.size(), y.subviews.size());
        for (size_t j = 0; j < x.subviews.size(); ++j) {
            const subview& s = *x.subviews[j];
            const subview& u = *y.subviews[j];
            EXPECT_EQ(s.name, u.name);
            EXPECT_EQ(s.type, u.type);
            EXPECT_EQ(s.filter, u.filter);
            EXPECT_EQ(s.show, u.show);
            EXPECT_EQ(s.showOffline, u.showOffline);
            EXPECT_EQ(s.sortBy, u.sortBy);
            EXPECT_EQ(s.enabled_elements, u.enabled_elements);
            EXPECT_EQ(s.maxTableRows, u.maxTableRows);
            EXPECT_EQ(s.maxTableRowsOffline, u.maxTableRowsOffline);
            EXPECT_EQ(s.maxDepthOffline, u.maxDepthOffline);
            EXPECT_EQ(s.expanded, u.expanded);
            EXPECT_EQ(s.offered_elements, u.offered_elements);
        }
    }
}

// Moves the configuration's views out (so a read can fill the list again).
std::vector<std::unique_ptr<view>> take_views(view_text& x) {
    std::vector<std::unique_ptr<view>> out;
    // The swap leaves the configuration with an empty list and the caller as owner of the old
    // views, so whatever the list holds after the next read came from the text.
    out.swap(x.views());
    return out;
}

// Writes the default views as text, reads the text into an emptied list and compares both lists,
// once with the long section name and once with the short one.
TEST(ViewText, DefaultViewsReadBackIdentically) {
    for (bool short_names : {false, true}) {
        view_text x;
        create_default_views(x.t);
        ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
        ASSERT_GT(x.views().size(), 5u);
        // Texts that would end a quoted value or start a comment must survive too.
        x.views()[0]->name = "A \"quoted\" #1 at 100%22";
        x.views()[0]->subviews[0]->name = "it's";
        x.views()[0]->subviews[0]->filter = "matches:a b";
        // SubviewLineLayout shows a new subview written as shown and collapsed. The opposite
        // values here prove that these words are really read and not just left at their defaults.
        // The view and its subview each have an expanded word of their own, so both are set.
        x.views()[1]->subviews[0]->expanded = true;
        x.views()[1]->expanded = true;
        x.views()[1]->subviews[0]->show = false;

        const sstring text = write_view_info(x.t, short_names);
        ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
        EXPECT_TRUE(text.starts_with(short_names ? "vi\n  standard\n" : "view_info\n  standard\n")) << text.text();
        EXPECT_TRUE(text.ends_with("    subview_end\n  view_end")) << text.text();
        // Must come after the writing, which needs the views in the configuration, and before the
        // reading, which fills the list anew.
        const auto written = take_views(x);
        EXPECT_EQ(x.read(text.text()), "");
        expect_same_views(written, x.views());
    }
}

// A configuration text that redefines the fields, filters or groups ends with the default views
// of the new field set, unless it brought views of its own; texts the program composes, texts
// read to list or detect, and texts that change no definition leave the views alone.
TEST(ViewText, RedefiningTextMakesTheDefaultViews) {
    // A null text stands for the one case that is put together at run time, from fields and
    // own_views. The defaults member tells whether the read should end with the default views.
    struct Case {
        const char* name;
        const char* text;
        config_mode mode;
        bool defaults;
    };
    // A view may have no subviews at all: subview_end then follows the view's own words directly.
    const std::string own_views = "view_info standard \"Mine\" inherit collapsed subview_end view_end\n";
    const std::string fields = "database_field_info standard hostname 0 0 false \"\" page 0 0 false \"\" field_end\n";
    // Three rows share the text "log_filters standard filter_end" and differ only in mode: read as
    // a file it brings the default views, read as internal text or as a log format it does not.
    const Case cases[] = {
        {"database fields", "database_field_info standard page 0 0 false \"\" field_end", CONFIG_MODE_FILE, true},
        {"log filters", "log_filters standard filter_end", CONFIG_MODE_FILE, true},
        {"cross-reference groups", "cross_reference_groups page xref_group_end xref_groups_end", CONFIG_MODE_FILE, true},
        {"on the command line", "dfi standard page 0 0 false \"\" field_end", CONFIG_MODE_COMMAND_LINE, true},
        {"fields and views of its own", nullptr, CONFIG_MODE_FILE, false},
        {"an option only", "ch f", CONFIG_MODE_FILE, false},
        {"the program's own text", "log_filters standard filter_end", CONFIG_MODE_INTERNAL, false},
        {"a log format scanned", "log_filters standard filter_end", CONFIG_MODE_LOG_FORMAT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view_text x;
        // Starting from an empty list means that any view found afterwards was made by this read.
        x.views().clear();
        EXPECT_EQ(x.read(c.text ? c.text : fields + own_views, c.mode), "");
        if (!c.defaults) {
            // Only the composed text brings a view, "Mine"; the other cases without defaults must
            // leave the list empty.
            EXPECT_EQ(x.view_names(), c.text ? std::vector<std::string>{} : std::vector<std::string>{"Mine"});
            continue;
        }
        const std::vector<std::string> made = x.view_names();
        // Asserted first because front and back need a list that is not empty, and with two views
        // they are different ones.
        ASSERT_GE(made.size(), 2u);
        EXPECT_EQ(made.front(), "Overview");
        EXPECT_EQ(made.back(), "Single-page summary");
    }
    // The defaults follow the fields the text left: hosts only, once the pages are gone.
    view_text x;
    EXPECT_EQ(x.read("database_field_info standard hostname 0 0 false \"\" field_end"), "");
    const std::vector<std::string> types = x.first_subview_types();
    // Both directions are checked: an empty list would also lack field:page, so the hostname view
    // has to be there as well.
    EXPECT_EQ(std::find(types.begin(), types.end(), "field:page"), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), "field:hostname"), types.end());
}

TEST(ViewText, SubviewLineLayout) {
    view_text x;
    subview s(x.t, "field:hostname");
    s.name = "Hosts";
    s.enabled_elements = {sstring("SortMenu"), sstring("Hints")};
    // With true as the last argument the booleans are written as t, with false they are spelled
    // out, as below. The numbers 10 30 0 are maxTableRows, maxTableRowsOffline and
    // maxDepthOffline, in the order the (defaults) test reads them. The line ends with a space, so
    // another word can follow it.
    EXPECT_EQ(std::string(subview_to_config_text(x.t, &s, true).view()),
              "\"Hosts\" \"field:hostname\" \"inherit\" t t page_views SortMenu,Hints 10 30 0 collapsed ");
    // An empty element list is written as "" and not left out, because the words are told apart by
    // position and the limits would otherwise move up by one.
    s.enabled_elements.clear();
    s.show = false;
    EXPECT_EQ(std::string(subview_to_config_text(x.t, &s, false).view()),
              "\"Hosts\" \"field:hostname\" \"inherit\" false true page_views \"\" 10 30 0 collapsed ");
}

TEST(ViewText, EmptyElementListReadsAsOneEmptyName) {
    view_text x;
    EXPECT_EQ(x.read("view_info standard \"V\" inherit collapsed "
                     "\"S\" \"field:hostname\" \"inherit\" t t entries \"\" 10 20 0 collapsed subview_end view_end"),
              "");
    ASSERT_EQ(x.views().size(), 1u);
    ASSERT_EQ(x.views()[0]->subviews.size(), 1u);
    const subview& s = *x.views()[0]->subviews[0];
    // The quoted empty word gives a list of size 1 holding an empty name, not a list of size 0.
    // Code that wants to know whether a subview has elements should not go by the size alone.
    EXPECT_EQ(s.enabled_elements, std::vector<sstring>{sstring()});
    // The empty name does not count as an element, even though it is in the list.
    EXPECT_FALSE(subview_has_element(&s, ""));
}

TEST(ViewText, DefaultsWordTakesTheTypesElementsAndTheGivenLimits) {
    view_text x;
    EXPECT_EQ(x.read("vi standard \"Top URLs\" inherit collapsed "
                     "\"Top URLs\" \"field:page\" \"inherit\" true true page_views (defaults) 10 20 1 collapsed "
                     "subview_end view_end"),
              "");
    ASSERT_EQ(x.views().size(), 1u);
    ASSERT_EQ(x.views()[0]->subviews.size(), 1u);
    const subview& s = *x.views()[0]->subviews[0];
    // A new subview of the same type serves as the yardstick, so the test needs no change when the
    // default elements of that type do.
    const subview fresh(x.t, "field:page");
    EXPECT_EQ(s.enabled_elements, fresh.enabled_elements);
    // The word (defaults) covers the elements only; the limits 10, 20 and 1 still come from the
    // text.
    EXPECT_EQ(s.maxTableRows, 10);
    EXPECT_EQ(s.maxTableRowsOffline, 20);
    EXPECT_EQ(s.maxDepthOffline, 1);
    EXPECT_EQ(s.name, "Top URLs");
}

TEST(ViewText, EmptySectionClearsTheViews) {
    view_text x;
    create_default_views(x.t);
    // Makes sure there is something to clear, or the last check would prove nothing.
    ASSERT_FALSE(x.views().empty());
    // The section replaces the list even when it names no view. It redefines no fields, filters or
    // groups, so the default views are not made again.
    EXPECT_EQ(x.read("view_info standard view_end"), "");
    EXPECT_TRUE(x.views().empty());
}

TEST(ViewText, ReadingModes) {
    const std::string one_view = "vi standard \"Mine\" inherit collapsed subview_end view_end";
    struct Case {
        const char* what;
        config_mode mode;
        size_t want_views;
    };
    const Case cases[] = {
        {"a configuration file replaces the list", CONFIG_MODE_FILE, 1},
        {"a log format scanned for detection changes nothing", CONFIG_MODE_LOG_FORMAT, 2},
        {"a configuration read to list it changes nothing", CONFIG_MODE_CONFIG_LIST, 2},
    };
    for (const Case& c : cases) {
        view_text x;
        // Two views to start with make the outcomes distinct: 1 means the list was replaced, 2
        // that it was left alone, and 3 would mean that the new view was appended.
        EXPECT_EQ(x.read("vi standard \"A\" inherit collapsed subview_end \"B\" inherit collapsed subview_end view_end"), "");
        // The modes that change nothing must still accept the text without an error.
        EXPECT_EQ(x.read(one_view, c.mode), "") << c.what;
        EXPECT_EQ(x.views().size(), c.want_views) << c.what;
    }
}

TEST(ViewText, Errors) {
    struct Case {
        const char* what;
        const char* text;
        const char* error;
        // The views left after the error. A failed read is not rolled back, so this depends on how
        // far it got.
        std::vector<std::string> views_after;
    };
    // A wrong layout word stops the read before the old list is touched, so "Old" remains. In the
    // second case "Old" is already gone and "Good" complete when the bad boolean turns up inside
    // "Bad", so only "Good" is left. In the third the first view itself fails, which leaves
    // nothing.
    const Case cases[] = {
        {"another layout word", "vi extended \"X\" inherit collapsed subview_end view_end", "{ERROR_INVALID_VI_LAYOUT}",
         {"Old"}},
        {"a boolean that is no boolean",
         "vi standard \"Good\" inherit collapsed subview_end \"Bad\" inherit collapsed "
         "\"S\" \"overview\" \"inherit\" yes t entries \"\" 10 20 0 collapsed subview_end view_end",
         "{ERROR_UNEXPECTED_CONFIG_TOKEN}", {"Good"}},
        {"a negative limit",
         "vi standard \"Bad\" inherit collapsed "
         "\"S\" \"overview\" \"inherit\" t t entries \"\" -1 20 0 collapsed subview_end view_end",
         "{ERROR_LESS_THAN_MIN}", {}},
    };
    for (const Case& c : cases) {
        view_text x;
        EXPECT_EQ(x.read("vi standard \"Old\" inherit collapsed subview_end view_end"), "");
        const std::string raised = x.read(c.text);
        // Only the leading token is compared; anything the raised text carries after it is
        // ignored.
        EXPECT_EQ(raised.substr(0, std::string(c.error).size()), c.error) << c.what;
        EXPECT_EQ(x.view_names(), c.views_after) << c.what;
    }
    view_text x;
    // Calls the parser directly because read always passes "(test)" as the source name, and here
    // the name itself is checked: it ends up in PARAM1 for the error message.
    parse_config_cstring(x.t, "vi odd view_end", "(source)", CONFIG_MODE_FILE);
    EXPECT_EQ(get_language_variable(x.t, "PARAM1"), "(source)");
}

TEST(ViewText, SubviewOfARemovedFieldIsDropped) {
    view_text x;
    // The unknown field raises no error. All words of its subview still have to be consumed, or
    // the reading of "Paths" would start in the wrong place.
    EXPECT_EQ(x.read("vi standard \"V\" inherit collapsed "
                     "\"Gone\" \"field:removed\" \"inherit\" t t entries \"\" 10 20 0 collapsed "
                     "\"Paths\" \"field:path\" \"inherit\" t t entries \"\" 10 20 0 collapsed "
                     "subview_end view_end"),
              "");
    ASSERT_EQ(x.views().size(), 1u);
    ASSERT_EQ(x.views()[0]->subviews.size(), 1u);
    EXPECT_EQ(x.views()[0]->subviews[0]->name, "Paths");
}

TEST(ViewText, FindSubviewOfType) {
    view_text x;
    create_default_views(x.t);
    sstring subview_name, view_name;
    EXPECT_TRUE(find_subview_of_type(x.t, "field:hostname", subview_name, view_name));
    // The summary view at the end also has a subview named hostname, so this expects the field's
    // own view to be the one reported.
    EXPECT_EQ(view_name, "hostname");
    EXPECT_FALSE(find_subview_of_type(x.t, "field:nothing", subview_name, view_name));
}

// ---- Default views ----

TEST(DefaultViews, OrderAndTypes) {
    view_text x;
    create_default_views(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    // The types follow the order of the fixture's fields: page gives two views, date/time the
    // graph, two tables and four computed views, referrer its table and the search terms. The
    // visitor id field gives no view here, and there is no calendar, because cgionly_xref_datetime
    // is not set.
    const std::vector<std::string> types = {
        "overview",
        "field:page",            // top pages
        "field:page",            // the page field itself
        "date_graph",
        "field:date/time",       // top days
        "field:date/time",
        "days_of_week_computed", "average_days_of_week", "hours_of_day_computed", "average_hours_of_day",
        "field:hostname",
        "field:referrer",        "search_terms_computed",
        "field:hour of day",
        "field:status",
        "date_graph",            // the summary view starts with the date graph
    };
    EXPECT_EQ(x.first_subview_types(), types);
    // Runs parallel to the types above, one name for each of the 16 views.
    const std::vector<std::string> names = {
        "Overview", "Top pages", "Top pages/directories", "Graphs of traffic over time", "Top days", "date/time",
        "Top weekdays (C)", "Top weekdays, avg. (C)", "Top hours (C)", "Top hours, average (C)", "hostname",
        "referrer", "Top search terms (C)", "hour of day", "status", "Single-page summary"};
    EXPECT_EQ(x.view_names(), names);
    // Top pages and top days show only bottom-level items; the field's own view keeps its defaults.
    EXPECT_TRUE(subview_has_element(x.views()[1]->subviews[0].get(), "OnlyBottomLevelItems"));
    EXPECT_EQ(x.views()[1]->subviews[0]->name, "Top pages");
    EXPECT_EQ(x.views()[1]->subviews[0]->filter, "inherit");
}

TEST(DefaultViews, CalendarBrokenLinksAndSessionsWhenPossible) {
    view_text x;
    // This form variable is what brings in the calendar view. It has to be set before the default
    // views are made.
    x.globals.control->request.cgi_variables[sstring("cgionly_xref_datetime")] = sstring("t");
    x.set_options("tsi t");
    // The numbers are positions in the fixture's field list, where page is 0 and status is 6.
    // Reordering that list would cross-reference other fields.
    set_fields_cross_referenced(x.t, 0, 6, true);  // page and status
    create_default_views(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    const std::vector<std::string> types = x.first_subview_types();
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[0], "calendar");
    EXPECT_EQ(x.view_names()[3], "Broken links (404s)");
    const subview& broken = *x.views()[3]->subviews[0];
    EXPECT_EQ(broken.filter, "incremental,singlefilter:server response:404");
    EXPECT_TRUE(subview_has_element(&broken, "FieldLimits"));
    // The last entry is the first subview of the summary view, so it is left out: from end - 8 up
    // to end - 1 are the seven session types.
    const std::vector<std::string> tail(types.end() - 8, types.end() - 1);
    EXPECT_EQ(tail, (std::vector<std::string>{"sessions_summary", "session_paths", "session_page_paths", "entry_pages",
                                              "exit_pages", "time_per_page", "sessions"}));

    // The form may turn session tracking off.
    view_text off;
    // The option is on, but the form's value f takes precedence, so no sessions view may appear.
    off.set_options("tsi t");
    off.globals.control->request.cgi_variables[sstring("tsi")] = sstring("f");
    create_default_views(off.t);
    for (const std::string& type : off.first_subview_types()) EXPECT_NE(type, "sessions");
}

TEST(DefaultViews, MissingFieldsGiveNoViewsOfTheirs) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> fields;
        int32_t suppress_bottom;  // of the date/time field
        std::vector<std::string> types;
    };
    // The last type in each row is the first subview of the summary: the date graph, or field:page
    // when there is no date/time field. A suppressBottom of 3 removes the two hours views but
    // keeps the weekday ones; 2 removes those as well, while both field:date/time tables stay.
    const Case cases[] = {
        {"no page field", {"date/time", "hostname"}, 0,
         {"calendar", "overview", "date_graph", "field:date/time", "field:date/time", "days_of_week_computed",
          "average_days_of_week", "hours_of_day_computed", "average_hours_of_day", "field:hostname", "date_graph"}},
        {"no date/time field", {"page", "hostname"}, 0,
         {"overview", "field:page", "field:page", "field:hostname", "field:page"}},
        {"days kept, hours not", {"date/time"}, 3,
         {"calendar", "overview", "date_graph", "field:date/time", "field:date/time", "days_of_week_computed",
          "average_days_of_week", "date_graph"}},
        {"months only", {"date/time"}, 2, {"calendar", "overview", "date_graph", "field:date/time", "field:date/time", "date_graph"}},
    };
    for (const Case& c : cases) {
        views_fixture x(c.fields);
        // Set in every case, yet the row without a date/time field expects no calendar: the
        // variable alone is not enough.
        x.globals.control->request.cgi_variables[sstring("cgionly_xref_datetime")] = sstring("t");
        // Zero means that the field keeps the value it was created with.
        if (c.suppress_bottom) {
            // The fixture records the special field indices after adding the database fields, so
            // the index is valid here without knowing the position.
            const int32_t f = x.globals.special_field_indices[special_field::date_time];
            database_field_at(x.t, f)->suppressBottom = c.suppress_bottom;
        }
        create_default_views(x.t);
        ASSERT_FALSE(x.t->error_flag) << c.what << ": " << error_message_text(x.t);
        std::vector<std::string> types;
        for (const auto& v : configuration_views(&x.config)) types.emplace_back(v->subviews[0]->type.view());
        EXPECT_EQ(types, c.types) << c.what;
    }
}

TEST(DefaultViews, SummaryViewHoldsSmallTablesOfEveryField) {
    view_text x;
    // Session tracking is on so that the expected list can end with the session tables.
    x.set_options("tsi t");
    create_default_views(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    const view& summary = *x.views().back();
    EXPECT_EQ(summary.name, "Single-page summary");
    std::vector<std::string> names;
    for (const auto& s : summary.subviews) {
        names.emplace_back(s->name.view());
        for (const char* off : {"HitsPieChart", "PageViewsPieChart", "SortMenu", "TotalsRow", "Instructions"})
            EXPECT_FALSE(subview_has_element(s.get(), off)) << s->name.text() << " " << off;
        // The hour of day table gets 24 rows so that a whole day fits; the others stop at 10.
        EXPECT_EQ(s->maxTableRows, s->has_role(subview_role::hour_of_day) ? 24 : 10) << s->name.text();
        EXPECT_EQ(s->filter, "inherit");
    }
    // Overview, search terms and the computed weekday and hour views have no table here, so the
    // list is shorter than that of the views.
    EXPECT_EQ(names, (std::vector<std::string>{"Graphs of traffic over time", "Top pages", "Top pages/directories",
                                               "Top days", "hostname", "referrer", "hour of day", "status",
                                               "Entry pages", "Exit pages", "Time spent per page", "Session ID"}));
    // Subview 1 is "Top pages", which keeps its restriction to bottom-level items in the summary
    // too.
    EXPECT_TRUE(subview_has_element(summary.subviews[1].get(), "OnlyBottomLevelItems"));
}

}  // namespace
