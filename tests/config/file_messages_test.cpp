// The English texts of the file and directory helpers' messages.
#include <gtest/gtest.h>

#include <string>

#include "config/language_module.h"
#include "config/markup.h"
#include "core/test_context.h"

namespace {

// Every message token these helpers raise has an English text.
TEST(FileMessages, EveryTokenHasAText) {
    test_context ctx;
    for (const char* token :
         {"ERROR_FILE_IS_DIRECTORY", "ERROR_READ_FILE_MSG", "ERROR_READ_FILE", "ERROR_WRITE_FILE", "ERROR_CREATE_FILE",
          "ERROR_WRITE_SHORT", "ERROR_FILE_READ_SHORT", "ERROR_RENAME_FILE",
          "ERROR_CREATE_DIRECTORY", "ERROR_PATH_TOO_LONG", "ERROR_DELETE_FILE", "ERROR_DELETE_DIRECTORY",
          "ERROR_READ_DIR_CONTENTS", "ERROR_SUBDIRECTORIES_FOUND", "ERROR_INVALID_CONFIG_NAME",
          "ERROR_UNSAFE_HOST_NAME"}) {
        EXPECT_TRUE(language_variable_exists(ctx.t, token)) << token;
        std::string text(expand_markup_string(ctx.t, (std::string("{") + token + "}").c_str()).view());
        EXPECT_EQ(text.find("{ERROR"), std::string::npos) << token;
    }
}

}  // namespace
