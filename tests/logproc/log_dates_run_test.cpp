// Dates as the real program counts them: corrupt and impossible dates are rejected, and dates
// written without a year fall in the year the log was written.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>

#include "build_sandbox.h"

namespace {

using namespace build_test;

// A line of the combined log with its date/time replaced.
std::string line_dated(int n, const std::string& date) {
    std::string text = combined_line(n).text;
    const size_t open = text.find('['), close = text.find(']');
    return text.substr(0, open + 1) + date + text.substr(close);
}

TEST(LogDatesRun, CorruptAndImpossibleDatesAreNotCounted) {
    struct Case {
        const char* date;
        bool counted;
    };
    const Case cases[] = {
        {"01/Jan/1970:00:00:01 +0000", false},  // a zero time stamp
        {"31/Dec/1970:23:59:59 +0000", false},
        {"01/Jan/1971:00:00:00 +0000", true},
        {"29/Feb/2025:10:00:00 +0000", false},
        {"29/Feb/2024:10:00:00 +0000", true},
        {"29/Feb/2100:10:00:00 +0000", false},  // no leap year
        {"29/Feb/2000:10:00:00 +0000", true},
        {"31/Apr/2026:10:00:00 +0000", false},
        {"31/May/2026:10:00:00 +0000", true},
        {"10/Oct/99999:13:55:36 +0000", false},  // not the year 9999
        {"10/Oct/2026:13:55:36 +0000", true},
    };
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path));
    std::string log, want_kept;
    int counted = 0, n = 0;
    for (const Case& c : cases) {
        const std::string line = line_dated(++n, c.date);
        log += line + "\n";
        if (c.counted) want_kept += line + "\n", ++counted;
    }
    std::ofstream(box.log_path) << log;
    // The lines kept, as a filter-only run writes them; then the count of a build.
    const std::string kept = box.work_dir() + "/kept.log";
    box.must_run({"-rfcf", "web", "-cm", "cd", "-waetl", kept});
    EXPECT_EQ(program_sandbox::read_file(kept), want_kept);
    box.must_run({"-rfcf", "web", "-cm", "cd"});
    EXPECT_EQ(box.totals("web").hits, counted);
}

// A syslog-like configuration of "mmm dd" dates that counts only the entries between two dates.
std::string dated_config(const std::string& log_path, const std::string& first, const std::string& last) {
    return "config_name sys\nlog_source_url \"" + log_path +
           "\"\n"
           "log_date_format \"mmm dd\"\nlog_time_format hh:mm:ss\ncount_hits true\n"
           "log_file_format_regular_expression '^([A-Z][a-z][a-z] [ 0-9][0-9]) ([0-9:]{8}) (.*)$'\n"
           "reject_entries_before \"" + first + "\"\n"
           "reject_entries_after \"" + last + "\"\n"
           "log_field_info\n  standard\n"
           "  date date 0 0 \"\" false false false \"\"\n"
           "  time time 0 0 \"\" false false false \"\"\n"
           "  message flat 0 0 \"\" false false false \"\"\n"
           "  field_end\n"
           "database_field_info\n  standard\n"
           "  date/time 0 3 false \"\"\n"
           "  message 0 2 false \"\"\n"
           "  field_end\n";
}

void write_first_of_each_month(const std::string& log_path) {
    std::ofstream log(log_path);
    for (const char* month : {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"})
        log << month << "  1 00:00:00 started\n";
}

// "mmm dd" dates: the first of every month. With the year option unset each lands in the
// twelve months up to today: this year, or the year before for a month still ahead.
TEST(LogDatesRun, DatesWithoutAYearFallInTheYearTheLogWasWritten) {
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    char last_year_start[32], today_end[32];
    std::snprintf(last_year_start, sizeof last_year_start, "01/Jan/%d 00:00:00", today.tm_year + 1900 - 1);
    std::strftime(today_end, sizeof today_end, "%d/%b/%Y 23:59:59", &today);

    build_sandbox box;
    box.write_config("sys", dated_config(box.log_path, last_year_start, today_end));
    write_first_of_each_month(box.log_path);
    box.must_run({"-rfcf", "sys", "-cm", "cd"});
    EXPECT_EQ(build_sandbox::total_in(box.totals_text("sys"), "Hits"), 12);
}

// A year given for such dates is the year they get, also the year that was once the option's
// default.
TEST(LogDatesRun, AGivenYearIsTheYearOfDatesWithoutOne) {
    for (const char* year : {"2002", "2019"}) {
        SCOPED_TRACE(year);
        build_sandbox box;
        box.write_config("sys", dated_config(box.log_path, std::string("01/Jan/") + year + " 00:00:00",
                                             std::string("31/Dec/") + year + " 23:59:59"));
        write_first_of_each_month(box.log_path);
        box.must_run({"-rfcf", "sys", "-cm", "cd", "-dldy", year});
        EXPECT_EQ(build_sandbox::total_in(box.totals_text("sys"), "Hits"), 12);
    }
}

}  // namespace
