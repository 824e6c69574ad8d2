// Configuration text: the tokenizer, the file lookup, the interpreter, option words and the
// command-line and web words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/read_config_file.h"
#include "core/error_trace.h"
#include "core/test_context.h"

namespace {

std::vector<std::string> tokens_of(thread_struct* t, const char* text, int mode = CONFIG_MODE_FILE) {
    config_token_list tokens;
    EXPECT_TRUE(tokenize_config_text(t, text, "(test)", mode, tokens)) << error_message_text(t);
    std::vector<std::string> out;
    for (const sstring& token : tokens) out.emplace_back(token.view());
    return out;
}

using words = std::vector<std::string>;

TEST(ConfigTokenizer, CutsTextIntoTokens) {
    struct Case {
        const char* name;
        const char* text;
        words want;
    };
    const Case cases[] = {
        {"blanks tabs and line ends separate", "a \tb\r\nc\n", {"a", "b", "c"}},
        {"quoted blank stays in its token", "a \"b c\" d", {"a", "b c", "d"}},
        {"quoted bytes join the bytes before them", "abc\"d e\"f", {"abcd e", "f"}},
        {"closing quote ends the token", "\"a\"b", {"a", "b"}},
        {"two quotes alone are an empty token", "\"\"", {""}},
        {"empty quotes after a word add nothing", "x\"\"y", {"x", "y"}},
        {"apostrophes quote too", "'it is' x", {"it is", "x"}},
        {"a double quote inside apostrophes is literal", "'say \"hi\"'", {"say \"hi\""}},
        {"comment runs to the line end", "a # b c\nd", {"a", "d"}},
        {"comment at the end of the text", "a # b", {"a"}},
        {"comment ends a token", "abc#x\ny", {"abc", "y"}},
        {"comment ended by a carriage return", "a #x\r\nb", {"a", "b"}},
        {"hash inside quotes is literal", "\"a#b\"", {"a#b"}},
        {"code gives a byte", "&035", {"#"}},
        {"code reads three bytes only", "&0351", {"#1"}},
        {"semicolon after a code is consumed", "&035;x", {"#x"}},
        {"coded quote is literal", "a&034b", {"a\"b"}},
        {"coded blank does not separate", "a&032b", {"a b"}},
        {"code inside quotes", "\"&035\"", {"#"}},
        {"code with a non-digit reads its leading digits", "&12x", {"\x0c"}},
        {"zero code leaves the ampersand", "&000", {"&000"}},
        {"fewer than three bytes after the ampersand", "a&3", {"a&3"}},
        {"percent codes decoded", "%41%2", {"A%2"}},
        {"literal percent written as %25", "%25", {"%"}},
        {"percent decoded once only", "%2541 %252522", {"%41", "%2522"}},
        {"percent decoded in quoted tokens", "\"a%20b\"", {"a b"}},
        {"plus is not a blank", "a+b", {"a+b"}},
        {"empty text", "", {}},
        {"only blanks and a comment", "  \n# nothing\n", {}},
    };
    test_context ctx;
    for (const Case& c : cases) EXPECT_EQ(tokens_of(ctx.t, c.text), c.want) << c.name;
}

TEST(ConfigTokenizer, UnterminatedQuoteNamesSourceAndOpeningLine) {
    test_context ctx;
    config_token_list tokens;
    EXPECT_FALSE(tokenize_config_text(ctx.t, "a\nb\nit's here\nmore", "myconfig", CONFIG_MODE_FILE, tokens));
    ASSERT_TRUE(ctx.t->error_flag);
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(get_language_variable(ctx.t, "PARAM1"), "myconfig");
    EXPECT_EQ(get_language_variable(ctx.t, "PARAM2"), "3");
    EXPECT_NE(std::string(error_message_text(ctx.t).view()).find("line 3"), std::string::npos);
}

TEST(ConfigTokenizer, TokenLongerThanTheBufferGrowsIt) {
    test_context ctx;
    const int32_t start = ctx.t->token_buffer_capacity;
    std::string big(static_cast<size_t>(start) * 3, 'x');
    std::string text = "a \"" + big + "\" b";
    words got = tokens_of(ctx.t, text.c_str());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], big);
    EXPECT_EQ(got[2], "b");
    EXPECT_GE(ctx.t->token_buffer_capacity, start * 3);
}

}  // namespace
