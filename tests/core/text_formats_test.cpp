// Quoting, escaping, byte sizes, number texts, colour shades and MD5 digests.
#include "core/text_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/core_context.h"

namespace {

// Compares each text helper's result with a literal expected text, mostly through tables of cases,
// and this helper copies an sstring into a std::string for that. Helpers that depend on settings
// or temporary memory get a core_test_context, while the others are called without one. The number
// formatting test changes the configuration of one context step by step, so its checks depend on
// the settings made before them.
std::string str(const sstring& s) { return std::string(s.view()); }

TEST(TextFormats, Md5MatchesTheRfc1321TestSuite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        // Both entry points must agree: one is given a pointer and a length, the other an sstring.
        EXPECT_EQ(str(md5_hex(c.text, std::strlen(c.text))), c.digest) << '"' << c.text << '"';
        EXPECT_EQ(str(md5_hex_string(sstring(c.text))), c.digest) << '"' << c.text << '"';
    }
    // Bytes by length: a NUL inside counts.
    const char with_nul[] = {'a', 0, 'b'};
    // A digest that stopped at the NUL would equal that of "a".
    EXPECT_NE(str(md5_hex(with_nul, 3)), str(md5_hex("a", 1)));
}

TEST(TextFormats, QuoteConfigValueKeepsOneValueOneWord) {
    core_test_context ctx;
    struct Case {
        const char* value;
        const char* quoted;
    };
    // A space, an apostrophe, a tab or an empty value brings the surrounding quotes. A double
    // quote, '#', tab or line end is written as % and two hex digits, which alone needs no quotes,
    // so only the tab gets both treatments. A plain '%' stays.
    const Case cases[] = {
        {"", "\"\""},
        {"plain", "plain"},
        {"a b", "\"a b\""},
        {"it's", "\"it's\""},
        {"a\"b#c", "a%22b%23c"},
        {"a\"b c", "\"a%22b c\""},
        // Line ends would start new option words in configuration text.
        {"x\r\ny", "x%0D%0Ay"},
        {"a\tb", "\"a%09b\""},
        {"50%", "50%"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(quote_config_value(ctx.t, sstring(c.value))), c.quoted) << c.value;
}

TEST(TextFormats, UrlEncodeKeepsExistingEscapesOnly) {
    core_test_context ctx;
    struct Case {
        const char* text;
        const char* encoded;
    };
    // Every byte outside an existing escape is encoded, even letters, so "a" becomes %61. New
    // escapes have capital digits, but one already there keeps its case, as %4a does. The byte
    // 0xff must come out as %FF, which needs it taken as unsigned.
    const Case cases[] = {
        {"", ""},
        {"a b", "%61%20%62"},
        {"%41x", "%41%78"},
        {"%4a", "%4a"},
        {"%4", "%25%34"},     // a '%' too near the end is encoded itself
        {"%", "%25"},
        {"%zz", "%25%7A%7A"},
        {"\xff\x01", "%FF%01"},
    };
    for (const Case& c : cases) EXPECT_STREQ(url_encode(ctx.t, c.text), c.encoded) << c.text;
}

// Every character that could end an attribute value or open markup is escaped, each once; all
// else (bytes of UTF-8, control bytes, an entity already written) passes as it stands.
TEST(TextFormats, HtmlEscapeEscapesMarkupAndQuotesOnly) {
    struct Case {
        // Strings with a length rather than C strings, because the last case has a NUL in the
        // middle.
        std::string text, want;
    };
    // The '&' of "&amp;" is escaped like any other, so escaping a text twice changes it again; a
    // text must pass through html_escape once.
    const Case cases[] = {
        {"", ""},
        {"plain text 123", "plain text 123"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a\"b'c", "a&quot;b&#39;c"},
        {"&amp;", "&amp;amp;"},
        {"\" onmouseover=\"x", "&quot; onmouseover=&quot;x"},
        {"caf\xc3\xa9 \t\r\n", "caf\xc3\xa9 \t\r\n"},
        {std::string("a\0b<", 4), std::string("a\0b&lt;", 7)},
    };
    for (const Case& c : cases) {
        const sstring escaped = html_escape(std::string_view(c.text));
        EXPECT_EQ(std::string(escaped.view()), c.want) << c.text;
    }
}

TEST(TextFormats, WildcardToRegexp) {
    struct Case {
        const char* pattern;
        bool anchor;
        const char* regexp;
    };
    // '*' becomes ".*" and '?' becomes ".", while dots, parentheses, square brackets, '$' and '^'
    // get a backslash. The characters + | { } and the backslash pass unchanged, so they keep their
    // regular expression meaning. Anchoring adds ^ and $, which turns an empty pattern into one
    // that matches only empty text.
    const Case cases[] = {
        {"*.log", true, "^.*\\.log$"},
        {"a(1)$", false, "a\\(1\\)\\$"},
        {"ex??.[ab]^", false, "ex..\\.\\[ab\\]\\^"},
        {"a+b|{c}\\", false, "a+b|{c}\\"},
        {"", true, "^$"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(wildcard_to_regexp(sstring(c.pattern), c.anchor)), c.regexp) << c.pattern;
}

TEST(TextFormats, ParseByteSize) {
    constexpr uint64_t k = 1024, m = k * k, g = m * k;
    struct Case {
        const char* text;
        uint64_t bytes;
        bool valid;
    };
    // A number without a unit counts kilobytes, so "5" is 5120 bytes, and single bytes need "b" or
    // "byte(s)". Text without a number is a valid 0, but an unknown unit, a fraction or a second
    // unit gives 0 and clears the flag. A number too large for 64 bits stops at the largest value.
    const Case cases[] = {
        {"5M", 5 * m, true},       {"5", 5 * k, true},        {"5 bytes", 5, true},
        {"5 BYTES", 5, true},      {"1 byte", 1, true},       {"10b", 10, true},
        {"2G", 2 * g, true},       {"5G", 5 * g, true},       {"100gig", 100 * g, true},
        {"5KB", 5 * k, true},      {"5kb", 5 * k, true},      {"5kB", 5 * k, true},
        {"5k", 5 * k, true},       {"10 Mb", 10 * m, true},   {"10mb", 10 * m, true},
        {"3 meg", 3 * m, true},    {"  7K  ", 7 * k, true},   {"0", 0, true},
        {"ten", 0, true},          {"", 0, true},
        {"5 kilobytes", 0, false}, {"5x", 0, false},          {"1.5G", 0, false},
        {"5 M B", 0, false},
        {"99999999999999999999999G", std::numeric_limits<uint64_t>::max(), true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so a call that never sets the flag fails.
        bool valid = !c.valid;
        EXPECT_EQ(parse_byte_size(sstring(c.text), &valid), c.bytes) << c.text;
        EXPECT_EQ(valid, c.valid) << c.text;
        // Below 2^53 a double holds each whole number exactly. Only the case that stops at the
        // 64-bit maximum is left out here, because the double version does not stop there.
        if (c.bytes < (uint64_t{1} << 53)) {
            valid = !c.valid;
            EXPECT_EQ(parse_byte_size_double(sstring(c.text), &valid), static_cast<double>(c.bytes)) << c.text;
            EXPECT_EQ(valid, c.valid) << c.text;
        }
    }
    // Multiplying by g, a power of two, changes only the exponent, so exact equality can be asked
    // for. The flag argument may be omitted.
    EXPECT_EQ(parse_byte_size_double(sstring("99999999999999999999999G")), 99999999999999999999999.0 * g);
}

TEST(TextFormats, FormatNumber) {
    core_test_context ctx;
    struct Case {
        double value;
        number_format format;
        int32_t skip;
        const char* scratch;
        const char* want;
    };
    // Counts drop their fraction (999999.9 gives 999,999), but byte sizes round: 5000 / 1024 is
    // 4.88 and prints as 5k. Exactly 4096 of a unit still prints in that unit, so 4294967296 is
    // 4096 Meg. With sampled, the value is multiplied by the skipped entries plus one: 10 * (9 +
    // 1) = 100.
    const Case cases[] = {
        {1234567, number_format::count, 0, "", "1,234,567"},
        {123, number_format::count, 0, "", "123"},
        {1000, number_format::count, 0, "", "1,000"},
        {999999.9, number_format::count, 0, "", "999,999"},
        {-1234, number_format::count, 0, "", "-1,234"},
        {0, number_format::count, 0, "", "0"},
        {1, number_format::count | number_format::unit_word, 0, "", "1 hit"},
        {2, number_format::count | number_format::unit_word, 0, "", "2 hits"},
        {0, number_format::count | number_format::unit_word, 0, "", "0 hits"},
        {10, number_format::count | number_format::sampled, 9, "", "100"},
        {10, number_format::count, 9, "", "10"},
        {5000, number_format::bytes, 0, "", "5k"},
        {5000, number_format::bytes | number_format::two_decimals, 0, "", "4.88k"},
        {4096, number_format::bytes, 0, "", "4096 bytes"},
        {4096, number_format::bytes | number_format::short_units, 0, "", "4096b"},
        {1, number_format::bytes, 0, "", "1 byte"},
        {1, number_format::bytes | number_format::short_units, 0, "", "1b"},
        {5000000, number_format::bytes, 0, "", "5 Meg"},
        {5000000, number_format::bytes | number_format::short_units, 0, "", "5M"},
        {4294967296.0, number_format::bytes, 0, "", "4096 Meg"},
        {10737418240.0, number_format::bytes, 0, "", "10 Gig"},
        {10737418240.0, number_format::bytes | number_format::short_units | number_format::two_decimals, 0, "", "10.00G"},
        {5000000, number_format::bytes, 0, "exportall", "5000000"},
        // While a table is exported a count is plain too: no divider, no unit word.
        {1234567, number_format::report_count | number_format::unit_word, 1, "exportvisible", "2469134"},
        {1000, number_format::bytes | number_format::sampled, 1, "", "2000 bytes"},
    };
    ctx.config.number_thousands_divider = ",";
    ctx.config.entry_name = "hit";
    for (const Case& c : cases) {
        // Set anew for each case, as all cases share one context.
        ctx.config.skip_log_entries = c.skip;
        ctx.config.internal_scratch_option = c.scratch;
        EXPECT_EQ(str(format_number(ctx.t, c.value, c.format)), c.want) << c.value;
    }
    // The last case leaves a skip of 1 behind, which must not reach the checks below.
    ctx.config.skip_log_entries = 0;
    ctx.config.internal_scratch_option = "";
    ctx.config.number_thousands_divider = " ";
    EXPECT_EQ(str(format_integer(ctx.t, 1234567)), "1 234 567");
    // Whole 64-bit counts keep every digit (a double would round this one).
    ctx.config.number_thousands_divider = ",";
    // This is 2^53 + 1, which would end in 992 after passing through a double.
    EXPECT_EQ(str(format_integer(ctx.t, 9007199254740993)), "9,007,199,254,740,993");
    // A divider or unit word from a viewer's link is text on the page, never markup.
    ctx.config.number_thousands_divider = "<i>";
    ctx.config.entry_name = "\"<b>";
    EXPECT_EQ(str(format_number(ctx.t, 1234, number_format::count | number_format::unit_word)),
              "1&lt;i&gt;234 &quot;&lt;b&gt;s");
    // The comma is set again so that its absence below can only come from the export mode.
    ctx.config.number_thousands_divider = ",";
    ctx.config.entry_name = "hit";
    ctx.config.configuration_mode = "export_view_table";
    EXPECT_EQ(str(format_integer(ctx.t, 1234567)), "1234567") << "the export action writes plain numbers";
    ctx.config.configuration_mode = "";
}

TEST(TextFormats, ShadeColorHex) {
    const rgb_color base{80, 160, 240};
    struct Case {
        double fraction;
        const char* hex;
    };
    // Below one half the base is scaled by twice the fraction: 0.25 halves 80, 160, 240 to 40, 80,
    // 120. Above it the colour moves towards white: at 0.75 red is 80 + 175 / 2 = 167.5, cut to
    // 167 (a7). Zero and negative fractions give the base itself, not black, and those from 1 up
    // give white.
    const Case cases[] = {
        {0.25, "#285078"}, {0.75, "#a7cff7"}, {0, "#50a0f0"}, {0.5, "#50a0f0"},
        {1, "#ffffff"},    {-1, "#50a0f0"},   {2, "#ffffff"}, {0.01, "#010304"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(shade_color_hex(base, c.fraction)), c.hex) << c.fraction;
}

}  // namespace
