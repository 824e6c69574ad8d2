// The averaged weekday and hour tables and the calendar as the real program writes them from a
// small log: every measure of an averaged row divided by its number of periods, and the last
// day with data a link like every other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "control/combined_log_config.h"
#include "control/run_program.h"
#include "report_pages/page_text.h"

namespace {

namespace fs = std::filesystem;

// Two Mondays at ten o'clock (4 hits and 3 page views, then 2 hits and 1 page view: pictures
// are hits only), and Tuesday 13 Jan 2004 at nine, the last day and hour, which averages leave out.
const char* const log_text =
    "h1 - - [05/Jan/2004:10:00:00 +0000] \"GET /a.html HTTP/1.1\" 200 100 \"-\" \"A/1\"\n"
    "h1 - - [05/Jan/2004:10:05:00 +0000] \"GET /b.html HTTP/1.1\" 200 100 \"-\" \"A/1\"\n"
    "h1 - - [05/Jan/2004:10:10:00 +0000] \"GET /logo.gif HTTP/1.1\" 200 100 \"-\" \"A/1\"\n"
    "h1 - - [05/Jan/2004:10:15:00 +0000] \"GET /c.html HTTP/1.1\" 200 100 \"-\" \"A/1\"\n"
    "h2 - - [12/Jan/2004:10:20:00 +0000] \"GET /d.html HTTP/1.1\" 200 100 \"-\" \"A/1\"\n"
    "h2 - - [12/Jan/2004:10:25:00 +0000] \"GET /x.gif HTTP/1.1\" 200 100 \"-\" \"A/1\"\n"
    "h3 - - [13/Jan/2004:09:00:00 +0000] \"GET /e.html HTTP/1.1\" 200 100 \"-\" \"A/1\"\n";

std::string site_config(const std::string& log_path) {
    // Both averaged views share these columns, so one expected pair of hits and page views serves
    // for each.
    const std::string columns = " \"inherit\" t t chronologically HitsColumn,PageViewsColumn 30 30 0 collapsed subview_end\n";
    // The filter accepts *.gif pages as hits only and sends everything else on to the next filter;
    // this is what makes the hit and page view totals differ. The name "averages" must stay the
    // same here, in the file name under Configs and in each -rfcf argument.
    return combined_log_config_head("averages", log_path) + "entry_name \"hit\"\ncount_visitors false\n" +
           "database_field_info\n  standard\n"
           "  \"hostname\" 0 0 false collapsed\n  \"date/time\" 0 0 false collapsed\n"
           "  \"page\" 0 0 false collapsed\n  field_end\n"
           "cross_reference_groups\n  hostname xref_group_end\n  date/time page xref_group_end\nxref_groups_end\n"
           "log_filters\n  standard\n"
           "  if_a_then_b_else_c page \"\" matches_using_wildcards value *.gif accept_as_hit \"\" \"\" \"\" \"\" "
           "goto_next_filter \"\" \"\" \"\" \"\" collapsed\n"
           "  filter_end\n"
           "view_info standard\n"
           "  \"Calendar\" inherit collapsed\n"
           "    \"Calendar\" \"calendar\" \"inherit\" t t entries (defaults) 10 20 0 collapsed subview_end\n"
           "  \"Weekdays\" inherit collapsed\n    \"Weekdays\" \"average_days_of_week\"" + columns +
           "  \"Hours\" inherit collapsed\n    \"Hours\" \"average_hours_of_day\"" + columns + "view_end\n";
}

// The database is built once for the suite, and the tests only ask for views of it, so they can
// run in any order.
class AveragesAndCalendar : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        box = new program_sandbox;
        // The folder has to exist first, since an ofstream doesn't create directories. Each stream
        // below is a temporary that closes at the end of its statement, so both files are complete
        // before the program starts.
        fs::create_directories(box->data_dir() + "/Configs");
        std::ofstream(box->work_dir() + "/access.log") << log_text;
        std::ofstream(box->data_dir() + "/Configs/averages") << site_config(box->work_dir() + "/access.log");
        const program_result built = box->run({"-rfcf", "averages", "-cm", "cd"});
        ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    }
    static void TearDownTestSuite() {
        delete box;
        box = nullptr;
    }
    // Gives the page as the program prints it, markup included. The exit code is checked with
    // EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
    static std::string view(const std::string& name) {
        const program_result r = box->run({"-rfcf", "averages", "-cm", "vs", "-asv", name});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return r.out;
    }
    // Owned by the suite's setup and teardown, and null outside them.
    static program_sandbox* box;
};
program_sandbox* AveragesAndCalendar::box = nullptr;

TEST_F(AveragesAndCalendar, AveragedRowsDivideHitsAndPageViewsByTheirPeriods) {
    struct Case {
        const char* view;
        const char* row;  // label (periods), hits, page views
    };
    // The two Mondays have 4 + 2 = 6 hits and 3 + 1 = 4 page views; divided by 2 periods that is 3
    // and 2. The ten o'clock hour has the same entries and so the same averages: the days between,
    // which have no entries, don't count as periods. Undivided page views would show as 4.
    const Case cases[] = {
        {"Weekdays", " Monday (2) 3 2 "},
        {"Hours", " 10:00 AM - 11:00 AM (2) 3 2 "},
    };
    for (const Case& c : cases) {
        // The markup has to go before the search, because the label and the numbers are expected
        // as one run of text. The space that ends each expected row keeps 2 from matching the
        // start of a longer number such as 25.
        const std::string page = plain(view(c.view));
        EXPECT_NE(page.find(c.row), std::string::npos) << c.view << ": want" << c.row << "\n" << page;
    }
}

TEST_F(AveragesAndCalendar, CalendarLinksEveryDayWithDataUpToTheLast) {
    const std::string page = view("Calendar");
    const size_t january = page.find("January 2004");
    // This must stop the test, since substr throws when given npos.
    ASSERT_NE(january, std::string::npos) << page;
    const std::string month = page.substr(january);
    // The > before the number makes it the whole link text, so a link for 15 can't pass as 5.
    for (const char* day : {">5</a>", ">12</a>", ">13</a>"})
        EXPECT_NE(month.find(day), std::string::npos) << day << " has no link\n" << month;
    // The 4th and the 14th lie just outside the logged range and have no entries, so a link on
    // either would mean that days are linked without regard to data.
    for (const char* day : {">4</a>", ">14</a>"}) EXPECT_EQ(month.find(day), std::string::npos) << day;
}

}  // namespace
