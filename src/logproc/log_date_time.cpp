// Log date and time conversion: the format tables, then the entry's date, time and date/time.
#include "logproc/log_date_time.h"

#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "core/ascii.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "logproc/log_entry.h"
#include "logproc/logproc_state.h"

namespace {

constexpr const char* month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int64_t latest_seconds = 253402300799;  // 31/Dec/9999 23:59:59

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Character i of v; NUL past its end, so a short value never reads outside itself.
char at(std::string_view v, size_t i) { return i < v.size() ? v[i] : '\0'; }
// A blank in a padded day or hour reads as "0".
char zero_blank(char c) { return c == ' ' ? '0' : c; }
// The century of a two-digit year: 00 to 79 are 20xx, 80 to 99 are 19xx.
const char* century(char first_digit) { return first_digit < '8' ? "20" : "19"; }

// The month (0-11) of a three-letter name in any case; -1 for none.
int month_of_name(const char (&name)[3]) {
    for (int m = 0; m < 12; ++m)
        if (ascii_lower(name[0]) == ascii_lower(month_names[m][0]) && ascii_lower(name[1]) == month_names[m][1] &&
            ascii_lower(name[2]) == month_names[m][2])
            return m;
    return -1;
}

// The three parts of a date before they are checked and joined.
struct date_parts {
    char day[2] = {0, 0};
    char month[3] = {0, 0, 0};
    char year[4] = {0, 0, 0, 0};
    bool ok = true;

    void set_day(char a, char b) { day[0] = a, day[1] = b; }
    void set_day_padded(char c) { set_day('0', c); }
    void set_month_name(std::string_view v, size_t from) {
        for (size_t i = 0; i < 3; ++i) month[i] = at(v, from + i);
    }
    // A month by its number, 1 to 12.
    void set_month_number(int m) {
        if (m < 1 || m > 12) {
            ok = false;
            return;
        }
        std::memcpy(month, month_names[m - 1], 3);
    }
    void set_month_digits(char a, char b) {
        if (!is_digit(a) || !is_digit(b)) ok = false;
        else set_month_number((a - '0') * 10 + (b - '0'));
    }
    // Four year digits at from. A fifth digit after them makes the date corrupt (year 99999 is
    // no year 9999), unless the layout puts the month's digits there.
    void set_year(std::string_view v, size_t from, bool digits_follow = false) {
        if (from + 4 > v.size() || (!digits_follow && is_digit(at(v, from + 4)))) ok = false;
        for (size_t i = 0; i < 4; ++i) year[i] = at(v, from + i);
    }
    void set_short_year(char a, char b) {
        const char* c = century(a);
        year[0] = c[0], year[1] = c[1], year[2] = a, year[3] = b;
    }
    // After the month is set.
    void set_default_year(const default_year_rule& rule) {
        if (!rule.fixed.empty()) {
            set_year(rule.fixed.substr(0, 4), 0);
            return;
        }
        const int y = month_of_name(month) + 1 > rule.today_month ? rule.today_year - 1 : rule.today_year;
        if (y < 1000 || y > 9999) {
            ok = false;
            return;
        }
        for (int i = 3, rest = y; i >= 0; --i, rest /= 10) year[i] = static_cast<char>('0' + rest % 10);
    }
};

// The decimal number of the digits from position from up to the first non-digit; 0 when there
// is none or it runs past two digits.
int number_at(std::string_view v, size_t from) {
    int value = 0, digits = 0;
    for (size_t i = from; i < v.size() && is_digit(v[i]); ++i, ++digits) value = value * 10 + (v[i] - '0');
    return digits == 0 || digits > 2 ? 0 : value;
}

// Checks the parts (a day that the month has, a month name in any case, four year digits) and
// writes "dd/Mon/yyyy" into out. Inline in each caller: it is most of the work of a log line's date.
[[gnu::always_inline]] inline const char* finish_date(date_parts& p, char* out) {
    if (!p.ok || !is_digit(p.day[0]) || !is_digit(p.day[1])) return corrupt_date_time_text;
    const int month = month_of_name(p.month);
    if (month < 0) return corrupt_date_time_text;
    int year = 0;
    for (char c : p.year) {
        if (!is_digit(c)) return corrupt_date_time_text;
        year = year * 10 + (c - '0');
    }
    const int day = (p.day[0] - '0') * 10 + (p.day[1] - '0');
    if (day < 1 || day > days_in_month(month + 1, year)) return corrupt_date_time_text;
    out[0] = p.day[0], out[1] = p.day[1], out[2] = '/';
    std::memcpy(out + 3, month_names[month], 3);
    out[6] = '/';
    std::memcpy(out + 7, p.year, 4);
    out[11] = '\0';
    return out;
}

// Checks hour (00-23), minute (00-59) and second (00-60) and writes "hh:mm:ss" into out.
const char* finish_time(const char (&hms)[6], char* out) {
    for (char c : hms)
        if (!is_digit(c)) return corrupt_date_time_text;
    auto two = [&](int i) { return (hms[i] - '0') * 10 + (hms[i + 1] - '0'); };
    if (two(0) > 23 || two(2) > 59 || two(4) > 60) return corrupt_date_time_text;
    out[0] = hms[0], out[1] = hms[1], out[2] = ':', out[3] = hms[2], out[4] = hms[3], out[5] = ':';
    out[6] = hms[4], out[7] = hms[5], out[8] = '\0';
    return out;
}

// A part of one or two digits at pos, ended by the separator; two digits when the character
// after the first is not the separator. Moves pos past the separator; false when the part is
// not there.
bool read_short_part(std::string_view v, size_t& pos, char separator, char (&part)[2]) {
    if (!is_digit(at(v, pos))) return false;
    if (at(v, pos + 1) != separator) {
        part[0] = v[pos], part[1] = at(v, pos + 1);
        pos += 2;
    } else {
        part[0] = '0', part[1] = v[pos];
        pos += 1;
    }
    if (at(v, pos) != separator) return false;
    ++pos;
    return true;
}

// The "m/d/..." and "d/m/..." forms: month and day of one or two digits, then a year of the
// kind asked (4 characters, 2 digits, or 1, 2 or 4 digits).
enum class year_kind { four, two, any };
const char* slashed_date(std::string_view v, bool day_first, year_kind kind, char* out) {
    date_parts p;
    char first[2], second[2];
    size_t pos = 0;
    if (!read_short_part(v, pos, '/', first) || !read_short_part(v, pos, '/', second))
        return corrupt_date_time_text;
    const char(&day)[2] = day_first ? first : second;
    const char(&month)[2] = day_first ? second : first;
    p.set_day(day[0], day[1]);
    p.set_month_digits(month[0], month[1]);
    switch (kind) {
        case year_kind::four:
            p.set_year(v, pos);
            break;
        case year_kind::two:
            if (pos + 2 > v.size()) return corrupt_date_time_text;
            p.set_short_year(v[pos], v[pos + 1]);
            break;
        case year_kind::any: {
            size_t digits = 0;
            while (is_digit(at(v, pos + digits))) ++digits;
            if (digits == 1) {
                p.year[0] = '2', p.year[1] = '0', p.year[2] = '0', p.year[3] = v[pos];
            } else if (digits == 2) {
                p.set_short_year(v[pos], v[pos + 1]);
            } else if (digits == 4) {
                p.set_year(v, pos);
            } else {
                return corrupt_date_time_text;
            }
            break;
        }
    }
    return finish_date(p, out);
}

// Broken-down UTC time of seconds since 1970 (the civil calendar, 64-bit throughout).
struct civil_time {
    int64_t year;
    int month, day, hour, minute, second;
};
civil_time civil_from_seconds(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) rest += 86400, --days;
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60)};
}

// The leading decimal digits of v as seconds (a fraction after them is ignored); -1 when there
// are none or the number lies past the year 9999.
int64_t decimal_seconds(std::string_view v) {
    int64_t value = 0;
    size_t i = 0;
    for (; i < v.size() && is_digit(v[i]); ++i) {
        value = value * 10 + (v[i] - '0');
        if (value > latest_seconds) return -1;
    }
    return i == 0 ? -1 : value;
}

// The seconds of a TAI64N label: up to 15 hexadecimal digits after its first character (which
// skips the leading "4" of a label written without its "@"; a leading "@" is skipped as well).
int64_t tai64n_seconds(std::string_view v) {
    if (!v.empty() && v[0] == '@') v.remove_prefix(1);
    int64_t value = 0;
    size_t digits = 0;
    for (size_t i = 1; i < v.size() && digits < 15; ++i, ++digits) {
        const char c = ascii_lower(v[i]);
        int d;
        if (is_digit(c)) d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else break;
        value = value * 16 + d;
    }
    if (digits == 0 || value > latest_seconds) return -1;
    return value;
}

const char* seconds_date(int64_t seconds, char* out) {
    if (seconds < 0) return corrupt_date_time_text;
    const civil_time c = civil_from_seconds(seconds);
    date_parts p;
    p.set_day(static_cast<char>('0' + c.day / 10), static_cast<char>('0' + c.day % 10));
    p.set_month_number(c.month);
    int64_t y = c.year;
    for (int i = 3; i >= 0; --i, y /= 10) p.year[i] = static_cast<char>('0' + y % 10);
    return finish_date(p, out);
}

const char* seconds_time(int64_t seconds, char* out) {
    if (seconds < 0) return corrupt_date_time_text;
    const civil_time c = civil_from_seconds(seconds);
    const char hms[6] = {static_cast<char>('0' + c.hour / 10),   static_cast<char>('0' + c.hour % 10),
                         static_cast<char>('0' + c.minute / 10), static_cast<char>('0' + c.minute % 10),
                         static_cast<char>('0' + c.second / 10), static_cast<char>('0' + c.second % 10)};
    return finish_time(hms, out);
}

// Where the parts of a date sit in a format of fixed length, and the form of each: the day is
// two characters (a blank first one reads as "0" where blank_day), the month two digits, a
// number of one or two digits, or a name, and the year four digits (four_then_digits: the
// month's digits follow them), two digits, or none (the default year rule gives it).
enum class month_form : uint8_t { digits, number, name };
enum class year_form : uint8_t { four, four_then_digits, two, by_rule };
struct fixed_date_layout {
    size_t length, day_at, month_at, year_at;
    month_form month;
    year_form year;
    bool blank_day = false;
};

// The parts of a date of a fixed-length format; false when the length does not fit. The layout
// is a template argument so that each format's places are constants, as in code written for it
// alone.
template <fixed_date_layout layout>
bool fixed_parts(std::string_view v, const default_year_rule& default_year, date_parts& p) {
    if (v.size() != layout.length) return false;
    const char day = v[layout.day_at];
    p.set_day(layout.blank_day ? zero_blank(day) : day, v[layout.day_at + 1]);
    if constexpr (layout.month == month_form::digits) p.set_month_digits(v[layout.month_at], v[layout.month_at + 1]);
    else if constexpr (layout.month == month_form::number) p.set_month_number(number_at(v, layout.month_at));
    else p.set_month_name(v, layout.month_at);
    if constexpr (layout.year == year_form::four) p.set_year(v, layout.year_at);
    else if constexpr (layout.year == year_form::four_then_digits) p.set_year(v, layout.year_at, true);
    else if constexpr (layout.year == year_form::two) p.set_short_year(v[layout.year_at], v[layout.year_at + 1]);
    else p.set_default_year(default_year);
    return true;
}

// "d Mon yyyy" or "dd Mon yyyy" (8 or 9 characters, any separators).
bool dmmmyyyy_parts(std::string_view v, date_parts& p) {
    if (v.size() != 8 && v.size() != 9) return false;
    size_t pos = 1;
    if (is_digit(v[1])) p.set_day(v[0], v[1]), pos = 2;
    else p.set_day_padded(v[0]);
    p.set_month_name(v, pos);
    p.set_year(v, pos + 3);
    return true;
}

// "Mon d" or "Mon dd" (a blank may pad the day); the year from the default year rule.
bool mmm_dd_parts(std::string_view v, const default_year_rule& default_year, date_parts& p) {
    if (v.size() == 5) p.set_day_padded(v[4]);
    else if (v.size() == 6) p.set_day(zero_blank(v[4]), v[5]);
    else return false;
    p.set_month_name(v, 0);
    p.set_default_year(default_year);
    return true;
}

// "Mon dd yyyy" or "Mon dd, yyyy" (a blank may pad the day).
bool mmm_dd_yyyy_parts(std::string_view v, date_parts& p) {
    if (v.size() != 11 && v.size() != 12) return false;
    p.set_day(zero_blank(v[4]), v[5]);
    p.set_month_name(v, 0);
    p.set_year(v, v[6] == ',' ? 8 : 7);
    return true;
}

// A month written out ("January 5, 2004"): the first three letters name it, then the day's one
// or two digits and the year's, each after whatever separates them.
bool spelled_month_parts(std::string_view v, date_parts& p) {
    const size_t n = v.size();
    p.set_month_name(v, 0);
    size_t pos = 3;
    while (pos < n && !is_digit(v[pos])) ++pos;
    if (pos >= n) return false;
    if (is_digit(at(v, pos + 1))) p.set_day(v[pos], v[pos + 1]), pos += 2;
    else p.set_day_padded(v[pos]), pos += 1;
    while (pos < n && !is_digit(v[pos])) ++pos;
    if (pos >= n) return false;
    p.set_year(v, pos);
    return true;
}

// "yyyy/m/d" with a month and day of one or two digits.
bool yyyy_m_d_parts(std::string_view v, date_parts& p) {
    // W3C logs write "2004-01-05" under this format and DansGuardian "2004.1.5": '-' and '.'
    // separate like '/'.
    const size_t n = v.size();
    if (n < 8 || n > 10) return false;
    size_t pos = 5;
    if (is_digit(v[6])) p.set_month_digits(v[5], v[6]), pos = 7;
    else p.set_month_digits('0', v[5]), pos = 6;
    if (v[pos] != '/' && v[pos] != '-' && v[pos] != '.') return false;
    ++pos;
    if (pos + 1 == n) p.set_day_padded(v[pos]);
    else if (pos + 2 == n) p.set_day(v[pos], v[pos + 1]);
    else return false;
    p.set_year(v, 0);
    return true;
}

// "dd/Mon/yyyy:hh:mm:ss ..." or, with a one-digit day, "d/Mon/yyyy".
bool apache_parts(std::string_view v, date_parts& p) {
    if (v.size() == 10) {
        if (v[1] != '/') return false;
        p.set_day_padded(v[0]);
        p.set_month_name(v, 2);
        p.set_year(v, 6);
    } else if (v.size() >= 12) {
        p.set_day(v[0], v[1]);
        p.set_month_name(v, 3);
        p.set_year(v, 7);
    } else {
        return false;
    }
    return true;
}

// "Mon dd hh:mm:ss yyyy", the year after the time (at 16), or after a zone as well (at 20).
bool syslog_year_parts(std::string_view v, date_parts& p) {
    if (v.size() < 20) return false;
    p.set_day(zero_blank(v[4]), v[5]);
    p.set_month_name(v, 0);
    p.set_year(v, is_digit(v[16]) ? 16 : 20);
    return true;
}

}  // namespace

const char* convert_date_value(std::string_view v, int code, const default_year_rule& default_year, char* out) {
    namespace c = log_date_code;
    using enum month_form;
    using enum year_form;
    using places = fixed_date_layout;
    const size_t n = v.size();
    const default_year_rule& rule = default_year;
    date_parts p;
    bool fits = false;
    switch (code) {
        // Fixed lengths: {length, where the day, the month and the year begin, month, year}.
        case c::mm_dd_yy: fits = fixed_parts<places{8, 3, 0, 6, number, two}>(v, rule, p); break;
        case c::mm_dd_yyyy:
            if (n == 8) fits = fixed_parts<places{8, 3, 0, 6, digits, two}>(v, rule, p);
            else fits = fixed_parts<places{10, 3, 0, 6, digits, four}>(v, rule, p);
            break;
        case c::dd_mm_yy: fits = fixed_parts<places{8, 0, 3, 6, number, two}>(v, rule, p); break;
        case c::dd_mm_yyyy: fits = fixed_parts<places{10, 0, 3, 6, number, four}>(v, rule, p); break;
        case c::ddmmmyy: fits = fixed_parts<places{7, 0, 2, 5, name, two}>(v, rule, p); break;
        case c::dd_mmm_yy: fits = fixed_parts<places{9, 0, 3, 7, name, two}>(v, rule, p); break;
        case c::dd_mmm_yyyy: fits = fixed_parts<places{11, 0, 3, 7, name, four}>(v, rule, p); break;
        case c::mmm_dd_yyyy_slash: fits = fixed_parts<places{11, 4, 0, 7, name, four}>(v, rule, p); break;
        case c::mmdd: fits = fixed_parts<places{4, 2, 0, 0, digits, by_rule}>(v, rule, p); break;
        case c::mm_dd: fits = fixed_parts<places{5, 3, 0, 0, digits, by_rule}>(v, rule, p); break;
        case c::yyyy_mmm_dd: fits = fixed_parts<places{11, 9, 5, 0, name, four, true}>(v, rule, p); break;
        case c::yyyy_mm_dd_dash:
        case c::yyyy_mm_dd: fits = fixed_parts<places{10, 8, 5, 0, digits, four}>(v, rule, p); break;
        case c::yyyymmdd: fits = fixed_parts<places{8, 6, 4, 0, digits, four_then_digits}>(v, rule, p); break;
        case c::yyyymmddhhmmss: fits = fixed_parts<places{14, 6, 4, 0, digits, four_then_digits}>(v, rule, p); break;
        case c::yymmdd_hhmmss: fits = fixed_parts<places{13, 4, 2, 0, digits, two}>(v, rule, p); break;
        case c::mm_dd_yyyy_time: fits = fixed_parts<places{19, 3, 0, 6, digits, four}>(v, rule, p); break;
        case c::www_gmt: fits = fixed_parts<places{34, 8, 4, 30, name, four}>(v, rule, p); break;

        // Parts at places that depend on the value.
        case c::apache: fits = apache_parts(v, p); break;
        case c::dmmmyyyy: fits = dmmmyyyy_parts(v, p); break;
        case c::mmm_dd: fits = mmm_dd_parts(v, rule, p); break;
        case c::mmm_dd_yyyy: fits = mmm_dd_yyyy_parts(v, p); break;
        case c::mmmmm_dd_yyyy: fits = spelled_month_parts(v, p); break;
        case c::yyyy_m_d: fits = yyyy_m_d_parts(v, p); break;
        case c::syslog_year: fits = syslog_year_parts(v, p); break;

        // Month and day of one or two digits between slashes, then the year.
        case c::m_d_yyyy:
        case c::d_m_yyyy:
            if (n < 8) return corrupt_date_time_text;
            return slashed_date(v, code == c::d_m_yyyy, year_kind::four, out);
        case c::m_d_yy:
        case c::d_m_yy:
            if (n < 6) return corrupt_date_time_text;
            return slashed_date(v, code == c::d_m_yy, year_kind::two, out);
        case c::m_d_yy_h_mm:
            if (n < 6 || n >= 15) return corrupt_date_time_text;
            return slashed_date(v, false, year_kind::two, out);
        case c::m_d_y:
        case c::d_m_y:
            if (n < 5) return corrupt_date_time_text;
            return slashed_date(v, code == c::d_m_y, year_kind::any, out);

        // Seconds since 1970, in decimal or as a TAI64N label.
        case c::seconds_since_1970: return seconds_date(decimal_seconds(v), out);
        case c::tai64n: return seconds_date(tai64n_seconds(v), out);
        default: return nullptr;
    }
    // One check and one writer for every format above (kept in one place, it stays inline).
    return fits ? finish_date(p, out) : corrupt_date_time_text;
}

const char* convert_time_value(std::string_view v, int code, char* out) {
    namespace c = log_date_code;
    const size_t n = v.size();
    char hms[6];
    auto take = [&](size_t h, size_t m, size_t s) {
        hms[0] = at(v, h), hms[1] = at(v, h + 1), hms[2] = at(v, m), hms[3] = at(v, m + 1);
        hms[4] = at(v, s), hms[5] = at(v, s + 1);
    };
    auto hour_digits = [&](int hour) {
        hms[0] = static_cast<char>('0' + hour / 10), hms[1] = static_cast<char>('0' + hour % 10);
    };
    switch (code) {
        case c::hh_mm_ss:
            if (n != 8 || v[2] != ':' || v[5] != ':') return corrupt_date_time_text;
            take(0, 3, 6);
            break;
        case c::hhmmss:
            if (n != 6) return corrupt_date_time_text;
            take(0, 2, 4);
            break;
        case c::h_mm_ss:
            if (n == 7) take(0, 2, 5), hms[1] = hms[0], hms[0] = '0';
            else if (n == 8) take(0, 3, 6), hms[0] = zero_blank(hms[0]);
            else return corrupt_date_time_text;
            break;
        case c::h_m_s: {
            if (n < 5 || n > 8) return corrupt_date_time_text;
            char parts[3][2];
            size_t pos = 0;
            for (int i = 0; i < 3; ++i) {
                if (!is_digit(at(v, pos))) return corrupt_date_time_text;
                if (is_digit(at(v, pos + 1))) parts[i][0] = v[pos], parts[i][1] = v[pos + 1], pos += 2;
                else parts[i][0] = '0', parts[i][1] = v[pos], pos += 1;
                if (i < 2 && at(v, pos++) != ':') return corrupt_date_time_text;
            }
            if (pos != n) return corrupt_date_time_text;
            for (int i = 0; i < 3; ++i) hms[2 * i] = parts[i][0], hms[2 * i + 1] = parts[i][1];
            break;
        }
        case c::hhmm:
            if (n == 4) take(0, 2, 0);
            else if (n == 5) take(0, 3, 0);
            else return corrupt_date_time_text;
            hms[4] = hms[5] = '0';
            break;
        case c::h_mm: {
            if (n != 4 && n != 5) return corrupt_date_time_text;
            const size_t colon = v[1] == ':' ? 1 : 2;
            if (v[colon] != ':') return corrupt_date_time_text;
            take(0, colon + 1, 0);
            if (colon == 1) hms[1] = hms[0], hms[0] = '0';
            hms[4] = hms[5] = '0';
            break;
        }
        case c::h_mm_ss_ampm:
        case c::h_mm_ampm: {
            const bool seconds = code == c::h_mm_ss_ampm;
            if (seconds ? (n != 10 && n != 11) : (n != 7 && n != 8)) return corrupt_date_time_text;
            const size_t u = v[1] == ':' ? 0 : 1;
            const int hour = number_at(v, 0);
            const char marker = at(v, u + (seconds ? 8 : 5));
            if (hour < 1 || hour > 12 || (marker != 'A' && marker != 'P' && marker != 'a' && marker != 'p'))
                return corrupt_date_time_text;
            // 12 AM is hour 00 and 12 PM hour 12.
            const bool pm = marker == 'P' || marker == 'p';
            hour_digits(hour % 12 + (pm ? 12 : 0));
            hms[2] = at(v, u + 2), hms[3] = at(v, u + 3);
            if (seconds) hms[4] = at(v, u + 5), hms[5] = at(v, u + 6);
            else hms[4] = hms[5] = '0';
            break;
        }
        case c::h_mm_ss_gmt:
            if (v.size() >= 2 && v[1] == ':' && (n == 11 || n == 12)) take(0, 2, 5), hms[1] = hms[0], hms[0] = '0';
            else if (n == 11 || n == 12) take(0, 3, 6), hms[0] = zero_blank(hms[0]);
            else return corrupt_date_time_text;
            break;
        case c::apache: {
            // The eight characters after the first ':' (also for a one-digit day).
            const size_t colon = v.find(':');
            if (colon == std::string_view::npos || colon + 9 > n) return corrupt_date_time_text;
            if (v[colon + 3] != ':' || v[colon + 6] != ':') return corrupt_date_time_text;
            // All eight are inside the value: read without the bounds checks of take.
            const char* h = v.data() + colon + 1;
            hms[0] = h[0], hms[1] = h[1], hms[2] = h[3], hms[3] = h[4], hms[4] = h[6], hms[5] = h[7];
            break;
        }
        case c::mm_dd_yyyy_time:
            if (n != 19) return corrupt_date_time_text;
            take(11, 14, 17);
            break;
        case c::www_gmt:
            if (n != 34) return corrupt_date_time_text;
            take(11, 14, 17);
            break;
        case c::yyyymmddhhmmss:
            if (n != 14) return corrupt_date_time_text;
            take(8, 10, 12);
            break;
        case c::yymmdd_hhmmss:
            if (n != 13) return corrupt_date_time_text;
            take(7, 9, 11);
            break;
        case c::m_d_yy_h_mm: {
            if (n >= 15) return corrupt_date_time_text;
            const size_t blank = v.find(' ');
            if (blank == std::string_view::npos) return corrupt_date_time_text;
            const size_t h = blank + 1;
            const size_t colon = at(v, h + 1) == ':' ? h + 1 : h + 2;
            if (at(v, colon) != ':') return corrupt_date_time_text;
            if (colon == h + 1) hms[0] = '0', hms[1] = at(v, h);
            else hms[0] = at(v, h), hms[1] = at(v, h + 1);
            hms[2] = at(v, colon + 1), hms[3] = at(v, colon + 2);
            hms[4] = hms[5] = '0';
            break;
        }
        case c::syslog_year:
            if (n < 20) return corrupt_date_time_text;
            take(7, 10, 13);
            break;
        case c::seconds_since_1970: {
            const int64_t seconds = decimal_seconds(v);
            return seconds <= 0 ? corrupt_date_time_text : seconds_time(seconds, out);
        }
        case c::tai64n:
            return seconds_time(tai64n_seconds(v), out);
        default:
            return nullptr;
    }
    return finish_time(hms, out);
}

const char* seconds_to_log_date_time(int64_t seconds, char* out) {
    if (seconds < 0 || seconds > latest_seconds) return corrupt_date_time_text;
    char date[log_date_text_size], time[log_time_text_size];
    const char* d = seconds_date(seconds, date);
    const char* tm = seconds_time(seconds, time);
    if (d[0] == '{' || tm[0] == '{') return corrupt_date_time_text;
    std::memcpy(out, d, 11);
    out[11] = ' ';
    std::memcpy(out + 12, tm, 9);
    return out;
}

// ---- the entry's date and time ----

namespace {

int32_t role_field(thread_struct* t, int role) { return t->globals->field_type_codes[role]; }
bool begins_corrupt(std::string_view v) { return !v.empty() && (v[0] == '{' || v[0] == '('); }

// The value of the date/time field as it stands (it may be being post-processed right now).
std::string_view raw_date_time_value(thread_struct* t, log_entry& entry) {
    const int32_t n = role_field(t, log_field_role::date_time);
    if (n < 0) return {};
    entry.ensure_log_field_value(t, n);
    if (t->error_flag || !entry.has_value(n)) return {};
    return entry.fields[n].value.view();
}

}  // namespace

const char* convert_log_date(thread_struct* t, log_entry& entry) {
    const log_entry_settings& s = entry.entry_settings(t);
    const int32_t date = role_field(t, log_field_role::date);
    std::string_view v;
    if (date >= 0) {
        v = entry.get_log_field_value(t, date);
    } else {
        v = raw_date_time_value(t, entry);
    }
    RETURN_IF_ERROR(t, "");
    if ((v.empty() || begins_corrupt(v)) && entry.current_log_date.length > 0) v = entry.current_log_date.view();
    logproc_thread_state& thread = logproc_thread(t);
    // An apache date of twelve bytes or more reads only its first twelve (the year's digits and
    // the byte after them).
    constexpr size_t apache_key = sizeof thread.last_date_key;
    const bool keyed = s.date_format == log_date_code::apache && v.size() >= apache_key;
    if (keyed && thread.last_date_known && std::memcmp(thread.last_date_key, v.data(), apache_key) == 0)
        return thread.last_date;
    const char* text = convert_date_value(v, s.date_format, s.year_rule(), thread.date_text);
    if (keyed && text) {
        std::memcpy(thread.last_date_key, v.data(), apache_key);
        thread.last_date_length = std::strlen(text);
        std::memcpy(thread.last_date, text, thread.last_date_length + 1);
        thread.last_date_known = true;
        return thread.last_date;
    }
    if (!text) {
        RAISE(t, "{ERROR_LOG_DATE_FORMAT}", s.date_format);
        return "";
    }
    return text;
}

const char* convert_log_time(thread_struct* t, log_entry& entry) {
    const log_entry_settings& s = entry.entry_settings(t);
    const int32_t time = role_field(t, log_field_role::time);
    std::string_view v;
    if (time >= 0) {
        v = entry.get_log_field_value(t, time);
    } else {
        v = raw_date_time_value(t, entry);
    }
    RETURN_IF_ERROR(t, "");
    const char* text = convert_time_value(v, s.time_format, logproc_thread(t).time_text);
    if (!text) {
        RAISE(t, "{ERROR_UNKNOWN_TIME_FORMAT}", s.time_format);
        return "";
    }
    return text;
}

namespace {

// The entry's date; a date that does not convert is replaced by the header date, stored as
// the date field's value.
const char* date_or_header_date(thread_struct* t, log_entry& entry) {
    const char* d = convert_log_date(t, entry);
    RETURN_IF_ERROR(t, "");
    const int32_t date = role_field(t, log_field_role::date);
    if (d[0] == '{' && entry.current_log_date.length > 0 && date >= 0) {
        const std::string header_date(entry.current_log_date.view());
        entry.store_log_field_text(t, date, header_date);
        RETURN_IF_ERROR(t, "");
        d = convert_log_date(t, entry);
        RETURN_IF_ERROR(t, "");
    }
    return d;
}

}  // namespace

std::string_view entry_date_time_text(thread_struct* t, log_entry& entry) {
    // One field holding both, as an apache date whose day the line before had: the converted
    // date is the last one, and only the time is read.
    const log_entry_settings& s = entry.entry_settings(t);
    logproc_thread_state& thread = logproc_thread(t);
    if (s.date_format == log_date_code::apache && thread.last_date_known && thread.last_date[0] != '{' &&
        role_field(t, log_field_role::date) < 0 && role_field(t, log_field_role::time) < 0) {
        const std::string_view v = raw_date_time_value(t, entry);
        RETURN_IF_ERROR(t, "");
        if (v.size() >= sizeof thread.last_date_key && !begins_corrupt(v) &&
            std::memcmp(thread.last_date_key, v.data(), sizeof thread.last_date_key) == 0) {
            const char* tm = convert_time_value(v, s.time_format, thread.time_text);
            if (tm && tm[0] != '{') {
                // Every line comes here: the lengths are known, and a time written to the buffer is
                // "hh:mm:ss".
                char* out = thread.date_time_text;
                const size_t date_length = thread.last_date_length;
                const bool in_buffer = tm == thread.time_text;
                const size_t time_length = in_buffer ? log_time_text_size - 1 : std::strlen(tm);
                copy_text(out, thread.last_date, date_length);
                out[date_length] = ' ';
                if (in_buffer) std::memcpy(out + date_length + 1, tm, log_time_text_size);  // a fixed-size copy
                else std::memcpy(out + date_length + 1, tm, time_length + 1);
                return {out, date_length + 1 + time_length};
            }
        }
    }
    const char* d = date_or_header_date(t, entry);
    RETURN_IF_ERROR(t, "");
    const char* tm = convert_log_time(t, entry);
    RETURN_IF_ERROR(t, "");
    if (d[0] == '{' || tm[0] == '{') entry.date_time_corrupt = true;
    char* out = logproc_thread(t).date_time_text;
    const size_t date_length = std::strlen(d), time_length = std::strlen(tm);
    std::memcpy(out, d, date_length);
    out[date_length] = ' ';
    std::memcpy(out + date_length + 1, tm, time_length + 1);
    return {out, date_length + 1 + time_length};
}

void derive_date_time(thread_struct* t, log_entry& entry) {
    const log_entry_settings& s = entry.entry_settings(t);
    const int32_t date = role_field(t, log_field_role::date), time = role_field(t, log_field_role::time);
    const int32_t date_time = role_field(t, log_field_role::date_time);
    if (date_time < 0) return;
    if (date < 0 && time < 0) {
        entry.store_log_field_text(t, date_time, corrupt_date_time_text);
        RETURN_IF_ERROR(t);
        return;
    }
    for (int32_t n : {date, time}) {
        if (n < 0) continue;
        entry.get_log_field_value(t, n);
        RETURN_IF_ERROR(t);
    }
    // Built in a buffer of this call: the date and time conversions reuse the thread's own.
    char value[32];
    const std::string first_of_year =
        "01/Jan/" + (s.default_year.empty() ? std::to_string(s.today_year) : s.default_year.substr(0, 4));
    if (date < 0) {
        std::memcpy(value, first_of_year.c_str(), first_of_year.size() + 1);
    } else {
        const char* d = date_or_header_date(t, entry);
        RETURN_IF_ERROR(t);
        std::strncpy(value, d, sizeof value - 1);
        value[sizeof value - 1] = '\0';
    }
    if (value[0] == '{' || value[0] == '(') {
        // With a global date expression the date comes from the log data later.
        if (s.global_date) std::memcpy(value, first_of_year.c_str(), first_of_year.size() + 1);
        else entry.date_time_corrupt = true;
    }
    const char* tm = "00:00:00";
    if (time >= 0) {
        tm = convert_log_time(t, entry);
        RETURN_IF_ERROR(t);
        if (tm[0] == '{' || tm[0] == '(') entry.date_time_corrupt = true;
    }
    if (entry.date_time_corrupt) {
        entry.store_log_field_text(t, date_time, corrupt_date_time_text);
        RETURN_IF_ERROR(t);
        return;
    }
    const size_t date_length = std::strlen(value);
    value[date_length] = ' ';
    std::memcpy(value + date_length + 1, tm, std::strlen(tm) + 1);
    entry.store_log_field_text(t, date_time, value);
    RETURN_IF_ERROR(t);
}
