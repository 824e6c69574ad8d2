// The constant-time comparison that passwords and tokens go through.
#include <gtest/gtest.h>

#include <string_view>

#include "core/constant_time.h"

namespace {

using namespace std::string_view_literals;

// Runs pairs of byte strings through equal_in_constant_time and checks only the answer, not the
// time taken.
TEST(ConstantTime, EqualOnlyWhenEveryByteAndTheLengthAgree) {
    struct Case {
        const char* name;
        std::string_view a, b;
        bool want;
    };
    // The sv suffix keeps the full length of a literal. Without it "a\0b" and "a\0c" would both be
    // cut at the NUL to "a" and compare equal.
    const Case cases[] = {
        {"same text", "abc", "abc", true},
        {"both empty", "", "", true},
        {"last byte differs", "abc", "abd", false},
        {"first byte differs", "xbc", "abc", false},
        {"a prefix is not equal", "abc", "ab", false},
        {"empty against text", "", "a", false},
        {"high bit against zero", "\x80"sv, "\x00"sv, false},
        {"bytes after a NUL count", "a\0b"sv, "a\0c"sv, false},
        {"equal with a NUL inside", "a\0b"sv, "a\0b"sv, true},
    };
    for (const Case& c : cases) EXPECT_EQ(equal_in_constant_time(c.a, c.b), c.want) << c.name;
}

}  // namespace
