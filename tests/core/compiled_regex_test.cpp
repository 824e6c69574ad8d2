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

TEST(CompiledRegex, GroupsOfAMatch) {
    core_test_context ctx;
    compiled_regex expression;
    ASSERT_TRUE(expression.compile(ctx.t, "^/([a-z]+)/(x)?([0-9]+)", false));
    std::vector<regex_group> groups;
    ASSERT_TRUE(expression.match_groups(ctx.t, "/abc/42", 4, groups));
    EXPECT_EQ(groups[1].begin, 1);
    EXPECT_EQ(groups[1].end, 4);
    EXPECT_EQ(groups[2].begin, -1) << "a group that took no part";
    EXPECT_EQ(groups[3].begin, 5);
    EXPECT_FALSE(expression.match_groups(ctx.t, "abc/42", 4, groups));
    sstring first;
    EXPECT_TRUE(expression.matches(ctx.t, "/Q/1", &first) == false);
    EXPECT_TRUE(expression.matches(ctx.t, "/q/1", &first));
    EXPECT_EQ(first, "q");
    compiled_regex ignoring_case;
    ASSERT_TRUE(ignoring_case.compile(ctx.t, "^/([a-z]+)/", true));
    EXPECT_TRUE(ignoring_case.matches(ctx.t, "/Q/1"));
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
            std::vector<regex_group> groups;
            for (int i = 0; i < 20000; ++i) {
                const std::string dir = std::to_string(n), page = std::to_string(i);
                const std::string text = "/dir" + dir + "/page" + page + ".html";
                if (!expression.match_groups(nullptr, text.c_str(), 3, groups) ||
                    text.substr(static_cast<size_t>(groups[1].begin),
                                static_cast<size_t>(groups[1].end - groups[1].begin)) != dir ||
                    text.substr(static_cast<size_t>(groups[2].begin),
                                static_cast<size_t>(groups[2].end - groups[2].begin)) != page)
                    ++wrong;
                if (expression.matches(nullptr, (text + "x").c_str())) ++wrong;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
