// The temporary-string pool: block boundaries, builders and the raw-text helpers.
#include "core/temp_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/smalloc.h"
#include "core/core_context.h"

namespace {

// Checks how the temporary-string pool places texts, by looking at the addresses it returns and at
// the block, capacity and retired list behind them. Every test makes its own core_test_context, so
// it starts with a pool that nothing has written to. The pool tests depend on the order of their
// calls, because each copy moves the position that the next one starts from.
TEST(TempPool, BlockBoundaries) {
    struct Case {
        size_t length;
        bool own_block;
        size_t capacity;
    };
    // The builder needs the text, its terminator and one more byte of room.
    const Case cases[] = {{99998, false, 100000}, {99999, true, 100000}, {100000, true, 100001}};
    for (const Case& c : cases) {
        core_test_context ctx;
        // Read before the copy, since a text that does not fit replaces the current block and this
        // address could no longer be had.
        char* first = ctx.t->temp.block;
        std::string text(c.length, 'q');
        char* copy = temp_copy(ctx.t, text.c_str());
        ASSERT_FALSE(ctx.t->error_flag);
        EXPECT_EQ(copy == first, !c.own_block) << c.length;
        EXPECT_EQ(ctx.t->temp.capacity, c.capacity) << c.length;
        EXPECT_EQ(std::string(copy), text);
    }
}

TEST(TempPool, LargeBlockIsRetiredByTheNextSmallRequest) {
    core_test_context ctx;
    std::string big(150000, 'b');
    char* large = temp_copy(ctx.t, big.c_str());
    EXPECT_EQ(ctx.t->temp.capacity, 150001u);
    char* small = temp_copy(ctx.t, "small");
    EXPECT_EQ(ctx.t->temp.capacity, 100000u);
    // Retired are the block the context began with and the large one.
    EXPECT_EQ(ctx.t->temp.retired.size(), 2u);
    EXPECT_EQ(std::string(large), big) << "retired blocks keep their texts";
    EXPECT_STREQ(small, "small");
}

TEST(TempPool, ResetKeepsTheCurrentBlock) {
    core_test_context ctx;
    char* first = temp_copy(ctx.t, "one");
    // "one" and its terminator take at least 4 bytes and this text needs 99997, so at least 100001
    // of 100000.
    temp_copy(ctx.t, std::string(99995, 'x').c_str());  // does not fit: a second ordinary block
    char* current = ctx.t->temp.block;
    ASSERT_NE(current, first);
    reset_temp_strings(ctx.t);
    EXPECT_TRUE(ctx.t->temp.retired.empty());
    EXPECT_EQ(temp_copy(ctx.t, "again"), current);
}

TEST(TempPool, AllocIsAlignedToEightBytes) {
    core_test_context ctx;
    // Four bytes go in first, so that the alignment below does not simply come from the start of a
    // block.
    temp_copy(ctx.t, "odd");
    char* aligned = temp_alloc(ctx.t, 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 8, 0u);
}

TEST(TempBuilders, Cases) {
    core_test_context ctx;
    thread_struct* t = ctx.t;
    EXPECT_STREQ(temp_copy_span(t, "abcdef" + 2, 3), "cde");
    EXPECT_STREQ(long_to_temp(t, -5), "-5");
    EXPECT_STREQ(double_to_temp(t, 2.5), "2.50");

    struct Replace {
        const char* source;
        const char* old_text;
        const char* new_text;
        const char* want;
    };
    // Matches are taken from the left without overlap, so "XXX" gives up its first two characters
    // and keeps the third. An empty search text matches nothing.
    const Replace replaces[] = {
        {"aXbXc", "X", "YY", "aYYbYYc"}, {"XXX", "XX", "Y", "YX"}, {"abc", "z", "y", "abc"},
        {"abc", "", "y", "abc"},         {"", "a", "b", ""},
    };
    for (const Replace& r : replaces)
        EXPECT_STREQ(temp_replace_all(t, r.source, r.old_text, r.new_text), r.want) << r.source;
    std::string long_new(1000, 'n');
    EXPECT_EQ(std::string(temp_replace_all(t, "aaaaaaaaaa", "a", long_new.c_str())).size(), 10000u);
}

TEST(RawText, Helpers) {
    EXPECT_TRUE(strings_equal_nocase("AbC", "aBc"));
    EXPECT_FALSE(strings_equal_nocase("Ab", "aBc"));
}

}  // namespace
