// Configuration text: the tokenizer, the file lookup, the interpreter, option words and the
// command-line and web words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/read_config_file.h"
#include "control/control_state.h"
#include "core/error_trace.h"
#include "core/test_context.h"
#include "webui/webui_state.h"

namespace {

// Checks configuration text on its way from bytes to option values: cut into tokens, run through
// the interpreter with its $if sections, and applied to the option table under the rights of the
// text's mode. Many tests loop over a table of cases and build a fresh context for each, so that
// one case's options cannot help the next. The later groups start further out, from arguments, a
// web query or form fields, turn these into text and parse that. Errors are read from the thread's
// error flag, so helpers take the message and clear the flag before the next parse.
std::vector<std::string> tokens_of(thread_struct* t, const char* text, config_mode mode = CONFIG_MODE_FILE) {
    config_token_list tokens;
    EXPECT_TRUE(tokenize_config_text(t, text, "(test)", mode, tokens)) << error_message_text(t);
    std::vector<std::string> out;
    for (const sstring& token : tokens) out.emplace_back(token.view());
    return out;
}

using words = std::vector<std::string>;

// An opening quote continues the word before it, while a closing quote ends the token even without
// a blank: abc"d e"f gives "abcd e" and "f". Codes and percent signs are decoded after the cut, so
// a coded blank or quote never separates. In &0351 the three digits 035 make '#' and the 1 stays
// as text; %2541 becomes %41 and is not decoded again.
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
        {"ampersand without a code in a word", "a&b c& &x", {"a&b", "c&", "&x"}},
        {"ampersand without a code inside quotes", "\"a & b&\"", {"a & b&"}},
        {"line end inside quotes is kept", "\"a\nb\" c", {"a\nb", "c"}},
        {"quote after a code joins the word", "&035\"x y\"z", {"#x y", "z"}},
        {"empty text", "", {}},
        {"only blanks and a comment", "  \n# nothing\n", {}},
    };
    test_context ctx;
    // The cases can share one context because tokens_of expects each text to succeed, so no error
    // is meant to be pending when the next one starts.
    for (const Case& c : cases) EXPECT_EQ(tokens_of(ctx.t, c.text), c.want) << c.name;
}

TEST(ConfigTokenizer, UnterminatedQuoteNamesSourceAndOpeningLine) {
    test_context ctx;
    config_token_list tokens;
    EXPECT_FALSE(tokenize_config_text(ctx.t, "a\nb\nit's here\nmore", "myconfig", CONFIG_MODE_FILE, tokens));
    ASSERT_TRUE(ctx.t->error_flag);
    // The words "a" and "b" were complete before the quote opened, yet a failed text hands out no
    // tokens, so a caller cannot apply half of it.
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(get_language_variable(ctx.t, "PARAM1"), "myconfig");
    EXPECT_EQ(get_language_variable(ctx.t, "PARAM2"), "3");
    EXPECT_NE(std::string(error_message_text(ctx.t).view()).find("line 3"), std::string::npos);
}

TEST(ConfigTokenizer, TokenLongerThanTheBufferGrowsIt) {
    test_context ctx;
    const int32_t start = ctx.t->token_buffer_capacity;
    // Three times the starting capacity, so that a single doubling of the buffer would still be
    // too small. The text uses it once in quotes and once bare with a "y" behind it, which takes
    // both ways of collecting a token past the old end.
    std::string big(static_cast<size_t>(start) * 3, 'x');
    std::string text = "a \"" + big + "\" b " + big + "y";
    words got = tokens_of(ctx.t, text.c_str());
    // Stops here on a wrong count, because the lines below index the tokens up to 3.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], big);
    EXPECT_EQ(got[2], "b");
    EXPECT_EQ(got[3], big + "y");
    // The capacity is kept on the thread, so the growth made for one token can be seen after the
    // call.
    EXPECT_GE(ctx.t->token_buffer_capacity, start * 3);
}

}  // namespace

// ---- Interpreter and option words ----

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/apply_option_word.h"
#include "config/config_file_kinds.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "control/services.h"
#include "core/browsing_state.h"
#include "core/globals_struct.h"
#include "core/process_values.h"

namespace {

// A context whose option table holds the built-in defaults.
struct configured_context : test_context {
    // The options must be defined before the default configuration is loaded, as its words give
    // values to options in the table. An error left by either step would stay in the flag and
    // could turn up as the result of a test's first parse.
    configured_context() {
        EXPECT_TRUE(define_all_options(t)) << error_message_text(t);
        load_default_config(t);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
    }
    // Parses the text; returns the error message, "" when none (the error is cleared).
    std::string parse(const char* text, config_mode mode, const char* source = "(test)") {
        parse_config_cstring(t, text, source, mode);
        if (!t->error_flag) return "";
        // The message is copied while the error still stands, then the error is cleared so the
        // context can parse again. The PARAM variables survive the clearing:
        // BrokenIfConstructsRaise reads PARAM1 after this has returned.
        std::string message(error_message_text(t).view());
        clear_error(t);
        return message;
    }
    std::string text_option(const char* name) { return get_string_option(t, name, 0); }
    // The position counts from 0 within an option of several values; a colour such as
    // administrative_bar_color has its third part at position 2.
    int32_t integer_option(const char* name, int32_t position = 0) { return get_integer_option(t, name, position); }
    bool boolean_option(const char* name) { return get_boolean_option(t, name, 0); }
    std::string param(const char* name) { return std::string(get_language_variable(t, name).view()); }
};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A fresh data directory for the test, made the process's data directory while it lives.
struct temp_data_dir {
    std::filesystem::path root;
    // Read by the member initializer, which runs before the constructor's body sets the new
    // directory, so this holds the one to go back to.
    sstring saved = get_vorivirezirevav_dir();
    temp_data_dir() {
        // mkdtemp writes the unique ending over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/vantrel-words-XXXXXX";
        root = mkdtemp(pattern);
        for (const char* d : {"Configs", "Bookmarks", "RewriteRules", "TempConfigs"})
            std::filesystem::create_directory(root / d);
        // The directory is set with its closing slash, the same form in which the test of "laid"
        // reads it back.
        set_vorivirezirevav_dir(sstring((root.string() + "/").c_str()));
    }
    // The old directory is put back before the tree is removed, so the process never points at a
    // deleted one. Tests declare this object before their context, which makes it the later of the
    // two to be destroyed.
    ~temp_data_dir() {
        set_vorivirezirevav_dir(saved);
        std::filesystem::remove_all(root);
    }
    std::string write(const char* relative, const std::string& text) const {
        // The unnamed stream is closed at the end of this statement, so the file is complete when
        // its path is returned. Binary mode keeps "\r\n" as written, which the "crlf" case of the
        // lookup test needs.
        std::ofstream(root / relative, std::ios::binary) << text;
        return (root / relative).string();
    }
};

TEST(ConfigInterpreter, DefaultConfigurationReadsCleanly) {
    configured_context ctx;
    // The default port is also what the table in WhatEachModeMayChange expects wherever a word
    // must have no effect; a new default has to be changed in both places.
    EXPECT_EQ(ctx.integer_option("web_server_port"), 8987);
    EXPECT_EQ(ctx.text_option("cgi_directory"), "/cgi-bin/");
}

// A true condition lets the words run on, and a missing $endif is then no error: the third case
// ends inside its section with "cv t" applied and cb untouched. Nesting is not counted while
// skipping. In the last case the first $endif ends the outer section as well, so "cb f" is read
// and both options end up false.
TEST(ConfigInterpreter, IfSectionsTestAnOptionsValue) {
    struct Case {
        const char* name;
        const char* detail_level;
        const char* text;
        bool count_visitors, count_bandwidth;
    };
    const Case cases[] = {
        {"true condition applies the section", "full", "$if detail_level == full cv t $endif cb f", true, false},
        {"false condition skips to $endif", "basic", "$if detail_level == full cv t $endif cb f", false, false},
        {"true condition needs no $endif", "full", "$if detail_level == full cv t", true, true},
        {"nested $if is skipped with the section; first $endif ends both", "basic",
         "$if detail_level == full $if detail_level == basic cv t $endif cb f", false, false},
    };
    for (const Case& c : cases) {
        configured_context ctx;
        // Both options start opposite to what the cases' words set, so a changed value proves that
        // the word ran and an old value that it was skipped.
        ASSERT_EQ(ctx.parse("cv f cb t", CONFIG_MODE_FILE), "");
        set_string_option(ctx.t, "detail_level", 0, c.detail_level);
        EXPECT_EQ(ctx.parse(c.text, CONFIG_MODE_FILE), "") << c.name;
        EXPECT_EQ(ctx.boolean_option("count_visitors"), c.count_visitors) << c.name;
        EXPECT_EQ(ctx.boolean_option("count_bandwidth"), c.count_bandwidth) << c.name;
    }
}

// $if wants the option's full name: "cv" works as a word of its own but is unknown as a variable.
// A false condition has to find its $endif, since the end of the text would otherwise silently
// swallow the rest; a true one does not, as the test above shows.
TEST(ConfigInterpreter, BrokenIfConstructsRaise) {
    struct Case {
        const char* name;
        const char* text;
        const char* message_part;
        const char* param1;
    };
    const Case cases[] = {
        {"single equals sign", "$if count_visitors = t", "Illegal operator", "="},
        {"shortcut is not a variable", "$if cv == t", "Unknown variable \"cv\"", "cv"},
        {"false condition without $endif", "$if detail_level == nothing cv t", "not complete", nullptr},
        {"missing value", "$if detail_level ==", "not complete", nullptr},
        {"$notsupported without its word", "$notsupported", "not complete", nullptr},
    };
    for (const Case& c : cases) {
        configured_context ctx;
        const std::string message = ctx.parse(c.text, CONFIG_MODE_FILE);
        EXPECT_TRUE(contains(message, c.message_part)) << c.name << ": " << message;
        // A null param1 marks a case whose PARAM1 is not compared; the part of the message is
        // checked in all of them.
        if (c.param1) {
            EXPECT_EQ(ctx.param("PARAM1"), c.param1) << c.name;
        }
    }
}

// The name in braces is a language variable that exists. Had it been expanded, the message about
// the unknown variable would show its value in place of the braces.
TEST(ConfigInterpreter, IfVariableNameIsNeverExpanded) {
    configured_context ctx;
    const std::string message = ctx.parse("$if {PRODUCT_NAME} == x", CONFIG_MODE_FILE);
    EXPECT_TRUE(contains(message, "{PRODUCT_NAME}")) << message;
}

TEST(ConfigInterpreter, NotSupportedWordsAreListed) {
    configured_context ctx;
    // Each $notsupported takes exactly one word and the text then goes on normally, so two names
    // are listed and "cm vs" still sets the mode.
    ASSERT_EQ(ctx.parse("$notsupported sessions $notsupported referrers cm vs", CONFIG_MODE_LOG_FORMAT), "");
    // The size is checked before the look-up by name, because operator[] on a map would add a
    // missing key and hide its absence from a later count.
    EXPECT_EQ(ctx.t->globals->not_supported.size(), 2u);
    EXPECT_EQ(ctx.t->globals->not_supported[sstring("sessions")], "true");
    EXPECT_EQ(ctx.text_option("configuration_mode"), "vs");
    // The list holds the words of the last text parsed only.
    ASSERT_EQ(ctx.parse("cm ud", CONFIG_MODE_LOG_FORMAT), "");
    EXPECT_TRUE(ctx.t->globals->not_supported.empty());
}

// An option has one value, so at least one of the two detail_level conditions is false, yet both
// compared values are collected, in the order of the text. The condition on log_file_format adds
// nothing, which shows that the collector follows a single option.
TEST(ConfigInterpreter, LogFormatScanCollectsTestedDetailLevels) {
    configured_context ctx;
    std::vector<sstring> levels;
    ctx.globals.detail_level_collector = &levels;
    ASSERT_EQ(ctx.parse("$if detail_level == full cm vs $endif $if log_file_format == x $endif "
                        "$if detail_level == basic cm ud $endif",
                        CONFIG_MODE_LOG_FORMAT),
              "");
    // The collector points at a local vector that is destroyed before the context, so the pointer
    // is taken back as soon as the parse is over.
    ctx.globals.detail_level_collector = nullptr;
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0], "full");
    EXPECT_EQ(levels[1], "basic");
}

// The configuration's name is the last part of the path, and it goes into an attribute of the
// page, so quotes and angle brackets must come out as entities. A name of "interview" leads to the
// Administrative Menu instead, and that page carries no rfcf field.
TEST(ConfigFiles, ExpiredSessionPageEscapesTheConfigurationName) {
    test_context ctx;
    const std::string page(
        expired_temp_config_page_text(ctx.t, sstring("/data/TempConfigs/123/a\"><b onclick='x'>")).view());
    EXPECT_TRUE(contains(page, "value=\"a&quot;&gt;&lt;b onclick=&#39;x&#39;&gt;\"")) << page;
    EXPECT_FALSE(contains(page, "<b "));
    EXPECT_TRUE(contains(page, "view the statistics for this configuration again"));
    const std::string admin(expired_temp_config_page_text(ctx.t, sstring("/data/TempConfigs/1/interview")).view());
    EXPECT_FALSE(contains(admin, "name=rfcf"));
    EXPECT_TRUE(contains(admin, "go to the Administrative Menu"));
}

// The leading dash is optional, case does not count, and the short and the full name mean the same
// option. The context is new for each spelling, since a port of 8080 left by one would let the
// next pass unread.
TEST(OptionWords, AnySpellingOfTheNameOnTheCommandLine) {
    for (const char* word : {"-WEB_SERVER_PORT", "wsp", "web_server_port", "-Wsp"}) {
        configured_context ctx;
        const std::string text = std::string(word) + " 8080";
        ASSERT_EQ(ctx.parse(text.c_str(), CONFIG_MODE_COMMAND_LINE), "") << word;
        EXPECT_EQ(ctx.integer_option("web_server_port"), 8080) << word;
    }
}

// Two rules meet here. A global option such as wsp is passed over silently in a configuration file
// and in web words, unless the request is for the preferences page. A protected option raises an
// error when a viewer's web words or form text would change it. "nds 10" passes because 10 is
// already the value, whereas "nds 7" is refused and leaves 10.
TEST(OptionWords, WhatEachModeMayChange) {
    struct Case {
        const char* name;
        const char* text;
        config_mode mode;
        bool administrator;
        const char* page;  // the request's "i" form field
        const char* error_part;
        int32_t port;
        // The number of segments expected after the parse; -1 means it is not compared in this
        // case.
        int32_t segments;
    };
    const Case cases[] = {
        {"command line sets a global option", "wsp 8080", CONFIG_MODE_COMMAND_LINE, false, "", nullptr, 8080, -1},
        {"a configuration file never sets a global option", "wsp 8080", CONFIG_MODE_FILE, true, "", nullptr, 8987, -1},
        {"web words ignore a global option silently", "wsp 8080", CONFIG_MODE_WEB_WORDS, true, "", nullptr, 8987, -1},
        {"the preferences page may set it", "wsp 8080", CONFIG_MODE_WEB_WORDS, true, "preferences", nullptr, 8080, -1},
        {"but not for a viewer: it is protected", "wsp 8080", CONFIG_MODE_WEB_WORDS, false, "preferences",
         "protected option (web_server_port)", 8987, -1},
        {"unchanged protected value is accepted silently", "nds 10", CONFIG_MODE_WEB_WORDS, false, "", nullptr, 8987,
         10},
        {"protected option from web words", "nds 7", CONFIG_MODE_WEB_WORDS, false, "",
         "protected option (num_database_segments)", 8987, 10},
        {"protected option from form text", "nds 7", CONFIG_MODE_FORM, false, "",
         "protected option (num_database_segments)", 8987, 10},
        {"wider protected set from form text", "cvsp secret", CONFIG_MODE_FORM, false, "",
         "protected option (config_view_statistics_password)", 8987, 10},
        {"the administrator may change it", "nds 7", CONFIG_MODE_FORM, true, "", nullptr, 8987, 7},
        {"a configuration file may change it", "nds 7", CONFIG_MODE_FILE, false, "", nullptr, 8987, 7},
        {"protected section from web words", "lsu x", CONFIG_MODE_WEB_WORDS, false, "",
         "protected option (log_source_url)", 8987, 10},
    };
    for (const Case& c : cases) {
        configured_context ctx;
        // The rights come from the thread's record and the page from the form field "i", not from
        // the text, so both have to be in place before the parse.
        ctx.t->webui->administrator = c.administrator;
        ctx.t->globals->control->request.cgi_variables[sstring("i")] = sstring(c.page);
        // Taken before the parse, because the case with the unchanged value works only while the
        // default is 10.
        const int32_t segments_before = ctx.integer_option("num_database_segments");
        const std::string message = ctx.parse(c.text, c.mode);
        if (c.error_part)
            EXPECT_TRUE(contains(message, c.error_part)) << c.name << ": " << message;
        else
            EXPECT_EQ(message, "") << c.name;
        EXPECT_EQ(ctx.integer_option("web_server_port"), c.port) << c.name;
        if (c.segments >= 0) {
            EXPECT_EQ(segments_before, 10) << "default changed; fix the table of cases";
            EXPECT_EQ(ctx.integer_option("num_database_segments"), c.segments) << c.name;
        }
        // Holds in all cases: for the refused "cvsp secret" it shows that the error came before
        // the value was stored, and for the others that nothing else touched the password.
        EXPECT_EQ(ctx.text_option("config_view_statistics_password"), "") << c.name;
    }
}

// The message repeats the word as it was typed, dash included, and the name of the source given to
// the parser, so the user can find the word.
TEST(OptionWords, UnknownWordNamesItself) {
    configured_context ctx;
    const std::string message = ctx.parse("-frobnicate 1", CONFIG_MODE_FILE, "myconf");
    EXPECT_TRUE(contains(message, "Unknown configuration command \"-frobnicate\" in \"myconf\"")) << message;
}

TEST(OptionWords, ValueErrorLeavesTheOptionUnchanged) {
    configured_context ctx;
    ASSERT_EQ(ctx.parse("abc 1 2 3", CONFIG_MODE_DEFAULTS), "");
    // The third value is out of range after two good ones. The option must keep 1 and 3 at
    // positions 0 and 2 and not end up as a mixture that begins with 4.
    EXPECT_FALSE(ctx.parse("abc 4 5 999", CONFIG_MODE_DEFAULTS).empty());
    EXPECT_EQ(ctx.integer_option("administrative_bar_color", 0), 1);
    EXPECT_EQ(ctx.integer_option("administrative_bar_color", 2), 3);
}

// The first value after pcsc is the slice and the other three are its colour. A second word for
// slice 1 overwrites the option that is there, so the count stays 1 and black wins. Slice 21 has
// no option yet, so its word adds one at the end of the table.
TEST(OptionWords, PieSliceColoursHaveOneInstancePerSlice) {
    configured_context ctx;
    // Returns borrowed pointers to options that the table owns, so each check calls it again after
    // a parse. holds_values() is tested first because values[0] may be read only when there is a
    // value.
    const auto slices = [&](int64_t slice) {
        std::vector<config_option*> found;
        for (auto& option : *ctx.t->config->option_table)
            if (option->holds_values() && option->group() == 11 && option->values[0]->as_integer() == slice)
                found.push_back(option.get());
        return found;
    };
    ASSERT_EQ(ctx.parse("pcsc 1 102 102 255 pcsc 1 0 0 0", CONFIG_MODE_FILE), "");
    ASSERT_EQ(slices(1).size(), 1u);
    EXPECT_EQ(slices(1)[0]->values[1]->as_integer(), 0);
    EXPECT_EQ(slices(1)[0]->values[3]->as_integer(), 0);
    // Makes sure that the defaults do not already hold slice 21; without this the count of 1 below
    // would not prove that the word added it.
    ASSERT_TRUE(slices(21).empty());
    ASSERT_EQ(ctx.parse("pcsc 21 1 2 3", CONFIG_MODE_FILE), "");
    ASSERT_EQ(slices(21).size(), 1u);
    EXPECT_EQ(slices(21)[0], ctx.t->config->option_table->back().get());
}

TEST(OptionWords, GetHitsTakesBooleanWordsOrEmpty) {
    struct Case {
        const char* text;
        bool want;
    };
    const Case cases[] = {{"gh true", true}, {"gh T", true}, {"gh f", false}, {"gh \"\"", false}};
    for (const Case& c : cases) {
        configured_context ctx;
        ASSERT_EQ(ctx.parse(c.text, CONFIG_MODE_COMMAND_LINE), "") << c.text;
        EXPECT_EQ(find_option(ctx.t, "get_hits")->values[0]->as_integer(), c.want ? 1 : 0) << c.text;
    }
    // A word that is no boolean raises no error, and the option still reads 1 after the "t" before
    // it.
    configured_context ctx;
    ASSERT_EQ(ctx.parse("gh t gh maybe", CONFIG_MODE_COMMAND_LINE), "");
    EXPECT_EQ(find_option(ctx.t, "get_hits")->values[0]->as_integer(), 1);
}

// Old words are still accepted in two ways: some are converted to a present option, others are
// read past together with their values. The number of values matters: stats_page takes two, so "cm
// vs" behind "a b" is read as an ordinary option. With too few words left, the end of the text is
// reported. Unlike option names, converted words must match in case.
TEST(OptionWords, ObsoleteWords) {
    struct Case {
        const char* name;
        const char* text;
        config_mode mode;
        const char* error_part;
    };
    const Case cases[] = {
        {"converted word with a dash", "-vnidp 755", CONFIG_MODE_COMMAND_LINE, nullptr},
        {"converted word", "vnidp 755", CONFIG_MODE_COMMAND_LINE, nullptr},
        {"converted words compare case", "VNIDP 755", CONFIG_MODE_COMMAND_LINE, "Unknown configuration command"},
        {"ignored word consumes its values", "stats_page a b cm vs", CONFIG_MODE_FILE, nullptr},
        {"obsolete word at the end of the text", "cm vs stats_page a", CONFIG_MODE_FILE,
         "found end of configuration"},
        {"separator word at the end of the text", "vbblf", CONFIG_MODE_FILE, "found end of configuration"},
    };
    for (const Case& c : cases) {
        configured_context ctx;
        const std::string message = ctx.parse(c.text, c.mode);
        if (c.error_part) {
            EXPECT_TRUE(contains(message, c.error_part)) << c.name << ": " << message;
            continue;
        }
        EXPECT_EQ(message, "") << c.name;
    }
    configured_context ctx;
    ASSERT_EQ(ctx.parse("vnidp 755", CONFIG_MODE_COMMAND_LINE), "");
    // The digits are read as octal, so 755 gives the mode bits 0755, which is 493 in decimal.
    EXPECT_EQ(get_permissions_option(ctx.t, "vorivirezirevav_directory_permissions", 0), 0755);
    ASSERT_EQ(ctx.parse("stats_page a b cm vs", CONFIG_MODE_FILE), "");
    EXPECT_EQ(ctx.text_option("configuration_mode"), "vs");
    // With "false" the word leaves the separator alone, so the x set just before it stays; with
    // "true" below it replaces that x by a vertical bar. The steps share one context on purpose.
    ASSERT_EQ(ctx.parse("lfs x vbblf false", CONFIG_MODE_FILE), "");
    EXPECT_EQ(ctx.text_option("log_field_separator"), "x");
    ASSERT_EQ(ctx.parse("vbblf true", CONFIG_MODE_FILE), "");
    EXPECT_EQ(ctx.text_option("log_field_separator"), "|");
}

TEST(OptionWords, ConvertedWordsKeepTheCallersRights) {
    configured_context ctx;
    // From the web the converted value is one token for the target option, read with web rights.
    EXPECT_EQ(ctx.parse("vantrel_server_url \"http://x/\\\" acl \\\"rm\"", CONFIG_MODE_WEB_WORDS), "");
    // A backslash does not escape a quote, so the quoted token ends at the first quote after it
    // and keeps the backslash as its last byte. The words behind it, acl among them, are read on
    // their own with web rights and leave the command line empty.
    EXPECT_EQ(ctx.text_option("statistics_server_url"), "http://x/\\");
    EXPECT_EQ(ctx.text_option("authentication_command_line"), "");
    // Here the quotes are written as %22 and decoded after the token was cut, so they are part of
    // the value. If the converted value were put back into text without escaping, the acl inside
    // it would become a word.
    EXPECT_EQ(ctx.parse("vantrel_server_url \"a%22 acl %22rm\"", CONFIG_MODE_WEB_WORDS), "");
    EXPECT_EQ(ctx.text_option("statistics_server_url"), "a\" acl \"rm");
    EXPECT_EQ(ctx.text_option("authentication_command_line"), "");
    // Protection is judged by the option the old word is converted to, which is why the message
    // names that option and not the word typed.
    const std::string message = ctx.parse("vantrel_info_directory /tmp/elsewhere", CONFIG_MODE_WEB_WORDS);
    EXPECT_TRUE(contains(message, "protected option (vorivirezirevav_directory)")) << message;
}

// "%41" is written as "%2541" and must read back as "%41"; a second decoding anywhere on the way
// would turn it into "A". "100%" covers a percent sign with no digits behind it.
TEST(OptionWords, PercentIsDecodedOnceThroughWriteAndRead) {
    for (const char* value : {"%41", "%2522", "a%20b", "100%"}) {
        configured_context ctx;
        // Written as configuration text does: '%' as %25, '"' as %22, in quotes.
        std::string written = "entry_name \"";
        // The sample values hold no quote, so escaping the percent sign is enough here.
        for (const char* p = value; *p; ++p) written += *p == '%' ? std::string("%25") : std::string(1, *p);
        written += "\"";
        ASSERT_EQ(ctx.parse(written.c_str(), CONFIG_MODE_FILE), "") << value;
        EXPECT_EQ(ctx.text_option("entry_name"), value);
    }
}

// The file is read at the moment its word is met and not after the whole text, so the order of the
// words decides which mode remains. The last case still stores the name, but the mode stays "vs"
// because the file's "cm ud" never ran.
TEST(ConfigFiles, RfcfReadsTheFileAtItsPlaceInTheWords) {
    temp_data_dir dir;
    dir.write("Configs/site", "cm ud\nen visits\n");
    struct Case {
        const char* text;
        const char* mode_after;
    };
    const Case cases[] = {
        {"rfcf site cm vs", "vs"},  // words after the file override it
        {"cm vs rfcf site", "ud"},  // the file overrides words before it
        {"cm vs RFCF site", "vs"},  // another case only sets the option; no file is read
    };
    for (const Case& c : cases) {
        configured_context ctx;
        ASSERT_EQ(ctx.parse(c.text, CONFIG_MODE_COMMAND_LINE), "") << c.text;
        EXPECT_EQ(ctx.text_option("configuration_mode"), c.mode_after) << c.text;
        EXPECT_EQ(ctx.text_option("read_from_config_file"), "site") << c.text;
    }
}

// Configs is searched before Bookmarks, so the name found in both gives "configs", and a full path
// is taken as it is. The carriage return is dropped even inside quotes, which leaves "two\nlines".
// An empty name and "ccstartup" read nothing and raise nothing, while a missing name and a
// directory are errors.
TEST(ConfigFiles, NamedConfigLookup) {
    temp_data_dir dir;
    dir.write("Configs/both", "en configs\n");
    dir.write("Bookmarks/both", "en bookmarks\n");
    dir.write("Bookmarks/mark", "en bookmark\n");
    dir.write("Configs/crlf", "en \"two\r\nlines\"\r\ncm vs\r\n");
    std::filesystem::create_directory(dir.root / "Configs" / "adir");
    struct Case {
        const char* name;
        const char* error_part;
        const char* entry_name;
    };
    // A named string and not a temporary, since the table keeps its c_str() pointer until the loop
    // has ended.
    const std::string by_path = (dir.root / "Bookmarks" / "mark").string();
    const Case cases[] = {
        {"both", nullptr, "configs"},
        {"mark", nullptr, "bookmark"},
        {by_path.c_str(), nullptr, "bookmark"},
        {"crlf", nullptr, "two\nlines"},
        {"ccstartup", nullptr, "unchanged"},
        {"", nullptr, "unchanged"},
        {"missing", "The configuration \"missing\" does not exist", "unchanged"},
        {"adir", "is a directory", "unchanged"},
    };
    for (const Case& c : cases) {
        configured_context ctx;
        // A marker that none of the files contains, so that finding it afterwards proves that no
        // file was applied.
        set_string_option(ctx.t, "entry_name", 0, "unchanged");
        read_named_config(ctx.t, sstring(c.name), CONFIG_MODE_FILE);
        std::string message;
        if (ctx.t->error_flag) message = std::string(error_message_text(ctx.t).view());
        clear_error(ctx.t);
        if (c.error_part)
            EXPECT_TRUE(contains(message, c.error_part)) << c.name << ": " << message;
        else
            EXPECT_EQ(message, "") << c.name;
        EXPECT_EQ(ctx.text_option("entry_name"), c.entry_name) << c.name;
    }
}

// Web words and form text may name a configuration by its plain name or a page's state by its id.
// A full path is refused even when it leads to a file inside Configs that its name would open, and
// so are names with a parent directory, a drive or a leading dot. The command line is not limited
// in this way.
TEST(ConfigFiles, WebNamesStayInsideTheConfigurationDirectories) {
    temp_data_dir dir;
    dir.write("Configs/site", "cm ud\n");
    dir.write("TempConfigs/t1", "cm ud\n");
    dir.write("secret", "cm ud\n");
    const std::string data = dir.root.string() + "/";
    // A page's state, named by its id; never by its path, nor a configuration by its file's.
    std::string state_path, state_id;
    {
        configured_context ctx;
        const sstring path = new_browsing_state(ctx.t, task_request(ctx.t).client_host, "t2");
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
        // The call above gives the path and the test fills the file itself. The file outlasts this
        // context, so the cases below can open it by its id from contexts of their own.
        std::ofstream(path.text()) << "cm ud\n";
        state_path = path.text();
        state_id = browsing_state_link(path).text();
    }
    struct Case {
        std::string text;
        config_mode mode;
        bool refused;
    };
    const Case cases[] = {
        {"rfcf site", CONFIG_MODE_WEB_WORDS, false},
        {"rfcf \"site\"", CONFIG_MODE_WEB_WORDS, false},
        {"rfcf \"" + state_id + "\"", CONFIG_MODE_WEB_WORDS, false},
        {"rfcf \"" + state_id + "\"", CONFIG_MODE_FORM, false},
        {"rfcf " + state_path, CONFIG_MODE_WEB_WORDS, true},
        {"rfcf " + data + "Configs/site", CONFIG_MODE_WEB_WORDS, true},
        {"rfcf " + data + "TempConfigs/t1", CONFIG_MODE_WEB_WORDS, true},
        {"rfcf ../secret", CONFIG_MODE_WEB_WORDS, true},
        {"rfcf ..\\secret", CONFIG_MODE_WEB_WORDS, true},
        {"rfcf C:\\x", CONFIG_MODE_WEB_WORDS, true},
        {"rfcf " + data + "secret", CONFIG_MODE_WEB_WORDS, true},
        {"rfcf " + data + "Configs/../secret", CONFIG_MODE_WEB_WORDS, true},
        {"rfcf .hidden", CONFIG_MODE_WEB_WORDS, true},
        {"rfcf /etc/passwd", CONFIG_MODE_WEB_WORDS, true},
        // Any spelling of the option is checked, in web words and in form text.
        {"RFCF /etc/passwd", CONFIG_MODE_WEB_WORDS, true},
        {"-Read_From_Config_File ../secret", CONFIG_MODE_WEB_WORDS, true},
        {"read_from_config_file /etc/passwd", CONFIG_MODE_FORM, true},
        {"rfcf site", CONFIG_MODE_FORM, false},
        // The command line may name any file.
        {"rfcf " + data + "secret", CONFIG_MODE_COMMAND_LINE, false},
    };
    // Decoded once only: the name is the literal "%2e%2e", not "..".
    {
        configured_context ctx;
        // %25 becomes a percent sign, so the name is the text "%2e%2e". It passes as an ordinary
        // name and fails for not existing; decoded twice, it would have been two dots and refused.
        const std::string message = ctx.parse("rfcf %252e%252e", CONFIG_MODE_WEB_WORDS);
        EXPECT_TRUE(contains(message, "The configuration \"%2e%2e\" does not exist")) << message;
    }
    for (const Case& c : cases) {
        configured_context ctx;
        const std::string message = ctx.parse(c.text.c_str(), c.mode);
        if (c.refused) {
            EXPECT_TRUE(contains(message, "is not allowed here")) << c.text << ": " << message;
            // The name is checked before it is stored, so a refused word leaves the option empty
            // and nothing later in the run can open the file through it.
            EXPECT_EQ(ctx.text_option("read_from_config_file"), "") << c.text;
        } else {
            EXPECT_EQ(message, "") << c.text;
        }
    }
}

TEST(ConfigFiles, LaidNamesTheDataDirectoryOnTheCommandLine) {
    temp_data_dir dir;
    configured_context ctx;
    ASSERT_EQ(ctx.parse("laid /srv/vantrel-data/", CONFIG_MODE_COMMAND_LINE), "");
    EXPECT_EQ(get_vorivirezirevav_dir(), "/srv/vantrel-data/");
    EXPECT_EQ(ctx.text_option("vorivirezirevav_directory"), "/srv/vantrel-data/");
}

// Table files: config reads the tokens, quoting and $if; every entry goes to the reader that the
// owning area registered for the text's mode.
std::vector<std::string> table_entries;
// The reader's parameters leave no place for a test object, so both readers report through the
// table_entries list, which the loop below empties before each case.
void record_pair(thread_struct*, const char* name, const char* value) {
    table_entries.push_back(std::string(name) + "=" + value);
}
// The position is passed by reference and is left on the last token used; the caller then steps
// past it. For "x y z" the first call ends on y, the next starts at z, and z stands alone because
// nothing follows it.
void record_entry(thread_struct*, const config_token_list& tokens, config_token_position& p, const char*) {
    // Two tokens an entry; the second is consumed only when there is one.
    std::string entry(p->view());
    if (p + 1 != tokens_end(tokens)) entry += "+" + std::string((++p)->view());
    table_entries.push_back(entry);
}

TEST(ConfigTables, EntriesGoToTheReaderRegisteredForTheirKind) {
    const config_mode pairs = CONFIG_MODE_DATABASE_INFO, entries = CONFIG_MODE_WORMS;
    // Registration takes no context and so outlasts this test. The present readers are kept here
    // and put back at the end, or later tests would parse these modes with the recording
    // functions.
    const config_file_kind saved_pairs = registered_config_file_kind(pairs);
    const config_file_kind saved_entries = registered_config_file_kind(entries);
    configured_context ctx;
    struct Case {
        const char* name;
        config_mode mode;
        config_file_kind kind;
        const char* text;
        std::vector<std::string> want;
        const char* message;  // part of the error, "" for none
    };
    const Case cases[] = {
        {"pairs", pairs, {record_pair, nullptr}, "a 1 \"b c\" 'd e'", {"a=1", "b c=d e"}, ""},
        {"a pair without its value", pairs, {record_pair, nullptr}, "a 1 lonely", {"a=1"}, "\"lonely\" has no value"},
        {"entries at the reader's pace", entries, {nullptr, record_entry}, "x y z", {"x+y", "z"}, ""},
        {"$if is config's own", entries, {nullptr, record_entry},
         "$if detail_level == nonesuch a b $endif c d", {"c+d"}, ""},
        {"no reader registered", entries, {}, "x y", {}, "no reader registered"},
    };
    // One context serves all cases, because parse() clears the error that a case has raised.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table_entries.clear();
        register_config_file_kind(c.mode, c.kind);
        const std::string message = ctx.parse(c.text, c.mode);
        // Failed checks in this loop must not leave the test early, as a return here would skip
        // the restoring of the readers below it.
        EXPECT_EQ(table_entries, c.want);
        if (*c.message)
            EXPECT_TRUE(contains(message, c.message)) << message;
        else
            EXPECT_EQ(message, "");
    }
    register_config_file_kind(pairs, saved_pairs);
    register_config_file_kind(entries, saved_entries);
}

// A language text is made of pairs, so a single word is an error that names it. The second text is
// a proper pair but comes after loading, so it is refused and the product's name stays as it was.
TEST(ConfigTables, LanguageModulePairs) {
    configured_context ctx;
    std::string message = ctx.parse("WORDS_TEST_ALONE", CONFIG_MODE_LANGUAGE);
    EXPECT_TRUE(contains(message, "\"WORDS_TEST_ALONE\" has no value")) << message;
    // Pairs go into the shared module only while it loads; a loaded module never changes.
    message = ctx.parse("PRODUCT_NAME Other", CONFIG_MODE_LANGUAGE);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(get_language_variable(ctx.t, "PRODUCT_NAME"), "Vantrel");
}

}  // namespace

// ---- Command-line and web words ----

#include "config/read_command_line_config.h"
#include "report_pages/report_pages_state.h"

namespace {

std::vector<std::string> pieces_of(thread_struct* t) {
    std::vector<std::string> out;
    for (const sstring& piece : t->globals->control->request.request_words) out.emplace_back(piece.view());
    return out;
}

// The pieces are compared before any decoding: a blank inside an argument appears as %20 while a
// plus divides it, in arguments as in the query. The query counts only when there is nothing but
// the program's name; with "-cm" present, "open+x" is ignored.
TEST(CommandLineWords, WordsAreEscapedAndSplitAtPlus) {
    struct Case {
        const char* name;
        std::vector<const char*> arguments;
        const char* query;
        words want;
    };
    const Case cases[] = {
        {"plus splits on the command line too", {"vantrel", "-rfcf", "My+site", "-cm", "vs"}, "",
         {"vantrel", "-rfcf", "My", "site", "-cm", "vs"}},
        {"a blank stays inside its word", {"vantrel", "-en", "My site"}, "", {"vantrel", "-en", "My%20site"}},
        {"backslash-star becomes a star", {"vantrel", "-sif", "a\\*b"}, "", {"vantrel", "-sif", "a*b"}},
        {"the query is a word when there are no arguments", {"vantrel"}, "rfcf+%22My%20site%22+cm+vs",
         {"vantrel", "rfcf", "%22My%20site%22", "cm", "vs"}},
        {"arguments win over the query", {"vantrel", "-cm"}, "open+x", {"vantrel", "-cm"}},
    };
    for (const Case& c : cases) {
        test_context ctx;
        // The first argument is the program's own name. It is kept as the first piece, so code
        // that wants the words has to start at the second.
        for (const char* a : c.arguments) ctx.globals.arguments.emplace_back(a);
        ctx.globals.control->request.query_string = c.query;
        collect_word_pieces(ctx.t);
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
        EXPECT_EQ(pieces_of(ctx.t), c.want) << c.name;
    }
}

// The quote and the '#' in x"y#z would open a quoted token and start a comment if they reached the
// tokenizer bare, so the value coming back whole shows that they were escaped. "-cm+vs" is one
// argument but two words, and still sets the mode.
TEST(CommandLineWords, EscapedWordsParseBackAsTheArguments) {
    configured_context ctx;
    for (const char* a : {"vantrel", "-en", "My site", "-sif", "x\"y#z", "-cm+vs"}) ctx.globals.arguments.emplace_back(a);
    collect_word_pieces(ctx.t);
    sstring text;
    // Starts at 1 to leave out the program's name, which would be an unknown word. Blanks can join
    // the pieces because those inside a piece are escaped.
    for (size_t i = 1; i < ctx.globals.control->request.request_words.size(); ++i) text += ctx.globals.control->request.request_words[i] + " ";
    ASSERT_EQ(ctx.parse(text.text(), CONFIG_MODE_COMMAND_LINE), "");
    EXPECT_EQ(ctx.text_option("entry_name"), "My site");
    EXPECT_EQ(ctx.text_option("session_information_filters"), "x\"y#z");
    EXPECT_EQ(ctx.text_option("configuration_mode"), "vs");
}

// The web words of a query, as the request child parses them (mode 6, not the administrator).
struct web_request : configured_context {
    std::string message;
    // Takes the steps in the order they depend on: the query is cut into pieces, read_web_words
    // takes out the display requests and quotes the rest, and that text is parsed with web rights.
    // The program's name is the sole argument, as further ones would win over the query. The
    // message is kept, so a test can look at both the error and the options.
    explicit web_request(const char* query) {
        globals.arguments.emplace_back("vantrel");
        globals.control->request.query_string = query;
        globals.cgi_mode = true;
        collect_word_pieces(t);
        text = read_web_words(t).text;
        message = parse(text.text(), CONFIG_MODE_WEB_WORDS, "CGI command line");
    }
    sstring text;
};

// Each query ends in "cm vs", so the mode shows whether a piece swallowed or added words. In
// %22x%22%20cm%20%22ud%22 the outer quotes are taken off and the inner ones kept, giving the
// single value x" cm "ud; if it were parsed as three words, the value of en would be just x.
TEST(WebWords, EachPieceIsExactlyOneWord) {
    struct Case {
        const char* query;
        const char* entry_name;
    };
    const Case cases[] = {
        {"en+%22My%20site%22+cm+vs", "My site"},
        {"en+it's+cm+vs", "it's"},
        {"en+a%23b+cm+vs", "a#b"},            // '#' does not comment out the rest
        {"en+%2541+cm+vs", "%41"},            // decoded once
        {"en+a%26035b+cm+vs", "a&035b"},      // no character codes from the web
        {"en+%7BPRODUCT_NAME%7D+cm+vs", "{PRODUCT_NAME}"},  // never expanded
        {"en+%22x%22%20cm%20%22ud%22+cm+vs", "x\" cm \"ud"},
        {"en+a%0Acm%0Aud+cm+vs", "a\ncm\nud"},
    };
    for (const Case& c : cases) {
        web_request request(c.query);
        EXPECT_EQ(request.message, "") << c.query;
        EXPECT_EQ(request.text_option("entry_name"), c.entry_name) << c.query;
        EXPECT_EQ(request.text_option("configuration_mode"), "vs") << c.query;
    }
}

TEST(WebWords, ProtectedOptionsAreRefusedToViewers) {
    for (const char* query : {"acl+rm", "ACL+rm", "-authentication_command_line+rm", "en+x%22%20acl%20%22rm"}) {
        web_request request(query);
        // Only the value is compared here, since acl is a global option that web words pass over
        // without an error; the protected cvsp below does raise one.
        EXPECT_EQ(request.text_option("authentication_command_line"), "") << query;
    }
    web_request request("cvsp+secret");
    EXPECT_TRUE(contains(request.message, "protected option (config_view_statistics_password)")) << request.message;
}

// Words with these prefixes are taken out and stored in the request, in the report pages' state or
// in the returned record, with paths decoded, so /a%20b becomes "/a b". What is left is handed on
// as configuration text.
TEST(WebWords, PrefixesAreDisplayRequestsNotOptions) {
    test_context ctx;
    ctx.globals.arguments.emplace_back("vantrel");
    ctx.globals.control->request.query_string =
        "maxrows:25+cgionly_changesort_hits+cgionly_showviewelement_pie+cgionly_hideviewelement_table+"
        "addtoesp:/a%20b+removefromesp:/c+cm+vs";
    collect_word_pieces(ctx.t);
    const web_words words = read_web_words(ctx.t);
    EXPECT_EQ(ctx.globals.control->request.request_row_limit, 25);
    EXPECT_EQ(ctx.globals.report_pages->sort_change, "hits");
    EXPECT_EQ(ctx.globals.report_pages->show_view_element, "pie");
    EXPECT_EQ(ctx.globals.report_pages->hide_view_element, "table");
    EXPECT_TRUE(words.adding);
    EXPECT_EQ(words.add_session_path, "/a b");
    EXPECT_TRUE(words.removing);
    EXPECT_EQ(words.remove_session_path, "/c");
    // The add and the remove request both toggle a path; the remove comes last in the query, so
    // its path is the one remembered.
    EXPECT_EQ(ctx.globals.report_pages->last_toggled_session_path, "/c");
    // The remaining words come back in quotes with a blank after each, ready for the parser, and
    // no trace of a display request is left to be taken for an option.
    EXPECT_EQ(words.text, "\"cm\" \"vs\" ");
}

// The name goes to the file look-up as one value: in the last case the quote and the "cm" are part
// of a name that does not exist. With view set, the mode is "vs" even though the file says "ud".
// After an error the mode is still empty, so neither the file nor the view setting was applied.
TEST(WebWords, PageWordsOpenOnlyValidConfigurationNames) {
    temp_data_dir dir;
    dir.write("Configs/site", "cm ud\nen from_file\nnds 7\n");
    dir.write("secret", "en secret\n");
    struct Case {
        const char* name;
        bool view;
        const char* error_part;
        const char* configuration_mode;
    };
    const Case cases[] = {
        {"site", false, nullptr, "ud"},
        {"\"site\"", false, nullptr, "ud"},
        {"site", true, nullptr, "vs"},
        {"../secret", false, "", ""},
        {"..", true, "", ""},
        {".hidden", false, "", ""},
        {"a/b", false, "", ""},
        {"", false, "", ""},
        {"site\" cm \"vs", false, "does not exist", ""},
    };
    for (const Case& c : cases) {
        configured_context ctx;
        read_page_word_config(ctx.t, sstring(c.name), c.view);
        std::string message;
        if (ctx.t->error_flag) message = std::string(error_message_text(ctx.t).view());
        clear_error(ctx.t);
        if (c.error_part) {
            // An empty error_part accepts any message, because find() matches an empty string
            // everywhere; this check is what makes sure that there was an error at all.
            EXPECT_FALSE(message.empty()) << c.name;
            EXPECT_TRUE(contains(message, c.error_part)) << c.name << ": " << message;
            EXPECT_NE(ctx.text_option("entry_name"), "secret") << c.name;
        } else {
            EXPECT_EQ(message, "") << c.name;
            EXPECT_EQ(ctx.text_option("entry_name"), "from_file") << c.name;
            // The file itself is the administrator's: it may set protected options.
            EXPECT_EQ(ctx.integer_option("num_database_segments"), 7) << c.name;
        }
        EXPECT_EQ(ctx.text_option("configuration_mode"), c.configuration_mode) << c.name;
    }
}

// A field's name gives the word and perhaps the first value, split at the first dash, while
// numbered parts add their values to the same word. So pcsc-3_1_of_3 to pcsc-3_3_of_3 with 10, 20
// and 30 become "pcsc 3 10 20 30". Names with a blank, a quote or a line end are dropped with
// their values, as is an empty name.
TEST(FormFields, FieldsBecomeOneWordPerValue) {
    struct Field {
        const char* name;
        const char* value;
    };
    struct Case {
        const char* title;
        std::vector<Field> fields;
        words want;
    };
    const Case cases[] = {
        {"value with a blank", {{"en", "My site"}}, {"en", "My site"}},
        {"empty value", {{"en", ""}}, {"en", ""}},
        {"quotes, comment sign, line ends, plus and percent stay in the value",
         {{"en", "x\" acl \"rm\n#y+%41&035"}}, {"en", "x\" acl \"rm\n#y+%41&035"}},
        {"first dash makes two words", {{"pcsc-1", "5"}}, {"pcsc", "1", "5"}},
        {"numbered parts are joined", {{"abc_1_3", "1"}, {"abc_2_3", "2"}, {"abc_3_3", "3"}}, {"abc", "1", "2", "3"}},
        {"parts named as the option pages name them",
         {{"ldv_1_of_3", "-2"}, {"ldv_2_of_3", "-3"}, {"ldv_3_of_3", "4"}}, {"ldv", "-2", "-3", "4"}},
        {"a numbered instance's parts", {{"pcsc-3_1_of_3", "10"}, {"pcsc-3_2_of_3", "20"}, {"pcsc-3_3_of_3", "30"}},
         {"pcsc", "3", "10", "20", "30"}},
        {"names that are not option words are left out",
         {{"en x", "1"}, {"en\"", "1"}, {"en\n", "1"}, {"", "1"}, {"cm", "vs"}}, {"cm", "vs"}},
    };
    for (const Case& c : cases) {
        test_context ctx;
        // Each call appends to the request's form_text, so the fields have to be given in the
        // order in which the form sends them.
        for (const Field& f : c.fields) cgi_variable_to_config(ctx.t, sstring(f.name), sstring(f.value));
        ASSERT_FALSE(ctx.t->error_flag) << c.title << ": " << error_message_text(ctx.t);
        // The text is compared after being cut into tokens and not byte by byte, so the test asks
        // that a value survives and leaves the way of escaping open.
        EXPECT_EQ(tokens_of(ctx.t, ctx.globals.control->request.form_text.text(), CONFIG_MODE_FORM), c.want) << c.title;
    }
}

// Parts must arrive complete, in order and without a part of another field between them, since the
// word is built up over several calls. The message sets the value directly behind the field's
// name, hence "notes_2_2b".
TEST(FormFields, BrokenPartsRaise) {
    struct Case {
        const char* title;
        std::vector<std::pair<const char*, const char*>> fields;
        const char* error_part;
    };
    const Case cases[] = {
        {"second part alone", {{"notes_2_2", "b"}}, "out of sequence: notes_2_2b"},
        {"a part skipped", {{"notes_1_3", "a"}, {"notes_3_3", "c"}}, "out of sequence"},
        {"another field's part in between", {{"notes_1_2", "a"}, {"other_1_2", "b"}}, "interrupted by a part of \"other\""},
    };
    for (const Case& c : cases) {
        test_context ctx;
        for (const auto& [name, value] : c.fields) {
            cgi_variable_to_config(ctx.t, sstring(name), sstring(value));
            // Stops at the first error, so the message checked below belongs to the field that
            // broke the sequence.
            if (ctx.t->error_flag) break;
        }
        ASSERT_TRUE(ctx.t->error_flag) << c.title;
        EXPECT_TRUE(contains(std::string(error_message_text(ctx.t).view()), c.error_part))
            << c.title << ": " << error_message_text(ctx.t);
    }
}

TEST(FormFields, FormTextKeepsTheViewersRights) {
    configured_context ctx;
    for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
             {"en", "visits"}, {"read_from_config_file", "../../etc/passwd"}})
        cgi_variable_to_config(ctx.t, sstring(name), sstring(value));
    // The rights are not checked while the fields are turned into text; the refusal comes when
    // that text is parsed in form mode.
    EXPECT_TRUE(contains(ctx.parse(ctx.globals.control->request.form_text.text(), CONFIG_MODE_FORM), "not allowed here"));
    EXPECT_EQ(ctx.text_option("read_from_config_file"), "");

    // A global option is left alone outside the preferences pages; any other protected one is refused.
    ctx.globals.control->request.form_text = sstring();
    cgi_variable_to_config(ctx.t, sstring("acl"), sstring("rm -rf /"));
    EXPECT_EQ(ctx.parse(ctx.globals.control->request.form_text.text(), CONFIG_MODE_FORM), "");
    EXPECT_EQ(ctx.text_option("authentication_command_line"), "");
    // On the preferences page global options are no longer passed over, so the same form text now
    // reaches the check for protected options and is refused.
    ctx.globals.control->request.cgi_variables[sstring("i")] = sstring("preferences");
    EXPECT_TRUE(contains(ctx.parse(ctx.globals.control->request.form_text.text(), CONFIG_MODE_FORM), "protected option"));
    EXPECT_EQ(ctx.text_option("authentication_command_line"), "");
    // Emptied because the calls append: the refused acl would still stand before the new field and
    // raise its error first.
    ctx.globals.control->request.form_text = sstring();
    cgi_variable_to_config(ctx.t, sstring("pfc"), sstring("rm -rf /"));
    EXPECT_TRUE(contains(ctx.parse(ctx.globals.control->request.form_text.text(), CONFIG_MODE_FORM), "protected option"));
    EXPECT_EQ(ctx.text_option("page_frame_command"), "");
}

}  // namespace

namespace {

// The count of 9 proves that the preferences were read, as no word sets it, and the entry name
// proves that the words came after them.
TEST(CommandLineWords, WordsWinOverThePreferences) {
    temp_data_dir dir;
    dir.write("DefaultConfig", "en from_prefs\nmnot 9\n");
    setenv("VORIVIREZIREVAVDIR", dir.root.c_str(), 1);
    configured_context ctx;
    for (const char* a : {"vantrel", "-en", "from_words", "-cm", "vs"}) ctx.globals.arguments.emplace_back(a);
    command_line_to_config(ctx.t);
    // Taken back before the first check that can leave the test, so that later tests do not find
    // the variable set.
    unsetenv("VORIVIREZIREVAVDIR");
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    EXPECT_EQ(ctx.text_option("entry_name"), "from_words");
    EXPECT_EQ(ctx.text_option("configuration_mode"), "vs");
    EXPECT_EQ(ctx.integer_option("maximum_number_of_threads"), 9);
    EXPECT_EQ(ctx.globals.program_name, program_path);
}

}  // namespace

// ---- Reading the words once ----

#include "config/post_config.h"
#include "config/preferences.h"
#include "config/write_config.h"
#include "core/embedded_data.h"
#include "logproc/log_format_files.h"

#include <ranges>

namespace {

// The whole configuration as text, the sections and the global options included.
std::string whole_config_text(thread_struct* t) {
    // All four switches are on, so a difference in global options, sections, browsing state or
    // filters shows up in the comparison too.
    config_text_switches switches;
    switches.global = switches.with_sections = switches.with_browsing_state = switches.with_filters = true;
    sstring text;
    EXPECT_TRUE(config_to_text(t, switches, text)) << error_message_text(t);
    return std::string(text.view());
}

// Runs the words in a data directory of its own, as a run starts: the defaults and the
// preferences first, a change since; then the words as they are read now, or in the older
// sequence that read them before the preferences and again after them. The resulting
// configuration as text.
std::string config_after_words(const std::vector<const char*>& arguments, const char* preferences, bool older) {
    temp_data_dir dir;
    if (preferences) dir.write("DefaultConfig", preferences);
    setenv("VORIVIREZIREVAVDIR", dir.root.c_str(), 1);
    configured_context ctx;
    // The README's configuration: the format's definition as the program writes it out.
    const embedded_file* format = find_embedded_file("logformats/ApacheCombined");
    EXPECT_NE(format, nullptr);
    std::filesystem::create_directory(dir.root / "LogFormats");
    // The embedded file comes as a pointer and a length, so it is copied into a string, which adds
    // the closing zero that a C string needs.
    if (format) write_log_format_file(ctx.t, "ApacheCombined", std::string(format->data, format->size).c_str());
    // The copy in Configs is what "-rfcf mysite" opens in the cases, so it has to exist before the
    // words are read.
    std::filesystem::copy_file(dir.root / "LogFormats/ApacheCombined", dir.root / "Configs/mysite");
    load_preferences(ctx.t);
    copy_config_to_settings(ctx.t);
    // Set since the start: the preferences, read again before the words, set it back.
    parse_config_cstring(ctx.t, "en stale_name mnot 2", "(test)", CONFIG_MODE_INTERNAL);
    ctx.globals.arguments.emplace_back("vantrel");
    for (const char* a : arguments) ctx.globals.arguments.emplace_back(a);
    if (older) {
        collect_word_pieces(ctx.t);
        std::string text;
        // The first piece is the program's name and is dropped; the others are still escaped, so
        // joining them with blanks keeps each one a single word.
        for (const std::string& piece : pieces_of(ctx.t) | std::views::drop(1)) text += piece + " ";
        parse_config_cstring(ctx.t, text.c_str(), "command line", CONFIG_MODE_COMMAND_LINE);
        // Reading the preferences here overwrites what the first pass of the words had set, which
        // is why this sequence needs the second pass below.
        load_preferences(ctx.t);
        parse_config_cstring(ctx.t, text.c_str(), "command line (2)", CONFIG_MODE_COMMAND_LINE);
        copy_config_to_settings(ctx.t);
    } else {
        command_line_to_config(ctx.t);
    }
    unsetenv("VORIVIREZIREVAVDIR");
    EXPECT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    // The language module's path is added to the text so that a difference in the language chosen
    // cannot pass unnoticed.
    return whole_config_text(ctx.t) + "\nlanguage " + std::string(ctx.t->config->language_module_pathname.view());
}

// Compares the complete configurations left by the two sequences. In the third case the thread
// count goes from 9 in the preferences to 2 by the later change, back to 9 when they are read
// again, and to 3 by the word, and both ways must end there.
TEST(CommandLineWords, ReadOnceGivesTheConfigurationOfReadingTwice) {
    struct Case {
        const char* name;
        std::vector<const char*> arguments;
        const char* preferences;  // null: the first start writes them
    };
    const Case cases[] = {
        {"the README's build", {"-rfcf", "mysite", "-cm", "cd"}, nullptr},
        {"a configuration made from words",
         {"-rfcf", "mysite", "-lsu", "/var/log/a.log", "-ch", "t", "-cb", "t", "-cv", "t", "-mlr", "t", "-cm", "cd"},
         nullptr},
        {"preferences that set a few options",
         {"-rfcf", "mysite", "-en", "from_words", "-mnot", "3", "-cm", "vs"},
         "en from_prefs\nmnot 9\nwsp 9000\nlmp English\n"},
        {"words that set global options", {"-wsp", "8123", "-lmp", "English", "-rfcf", "mysite"}, "wsp 9000\n"},
        {"words alone, no configuration file", {"-ch", "f", "-cm", "ud", "-lsu", "/x.log"}, "mnot 4\n"},
    };
    for (const Case& c : cases) {
        const std::string twice = config_after_words(c.arguments, c.preferences, true);
        const std::string once = config_after_words(c.arguments, c.preferences, false);
        // Two empty or cut-off texts would be equal as well, so the length is checked first to
        // make the comparison mean something.
        EXPECT_GT(twice.size(), 1000u) << c.name;
        EXPECT_EQ(once, twice) << c.name;
    }
}

}  // namespace
