// Report views as a user gets them from a database that the real program built from a log: the
// overview's totals against a count made here over the same lines, the calendar's year blocks,
// the hour table's rows and the note of the averaged weekday table.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "control/combined_log_config.h"
#include "control/run_program.h"
#include "report_pages/page_text.h"

namespace {

namespace fs = std::filesystem;

// A log from 3 Nov 2003 to 14 Feb 2005: every third day and the last day, one to four lines a
// day at changing hours, hosts and sizes; every third line asks for a picture.
struct dated_log {
    std::string text;
    int64_t hits = 0, page_views = 0, bytes = 0;
    std::set<std::string> hosts;
};

dated_log make_log() {
    dated_log log;
    std::tm first{};
    first.tm_year = 2003 - 1900, first.tm_mon = 10, first.tm_mday = 3;
    const time_t start = timegm(&first);
    const int last_day = 469;  // 14 Feb 2005
    for (int k = 0; k <= last_day; ++k) {
        if (k % 3 != 0 && k != last_day) continue;
        const time_t day = start + static_cast<time_t>(k) * 86400;
        for (int j = 0; j < 1 + k % 4; ++j) {
            const time_t at = day + ((k * 7 + j * 5) % 24) * 3600 + j * 61;
            std::tm when{};
            gmtime_r(&at, &when);
            char date[40];
            std::strftime(date, sizeof date, "%d/%b/%Y:%H:%M:%S +0000", &when);
            const std::string host = "h" + std::to_string((k * 3 + j) % 37) + ".example.org";
            const bool picture = (k + j) % 3 == 0;
            const std::string page = picture ? "/img/p" + std::to_string(j) + ".gif" : "/page" + std::to_string(k % 11) + ".html";
            const int64_t size = 100 + k * (j + 1) % 977;
            char line[400];
            std::snprintf(line, sizeof line, "%s - - [%s] \"GET %s HTTP/1.1\" 200 %lld \"-\" \"Agent/1\"\n", host.c_str(),
                          date, page.c_str(), static_cast<long long>(size));
            log.text += line;
            ++log.hits;
            if (!picture) ++log.page_views;
            log.bytes += size;
            log.hosts.insert(host);
        }
    }
    return log;
}

// A configuration as an administrator writes it: the combined-log fields, the host as the visitor
// id, pictures counted as hits but not page views, and one view per element under test.
std::string site_config(const std::string& log_path) {
    return combined_log_config_head("dated", log_path) + "entry_name \"hit\"\n" +
           "database_field_info\n  standard\n"
           "  \"hostname\" 0 0 false collapsed\n  \"date/time\" 0 0 false collapsed\n"
           "  \"page\" 0 0 false collapsed\n  \"visitor id\" 0 0 false collapsed\n"
           "  field_end\n"
           "cross_reference_groups\n  hostname xref_group_end\n  date/time page xref_group_end\n"
           "  date/time visitor id xref_group_end\nxref_groups_end\n"
           "log_filters\n  standard\n"
           "  do_b \"\" \"\" \"\" \"\" \"\" copy_field \"\" \"\" \"visitor id\" hostname goto_next_filter \"\" \"\" \"\" \"\" "
           "\"\"\n"
           "  if_a_then_b_else_c page \"\" matches_using_wildcards value *.gif accept_as_hit \"\" \"\" \"\" \"\" "
           "goto_next_filter \"\" \"\" \"\" \"\" collapsed\n"
           "  filter_end\n"
           "view_info standard\n"
           "  \"Overview\" inherit collapsed\n"
           "    \"Overview\" \"overview\" \"inherit\" t t entries (defaults) 10 20 0 collapsed subview_end\n"
           "  \"Calendar\" inherit collapsed\n"
           "    \"Calendar\" \"calendar\" \"inherit\" t t entries (defaults) 10 20 0 collapsed subview_end\n"
           "  \"Hours\" inherit collapsed\n"
           "    \"Hours\" \"hours_of_day_computed\" \"inherit\" t t chronologically (defaults) 30 30 0 collapsed "
           "subview_end\n"
           "  \"Weekdays\" inherit collapsed\n"
           "    \"Weekdays\" \"average_days_of_week\" \"inherit\" t t chronologically (defaults) 10 10 0 collapsed "
           "subview_end\n"
           "  \"Weekdays counted\" inherit collapsed\n"
           "    \"Weekdays\" \"days_of_week_computed\" \"inherit\" t t chronologically (defaults) 10 10 0 collapsed "
           "subview_end\n"
           "view_end\n";
}

// One database for every test of this file: building it is the slow part.
class ReportViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        box = new program_sandbox;
        log = new dated_log(make_log());
        fs::create_directories(box->data_dir() + "/Configs");
        std::ofstream(box->work_dir() + "/access.log") << log->text;
        std::ofstream(box->data_dir() + "/Configs/dated") << site_config(box->work_dir() + "/access.log");
        const program_result built = box->run({"-rfcf", "dated", "-cm", "cd"});
        ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    }
    static void TearDownTestSuite() {
        delete box;
        delete log;
        box = nullptr;
        log = nullptr;
    }
    static std::string view(const std::string& name) {
        const program_result r = box->run({"-rfcf", "dated", "-cm", "vs", "-asv", name});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return r.out;
    }
    static program_sandbox* box;
    static dated_log* log;
};
program_sandbox* ReportViews::box = nullptr;
dated_log* ReportViews::log = nullptr;

// "1,234" for 1234, as the overview writes whole numbers.
std::string with_dividers(int64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

TEST_F(ReportViews, OverviewTotalsEqualWhatTheLogHolds) {
    const std::string page = plain(view("Overview"));
    char bytes[40];
    std::snprintf(bytes, sizeof bytes, "%.2fk", log->bytes / 1024.0);
    struct Case {
        const char* label;
        std::string value;
    };
    const Case cases[] = {
        {"Total hits:", with_dividers(log->hits)},
        {"Total page views:", with_dividers(log->page_views)},
        {"Total visitors:", with_dividers(static_cast<int64_t>(log->hosts.size()))},
        {"Total bytes transferred:", bytes},
        {"Starting day:", "03/Nov/2003"},
        {"Ending day:", "14/Feb/2005"},
        {"Total days covered:", "470"},
    };
    ASSERT_LT(log->page_views, log->hits) << "the log must hold pictures for page views to differ from hits";
    for (const Case& c : cases)
        EXPECT_NE(page.find(std::string(c.label) + " " + c.value + " "), std::string::npos)
            << c.label << " " << c.value << "\n" << page;
}

TEST_F(ReportViews, CalendarShowsTheYearBlocksNewestFirst) {
    const std::string page = view("Calendar");
    const std::regex year_heading(R"re(>(\d{4})</a>)re");
    std::vector<std::string> years;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), year_heading); it != std::sregex_iterator(); ++it)
        years.push_back((*it)[1]);
    EXPECT_EQ(years, (std::vector<std::string>{"2005", "2004", "2003"})) << page;
    // The first and last months with data, and none outside them.
    const std::string text = plain(page);
    EXPECT_NE(text.find("November 2003"), std::string::npos);
    EXPECT_NE(text.find("February 2005"), std::string::npos);
    EXPECT_EQ(text.find("October 2003"), std::string::npos);
    EXPECT_EQ(text.find("March 2005"), std::string::npos);
}

TEST_F(ReportViews, HourTableRunsFromMidnightToMidnight) {
    const std::string page = plain(view("Hours"));
    auto label = [](int hour) {
        if (hour == 0 || hour == 24) return std::string("midnight");
        if (hour == 12) return std::string("noon");
        return std::to_string(hour % 12) + ":00 " + (hour < 12 ? "AM" : "PM");
    };
    size_t at = 0;
    for (int hour = 0; hour < 24; ++hour) {
        const std::string row = " " + label(hour) + " - " + label(hour + 1) + " ";
        const size_t found = page.find(row, at);
        ASSERT_NE(found, std::string::npos) << "row" << row << "missing or out of order\n" << page;
        at = found + row.size();
    }
}

TEST_F(ReportViews, AveragedWeekdaysSkipTheLastDayAndSaySo) {
    const std::string averaged = plain(view("Weekdays"));
    EXPECT_NE(averaged.find("Ignoring data from 14/Feb/2005 because that's the latest day in the data"),
              std::string::npos)
        << averaged;
    // Each averaged row names the number of days it averages: Mondays, for one, are every 21st day
    // of the log (every third day, one weekday in seven) and the last day is left out.
    EXPECT_TRUE(std::regex_search(averaged, std::regex(R"(Monday \(\d+\))"))) << averaged;
    const std::string counted = plain(view("Weekdays counted"));
    EXPECT_EQ(counted.find("Ignoring data from"), std::string::npos) << "only the averaged table skips a day";
}

}  // namespace
