// The not-built internal error: its token, its parameters and where its trace starts (its
// English text is checked with the language module, in tests/config).
#include "core/not_built.h"

#include <gtest/gtest.h>

#include <string>

#include "core/core_context.h"

namespace {

TEST(NotBuilt, RaisesNamedInternalError) {
    core_test_context ctx;
    thread_struct* t = ctx.t;
    const int line = __LINE__ + 1;
    RAISE_NOT_BUILT(t, "parse_field_limit", "Database");

    ASSERT_TRUE(t->error_flag);
    EXPECT_EQ(t->message_parameters[0].value, "parse_field_limit");
    EXPECT_EQ(t->message_parameters[1].value, "Database");
    EXPECT_EQ(t->error_origin_file, "../../../src/not_built_test.cpp");
    EXPECT_EQ(t->error_origin_line, line);
    EXPECT_EQ(error_message_text(t), std::string(t->error_stream.str()) + " [PARAM1=parse_field_limit, PARAM2=Database]");
    EXPECT_TRUE(t->error_stream.str().starts_with("{")) << "a message token: " << t->error_stream.str();
}

TEST(NotBuilt, CallerTraceAndClearing) {
    core_test_context ctx;
    thread_struct* t = ctx.t;
    auto caller = [](thread_struct* t) {
        RAISE_NOT_BUILT(t, "tally_hits", "Database");
        RETURN_IF_ERROR(t, false);
        return true;
    };
    EXPECT_FALSE(caller(t));
    EXPECT_TRUE(t->error_trace.contains("called from: ../../../src/not_built_test.cpp:")) << t->error_trace;

    // After clearing, a second stub reports its own name, not the first one's.
    clear_error(t);
    RAISE_NOT_BUILT(t, "open_database", "Database");
    sstring message = error_message_text(t);
    EXPECT_TRUE(message.contains("open_database")) << message;
    EXPECT_FALSE(message.contains("tally_hits")) << message;
}

}  // namespace
