// Small text conversions that give the output its exact shape: quoting for configuration text,
// URL and HTML escapes, wildcard patterns, byte sizes and counts with their units, colour shades,
// MD5 digests written as text, and the words of a command line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/rgb_color.h"
#include "core/sstring.h"

struct thread_struct;

// Quoting and escaping.

// A value as written into configuration text and command lines: '"' -> %22, '#' -> %23, and CR,
// LF and TAB -> %0D, %0A, %09 (the reader decodes them), so one value always stays one word.
// Wrapped in double quotes when empty or holding a blank, an apostrophe or a tab.
sstring quote_config_value(thread_struct* t, const sstring& value);
// Every byte as %XX (upper-case digits), except that a '%' already followed by two hexadecimal
// digits is copied as it stands. In the temporary pool; the empty text after a pool error.
char* url_encode(thread_struct* t, const char* text);
// Outside text made safe in a page or a quoted attribute: & < > " and ' as character references.
sstring html_escape(std::string_view text);
// Outside text shown in a message: each control byte (below 0x20, and 0x7f) as "\xhh", so that
// what is shown is what was given; everything else as it stands.
sstring visible_control_bytes(std::string_view text);
inline sstring html_escape(const sstring& text) { return html_escape(text.view()); }
// '?' -> ".", '*' -> ".*", the characters . [ ] ( ) $ ^ escaped; with anchor, "^...$".
sstring wildcard_to_regexp(const sstring& pattern, bool anchor);
// The words of a command line: blanks separate words; double quotes (with \" and \\ inside)
// and single quotes group; an unquoted backslash takes the next character as it is. No other
// character means anything: the words are run without a shell.
std::vector<std::string> split_command_words(const char* command);

// Sizes and numbers.

// A byte count read from "<digits>[blanks][unit]": no unit means kilobytes; k/kb, m/mb/meg,
// g/gb/gig and b/byte/bytes in any case are the units (1024, 2^20, 2^30, 1). No digits reads as 0.
// A number followed by any other unit word reads as 0 and sets *valid to false (when given).
// Products beyond 64 bits saturate.
uint64_t parse_byte_size(const sstring& text, bool* valid = nullptr);
// The same as a double.
double parse_byte_size_double(const sstring& text, bool* valid = nullptr);

// How format_number writes a number: a count or a byte size, and what it adds (or'ed together).
enum class number_format : unsigned {
    count = 0,          // a whole count with the thousands divider
    bytes = 1,          // a byte size: "4096 bytes", "5k", "5 Meg", "10 Gig"
    unit_word = 2,      // a count with the unit word (`entry_name`): "2 hits"
    sampled = 4,        // scaled by the sampling factor (`skip_log_entries`)
    short_units = 8,    // a byte size with short units: "4096b", "5M", "10G"
    two_decimals = 16,  // a byte size of 4096 and more with two decimals: "4.88k"
    report_count = count | sampled,
    report_bytes = bytes | sampled | two_decimals,
};
constexpr number_format operator|(number_format a, number_format b) {
    return static_cast<number_format>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has_flag(number_format format, number_format flag) {
    return (static_cast<unsigned>(format) & static_cast<unsigned>(flag)) != 0;
}

// A count or a byte size as text, with the configuration's thousands divider, unit word
// (`entry_name`) and sampling factor (`skip_log_entries`); while a table is exported (the
// export action, or `internal_scratch_option` beginning with "export") a plain "%.0f".
sstring format_number(thread_struct* t, double value, number_format format);
sstring format_integer(thread_struct* t, int64_t value);
// The plain decimal digits of n ("-" first when negative): for names, parameters and traces.
sstring number_text(int64_t n);

// Colours and digests.

// "#rrggbb" of the colour shaded by the fraction: up to 0.5 from black to the colour, above
// 0.5 from the colour to white; at most 0 the colour itself, from 1 on white.
sstring shade_color_hex(const rgb_color& color, double fraction);
// The MD5 digest as 32 lower-case hexadecimal digits.
sstring md5_hex(const void* bytes, size_t length);
sstring md5_hex_string(const sstring& text);
