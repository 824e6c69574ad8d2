// Every message token the code raises or shows has an English text: a page or console message
// never shows a bare {TOKEN}.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "config/language_module.h"
#include "core/test_context.h"

namespace {

// The {TOKEN} names that appear inside string literals of the sources.
std::set<std::string> tokens_in_sources() {
    std::set<std::string> tokens;
    const std::regex literal("\"([^\"\\\\]|\\\\.)*\"");
    const std::regex token("\\{([A-Z][A-Z0-9_]*)\\}");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(VANTREL_SOURCE_DIR) + "/src")) {
        const std::string extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it) {
            const std::string quoted = it->str();
            for (std::sregex_iterator t(quoted.begin(), quoted.end(), token); t != end; ++t) tokens.insert((*t)[1]);
        }
    }
    return tokens;
}

TEST(MessageTokens, EveryTokenInTheCodeHasAnEnglishText) {
    test_context ctx;
    // Values a run sets itself before it shows them.
    const std::set<std::string> set_at_run_time = {"PARAM1", "PARAM2", "PARAM3", "PARAM4", "PARAM5", "ENTRY_NAME"};
    const std::set<std::string> tokens = tokens_in_sources();
    ASSERT_GT(tokens.size(), 50u) << "the scan found too few tokens to be looking at the sources";
    std::string missing;
    for (const std::string& name : tokens) {
        if (set_at_run_time.count(name)) continue;
        if (!language_variable_exists(ctx.t, name.c_str())) missing += " " + name;
    }
    EXPECT_TRUE(missing.empty()) << "tokens without an English text:" << missing;
}

// Two texts for one token: which one a page shows would depend on the order the files are read.
TEST(MessageTokens, EachTokenHasOneTextInTheMessageFiles) {
    std::set<std::string> seen;
    std::string twice;
    const std::regex definition("^([A-Z][A-Z0-9_]*) ");
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VANTREL_SOURCE_DIR) + "/data/languages/messages")) {
        std::ifstream in(entry.path());
        std::smatch match;
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, match, definition) && !seen.insert(match[1]).second) twice += " " + match[1].str();
    }
    ASSERT_GT(seen.size(), 100u) << "the scan found too few tokens to be looking at the message files";
    EXPECT_TRUE(twice.empty()) << "tokens defined more than once:" << twice;
}

}  // namespace
