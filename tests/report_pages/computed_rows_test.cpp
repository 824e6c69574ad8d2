// The computed report tables over a small database: weekday and hour rows, their averaged
// forms that leave out the last (possibly incomplete) day or hour, the first and last day with
// data, and the words of the search phrases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/date_convert.h"
#include "report_pages/dated_database.h"
#include "report_pages/report_elements.h"

namespace {

// Last day of the data: Thursday 31/Dec/2009. Tuesdays 22 and 29 Dec, Wednesday 30 Dec.
void add_december(dated_database& db) {
    // Hits per weekday are 4 + 2 = 6 on Tuesday, 1 + 1 = 2 on Wednesday and 3 on Thursday, 11 in
    // all. Ten o'clock occurs on three different days with 4 + 2 + 1 = 7 hits. The counts and
    // averages in the tests below are worked out from these five entries, so changing one changes
    // them all.
    db.add("22/Dec/2009 10:00:00", 4);
    db.add("29/Dec/2009 10:15:00", 2);
    db.add("30/Dec/2009 10:30:00", 1);
    db.add("30/Dec/2009 23:05:00", 1);
    db.add("31/Dec/2009 08:00:00", 3);
    db.finish();
}

// The values double as indexes into the weekday table's rows, whose first slot is Sunday, so their
// order must stay as it is.
enum weekday { sunday, monday, tuesday, wednesday, thursday, friday, saturday };

struct collected {
    std::vector<report_row> rows;
    report_totals totals;
    std::string page;
};

// Runs one computed table and gathers its rows, totals and page text. A null date_item covers the
// whole database, while an item such as "29/Dec/2009 __:__:__" limits the table to that period.
// The database must already be finished.
collected collect(dated_database& db, bool weekday, bool average, const char* date_item = nullptr) {
    collected c;
    auto descriptor = db.descriptor(date_item);
    collect_weekday_hour_rows(db.t, descriptor.get(), c.rows, c.totals, weekday, average);
    EXPECT_EQ(db.error(), "");
    // Taking the text also empties the page, so a later run on the same database does not see this
    // run's note.
    c.page = db.take_page();
    return c;
}

std::string label(const report_row& row) { return std::string(row.values.own_text.view()); }

TEST(WeekdayHourRows, EveryTableHasItsSlotsInOrderAlsoWithoutData) {
    dated_database db;
    db.finish();
    const collected days = collect(db, true, false);
    ASSERT_EQ(days.rows.size(), 7u);
    EXPECT_EQ(label(days.rows[sunday]), "Sunday");
    EXPECT_EQ(label(days.rows[saturday]), "Saturday");
    // Averaging without data has zero periods to divide by in each slot. The hits stay 0 and the
    // labels get no count in parentheses.
    const collected hours = collect(db, false, true);
    ASSERT_EQ(hours.rows.size(), 24u);
    EXPECT_EQ(label(hours.rows[0]), "midnight - 1:00 AM");
    EXPECT_EQ(label(hours.rows[1]), "1:00 AM - 2:00 AM");
    EXPECT_EQ(label(hours.rows[12]), "noon - 1:00 PM");
    EXPECT_EQ(label(hours.rows[23]), "11:00 PM - midnight");
    for (const report_row& row : hours.rows) {
        EXPECT_EQ(row.item, 0);
        EXPECT_EQ(row.values.hits, 0u);
        EXPECT_TRUE(row.values.has_own_text);
    }
    EXPECT_EQ(hours.page, "") << "no data: nothing skipped, no note";
}

TEST(WeekdayHourRows, PlainTablesCountEveryDayAndHour) {
    dated_database db;
    add_december(db);
    const collected days = collect(db, true, false);
    EXPECT_EQ(days.rows[tuesday].values.hits, 6u);
    EXPECT_EQ(days.rows[wednesday].values.hits, 2u);
    EXPECT_EQ(days.rows[thursday].values.hits, 3u) << "the last day counts in a plain table";
    EXPECT_EQ(label(days.rows[tuesday]), "Tuesday");
    EXPECT_EQ(days.totals.hits, 11u);
    EXPECT_EQ(days.totals.page_views, 11u);
    // Entries added without a size count 100 bytes per hit, hence 11 * 100.
    EXPECT_DOUBLE_EQ(days.totals.bytes, 1100);
    EXPECT_EQ(days.page, "") << "no note without averaging";

    const collected hours = collect(db, false, false);
    // The 10:00, 10:15 and 10:30 entries of three days fall into one slot, since a row stands for
    // an hour of the day and not for one particular hour.
    EXPECT_EQ(hours.rows[10].values.hits, 7u);
    EXPECT_EQ(hours.rows[23].values.hits, 1u);
    EXPECT_EQ(hours.rows[8].values.hits, 3u);
    EXPECT_EQ(hours.totals.hits, 11u);

    const collected one_day = collect(db, true, false, "29/Dec/2009 __:__:__");
    EXPECT_EQ(one_day.rows[tuesday].values.hits, 2u) << "a page of one day counts only that day";
    EXPECT_EQ(one_day.totals.hits, 2u);
    for (int day : {sunday, monday, wednesday, thursday, friday, saturday})
        EXPECT_EQ(one_day.rows[day].values.hits, 0u) << day;
}

TEST(WeekdayHourRows, AveragesLeaveOutTheLastDayOrHourAndSayWhy) {
    dated_database db;
    add_december(db);
    const collected days = collect(db, true, true);
    // An averaged row is its hits divided by the number of distinct days it covers, and the label
    // shows that number. Both entries of 30 December fall on one day, so Wednesday is 2 / 1 and
    // not 2 / 2.
    EXPECT_EQ(days.rows[tuesday].values.hits, 3u) << "6 hits over two Tuesdays";
    EXPECT_EQ(label(days.rows[tuesday]), "Tuesday (2)");
    EXPECT_EQ(label(days.rows[wednesday]), "Wednesday (1)");
    EXPECT_EQ(days.rows[thursday].values.hits, 0u) << "31/Dec/2009, the last day, is left out";
    EXPECT_EQ(label(days.rows[thursday]), "Thursday") << "a slot without periods keeps its plain label";
    // The total adds up the averages, 3 for Tuesday and 2 for Wednesday, and not the 8 hits behind
    // them.
    EXPECT_EQ(days.totals.hits, 5u) << "the total of the averaged rows";
    EXPECT_EQ(days.totals.visitors, 0u);
    EXPECT_NE(days.page.find("Note: Ignoring data from 31/Dec/2009 because that's the latest day in the data"),
              std::string::npos)
        << days.page;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // note opens the page.
    EXPECT_EQ(days.page.rfind("<center>\n", 0), 0u) << days.page;

    const collected hours = collect(db, false, true);
    // The division is on whole numbers: 7 / 3 gives 2.
    EXPECT_EQ(hours.rows[10].values.hits, 2u) << "7 hits over three 10 o'clock hours, the remainder dropped";
    EXPECT_EQ(label(hours.rows[10]), "10:00 AM - 11:00 AM (3)");
    // The only 8 o'clock hour is that of 31 December, the last one with data, so nothing remains
    // in this slot.
    EXPECT_EQ(hours.rows[8].values.hits, 0u) << "only the last hour with data is left out";
    EXPECT_EQ(label(hours.rows[23]), "11:00 PM - midnight (1)") << "the last day's other hours still count";
    EXPECT_NE(hours.page.find("from 31/Dec/2009 08 because that's the latest hour"), std::string::npos) << hours.page;

    // The last day is judged over the whole database and not over the page, so 29 December is
    // complete here and is kept as the single Tuesday.
    const collected earlier = collect(db, true, true, "29/Dec/2009 __:__:__");
    EXPECT_EQ(earlier.page, "") << "a page that ends before the last day skips nothing";
    EXPECT_EQ(label(earlier.rows[tuesday]), "Tuesday (1)");
}

TEST(WeekdayHourRows, RowBytesAreTheWholeCountPast32Bits) {
    dated_database db;
    // A count cut to 32 bits would come out as 100. A double holds whole numbers exactly up to
    // 2^53, so the comparison below loses nothing.
    db.add("05/Jan/2010 12:00:00", 1, "(no search phrase)", 4294967396ull);  // a Tuesday, 2^32 + 100
    db.finish();
    const collected days = collect(db, true, false);
    EXPECT_DOUBLE_EQ(days.rows[tuesday].values.bytes, 4294967396.0);
    EXPECT_DOUBLE_EQ(days.totals.bytes, 4294967396.0);
}

TEST(FindDataDays, FirstAndLastDayWhateverTheYear) {
    struct Case {
        const char* name;
        std::vector<const char*> dates;
        bool found;
        const char* first;
        const char* last;
    };
    // The last case adds its dates out of order, with the latest in the middle, so the result must
    // come from comparing days and not from the order of entry.
    const Case cases[] = {
        {"none", {}, false, nullptr, nullptr},
        {"one day", {"14/Feb/2005 10:00:00", "14/Feb/2005 23:59:59"}, true, "14/Feb/2005", "14/Feb/2005"},
        {"1970 and after 2028", {"01/Jan/1970 00:00:01", "05/Mar/2031 10:00:00", "01/Jan/1971 00:00:00"}, true,
         "01/Jan/1970", "05/Mar/2031"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dated_database db;
        for (const char* date : c.dates) db.add(date);
        db.finish();
        auto all = db.descriptor();
        int64_t earliest = 0, latest = 0;
        EXPECT_EQ(find_data_days(db.t, all.get(), earliest, latest), c.found);
        EXPECT_EQ(db.error(), "");
        if (!c.found) {
            // When nothing is found the outputs hold these two markers and not days, so a caller
            // must look at the result before using them.
            EXPECT_EQ(earliest, no_earliest_day);
            EXPECT_EQ(latest, no_latest_day);
            continue;
        }
        // Both results are the start of their day, whatever the time of the entry: 23:59:59 on 14
        // February still gives 00:00:00.
        EXPECT_EQ(std::string(seconds_to_date_time_string(db.t, earliest)), std::string(c.first) + " 00:00:00");
        EXPECT_EQ(std::string(seconds_to_date_time_string(db.t, latest)), std::string(c.last) + " 00:00:00");
    }
}

TEST(SearchTerms, EveryWordOfEveryPhraseCountsInByteOrder) {
    dated_database db;
    db.add("01/Mar/2026 10:00:00", 4, "red shoes red");
    // The double space must not produce an empty word between the two.
    db.add("01/Mar/2026 11:00:00", 1, "blue  shoes");
    db.add("01/Mar/2026 12:00:00", 1, "Red");
    db.add("01/Mar/2026 13:00:00", 5, "(no search phrase)");
    db.finish();
    auto all = db.descriptor();
    std::vector<report_row> rows;
    report_totals totals;
    emit_search_terms_table(db.t, all.get(), rows, totals);
    ASSERT_EQ(db.error(), "");
    struct Want {
        const char* word;
        uint32_t hits;
    };
    // "red" stands twice in a phrase with 4 hits and so counts 8, and "shoes" gets 4 + 1. Case is
    // kept, and "Red" sorts first because capitals come before small letters in byte order. The
    // placeholder for entries without a phrase adds no words.
    const Want want[] = {{"Red", 1}, {"blue", 1}, {"red", 8}, {"shoes", 5}};
    ASSERT_EQ(rows.size(), std::size(want));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(label(rows[i]), want[i].word);
        EXPECT_EQ(rows[i].values.hits, want[i].hits) << want[i].word;
        EXPECT_EQ(rows[i].values.visitors, 0u) << want[i].word;
        EXPECT_EQ(rows[i].item, 0);
    }
    // The phrase of three words gives 3 * 4, the one of two words 2 * 1 and the single word 1,
    // which makes 15.
    EXPECT_EQ(totals.hits, 15u) << "every word occurrence counts in the total";
    EXPECT_EQ(totals.visitors, 0u);

    // Limited to one hour: only that hour's phrase.
    rows.clear();
    // Rows and totals are reset together so that the second run's results stand alone.
    totals = report_totals();
    auto one_hour = db.descriptor("01/Mar/2026 12:__:__");
    emit_search_terms_table(db.t, one_hour.get(), rows, totals);
    ASSERT_EQ(db.error(), "");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(label(rows[0]), "Red");
}

TEST(SearchTerms, WithoutAPhraseFieldSaysSoAndMakesNoRows) {
    // The false argument builds the database without the phrase field, although an entry with a
    // phrase is still added.
    dated_database db(false);
    db.add("01/Mar/2026 10:00:00", 1, "red shoes");
    db.finish();
    auto all = db.descriptor();
    std::vector<report_row> rows;
    report_totals totals;
    emit_search_terms_table(db.t, all.get(), rows, totals);
    EXPECT_EQ(db.error(), "");
    EXPECT_TRUE(rows.empty());
    EXPECT_NE(db.take_page().find("Search terms are not available"), std::string::npos);
}

}  // namespace
