// The date/time text, its masked periods, conversions to seconds and the date labels.
#include "core/date_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/core_context.h"
#include "core/error_trace.h"

namespace {

// Checks the conversions between seconds since 1970 and texts of the form "14/Feb/2002 13:45:07",
// along with the masked form, where underscores stand for the fields finer than a period. The
// tests are mostly tables of input and expected result, walked by one loop each. Functions that
// take a task state get a fresh core_test_context, whose error_flag shows whether a conversion
// raised an error. Values outside the supported range are expected to give a fixed fallback, not
// an error.
std::string str(const sstring& s) { return std::string(s.view()); }

struct Conversion {
    const char* text;
    int64_t seconds;
};
// Both directions hold for these.
const Conversion conversions[] = {
    {"01/Jan/1970 00:00:00", 0},
    {"01/Jan/2000 00:00:00", 946684800},
    {"01/Mar/2000 00:00:00", 951868800},
    {"29/Feb/2000 23:59:59", 951868799},
    {"19/Jan/2038 03:14:08", 2147483648},  // one past the 32-bit end
    {"01/Jan/2040 00:00:00", 2208988800},
    {"29/Feb/2040 12:34:56", 2214131696},
    {"31/Dec/2099 23:59:59", 4102444799},
    {"31/Dec/9999 23:59:59", 253402300799},
};

TEST(DateConvert, SecondsAndDateTimeTextsConvertBothWays) {
    core_test_context ctx;
    for (const Conversion& c : conversions) {
        EXPECT_EQ(date_time_string_to_seconds(ctx.t, c.text), c.seconds) << c.text;
        EXPECT_STREQ(seconds_to_date_time_string(ctx.t, c.seconds), c.text) << c.seconds;
    }
    // Every moment over two centuries survives the round trip (an odd step visits every field).
    for (int64_t s = 0; s < 4102444800; s += 7777777 + 13)
        ASSERT_EQ(date_time_string_to_seconds(ctx.t, seconds_to_date_time_string(ctx.t, s)), s);
    // The flag stays set until it is cleared, so one look at the end covers the whole run of
    // conversions above.
    EXPECT_FALSE(ctx.t->error_flag);
}

TEST(DateConvert, TextsOutsideTheRangeGiveZero) {
    core_test_context ctx;
    // Zero is also the value of "01/Jan/1970 00:00:00", so a caller cannot tell a refused text
    // from the epoch by the result alone.
    for (const char* text : {"31/Dec/1969 23:59:59", "01/Jan/0000 00:00:00", "", "garbage"})
        EXPECT_EQ(date_time_string_to_seconds(ctx.t, text), 0) << text;
    // Moments beyond four year digits are shown at the nearest end, never wider than 20 bytes.
    EXPECT_STREQ(seconds_to_date_time_string(ctx.t, 253402300800 + 86400), "31/Dec/9999 23:59:59");
    // "01/Jan/1970 00:00:00" has 20 characters: 11 for the date, one space and 8 for the time. A
    // negative moment must keep that width.
    EXPECT_EQ(std::strlen(seconds_to_date_time_string(ctx.t, -99999999999999)), 20u);
}

TEST(DateConvert, TmToSecondsCountsLeapYearsAndCarriesMonths) {
    struct Case {
        int year, month0, day, hour, minute, second;
        int64_t want;
    };
    // Months count from 0, as in std::tm. Month 14 of 1999 carries 12 into the year and leaves 2,
    // which is March 2000. Day 0 is the day before the first, so {2000, 0, 0} lands 86400 seconds
    // before 1 January 2000. Years before 1970 or past 9999 give 0.
    const Case cases[] = {
        {1970, 0, 1, 0, 0, 0, 0},
        {2100, 2, 1, 0, 0, 0, 4107542400},  // 2100 is no leap year
        {2000, 2, 1, 0, 0, 0, 951868800},   // 2000 is one
        {1999, 14, 1, 0, 0, 0, 951868800},  // month 14 of 1999 is March 2000
        {2000, 0, 0, 0, 0, 0, 946684800 - 86400},
        {1969, 11, 31, 23, 59, 59, 0},
        {10000, 0, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::tm parts{};
        // tm_year counts from 1900, so 1970 is stored as 70. The empty braces zero the remaining
        // fields.
        parts.tm_year = c.year - 1900;
        parts.tm_mon = c.month0;
        parts.tm_mday = c.day;
        parts.tm_hour = c.hour;
        parts.tm_min = c.minute;
        parts.tm_sec = c.second;
        EXPECT_EQ(tm_to_seconds(parts), c.want) << c.year << "-" << c.month0;
    }
}

TEST(DateConvert, ParseDateTimeStringReadsFixedPositions) {
    core_test_context ctx;
    struct Case {
        const char* text;
        int year, month, day, hour, minute, second;
    };
    // A masked or missing day becomes 1 and a masked or missing time field 0, so a period's text
    // gives its first moment. An unknown month name becomes 1, and "1x" is read as hour 1. The
    // empty text gives 1970, while a text too short to reach the year, such as "1", gives year 0.
    const Case cases[] = {
        {"__/Feb/2002 __:__:__", 2002, 2, 1, 0, 0, 0},
        {"14/Feb/2002 13:45:07", 2002, 2, 14, 13, 45, 7},
        {"14/Feb/2002", 2002, 2, 14, 0, 0, 0},
        {"", 1970, 1, 1, 0, 0, 0},
        {"14/feb/2002 13:45:07", 2002, 1, 14, 13, 45, 7},  // month names are case-sensitive
        {"00/Xyz/2002 1x:45:07", 2002, 1, 1, 1, 45, 7},
        {"1", 0, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // No expected field is -1, so one that the parser left untouched would show up.
        int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
        parse_date_time_string(ctx.t, c.text, year, month, day, hour, minute, second);
        EXPECT_EQ(year, c.year) << c.text;
        EXPECT_EQ(month, c.month) << c.text;
        EXPECT_EQ(day, c.day) << c.text;
        EXPECT_EQ(hour, c.hour) << c.text;
        EXPECT_EQ(minute, c.minute) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
    }
}

TEST(DateConvert, MonthNumbers) {
    EXPECT_EQ(month_number("Jan"), 1);
    EXPECT_EQ(month_number("Dec"), 12);
    // Only the exact three-letter spelling counts; any other text gives 0, which is no valid
    // month.
    for (const char* text : {"jan", "JAN", "Janu", "Ja", ""}) EXPECT_EQ(month_number(text), 0) << text;
}

TEST(DateConvert, BucketStringMasksTheFinerFields) {
    core_test_context ctx;
    struct Case {
        int64_t seconds, length;
        const char* want;
    };
    // The length picks how many fields stay visible: 3600 keeps the hour and masks minutes and
    // seconds. Month and year are recognised by nominal lengths, 2592000 (30 days) and 31536000
    // (365 days), so a leap year's 31622400 gives an empty text. The moment 2214131696 is
    // 29/Feb/2040 12:34:56.
    const Case cases[] = {
        {0, 86400, "01/Jan/1970 __:__:__"},
        {0, 31536000, "__/___/1970 __:__:__"},
        {0, 31622400, ""},
        {2214131696, 2592000, "__/Feb/2040 __:__:__"},
        {2214131696, 86400, "29/Feb/2040 __:__:__"},
        {2214131696, 3600, "29/Feb/2040 12:__:__"},
        {2214131696, 60, "29/Feb/2040 12:34:__"},
        {2214131696, 1, "29/Feb/2040 12:34:56"},
    };
    for (const Case& c : cases) EXPECT_STREQ(date_time_bucket_string(ctx.t, c.seconds, c.length), c.want) << c.length;
}

TEST(DateConvert, PeriodsOfMaskedTexts) {
    struct Case {
        const char* text;
        int64_t length, finer_seconds;
        int finer_count;
        const char* finer_name;
    };
    // The period's own length follows the calendar: February 2004 has 29 days, 29 * 86400 =
    // 2505600, and 1900 is no leap year. The finer unit is nominal instead, so a month is split
    // into 30 days whatever its real length, and a year into 12 months of 2592000 seconds. A full
    // text down to the second has no finer unit: 0 seconds, count 1, empty name. An empty text
    // counts as a plain year.
    const Case cases[] = {
        {"__/___/2000 __:__:__", 31622400, 2592000, 12, "month"},
        {"__/___/1900 __:__:__", 31536000, 2592000, 12, "month"},
        {"__/___/2001 __:__:__", 31536000, 2592000, 12, "month"},
        {"__/Feb/2004 __:__:__", 2505600, 86400, 30, "day"},
        {"__/Feb/2003 __:__:__", 2419200, 86400, 30, "day"},
        {"__/Sep/2003 __:__:__", 2592000, 86400, 30, "day"},
        {"__/Jan/2003 __:__:__", 2678400, 86400, 30, "day"},
        {"14/Feb/2002 __:__:__", 86400, 3600, 24, "hour"},
        {"14/Feb/2002", 86400, 3600, 24, "hour"},
        {"14/Feb/2002 13:__:__", 3600, 60, 60, "minute"},
        {"14/Feb/2002 13:45:__", 60, 1, 60, "second"},
        {"14/Feb/2002 13:45:07", 1, 0, 1, ""},
        {"", 31536000, 2592000, 12, "month"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(date_time_bucket_seconds(c.text), c.length) << c.text;
        EXPECT_EQ(date_time_finer_unit_seconds(c.text), c.finer_seconds) << c.text;
        EXPECT_EQ(date_time_finer_unit_count(c.text), c.finer_count) << c.text;
        EXPECT_STREQ(date_time_finer_unit_name(c.text), c.finer_name) << c.text;
    }
}

TEST(DateConvert, UnitWordsAndLabels) {
    core_test_context ctx;
    const std::pair<int64_t, const char*> labels[] = {{1, "second"},     {60, "minute"},     {3600, "hour"},
                                                      {86400, "day"},    {2592000, "month"}, {31536000, "year"}};
    for (const auto& [length, word] : labels) EXPECT_EQ(str(date_unit_label(ctx.t, length)), word) << length;
    EXPECT_FALSE(ctx.t->error_flag);

    // 2678400 is the real length of a 31-day month, but only the nominal 2592000 has a label. Any
    // length without one gives an empty text and raises an internal error.
    EXPECT_EQ(str(date_unit_label(ctx.t, 2678400)), "");
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_NE(ctx.t->error_stream.str().find("{ERROR_INTERNAL_MISC}"), std::string::npos);
    // The first message parameter carries the source position of the raise.
    EXPECT_NE(str(message_parameter(ctx.t, 1)).find("date_convert.cpp:"), std::string::npos);
}

TEST(DateConvert, HourLabels) {
    core_test_context ctx;
    // Hours run from 0 to 23; 24, 25 and -1 fall outside and are labelled midnight too.
    const std::pair<int, const char*> cases[] = {{0, "midnight"}, {1, "1:00 AM"},  {11, "11:00 AM"},
                                                 {12, "noon"},    {13, "1:00 PM"}, {23, "11:00 PM"},
                                                 {24, "midnight"}, {25, "midnight"}, {-1, "midnight"}};
    for (const auto& [hour, label] : cases) EXPECT_EQ(str(hour_label(ctx.t, hour)), label) << hour;
}

TEST(DateConvert, DayItems) {
    struct Case {
        const char* item;
        bool day;
    };
    // An item is a day when the day is given and the time is masked or absent. A visible hour
    // makes it a finer period, a masked day a coarser one.
    const Case cases[] = {
        {"14/Feb/2002", true},
        {"14/Feb/2002 __:__:__", true},
        {"__/Feb/2002 __:__:__", false},
        {"__/___/2002 __:__:__", false},
        {"14/Feb/2002 13:__:__", false},
        {"14/Feb/2002 13:45:07", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_day_item(c.item), c.day) << c.item;
}

}  // namespace
