// The overview element over a small database: its totals, days and averages against a count
// made here over the same entries, the box for filtered data, and its rows in a table export.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "report_pages/dated_database.h"
#include "report_pages/report_elements.h"
#include "report_pages/report_pages_state.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/subview.h"

namespace {

// The rows of an overview as (label, value) pairs, tags and blanks around the texts removed.
std::vector<std::pair<std::string, std::string>> overview_rows(const std::string& page) {
    // Drops tags and line breaks character by character. Each piece passed in starts at a tag's
    // opening bracket, so beginning outside a tag is right.
    auto plain = [](const std::string& html) {
        std::string text;
        bool in_tag = false;
        for (char c : html) {
            if (c == '<') in_tag = true;
            else if (c == '>') in_tag = false;
            else if (!in_tag && c != '\n') text += c;
        }
        return text;
    };
    std::vector<std::pair<std::string, std::string>> rows;
    for (size_t at = page.find("<tr><td>\n"); at != std::string::npos; at = page.find("<tr><td>\n", at + 1)) {
        const size_t middle = page.find("</td>\n<td>\n", at);
        // If the middle was not found, this search starts past the end of the text and fails too,
        // so a cut-off row ends the loop instead of giving a wrong pair.
        const size_t end = page.find("</td></tr>\n", middle);
        if (middle == std::string::npos || end == std::string::npos) break;
        std::string label = plain(page.substr(at, middle - at));
        // One closing colon is removed, so that "Total hits:" is looked up as "Total hits".
        if (!label.empty() && label.back() == ':') label.pop_back();
        rows.emplace_back(label, plain(page.substr(middle, end - middle)));
    }
    return rows;
}

// Returns the first row with that label. A missing row gives a text naming the label, so a failed
// comparison shows which row was absent.
std::string value_of(const std::vector<std::pair<std::string, std::string>>& rows, const std::string& label) {
    for (const auto& [l, v] : rows)
        if (l == label) return v;
    return "(no row " + label + ")";
}

// Makes an overview subview the current one for the life of the database. The report state holds
// only a raw pointer to it, which the destructor clears before the member that owns the subview is
// destroyed.
struct overview_database : dated_database {
    std::unique_ptr<subview> element;
    overview_database() {
        element = std::make_unique<subview>(t, "overview");
        f.ctx.globals.report_parts->current_subview = element.get();
        set_language_variable(t, "ENTRY_NAME", "hit");
    }
    ~overview_database() { f.ctx.globals.report_parts->current_subview = nullptr; }
    // Takes the text out of the page buffer after writing, so a test can call this twice and get
    // each page by itself.
    std::string overview(page_descriptor* d) {
        write_overview(t, d);
        EXPECT_EQ(error(), "");
        return take_page();
    }
};

// Builds a log, tallies the expected figures from the same lines in plain containers, and compares
// them with the overview of all data and then of a single day.
TEST(Overview, ShowsTheTotalsThatTheEntriesAddUpTo) {
    overview_database db;
    // The "log": 40 entries over 1 to 3 March 2026, four visitors, sizes that differ.
    struct line {
        std::string when, visitor;
        uint64_t bytes;
    };
    std::vector<line> log;
    for (int n = 0; n < 40; ++n) {
        // The day cycles through 1, 2 and 3, so 40 entries give 14 on the first day and 13 on each
        // of the others.
        char when[32];
        std::snprintf(when, sizeof when, "%02d/Mar/2026 %02d:%02d:00", 1 + n % 3, n % 24, n % 60);
        // Visitors 0 to 3 appear on the first two days and 4 to 7 on the third, which makes 8
        // different visitors. Sizes run from 10 to 88 in steps of 2, 1960 bytes in all.
        log.push_back({when, "visitor" + std::to_string(n % 4 + (n % 3 == 2 ? 4 : 0)), 10u + n * 2u});
    }
    uint64_t bytes = 0;
    std::set<std::string> visitors;
    std::map<int, std::set<std::string>> visitors_of_day;
    for (const line& l : log) {
        db.add(l.when.c_str(), 1, "(no search phrase)", l.bytes, l.visitor.c_str());
        bytes += l.bytes;
        visitors.insert(l.visitor);
        // The first two characters are the day, so "02/Mar/2026" files the visitor under 2.
        visitors_of_day[std::stoi(l.when.substr(0, 2))].insert(l.visitor);
    }
    db.finish();
    size_t visitor_days = 0;
    // Each day has 4 visitors, so the sum is 12 and the daily average 12 / 3 = 4. Dividing the 8
    // different visitors by 3 would give 2, which is how the check tells the two ways of counting
    // apart.
    for (const auto& [day, who] : visitors_of_day) visitor_days += who.size();

    auto all = db.descriptor();
    const std::string page = db.overview(all.get());
    const auto rows = overview_rows(page);
    ASSERT_FALSE(rows.empty()) << page;
    EXPECT_EQ(rows[0].first, "Total hits");
    EXPECT_EQ(rows[0].second, "40");
    EXPECT_EQ(value_of(rows, "Total page views"), "40");
    EXPECT_EQ(value_of(rows, "Total visitors"), std::to_string(visitors.size()));
    EXPECT_EQ(value_of(rows, "Total bytes transferred"), std::to_string(bytes) + " bytes");
    EXPECT_EQ(value_of(rows, "Starting day"), "01/Mar/2026");
    EXPECT_EQ(value_of(rows, "Ending day"), "03/Mar/2026");
    EXPECT_EQ(value_of(rows, "Total days covered"), "3");
    // 40 hits over 3 days are 13.33, shown without the fraction.
    EXPECT_EQ(value_of(rows, "Average hits per day"), "13");
    EXPECT_EQ(value_of(rows, "Average visitors per day"), std::to_string(visitor_days / 3))
        << "a visitor of several days counts on each";
    EXPECT_EQ(page.find("for the filtered data"), std::string::npos) << "no filter, no box";

    // Limited to one day: the box is written once, and the day is the whole period.
    auto one_day = db.descriptor("02/Mar/2026 __:__:__");
    const std::string filtered = db.overview(one_day.get());
    const auto day_rows = overview_rows(filtered);
    EXPECT_EQ(value_of(day_rows, "Starting day"), "02/Mar/2026");
    EXPECT_EQ(value_of(day_rows, "Ending day"), "02/Mar/2026");
    EXPECT_EQ(value_of(day_rows, "Total days covered"), "1");
    const size_t box = filtered.find("for the filtered data");
    ASSERT_NE(box, std::string::npos) << filtered;
    EXPECT_EQ(filtered.find("for the filtered data", box + 1), std::string::npos);
}

TEST(Overview, NoVisitorsShowADashAndNoDataShowsNoDays) {
    overview_database db;
    // An index of -1 takes the visitor role away from the field. No entry is added either, so
    // finish() writes an empty database.
    db.f.ctx.globals.special_field_indices[special_field::visitor_id] = -1;
    db.finish();
    auto all = db.descriptor();
    const auto rows = overview_rows(db.overview(all.get()));
    EXPECT_EQ(value_of(rows, "Total visitors"), "-");
    // The period still counts as one day when nothing was logged, although its starting day has no
    // date to show.
    EXPECT_EQ(value_of(rows, "Total days covered"), "1");
    EXPECT_EQ(value_of(rows, "Starting day"), "not available");
    // No day of data: no visitors of a day to average either.
    EXPECT_EQ(value_of(rows, "Average visitors per day"), "not available");
}

// Calls the row writer directly with an export buffer set, so that one call writes both to the
// page and to the export.
TEST(Overview, RowsGoToAnExportedTableWithoutCommasInTheValue) {
    overview_database db;
    page_buffer exported(db.t, 100);
    db.t->report_pages->export_buffer = &exported;
    write_overview_row(db.t, "{OVERVIEW_TOTAL_PAGE_VIEWS}", "1,234,567");
    // The buffer is a local declared after the database and is destroyed before it, so the pointer
    // is cleared while the buffer still exists.
    db.t->report_pages->export_buffer = nullptr;
    EXPECT_EQ(db.error(), "");
    // A comma separates the columns of the export, so the value loses its own commas and the line
    // keeps exactly two columns.
    EXPECT_EQ(std::string(exported.text(), exported.length()), "Total page views,1234567\n");
    const auto rows = overview_rows(db.take_page());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second, "1,234,567") << "the page keeps the value as it is";
}

}  // namespace
