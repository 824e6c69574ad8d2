// Dates and times: the fixed date/time text "dd/Mon/yyyy hh:mm:ss" (also the date/time field's
// item text), its masked forms that name a whole year, month, day, hour or minute ('_' over the
// finer fields), conversions to and from seconds since 1970 (64-bit), period lengths, hour and
// weekday labels, durations in words and the display names of date/time and host items.
#pragma once
#include <cstdint>
#include <ctime>

#include "core/sstring.h"

struct thread_struct;

inline constexpr int date_time_string_length = 20;

// Period lengths in seconds, the units of date graphs and bucketing.
inline constexpr int64_t seconds_per_year = 31536000;   // 365 days
inline constexpr int64_t seconds_per_month = 2592000;   // 30 days
inline constexpr int64_t seconds_per_day = 86400;
inline constexpr int64_t seconds_per_hour = 3600;
inline constexpr int64_t seconds_per_minute = 60;

// Current time and conversions.

// The UTC date/time text of that moment, in the temporary pool (clamped to the years 1000-9999,
// so it always has its 20 characters).
char* seconds_to_date_time_string(thread_struct* t, int64_t seconds);
int64_t date_time_string_to_seconds(thread_struct* t, const char* text);
// Seconds since 1970 of a broken-down UTC time (tm_sec, tm_min, tm_hour, tm_mday 1-31, tm_mon
// 0-11, tm_year since 1900); 0 for years before 1970 or after 9999, and 0 when negative.
int64_t tm_to_seconds(const std::tm& parts);
// Reads the fixed positions; '_' and other non-digits read as 0, a day or month of 0 as 1, an
// unknown month as 1, positions beyond the text as '_'. The empty text is 1 January 1970.
void parse_date_time_string(thread_struct* t, const char* text, int& year, int& month, int& day, int& hour,
                            int& minute, int& second);
bool is_leap_year(int64_t year);
// The days of the month (1-12) in that year.
int days_in_month(int month, int year);
// 1-12 for exactly "Jan".."Dec" (case matters), else 0.
int month_number(const char* text);

// Periods.

// The UTC date/time text of the moment, masked down to the period of that length (the empty
// text for lengths above a year). In the temporary pool.
char* date_time_bucket_string(thread_struct* t, int64_t seconds, int64_t period_length);
// The length in seconds of the period that a masked text names (calendar lengths for years and
// months); the empty text counts as a year of 365 days.
int64_t date_time_bucket_seconds(const char* text);
int64_t date_time_finer_unit_seconds(const char* text);
int date_time_finer_unit_count(const char* text);
// "month", "day", "hour", "minute", "second", or "" for a full date/time.
const char* date_time_finer_unit_name(const char* text);
// The language text of a unit length (1, 60, 3600, 86400, 2592000, 31536000); any other length
// raises "{ERROR_INTERNAL_MISC}" and gives the empty text.
sstring date_unit_label(thread_struct* t, int64_t period_length);

// Words and names.

// Years (of 365 days), days, hours, minutes and seconds: in words ("1 day, 1 hour") or through
// the language text {DURATION} with DURATION_YEARS, DURATION_DAYS and DURATION_TIME set.
sstring format_duration_words(thread_struct* t, uint64_t seconds, bool words);
// "midnight" (0, 24 and anything outside 0-24), "noon" (12), else "1:00 AM" .. "11:00 PM".
sstring hour_label(thread_struct* t, int hour);
// The name of weekday 0-6 (0 = Sunday) from WEEKDAY_1..WEEKDAY_7, cached per thread; an index
// outside 0-6 counts as 0.
const sstring& weekday_name(thread_struct* t, int index);
// 0-6, 0 = Sunday.
int day_of_week(int day, int month, int year);
const sstring& weekday_name_of_date(thread_struct* t, int day, int month, int year);
// What a report shows for an item of that database field (date/time and host items get names).
sstring item_display_name(thread_struct* t, int32_t database_field, const char* item);

bool is_day_item(const char* item);
