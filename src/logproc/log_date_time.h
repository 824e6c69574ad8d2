// Log dates and times: every layout of `log_date_format` and `log_time_format` turned into the
// date text "dd/Mon/yyyy" and the time text "hh:mm:ss", and the date/time value of an entry,
// built from its own field or from separate date and time fields. A value that does not fit
// its format gives "{corrupt}", never an error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

struct thread_struct;
struct log_entry;

// The codes of the format names (config/derived_settings.cpp maps each name to its code).
namespace log_date_code {
inline constexpr int mm_dd_yy = 0, mm_dd_yyyy = 1, m_d_yyyy = 2, d_m_yyyy = 3, dd_mm_yy = 4, dd_mm_yyyy = 5,
                     ddmmmyy = 6, dd_mmm_yy = 7, dmmmyyyy = 8, mmm_dd_yyyy_slash = 9, dd_mmm_yyyy = 10,
                     m_d_yy = 11, m_d_y = 12, d_m_yy = 13, d_m_y = 14, mmdd = 15, mm_dd = 16,
                     apache = 17,        // dd/mmm/yyyy:hh:mm:ss
                     mm_dd_yyyy_time = 18,  // mm/dd/yyyy:hh:mm:ss
                     www_gmt = 19,       // www mmm dd hh:mm:ss GMT-hh:mm yyyy
                     hh_mm_ss = 20, h_mm_ss_gmt = 21, hhmmss = 22, h_mm_ss = 23, h_m_s = 24, hhmm = 25,
                     h_mm_ss_ampm = 26, h_mm_ampm = 27, h_mm = 28, yyyy_mm_dd_dash = 29, yyyy_m_d = 30,
                     yyyy_mm_dd = 31, yyyymmdd = 32,
                     syslog_year = 33,   // mmm dd hh:mm:ss yyyy
                     mmm_dd = 34, mmmmm_dd_yyyy = 35, mmm_dd_yyyy = 36, yyyy_mmm_dd = 37, yyyymmddhhmmss = 38,
                     yymmdd_hhmmss = 39, m_d_yy_h_mm = 40, seconds_since_1970 = 41, tai64n = 42;
}  // namespace log_date_code

inline constexpr const char* corrupt_date_time_text = "{corrupt}";
// Room for a date text and for a time text (with their NUL).
inline constexpr size_t log_date_text_size = 12, log_time_text_size = 9;

// The year of dates whose format has none: the configured default year (its first four
// characters), or, when none is set, the year the log was written: today's year, or the year
// before for a month that lies ahead of today's.
struct default_year_rule {
    std::string_view fixed;            // empty: from today
    int today_year = 0, today_month = 0;  // month 1-12
    default_year_rule(const char* year) : fixed(year) {}
    default_year_rule(std::string_view year) : fixed(year) {}
    default_year_rule(int year, int month) : today_year(year), today_month(month) {}
};

// The value v of the format as "dd/Mon/yyyy" in out (log_date_text_size bytes), returning out;
// "{corrupt}" when v does not fit the format (wrong length, no such month, a day the month does
// not have, missing digits, a year of more than four digits); null for a code that is not a
// date format.
const char* convert_date_value(std::string_view v, int code, const default_year_rule& default_year, char* out);
// The value v of the format as "hh:mm:ss" in out (log_time_text_size bytes), returning out;
// "{corrupt}" when it does not fit; null for a code that is not a time format.
const char* convert_time_value(std::string_view v, int code, char* out);

// The UTC date/time text "dd/Mon/yyyy hh:mm:ss" of seconds since 1970 in out (21 bytes),
// returning out; "{corrupt}" for a moment before 1970 or after the year 9999.
const char* seconds_to_log_date_time(int64_t seconds, char* out);

// The entry's date as "dd/Mon/yyyy" or "{corrupt}", in the thread's date scratch buffer: the
// date field's value, else the date/time field's; an empty or unset value is replaced by the
// date of the last date header. An unknown format raises "{ERROR_LOG_DATE_FORMAT}" and gives "".
const char* convert_log_date(thread_struct* t, log_entry& entry);
// The entry's time as "hh:mm:ss" or "{corrupt}", in the thread's time scratch buffer: the time
// field's value, else the date/time field's. An unknown format raises
// "{ERROR_UNKNOWN_TIME_FORMAT}" and gives "".
const char* convert_log_time(thread_struct* t, log_entry& entry);
// The date/time text of an entry whose date/time is a field of its own ("{corrupt}" in place of
// a part that does not convert, which also sets the entry's date_time_corrupt), in the thread's
// scratch buffer.
std::string_view entry_date_time_text(thread_struct* t, log_entry& entry);
// Stores the date/time value of an entry whose date/time is built from separate date and time
// fields.
void derive_date_time(thread_struct* t, log_entry& entry);
