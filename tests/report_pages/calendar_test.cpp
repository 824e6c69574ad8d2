// The calendar element over a small database: year blocks newest first with the months that
// hold data, the first weekday's column, links only on days with data, and the missing field.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "report_pages/dated_database.h"
#include "report_pages/report_elements.h"

namespace {

struct calendar_database : dated_database {
    calendar_database() {
        f.ctx.config.calendar_month_columns = 4;
        f.ctx.config.first_day_of_week = 1;
    }
    std::string calendar() {
        auto all = descriptor();
        write_calendar(t, all.get());
        EXPECT_EQ(error(), "");
        return take_page();
    }
};

std::vector<std::string> month_headings(const std::string& page) {
    static const std::regex heading(
        "(January|February|March|April|May|June|July|August|September|October|November|December) (\\d{4})");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), heading); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

// The cells of the month's day table from its first row up to the day cell of `day`.
std::string cells_before_day(const std::string& page, const std::string& month, int day) {
    const size_t at = page.find(month);
    const size_t row = page.find("<tr>\n", page.find("<table border=0 bordercolor", at));
    const std::string day_cell = "&nbsp;" + std::to_string(day) + "&nbsp;";
    return page.substr(row + 5, page.find(day_cell, row) - row - 5);
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Calendar, YearBlocksNewestFirstWithTheMonthsThatHoldData) {
    calendar_database db;
    db.add("03/Nov/2003 10:00:00");
    db.add("15/Jun/2004 10:00:00");
    db.add("14/Feb/2005 10:00:00");
    db.finish();
    const std::string page = db.calendar();
    const std::vector<std::string> want = {
        "January 2005",  "February 2005", "January 2004", "February 2004", "March 2004",
        "April 2004",    "May 2004",      "June 2004",    "July 2004",     "August 2004",
        "September 2004", "October 2004", "November 2004", "December 2004", "November 2003",
        "December 2003"};
    EXPECT_EQ(month_headings(page), want);
    const size_t y2005 = page.find(">2005<"), y2004 = page.find(">2004<"), y2003 = page.find(">2003<");
    ASSERT_NE(y2005, std::string::npos) << page;
    EXPECT_LT(y2005, y2004);
    EXPECT_LT(y2004, y2003);
    EXPECT_NE(page.find("Show all statistics"), std::string::npos);

    // 2004 fills three rows of four months; 2003 starts in the first column.
    const std::string block2004 = page.substr(y2004, y2003 - y2004);
    EXPECT_EQ(count_of(block2004, "</td>\n</tr><tr>\n<td bgcolor=\"#ffffff\""), 2) << "rows after April and August";
    const std::string block2003 = page.substr(y2003);
    const std::string month_row = "<table border=\"0\" cellspacing=\"5\">\n<tr>\n";
    const size_t months = block2003.find(month_row);
    ASSERT_NE(months, std::string::npos);
    EXPECT_EQ(block2003.compare(months + month_row.size(), 10, "<td bgcolo"), 0) << "no leading cells";

    // Only the days with data are links; the days before the first day are plain numbers.
    const std::string november = page.substr(page.find("November 2003"), 4000);
    EXPECT_NE(november.find("&nbsp;1&nbsp;"), std::string::npos);
    EXPECT_NE(november.find(">3</a>&nbsp;"), std::string::npos) << november;
    EXPECT_EQ(november.find(">4</a>"), std::string::npos);
}

TEST(Calendar, FirstOfTheMonthStandsInItsWeekdayColumn) {
    struct Case {
        int first_day_of_week;
        int empty_cells;
    };
    // 1 February 2004 is a Sunday.
    const Case cases[] = {{1, 0}, {2, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_day_of_week);
        calendar_database db;
        db.f.ctx.config.first_day_of_week = c.first_day_of_week;
        db.add("10/Feb/2004 10:00:00");
        db.finish();
        const std::string page = db.calendar();
        EXPECT_EQ(count_of(cells_before_day(page, "February 2004", 1), "<td></td>"), c.empty_cells) << page;
    }
}

TEST(Calendar, WeekLinkCoversTheDaysWithDataIntoTheNextMonth) {
    calendar_database db;
    // Friday 30 April 2004 ends its month mid-week: the week runs on into May.
    db.add("29/Apr/2004 10:00:00");
    db.add("01/May/2004 10:00:00");
    db.finish();
    const std::string page = db.calendar();
    const size_t april = page.find("April 2004");
    const size_t may = page.find("May 2004");
    ASSERT_NE(april, std::string::npos);
    ASSERT_NE(may, std::string::npos);
    const std::string april_table = page.substr(april, may - april);
    const std::string day_item = "*" + std::to_string(item_number(db.t, date_field, "01/May/2004 __:__:__"));
    const std::string april_item = "*" + std::to_string(item_number(db.t, date_field, "29/Apr/2004 __:__:__"));
    const size_t week = april_table.rfind("week");
    ASSERT_NE(week, std::string::npos);
    const std::string week_cell = april_table.substr(april_table.rfind("<td bgcolor=#f0f0f0>", week), 400);
    EXPECT_NE(week_cell.find("<a href="), std::string::npos) << week_cell;
    // The link's date filter lists exactly the two days with data, in order.
    EXPECT_NE(week_cell.find("filters+" + april_item + ";" + day_item + ","), std::string::npos) << week_cell;
}

TEST(Calendar, WithoutADateFieldRaisesAndWritesNothing) {
    calendar_database db;
    db.finish();
    db.f.ctx.globals.special_field_indices[special_field::date_time] = -1;
    auto all = db.descriptor();
    write_calendar(db.t, all.get());
    EXPECT_EQ(db.error(), "{ERROR_NO_DATETIME_FIELD_FOR_CALENDAR}");
    EXPECT_EQ(db.take_page(), "");
}

}  // namespace
