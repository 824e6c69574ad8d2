// The compiled regular expression: sub-matches, and one expression matched by several threads
// at once (matching takes no lock), each getting its own groups.
#include "core/compiled_regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/core_context.h"

namespace {

// Checks the two halves of expression handling: compiling and matching through compiled_regex, and
// required_texts, which reads from the expression's source the plain pieces a matching text must
// contain. Group offsets are compared as half-open ranges into the matched text. The threaded test
// shares one compiled expression while each thread keeps its own group vector. The last test ties
// the halves together by matching sample texts and looking for the required pieces in those that
// match.
TEST(CompiledRegex, GroupsOfAMatch) {
    core_test_context ctx;
    compiled_regex expression;
    ASSERT_TRUE(expression.compile(ctx.t, "^/([a-z]+)/(x)?([0-9]+)", false));
    std::vector<regex_group> groups;
    ASSERT_TRUE(expression.match_groups(ctx.t, "/abc/42", 4, groups));
    // Index 0 is the whole match, so numbered groups start at 1. In "/abc/42" the first group
    // covers offsets 1 to 4 with the end excluded, and the digits start at 5.
    EXPECT_EQ(groups[1].begin, 1);
    EXPECT_EQ(groups[1].end, 4);
    EXPECT_EQ(groups[2].begin, -1) << "a group that took no part";
    EXPECT_EQ(groups[3].begin, 5);
    // The ^ anchor needs the leading slash, which this text lacks.
    EXPECT_FALSE(expression.match_groups(ctx.t, "abc/42", 4, groups));
    sstring first;
    // Compiled with the ignore-case argument false, so [a-z] does not take Q; the same kind of
    // list accepts it below, where that argument is true.
    EXPECT_TRUE(expression.matches(ctx.t, "/Q/1", &first) == false);
    EXPECT_TRUE(expression.matches(ctx.t, "/q/1", &first));
    EXPECT_EQ(first, "q");
    compiled_regex ignoring_case;
    ASSERT_TRUE(ignoring_case.compile(ctx.t, "^/([a-z]+)/", true));
    EXPECT_TRUE(ignoring_case.matches(ctx.t, "/Q/1"));
    // An unclosed group makes compile return false, even on an object that held a working
    // expression before.
    EXPECT_FALSE(expression.compile(ctx.t, "(", false));
}

TEST(CompiledRegex, ThreadsMatchOneExpressionAtOnce) {
    core_test_context ctx;
    compiled_regex expression;
    ASSERT_TRUE(expression.compile(ctx.t, "^/dir([0-9]+)/page([0-9]+)\\.html$", false));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n)
        threads.emplace_back([&, n] {
            // The vector is local to the thread, so its groups cannot be overwritten by another
            // thread's match; only the expression and the atomic counter are shared.
            std::vector<regex_group> groups;
            for (int i = 0; i < 20000; ++i) {
                const std::string dir = std::to_string(n), page = std::to_string(i);
                const std::string text = "/dir" + dir + "/page" + page + ".html";
                // A null context is passed because the one task state must not be used from
                // several threads. The || order matters: the offsets are read only after a
                // successful match. For n = 2 and i = 15 the text is "/dir2/page15.html" and the
                // groups must read "2" and "15".
                if (!expression.match_groups(nullptr, text.c_str(), 3, groups) ||
                    text.substr(static_cast<size_t>(groups[1].begin),
                                static_cast<size_t>(groups[1].end - groups[1].begin)) != dir ||
                    text.substr(static_cast<size_t>(groups[2].begin),
                                static_cast<size_t>(groups[2].end - groups[2].begin)) != page)
                    ++wrong;
                // The extra x after .html breaks the $ anchor, so a match here counts as wrong.
                if (expression.matches(nullptr, (text + "x").c_str())) ++wrong;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}


// The texts read from an expression: plain runs only, nothing from what may be absent, and
// nothing at all from what the library may read otherwise than plain POSIX.
TEST(CompiledRegex, RequiredTextsOfAnExpression) {
    struct Case {
        const char* why;
        const char* expression;
        std::vector<std::string> want;
    };
    // A quantifier acts on the single byte before it. In "abc*d?e{2}f" the run "ab" loses c to the
    // star, d and e are dropped with their own quantifiers, and "f" starts a new run. With + the
    // byte is there at least once, so "ab+c" keeps b and only splits after it. An empty list means
    // nothing can be demanded of a text.
    const Case cases[] = {
        {"a search engine's row", "google\\.[a-z.]*/.*[&?]q=cache:[^:]*:[^+]*\\+([^&]*)",
         {"google.", "/", "q=cache:", ":", "+"}},
        {"a byte before * ? or {} may be absent", "abc*d?e{2}f", {"ab", "f"}},
        {"a byte before + ends its run", "ab+c", {"ab", "c"}},
        {"groups and their quantifiers give nothing", "x(yz)*w(v)", {"x", "w"}},
        {"anchors and dots split runs", "^ab.cd$", {"ab", "cd"}},
        {"a leading ] and classes stay inside the list", "a[]b[:alpha:]]c", {"a", "c"}},
        {"escaped signs are plain bytes", "\\(a\\.\\*\\)", {"(a.*)"}},
        {"an alternative gives none", "ab(c|d)|xy", {}},
        {"an alternative inside a group is skipped with it", "ab(c|d)e", {"ab", "e"}},
        {"a lettered escape gives none", "ab\\d", {}},
        {"a word boundary gives none", "\\<ab", {}},
        {"an escape inside a list gives none", "a[\\]x]b", {}},
        {"an extension gives none", "(?i)abc", {}},
        {"an open group gives none", "ab(cd", {}},
        {"an open interval gives none", "ab{2", {}},
        {"an empty expression", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(required_texts(c.expression), c.want) << c.why;
}

// Every text that an expression matches holds each of its required texts.
TEST(CompiledRegex, RequiredTextsAreInEveryMatch) {
    core_test_context ctx;
    const char* expressions[] = {
        "google\\.[a-z.]*/.*[&?]q=cache:[^:]*:[^+]*\\+([^&]*)",
        "google\\.[a-z.]*/.*[&?]q=([^&]*)",
        "yahoo\\.[a-z.]*/.*[&?]p=([^&]*)",
        "[./]search\\.com/.*[&?]q=([^&]*)",
        "ab*c?d+e{0,2}f",
        "x(ab)?y\\.+z",
    };
    // The short texts at the end exercise the quantifiers: "adf" leaves out b, c and e, while
    // "x.z" lacks the y and matches none of the expressions.
    const char* texts[] = {
        "http://www.google.com/search?q=cache:abc:def+word",
        "http://www.google.com/search?q=word&hl=en",
        "http://www.google.co.uk/url?sa=t&q=two+words",
        "http://search.yahoo.com/search?p=phrase",
        "http://www.search.com/x?q=a",
        "/search.com/?q=",
        "adf", "acddeef", "abbbcddf", "xy.z", "xaby...z", "x.z",
    };
    for (const char* expression : expressions) {
        compiled_regex compiled;
        ASSERT_TRUE(compiled.compile(ctx.t, expression, false)) << expression;
        const std::vector<std::string> needed = required_texts(expression);
        // An empty list would make the inner loop check nothing, so each expression here must
        // yield at least one piece.
        EXPECT_FALSE(needed.empty()) << expression;
        int matched = 0;
        for (const char* text : texts) {
            if (!compiled.matches(ctx.t, text)) continue;
            ++matched;
            for (const std::string& part : needed)
                EXPECT_NE(std::string_view(text).find(part), std::string_view::npos) << expression << " on " << text;
        }
        // Without this an expression that matched no text would pass unnoticed, since unmatched
        // texts are skipped.
        EXPECT_GT(matched, 0) << expression << " matched none of the texts";
    }
}

}  // namespace
