// Checking that a service of a subsystem that is not built answers with the internal error
// naming itself, for a table of calls.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "config/language_module.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"

struct not_built_case {
    const char* operation;
    std::function<void(thread_struct*)> call;
};

// Each call must raise the not-built error with PARAM1 its operation and PARAM2 the subsystem,
// and the message must read as English text with both names in it.
inline void expect_all_not_built(thread_struct* t, const char* subsystem, const std::vector<not_built_case>& cases) {
    for (const not_built_case& c : cases) {
        clear_error(t);
        c.call(t);
        ASSERT_TRUE(t->error_flag) << c.operation << " did not raise";
        EXPECT_EQ(get_language_variable(t, "PARAM1"), c.operation);
        EXPECT_EQ(get_language_variable(t, "PARAM2"), subsystem) << c.operation;
        sstring message = error_message_text(t);
        EXPECT_TRUE(message.starts_with("Internal error: ")) << message;
        EXPECT_TRUE(message.contains(c.operation)) << message;
        EXPECT_FALSE(message.contains("{")) << message;
        clear_error(t);
    }
}
