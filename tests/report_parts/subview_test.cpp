// Subviews: type defaults, offered and enabled elements, row limits and the element queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "config/language_module.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "views_fixture.h"

namespace {

// The position of a name here is its database field number, in the same order as the list given to
// the field_views constructor. The label tests index both by one number, so a field added or moved
// in one list must be changed in the other.
const char* const all_fields[] = {"page",        "date/time",  "hostname",    "referrer",  "web browser",
                                  "hour of day", "day of week", "week of year", "visitor id", "country code"};

// Gives the tests ten fields whose order fixes the field numbers they expect: page is 0, date/time
// 1, hostname 2, referrer 3 and web browser 4. Reordering the list breaks the tests that check
// numbers or ask for labels by number.
struct field_views : views_fixture {
    field_views()
        : views_fixture({"page", "date/time", "hostname", "referrer", "web browser", "hour of day", "day of week",
                         "week of year", "visitor id", "country code"}) {}
};

// Copies each sstring into a std::string, so that a whole list can be compared, order included,
// with expectations written as plain string vectors.
std::vector<std::string> names(const std::vector<sstring>& list) {
    std::vector<std::string> out;
    for (const sstring& s : list) out.emplace_back(s.view());
    return out;
}

// Looks for the exact text in the raw list. It neither resolves labels nor asks whether the
// element is offered, so it can find an element for which subview_has_element answers false.
bool has(const std::vector<sstring>& list, const char* name) {
    return std::find(list.begin(), list.end(), sstring(name)) != list.end();
}

TEST(Subview, NewDefaultSubviewIsAnOverview) {
    views_fixture x;
    // Both settings are tried because the default sort key depends on them: page_views when page
    // views are counted, entries when they are not.
    for (bool page_views : {true, false}) {
        // The flags stand for hits, page views, bandwidth and visitors, in that order. They are
        // set before the subview is constructed because the constructor works out the defaults
        // from them.
        x.counting(true, page_views, false, false);
        subview s(x.t);
        ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
        EXPECT_EQ(s.name, "Untitled");
        EXPECT_EQ(s.type, "overview");
        EXPECT_EQ(s.filter, "inherit");
        EXPECT_TRUE(s.show);
        EXPECT_TRUE(s.showOffline);
        EXPECT_EQ(s.sortBy, page_views ? "page_views" : "entries");
        EXPECT_EQ(s.maxTableRows, 10);
        EXPECT_EQ(s.maxTableRowsOffline, 20);
        EXPECT_EQ(s.maxDepthOffline, 0);
        ASSERT_FALSE(s.offered_elements.empty());
        // Checks the place as well as the presence: AllOverviewData has to be the last element
        // offered.
        EXPECT_EQ(s.offered_elements.back(), "AllOverviewData");
        EXPECT_FALSE(has(s.offered_elements, "SortMenu"));
        EXPECT_FALSE(has(s.offered_elements, "HitsColumn")) << "the overview has no table columns";
        EXPECT_TRUE(s.is(subview_type::overview));
        EXPECT_FALSE(s.table_rows);
    }
}

TEST(Subview, RowLimitsFollowTheFieldRoleOrType) {
    field_views x;
    struct Case {
        const char* type;
        int32_t interactive, offline;
    };
    // Computed types share the limits of the field they are worked out from, so hours give 24 and
    // days of the week 7 in both modes. Types without a limit of their own, such as sessions or a
    // field that does not exist, get 10 rows interactively and 20 offline.
    const Case cases[] = {
        {"field:hour of day", 24, 24},      {"hours_of_day_computed", 24, 24}, {"average_hours_of_day", 24, 24},
        {"field:week of year", 52, 52},     {"field:day of week", 7, 7},       {"days_of_week_computed", 7, 7},
        {"field:page", 10, 10},            {"field:hostname", 10, 30},
        {"field:referrer", 10, 30},         {"field:web browser", 10, 10},     {"search_terms_computed", 10, 50},
        {"session_paths", 10, 10},          {"field:country code", 10, 20},    {"field:date/time", 10, 20},
        {"field:no such field", 10, 20},    {"sessions", 10, 20},
    };
    for (const Case& c : cases) {
        subview s(x.t, c.type);
        ASSERT_FALSE(x.t->error_flag) << c.type << ": " << error_message_text(x.t);
        EXPECT_EQ(s.maxTableRows, c.interactive) << c.type;
        EXPECT_EQ(s.maxTableRowsOffline, c.offline) << c.type;
        // The limit is picked when subview_row_limit is called, not when the subview is made, so
        // one subview answers for both modes. A hostname table gives 10 here and 30 once the flag
        // is false. The flag is put back because the next case uses the same fixture.
        x.globals.interactive = true;
        EXPECT_EQ(subview_row_limit(&s), c.interactive) << c.type;
        x.globals.interactive = false;
        EXPECT_EQ(subview_row_limit(&s), c.offline) << c.type;
        x.globals.interactive = true;
    }
}

TEST(Subview, TypeDefaultsOfSortShowAndDepth) {
    field_views x;
    struct Case {
        const char* type;
        const char* sort;
        bool show_offline;
        int32_t depth;
    };
    // No counting call comes first, so page_views as the sort key rests on the options the fixture
    // starts with. Types based on time sort chronologically instead, and the calendar is the one
    // case here with a depth other than 0.
    const Case cases[] = {
        {"time_per_page", "total_time_spent", true, 0},
        {"field:day of week", "chronologically", true, 0},
        {"date_graph", "chronologically", true, 0},
        {"calendar", "page_views", false, 1},
        {"session_page_paths", "page_views", false, 0},
        {"field:hostname", "page_views", true, 0},
    };
    for (const Case& c : cases) {
        subview s(x.t, c.type);
        EXPECT_EQ(s.sortBy, c.sort) << c.type;
        EXPECT_EQ(s.showOffline, c.show_offline) << c.type;
        EXPECT_EQ(s.maxDepthOffline, c.depth) << c.type;
        EXPECT_EQ(s.filter, "inherit") << c.type;
    }
}

TEST(Subview, DateGraphOffersItsGraphsAndNoTableColumns) {
    field_views x;
    struct Case {
        bool bandwidth, visitors;
        std::vector<std::string> offered, enabled;
    };
    // Elements that both cases offer whatever is counted. The lists are compared in order, so this
    // block has to stay between the graph elements and the closing SortMenu.
    const std::vector<std::string> always = {"Instructions", "Hints",         "FieldLimits",
                                             "ViewMenu",     "ViewSidebar",   "ViewTitle",
                                             "ShowHideMenus", "ShowHideScopeCheckbox", "InfoBar"};
    // Takes head by value and appends to that copy, so calls can be nested to join three parts
    // without changing the shared list.
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // Counting bandwidth and visitors adds their graphs to the offered list after the page view
    // graphs. Of the added elements only the two bar graphs are enabled by default; the cumulative
    // graphs and the percentile information are offered but start hidden.
    const Case cases[] = {
        {false, false,
         with(with({"OnlyBottomLevelItems", "HitsBarGraph", "HitsCumulativeGraph", "HitsEquation", "PageViewsBarGraph",
                    "PageViewsCumulativeGraph"},
                   always),
              {"SortMenu"}),
         {"ViewSidebar", "HitsBarGraph", "HitsCumulativeGraph", "HitsEquation", "OnlyBottomLevelItems", "Instructions",
          "Hints", "FieldLimits", "ShowHideMenus", "InfoBar", "SortMenu"}},
        {true, true,
         with(with({"OnlyBottomLevelItems", "HitsBarGraph", "HitsCumulativeGraph", "HitsEquation", "PageViewsBarGraph",
                    "PageViewsCumulativeGraph", "95thPercentileInfo", "BytesBarGraph", "BytesCumulativeGraph",
                    "VisitorsBarGraph", "VisitorsCumulativeGraph"},
                   always),
              {"SortMenu"}),
         {"ViewSidebar", "HitsBarGraph", "HitsCumulativeGraph", "HitsEquation", "BytesBarGraph", "VisitorsBarGraph",
          "OnlyBottomLevelItems", "Instructions", "Hints", "FieldLimits", "ShowHideMenus", "InfoBar", "SortMenu"}},
    };
    for (const Case& c : cases) {
        // The options change before each construction, so that every case gets a subview whose
        // lists were worked out under its own flags.
        x.counting(true, true, c.bandwidth, c.visitors);
        subview s(x.t, "date_graph");
        EXPECT_EQ(names(s.offered_elements), c.offered) << c.bandwidth;
        EXPECT_EQ(names(s.enabled_elements), c.enabled) << c.bandwidth;
    }
}

TEST(Subview, FieldTablesOfferByRole) {
    field_views x;
    // Everything is counted, so an element missing below is missing because of the type and not
    // because of the options. Search terms, for example, offer no visitors column although
    // visitors are counted.
    x.counting(true, true, true, true);
    struct Case {
        const char* type;
        std::vector<const char*> offered, not_offered;
    };
    const Case cases[] = {
        {"field:page", {"HitsColumn", "BytesPieChart", "VisitorsColumn", "FilterCheckboxes", "OnlyBottomLevelItems"},
         {"Weekdays", "DomainDescriptions", "AllOverviewData"}},
        {"field:hostname", {"DomainDescriptions", "OnlyBottomLevelItems", "MoreFewerAllLinks"}, {"Weekdays"}},
        {"field:date/time", {"Weekdays", "AveragesRow", "OnlyBottomLevelItems"}, {"DomainDescriptions"}},
        {"field:country code", {"FilterCheckboxes", "AveragesRow"}, {"OnlyBottomLevelItems"}},
        // A field the database does not have: still a field table, but no level cut.
        {"field:no such field", {"FilterCheckboxes", "ParenthesizedItems"}, {"OnlyBottomLevelItems"}},
        {"search_terms_computed", {"HitsColumn", "BytesColumn"}, {"VisitorsColumn", "FilterCheckboxes"}},
        {"entry_pages", {"SessionsColumn", "RowNumbers"}, {"HitsColumn", "BytesColumn"}},
        {"sessions", {"PageViewsColumn", "VisitorIDColumn", "SortMenu"}, {"HitsColumn", "BytesColumn"}},
        {"calendar", {"InfoBar"}, {"SortMenu", "MoreFewerAllLinks", "RowNumbers", "RemainderRow"}},
    };
    for (const Case& c : cases) {
        subview s(x.t, c.type);
        for (const char* name : c.offered) EXPECT_TRUE(subview_offers_element(&s, name)) << c.type << " " << name;
        for (const char* name : c.not_offered) EXPECT_FALSE(subview_offers_element(&s, name)) << c.type << " " << name;
    }
    subview missing(x.t, "field:no such field");
    // The two members answer different questions: field_type says that the type is written as a
    // field, while database_field says whether such a field was found, with -1 for none. Code that
    // indexes fields has to check the number, not the flag.
    EXPECT_EQ(missing.database_field, -1);
    EXPECT_TRUE(missing.field_type);
    subview path(x.t, "field:path");
    EXPECT_EQ(path.database_field, 0) << "path is looked up as page";
}

TEST(Subview, HitsOnlyEnablesEachHitsColumnOnceSoHidingRemovesIt) {
    field_views x;
    // Hits are the only thing counted here, which is the case where the hits column could be
    // enabled both as a column of its own and as the table's main one.
    x.counting(true, false, false, false);
    subview s(x.t, "field:hostname");
    // Counting, rather than just finding, would show a second entry. With two entries, a removal
    // that takes out one would leave the column visible.
    EXPECT_EQ(std::count(s.enabled_elements.begin(), s.enabled_elements.end(), sstring("HitsColumn")), 1);
    set_subview_element_enabled(&s, "HitsColumn", false);
    EXPECT_FALSE(subview_has_element(&s, "HitsColumn"));
}

TEST(Subview, ElementsByNameOrLabel) {
    field_views x;
    subview s(x.t, "field:hostname");
    // Labels name the element they stand for, names stay names, other texts come back unchanged.
    EXPECT_EQ(view_element_name_from_label(&s, "domain descriptions"), "DomainDescriptions");
    EXPECT_EQ(view_element_name_from_label(&s, "SortMenu"), "SortMenu");
    // The label is matched against the elements this subview offers. Weekdays belongs to date/time
    // tables, so for a host table the text matches nothing and is returned as it came.
    EXPECT_EQ(view_element_name_from_label(&s, "weekdays"), "weekdays") << "not offered to a host table";
    EXPECT_EQ(view_element_name_from_label(&s, "page views pie chart"), "PageViewsPieChart");

    set_subview_element_enabled(&s, "sort menu", false);
    EXPECT_FALSE(subview_has_element(&s, "SortMenu"));
    set_subview_element_enabled(&s, "sort menu", true);
    // The element is already on from the call before, which used its label. Enabling it again by
    // name must find that same entry, so the count below stays at 1.
    set_subview_element_enabled(&s, "SortMenu", true);
    EXPECT_EQ(std::count(s.enabled_elements.begin(), s.enabled_elements.end(), sstring("SortMenu")), 1);
    EXPECT_TRUE(subview_has_element(&s, "sort menu"));

    // An unknown name may sit in the list; it is never offered.
    set_subview_element_enabled(&s, "NoSuchElement", true);
    EXPECT_FALSE(subview_has_element(&s, "NoSuchElement"));
}

TEST(Subview, ChangingTheTypeWithoutDefaultsKeepsTheEnabledList) {
    field_views x;
    subview s(x.t, "field:hostname");
    ASSERT_TRUE(subview_has_element(&s, "PageViewsColumn"));
    // A copy, not a reference, because the comparison after the refresh needs the list as it was
    // for the hostname type.
    const std::vector<sstring> enabled = s.enabled_elements;
    s.type = "date_graph";
    // The first flag asks for the defaults of the new type and the second for keeping the name.
    // With both false the stored lists and limits stay, while the offered elements and the roles
    // are worked out again from the type.
    ASSERT_TRUE(refresh_subview_type(&s, false, false));
    EXPECT_EQ(s.enabled_elements, enabled);
    EXPECT_EQ(s.maxTableRowsOffline, 30) << "limits stay too";
    EXPECT_FALSE(subview_has_element(&s, "PageViewsColumn")) << "enabled but no longer offered";
    EXPECT_TRUE(s.is(subview_type::date_graph));
    EXPECT_FALSE(s.has_role(subview_role::host));

    // With defaults and identity kept, the name stays but the elements follow the new type.
    s.name = "Mine";
    // Now the defaults are applied, so the enabled list is replaced: the table's page views column
    // goes and the bar graph of the date graph arrives. The second flag protects the name set just
    // above.
    ASSERT_TRUE(refresh_subview_type(&s, true, true));
    EXPECT_EQ(s.name, "Mine");
    EXPECT_FALSE(has(s.enabled_elements, "PageViewsColumn"));
    EXPECT_TRUE(has(s.enabled_elements, "HitsBarGraph"));
}

TEST(Subview, SortKeyFromLabel) {
    field_views x;
    subview s(x.t, "field:hostname");
    struct Case {
        const char* sort_by;
        const char* want;
    };
    const Case cases[] = {{"by page views", "page_views"},
                          {"page_views", "page_views"},
                          {"reverse chronologically", "reverse_chronologically"},
                          {"something else", "something else"}};
    for (const Case& c : cases) {
        // Set anew for each case because sort_key_from_label rewrites this member in place. A
        // label becomes its key, a key stays as it is, and a text that is neither is left alone.
        s.sortBy = c.sort_by;
        sort_key_from_label(&s);
        EXPECT_EQ(s.sortBy, c.want) << c.sort_by;
    }
}

TEST(Subview, DatabaseFieldOfComputedTypes) {
    field_views x;
    struct Case {
        const char* type;
        int32_t want;
    };
    // The numbers are positions in the fixture's field list. Search terms come from the referrer,
    // field 3; hours, days and the date graph come from date/time, field 1. The overview and a
    // field that is not there give -1.
    const Case cases[] = {{"field:hostname", 2},        {"search_terms_computed", 3}, {"average_days_of_week", 1},
                          {"hours_of_day_computed", 1}, {"date_graph", 1},            {"overview", -1},
                          {"field:gone", -1}};
    for (const Case& c : cases) {
        subview s(x.t, c.type);
        EXPECT_EQ(subview_database_field(&s), c.want) << c.type;
    }
}

TEST(Subview, FieldTypeFoundOnlyWhileTheDatabaseIsOpen) {
    // The false leaves the database closed. Field numbers are looked up in the open database, so
    // hostname, second in this list, gives -1 instead of 1, although its role is still known.
    views_fixture closed({"page", "hostname"}, false);
    subview s(closed.t, "field:hostname");
    EXPECT_EQ(s.database_field, -1);
    EXPECT_TRUE(s.has_role(subview_role::host)) << "roles come from the configuration";
}

// Labels given again while reading views are those worked out afresh: a changed wording, and a
// field's own label that shows the FIELD of the label before it, are never taken from before.
TEST(Subview, RememberedFieldLabelsFollowTheLanguageVariables) {
    field_views x;
    const int32_t count = static_cast<int32_t>(std::size(all_fields));
    // Asks for the labels in field order and copies each text at once. The order counts, because
    // making a generic label sets the FIELD variable, which a later label may show.
    auto labels = [&] {
        std::vector<std::string> out;
        for (int32_t n = 0; n < count; ++n) out.emplace_back(field_view_label(x.t, n).view());
        return out;
    };
    auto field_variable = [&] { return std::string(get_language_variable(x.t, "FIELD").view()); };
    // The reference texts are made before any memo exists, and the value left in FIELD is noted
    // right after them. Taken inside the scope they would only compare the memo with itself.
    const std::vector<std::string> fresh = labels();
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    const std::string field_after = field_variable();
    {
        const view_label_memo_scope memo(x.t);
        // The first pass meets an empty memo and the second one meets labels already asked for.
        // Both have to give the reference texts, and FIELD must end up as it did without a memo.
        EXPECT_EQ(labels(), fresh);
        EXPECT_EQ(labels(), fresh) << "given again";
        EXPECT_EQ(field_variable(), field_after) << "FIELD names the last generic label's field";

        // The wording is changed while the memo is alive. The label of field 2 was already given
        // with the old wording, so "the hostname" can appear only if the change is noticed.
        set_language_markup_variable(x.t, "VIEW_LABEL_FOR_GENERIC_FIELD", "the {FIELD}");
        EXPECT_EQ(std::string(field_view_label(x.t, 2).view()), "the hostname");
        // From here hostname has a label of its own that shows FIELD without setting it, so its
        // text depends on which generic label was made before it.
        set_language_markup_variable(x.t, "VIEW_LABEL_FOR_FIELD_hostname", "after {FIELD}");
        // Referrer comes round a second time so that a hostname label kept from either earlier
        // case would show. After field 3 the text must be "after referrer", after field 4 "after
        // web browser", and then "after referrer" again.
        const struct {
            int32_t before;
            const char* want;
        } cases[] = {{3, "after referrer"}, {4, "after web browser"}, {3, "after referrer"}};
        for (const auto& c : cases) {
            // This check also prepares the next one: asking for the generic label sets FIELD to
            // that field, and the hostname label read afterwards shows it. Swapping the two lines
            // would change the result.
            EXPECT_EQ(std::string(field_view_label(x.t, c.before).view()), "the " + std::string(all_fields[c.before]));
            EXPECT_EQ(std::string(field_view_label(x.t, 2).view()), c.want);
        }
    }
    // Without the scope the same texts come out.
    EXPECT_EQ(std::string(field_view_label(x.t, 4).view()), "the web browser");
    // Relies on the line before it, which left FIELD at web browser. The memo has ended with its
    // block, so this label is worked out without it.
    EXPECT_EQ(std::string(field_view_label(x.t, 2).view()), "after web browser");
}

// Under a memo the roles' labels are taken from it and FIELD is set once, after the last role:
// the roles found, and the FIELD left, are those of subviews made without one. A field's own label
// that shows FIELD makes the order of the settings matter.
TEST(Subview, RolesUnderAMemoAreThoseWorkedOutAfresh) {
    field_views x;
    set_language_markup_variable(x.t, "VIEW_LABEL_FOR_FIELD_hostname", "after {FIELD}");
    // Mixes type names, field types and a field that does not exist. The labels of the fields are
    // added below, so that both ways of writing a type go through the role lookup.
    std::vector<std::string> types = {"field:hostname", "field:page", "overview", "date_graph", "field:gone"};
    for (int32_t n = 0; n < static_cast<int32_t>(std::size(all_fields)); ++n)
        types.emplace_back(field_view_label(x.t, n).view());
    // The hostname label as it reads while FIELD holds page. Whether it matches therefore depends
    // on the value of FIELD at the moment the roles are worked out.
    types.emplace_back("after page");
    // Makes the subviews one after another and records the value of FIELD after each. Both the
    // roles and this side effect are compared, since the FIELD left by one subview can affect the
    // next.
    auto roles = [&] {
        std::vector<std::string> out;
        for (const std::string& type : types) {
            subview s(x.t, type.c_str());
            std::string flags = type + " ";
            // One digit for each role number from 0 up to subview_role::count, so two strings are
            // equal only if the role sets are.
            for (int32_t r = 0; r < subview_role::count; ++r) flags += s.has_role(r) ? '1' : '0';
            out.push_back(flags + " FIELD=" + std::string(get_language_variable(x.t, "FIELD").view()));
        }
        return out;
    };
    // Has to be worked out before the memo below is made, since that memo then lasts to the end of
    // the test.
    const std::vector<std::string> fresh = roles();
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    const view_label_memo_scope memo(x.t);
    EXPECT_EQ(roles(), fresh);
    EXPECT_EQ(roles(), fresh) << "given again";
}

TEST(Subview, CopyKeepsTheStoredMembers) {
    field_views x;
    subview s(x.t, "field:hostname");
    // The members set here differ from what the type gives by default, so a copy rebuilt from the
    // type alone would fail. The offline limit is left at the default of 30 for hosts and must be
    // carried over too.
    s.name = "Hosts";
    s.filter = "nofilters";
    s.maxTableRows = 3;
    s.enabled_elements = {sstring("SortMenu")};
    std::unique_ptr<subview> copy = copy_subview(s);
    EXPECT_EQ(copy->name, "Hosts");
    EXPECT_EQ(copy->type, "field:hostname");
    EXPECT_EQ(copy->filter, "nofilters");
    EXPECT_EQ(copy->maxTableRows, 3);
    EXPECT_EQ(copy->maxTableRowsOffline, 30);
    EXPECT_EQ(names(copy->enabled_elements), std::vector<std::string>{"SortMenu"});
    EXPECT_EQ(copy->offered_elements, s.offered_elements);
    // Works out the derived members of the copy from its type before its role is asked for. Both
    // flags are false, so the stored members are not reset to defaults.
    ASSERT_TRUE(refresh_subview_type(copy.get(), false, false));
    EXPECT_TRUE(copy->has_role(subview_role::host));
}

TEST(Subview, CurrentSubview) {
    field_views x;
    // With no current subview set, the call raises an error but still returns a usable overview,
    // so the caller has something to read. take_error collects the message, and the flag must be
    // clear at the end of the test.
    subview* spare = get_current_subview(x.t);
    EXPECT_EQ(x.take_error(), "{ERROR_INTERNAL_MISC}");
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(spare->type, "overview");

    subview s(x.t, "field:page");
    set_current_subview(x.t, &s);
    // Compares addresses: the state hands back the very object it was given, not a copy, so a
    // subview has to live as long as it is the current one.
    EXPECT_EQ(get_current_subview(x.t), &s);
    EXPECT_FALSE(x.t->error_flag);
}

TEST(View, VisibleSubviewDependsOnTheMode) {
    views_fixture x;
    view v(x.t);
    EXPECT_EQ(v.filter, "inherit");
    EXPECT_FALSE(view_has_visible_subview(&v)) << "no subviews";
    v.subviews.push_back(std::make_unique<subview>(x.t, "calendar"));  // shown interactively only
    EXPECT_TRUE(view_has_visible_subview(&v));
    x.globals.interactive = false;
    EXPECT_FALSE(view_has_visible_subview(&v));
    x.globals.interactive = true;

    // duplicate returns the base type of the tree editor's objects. The cast down is valid because
    // duplicating a view yields a view.
    std::unique_ptr<tree_object> copy = v.duplicate();
    auto* copied = static_cast<view*>(copy.get());
    ASSERT_EQ(copied->subviews.size(), 1u);
    EXPECT_EQ(copied->subviews[0]->type, "calendar");
    // The addresses must differ, since each view owns its subviews. Editing the copy must not
    // reach the original.
    EXPECT_NE(copied->subviews[0].get(), v.subviews[0].get());
}

}  // namespace
