// The English text of the not-built internal error, with its parameters in place.
#include "core/not_built.h"

#include <gtest/gtest.h>

#include "config/language_module.h"
#include "core/test_context.h"

namespace {

TEST(NotBuilt, RaisesNamedInternalErrorWithReadableText) {
    test_context ctx;
    thread_struct* t = ctx.t;
    // The macro stores the line it is used on, so the expected number is this line plus one; keep
    // the two statements adjacent or the origin check fails.
    const int line = __LINE__ + 1;
    RAISE_NOT_BUILT(t, "parse_field_limit", "Database");

    ASSERT_TRUE(t->error_flag);
    EXPECT_EQ(get_language_variable(t, "PARAM1"), "parse_field_limit");
    EXPECT_EQ(get_language_variable(t, "PARAM2"), "Database");
    EXPECT_EQ(t->error_origin_file, "../../../src/not_built_text_test.cpp");
    EXPECT_EQ(t->error_origin_line, line);
    // PARAM1 lands in the sentence and PARAM2 in the closing brackets.
    EXPECT_EQ(error_message_text(t),
              "Internal error: parse_field_limit is not available in this version of Vantrel (Database).");
}

}  // namespace
