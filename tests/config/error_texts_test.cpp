// A raised error's message in the language's words: the token expanded, its parameters shown
// as they stand.
#include <gtest/gtest.h>

#include "core/error_trace.h"
#include "core/test_context.h"

namespace {

TEST(ErrorTrace, ParametersAreNeverExpanded) {
    test_context ctx;
    RAISE(ctx.t, "{ERROR_INTERNAL_NOT_BUILT}", "{PRODUCT_NAME}", "%41");
    EXPECT_EQ(error_message_text(ctx.t),
              "Internal error: {PRODUCT_NAME} is not available in this version of Vantrel (%41).");
}

TEST(ErrorTrace, MessageTokenIsExpandedWithItsParameters) {
    test_context ctx;
    RAISE(ctx.t, "{ERROR_OUT_OF_MEMORY2}", 42, "testing");
    EXPECT_EQ(error_message_text(ctx.t),
              "Unable to allocate 42 bytes of memory (testing).  Vantrel has run out of memory - please see "
              "Troubleshooting in the documentation for ways to solve this.");
}

}  // namespace
