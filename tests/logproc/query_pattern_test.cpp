// The search expressions' common shape: which expressions it reads, and that on every text it
// answers as the regular expression library does (or leaves the text to it).
#include "logproc/query_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/compiled_regex.h"
#include "core/sstring.h"

namespace {

TEST(QueryPattern, ReadsOnlyTheCommonShape) {
    const struct {
        const char* expression;
        bool read;
    } cases[] = {
        {"yahoo\\.[a-z.]*/.*[&?]p=([^&]*)", true},
        {"hotbot\\.[a-z.]*/.*[?&]MT=([^&]*)", true},
        {"goto\\.com/.*[&?]Keywords=([^&]*)", true},
        {"netscape\\.com/search/.*[&?]search=([^&]*)", true},
        {"search\\.netscape\\.[a-z.]*/.*[&?]search=([^&]*)", true},
        // A second ".*", a tail after the phrase, a class before the site, a group of its own.
        {"webcrawler\\.[a-z.]*/.*lk=webcrawler.*[&?]s=([^&]*)", false},
        {"dogpile\\.[a-z.]*/.*[&?]q=([^&]*)brand=infospace", false},
        {"google\\.[a-z.]*/.*[&?]q=cache:[^:]*:[^+]*\\+([^&]*)", false},
        {"[./]search\\.com/.*[&?]q=([^&]*)", false},
        // An unescaped '.' (any byte), a run the text after it could extend, no key.
        {"yahoo.com/.*[&?]p=([^&]*)", false},
        {"yahoo\\.[a-z.]*a/.*[&?]p=([^&]*)", false},
        {"yahoo\\.[a-z.]*/.*[&?]([^&]*)", false},
        {"yahoo\\.[a-z.]*/.*[&?]p=([^&]*)$", false},
    };
    for (const auto& c : cases) {
        query_pattern pattern;
        EXPECT_EQ(pattern.read(c.expression), c.read) << c.expression;
    }
}

// Texts made of the pieces that decide a match of a site and key (sites, runs, slashes, marks,
// keys, ampersands) in random order, and the few that show a rule by themselves.
std::vector<std::string> texts_for(std::mt19937& random, const std::string& site, const std::string& key) {
    std::vector<std::string> texts = {
        "",
        "http://www." + site + "com/search?" + key + "a?" + key + "b",     // a phrase runs over the next mark
        "http://www." + site + "com/search?" + key + "a&" + key + "bb&x",  // the furthest end wins
        "http://www." + site + "com/search?" + key,                        // an empty phrase at the end
        site + "com?" + key + "x/search?" + key + "y",                     // a mark before the slash is none
        site + "x-y/?" + key + "1 " + site + "com/?" + key + "2",          // the first site fails
        site + "com/" + site + "de/?" + key + "z&" + key,                  // a site inside what ".*" skips
    };
    const std::string tail[] = {"&", "?", key, "=", "a", "Z", "/", site, "+", "%20", "&" + key, "?" + key, "-"};
    const std::string head[] = {"http://", "www.", "x", site.substr(0, 3), "/", "?" + key};
    const char run[] = "cod.eZ-";
    std::uniform_int_distribution<size_t> up_to_two(0, 2), up_to_nine(0, 9), percent(0, 99);
    std::uniform_int_distribution<size_t> tail_piece(0, std::size(tail) - 1), head_piece(0, std::size(head) - 1),
        run_byte(0, std::size(run) - 2);
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        for (size_t k = up_to_two(random); k > 0; --k) text += head[head_piece(random)];
        if (percent(random) < 90) text += site;
        for (size_t k = up_to_two(random) + up_to_two(random); k > 0; --k) text += run[run_byte(random)];
        if (percent(random) < 85) text += "/";
        for (size_t k = up_to_nine(random); k > 0; --k) text += tail[tail_piece(random)];
        texts.push_back(text);
    }
    return texts;
}

TEST(QueryPattern, AnswersAsTheLibraryDoes) {
    std::mt19937 random(81);
    const struct {
        const char *expression, *site, *key;
    } cases[] = {
        {"google\\.[a-z.]*/.*[&?]q=([^&]*)", "google.", "q="},
        {"hotbot\\.[a-z.]*/.*[?&]MT=([^&]*)", "hotbot.", "MT="},
        {"goto\\.com/.*[&?]Keywords=([^&]*)", "goto.com", "Keywords="},
        {"netscape\\.com/search/.*[&?]search=([^&]*)", "netscape.com/search", "search="},
    };
    for (const auto& c : cases) {
        query_pattern pattern;
        ASSERT_TRUE(pattern.read(c.expression)) << c.expression;
        compiled_regex library;
        ASSERT_TRUE(library.compile(nullptr, c.expression, false)) << c.expression;
        int matched = 0;
        for (const std::string& text : texts_for(random, c.site, c.key)) {
            sstring want;
            const bool library_matched = library.matches(nullptr, text.c_str(), &want);
            std::string_view phrase;
            const query_pattern::outcome got = pattern.match(text, phrase);
            ASSERT_NE(got, query_pattern::outcome::ask_library) << text;
            ASSERT_EQ(got == query_pattern::outcome::matched, library_matched) << c.expression << " on " << text;
            if (library_matched) {
                ++matched;
                EXPECT_EQ(phrase, want.view()) << c.expression << " on " << text;
            }
        }
        EXPECT_GT(matched, 100) << c.expression;  // the texts reach the matches, not only misses
    }
}

TEST(QueryPattern, LeavesLineEndsLongTextsAndHighBytesToTheLibrary) {
    query_pattern pattern;
    ASSERT_TRUE(pattern.read("google\\.[a-z.]*/.*[&?]q=([^&]*)"));
    std::string_view phrase;
    for (const std::string text : {std::string("google.com/?q=a\nb"), std::string("google.com/?q=a\rb"),
                                   std::string("google.com/?q=\xc3\xa9t\xc3\xa9"),
                                   "google.com/?q=" + std::string(2000, 'a')})
        EXPECT_EQ(pattern.match(text, phrase), query_pattern::outcome::ask_library) << text.substr(0, 20);
    EXPECT_EQ(pattern.match("google.com/?q=ok", phrase), query_pattern::outcome::matched);
    EXPECT_EQ(phrase, "ok");
}

}  // namespace
