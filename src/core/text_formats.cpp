// Quoting, escaping, number and size texts, colour shades and MD5 digests.
#include "core/ascii.h"
#include "core/text_formats.h"

#include <md5.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/core_settings.h"
#include "core/error_trace.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"

namespace {
// Returned by the pool builders after an error; never written.
char failed_text[1] = {0};

constexpr char upper_hex[] = "0123456789ABCDEF";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Only the word is folded to lower case, so the second argument must already be in lower case.
bool word_is(std::string_view word, const char* lower) {
    size_t n = std::strlen(lower);
    if (word.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (ascii_lower(word[i]) != lower[i]) return false;
    return true;
}

// The multiplier of a unit word (already stripped of blanks); 0 for an unknown word.
uint64_t unit_multiplier(std::string_view word) {
    if (word.empty()) return 1024;  // a bare number counts in kilobytes
    for (const char* w : {"k", "kb"})
        if (word_is(word, w)) return 1024;
    for (const char* w : {"m", "mb", "meg"})
        if (word_is(word, w)) return uint64_t{1} << 20;
    for (const char* w : {"g", "gb", "gig"})
        if (word_is(word, w)) return uint64_t{1} << 30;
    for (const char* w : {"b", "byte", "bytes"})
        if (word_is(word, w)) return 1;
    // split_byte_size passes this 0 on as the unit, and the parsers report it as an invalid text.
    return 0;
}

// The digits are kept in two forms, because the whole number stops at the 64-bit limit while the
// double keeps the magnitude of a longer run.
struct byte_size_text {
    uint64_t number = 0;      // saturated
    double number_double = 0;
    uint64_t unit = 0;        // 0: refused
};

// Reads blanks, then digits, then treats all the rest as the unit word. "10 MB" gives 10 and
// 1048576; "1.5 MB" is refused, since the word left after the 1 is ".5 MB".
byte_size_text split_byte_size(std::string_view text) {
    byte_size_text result;
    size_t pos = 0;
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    size_t digits_start = pos;
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        uint64_t digit = static_cast<uint64_t>(text[pos] - '0');
        // Tests before multiplying, so the product cannot wrap. Once the number is at the maximum,
        // any further digit keeps it there.
        result.number = result.number > (max - digit) / 10 ? max : result.number * 10 + digit;
    }
    // The nearest double to the whole digit run, however long.
    result.number_double = std::strtod(std::string(text.substr(digits_start, pos - digits_start)).c_str(), nullptr);
    // This covers an empty text and also one such as "abc": the rest is not looked at, and unit 1
    // makes the result a valid 0.
    if (pos == digits_start) {  // no number: 0, and nothing to refuse
        result.unit = 1;
        return result;
    }
    std::string_view word = text.substr(pos);
    while (!word.empty() && is_blank(word.front())) word.remove_prefix(1);
    while (!word.empty() && is_blank(word.back())) word.remove_suffix(1);
    result.unit = unit_multiplier(word);
    return result;
}

// Digits of a non-negative decimal text with the divider before every third digit from the right.
std::string group_digits(std::string_view digits, std::string_view divider) {
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // The count of digits still to come decides: "1234567" gets a divider at i = 1 (6 left)
        // and i = 4 (3 left). The test for i > 0 keeps "123" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.append(divider);
        out.push_back(digits[i]);
    }
    return out;
}

// The format must take a double and then a string. The largest double has 309 digits before the
// point, so the buffer holds it with decimals and a short unit.
std::string printf_text(const char* format, double value, const char* unit) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, format, value, unit);
    return buffer;
}

// The value truncated toward zero, clamped to the 64-bit range (NaN gives 0).
int64_t whole_number(double value) {
    if (std::isnan(value)) return 0;
    // Converting a double outside the 64-bit range is undefined in C++, so the value is clamped
    // first, a little inside the limit of about 9.22e18.
    if (value >= 9.2e18) return static_cast<int64_t>(9.2e18);
    if (value <= -9.2e18) return static_cast<int64_t>(-9.2e18);
    return static_cast<int64_t>(value);
}

// While a table is exported (the export action, or the page's "export" links) numbers are written
// plain, without dividers, units or unit words, so that a spreadsheet reads them as numbers.
bool exporting_numbers(const core_settings& config) {
    return config.internal_scratch_option.starts_with("export") || config.configuration_mode == "export_view_table";
}

// A count with the thousands divider and, when asked, the unit word ("1 hit", "2 hits"). Both
// can come from a viewer's link and counts go into pages unescaped, so they are escaped here.
sstring count_text(const core_settings& config, int64_t whole, bool unit_word, bool exactly_one) {
    // Negating as unsigned also works for the lowest int64_t, whose magnitude does not fit in an
    // int64_t.
    uint64_t magnitude = whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
    std::string out = (whole < 0 ? "-" : "") +
                      group_digits(std::to_string(magnitude), html_escape(config.number_thousands_divider).view());
    if (unit_word) {
        out.push_back(' ');
        out.append(html_escape(config.entry_name).view());
        if (!exactly_one) out.push_back('s');
    }
    return sstring(std::string_view(out));
}

// A fraction of 0 or less means no shading. Otherwise 0.5 is the unchanged colour, lower values go
// toward black and higher ones toward white: for 200, 0.25 gives 100, 0.75 gives 227 and 1 gives
// 255.
uint8_t shade_component(uint8_t c, double fraction) {
    if (fraction <= 0) return c;
    if (fraction > 1) fraction = 1;
    double shaded = fraction <= 0.5 ? c * 2 * fraction : c + (255 - c) * (2 * fraction - 1);
    return static_cast<uint8_t>(shaded);
}
}  // namespace

// Replaces quotes, '#', line ends and tabs by percent codes, then adds quotes around the value
// where needed: a "b" becomes "a %22b%22".
sstring quote_config_value(thread_struct* t, const sstring& value) {
    std::string out;
    out.reserve(static_cast<size_t>(value.length()) + 2);
    for (char c : value.view()) {
        switch (c) {
            case '"': out += "%22"; break;
            case '#': out += "%23"; break;
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            case '\t': out += "%09"; break;
            default: out.push_back(c);
        }
    }
    std::string_view original = value.view();
    // Judged on the original value: a tab is already %09 in out but still calls for quotes. An
    // empty value becomes a pair of quotes, so that it stays visible as a value.
    bool wrap = original.empty() || original.find_first_of(" '\t") != std::string_view::npos;
    if (wrap) out = "\"" + out + "\"";
    return sstring(std::string_view(out));
}

// Encodes every byte, letters included, but keeps a percent code that is already there: "a%20"
// becomes "%61%20". Encoding a result again therefore leaves it unchanged.
char* url_encode(thread_struct* t, const char* text) {
    size_t n = std::strlen(text);
    // Three bytes for each byte of the text is the worst case; temp_alloc adds the one for the
    // terminator.
    char* result = temp_alloc(t, 3 * n);
    if (!result) {
        TRACE_ERROR(t);
        return failed_text;
    }
    char* out = result;
    for (size_t i = 0; i < n; ++i) {
        // The text ends in NUL, which is no hex digit: the look-ahead stops there.
        if (text[i] == '%' && is_hex_digit(text[i + 1]) && is_hex_digit(text[i + 2])) {
            *out++ = text[i++];
            *out++ = text[i++];
            *out++ = text[i];
            // i now stands on the second hex digit, and the loop's own step moves past it.
            continue;
        }
        // Without the unsigned type, a byte from 0x80 up could be negative and index outside
        // upper_hex.
        unsigned char c = static_cast<unsigned char>(text[i]);
        *out++ = '%';
        *out++ = upper_hex[c >> 4];
        *out++ = upper_hex[c & 15];
    }
    *out = 0;
    return result;
}

// Shows control bytes as \x and two lower-case digits, so a line feed becomes \x0a. Bytes from
// 0x80 up pass unchanged, which keeps UTF-8 text whole.
sstring visible_control_bytes(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out.push_back(c);
            continue;
        }
        out += "\\x";
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return sstring(std::string_view(out));
}

// Works byte by byte in one pass, so the '&' of an inserted entity is not escaped again. Text that
// is already escaped does change: "&lt;" becomes "&amp;lt;". Both kinds of quotes are covered, for
// attribute values.
sstring html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return sstring(std::string_view(out));
}

// Turns ? into any one character and * into any run, and escapes the listed characters so that
// they stand for themselves. With anchor, "*.g?f" becomes "^.*\.g.f$".
sstring wildcard_to_regexp(const sstring& pattern, bool anchor) {
    std::string out;
    if (anchor) out.push_back('^');
    for (char c : pattern.view()) {
        switch (c) {
            case '?': out.push_back('.'); break;
            case '*': out += ".*"; break;
            case '.': case '[': case ']': case '(': case ')': case '$': case '^':
                out.push_back('\\');
                out.push_back(c);
                break;
            default: out.push_back(c);
        }
    }
    if (anchor) out.push_back('$');
    return sstring(std::string_view(out));
}

// "64" gives 65536, "10 MB" gives 10485760, and an empty text gives a valid 0. "5 tb" gives 0 with
// *valid false, so a caller that must tell the two zeros apart has to pass valid.
uint64_t parse_byte_size(const sstring& text, bool* valid) {
    byte_size_text size = split_byte_size(text.view());
    if (valid) *valid = size.unit != 0;
    if (size.unit == 0) return 0;
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    // Dividing the limit avoids an overflow in the test itself; the unit cannot be 0 here because
    // of the return above.
    return size.number > max / size.unit ? max : size.number * size.unit;
}

// Unlike parse_byte_size, does not stop at the 64-bit limit. A refused text has unit 0, which
// turns any finite number into 0.
double parse_byte_size_double(const sstring& text, bool* valid) {
    byte_size_text size = split_byte_size(text.view());
    if (valid) *valid = size.unit != 0;
    return size.number_double * static_cast<double>(size.unit);
}

// Without the bytes flag the value is shown as a count, cut to a whole number; with it, as a size
// in a fitting unit.
sstring format_number(thread_struct* t, double value, number_format format) {
    const bool integer = !has_flag(format, number_format::bytes);
    const bool short_units = has_flag(format, number_format::short_units);
    const core_settings& config = *core_settings_of(t);
    // Scaled before anything else, so the choice of unit and of singular or plural sees the scaled
    // value: with skip_log_entries at 9, a value of 5 is shown as 50.
    if (has_flag(format, number_format::sampled)) value *= static_cast<double>(config.skip_log_entries) + 1;
    if (exporting_numbers(config))
        return integer ? sstring(std::string_view(std::to_string(whole_number(value))))
                       : sstring(printf_text("%.0f%s", value, "").c_str());
    if (integer) return count_text(config, whole_number(value), has_flag(format, number_format::unit_word), value == 1);
    const char* digits = has_flag(format, number_format::two_decimals) ? "%.2f%s" : "%.0f%s";
    // Each larger unit starts only above four of it, so 3145728 bytes shows as "3072k" and exactly
    // 4096 as "4096 bytes". The tests must run from the largest unit down, since a large value
    // passes all of them.
    if (value > 4294967296.0) return sstring(printf_text(digits, value / 1073741824.0, short_units ? "G" : " Gig").c_str());
    if (value > 4194304.0) return sstring(printf_text(digits, value / 1048576.0, short_units ? "M" : " Meg").c_str());
    if (value > 4096.0) return sstring(printf_text(digits, value / 1024.0, "k").c_str());
    const char* unit = short_units ? "b" : (value == 1 ? " byte" : " bytes");
    // Plain bytes are cut to a whole number, so two_decimals has no effect here. Negative values
    // also end here, having passed none of the tests above.
    return sstring(std::string_view(std::to_string(whole_number(value)) + unit));
}

// Stays in 64-bit integers throughout, so counts above 2^53 keep digits that a trip through
// format_number's double could lose.
sstring format_integer(thread_struct* t, int64_t value) {
    if (exporting_numbers(*core_settings_of(t))) return sstring(std::string_view(std::to_string(value)));
    return count_text(*core_settings_of(t), value, false, value == 1);
}

sstring number_text(int64_t n) { return sstring(std::string_view(std::to_string(n))); }

sstring shade_color_hex(const rgb_color& color, double fraction) {
    // Exactly '#', six hex digits and the terminator.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", shade_component(color.red, fraction),
                  shade_component(color.green, fraction), shade_component(color.blue, fraction));
    return sstring(buffer);
}

sstring md5_hex(const void* bytes, size_t length) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, static_cast<const uint8_t*>(bytes), length);
    uint8_t digest[MD5_DIGEST_LENGTH];
    MD5Final(digest, &context);
    char text[2 * MD5_DIGEST_LENGTH + 1];
    // Each call writes two digits and a NUL that the next call overwrites; the last NUL takes the
    // extra byte of text.
    for (int i = 0; i < MD5_DIGEST_LENGTH; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return sstring(text);
}

// The length comes from the string itself, not from a search for a terminator.
sstring md5_hex_string(const sstring& text) { return md5_hex(text.text(), static_cast<size_t>(text.length())); }

std::vector<std::string> split_command_words(const char* command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (const char* p = command; *p; ++p) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        // Kept apart from the word's content, so that an empty pair of quotes still yields an
        // empty word.
        in_word = true;
        // A backslash at the very end has nothing to escape and falls through to the last branch,
        // which keeps it as a character.
        if (c == '\\' && p[1]) {
            word.push_back(*++p);
        } else if (c == '\'') {
            while (p[1] && p[1] != '\'') word.push_back(*++p);
            // Steps onto the closing quote. When it is missing, the quoted part runs to the end of
            // the command, and p stays on the last character so that the loop's step lands on the
            // terminator.
            if (p[1]) ++p;
        } else if (c == '"') {
            while (p[1] && p[1] != '"') {
                ++p;
                // Within double quotes a backslash escapes only a double quote or another
                // backslash; before any other character it is kept, so "\n" stays two characters.
                if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) ++p;
                word.push_back(*p);
            }
            if (p[1]) ++p;
        } else {
            word.push_back(c);
        }
    }
    // The last word has no blank after it to push it in the loop.
    if (in_word) words.push_back(word);
    return words;
}
