// The date labels in the language's words: weekday and month names, durations.
#include "core/date_convert.h"

#include <gtest/gtest.h>

#include <string>

#include "config/language_module.h"
#include "core/test_context.h"

namespace {

// Copies the text, so the result stays valid after the sstring, often a temporary returned by the
// call under test, is gone. A std::string also lets EXPECT_EQ compare by content with a const
// char*.
std::string str(const sstring& s) { return std::string(s.view()); }

TEST(DateConvert, WeekDays) {
    test_context ctx;
    struct Case {
        int day, month, year, weekday;
        const char* name;
    };
    // Weekdays count from Sunday as 0, so 1 January 1970, a Thursday, is 4. The dates sit where
    // the leap-year rules matter: 2000 has a 29 February, while 2100 has none, so 1 March 2100
    // directly follows 28 February.
    const Case cases[] = {
        {1, 1, 1970, 4, "Thursday"}, {29, 2, 2000, 2, "Tuesday"}, {1, 1, 2040, 0, "Sunday"},
        {29, 2, 2040, 3, "Wednesday"}, {31, 12, 1999, 5, "Friday"}, {1, 3, 2100, 1, "Monday"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(day_of_week(c.day, c.month, c.year), c.weekday) << c.day << "/" << c.month << "/" << c.year;
        EXPECT_EQ(str(weekday_name_of_date(ctx.t, c.day, c.month, c.year)), c.name);
    }
    EXPECT_EQ(str(weekday_name(ctx.t, 6)), "Saturday");
    // Numbers outside 0 to 6 get a name too: 7 and -1 both give Sunday.
    EXPECT_EQ(str(weekday_name(ctx.t, 7)), "Sunday");
    EXPECT_EQ(str(weekday_name(ctx.t, -1)), "Sunday");
}

TEST(DateConvert, DurationInWords) {
    test_context ctx;
    // 90061 is 86400 + 3600 + 60 + 1, one of each part. A year counts as 365 days, which is
    // 31536000 seconds. Parts that are zero are left out, so 3600 is just "1 hour" and 0 gives an
    // empty text.
    const std::pair<uint64_t, const char*> cases[] = {
        {90061, "1 day, 1 hour, 1 minute, 1 second"},
        {3600, "1 hour"},
        {0, ""},
        {2 * 31536000 + 3 * 86400 + 5, "2 years, 3 days, 5 seconds"},
        {7322, "2 hours, 2 minutes, 2 seconds"},
    };
    for (const auto& [seconds, words] : cases) EXPECT_EQ(str(format_duration_words(ctx.t, seconds, true)), words);

    // Without words the parts go to the language text {DURATION}, which leaves out zero years and days.
    const std::pair<uint64_t, const char*> short_forms[] = {
        {31536000 + 90061, "1 year, 1 day, 01:01:01"},
        {3 * 31536000 + 5 * 86400 + 59, "3 years, 5 days, 00:00:59"},
        {45296, "12:34:56"},
        {0, "00:00:00"},
    };
    for (const auto& [seconds, text] : short_forms) EXPECT_EQ(str(format_duration_words(ctx.t, seconds, false)), text);
    // These values are what the last case of the loop above, 0 seconds, left behind. A case added
    // after it changes what must be expected here.
    EXPECT_EQ(str(get_language_variable(ctx.t, "DURATION_YEARS")), "0");
    EXPECT_EQ(str(get_language_variable(ctx.t, "DURATION_DAYS")), "0");
    EXPECT_EQ(str(get_language_variable(ctx.t, "DURATION_TIME")), "00:00:00");
    EXPECT_FALSE(ctx.t->error_flag);
}

TEST(DateConvert, ItemDisplayNames) {
    test_context ctx;
    const int32_t date_time_field = 3, host_field = 5, page_field = 7;
    // The role slots are filled by hand, without any field lists. The numbers 7, 3 and 5 only have
    // to differ from each other, because the display name depends on which slot holds the field's
    // number.
    ctx.globals.special_field_indices[0] = page_field;
    ctx.globals.special_field_indices[1] = date_time_field;
    ctx.globals.special_field_indices[2] = host_field;
    struct Case {
        int32_t field;
        const char* item;
        const char* shown;
    };
    const Case cases[] = {
        {date_time_field, "", "entire log period"},
        {date_time_field, "__/___/2002 __:__:__", "2002"},
        {date_time_field, "__/Feb/2002 __:__:__", "Feb/2002"},
        {date_time_field, "14/Feb/2002 __:__:__", "14/Feb/2002"},
        {date_time_field, "14/Feb/2002 13:__:__", "14/Feb/2002 13:"},
        {date_time_field, "14/Feb/2002 13:45:__", "14/Feb/2002 13:45"},
        {date_time_field, "14/Feb/2002 13:45:07", "14/Feb/2002 13:45:07"},
        {date_time_field, "14/Feb/2002", "14/Feb/2002"},
        {host_field, "", "entire network"},
        {host_field, ".ipnumberonly", "IP numbers"},
        {host_field, "a.example.com", "a.example.com"},
        {page_field, "", ""},
        {page_field, "/index.html", "/index.html"},
        {-1, "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(str(item_display_name(ctx.t, c.field, c.item)), c.shown) << c.item;

    // A translated month name of another length still cuts after the right field.
    set_language_variable(ctx.t, "MONTH_Feb", "Februar");
    EXPECT_EQ(str(item_display_name(ctx.t, date_time_field, "14/Feb/2002 13:__:__")), "14/Februar/2002 13:");
    EXPECT_EQ(str(item_display_name(ctx.t, date_time_field, "__/Feb/2002 __:__:__")), "Februar/2002");

    // No such fields: nothing gets a name.
    ctx.globals.reset_special_field_indices();
    // After the reset, a field number of -1 must not be taken for a role that has no field.
    EXPECT_EQ(str(item_display_name(ctx.t, -1, "")), "");
}

}  // namespace
