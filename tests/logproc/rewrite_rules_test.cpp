// Rewrite rules: reading a rules file, the order of rules and [L], references in replacements,
// the errors of a malformed file, and names that would reach outside the data directory.
#include "logproc/rewrite_rules.h"

#include <gtest/gtest.h>

#include "filter_fixture.h"

namespace {

struct rules_fixture : filter_fixture {
    data_directory_guard data;
    // The text goes to <folder>/rules under the scratch directory, but the load is by the bare
    // name "rules", so the loader's own folder search decides which file is read. A null result
    // means the load failed, with the reason left in the thread's error.
    std::unique_ptr<rewrite_rules> load(const std::string& text, const char* folder = "RewriteRules") {
        put_file(data.scratch / (std::string(folder) + "/rules"), text);
        return load_rewrite_rules(t, sstring("rules"));
    }
};

TEST(RewriteRules, RulesApplyInOrderUntilALastRule) {
    struct Case {
        const char* name;
        const char* rules;
        const char* text;
        const char* want;  // null: no rule matched
    };
    // With the text ab, $1 is a and $2 is b, so [$9][$x][$2$1] becomes [][$x][ba]. In the first
    // case /a/x turns into /b/x, which the second rule then matches to give /c/x.
    const Case cases[] = {
        {"each rule rewrites the result of the one before", "RewriteRule ^/a/(.*)$ /b/$1 \"\"\nRewriteRule ^/b/(.*)$ /c/$1 [L]\n",
         "/a/x", "/c/x"},
        {"a text no rule matches gives nothing", "RewriteRule ^/a/(.*)$ /b/$1 []\nRewriteRule ^/b/(.*)$ /c/$1 [L]\n", "/d/x",
         nullptr},
        {"a matching last rule stops the list", "RewriteRule ^/a/(.*)$ /b/$1 [L]\nRewriteRule ^/b/(.*)$ /c/$1 []\n", "/a/x",
         "/b/x"},
        {"a group that does not exist is empty; $ before a letter stays", "RewriteRule ^(a)(b)$ [$9][$x][$2$1] []\n", "ab",
         "[][$x][ba]"},
        {"a $ that a group brings in is not a reference", "RewriteRule ^(.*)$ <$1> []\n", "$1", "<$1>"},
        {"case counts", "RewriteRule ^/A$ /b []\n", "/a", nullptr},
        {"# comments and quoting come from the configuration language",
         "# map pages\nRewriteRule \"^/x y$\" \"/z\" []  # trailing\n", "/x y", "/z"},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case keeps its rules file and error state from reaching the
        // next one.
        rules_fixture f;
        auto rules = f.load(c.rules);
        ASSERT_TRUE(rules) << c.name << ": " << f.take_error();
        const std::optional<std::string> got = apply_rewrite_rules(f.t, *rules, c.text);
        EXPECT_FALSE(f.t->error_flag) << c.name;
        // No match is an empty optional, which differs from an empty replacement; "(none)" stands
        // in for it so that a missing result shows as a plain mismatch.
        if (c.want)
            EXPECT_EQ(got.value_or("(none)"), c.want) << c.name;
        else
            EXPECT_FALSE(got) << c.name << " gave " << *got;
    }
}

TEST(RewriteRules, MalformedFilesRaiseTheirErrors) {
    struct Case {
        const char* name;
        const char* rules;
        const char* message_part;
    };
    // A rule needs all three parts after its first word: even without options, [] has to be
    // written. Only a fragment of each message is compared, so the rest of its wording may change.
    const Case cases[] = {
        {"options missing at the end", "RewriteRule ^a$ b", "ends too early"},
        {"replacement missing", "RewriteRule ^a$", "ends too early"},
        {"another first word", "Rule ^a$ b []", "Unknown rewrite rule type Rule"},
        {"unknown options", "RewriteRule ^a$ b [R]", "Unknown rewrite rule options [R]"},
        {"an expression that does not compile", "RewriteRule ^(a$ b []", "Unable to compile the regular expression"},
    };
    for (const Case& c : cases) {
        rules_fixture f;
        EXPECT_FALSE(f.load(c.rules)) << c.name;
        const std::string message = f.take_error();
        EXPECT_NE(message.find(c.message_part), std::string::npos) << c.name << ": " << message;
    }
}

TEST(RewriteRules, NamesAreLookedUpInConfigsBookmarksThenRewriteRules) {
    rules_fixture f;
    // Both files have the same name and the same expression, so the replacement text alone tells
    // which folder was read.
    put_file(f.data.scratch / "Bookmarks/rules", "RewriteRule ^a$ from-bookmarks []\n");
    auto rules = f.load("RewriteRule ^a$ from-rewrite-rules []\n");
    ASSERT_TRUE(rules) << f.take_error();
    EXPECT_EQ(apply_rewrite_rules(f.t, *rules, "a").value_or(""), "from-bookmarks");

    EXPECT_FALSE(load_rewrite_rules(f.t, sstring("missing")));
    EXPECT_NE(f.take_error().find("missing"), std::string::npos);
}

TEST(RewriteRules, NamesThatLeaveTheDataDirectoryAreRefused) {
    rules_fixture f;
    put_file(f.data.scratch / "outside", "RewriteRule ^a$ b []\n");
    // Seen from a folder such as Configs, ../outside is the file just written, and the first name
    // is its full path. Their refusal must therefore come from the check of the name, not from a
    // file that can't be found.
    for (const std::string name : {f.data.scratch / "outside", std::string("../outside"), std::string("..\\outside"),
                                   std::string(".hidden"), std::string("")}) {
        EXPECT_FALSE(load_rewrite_rules(f.t, sstring(name.c_str()))) << name;
        EXPECT_NE(f.take_error().find("plain file name"), std::string::npos) << name;
    }
}

}  // namespace
