// The view editor: the cells a view writes into the tree editor, the fields they submit coming
// back through the view's attribute setter, and showing or hiding an element from a report page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "page_capture.h"
#include "report_parts/subview.h"
#include "report_parts/subview_menus.h"
#include "report_parts/view.h"
#include "views_fixture.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

// Four fields are enough for the editor's lists. The visitor id is among them because the type
// select has to leave it out.
struct editor_fixture : views_fixture {
    editor_fixture() : views_fixture({"page", "date/time", "hostname", "visitor id"}) {}

    // A view with subviews of these types; subview n is named "S<n>".
    view* add_view(const char* name, std::initializer_list<const char*> types) {
        // The view is built completely and then moved into the configuration, which owns it from
        // then on. The returned pointer is to the view itself and not to its place in the list, so
        // it stays good when a test adds further views.
        auto v = std::make_unique<view>(t);
        v->name = name;
        int n = 0;
        for (const char* type : types) {
            auto s = std::make_unique<subview>(t, type);
            s->name = ("S" + std::to_string(n++)).c_str();
            v->subviews.push_back(std::move(s));
        }
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        configuration_views(&config).push_back(std::move(v));
        return configuration_views(&config).back().get();
    }
    // The database counts as built: its directory holds its "config" file.
    void database_built() {
        // The closing slash is needed, because the file name is simply appended and the
        // configuration stores the directory in this form.
        const std::string directory = data.scratch.path + "/db/";
        std::filesystem::create_directories(directory);
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement.
        std::ofstream(directory + "config") << "built\n";
        config.database_directory = directory.c_str();
    }
    // Captures what the view writes and returns it. The number is the view's place in the tree and
    // appears in the names of its controls: with 3, the name field is treevar_view_name_3. The
    // capture has to exist before the view writes.
    std::string editor_html(view* v, int32_t number) {
        page_capture page(t);
        v->write_editor_html(t, "view", number);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        return page.take();
    }
};

// Moves on by one character after each match, so overlapping occurrences would be counted as well.
size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Only the start of the tag, up to the quote that closes the name, so it matches whatever
// attributes follow.
std::string button(const std::string& name) { return "<input type=\"image\" name=\"" + name + "\""; }

// The text of the select named name, up to its end.
std::string select_named(const std::string& html, const std::string& name) {
    // An absent select gives an empty text, in which searches for missing options succeed
    // trivially. Tests that expect something to be absent should therefore also look for something
    // present.
    const size_t start = html.find("<select name=\"" + name + "\"");
    if (start == std::string::npos) return "";
    return html.substr(start, html.find("</select>", start) - start);
}

TEST(ViewEditor, CollapsedViewShowsItsEscapedNameOnly) {
    editor_fixture x;
    view* v = x.add_view("Hosts <b>\"now\"", {"field:hostname"});
    // A view starts collapsed, and the comparison is with the whole output, so any control written
    // for a closed view would fail it. The characters <, > and the quotes must arrive escaped.
    EXPECT_EQ(x.editor_html(v, 0), "</td><td><b>Hosts &lt;b&gt;&quot;now&quot;</b>\n");
}

TEST(ViewEditor, ViewWithoutSubviewsOffersOnlyTheRowsThatMakeOne) {
    editor_fixture x;
    view* v = x.add_view("Empty", {});
    v->expanded = true;
    const std::string html = x.editor_html(v, 3);
    // Searching backwards from position 0 can match at the start only, so this asks whether the
    // text begins with the closing tag.
    EXPECT_EQ(html.rfind("</td>", 0), 0u) << "the editor's button cell is closed first";
    EXPECT_NE(html.find("name=\"treevar_view_name_3\" value=\"Empty\""), std::string::npos) << html;
    // The filters row, expand every, collapse every, the spacer and the create row.
    EXPECT_EQ(count_of(html, "<tr>"), 5u) << html;
    EXPECT_NE(html.find(button("expand every subview (3)")), std::string::npos) << html;
    EXPECT_NE(html.find(button("collapse every subview (3)")), std::string::npos);
    // The address is the view and then the subview. There is no subview 0 yet, but the button
    // carries that address all the same.
    EXPECT_NE(html.find(button("duplicate this subview (3,0)")), std::string::npos) << "makes the first subview";
    EXPECT_NE(html.find("Click here to create a new subview"), std::string::npos);
    EXPECT_EQ(html.find("delete this"), std::string::npos);
}

TEST(ViewEditor, SubviewRowsCarryTheirButtonsAndTheTargetAnchor) {
    editor_fixture x;
    // This view puts Second at place 1, matching the number passed to the editor below, and gives
    // a target at (0,1) another view to refer to.
    x.add_view("First", {"overview"});
    view* v = x.add_view("Second", {"overview", "field:hostname", "date_graph"});
    v->expanded = true;
    // Opening the middle subview leaves a closed one on each side, so rows of both kinds are
    // checked in one page.
    v->subviews[1]->expanded = true;

    struct Case {
        int32_t index, subindex;
        bool anchored;
    };
    // The anchor needs both parts of the address to match. The second case has the right subview
    // number in another view, and the third names the view without a subview.
    for (const Case& c : {Case{1, 1, true}, Case{0, 1, false}, Case{1, -1, false}}) {
        x.t->webui->tree_target_index = c.index;
        x.t->webui->tree_target_subindex = c.subindex;
        const std::string html = x.editor_html(v, 1);
        for (const char* address : {"(1,0)", "(1,1)", "(1,2)"}) {
            EXPECT_NE(html.find(button(std::string("delete this subview ") + address)), std::string::npos) << address;
            EXPECT_NE(html.find(button(std::string("duplicate this subview ") + address)), std::string::npos) << address;
        }
        EXPECT_NE(html.find(button("lower this subview (1,0)")), std::string::npos);
        EXPECT_NE(html.find(button("lower this subview (1,1)")), std::string::npos);
        EXPECT_EQ(html.find("lower this subview (1,2)"), std::string::npos) << "the last one has a blank instead";
        // The parentheses are escaped here because button puts the name into the pattern
        // unchanged. The directory of the image is left open, while its size and file name are
        // fixed.
        EXPECT_TRUE(std::regex_search(html, std::regex(button("expand this subview \\(1,0\\)") +
                                                       " border=\"0\" width=\"14\" height=\"12\" src=\"[^\"]*right14.gif\">")))
            << html;
        EXPECT_NE(html.find(button("collapse this subview (1,1)")), std::string::npos);
        EXPECT_NE(html.find(button("duplicate this subview (1,2)")), std::string::npos);
        // Only the open subview shows its controls; the closed ones show their names.
        EXPECT_EQ(count_of(html, "treevar_view_type_"), 1u);
        EXPECT_NE(html.find("name=\"treevar_view_type_1,1\""), std::string::npos);
        EXPECT_NE(html.find("</td><td><b>S0</b></td></tr>\n"), std::string::npos) << html;
        const size_t anchor = html.find("<a name=\"target\">");
        EXPECT_EQ(anchor != std::string::npos, c.anchored) << c.index << "," << c.subindex;
        if (c.anchored) {
            EXPECT_EQ(count_of(html, "<a name=\"target\">"), 1u);
            // The anchor stands inside the target's own row, after its delete button and before
            // its collapse button. If the delete button were missing, its position would be the
            // largest possible number and this comparison would fail.
            EXPECT_LT(html.find(button("delete this subview (1,1)")), anchor);
            EXPECT_GT(html.find(button("collapse this subview (1,1)")), anchor);
        }
    }
}

TEST(ViewEditor, TypeAndSortSelectsOfferWhatTheSubviewCanBe) {
    editor_fixture x;
    view* v = x.add_view("V", {"date_graph", "field:hostname"});
    v->expanded = true;
    // A closed subview writes no selects, so both are opened before the page is made.
    for (auto& s : v->subviews) s->expanded = true;
    const std::string html = x.editor_html(v, 0);

    const std::string types = select_named(html, "treevar_view_type_0,1");
    ASSERT_FALSE(types.empty()) << html;
    EXPECT_NE(types.find("onChange=\"document.optionsForm.submit();\""), std::string::npos);
    EXPECT_NE(types.find("<option selected>hostname\n"), std::string::npos) << types;
    EXPECT_NE(types.find(">Top hours (C)\n"), std::string::npos) << types;
    EXPECT_EQ(types.find("visitor id"), std::string::npos) << "the visitor id is no table of its own";
    EXPECT_EQ(types.find("value="), std::string::npos) << "the browser submits each option's text";
    // The option for the date graph carries a name, not a value, so the browser still submits its
    // text as it does for the other types.
    EXPECT_NE(select_named(html, "treevar_view_type_0,0").find("<option name=\"date_graph\" selected>"),
              std::string::npos);

    // The sort keys a date graph and a host table offer; the editor's options submit their labels.
    const std::string graph_sort = select_named(html, "treevar_view_sortBy_0,0");
    EXPECT_EQ(count_of(graph_sort, "<option"), 2u) << graph_sort;
    // The bracket and space before the word matter: "chronologically" alone would also be found
    // inside "reverse chronologically".
    EXPECT_NE(graph_sort.find("<option selected> chronologically\n"), std::string::npos) << graph_sort;
    EXPECT_NE(graph_sort.find("> reverse chronologically\n"), std::string::npos);
    const std::string host_sort = select_named(html, "treevar_view_sortBy_0,1");
    EXPECT_NE(host_sort.find("> alphabetically\n"), std::string::npos) << host_sort;
    EXPECT_EQ(host_sort.find("chronologically"), std::string::npos);
    EXPECT_EQ(host_sort.find("value="), std::string::npos);

    // Hidden elements are in parentheses.
    const std::string toggles = select_named(html, "treevar_view_toggleviewelement_0,1");
    // Unlike the type and sort selects, this one submits the element's name as a value and shows
    // its label as text. That keeps the parentheses around hidden elements out of what is sent
    // back.
    EXPECT_NE(toggles.find("<option value=\"SortMenu\">\nsort menu\n"), std::string::npos) << toggles;
    EXPECT_NE(toggles.find("<option value=\"RowNumbers\">\n"), std::string::npos);
    // The pie chart is off by default, so its label is in parentheses. The pattern leaves the
    // wording of the label open.
    EXPECT_TRUE(std::regex_search(toggles, std::regex("value=\"HitsPieChart\">\n\\([^)]+\\)\n"))) << toggles;
}

TEST(ViewEditor, FiltersRowDescribesTheFilterOnceTheDatabaseIsBuilt) {
    struct Case {
        const char* what;
        bool built;
        const char* view_filter;
        const char* want;
        bool edit_link;
    };
    // Without a database, even a view with a filter of its own shows the fixed text, and the cell
    // ends there with no link for editing. Once it is built, the filter is put into words and its
    // pattern is escaped.
    const Case cases[] = {
        {"no database yet", false, "matches:page:*.gif", "(unavailable until database is built)</td>", false},
        {"inherited", true, "inherit", "(use the enclosing page's filters)", true},
        {"no filters", true, "nofilters", "(none)", true},
        {"a pattern, escaped", true, "matches:page:<b>*", "page matches &lt;b&gt;*", true},
    };
    for (const Case& c : cases) {
        editor_fixture x;
        if (c.built) x.database_built();
        view* v = x.add_view("V", {});
        v->expanded = true;
        v->filter = c.view_filter;
        const std::string html = x.editor_html(v, 4);
        EXPECT_NE(html.find(std::string("Filters:</td><td>") + c.want), std::string::npos) << c.what << "\n" << html;
        // Compares whether the link was found with what the case expects, so the case without a
        // link is tested too. The 4 is the view's number.
        EXPECT_EQ(html.find("<a href=\"JavaScript:editViewFilters('4');\">&nbsp;&nbsp;&nbsp;&nbsp;(edit)</a>") !=
                      std::string::npos,
                  c.edit_link)
            << c.what;
    }
}

// What a browser sends back from every control of an open subview reaches the subview: the
// tree editor takes the attribute between the second and third "_" and the address after it.
TEST(ViewEditor, EveryFieldOfAnOpenSubviewComesBackThroughSetAttribute) {
    // Opens the second subview alone, so all subview fields on the page must carry the address
    // 2,1. The first one stays closed and serves to show that nothing leaks into it.
    editor_fixture x;
    view* v = x.add_view("Old", {"overview", "field:hostname"});
    v->expanded = true;
    v->subviews[1]->expanded = true;
    const std::string html = x.editor_html(v, 2);

    // The values are what a browser would send, labels included. The numbers test the reading as
    // well: " 12 rows" must give 12 and "-2" keeps its sign.
    const std::map<std::string, std::string> submitted = {
        {"name", "New name"},        {"type", "Top hours (C)"},   {"sortBy", "reverse chronologically"},
        {"toggleviewelement", "SortMenu"}, {"maxTableRows", "7"}, {"maxTableRowsOffline", " 12 rows"},
        {"maxDepthOffline", "-2"},   {"show", "false"},           {"showOffline", "false"},
    };
    std::map<std::string, int> seen;
    // Takes a field name apart: treevar_view_sortBy_2,1 gives sortBy, 2 and 1. The comma and the
    // last number are missing in the view's own field, which is then given the subview number -1.
    const std::regex field("name=\"treevar_view_([A-Za-z]+)_([0-9]+)(,([0-9]+))?\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), field); it != std::sregex_iterator(); ++it) {
        const std::string attribute = (*it)[1];
        ASSERT_EQ((*it)[2], "2");
        const int32_t sub = (*it)[4].matched ? std::stoi((*it)[4]) : -1;
        if (sub == -1) {
            EXPECT_EQ(attribute, "name");
            v->set_attribute(x.t, "name", "Renamed", -1);
            continue;
        }
        EXPECT_EQ(sub, 1);
        // Stops at a control that has no value prepared above. A field newly added to the editor
        // therefore fails here until the map has an entry for it.
        ASSERT_TRUE(submitted.count(attribute)) << "unexpected field " << attribute;
        // A check box's hidden "false" comes once; its box only when ticked.
        if (seen[attribute]++ == 0) v->set_attribute(x.t, attribute.c_str(), submitted.at(attribute).c_str(), sub);
        EXPECT_FALSE(x.t->error_flag) << attribute << ": " << error_message_text(x.t);
    }
    // Together with the check inside the loop this makes the match exact: the page has no field
    // outside the map, and nothing in the map is missing from the page.
    EXPECT_EQ(seen.size(), submitted.size());
    EXPECT_EQ(seen["show"], 2) << "a hidden false and the box";

    EXPECT_EQ(v->name, "Renamed");
    const subview& s = *v->subviews[1];
    EXPECT_EQ(s.name, "New name");
    EXPECT_EQ(s.type, "hours_of_day_computed");
    EXPECT_EQ(s.sortBy, "reverse_chronologically");
    EXPECT_FALSE(subview_has_element(&s, "SortMenu"));
    EXPECT_EQ(s.maxTableRows, 7);
    EXPECT_EQ(s.maxTableRowsOffline, 12);
    EXPECT_EQ(s.maxDepthOffline, -2);
    EXPECT_FALSE(s.show);
    EXPECT_FALSE(s.showOffline);
    EXPECT_EQ(v->subviews[0]->name, "S0") << "the other subview is untouched";
}

TEST(ViewAttributes, ValuesAreReadAsTheControlsSendThem) {
    struct Case {
        const char* attribute;
        const char* value;
        int32_t subview;
        const char* want_name;  // the view's and the subview's names after the call
        const char* want_sub_name;
        int32_t want_rows;
        bool want_show;
    };
    // Each case starts from a view V with one host subview S0, whose defaults are 10 rows and
    // shown. A column that still reads V, S0, 10 or true therefore means that the call left that
    // member alone.
    const Case cases[] = {
        {"name", "Mine", -1, "Mine", "S0", 10, true},
        {"show", "true", -1, "V", "S0", 10, true},         // only a view's name is its own
        {"name", "Mine", 0, "V", "Mine", 10, true},
        {"name", "Mine", 5, "V", "S0", 10, true},          // no such subview: nothing
        {"maxTableRows", "abc", 0, "V", "S0", 0, true},     // no digits read as 0
        {"maxTableRows", "  42x", 0, "V", "S0", 42, true},
        {"show", "false", 0, "V", "S0", 10, false},
        {"show", "on", 0, "V", "S0", 10, false},            // only "true" is true
        {"noSuchAttribute", "1", 0, "V", "S0", 10, true},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, because the call changes the view and the expected values
        // assume the starting state.
        editor_fixture x;
        view* v = x.add_view("V", {"field:hostname"});
        v->set_attribute(x.t, c.attribute, c.value, c.subview);
        EXPECT_FALSE(x.t->error_flag) << c.attribute << "=" << c.value;
        const subview& s = *v->subviews[0];
        EXPECT_EQ(v->name, c.want_name) << c.attribute << "=" << c.value;
        EXPECT_EQ(s.name, c.want_sub_name) << c.attribute << "=" << c.value;
        EXPECT_EQ(s.maxTableRows, c.want_rows) << c.attribute << "=" << c.value;
        EXPECT_EQ(s.show, c.want_show) << c.attribute << "=" << c.value;
    }
}

TEST(ViewAttributes, TypeIsChosenByLabelAndAnUnknownLabelKeepsIt) {
    struct Case {
        const char* label;
        const char* want_type;
        bool refused;
    };
    // Labels of computed types, fields and graphs all lead to the stored type name. A refused text
    // leaves the overview in place.
    const Case cases[] = {
        {"Top hours (C)", "hours_of_day_computed", false},
        {"hostname", "field:hostname", false},
        {"Graphs of traffic over time", "date_graph", false},
        {"hours_of_day_computed", "overview", true},  // a type name is not its label
        {"", "overview", true},
    };
    for (const Case& c : cases) {
        editor_fixture x;
        view* v = x.add_view("V", {"overview"});
        v->set_attribute(x.t, "type", c.label, 0);
        // Fetches the raised error for both outcomes. A case that is accepted must not contain the
        // unknown type message, and a refused one must.
        const std::string raised = x.take_error();
        EXPECT_EQ(raised.find("{ERROR_UNKNOWN_SUBVIEW_TYPE}") != std::string::npos, c.refused) << c.label << raised;
        const subview& s = *v->subviews[0];
        EXPECT_EQ(s.type, c.want_type) << c.label;
        // The derived members follow the stored type.
        EXPECT_EQ(s.field_type, std::string(c.want_type).starts_with("field:")) << c.label;
    }
}

TEST(ViewAttributes, ToggleSwitchesOnlyOfferedElements) {
    editor_fixture x;
    view* v = x.add_view("V", {"field:hostname"});
    subview* s = v->subviews[0].get();
    // One element starts on and the other off, so the toggles below are tried in both directions.
    ASSERT_TRUE(subview_has_element(s, "SortMenu"));
    ASSERT_FALSE(subview_has_element(s, "HitsPieChart"));
    const std::vector<sstring> before = s->enabled_elements;

    v->set_attribute(x.t, "toggleviewelement", "SortMenu", 0);
    EXPECT_FALSE(subview_has_element(s, "SortMenu"));
    v->set_attribute(x.t, "toggleviewelement", "HitsPieChart", 0);
    EXPECT_TRUE(subview_has_element(s, "HitsPieChart"));
    v->set_attribute(x.t, "toggleviewelement", "SortMenu", 0);
    EXPECT_TRUE(subview_has_element(s, "SortMenu"));
    v->set_attribute(x.t, "toggleviewelement", "HitsPieChart", 0);

    // The empty first option and names the type does not offer change nothing.
    v->set_attribute(x.t, "toggleviewelement", "", 0);
    v->set_attribute(x.t, "toggleviewelement", "Weekdays", 0);
    v->set_attribute(x.t, "toggleviewelement", "NoSuchElement", 0);
    EXPECT_FALSE(x.t->error_flag);
    // Each of the two elements was toggled twice, so the same set must remain. Both copies are
    // sorted because an element switched on again need not return to its old place in the list.
    std::vector<sstring> after = s->enabled_elements, sorted_before = before;
    std::sort(after.begin(), after.end());
    std::sort(sorted_before.begin(), sorted_before.end());
    EXPECT_EQ(after, sorted_before);
}

// The options menu of a report page: with show_hide_menus_affect_all_views on, a choice reaches
// every subview of every view that offers the element.
TEST(ViewElementMenu, HidingAnElementReachesEveryViewThatOffersIt) {
    // Runs with the option on and then off. The current subview changes in both runs, while the
    // one in the other view is hidden only in the first.
    for (bool every_view : {true, false}) {
        editor_fixture x;
        x.set_options(every_view ? "shmaav t" : "shmaav f");
        view* hosts = x.add_view("Hosts", {"field:hostname"});
        view* pages = x.add_view("Pages", {"field:page", "overview"});
        subview* current = hosts->subviews[0].get();
        subview* other = pages->subviews[0].get();
        subview* overview = pages->subviews[1].get();
        // show_view_element acts on the current subview, so one has to be set before the first
        // call.
        set_current_subview(x.t, current);
        ASSERT_TRUE(subview_has_element(other, "PageViewsPieChart"));
        const std::vector<sstring> overview_before = overview->enabled_elements;

        // By label, as a page may name it.
        EXPECT_TRUE(show_view_element(x.t, false, "page views pie chart"));
        EXPECT_FALSE(x.t->error_flag) << error_message_text(x.t);
        EXPECT_FALSE(subview_has_element(current, "PageViewsPieChart"));
        EXPECT_EQ(subview_has_element(other, "PageViewsPieChart"), !every_view) << every_view;
        EXPECT_EQ(overview->enabled_elements, overview_before) << "the overview offers no pie";

        // Switches the element on again, by name this time. With the option off it was never
        // hidden in the other view, so it must be enabled there in both runs.
        EXPECT_TRUE(show_view_element(x.t, true, "PageViewsPieChart"));
        EXPECT_TRUE(subview_has_element(current, "PageViewsPieChart"));
        EXPECT_TRUE(subview_has_element(other, "PageViewsPieChart"));

        // A word no subview offers switches nothing, so nothing needs saving.
        EXPECT_FALSE(show_view_element(x.t, true, "NoSuchElement"));
        EXPECT_EQ(std::count(current->enabled_elements.begin(), current->enabled_elements.end(), sstring("NoSuchElement")),
                  0);
        // The current subview belongs to a view in this fixture's configuration, so the pointer is
        // cleared before the fixture goes at the end of the loop body.
        set_current_subview(x.t, nullptr);
    }
}

}  // namespace
