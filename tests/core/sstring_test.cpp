// The string class: searches, comparisons, decoding and in-place changes.
#include "core/sstring.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/ascii.h"
#include "core/core_context.h"

namespace {

// An empty needle matches at both ends, so find gives 0 and rfind the length, 3 for "abc". Matches
// may overlap: in "aaa" the last "aa" starts at 1.
TEST(Sstring, Searches) {
    struct Case {
        const char* text;
        const char* needle;
        int32_t find, rfind;
    };
    const Case cases[] = {
        {"abc", "", 0, 3},    {"", "a", -1, -1},     {"ab", "abc", -1, -1},
        {"abca", "a", 0, 3},  {"abcabc", "bc", 1, 4}, {"aaa", "aa", 0, 1},
    };
    for (const Case& c : cases) {
        sstring s(c.text);
        EXPECT_EQ(s.find(c.needle), c.find) << c.text << " / " << c.needle;
        EXPECT_EQ(s.rfind(c.needle), c.rfind) << c.text << " / " << c.needle;
    }
    sstring abca("abca");
    // The search runs backwards from index 2, so the 'a' at 3 is out of reach and the one at 0 is
    // found.
    EXPECT_EQ(abca.rfind_from("a", 2), 0);
    EXPECT_EQ(abca.find_from("a", 1), 3);
    // A start equal to the length, 4 here, is accepted and finds nothing.
    EXPECT_EQ(abca.find_char_from('a', 4), -1);
    EXPECT_EQ(abca.rfind_char('b'), 1);
}

TEST(Sstring, PrefixesAndSuffixes) {
    sstring s("abc");
    EXPECT_TRUE(s.ends_with(""));
    EXPECT_TRUE(sstring().ends_with(""));
    EXPECT_FALSE(sstring().ends_with_char('a'));
    EXPECT_TRUE(s.ends_with("bc"));
    EXPECT_FALSE(sstring("bc").ends_with("abc"));
    EXPECT_TRUE(s.starts_with(""));
    EXPECT_FALSE(sstring("a").starts_with("ab"));
}

TEST(Sstring, OrderingIsUnsignedBytewise) {
    struct Case {
        const char* a;
        const char* b;
    };
    // As a signed char, \xE9 would be negative and sort before 'z'; compared unsigned, it comes
    // after. A prefix sorts before the longer text.
    const Case before[] = {{"ab", "abc"}, {"Z", "a"}, {"z", "\xE9"}, {"", "a"}};
    for (const Case& c : before) {
        EXPECT_TRUE(sstring(c.a).less(sstring(c.b))) << c.a << " < " << c.b;
        EXPECT_FALSE(sstring(c.b).less(sstring(c.a))) << c.b << " !< " << c.a;
    }
    EXPECT_TRUE(sstring("Abc").equals_nocase("aBC"));
    EXPECT_FALSE(sstring("Abc").equals_nocase("Abcd"));
}

TEST(Sstring, UrlDecodeInPlace) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Decoding is a single pass, so "%2522" becomes "%22" and not a quote. Incomplete or non-hex
    // escapes and '+' stay as they are. A decoded zero byte ends the text: "x%00y" returns length
    // 1.
    const Case cases[] = {{"a%41b", "aAb"}, {"a%4", "a%4"},   {"a%zz", "a%zz"}, {"a+b", "a+b"},
                          {"%", "%"},       {"%2522", "%22"}, {"x%00y", "x"},   {"", ""}};
    for (const Case& c : cases) {
        // The decoder writes into the buffer it reads, so each case needs a writable copy of its
        // literal.
        std::string buffer(c.in);
        int32_t n = url_decode_in_place(buffer.data());
        EXPECT_STREQ(buffer.c_str(), c.out) << c.in;
        EXPECT_EQ(n, static_cast<int32_t>(std::strlen(c.out)));
    }
}

TEST(Sstring, InPlaceChanges) {
    core_test_context ctx;
    // The literal holds five characters, it\'s; unescape drops the backslash and leaves four.
    sstring escaped("it\\'s");
    escaped.unescape(ctx.t);
    EXPECT_EQ(escaped, "it's");
    EXPECT_EQ(escaped.length(), 4);

    struct Case {
        const char* in;
        const char* out;
    };
    // Nested quotes of both kinds go, a quote inside the text stays, and a lone quote leaves an
    // empty string.
    const Case quotes[] = {{"\"'x'\"", "x"}, {"\"\"", ""}, {"a\"b", "a\"b"}, {"'", ""}};
    for (const Case& c : quotes) {
        sstring s(c.in);
        s.strip_quotes();
        EXPECT_EQ(s, c.out) << c.in;
        // The terminator has to follow the new length, or readers of text() as a C string would
        // see stripped bytes.
        EXPECT_EQ(s.text()[s.length()], '\0');
    }

    sstring mixed("aZ9-\xE9z");
    mixed.to_upper();
    EXPECT_EQ(mixed, "AZ9-\xE9Z");
    mixed.to_lower();
    EXPECT_EQ(mixed, "az9-\xE9z");

    sstring r("aXbXc");
    // The replacement is longer than the match, so the text must grow from 5 to 7 bytes.
    r.replace_all(ctx.t, "X", "YY");
    EXPECT_EQ(r, "aYYbYYc");
}

// The bytes next to the letters ('@', '[', '`', '{') and Latin-1 letters stay as they are.
TEST(Sstring, CaseCopiesChangeAsciiLettersOnly) {
    struct Case {
        const char* in;
        const char* lower;
        const char* upper;
    };
    const Case cases[] = {
        {"", "", ""},
        {"Sort_By_Hits", "sort_by_hits", "SORT_BY_HITS"},
        {"@AZ[`az{", "@az[`az{", "@AZ[`AZ{"},
        {"\xC9t\xE9 \xFF", "\xC9t\xE9 \xFF", "\xC9T\xE9 \xFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ascii_lowercase(c.in), c.lower) << c.in;
        EXPECT_EQ(ascii_uppercase(c.in), c.upper) << c.in;
    }
}

TEST(Sstring, CopiesAndSelfAssignment) {
    sstring a("hello");
    const char* before = a.text();
    sstring& alias = a;
    a = alias;
    // An unchanged pointer shows that self-assignment neither frees nor replaces the buffer it
    // would copy from.
    EXPECT_EQ(a.text(), before);
    EXPECT_EQ(a, "hello");
    sstring b = a;
    // Writing through the copy must not show in the string it was copied from.
    b.set_char(0, 'j');
    EXPECT_EQ(a, "hello");
    EXPECT_EQ(b, "jello");
    EXPECT_EQ(a + "!" + sstring(" ") + 'x', "hello! x");
    EXPECT_EQ(sstring("abc", 2), "ab");
    EXPECT_EQ(sstring(static_cast<const char*>(nullptr)).length(), 0);
    EXPECT_EQ(sstring("hello").substr(1, 3), "ell");
    EXPECT_EQ(sstring("hello").substr_from(3), "lo");
}

}  // namespace
