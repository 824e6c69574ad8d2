// Log date and time formats into "dd/Mon/yyyy" and "hh:mm:ss", and "{corrupt}" for values that
// do not fit.
#include "logproc/log_date_time.h"

#include <gtest/gtest.h>

#include <string>

#include "config/derived_settings.h"

namespace {

// Finds the code by the format's name and converts the value with it. A null from the converter
// becomes "<unknown format>", since a std::string cannot be built from null. The return copies the
// text, so it outlives the local buffer.
std::string date_of(const char* format, const std::string& value, const char* default_year = "2002") {
    const int code = log_date_format_code(format);
    // An unknown name is recorded as a failure but does not end the helper: googletest's ASSERT
    // macros return without a value and so need a void function.
    EXPECT_GE(code, 0) << format;
    char out[log_date_text_size];
    const char* text = convert_date_value(value, code, default_year, out);
    return text ? text : "<unknown format>";
}

// The same steps as date_of, but for times. No default year is needed, as the result holds hours,
// minutes and seconds alone: "5/Oct/2000:13:55:36" gives "13:55:36".
std::string time_of(const char* format, const std::string& value) {
    const int code = log_time_format_code(format);
    EXPECT_GE(code, 0) << format;
    char out[log_time_text_size];
    const char* text = convert_time_value(value, code, out);
    return text ? text : "<unknown format>";
}

// One row of a conversion table: the format's name, the text as a log holds it, and the converted
// text, which is "{corrupt}" for a value that must be refused.
struct conversion_case {
    const char* format;
    const char* value;
    const char* want;
};

// Layouts without a year take date_of's default, so "Jan 5" ends in 2002. Two-digit years land in
// two centuries: 85 and 99 become 1985 and 1999, while 03 and 04 become 2003 and 2004. The refused
// rows beside the accepted ones mark the limits of a layout.
TEST(LogDateTime, EveryDateFormat) {
    const conversion_case cases[] = {
        {"mm/dd/yy", "12/31/99", "31/Dec/1999"},
        {"mm/dd/yy", "01/02/03", "02/Jan/2003"},
        {"mm/dd/yy", "13/01/03", "{corrupt}"},  // no month 13
        {"mm/dd/yy", "00/01/03", "{corrupt}"},
        {"mm/dd/yy", "12/31/1999", "{corrupt}"},  // wrong length
        {"mm/dd/yyyy", "12/31/2004", "31/Dec/2004"},
        {"mm/dd/yyyy", "12/31/99", "31/Dec/1999"},  // eight characters read like mm/dd/yy
        {"m/d/yyyy", "1/5/2004", "05/Jan/2004"},
        {"m/d/yyyy", "12/25/2004", "25/Dec/2004"},
        {"d/m/yyyy", "5/1/2004", "05/Jan/2004"},
        {"d/m/yyyy", "31/12/2004", "31/Dec/2004"},
        {"m/d/yy", "1/5/04", "05/Jan/2004"},
        {"m/d/yy", "11/30/85", "30/Nov/1985"},
        {"d/m/yy", "30/11/85", "30/Nov/1985"},
        {"m/d/y", "1/5/4", "05/Jan/2004"},
        {"m/d/y", "1/5/04", "05/Jan/2004"},
        {"m/d/y", "1/5/2004", "05/Jan/2004"},
        {"m/d/y", "1/5/204", "{corrupt}"},  // a three-digit year
        {"d/m/y", "5/1/4", "05/Jan/2004"},
        {"dd/mm/yy", "31/12/99", "31/Dec/1999"},
        {"dd/mm/yyyy", "31/12/2004", "31/Dec/2004"},
        {"dd/mm/yyyy", "31/13/2004", "{corrupt}"},
        {"ddmmmyy", "05JAN04", "05/Jan/2004"},
        {"dd/mmm/yy", "05/Jan/04", "05/Jan/2004"},
        {"dmmmyyyy", "5Jan2004", "05/Jan/2004"},
        {"ddmmmyyyy", "15Jan2004", "15/Jan/2004"},
        {"dd/mmm/yyyy", "05/JAN/2004", "05/Jan/2004"},
        {"dd/mmm/yyyy", "05/Foo/2004", "{corrupt}"},  // no such month name
        {"mmm/dd/yyyy", "Jan/05/2004", "05/Jan/2004"},
        {"mmm dd", "Jan  5", "05/Jan/2002"},
        {"mmm dd", "Jan 5", "05/Jan/2002"},
        {"mmm/dd", "Jan/15", "15/Jan/2002"},
        {"mmdd", "0105", "05/Jan/2002"},
        {"mm/dd", "01/05", "05/Jan/2002"},
        {"mmm dd yyyy", "Jan  5 2004", "05/Jan/2004"},
        {"mmm dd yyyy", "Jan 05, 2004", "05/Jan/2004"},
        {"yyyy/mmm/dd", "2004/Jan/ 5", "05/Jan/2004"},
        {"mmmmm/dd/yyyy", "January 5, 2004", "05/Jan/2004"},
        {"mmmmm/dd/yyyy", "December 25 2004", "25/Dec/2004"},
        {"mmmmm/dd/yyyy", "January 5, 04", "{corrupt}"},  // fewer than four year characters
        {"mmmmm/dd/yyyy", "January", "{corrupt}"},
        {"yyyy-mm-dd", "2004-01-05", "05/Jan/2004"},
        {"yyyy/mm/dd", "2004/01/05", "05/Jan/2004"},
        {"yyyy/m/d", "2004/1/5", "05/Jan/2004"},
        {"yyyy/m/d", "2004/12/25", "25/Dec/2004"},
        {"yyyy/m/d", "2004-01-05", "05/Jan/2004"},  // W3C logs write '-' under this format
        {"yyyy/m/d", "2004.1.5", "05/Jan/2004"},    // and DansGuardian "."
        {"yyyymmdd", "20040105", "05/Jan/2004"},
        {"yyyymmddhhmmss", "20040105130509", "05/Jan/2004"},
        {"yymmdd-hhmmss", "040105-130509", "05/Jan/2004"},
        {"m/d/yy h:mm", "1/5/04 3:30", "05/Jan/2004"},
        {"dd/mmm/yyyy:hh:mm:ss", "10/Oct/2000:13:55:36 -0700", "10/Oct/2000"},
        {"dd/mmm/yyyy:hh:mm:ss", "5/Oct/2000", "05/Oct/2000"},
        {"dd/mmm/yyyy:hh:mm:ss", "10/Oct/2000", "{corrupt}"},  // eleven characters
        {"mm/dd/yyyy:hh:mm:ss", "10/10/2000:13:55:36", "10/Oct/2000"},
        {"www mmm dd hh:mm:ss GMT-hh:mm yyyy", "Tue Oct 10 13:55:36 GMT-07:00 2000", "10/Oct/2000"},
        {"mmm dd hh:mm:ss yyyy", "Oct 10 13:55:36 2000", "10/Oct/2000"},
        {"mmm dd hh:mm:ss yyyy", "Oct  5 13:55:36 PDT 2000", "05/Oct/2000"},
        {"seconds_since_jan1_1970", "0", "01/Jan/1970"},
        {"seconds_since_jan1_1970", "971186136.123", "10/Oct/2000"},  // a fraction is ignored
        {"seconds_since_jan1_1970", "2147483648", "19/Jan/2038"},     // past 32 bits
        {"seconds_since_jan1_1970", "4102444800", "01/Jan/2100"},
        {"seconds_since_jan1_1970", "abc", "{corrupt}"},
        {"TAI64N", "4000000037c219bf2ef02e94", "24/Aug/1999"},
        {"TAI64N", "@4000000037c219bf2ef02e94", "24/Aug/1999"},
        {"TAI64N", "@", "{corrupt}"},
        {"dd/mm/yyyy", "", "{corrupt}"},
        {"yyyy-mm-dd", "2004-02-00", "{corrupt}"},  // day 0
        {"yyyy-mm-dd", "2004-02-32", "{corrupt}"},
    };
    // EXPECT goes on after a mismatch, so one run lists the failing rows. The message names format
    // and value because the rows share this one check.
    for (const conversion_case& c : cases)
        EXPECT_EQ(date_of(c.format, c.value), c.want) << c.format << " «" << c.value << "»";
}

TEST(LogDateTime, FormatsWithoutYearTakeTheDefaultYear) {
    EXPECT_EQ(date_of("mmm dd", "Jan  5", "1999"), "05/Jan/1999");
    // The first four characters of the default year count, so "2004 and more" gives 2004.
    EXPECT_EQ(date_of("mmdd", "0105", "2004 and more"), "05/Jan/2004");
    // Two characters are too few for a default year: the date is corrupt and is not placed in
    // 1999.
    EXPECT_EQ(date_of("mmdd", "0105", "99"), "{corrupt}");
}

// The twelve-hour rows cover the turn at 12: 12:05 AM is 00:05:00 and 12:05 PM stays 12:05:00,
// while 1:05:09 PM gains twelve hours and becomes 13:05:09. Formats without seconds yield 00 for
// them. Of 971186136 seconds, 50136 remain after the whole days, which is 13:55:36. A count of 0
// is corrupt as a time, though the date table accepts it as 01/Jan/1970.
TEST(LogDateTime, EveryTimeFormat) {
    const conversion_case cases[] = {
        {"hh:mm:ss", "13:55:36", "13:55:36"},
        {"hh:mm:ss", "13:55", "{corrupt}"},
        {"hh:mm:ss", "25:00:00", "{corrupt}"},
        {"hhmmss", "135536", "13:55:36"},
        {"h:mm:ss", "1:05:09", "01:05:09"},
        {"h:mm:ss", " 1:05:09", "01:05:09"},
        {"h:mm:ss", "13:05:09", "13:05:09"},
        {"h:m:s", "1:5:9", "01:05:09"},
        {"h:m:s", "13:05:9", "13:05:09"},
        {"h:m:s", "1:5", "{corrupt}"},
        {"hhmm", "1355", "13:55:00"},
        {"hhmm", "13:55", "13:55:00"},
        {"h:mm", "9:30", "09:30:00"},
        {"h:mm", "13:30", "13:30:00"},
        {"h:mm:ss AM/PM", "1:05:09 PM", "13:05:09"},
        {"h:mm:ss AM/PM", "11:05:09 AM", "11:05:09"},
        {"h:mm:ss AM/PM", "12:00:00 AM", "00:00:00"},  // midnight
        {"h:mm:ss AM/PM", "12:30:00 PM", "12:30:00"},  // noon
        {"h:mm AM/PM", "9:30 AM", "09:30:00"},
        {"h:mm AM/PM", "9:30 PM", "21:30:00"},
        {"h:mm AM/PM", "12:05 AM", "00:05:00"},
        {"h:mm AM/PM", "12:05 PM", "12:05:00"},
        {"h:mm:ss GMT", "1:05:09 GMT", "01:05:09"},
        {"h:mm:ss GMT", "13:05:09 GMT", "13:05:09"},
        {"dd/mmm/yyyy:hh:mm:ss", "10/Oct/2000:13:55:36 -0700", "13:55:36"},
        {"dd/mmm/yyyy:hh:mm:ss", "5/Oct/2000:13:55:36", "13:55:36"},  // a one-digit day
        {"dd/mmm/yyyy:hh:mm:ss", "10/Oct/2000", "{corrupt}"},
        {"mm/dd/yyyy:hh:mm:ss", "10/10/2000:13:55:36", "13:55:36"},
        {"www mmm dd hh:mm:ss GMT-hh:mm yyyy", "Tue Oct 10 13:55:36 GMT-07:00 2000", "13:55:36"},
        {"yyyymmddhhmmss", "20040105130509", "13:05:09"},
        {"yymmdd-hhmmss", "040105-130509", "13:05:09"},
        {"m/d/yy h:mm", "1/5/04 3:30", "03:30:00"},
        {"m/d/yy h:mm", "1/5/04 13:30", "13:30:00"},
        {"m/d/yy h:mm", "1/5/04", "{corrupt}"},  // no blank
        {"mmm dd hh:mm:ss yyyy", "Oct 10 13:55:36 2000", "13:55:36"},
        {"seconds_since_jan1_1970", "971186136", "13:55:36"},
        {"seconds_since_jan1_1970", "0", "{corrupt}"},
        {"TAI64N", "@4000000037c219bf2ef02e94", "04:04:15"},
    };
    for (const conversion_case& c : cases)
        EXPECT_EQ(time_of(c.format, c.value), c.want) << c.format << " «" << c.value << "»";
}

// Checks the lookup by name against the named constants. The conversion tables cannot do this, as
// they pass the code from the lookup straight to the converter and never compare it.
TEST(LogDateTime, CodesAgreeWithTheFormatNames) {
    struct code_case {
        const char* name;
        int code;
    };
    namespace c = log_date_code;
    // "mmm/dd" and "mmm dd" must give the same code, so the character between month and day does
    // not tell these two layouts apart.
    const code_case dates[] = {
        {"mm/dd/yy", c::mm_dd_yy},         {"dd/mmm/yyyy:hh:mm:ss", c::apache},
        {"yyyy/m/d", c::yyyy_m_d},         {"mmm dd", c::mmm_dd},
        {"mmm/dd", c::mmm_dd},             {"seconds_since_jan1_1970", c::seconds_since_1970},
        {"TAI64N", c::tai64n},             {"m/d/yy h:mm", c::m_d_yy_h_mm},
        {"mmm dd hh:mm:ss yyyy", c::syslog_year},
    };
    for (const code_case& d : dates) EXPECT_EQ(log_date_format_code(d.name), d.code) << d.name;
    const code_case times[] = {{"hh:mm:ss", c::hh_mm_ss}, {"h:mm AM/PM", c::h_mm_ampm}, {"h:mm", c::h_mm},
                               {"h:mm:ss GMT", c::h_mm_ss_gmt}};
    for (const code_case& d : times) EXPECT_EQ(log_time_format_code(d.name), d.code) << d.name;
    // A time code is no date format and a date code no time format.
    char out[log_date_text_size];
    // A code of the wrong kind gives null, not "{corrupt}", so a caller can tell a format that
    // cannot be used from a value that does not fit. The result must be tested for null before it
    // is used as text.
    EXPECT_EQ(convert_date_value("13:55:36", c::hh_mm_ss, "2002", out), nullptr);
    EXPECT_EQ(convert_time_value("01/02/03", c::mm_dd_yy, out), nullptr);
}

// 2147483647 is the largest signed 32-bit number; the next second must read 03:14:08 and not wrap
// to a negative count. Negative seconds are corrupt, but 0 is a valid moment here, unlike in the
// time conversion.
TEST(LogDateTime, SecondsBecomeDateTimeTexts) {
    // Room for the 20 characters of "dd/Mon/yyyy hh:mm:ss" and the NUL.
    char out[32];
    EXPECT_STREQ(seconds_to_log_date_time(0, out), "01/Jan/1970 00:00:00");
    // 951782400 is 11016 whole days: 10957 up to 1 January 2000 and 59 more, which pass January's
    // 31 and February's first 28 and land on the 29th.
    EXPECT_STREQ(seconds_to_log_date_time(951782400, out), "29/Feb/2000 00:00:00");  // a leap day
    EXPECT_STREQ(seconds_to_log_date_time(2147483647, out), "19/Jan/2038 03:14:07");
    EXPECT_STREQ(seconds_to_log_date_time(2147483648, out), "19/Jan/2038 03:14:08");
    EXPECT_STREQ(seconds_to_log_date_time(-1, out), "{corrupt}");
}

}  // namespace

namespace {

// A day the month does not have, and a year of five digits, are corrupt in every layout that
// can carry them; their neighbours convert.
TEST(LogDateTime, ImpossibleDatesAreCorrupt) {
    // 1900 is divisible by 100 but not by 400 and so has no 29 February, while 2000 has one. A
    // five-digit year must be refused as a whole: reading "20045" as 2004 would file the entry
    // under a year the log did not name.
    const conversion_case cases[] = {
        {"dd/mmm/yyyy:hh:mm:ss", "29/Feb/2025:10:00:00", "{corrupt}"},
        {"dd/mmm/yyyy:hh:mm:ss", "28/Feb/2025:10:00:00", "28/Feb/2025"},
        {"dd/mmm/yyyy:hh:mm:ss", "29/Feb/2024:10:00:00", "29/Feb/2024"},
        {"dd/mmm/yyyy:hh:mm:ss", "29/Feb/1900:10:00:00", "{corrupt}"},
        {"dd/mmm/yyyy:hh:mm:ss", "29/Feb/2000:10:00:00", "29/Feb/2000"},
        {"dd/mmm/yyyy:hh:mm:ss", "10/Oct/99999:13:55:36", "{corrupt}"},
        {"yyyy-mm-dd", "2026-04-31", "{corrupt}"},
        {"yyyy-mm-dd", "2026-04-30", "30/Apr/2026"},
        {"mm/dd/yy", "06/31/26", "{corrupt}"},
        {"m/d/yyyy", "2/30/2024", "{corrupt}"},
        {"m/d/yyyy", "1/5/20045", "{corrupt}"},
        {"dmmmyyyy", "5Jan20045", "{corrupt}"},
        {"mmm dd yyyy", "Jan 05 20045", "{corrupt}"},
        {"mmm dd hh:mm:ss yyyy", "Jan  5 10:20:30 20045", "{corrupt}"},
        {"mmm dd hh:mm:ss yyyy", "Jan  5 10:20:30 2004", "05/Jan/2004"},
        {"yyyymmdd", "20260931", "{corrupt}"},
        {"yyyymmddhhmmss", "20260930102030", "30/Sep/2026"},
    };
    for (const conversion_case& c : cases) EXPECT_EQ(date_of(c.format, c.value), c.want) << c.format << " " << c.value;
}

// Dates without a year: a configured year stands; without one, the year the log was written:
// today's, or the year before for a month ahead of today's.
TEST(LogDateTime, DatesWithoutAYearTakeTheYearTheLogWasWritten) {
    // The rule is built either from a year and month that stand for today or from the text of a
    // configured year, so the table does not depend on the day of the run.
    struct Case {
        const char* value;
        default_year_rule rule;
        const char* want;
    };
    // With today in March 2026, April is month 4, ahead of 3, and falls in 2025. The year is
    // chosen before the day is checked: "Feb 29" under January 2025 moves back to 2024, which has
    // that day, while under March 2025 it stays in 2025 and is corrupt.
    const Case cases[] = {
        {"Jan  5", default_year_rule(2026, 3), "05/Jan/2026"},
        {"Mar 31", default_year_rule(2026, 3), "31/Mar/2026"},  // this month
        {"Apr  1", default_year_rule(2026, 3), "01/Apr/2025"},  // ahead: last year's
        {"Dec 13", default_year_rule(2026, 3), "13/Dec/2025"},
        {"Dec 13", default_year_rule(2026, 12), "13/Dec/2026"},
        {"Jan  1", default_year_rule(2027, 1), "01/Jan/2027"},
        {"Feb 29", default_year_rule(2025, 3), "{corrupt}"},  // 2025 has no leap day
        {"Feb 29", default_year_rule(2025, 1), "29/Feb/2024"},
        {"Dec 13", default_year_rule("1999"), "13/Dec/1999"},
        {"Dec 13", default_year_rule("19990"), "13/Dec/1999"},  // its first four characters
    };
    const int code = log_date_format_code("mmm dd");
    for (const Case& c : cases) {
        char out[log_date_text_size];
        EXPECT_STREQ(convert_date_value(c.value, code, c.rule, out), c.want) << c.value;
    }
    char out[log_date_text_size];
    // The digit layouts follow the same rule. December is ahead of June and goes back to 2025. The
    // 13th of June stays in 2026: the rule is given a month but no day, so a later day of the
    // current month still counts as this year's.
    EXPECT_STREQ(convert_date_value("1213", log_date_format_code("mmdd"), default_year_rule(2026, 6), out),
                 "13/Dec/2025");
    EXPECT_STREQ(convert_date_value("06/13", log_date_format_code("mm/dd"), default_year_rule(2026, 6), out),
                 "13/Jun/2026");
}

}  // namespace
