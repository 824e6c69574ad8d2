// Markup expansion: names and directives, re-expansion and its depth cap, documentation links,
// the word rules, and that outside text and secret options never pass through as markup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_types.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "core/error_trace.h"
#include "core/test_context.h"
#include "core/utilities.h"

namespace {

// A context whose task holds a few markup texts of its own (task variables hide the shared
// ones, so tests can stand in for module texts).
struct markup_context : test_context {
    // These texts feed the cases below. {A} goes through {B} to "x" in two expansions, while SELF
    // names itself and PING and PONG name each other, so expanding either loop ends only at the
    // depth cap.
    markup_context() {
        set_language_markup_variable(t, "A", "{B}");
        set_language_markup_variable(t, "B", "x");
        set_language_markup_variable(t, "SELF", "<{SELF}>");
        set_language_markup_variable(t, "PING", "{PONG}");
        set_language_markup_variable(t, "PONG", "[{PING}]");
        // %41 is the encoded form of "A", so a text wrongly decoded a second time would show as
        // "50A" and give itself away.
        set_language_markup_variable(t, "PERCENT", "50%41");
        set_language_markup_variable(t, "FAQ_TITLE_y2k", "Year 2000");
        // The entry reads FAQPAGENAME, which {FAQ:y2k} has to set first; the link then becomes
        // [faq-y2k] and takes its title from FAQ_TITLE_y2k.
        set_language_markup_variable(t, "FAQ_ENTRY", "Q: [faq-{FAQPAGENAME}]");
        // Reached as {NAME_{B}}: the inner name gives "x", and NAME_x still finds NAME_X because
        // lookups ignore case.
        set_language_markup_variable(t, "NAME_X", "found");
        set_language_variable(t, "DOCS_TAB", "toc");
    }
};

// Expands a text that is expected to succeed and copies the result into a string of its own before
// returning. The check is an EXPECT because an ASSERT can't be used in a function that returns a
// value; a failure is reported and the caller still gets the text.
std::string shown(thread_struct* t, const char* text) {
    std::string result = expand_markup(t, text);
    EXPECT_FALSE(t->error_flag) << text << ": " << error_message_text(t);
    return result;
}

TEST(Markup, NamesDirectivesAndPlainText) {
    struct Case {
        const char* name;
        const char* text;
        const char* want;
    };
    // IFEQUAL takes five pieces: two operands, a word, the text for equal, another word, the text
    // for unequal. The words may be THEN and ELSE or just T and E. In the nested case the inner
    // IFEQUAL finds p equal to p and gives 1, the outer one compares 1 with 1 and gives "yes".
    const Case cases[] = {
        {"empty text", "", ""},
        {"text without brackets", "plain text, nothing else", "plain text, nothing else"},
        {"the result is decoded once", "100%25 sure %22quoted%22", "100% sure \"quoted\""},
        {"lone closers are copied", "a } b ] c", "a } b ] c"},
        {"undefined name shows as itself", "{NO_SUCH_NAME}", "NO_SUCH_NAME"},
        {"names ignore case", "{product_name}", "Vantrel"},
        {"replacement is expanded again", "<{A}>", "<x>"},
        {"a name built from markup", "{NAME_{B}}", "found"},
        {"a language text is not decoded a second time", "{PERCENT}", "50%41"},
        {"IFEQUAL equal ignoring case", "{IFEQUAL:{DOCS_TAB}:TOC:THEN:2F2F2F:ELSE:99AEC5}", "2F2F2F"},
        {"IFEQUAL unequal", "{IFEQUAL:{DOCS_TAB}:FAQ:THEN:2F2F2F:ELSE:99AEC5}", "99AEC5"},
        {"IFEQUAL with an empty else", "{IFEQUAL:a:a:THEN:x:ELSE:}", "x"},
        {"IFEQUAL unequal with an empty else", "{IFEQUAL:a:b:THEN:x:ELSE:}", ""},
        {"IFEQUAL pieces hold braces with colons", "{IFEQUAL:{IFEQUAL:p:p:T:1:E:2}:1:T:yes:E:no}", "yes"},
        {"IFDEFINED of a defined name", "{IFDEFINED:b:yes:no}", "yes"},
        {"IFDEFINED of an undefined name", "{IFDEFINED:NOPE:yes:no}", ""},
        {"IFDEFINED without a text piece", "{IFDEFINED:B}", ""},
        {"plural of a word in y", "{PLURALIZE:city}", "cities"},
        {"plural of a word in ss", "{PLURALIZE:address}", "addresses"},
        {"plural of a plural", "{PLURALIZE:recipients}", "recipients"},
        {"plain plural", "{PLURALIZE:hit}", "hits"},
        {"plural of a name", "{PLURALIZE:{B}}", "xs"},
        {"rules nest", "{CAPITALIZE:{PLURALIZE:hit}}", "Hits"},
        {"no capital rule matches", "{CAPITALIZE:Hits}", "Hits"},
        {"image without a size", "{IMAGE:title.gif}", ""},
        {"image with a width only", "{IMAGE:title.gif:10}", ""},
        {"QUOTE defers its markup", "{QUOTE:{X}}", "{X}"},
        {"QUOTEVAR shows the value literally", "{QUOTEVAR:A}", "{B}"},
        {"FAQ entry in its short form", "{FAQ:y2k}", "Q: \"Year 2000\""},
    };
    markup_context ctx;
    for (const Case& c : cases) EXPECT_EQ(shown(ctx.t, c.text), c.want) << c.name;
    // The {FAQ:y2k} case of the table leaves its page name behind in the task's variables, so this
    // check depends on the loop having run in the same context.
    EXPECT_EQ(get_language_variable(ctx.t, "FAQPAGENAME"), "y2k");
}

TEST(Markup, EncodedFormIsKeptUntilTheEnd) {
    markup_context ctx;
    // The first form stops before decoding. The percent sign of a stored text is itself encoded as
    // %25, so "50%41" travels as "50%2541" and the single decoding at the end restores it. The %22
    // written by the caller stays encoded until that same step.
    EXPECT_STREQ(expand_markup_tokens(ctx.t, "{PERCENT} %22"), "50%2541 %22");
    // The last argument picks whether the final decoding happens: true turns "50%2541 %22" into
    // "50%41" followed by a quote, false would leave the encoded form.
    EXPECT_STREQ(expand_markup_maybe_decode(ctx.t, "{PERCENT} %22", true), "50%41 \"");
    EXPECT_EQ(expand_markup_string_maybe_decode(ctx.t, sstring("%22{B}%22"), false), "%22x%22");
    EXPECT_EQ(expand_markup_string(ctx.t, sstring("%22{B}%22")), "\"x\"");
}

TEST(Markup, StartFormOpensAFormToTheProgram) {
    markup_context ctx;
    const std::string want = "<form action=\"" + std::string(program_url_name(ctx.t).view()) + "\" method=\"POST\">\n";
    EXPECT_EQ(shown(ctx.t, "{STARTFORM}"), want);
}

TEST(Markup, FullLinkPointsAtTheProgramWithTheTextExpanded) {
    markup_context ctx;
    ctx.config.running_statistics_url = "http://stats.example.com/cgi-bin/";
    const std::string link = shown(ctx.t, "{FULLLINK:?ho+docs-{B}}");
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. It
    // pins the configured host but not the path that follows it.
    EXPECT_EQ(link.rfind("<a href=\"http://stats.example.com", 0), 0u) << link;
    EXPECT_NE(link.find("?ho+docs-x\">"), std::string::npos) << link;
    // The last 14 characters are the 10 of "?ho+docs-x" plus the 4 of "</a>". Together with the
    // check above, this shows that the expanded text stands both in the href and in the visible
    // link text.
    EXPECT_EQ(link.substr(link.size() - 14), "?ho+docs-x</a>") << link;
}

TEST(Markup, OutsideTextIsNeverMarkup) {
    struct Case {
        const char* name;
        const char* value;
    };
    // Each value but the unclosed brace would change, loop or vanish if it were read as markup:
    // {PRODUCT_NAME} would become Vantrel, "%41%7B" would decode to "A{", and {SEARCH_TEXT} would
    // name itself. The unclosed brace would stop the expansion with an error.
    const Case values[] = {
        {"a name in braces", "{PRODUCT_NAME}"},
        {"a directive", "{QUOTEVAR:A}"},
        {"a link", "[docs-regexp]"},
        {"an encoded byte", "%41%7B"},
        {"an unclosed brace", "Open { here"},
        {"itself", "{SEARCH_TEXT}"},
    };
    markup_context ctx;
    // This text is markup and is expanded, but the value it names is outside text. The two kinds
    // are told apart by the setter used: set_language_markup_variable here, set_language_variable
    // in the loop.
    set_language_markup_variable(ctx.t, "SEARCH_RESULT", "Found <{SEARCH_TEXT}>");
    for (const Case& c : values) {
        set_language_variable(ctx.t, "SEARCH_TEXT", c.value);
        EXPECT_EQ(shown(ctx.t, "{SEARCH_TEXT}"), c.value) << c.name;
        EXPECT_EQ(shown(ctx.t, "{SEARCH_RESULT}"), std::string("Found <") + c.value + ">") << c.name;
        // The value passes through the word rules and must come back unchanged. None of the values
        // starts with a lower-case letter, so no capital rule applies; a new value that starts
        // with one would need another expected text.
        EXPECT_EQ(shown(ctx.t, "{CAPITALIZE:{SEARCH_TEXT}}"), c.value) << c.name;
        // The value serves as an operand and as the else text. Its colons and braces must not
        // disturb the splitting into pieces: with {QUOTEVAR:A} the colon inside the value must not
        // count as a separator.
        EXPECT_EQ(shown(ctx.t, "{IFEQUAL:{SEARCH_TEXT}:x:T:yes:E:{SEARCH_TEXT}}"), c.value) << c.name;
    }

    // Message parameters are inserted as they stand.
    RAISE(ctx.t, "{ERROR_READ_FILE}", "{PRODUCT_NAME}%41[docs-regexp]");
    EXPECT_EQ(error_message_text(ctx.t), "Unable to read file {PRODUCT_NAME}%41[docs-regexp]");
}

TEST(Markup, OptionValuesAndSecrets) {
    markup_context ctx;
    // The options must exist before find_option can give their values, so a failure here ends the
    // test instead of going on to use them.
    ASSERT_TRUE(define_all_options(ctx.t)) << error_message_text(ctx.t);
    auto* port = dynamic_cast<integer_value*>(find_option(ctx.t, "web_server_port")->values[0].get());
    ASSERT_NE(port, nullptr);
    port->value = 8987;
    EXPECT_EQ(shown(ctx.t, "{WEB_SERVER_PORT}"), "8987");
    EXPECT_EQ(shown(ctx.t, "{web_server_port}"), "8987");

    struct Secret {
        const char* option;
    };
    // A secret option behaves like an undefined name: {name} and {QUOTEVAR:name} both show the
    // name itself instead of the value.
    const Secret secrets[] = {
        {"config_view_statistics_password"}, {"command_line_password"}, {"authentication_command_line"},
        {"log_source_ftp_password"},         {"log_source_url"},
    };
    for (const Secret& s : secrets) {
        auto* value = dynamic_cast<string_value*>(find_option(ctx.t, s.option)->values[0].get());
        ASSERT_NE(value, nullptr) << s.option;
        ASSERT_TRUE(value->replace_text(ctx.t, "s3cret"));
        const std::string name = std::string("{") + s.option + "}";
        EXPECT_EQ(shown(ctx.t, name.c_str()), s.option);
        // Comparing would reveal the value without showing it. The operand must therefore expand
        // to the option's name, which differs from "s3cret", so the else piece is chosen.
        const std::string probe = std::string("{IFEQUAL:{") + s.option + "}:s3cret:T:leaked:E:safe}";
        EXPECT_EQ(shown(ctx.t, probe.c_str()), "safe") << s.option;
        EXPECT_EQ(shown(ctx.t, (std::string("{QUOTEVAR:") + s.option + "}").c_str()), s.option);
    }

    // An option value is shown as it stands, never expanded.
    auto* entry = dynamic_cast<string_value*>(find_option(ctx.t, "entry_name")->values[0].get());
    ASSERT_NE(entry, nullptr);
    // Expanding this value again would drop the braces and show the bare option name, so the
    // expected text with braces proves that it was inserted as it stands.
    ASSERT_TRUE(entry->replace_text(ctx.t, "{config_view_statistics_password}"));
    EXPECT_EQ(shown(ctx.t, "{entry_name}"), "{config_view_statistics_password}");
}

TEST(Markup, ErrorsStopTheExpansion) {
    struct Case {
        const char* name;
        const char* text;
        const char* token;
    };
    const Case cases[] = {
        {"unclosed brace", "abc {open", "{ERROR_MISMATCHED_BRACKETS}"},
        {"unclosed link", "abc [open", "{ERROR_MISMATCHED_BRACKETS}"},
        {"unclosed brace inside a link", "[a{b] {c", "{ERROR_MISMATCHED_BRACKETS}"},
        {"IFEQUAL with three pieces", "x {IFEQUAL:a:b:c} y", "{ERROR_IFEQUAL}"},
        {"a name that names itself", "{SELF}", "{ERROR_MARKUP_TOO_DEEP}"},
        {"two names naming each other", "a {PING} b", "{ERROR_MARKUP_TOO_DEEP}"},
        // Listing the log formats needs the option table, which this context lacks.
        {"a service that fails", "before {LOGFORMATS} after", "{ERROR_INTERNAL_MISC}"},
    };
    markup_context ctx;
    for (const Case& c : cases) {
        // A failure discards the whole result, including the text before the fault: "abc {open"
        // gives "", not "abc ".
        EXPECT_STREQ(expand_markup(ctx.t, c.text), "") << c.name;
        EXPECT_TRUE(ctx.t->error_flag) << c.name;
        EXPECT_EQ(ctx.t->error_stream.str(), c.token) << c.name;
        const std::string message(error_message_text(ctx.t).view());
        // An undefined name shows as itself, so a token without a language text would leave
        // "ERROR_" visible in the message.
        EXPECT_EQ(message.find("ERROR_"), std::string::npos) << c.name << ": the token has a text: " << message;
        // A pending error stays the one reported, so without this the next case would still find
        // the token of this one.
        clear_error(ctx.t);
    }

    expand_markup(ctx.t, "{IFEQUAL:a:b:c}");
    // PARAM1 is the directive without its outer braces; PARAM2 counts the pieces after the
    // directive's name, here a, b and c.
    EXPECT_EQ(get_language_variable(ctx.t, "PARAM1"), "IFEQUAL:a:b:c");
    EXPECT_EQ(get_language_variable(ctx.t, "PARAM2"), "3");
    clear_error(ctx.t);

    // The cap names the text and the limit; the message itself expands normally.
    expand_markup(ctx.t, "{SELF}");
    // The message is taken before clear_error. It must hold "<{SELF}>" unexpanded, since expanding
    // that parameter would run into the cap again.
    const sstring message = error_message_text(ctx.t);
    EXPECT_TRUE(message.contains("<{SELF}>")) << message;
    EXPECT_TRUE(message.contains("64")) << message;
    clear_error(ctx.t);
}

// Error messages are markup themselves, so expansion has to work while the error flag is set, and
// a second failure must not replace the first error.
TEST(Markup, TextsExpandWhileAnErrorIsPending) {
    markup_context ctx;
    RAISE(ctx.t, "{ERROR_READ_FILE}", "/var/log/x");
    EXPECT_STREQ(expand_markup(ctx.t, "<{B}>"), "<x>");
    EXPECT_STREQ(expand_markup(ctx.t, "{SELF}"), "") << "a failing expansion still gives the empty text";
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(ctx.t->error_stream.str(), "{ERROR_READ_FILE}") << "the pending error stays the one reported";
    EXPECT_EQ(error_message_text(ctx.t), "Unable to read file /var/log/x");
}

TEST(Markup, DocumentationLinks) {
    markup_context ctx;
    ASSERT_TRUE(define_all_options(ctx.t));
    set_language_markup_variable(ctx.t, "OPTION_LABEL_wsp", "Web server port");
    const std::string program(program_url_name(ctx.t).view());

    struct Case {
        const char* name;
        const char* text;
        const char* title;  // as the page shows it
        const char* href;   // after "?ho+"
    };
    // The title is looked up while the href keeps the spelling in the brackets, as DOCS-regexp and
    // WSP show. A missing FAQ title shows its variable name. An unknown category or name brings
    // quotes of its own, so the command-line loop sees it quoted twice.
    const Case cases[] = {
        {"documentation page", "[docs-regexp]", "Regular Expressions", "docs-regexp"},
        {"upper-case prefix", "[DOCS-regexp]", "Regular Expressions", "DOCS-regexp"},
        {"page without a title", "[docs-nosuchpage]", "nosuchpage", "docs-nosuchpage"},
        {"FAQ entry", "[faq-y2k]", "Year 2000", "faq-y2k"},
        {"FAQ entry named by markup", "[faq-{B}]", "FAQ_TITLE_x", "faq-x"},
        {"all options", "[cat-all]", "All Options", "cat-all"},
        {"category", "[cat-logsource]", "Log Source", "cat-logsource"},
        {"option by long name", "[web_server_port]", "Web server port", "web_server_port"},
        {"option by shortcut in any case", "[WSP]", "Web server port", "WSP"},
        {"unknown category", "[cat-nothing]", "\"cat-nothing\"", "cat-nothing"},
        {"names nothing", "[nothing]", "\"nothing\"", "nothing"},
    };

    // A command-line run quotes the title; static generation shows it bare; a web page links it.
    for (const Case& c : cases) EXPECT_EQ(shown(ctx.t, c.text), std::string("\"") + c.title + "\"") << c.name;
    ctx.globals.interactive = false;
    for (const Case& c : cases) EXPECT_EQ(shown(ctx.t, c.text), c.title) << c.name;
    // Put back so that the web page loop differs from the first one only in cgi_mode.
    ctx.globals.interactive = true;
    ctx.globals.cgi_mode = true;
    for (const Case& c : cases) {
        const std::string want = "<a target=\"vantrel_docs\" href=\"" + program + "?ho+" + c.href + "\">" + c.title + "</a>";
        EXPECT_EQ(shown(ctx.t, c.text), want) << c.name;
    }

    // Report pages show links only when the configuration asks for them.
    ctx.config.configuration_mode = "view_statistics";
    ctx.config.show_docs_links_in_stats = false;
    // With cgi_mode still on, the link gives way to the quoted title, the same form as in a
    // command-line run.
    EXPECT_EQ(shown(ctx.t, "[docs-regexp]"), "\"Regular Expressions\"");
    ctx.config.show_docs_links_in_stats = true;
    EXPECT_EQ(shown(ctx.t, "[docs-regexp]"),
              "<a target=\"vantrel_docs\" href=\"" + program + "?ho+docs-regexp\">Regular Expressions</a>");
}

TEST(Markup, RulesRewriteTheWholeWord) {
    markup_context ctx;
    set_language_markup_variable(ctx.t, "TEST_RULE_1", "^a(.*)$ -> A$1");
    // For "bcd", (x)? takes no part and $1 is empty, $2 is "bcd", $9 names no group and is empty,
    // and "$>" has no digit and is copied: "<|bcd||$>".
    set_language_markup_variable(ctx.t, "TEST_RULE_2", "^(x)?(.*)$ -> <$1|$2|$9|$>");
    set_language_markup_variable(ctx.t, "DOLLAR_RULE_1", "^(.*)$ -> $1!");
    struct Case {
        const char* set;
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"TEST", "abc", "Abc"},                    // first rule wins
        {"TEST", "bcd", "<|bcd||$>"},              // unmatched sub-matches are empty; "$>" stays
        {"DOLLAR", "a$1b", "a$1b!"},               // a '$' of the text is never a reference
        {"NOSUCH", "word", "word"},                // a set without rules leaves the text
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(apply_markup_rules(ctx.t, c.set, c.text), c.want) << c.set << " " << c.text;
        EXPECT_FALSE(ctx.t->error_flag);
    }

    set_language_markup_variable(ctx.t, "BROKEN_RULE_1", "no arrow here");
    // A failing rule gives the empty text, not the unchanged word, which is what a set without
    // rules gives.
    EXPECT_STREQ(apply_markup_rules(ctx.t, "BROKEN", "x"), "");
    EXPECT_EQ(error_message_text(ctx.t), "No -> found in BROKEN_RULE_1");
    clear_error(ctx.t);

    // Twice: a pattern that failed to compile fails again, it is never kept as compiled.
    set_language_markup_variable(ctx.t, "BAD_RULE_1", "a[{b} -> c");
    for (int round = 0; round < 2; ++round) {
        EXPECT_STREQ(apply_markup_rules(ctx.t, "BAD", "x"), "");
        // The pattern appears in the message as written. Were it expanded, {b} would turn into
        // "x", because B is defined in this context.
        EXPECT_EQ(error_message_text(ctx.t), "Invalid regular expression in BAD rules (a[{b})");
        clear_error(ctx.t);
    }

    // A rule rewritten under the same name (another language module) applies at once.
    set_language_markup_variable(ctx.t, "TEST_RULE_1", "^b(.*)$ -> B$1");
    // The two words swap roles: "bcd" now matches rule 1, and "abc" falls through to rule 2. A
    // compiled rule kept by name alone would still give the old results.
    EXPECT_STREQ(apply_markup_rules(ctx.t, "TEST", "bcd"), "Bcd");
    EXPECT_STREQ(apply_markup_rules(ctx.t, "TEST", "abc"), "<|abc||$>");
    EXPECT_FALSE(ctx.t->error_flag);
}

// The shared module's rule sets are kept per thread: a task's own rule must still win at once,
// and the kept list must be the one that lookups give, up to the first missing number.
TEST(Markup, KeptRuleSetsGiveWayToTheTasksOwnRules) {
    markup_context ctx;
    // Run before the task has a rule of its own, so that the shared set is already in use when the
    // override arrives.
    EXPECT_STREQ(apply_markup_rules(ctx.t, "CAPITALIZE", "hits"), "Hits");
    const auto shared = numbered_language_texts(ctx.t, "capitalize_rule_");
    ASSERT_TRUE(shared);
    // An ASSERT, because the checks below index element 7.
    ASSERT_GE(shared->size(), 26u);
    for (size_t i = 0; i < shared->size(); ++i)
        EXPECT_EQ((*shared)[i], get_language_variable(ctx.t, ("CAPITALIZE_RULE_" + std::to_string(i + 1)).c_str()));
    EXPECT_FALSE(language_variable_exists(ctx.t, ("CAPITALIZE_RULE_" + std::to_string(shared->size() + 1)).c_str()));

    // Rule 8 is the one for "h", at index 7 of the list. Only that number is replaced: "apple"
    // still uses the module's rule, and the task's list keeps the same length.
    set_language_markup_variable(ctx.t, "CAPITALIZE_RULE_8", "^h(.*)$ -> HH$1");
    EXPECT_STREQ(apply_markup_rules(ctx.t, "CAPITALIZE", "hits"), "HHits");
    EXPECT_STREQ(apply_markup_rules(ctx.t, "CAPITALIZE", "apple"), "Apple");
    const auto own = numbered_language_texts(ctx.t, "CAPITALIZE_RULE_");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->size(), shared->size());
    EXPECT_EQ((*own)[7], "^h(.*)$ -> HH$1");
    EXPECT_EQ((*shared)[7], "^h(.*)$ -> H$1");  // the module's own, untouched
    EXPECT_FALSE(ctx.t->error_flag);
}

TEST(Markup, SplittingIntoPieces) {
    struct Case {
        const char* text;
        std::vector<std::string> want;
        bool balanced;
    };
    // A colon splits only outside braces; square brackets don't shield it, so "[a:b]" gives "[a"
    // and "b]". Empty pieces are kept, also after a last colon, and an empty text is one empty
    // piece. Unbalanced text comes back whole as a single piece.
    const Case cases[] = {
        {"", {""}, true},
        {"a:b", {"a", "b"}, true},
        {"a::b:", {"a", "", "b", ""}, true},
        {"x:{y:z}:w", {"x", "{y:z}", "w"}, true},
        {"[a:b]", {"[a", "b]"}, true},
        {"}:a", {"}:a"}, false},
        {"{a:b", {"{a:b"}, false},
    };
    test_context ctx;
    for (const Case& c : cases) {
        std::vector<const char*> pieces;
        EXPECT_EQ(split_markup_pieces(ctx.t, c.text, pieces), c.balanced) << c.text;
        // The pieces are C strings, so they are copied into std::string to compare their text and
        // not their addresses.
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.want) << c.text;
        EXPECT_EQ(ctx.t->error_stream.str(), c.balanced ? "" : "{ERROR_MISMATCHED_BRACKETS_IFEQUAL}") << c.text;
        clear_error(ctx.t);
    }
}

}  // namespace
