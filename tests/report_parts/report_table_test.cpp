// Report tables as a user sees them: the row limit and its remainder row, bars, the
// comma-separated export, summary rows, headings, row labels of logged texts, and the page foot.
#include "control/control_state.h"
#include "report_parts/generate_html_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/language_module.h"
#include "database/database_state.h"
#include "database/field_limit.h"
#include "database/item_tables.h"
#include "database/page_descriptor.h"
#include "page_capture.h"
#include "report_pages/report_pages_state.h"
#include "report_parts/generate_html_row.h"
#include "report_parts/row_label.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "webui/webui_state.h"
#include "views_fixture.h"

namespace {

using descriptor_owner = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;

// A table element of the given type with exactly the listed elements switched on.
struct table_fixture : views_fixture {
    // Members are destroyed in reverse order of declaration, so the descriptor goes first, then
    // the element, then the view and the capture; a new member that points to another belongs
    // below it.
    page_capture page{t};
    view shown{t};
    std::unique_ptr<subview> element;
    descriptor_owner descriptor{nullptr, free_page_descriptor};

    // The order of the steps matters: what is counted and the entry name are set before the
    // element is built, and the view and element are made current before the descriptor is
    // initialised for the thread. The fields listed are the database fields, in index order, so
    // the default gives "page" the number 0.
    table_fixture(const char* type, std::vector<const char*> elements,
                  std::initializer_list<const char*> fields = {"page"})
        : views_fixture(fields) {
        // Hits alone are counted; the flags stand for hits, page views, bandwidth and visitors, in
        // the order recount passes them.
        counting(true, false, false, false);
        set_entry_name_variable(t);
        element = std::make_unique<subview>(t, type);
        // Whatever building the element switched on is dropped, so a test's list is the whole list
        // and an empty list means no optional element at all.
        element->enabled_elements.clear();
        for (const char* name : elements) element->enabled_elements.emplace_back(name);
        set_current_view(t, &shown, 0);
        set_current_subview(t, element.get());
        descriptor.reset(init_page_descriptor(t));
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is recorded and the test runs on. The streamed take_error runs on failure alone, so
        // a pending error is cleared just when it is reported.
        EXPECT_FALSE(t->error_flag) << take_error();
    }
    // The body runs before the members are destroyed, so the thread lets go of the element while
    // it still exists.
    ~table_fixture() { set_current_subview(t, nullptr); }
    // The label cell of the row of one item of the field, as the table writes it.
    std::string row_label_of(int32_t field, const char* item_text, bool go_links = true) {
        const int32_t item = item_number(t, field, item_text);
        // The limit to the one item goes into a copy, so the table's descriptor stays unlimited
        // and can serve as the other argument of write_row_label and for later rows.
        descriptor_owner row(copy_page_descriptor(descriptor.get()), free_page_descriptor);
        set_page_descriptor_limit(row.get(), field, init_field_limit_item(t, field, item));
        write_row_label(t, descriptor.get(), row.get(), field, -1, go_links);
        EXPECT_FALSE(t->error_flag) << take_error();
        return page.take();
    }
    // What the configuration counts, with the element's offered columns following it.
    void recount(bool hits, bool page_views, bool bandwidth, bool visitors) {
        counting(hits, page_views, bandwidth, visitors);
        // The refresh has to follow counting, as it brings the element's columns in line with the
        // new settings. A test that switches on a column of a newly counted value does so after
        // this call.
        refresh_subview_type(element.get(), false, true);
        EXPECT_FALSE(t->error_flag) << take_error();
    }

    // Computed rows labelled by their own texts; the hits count down from the first row.
    static std::vector<report_row> rows(int count, uint32_t first_hits = 100) {
        std::vector<report_row> made(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // The count stops at 1 instead of wrapping below zero, as the subtraction is unsigned:
            // rows(3, 2) gives 2, 1 and 1 hits.
            made[i].values.hits = first_hits > static_cast<uint32_t>(i) ? first_hits - i : 1;
            // The flag makes the row's label come from own_text, so these rows need no items in
            // the database.
            made[i].values.has_own_text = true;
            made[i].values.own_text = sstring(("term " + std::to_string(i + 1)).c_str());
        }
        return made;
    }
    // Maxima and totals are taken over all the rows given, including those the row limit will hold
    // back: rows(3, 30) gives a maximum of 30 and a total of 87. Hits are the one value summed
    // here, so a test of another value must fill its own totals and call write_report_table
    // itself. With no rows both structures keep their initial values.
    std::string write(const std::vector<report_row>& table_rows, int32_t pie_slices = 0) {
        column_maxima maxima;
        report_totals totals;
        for (const report_row& row : table_rows) {
            maxima.hits = std::max(maxima.hits, row.values.hits);
            totals.hits += row.values.hits;
        }
        write_report_table(t, table_rows, descriptor.get(), 0, maxima, totals, pie_slices);
        EXPECT_FALSE(t->error_flag) << take_error();
        return page.take();
    }
};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A remainder row takes a line itself, so one row over the limit is simply written. With a limit
// of 10, 11 rows are all written, while 12 rows give 10 written and 2 held back.
TEST(ReportTable, RowLimitHoldsBackMoreThanOneRowIntoTheRemainderRow) {
    struct Case {
        int rows;
        int written, held_back;
        bool remainder;
    };
    const Case cases[] = {{12, 10, 2, true}, {11, 11, 0, false}, {10, 10, 0, false}, {0, 0, 0, false}};
    for (const Case& each : cases) {
        table_fixture f("search_terms_computed", {"HitsColumn", "RemainderRow"});
        f.element->maxTableRows = 10;
        const std::string page = f.write(table_fixture::rows(each.rows));
        EXPECT_EQ(f.globals.report_pages->table_rows_written, each.written) << each.rows;
        EXPECT_EQ(f.globals.report_pages->table_rows_held_back, each.held_back) << each.rows;
        // The space after "term" keeps the heading "Search terms" out of the count, so this counts
        // data rows and neither the heading nor the remainder row.
        EXPECT_EQ(occurrences(page, "&nbsp;term "), static_cast<size_t>(each.written)) << each.rows;
        EXPECT_EQ(page.find("2 other items") != std::string::npos, each.remainder) << each.rows << page;
        // Looking for the text without its number also catches a remainder row that gives a wrong
        // count, such as "0 other items" for the cases that hold nothing back.
        EXPECT_EQ(page.find("other items") != std::string::npos, each.remainder) << each.rows;
    }
}

TEST(ReportTable, LargestHitsBarIsTheFullNestedTable) {
    for (bool msie : {false, true}) {
        table_fixture f("search_terms_computed", {"HitsColumn", "HitsBarColumn"});
        // The browser kind is read from the request while the table is written, so it is enough to
        // set it after the fixture is built.
        f.globals.control->request.browser_msie = msie;
        const std::string page = f.write(table_fixture::rows(2, 100));
        // The row with the most hits gets the full bar, 100 by 10, or 102 by 12 for MSIE. The
        // whole nested table is compared, as its width and height are repeated in the table, the
        // cell and the spacer and must agree.
        const std::string want =
            msie ? "<td>\n\n<table height=12 width=102 border=1 cellspacing=0 cellpadding=0>\n<tr>\n"
                   "<td bgcolor=\"#6666ff\" width=102 height=12 colspan=102 rowspan=12>"
                   "<spacer type=block width=102 height=12></td>\n</tr></table>\n</td>\n"
                 : "<td>\n\n<table height=10 width=100 border=1 cellspacing=0 cellpadding=0>\n<tr>\n"
                   "<td bgcolor=\"#6666ff\" width=100 height=10 colspan=100 rowspan=10>"
                   "<spacer type=block width=100 height=10></td>\n</tr></table>\n</td>\n";
        EXPECT_NE(page.find(want), std::string::npos) << (msie ? "MSIE" : "other") << "\n" << page;
        // The second row has 99 of 100 hits, so its bar is 99 wide, or 101 for MSIE, which again
        // is two more. The blank after the number makes the whole number match.
        EXPECT_NE(page.find(msie ? "width=101 " : "width=99 "), std::string::npos) << "99 of 100 hits";
    }
}

TEST(ReportTable, RowWithoutValueColumnsStillHasItsBarCell) {
    table_fixture f("search_terms_computed", {});
    const std::string page = f.write(table_fixture::rows(1));
    // Even with no bar switched on, a data row opens and closes its bar cell before the row ends.
    EXPECT_NE(page.find("<td>\n</td>\n</tr>\n"), std::string::npos) << page;
}

TEST(ReportTable, ExportsWriteCommaSeparatedRows) {
    struct Case {
        const char* options;
        size_t lines;     // the heading and the rows; never a summary row
        int held_back;
    };
    // The line counts include the heading: 10 rows shown and the heading make 11, and all 12 rows
    // and the heading make 13. The remainder and totals rows are switched on below, so either of
    // them would raise the count if it were exported.
    const Case cases[] = {
        {"cm export_view_table", 11, 2},  // the rows the page shows
        {"iso exportvisible", 11, 2},
        {"iso exportall", 13, 0},  // every row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        table_fixture f("search_terms_computed", {"HitsColumn", "HitsBarColumn", "RemainderRow", "TotalsRow"});
        f.element->maxTableRows = 10;
        f.set_options(c.options);
        page_buffer exported(f.t, 100);
        // While this pointer is set the table goes to the export buffer as comma-separated text.
        // The buffer is local to the loop, so the pointer is cleared before the buffer goes out of
        // scope.
        f.t->report_pages->export_buffer = &exported;
        std::vector<report_row> rows = table_fixture::rows(12);
        // A number above 999 shows that the export writes plain digits; a grouping comma would
        // split the value into two cells.
        rows[0].values.hits = 1234;
        // A comma inside a label would also split the cell, so the export is expected to put
        // quotes around this label.
        rows[1].values.own_text = "a,b";
        f.write(rows);
        f.t->report_pages->export_buffer = nullptr;
        const std::string text(exported.text());
        // Each cell ends with a comma, the last one too. The bar column is switched on but gets no
        // heading cell, and the hits column is headed "Events".
        EXPECT_EQ(text.substr(0, text.find("\r\n") + 2), "Search terms,Events,\r\n");
        EXPECT_NE(text.find("\r\nterm 1,1234,\r\n\"a,b\",99,\r\n"), std::string::npos) << text;
        EXPECT_EQ(occurrences(text, "\r\n"), c.lines) << text;
        // The count of held-back rows follows the export as well: 12 rows less the 10 shown leaves
        // 2, and exportall ignores the limit and leaves 0.
        EXPECT_EQ(f.globals.report_pages->table_rows_held_back, c.held_back);
    }
}

TEST(ReportTable, SummaryRowsOfTotalsAveragesAndRemainder) {
    table_fixture f("search_terms_computed",
                    {"HitsColumn", "HitsPercentColumn", "RemainderRow", "AveragesRow", "TotalsRow"});
    // With a limit of 1 and three rows two are in excess, enough for a remainder row. Only the row
    // of 30 hits is written as data, so the 29 found further down cannot come from a data row.
    f.element->maxTableRows = 1;
    std::vector<report_row> rows = table_fixture::rows(3, 30);  // 30, 29, 28 hits
    const std::string page = f.write(rows);
    // If the label were missing, find would give npos and substr would throw, so the test fails
    // instead of searching the wrong text. The same holds for the averages and totals below.
    const std::string remainder = page.substr(page.find("2 other items"));
    EXPECT_NE(remainder.find(">57<"), std::string::npos) << "29 + 28 held back";
    // The share is taken of all hits and not of those held back: 57 / 87 is 0.65517, written as
    // 65.52%.
    EXPECT_NE(remainder.find(">65.52%<"), std::string::npos) << "57 of 87";
    const std::string averages = page.substr(page.find("Average"));
    EXPECT_NE(averages.find(">29<"), std::string::npos) << "87 / 3";
    EXPECT_NE(averages.find(">-<"), std::string::npos) << "no average percentage";
    const std::string totals = page.substr(page.find("Total<"));
    EXPECT_NE(totals.find(">87<"), std::string::npos);
    EXPECT_NE(totals.find(">100%<"), std::string::npos);
    // A data row opens its bar cell with a bare td tag, so none may appear from the averages row
    // to the end of the page.
    EXPECT_EQ(page.find("<td>\n", page.find("Average")), std::string::npos) << "summary rows have no bar cell";
}

TEST(ReportTable, AveragesOfAnEmptyTableAreZero) {
    table_fixture f("search_terms_computed", {"HitsColumn", "AveragesRow"});
    // With no rows the average has a divisor of zero, and the cell must show 0.
    const std::string page = f.write({});
    EXPECT_NE(page.find(">0<"), std::string::npos) << page;
}

// Visitors cannot be added up over rows, since one visitor may appear in several of them. Three
// rows of 7 visitors may still be 7 visitors in all and not 21, so the totals row shows the number
// when there is a single row and leaves it out for three.
TEST(ReportTable, TotalsVisitorsShowOnlyForOneRow) {
    for (int count : {1, 3}) {
        table_fixture f("days_of_week_computed", {"VisitorsColumn", "TotalsRow"}, {"page", "visitor id"});
        // The fixture counts hits alone, so visitors have to be counted before their column can be
        // shown.
        f.recount(true, false, false, true);
        std::vector<report_row> rows = table_fixture::rows(count);
        for (report_row& row : rows) row.values.visitors = 7;
        column_maxima maxima;
        report_totals totals;
        // The total is set by hand because the fixture's write sums hits alone, which is also why
        // the table is written directly here.
        totals.visitors = 7;
        write_report_table(f.t, rows, f.descriptor.get(), 0, maxima, totals, 0);
        const std::string page = f.page.take();
        const std::string total_row = page.substr(page.find("Total<"));
        EXPECT_EQ(total_row.find(">7<") != std::string::npos, count == 1) << count << total_row;
    }
}

TEST(ReportTable, LongHeadingIsCut) {
    struct Case {
        int32_t length;
        const char* want;
    };
    // The dots count towards the length: a limit of 8 keeps five letters and adds three dots. The
    // heading has 12 characters, so 40 leaves it whole. A limit below three still gives the three
    // dots, so the result can be longer than the limit.
    const Case cases[] = {{40, ">Search terms<"}, {8, ">Searc...<"}, {2, ">...<"}};
    for (const Case& each : cases) {
        table_fixture f("search_terms_computed", {});
        f.set_options("mtil " + std::to_string(each.length));
        const std::string page = f.write({});
        EXPECT_NE(page.find(each.want), std::string::npos) << each.length << page;
    }
}

TEST(ReportTable, HeadingRowSpansTheBarHeadings) {
    table_fixture f("search_terms_computed", {"RowNumbers", "HitsColumn", "HitsBarColumn"});
    const std::string page = f.write(table_fixture::rows(1));
    // The search is case-sensitive: the headings write rowSpan, while the row number's heading
    // cell writes rowspan even when it is 1, as the next check shows.
    EXPECT_EQ(page.find("rowSpan"), std::string::npos) << "one bar: no span above 1";
    EXPECT_NE(page.find("<tr><td rowspan=\"1\"></td>\n"), std::string::npos) << page;

    // Page views are counted first and their bar is switched on afterwards, so that the refresh in
    // recount cannot undo the change to the list. The table then has two bar headings, stacked in
    // two rows, and the other headings span both.
    f.recount(true, true, false, false);
    f.element->enabled_elements.emplace_back("PageViewsBarColumn");
    const std::string two = f.write(table_fixture::rows(1));
    EXPECT_NE(two.find("rowSpan=\"2\""), std::string::npos) << two;
    EXPECT_NE(two.find("</td></tr>\n<tr>\n<td bgcolor=\"#eaade9\">"), std::string::npos)
        << "the second bar heading opens its own row\n" << two;
}

TEST(ReportTable, FilterRowsOfferTheViewsThatCanShowTheCheckedItems) {
    // The order of the fields fixes their numbers, 0 for page and 1 for hostname, which the
    // cross-reference groups below use.
    table_fixture f("field:page", {"RowNumbers", "FilterCheckboxes", "HitsColumn"}, {"page", "hostname"});
    const int32_t page = 0, host = 1;
    item_number(f.t, page, "/a.html");
    // Each field has a group of its own, so no group holds both. Items checked in a table of pages
    // therefore cannot limit a view of hosts.
    f.globals.database->xref_groups = {xref_group{{page}}, xref_group{{host}}};
    auto& views = configuration_views(&f.config);
    const struct {
        const char* name;
        const char* type;
    } made[] = {{"Pages <b>", "field:page"}, {"Hosts", "field:hostname"}, {"Overview", "overview"}};
    // The order here gives the views their numbers: Pages is 0, Hosts is 1 and Overview is 2,
    // which are the numbers at the end of the option values.
    for (const auto& each : made) {
        views.push_back(std::make_unique<view>(f.t));
        views.back()->name = each.name;
        views.back()->subviews.push_back(std::make_unique<subview>(f.t, each.type));
    }
    // The table has 4 columns here, and the cells of each row must add up to that: 1 + 1 + 2 in
    // the first row, 1 + 3 in the second.
    write_filter_checkbox_rows(f.t, f.descriptor.get(), 4, false);
    ASSERT_FALSE(f.t->error_flag) << f.take_error();
    const std::string page_text = f.page.take();
    EXPECT_TRUE(page_text.starts_with("<tr>\n<td></td>\n<td bgcolor=\"#a0a0a0\">&nbsp;</td>\n<td colspan=2></td>\n"
                                      "</tr>\n<tr>\n<td></td>\n<td colspan=3 bgcolor=\"#a0a0a0\">\n"))
        << page_text;
    // The view's name contains markup and must come out escaped in the text of the option.
    EXPECT_NE(page_text.find("<option value=limit_to_checked_and_switch_to_view_0>"
                             "Show only the checked items in the view Pages &lt;b&gt;\n"),
              std::string::npos)
        << page_text;
    EXPECT_EQ(page_text.find("switch_to_view_1"), std::string::npos) << "hosts share no group with pages";
    EXPECT_EQ(page_text.find("switch_to_view_2"), std::string::npos) << "the overview has no field";
    EXPECT_TRUE(page_text.ends_with("</select></font>\n</td>\n</tr>\n"));
}

// The cells before a data row's label: its number, its colour in the pie chart's legend (white
// beyond the slices drawn) and the check box that names its item.
TEST(ReportTable, LeadingCellsNumberColourAndCheckEachRow) {
    table_fixture f("field:page", {"RowNumbers", "HitsPieChart", "FilterCheckboxes", "HitsColumn"});
    // The colours have to be set up before the table is written, as the legend cells take them
    // from there.
    setup_pie_chart_colors(f.t);
    ASSERT_FALSE(f.t->error_flag) << f.take_error();
    std::vector<report_row> rows(3);
    const char* pages[] = {"/a.html", "/b.html", "/c.html"};
    for (int i = 0; i < 3; ++i) {
        rows[i].item = item_number(f.t, 0, pages[i]);
        rows[i].values.hits = 30 - i;
    }
    // The leading cells of each row, and the legend colour among them.
    auto heads = [&](int32_t pie_slices, std::vector<std::string>& colours) {
        const std::string page = f.write(rows, pie_slices);
        std::vector<std::string> found;
        for (size_t at = page.find("<td align=right>\n"); at != std::string::npos;
             at = page.find("<td align=right>\n", at + 1)) {
            const size_t label = page.find("<td bgcolor=\"#f0f0f0\">", at);
            found.push_back(page.substr(at, label - at));
            // The text searched for has 10 characters and ends in "#", so adding 9 lands on the
            // "#" itself, and 7 characters from there give a colour such as "#ffffff". The number
            // cell has no bgcolor, so the first one found belongs to the legend.
            const size_t colour = page.find("bgcolor=\"#", at) + 9;
            colours.push_back(page.substr(colour, 7));
        }
        return found;
    };
    std::vector<std::string> colours;
    // Two slices for three rows leave the last row beyond the slices, so its colour is the white
    // one used for comparison below.
    const std::vector<std::string> found = heads(2, colours);
    // An exact count also shows that no other cell opens like a number cell. The test stops here
    // if it is wrong, because the loop indexes both vectors.
    ASSERT_EQ(found.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(pages[i]);
        const std::string& head = found[i];
        EXPECT_TRUE(head.starts_with("<td align=right>\n<font ")) << head;
        // The check box carries the item's number and not the row's, so that the submitted form
        // names the item however the table is sorted.
        EXPECT_NE(head.find(">" + std::to_string(i + 1) + "</font></td>\n<td align=center bgcolor=\"" + colours[i] +
                            "\">&nbsp;&nbsp;&nbsp;&nbsp;</td>\n<td bgcolor=\"#a0a0a0\"><input type=checkbox "
                            "name=cgionly_checkedlimititem_" + std::to_string(rows[i].item) + "></td>\n"),
                  std::string::npos)
            << head;
    }
    EXPECT_NE(colours[0], colours[1]);
    EXPECT_NE(colours[1], colours[2]);
    // Beyond the slices, the row's box is the white one: with no slices drawn every row has it.
    std::vector<std::string> white;
    heads(0, white);
    // All three rows are compared with the colour the third row had before, the one beyond the
    // slices.
    EXPECT_EQ(white, std::vector<std::string>(3, colours[2]));
}

TEST(RowLabel, LoggedReferrerIsEscapedAndOnlyWebLinksGo) {
    struct Case {
        const char* referrer;
        const char* want_link;  // null: no go link
    };
    const Case cases[] = {
        {"http://x/\"onmouseover=alert(1)", "<a href=\"http://x/&quot;onmouseover=alert(1)\" target=\"vantrel_go\">"},
        {"javascript:alert(1)", nullptr},
        {"(no referrer)", nullptr},
    };
    for (const Case& each : cases) {
        table_fixture f("field:referrer", {}, {"referrer"});
        const int32_t field = f.globals.special_field_indices[special_field::referrer];
        // The referrer is the only field asked for, so it must have the index 0; a failure here
        // means the database was set up differently.
        ASSERT_EQ(field, 0);
        const std::string page = f.row_label_of(field, each.referrer);
        if (each.want_link) {
            EXPECT_NE(page.find(each.want_link), std::string::npos) << page;
        } else {
            EXPECT_EQ(page.find("vantrel_go"), std::string::npos) << each.referrer << page;
            // Where there is no link to go to, an empty image is still expected in the label.
            EXPECT_NE(page.find("blank.gif"), std::string::npos) << each.referrer;
        }
        EXPECT_EQ(page.find("\"onmouseover"), std::string::npos) << "no raw quote from the log";
        EXPECT_EQ(page.find("<script"), std::string::npos);
    }
}

// An item below the levels the database keeps links to the overview, and its label says why
// (the zoom help link); the flag is the writing thread's and starts clear at every label.
TEST(RowLabel, ItemBelowKeptLevelsGetsZoomHelp) {
    struct Case {
        const char* what;
        int32_t suppress_bottom;
        bool want_zoom;
    };
    const Case cases[] = {
        {"every level kept", 0, false},
        {"item below the kept levels", 1, true},
    };
    for (const Case& each : cases) {
        table_fixture f("field:page", {"Hints"}, {"page"});
        // The zoom help is a link to the documentation, so these links must be switched on for it
        // to appear.
        f.config.show_docs_links_in_stats = true;
        create_default_views(f.t);  // the view a page item links to
        ASSERT_FALSE(f.t->error_flag) << f.take_error();
        // The test's own view and element are made current again, so that the label is written for
        // them whatever creating the default views left current.
        set_current_view(f.t, &f.shown, 0);
        set_current_subview(f.t, f.element.get());
        const int32_t field = f.globals.special_field_indices[special_field::page];
        database_field_at(f.t, field)->includeBottom = false;
        // The two cases differ in this value alone: 0 suppresses no level, while 1 drops the
        // lowest one, which is where the page below lies.
        database_field_at(f.t, field)->suppressBottom = each.suppress_bottom;
        const int32_t item = item_number(f.t, field, "/a/b/c.html");
        descriptor_owner row(copy_page_descriptor(f.descriptor.get()), free_page_descriptor);
        set_page_descriptor_limit(row.get(), field, init_field_limit_item(f.t, field, item));
        write_row_label(f.t, f.descriptor.get(), row.get(), field, -1, false);
        ASSERT_FALSE(f.t->error_flag) << each.what << ": " << f.take_error();
        const std::string page = f.page.take();
        EXPECT_EQ(page.find("faq-zoomfarther") != std::string::npos, each.want_zoom) << each.what << "\n" << page;
        // The link target is checked just for the suppressed item, which has no view of its own
        // level to go to and so leads to the overview.
        if (each.want_zoom) { EXPECT_NE(page.find("+asv+overview"), std::string::npos) << page; }
    }
}

// A host row names the country or kind of its domain when the element shows domain
// descriptions; an IP number, a name of no known domain and an element without them get none.
TEST(RowLabel, HostRowsNameTheirDomainsCountry) {
    struct Case {
        const char* host;
        bool descriptions;
        const char* want_note;  // null: no note
    };
    // The last part of the name decides, and it must match as a whole: "mail.example.co" is
    // Colombia, not the beginning of ".com". A bare domain such as ".de" works like a full host
    // name. The last case repeats the first with descriptions off, so the element is what makes
    // the note appear.
    const Case cases[] = {
        {".de", true, " (Germany)"},
        {"www.example.com", true, " (Commercial)"},
        {"mail.example.co", true, " (Colombia)"},
        {"10.0.0.1", true, nullptr},
        {"printer.xx", true, nullptr},
        {".de", false, nullptr},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.host) + (each.descriptions ? " with" : " without") + " descriptions");
        std::vector<const char*> elements;
        if (each.descriptions) elements.push_back("DomainDescriptions");
        table_fixture f("field:hostname", elements, {"hostname"});
        const int32_t field = f.globals.special_field_indices[special_field::host];
        ASSERT_EQ(field, 0);
        const std::string page = f.row_label_of(field, each.host);
        // The search for the note starts at the host's name, so a bracket earlier in the cell
        // cannot pass for a note.
        const size_t label = page.find(each.host);
        ASSERT_NE(label, std::string::npos) << page;
        if (each.want_note) {
            EXPECT_NE(page.find(each.want_note, label), std::string::npos) << page;
        } else {
            EXPECT_EQ(page.find(" (", label), std::string::npos) << page;
        }
    }
}

TEST(RowLabel, DefaultPageNoteAndExportedLabelIsPlain) {
    table_fixture f("field:page", {}, {"page"});
    const int32_t field = f.globals.special_field_indices[special_field::page];
    // The item has markup in its path and ends in the marker for a default page, so one label
    // shows both the escaping and the note that replaces the marker.
    const int32_t item = item_number(f.t, field, "/a<b>/{default}");
    descriptor_owner row(copy_page_descriptor(f.descriptor.get()), free_page_descriptor);
    set_page_descriptor_limit(row.get(), field, init_field_limit_item(f.t, field, item));
    write_row_label(f.t, f.descriptor.get(), row.get(), field, -1, true);
    ASSERT_FALSE(f.t->error_flag) << f.take_error();
    const std::string page = f.page.take();
    EXPECT_NE(page.find("/a&lt;b&gt;/"), std::string::npos) << page;
    EXPECT_NE(page.find(" <font color=#909090>(default page)</font>"), std::string::npos) << page;
    EXPECT_EQ(page.find("{default}"), std::string::npos);

    page_buffer exported(f.t, 100);
    // The same row is written again, now to the export. The label function leaves the cell open,
    // so end_table_cell is called to add the closing comma.
    f.t->report_pages->export_buffer = &exported;
    write_row_label(f.t, f.descriptor.get(), row.get(), field, -1, true);
    end_table_cell(f.t, false);
    f.t->report_pages->export_buffer = nullptr;
    EXPECT_EQ(std::string(exported.text()), "/a<b>/,") << "neither escaped nor wrapped";
}

TEST(PageFoot, InformationBarByUserAndMode) {
    struct Case {
        const char* what;
        bool administrator, interactive, rebuild;
        std::vector<const char*> present, absent;
    };
    // Update, rebuild and Log Out change something: small forms, never links.
    const char* const update = "name=\"cm\" value=\"ud\"><input type=\"hidden\" name=\"iso\" value=\"view_next\">";
    const char* const rebuild = "name=\"cm\" value=\"cd\"><input type=\"hidden\" name=\"iso\" value=\"view_next\">";
    // Two settings decide what the bar offers. Without interactive use nothing can be clicked, not
    // even for an administrator, and the bar just names the configuration. A viewer gets Log Out
    // but no links to open or administer, and gets the update and rebuild forms only when the
    // configuration lets viewers rebuild.
    const Case cases[] = {
        {"administrator in the browser", true, true, false,
         {"gb+t", "?open+%22my%20site%22\">my site</a>", update, rebuild, "value=\"update\">", "?admin\">admin menu</a>"},
         {"logout", "+cm+ud", "+cm+cd"}},
        {"viewer", false, true, false,
         {"?logout+%22my%20site%22\" method=\"POST\"", "value=\"Log Out\">", "my site"},
         {"?open+", "name=\"cm\"", "+cm+ud", "?admin"}},
        {"viewer who may rebuild", false, true, true, {update, rebuild, "value=\"rebuild\">"}, {"?open+", "+cm+ud", "+cm+cd"}},
        {"static page", true, false, false, {"my site"}, {"gb+t", "?open+", "?admin", "logout", "name=\"cm\""}},
    };
    for (const Case& each : cases) {
        table_fixture f("overview", {"InfoBar"});
        f.config.config_name = "my site";
        f.config.allow_viewers_to_rebuild = each.rebuild;
        f.t->webui->administrator = each.administrator;
        f.globals.interactive = each.interactive;
        write_page_footer(f.t, f.descriptor.get());
        ASSERT_FALSE(f.t->error_flag) << each.what << f.take_error();
        const std::string page = f.page.take();
        for (const char* part : each.present) EXPECT_NE(page.find(part), std::string::npos) << each.what << ": " << part << "\n" << page;
        for (const char* part : each.absent) EXPECT_EQ(page.find(part), std::string::npos) << each.what << ": " << part;
        // Whatever the bar holds, it must close its table before the page ends.
        EXPECT_TRUE(page.ends_with("</tr></table>\n</body>\n</html>\n")) << each.what;
    }
}

TEST(PageFoot, WithoutTheInformationBarOnlyFooterTextsAndTheEnd) {
    table_fixture f("overview", {});
    f.config.page_footer = "<p>{PRODUCT_NAME}</p>\n";
    write_page_footer(f.t, f.descriptor.get());
    // With preprocessing off the footer text is written as configured, so the variable stays in
    // its braces; the second half switches it on and gets the product's name.
    EXPECT_EQ(f.page.take(), "<p>{PRODUCT_NAME}</p>\n</body>\n</html>\n");
    f.config.preprocess_headers_and_footers = true;
    write_page_footer(f.t, f.descriptor.get());
    EXPECT_EQ(f.page.take(), "<p>Vantrel</p>\n</body>\n</html>\n");
}

}  // namespace
