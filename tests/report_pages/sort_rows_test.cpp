// The sort orders of report tables over rows labelled by their own texts: weekdays from the
// configured first day, hour labels, size ranges, dates, letter case, and the choice of order by
// a subview's sort key.
#include "report_pages/sort_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_parts/subview.h"
#include "report_parts/views_fixture.h"

namespace {

// Each row carries its label as its own text, so the sorts under test can compare rows without a
// database behind them. Hits are the position counted from 1, which gives a row a known count when
// the order goes by hits.
std::vector<report_row> labelled(const std::vector<std::string>& texts) {
    std::vector<report_row> rows(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        rows[i].values.has_own_text = true;
        rows[i].values.own_text = sstring(texts[i].c_str());
        rows[i].values.hits = static_cast<uint32_t>(i + 1);
    }
    return rows;
}

// The labels are copied out in row order, so one comparison checks the whole order and shows both
// lists when it fails.
std::vector<std::string> texts_of(const std::vector<report_row>& rows) {
    std::vector<std::string> texts;
    for (const report_row& row : rows) texts.emplace_back(row.values.own_text.view());
    return texts;
}

TEST(SortRows, WeekdaysStartAtTheConfiguredFirstDayAndUnknownLabelsGoLast) {
    views_fixture f;
    struct Case {
        const char* name;
        int first_day;
        bool reverse;
        std::vector<std::string> want;
    };
    // The unknown label sits in the middle, so leaving it in place would not pass. The reverse
    // order is the exact mirror of the forward one: with Monday first, "not a day" moves from the
    // end to the front.
    const std::vector<std::string> shuffled = {"Wednesday", "not a day", "Sunday", "Monday", "Saturday"};
    const Case cases[] = {
        {"Sunday first", 1, false, {"Sunday", "Monday", "Wednesday", "Saturday", "not a day"}},
        {"Monday first", 2, false, {"Monday", "Wednesday", "Saturday", "Sunday", "not a day"}},
        {"Monday first, reversed", 2, true, {"not a day", "Sunday", "Saturday", "Wednesday", "Monday"}},
    };
    for (const Case& c : cases) {
        // The first day is read from the options, so it must be set before the sort; 1 stands for
        // Sunday and 2 for Monday. The fixture is shared, so each case overwrites the value of the
        // one before.
        f.set_options("fdow " + std::to_string(c.first_day));
        std::vector<report_row> rows = labelled(shuffled);
        c.reverse ? sort_rows_by_weekday_reverse(f.t, rows, -1) : sort_rows_by_weekday(f.t, rows, -1);
        EXPECT_EQ(texts_of(rows), c.want) << c.name;
    }
}

TEST(SortRows, HourLabelsRunFromMidnightToElevenAtNight) {
    struct Case {
        const char* label;
        int value;
    };
    // The two words take the places of hour 0 and hour 12, and a PM hour adds 12: "1:00 PM" is 12
    // + 1 = 13.
    const Case cases[] = {{"midnight", 0}, {"1:00 AM", 1}, {"11:00 AM", 11}, {"noon", 12},
                          {"1:00 PM", 13}, {"11:00 PM", 23}};
    for (const Case& c : cases) EXPECT_EQ(hour_sort_value(c.label), c.value) << c.label;

    views_fixture f;
    // Plain text order would fail here: it puts "11:00 PM" before "1:00 AM", because '1' sorts
    // below ':', and leaves "midnight" near the end.
    std::vector<report_row> rows = labelled({"11:00 PM", "noon", "1:00 AM", "midnight", "1:00 PM"});
    sort_rows_by_hour(f.t, rows, -1);
    EXPECT_EQ(texts_of(rows), (std::vector<std::string>{"midnight", "1:00 AM", "noon", "1:00 PM", "11:00 PM"}));
}

TEST(SortRows, SizeRangesSortByTheirStartInBytes) {
    struct Case {
        const char* range;
        uint64_t start;
    };
    // Only the part before the dash counts, turned into bytes: "1k" is 1024 and "1M" is 1024 *
    // 1024 = 1048576. Comparing the bare numbers would put "1k" below "10 bytes".
    const Case cases[] = {{"0 - 10 bytes", 0},
                          {"10 bytes - 100 bytes", 10},
                          {"1k - 10k", 1024},
                          {"1M - 10M", 1048576}};
    for (const Case& c : cases) EXPECT_EQ(range_sort_start(c.range), c.start) << c.range;
}

TEST(SortRows, TextOrdersIgnoreLetterCaseAndPutAPrefixFirst) {
    views_fixture f;
    std::vector<report_row> rows = labelled({"beta", "Alpha", "alphabet", "ALPHA"});
    sort_rows_alphabetically(f.t, rows, -1);
    const std::vector<std::string> sorted = texts_of(rows);
    // "Alpha" and "ALPHA" compare equal: either may come first, both before the longer text.
    EXPECT_EQ(sorted[2], "alphabet");
    EXPECT_EQ(sorted[3], "beta");
    // The rows go in already sorted, so this call has to turn them round. The longer "alphabet"
    // now comes before its prefix "alpha", and the two equal labels fill the last places in either
    // order.
    sort_rows_reverse_alphabetically(f.t, rows, -1);
    EXPECT_EQ(texts_of(rows)[0], "beta");
    EXPECT_EQ(texts_of(rows)[1], "alphabet");
}

TEST(SortRows, DatesCompareFromYearDownToSecond) {
    views_fixture f;
    // As text, "02/Jan/2005" would come first and "31/Dec/2004" last. The row of 2003 has no time
    // of day, and its year alone already decides its place; the two rows of 2005 differ by one
    // second.
    std::vector<report_row> rows =
        labelled({"02/Jan/2005 00:00:00", "31/Dec/2004 23:59:59", "02/Jan/2005 00:00:01", "15/Mar/2003 __:__:__"});
    sort_rows_chronologically(f.t, rows, -1);
    EXPECT_EQ(texts_of(rows), (std::vector<std::string>{"15/Mar/2003 __:__:__", "31/Dec/2004 23:59:59",
                                                         "02/Jan/2005 00:00:00", "02/Jan/2005 00:00:01"}));
    sort_rows_reverse_chronologically(f.t, rows, -1);
    EXPECT_EQ(texts_of(rows).front(), "02/Jan/2005 00:00:01");
}

TEST(SortRows, TheSubviewSortKeyChoosesTheOrder) {
    views_fixture f;
    struct Case {
        const char* type;
        const char* key;
        std::vector<std::string> want;
    };
    // Hits are 1, 2, 3 in the order given below.
    const std::vector<std::string> texts = {"b 10", "a 2", "c 300"};
    // "entries" puts the most hits first: 3, 2, 1 gives c, a, b. The two alphabetical keys ignore
    // the hits, and under "visitor_id" the rows are expected in the order given.
    const Case cases[] = {
        {"search_terms_computed", "entries", {"c 300", "a 2", "b 10"}},
        {"search_terms_computed", "alphabetically", {"a 2", "b 10", "c 300"}},
        {"search_terms_computed", "reverse_alphabetically", {"c 300", "b 10", "a 2"}},
        {"search_terms_computed", "visitor_id", {"b 10", "a 2", "c 300"}},
    };
    for (const Case& c : cases) {
        subview s(f.t, c.type);
        s.sortBy = c.key;
        std::vector<report_row> rows = labelled(texts);
        sort_report_rows(f.t, rows, 0, &s);
        EXPECT_EQ(texts_of(rows), c.want) << c.type << " " << c.key;
    }
    // Chronological and reverse chronological under both spellings give the same order.
    for (const char* key : {"chronological", "chronologically"}) {
        // The subview's type decides what chronological means: for hours of the day it is the hour
        // order, not a comparison of dates.
        subview s(f.t, "hours_of_day_computed");
        s.sortBy = key;
        std::vector<report_row> rows = labelled({"noon", "midnight", "1:00 AM"});
        sort_report_rows(f.t, rows, 0, &s);
        EXPECT_EQ(texts_of(rows), (std::vector<std::string>{"midnight", "1:00 AM", "noon"})) << key;
    }
    for (const char* key : {"reverse_chronological", "reverse_chronologically"}) {
        subview s(f.t, "days_of_week_computed");
        s.sortBy = key;
        // With Sunday as first day the reverse order ends in Sunday: Friday, Monday, Sunday. With
        // Monday first it would be Sunday, Friday, Monday, so the option has to be set for this
        // expectation.
        f.set_options("fdow 1");
        std::vector<report_row> rows = labelled({"Monday", "Sunday", "Friday"});
        sort_report_rows(f.t, rows, 0, &s);
        EXPECT_EQ(texts_of(rows), (std::vector<std::string>{"Friday", "Monday", "Sunday"})) << key;
    }
}

}  // namespace
