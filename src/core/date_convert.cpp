// Dates and times: the date/time text, its masked period forms and the conversions around them.
#include "core/date_convert.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/runtime_hooks.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "platform/clock.h"

namespace {
// Returned by the pool builders after an error; never written.
char failed_text[1] = {0};

constexpr const char* month_abbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Where the special database field numbers keep the date/time and host fields.
constexpr int date_time_special_field = 1;
constexpr int host_special_field = 2;

// The years a date/time text can show with its four year digits.
constexpr int64_t earliest_text_seconds = -30610224000;  // 01/Jan/1000 00:00:00
constexpr int64_t latest_text_seconds = 253402300799;    // 31/Dec/9999 23:59:59

enum class period { whole_log, year, month, day, hour, minute, full };

// A position of a date/time text; positions beyond its end count as masked.
char position(const char* text, size_t length, size_t i) { return i < length ? text[i] : '_'; }

// Tests one character per field, coarsest first, because a coarser mask covers the finer fields
// too: a year text also has its day masked, so testing the day first would call it a month.
// "__/Mar/2024 __:__:__" passes position 3 and stops at position 0, a month; the bare
// "05/Mar/2024" ends before position 12, so it is a day.
period period_of(const char* text) {
    size_t n = std::strlen(text);
    if (n == 0) return period::whole_log;
    if (position(text, n, 3) == '_') return period::year;
    if (position(text, n, 0) == '_') return period::month;
    if (position(text, n, 12) == '_') return period::day;
    if (position(text, n, 15) == '_') return period::hour;
    if (position(text, n, 18) == '_') return period::minute;
    return period::full;
}

// The leading decimal digits of text[start, start + count), within the text; 0 when none.
int read_field(const char* text, size_t length, size_t start, size_t count) {
    int value = 0;
    for (size_t i = start; i < start + count && i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// Days from 1 January 1970 to the first of the month (month 1-12) in the proleptic Gregorian
// calendar.
int64_t days_from_civil(int64_t year, int64_t month) {
    // January and February count as the end of the year before, which puts the leap day last in
    // the counted year and keeps it out of the month offsets.
    year -= month <= 2;
    // Division rounds toward zero, so negative years are shifted by 399 first; year -1 then falls
    // in era -1 as its year 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    // Days before the month in a year that starts in March: March gives 2 / 5 = 0, April 155 / 5 =
    // 31, May 308 / 5 = 61.
    const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // A 400-year era has 146097 days, and 719468 is the count from 1 March of year 0 to 1 January
    // 1970: for that date era 4 gives 584388 and the day of era is 135080, which leaves 0.
    return era * 146097 + day_of_era - 719468;
}

struct date_fields {
    int year, month, day, hour, minute, second;
};

// Gives masked or absent fields a usable value, so a masked text reads as the first moment of its
// period: "__/Mar/2024 __:__:__" becomes 1 March 2024, 00:00:00. The year gets no such default and
// stays 0. Values are not checked against the calendar; a day of 31 in February passes through.
date_fields read_date_fields(const char* text) {
    size_t n = std::strlen(text);
    date_fields f{};
    if (n == 0) return {1970, 1, 1, 0, 0, 0};
    f.day = read_field(text, n, 0, 2);
    if (n >= 6) {
        char month[4] = {text[3], text[4], text[5], 0};
        f.month = month_number(month);
    }
    f.year = read_field(text, n, 7, 4);
    f.hour = read_field(text, n, 12, 2);
    f.minute = read_field(text, n, 15, 2);
    f.second = read_field(text, n, 18, 2);
    if (f.day == 0) f.day = 1;
    if (f.month == 0) f.month = 1;
    return f;
}

// Writes the 20 characters and the terminator (the parts come from gmtime/localtime, so every
// field has its width).
void write_date_time(char* out, const std::tm& parts) {
    int month = parts.tm_mon >= 0 && parts.tm_mon < 12 ? parts.tm_mon : 0;
    char text[80];
    std::snprintf(text, sizeof text, "%02d/%s/%04d %02d:%02d:%02d", parts.tm_mday, month_abbreviations[month],
                  parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    std::memcpy(out, text, date_time_string_length);
    out[date_time_string_length] = 0;
}

void mask(char* text, size_t from, size_t to) {
    for (size_t i = from; i <= to; ++i) text[i] = '_';
}

std::string two_digits(uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

sstring internal_error(thread_struct* t, const char* file, int line) {
    raise_error(t, file, line, "{ERROR_INTERNAL_MISC}", std::string(file) + ":" + std::to_string(line));
    return sstring();
}
}  // namespace

bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int month, int year) {
    switch (month) {
        case 2: return is_leap_year(year) ? 29 : 28;
        case 4: case 6: case 9: case 11: return 30;
        default: return 31;
    }
}

// Does not return null: when the pool gives no memory the result is an empty static text, which
// period_of would take for the whole log. A caller has to check the context's error first, as
// date_time_bucket_string does.
char* seconds_to_date_time_string(thread_struct* t, int64_t seconds) {
    if (seconds < earliest_text_seconds) seconds = earliest_text_seconds;
    if (seconds > latest_text_seconds) seconds = latest_text_seconds;
    char* result = temp_alloc(t, date_time_string_length);
    if (!result) {
        TRACE_ERROR(t);
        return failed_text;
    }
    std::tm parts{};
    utc_time_parts(seconds, parts);
    write_date_time(result, parts);
    return result;
}

// A masked text gives the start of its period: "__/Mar/2024 __:__:__" gives 1709251200. Years
// before 1970 give 0, so an earlier moment written by seconds_to_date_time_string does not come
// back.
int64_t date_time_string_to_seconds(thread_struct* t, const char* text) {
    date_fields f = read_date_fields(text);
    std::tm parts{};
    parts.tm_year = f.year - 1900;
    parts.tm_mon = f.month - 1;
    parts.tm_mday = f.day;
    parts.tm_hour = f.hour;
    parts.tm_min = f.minute;
    parts.tm_sec = f.second;
    return tm_to_seconds(parts);
}

// Plain arithmetic without the machine's time zone. Days, hours, minutes and seconds outside their
// ranges simply add up, so day 32 of January is 1 February.
int64_t tm_to_seconds(const std::tm& parts) {
    int64_t year = static_cast<int64_t>(parts.tm_year) + 1900;
    int64_t month = parts.tm_mon;  // carried into the year when outside 0-11
    // Rounds down for negative months as well: 12 carries 1 and leaves month 0, -1 carries -(12 /
    // 12) = -1 and leaves month 11.
    const int64_t carry = month >= 0 ? month / 12 : -((11 - month) / 12);
    year += carry;
    month -= carry * 12;
    if (year < 1970 || year > 9999) return 0;
    int64_t days = days_from_civil(year, month + 1) + parts.tm_mday - 1;
    int64_t seconds = days * 86400 + static_cast<int64_t>(parts.tm_hour) * 3600 + static_cast<int64_t>(parts.tm_min) * 60 +
                      parts.tm_sec;
    return seconds < 0 ? 0 : seconds;
}

void parse_date_time_string(thread_struct* t, const char* text, int& year, int& month, int& day, int& hour,
                            int& minute, int& second) {
    date_fields f = read_date_fields(text);
    year = f.year;
    month = f.month;
    day = f.day;
    hour = f.hour;
    minute = f.minute;
    second = f.second;
}

int month_number(const char* text) {
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(text, month_abbreviations[i]) == 0) return i + 1;
    return 0;
}

// A length between two units falls to the lower one: 7200 masks minutes and seconds and gives
// one-hour buckets, not two-hour ones. With 86400, a moment on 5 March 2024 becomes "05/Mar/2024
// __:__:__".
char* date_time_bucket_string(thread_struct* t, int64_t seconds, int64_t period_length) {
    if (period_length > seconds_per_year) return temp_copy(t, "");
    char* text = seconds_to_date_time_string(t, seconds);
    // Must come before the masking: after a failed allocation text is the one-byte static, and
    // mask would write past its end.
    RETURN_IF_ERROR(t, text);
    if (period_length == seconds_per_year) mask(text, 3, 5);
    if (period_length >= seconds_per_month) mask(text, 0, 1);
    if (period_length > seconds_per_day - 1) mask(text, 12, 13);
    if (period_length >= seconds_per_hour) mask(text, 15, 16);
    if (period_length >= seconds_per_minute) mask(text, 18, 19);
    return text;
}

// Reads the year and month back from the text to find the real length: a masked 2024 gives 366 *
// 86400 = 31622400, February 2024 gives 29 * 86400 = 2505600. Such calendar lengths match none of
// the fixed ones that date_unit_label accepts.
int64_t date_time_bucket_seconds(const char* text) {
    switch (period_of(text)) {
        case period::whole_log: return seconds_per_year;
        case period::year: return is_leap_year(read_date_fields(text).year) ? 366 * seconds_per_day : seconds_per_year;
        case period::month: {
            date_fields f = read_date_fields(text);
            return days_in_month(f.month, f.year) * seconds_per_day;
        }
        case period::day: return seconds_per_day;
        case period::hour: return seconds_per_hour;
        case period::minute: return seconds_per_minute;
        case period::full: return 1;
    }
    return 1;
}

// The whole log goes straight to months, and a month is a nominal 30 days, so adding this
// repeatedly drifts off the calendar's month starts. A full date/time has nothing finer and gives
// 0, so do not divide or step by the result unchecked.
int64_t date_time_finer_unit_seconds(const char* text) {
    switch (period_of(text)) {
        case period::whole_log:
        case period::year: return seconds_per_month;
        case period::month: return seconds_per_day;
        case period::day: return seconds_per_hour;
        case period::hour: return seconds_per_minute;
        case period::minute: return 1;
        case period::full: return 0;
    }
    return 0;
}

int date_time_finer_unit_count(const char* text) {
    switch (period_of(text)) {
        case period::whole_log:
        case period::year: return 12;
        case period::month: return 30;
        case period::day: return 24;
        case period::hour:
        case period::minute: return 60;
        case period::full: return 1;
    }
    return 1;
}

const char* date_time_finer_unit_name(const char* text) {
    switch (period_of(text)) {
        case period::whole_log:
        case period::year: return "month";
        case period::month: return "day";
        case period::day: return "hour";
        case period::hour: return "minute";
        case period::minute: return "second";
        case period::full: return "";
    }
    return "";
}

sstring date_unit_label(thread_struct* t, int64_t period_length) {
    switch (period_length) {
        case 1: return hook_language_text(t, "second");
        case seconds_per_minute: return hook_language_text(t, "minute");
        case seconds_per_hour: return hook_language_text(t, "hour");
        case seconds_per_day: return hook_language_text(t, "day");
        case seconds_per_month: return hook_language_text(t, "month");
        case seconds_per_year: return hook_language_text(t, "year");
        default: return internal_error(t, VANTREL_FILE, __LINE__);
    }
}

// Years are taken off first, so days run from 0 to 364: 366 days give one year and one day, and
// 90061 seconds give one day, hour, minute and second. In words, zero seconds give the empty text.
sstring format_duration_words(thread_struct* t, uint64_t seconds, bool words) {
    const uint64_t years = seconds / seconds_per_year;
    seconds %= seconds_per_year;
    const uint64_t days = seconds / seconds_per_day;
    const uint64_t hours = seconds % seconds_per_day / seconds_per_hour;
    const uint64_t minutes = seconds % seconds_per_hour / seconds_per_minute;
    const uint64_t rest = seconds % seconds_per_minute;
    if (!words) {
        hook_set_language_variable(t, "DURATION_YEARS", std::to_string(years).c_str());
        hook_set_language_variable(t, "DURATION_DAYS", std::to_string(days).c_str());
        hook_set_language_variable(t, "DURATION_TIME", (two_digits(hours) + ":" + two_digits(minutes) + ":" + two_digits(rest)).c_str());
        sstring result = hook_expand_markup(t, "{DURATION}");
        RETURN_IF_ERROR(t, sstring());
        return result;
    }
    struct part {
        uint64_t count;
        const char *one, *many;
    };
    const part parts[] = {{years, "{PARAM_YEAR}", "{PARAM_YEARS}"},
                          {days, "{PARAM_DAY}", "{PARAM_DAYS}"},
                          {hours, "{PARAM_HOUR}", "{PARAM_HOURS}"},
                          {minutes, "{PARAM_MINUTE}", "{PARAM_MINUTES}"},
                          {rest, "{PARAM_SECOND}", "{PARAM_SECONDS}"}};
    sstring result;
    for (const part& p : parts) {
        if (p.count == 0) continue;
        hook_set_language_variable(t, "PARAM", std::to_string(p.count).c_str());
        sstring text = hook_expand_markup(t, p.count == 1 ? p.one : p.many);
        RETURN_IF_ERROR(t, sstring());
        if (!result.empty()) result += ", ";
        result += text;
    }
    return result;
}

sstring hour_label(thread_struct* t, int hour) {
    if (hour <= 0 || hour >= 24) return sstring("midnight");
    if (hour == 12) return sstring("noon");
    std::string label = std::to_string(hour < 12 ? hour : hour - 12) + (hour < 12 ? ":00 AM" : ":00 PM");
    return sstring(std::string_view(label));
}

// The seven names are filled together on first use, the first one serving as the sign that the
// cache is full. The reference points into the context, so it must not outlive it.
const sstring& weekday_name(thread_struct* t, int index) {
    if (t->weekday_names[0].empty())
        for (int i = 0; i < 7; ++i)
            t->weekday_names[i] = hook_language_text(t, ("WEEKDAY_" + std::to_string(i + 1)).c_str());
    return t->weekday_names[index >= 0 && index <= 6 ? index : 0];
}

// January and February are counted as months 11 and 12 of the year before, March as month 1. For 5
// March 2024 the sum is 5 + 2024 + 506 - 20 + 5 + 2 = 2522, and 2522 % 7 = 2, a Tuesday.
int day_of_week(int day, int month, int year) {
    const int m = (14 - month) / 12;
    const int64_t y = static_cast<int64_t>(year) - m;
    const int64_t n = month + 12 * m - 2;
    const int64_t w = (day + y + y / 4 - y / 100 + y / 400 + 31 * n / 12) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

const sstring& weekday_name_of_date(thread_struct* t, int day, int month, int year) {
    return weekday_name(t, day_of_week(day, month, year));
}

sstring item_display_name(thread_struct* t, int32_t database_field, const char* item) {
    const globals_struct* g = t->globals;
    if (database_field < 0 || !g) return sstring(item);
    if (database_field == g->special_field_indices[host_special_field]) {
        if (!*item) return sstring("entire network");
        if (std::strcmp(item, ".ipnumberonly") == 0) return sstring("IP numbers");
        return sstring(item);
    }
    if (database_field != g->special_field_indices[date_time_special_field]) return sstring(item);

    const size_t n = std::strlen(item);
    if (n == 0) return sstring("entire log period");
    // The cuts below use fixed positions, so a shorter text, such as a bare "05/Mar/2024", is
    // shown as it is.
    if (n < static_cast<size_t>(date_time_string_length)) return sstring(item);
    const std::string_view text(item, n);
    const period p = period_of(item);
    if (p == period::year) return sstring(text.substr(7, 4));
    const sstring month_name = hook_language_text(t, ("MONTH_" + std::string(text.substr(3, 3))).c_str());
    // Built from the fields, so a month name of any length keeps the cut in the right place.
    std::string shown;
    if (p == period::month) {
        shown = std::string(month_name.view()) + "/" + std::string(text.substr(7, 4));
    } else {
        // How much of the original text to keep: 11 ends after the year, 15 after the hour's
        // colon, 17 after the minutes. With 11, the result is "05/", the month name and "/2024".
        const size_t cut = p == period::day ? 11 : p == period::hour ? 15 : p == period::minute ? 17 : n;
        shown = std::string(text.substr(0, 3)) + std::string(month_name.view()) + std::string(text.substr(6, cut - 6));
    }
    return sstring(std::string_view(shown));
}

// Either a bare date, told by its length of 11 alone, or a longer text whose hour is masked while
// its day is not; full-length year and month items start with '_' and fail the second test.
bool is_day_item(const char* item) {
    const size_t n = std::strlen(item);
    return n == 11 || (n > 10 && position(item, n, 12) == '_' && item[0] != '_');
}
