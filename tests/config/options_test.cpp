// Option values and their readers, options and their lookups, the configuration record and the
// working settings copied from the options.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/post_config.h"
#include "control/control_state.h"
#include "core/error_trace.h"
#include "core/test_context.h"

namespace {

// The text is copied into a std::string, so it can still be compared after clear_error, as
// read_one does.
std::string message(thread_struct* t) { return std::string(error_message_text(t).view()); }

// A context whose record holds the full option table, before any defaults.
struct options_context : test_context {
    // EXPECT_TRUE rather than ASSERT_TRUE, because a fatal gtest assertion returns from the
    // function, which a constructor does not allow. A failed definition is therefore reported
    // while the test body still runs.
    options_context() { EXPECT_TRUE(define_all_options(t)); }
};

// Reads every value of the named option from the given tokens, as an option word would.
bool read_option(thread_struct* t, const char* long_name, std::vector<const char*> words) {
    // An unknown name gives false and leaves the error that find_option raised on the thread, so
    // callers wrap the call in ASSERT_TRUE.
    config_option* option = find_option(t, long_name);
    if (!option) return false;
    // The option word stands first because a reader steps forward before it looks at a token. With
    // {"102", "102", "255"} the list has four tokens, and the three values read indexes 1, 2 and
    // 3.
    config_token_list tokens{sstring(long_name)};
    for (const char* w : words) tokens.emplace_back(w);
    config_token_position position = tokens_begin(tokens);
    // One position is shared by the values, so each reader goes on where the one before it
    // stopped. Values are numbered from 1 for the messages, though the list counts from 0. The
    // loop ends at the first refused value; those read before it stay stored, and surplus tokens
    // are ignored.
    for (size_t i = 0; i < option->values.size(); ++i)
        if (!option->values[i]->read_value(t, option, "(test)", static_cast<int32_t>(i + 1), position,
                                           tokens_end(tokens)))
            return false;
    return true;
}

// One value read from one token after the option word.
struct read_result {
    // What the reader itself returned. It is kept apart from the error text, so a test can check
    // that the two agree.
    bool ok;
    std::string error;
    ptrdiff_t position;  // where the reader left the position, counted from the option word
};

// The value under test is not part of option.values; the option is handed over for the names that
// appear in messages. This lets a test try one value with limits of its own choosing, without an
// option table.
read_result read_one(thread_struct* t, config_value& value, config_option& option, std::vector<const char*> words) {
    config_token_list tokens{sstring(option.long_name)};
    for (const char* w : words) tokens.emplace_back(w);
    config_token_position position = tokens_begin(tokens);
    bool ok = value.read_value(t, &option, "(test)", 1, position, tokens_end(tokens));
    // The text has to be taken before clear_error on the next line. Clearing lets one context
    // serve a whole table of cases, as an error left behind would otherwise show up in the next
    // result.
    std::string error = t->error_flag ? message(t) : "";
    clear_error(t);
    // The position points into the local token list, so it is turned into a distance here, while
    // that list still exists.
    return {ok, error, position - tokens_begin(tokens)};
}

// ---- value readers ----

TEST(ValueReaders, BooleansAcceptTrueFalseAndTheirLettersInAnyCase) {
    test_context ctx;
    // Built by hand, so the test needs no option table; the two names are what the messages can
    // quote.
    config_option option(true, false, 0, 18, 0, "compact_tables", "ct");
    struct Case {
        const char* token;
        bool ok;
        bool want;
    };
    // A refused token expects true, which is the starting value and not a reading of the token:
    // "yes", "1", "tru" and the empty token leave the value as it was.
    const Case cases[] = {{"TRUE", true, true}, {"t", true, true},    {"F", true, false},  {"false", true, false},
                          {"yes", false, true}, {"1", false, true},   {"tru", false, true}, {"", false, true}};
    for (const Case& c : cases) {
        // Starting from true makes both outcomes visible: "F" has to change the value to false,
        // while a refused token has to leave it true.
        boolean_value value(true);
        read_result r = read_one(ctx.t, value, option, {c.token});
        EXPECT_EQ(r.ok, c.ok) << c.token;
        EXPECT_EQ(value.value, c.want) << c.token;
        EXPECT_EQ(value.set, c.ok) << c.token;
        // The position ends on the token whether it was accepted or refused, so a refused token
        // counts as consumed.
        EXPECT_EQ(r.position, 1) << c.token;
    }
}

TEST(ValueReaders, WrongBooleanNamesValueOptionConfigurationAndToken) {
    test_context ctx;
    config_option option(true, false, 0, 18, 0, "compact_tables", "ct");
    boolean_value value(false);
    read_result r = read_one(ctx.t, value, option, {"yes"});
    // The message joins the kind's own text, the value's number, the option's long name, the
    // configuration name that read_one passes, and the token in quotes.
    EXPECT_EQ(r.error,
              "Boolean value expected as parameter number 1 for compact_tables in configuration (test); "
              "found \"yes\" instead.");
}

TEST(ValueReaders, EndOfConfigurationIsReportedWithEachKindsText) {
    test_context ctx;
    config_option option(true, false, 0, 0, 0, "some_option", "so");
    // One value of each kind, held through base pointers in the table below, so the same loop
    // reaches each kind's own text.
    boolean_value b(false);
    integer_value i(0);
    size_value s(0);
    string_value text(ctx.t, "");
    pathname_value path(ctx.t, "");
    permissions_value p(0);
    struct Case {
        config_value* value;
        const char* expected;
    };
    const Case cases[] = {{&b, "Boolean value"},   {&i, "Integer value"},  {&s, "Number of bytes"},
                          {&text, "String value"}, {&path, "Pathname value"}, {&p, "Permissions value (three or four octal digits, such as 755)"}};
    for (const Case& c : cases) {
        // With no words the list holds only the option word. The reader's step forward then lands
        // on the end of the list, where there is no token to quote, hence the different ending of
        // the message.
        read_result r = read_one(ctx.t, *c.value, option, {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, std::string(c.expected) +
                               " expected as parameter number 1 for some_option in configuration (test); "
                               "found end of configuration instead.");
        EXPECT_EQ(r.position, 1);  // at the end, never past it
        EXPECT_FALSE(c.value->set);
    }
}

// The order of the checks decides which message appears: trim blanks, read the leading number,
// hold it to 32 bits, compare it with the limits, and only then object to text after the number.
// Swapping the last two would change the message for "abc" with a minimum of 1.
TEST(ValueReaders, IntegersTrimBlanksAndCheckLimitsBeforeTrailingText) {
    test_context ctx;
    // Limit messages name the option by its label, while wrong-token messages use the long name,
    // so the label has to be defined before the cases run.
    set_language_variable(ctx.t, "OPTION_LABEL_pcsmd", "Pie chart slice minimum degrees");
    config_option option(true, false, 4, 15, 0, "pie_chart_slice_minimum_degrees", "pcsmd");
    struct Case {
        const char* token;
        int32_t minimum, maximum;
        bool ok;
        int32_t want;
        const char* error;  // null: no error expected
    };
    const char* const less_0_1 =
        "Value specified for variable 1 of \"Pie chart slice minimum degrees\" (0) is less than minimum legal "
        "value (1)";
    // " 7x " is quoted as "7x", since the blanks go before the message is built. In the last case
    // 99999999999 is first held at 2147483647 and then compared with 1000, so the message shows
    // the held number and not the one written.
    const Case cases[] = {
        {" 42 ", 0, 360, true, 42, nullptr},
        {"360", 0, 360, true, 360, nullptr},
        {"-7", INT32_MIN, INT32_MAX, true, -7, nullptr},
        {"361", 0, 360, false, 5,
         "Value specified for variable 1 of \"Pie chart slice minimum degrees\" (361) is greater than maximum "
         "legal value (360)"},
        {"42abc", 0, 360, false, 5,
         "Integer value expected as parameter number 1 for pie_chart_slice_minimum_degrees in configuration "
         "(test); found \"42abc\" instead."},
        {" 7x ", 0, 360, false, 5,
         "Integer value expected as parameter number 1 for pie_chart_slice_minimum_degrees in configuration "
         "(test); found \"7x\" instead."},
        // No digits reads as 0: below a minimum of 1, a wrong token otherwise.
        {"abc", 1, INT32_MAX, false, 5, less_0_1},
        {"abc", 0, INT32_MAX, false, 5,
         "Integer value expected as parameter number 1 for pie_chart_slice_minimum_degrees in configuration "
         "(test); found \"abc\" instead."},
        // Beyond 32 bits the number is held at the 32-bit limit.
        {"99999999999", INT32_MIN, INT32_MAX, true, INT32_MAX, nullptr},
        {"-99999999999", INT32_MIN, INT32_MAX, true, INT32_MIN, nullptr},
        {"99999999999", 0, 1000, false, 5,
         "Value specified for variable 1 of \"Pie chart slice minimum degrees\" (2147483647) is greater than "
         "maximum legal value (1000)"},
    };
    for (const Case& c : cases) {
        // None of the accepted cases expects 5, so finding 5 afterwards means that nothing was
        // stored.
        integer_value value(5, c.minimum, c.maximum);
        // The extra token "next" shows that an integer takes exactly one token: the position must
        // stay at 1 although more could be read.
        read_result r = read_one(ctx.t, value, option, {c.token, "next"});
        EXPECT_EQ(r.ok, c.ok) << c.token;
        EXPECT_EQ(value.value, c.want) << c.token;
        EXPECT_EQ(value.set, c.ok) << c.token;
        // A null expected text stands for the empty string that read_one gives when no error was
        // raised.
        EXPECT_EQ(r.error, c.error ? c.error : "") << c.token;
        EXPECT_EQ(r.position, 1) << c.token;
    }
}

// The digits are read in base 8, so "644" is 6*64 + 4*8 + 4 = 420, written 0644 here. The length
// counts as written: "007" is accepted and gives 7, while "7" is refused.
TEST(ValueReaders, PermissionsAreThreeOrFourOctalDigits) {
    test_context ctx;
    config_option option(true, false, 17, 2, 0, "default_permissions", "dp");
    struct Case {
        const char* token;
        bool ok;
        int32_t want;
    };
    // Unlike the integer reader, this one does not trim, so " 644" is refused. "648" fails because
    // 8 is no octal digit, and "06440" because it has five digits.
    const Case cases[] = {{"644", true, 0644},   {"0644", true, 0644}, {"1755", true, 01755}, {"007", true, 07},
                          {"64", false, 0},      {"06440", false, 0},  {"648", false, 0},     {"6a4", false, 0},
                          {" 644", false, 0},    {"", false, 0},       {"7", false, 0}};
    for (const Case& c : cases) {
        // The value starts at 0, so the 0 expected for refused tokens means unchanged.
        permissions_value value(0);
        read_result r = read_one(ctx.t, value, option, {c.token});
        EXPECT_EQ(r.ok, c.ok) << c.token;
        EXPECT_EQ(value.value, c.want) << c.token;
        if (!c.ok) {
            EXPECT_EQ(r.error, std::string("Permissions value (three or four octal digits, such as 755) expected as parameter number 1 for default_permissions "
                                           "in configuration (test); found \"") +
                                   c.token + "\" instead.");
        }
    }
}

// The number is multiplied by its unit: "10M" is 10 * 1048576 = 10485760, and "10" without a unit
// is 10 * 1024 = 10240. To mean ten bytes the unit has to be written, as in "10 bytes".
TEST(ValueReaders, SizesTakeAUnitAndCountBareNumbersInKilobytes) {
    test_context ctx;
    config_option option(true, false, 17, 12, 0, "database_write_buffer_size", "dwbs");
    struct Case {
        const char* token;
        // Sizes are doubles, which hold these counts exactly; 8G is 8589934592 and would not fit
        // in 32 bits.
        double want;
    };
    const Case cases[] = {{"10M", 10485760.0}, {"10", 10240.0}, {"10 bytes", 10.0}, {"ten", 0.0},
                          {"2G", 2147483648.0}, {"8G", 8589934592.0}};
    for (const Case& c : cases) {
        // "ten" has no digits and is accepted as 0, unlike the integer reader, which can refuse
        // such a token. Starting from 1.0 shows that the 0 was really stored.
        size_value value(1.0);
        read_result r = read_one(ctx.t, value, option, {c.token});
        EXPECT_TRUE(r.ok) << c.token << ": " << r.error;
        EXPECT_EQ(value.value, c.want) << c.token;
        EXPECT_TRUE(value.set);
    }
}

TEST(ValueReaders, SizeLimitsAreReportedWithTwoDecimals) {
    test_context ctx;
    set_language_variable(ctx.t, "OPTION_LABEL_dwbs", "Write buffer");
    config_option option(true, false, 17, 12, 0, "database_write_buffer_size", "dwbs");
    // Value, minimum and maximum are in bytes, and the comparison comes after the unit is applied:
    // "2k" becomes 2048, which is above 1024. The number 2 alone would have passed.
    size_value value(1.0, 0.0, 1024.0);
    read_result r = read_one(ctx.t, value, option, {"2k"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              "Value specified for variable 1 of \"Write buffer\" (2048.00) is greater than maximum legal value "
              "(1024.00)");
    // An exceeded limit stores nothing, so the starting value is still there.
    EXPECT_EQ(value.value, 1.0);
}

TEST(ValueReaders, TextsAreTakenAsTheTokenizerLeftThem) {
    // %XX is decoded once, by the tokenizer; a second decoding would turn a written "%2541" into "A".
    test_context ctx;
    config_option option(true, false, 19, 19, 0, "page_header", "ph");
    // The empty token is a valid text, though the boolean and permissions readers refuse it. The
    // others hold percent signs, blanks and a plus, which must come through character for
    // character.
    for (const char* token : {"a%20b%2", "%41", "", "two words + plus"}) {
        string_value value(ctx.t, "old");
        read_result r = read_one(ctx.t, value, option, {token});
        EXPECT_TRUE(r.ok);
        EXPECT_STREQ(value.text(), token);
        EXPECT_TRUE(value.set);
    }
}

// settings_copied says that the working settings match the options. A reader clears it when it
// stores a value, so that the settings are known to be out of date; missing this would leave the
// old settings in use unnoticed.
TEST(ValueReaders, StoringClearsSettingsCopiedAndLeavesUsedAlone) {
    test_context ctx;
    config_option option(true, false, 0, 18, 0, "compact_tables", "ct");
    boolean_value value(false);
    value.used = false;
    // Raised by hand in place of a real copy, so that the two reads below show which of them
    // clears it.
    ctx.config.settings_copied = true;
    read_one(ctx.t, value, option, {"maybe"});
    EXPECT_TRUE(ctx.config.settings_copied);  // a refused token changes nothing
    read_one(ctx.t, value, option, {"t"});
    EXPECT_FALSE(ctx.config.settings_copied);
    EXPECT_TRUE(value.set);
    // Storing sets the set mark only; the used mark belongs to the getters and the comparisons.
    EXPECT_FALSE(value.used);
}

// ---- value texts, syntax, clones and comparisons ----

TEST(ValueTexts, LongAndShortForms) {
    test_context ctx;
    struct Case {
        std::unique_ptr<config_value> value;
        const char* long_form;
        const char* short_form;
    };
    // Permissions are written in octal and padded to three digits, so 7 becomes "007", a form the
    // permissions reader accepts. Sizes are divided by the unit that fits: 10485760 / 1048576 = 10
    // and 5120 / 1024 = 5. For kilobytes the long and short forms are the same.
    Case cases[] = {
        {std::make_unique<boolean_value>(true), "true", "t"},
        {std::make_unique<boolean_value>(false), "false", "f"},
        {std::make_unique<integer_value>(-2), "-2", "-2"},
        {std::make_unique<permissions_value>(0644), "644", "644"},
        {std::make_unique<permissions_value>(7), "007", "007"},
        {std::make_unique<permissions_value>(01755), "1755", "1755"},
        {std::make_unique<size_value>(10485760.0), "10 Meg", "10M"},
        {std::make_unique<size_value>(5120.0), "5k", "5k"},
        {std::make_unique<size_value>(1.0), "1 byte", "1b"},
        {std::make_unique<string_value>(ctx.t, "a b"), "a b", "a b"},
    };
    for (Case& c : cases) {
        EXPECT_STREQ(c.value->value_text(ctx.t, false), c.long_form);
        EXPECT_STREQ(c.value->value_text(ctx.t, true), c.short_form);
    }
}

// A limit at the end of the 32-bit range counts as not set and is left out. A minimum of 0 with
// INT32_MAX gives ">= 0", and INT32_MIN with 9 gives "<= 9"; both limits appear as a range only
// when neither sits at its end.
TEST(ValueTexts, IntegerSyntaxShowsTheLimitsThatAreSet) {
    test_context ctx;
    struct Case {
        int32_t minimum, maximum;
        const char* want;
    };
    const Case cases[] = {{INT32_MIN, INT32_MAX, "{integer}"},
                          {0, INT32_MAX, "{integer >= 0}"},
                          {INT32_MIN, 9, "{integer <= 9}"},
                          {1, 9, "{integer 1 - 9}"},
                          {-5, -1, "{integer -5 - -1}"}};
    // The temporary value lives until the comparison is done, so its text can be used here even
    // though the value has no name.
    for (const Case& c : cases) EXPECT_STREQ(integer_value(0, c.minimum, c.maximum).syntax_text(ctx.t), c.want);
}

TEST(ValueTexts, ClonesKeepValueLimitsAndMarks) {
    test_context ctx;
    integer_value original(7, 1, 9);
    // Only the set mark is raised, so the copy must show one mark true and the other false. The
    // path below does the same with the used mark.
    original.set = true;
    auto copy = original.clone(ctx.t);
    auto* integer = dynamic_cast<integer_value*>(copy.get());
    // The later checks use this pointer, so a clone of the wrong kind has to end the test here.
    ASSERT_NE(integer, nullptr);
    EXPECT_EQ(integer->value, 7);
    EXPECT_EQ(integer->minimum, 1);
    EXPECT_EQ(integer->maximum, 9);
    EXPECT_TRUE(integer->set);
    EXPECT_FALSE(integer->used);

    pathname_value path(ctx.t, "/var/log");
    path.used = true;
    auto path_copy = path.clone(ctx.t);
    ASSERT_NE(dynamic_cast<pathname_value*>(path_copy.get()), nullptr);  // still a path name
    // A path name is also a string value, which is why the text can be reached through that type.
    // The cast above is the one that shows the clone did not fall back to a plain string value.
    auto* text = dynamic_cast<string_value*>(path_copy.get());
    EXPECT_STREQ(text->text(), "/var/log");
    // This compares addresses: had the two shared one text, changing or destroying one value would
    // affect the other.
    EXPECT_NE(text->text(), path.text());  // its own copy
    EXPECT_TRUE(text->used);
    EXPECT_STREQ(path_copy->syntax_text(ctx.t), "{pathname}");
}

// The used marks are set even when the answer is no, so comparing options has a lasting effect on
// both sides and is not a pure query.
TEST(ValueTexts, SameValueComparesAndMarksBothUsed) {
    test_context ctx;
    string_value a(ctx.t, "x"), b(ctx.t, "x"), c(ctx.t, "xy");
    EXPECT_TRUE(a.same_value(&b));
    EXPECT_TRUE(a.used);
    EXPECT_TRUE(b.used);
    EXPECT_FALSE(a.same_value(&c));
    // c took part only in a comparison that failed, so its mark can only come from there.
    EXPECT_TRUE(c.used);
    size_value s(10.0), s2(10.0), s3(11.0);
    EXPECT_TRUE(s.same_value(&s2));
    EXPECT_FALSE(s.same_value(&s3));
    boolean_value yes(true);
    integer_value one(1);
    // true and 1 might look equal as numbers, but the kind is compared as well.
    EXPECT_FALSE(yes.same_value(&one));  // another kind is never the same
}

// ---- options ----

TEST(Options, TableHoldsEveryDefinitionInOrder) {
    options_context ctx;
    const option_list& table = *ctx.config.option_table;
    // The count has to be changed together with the option definitions. It is an ASSERT because
    // front() on an empty table would be undefined.
    ASSERT_EQ(table.size(), 240u);
    EXPECT_STREQ(table.front()->long_name, "vorivirezirevav_directory");
    int templates = 0;
    // holds_values() does not tell whether the value list is filled. log_field_index has 13 values
    // and is still a template, while log_filters has none and is not counted as one.
    for (const auto& option : table) templates += option->holds_values() ? 0 : 1;
    EXPECT_EQ(templates, 3);
    for (const char* name : {"log_field_index", "get_hits", "pie_chart_slice_color"})
        EXPECT_FALSE(find_option(ctx.t, name)->holds_values()) << name;
    EXPECT_EQ(find_option(ctx.t, "pie_chart_slice_color")->group(), 11);
    EXPECT_EQ(find_option(ctx.t, "log_filters")->values.size(), 0u);  // a section option
    EXPECT_EQ(find_option(ctx.t, "log_field_index")->values.size(), 13u);
    EXPECT_TRUE(find_option(ctx.t, "web_server_port")->is_protected);
    EXPECT_FALSE(find_option(ctx.t, "server_hostname")->is_protected);
    EXPECT_EQ(find_option(ctx.t, "web_server_port")->number(), 0);
}

TEST(Options, InitialValuesComeBeforeAnyDefaults) {
    options_context ctx;
    struct Case {
        const char* name;
        bool want;
    };
    // A few booleans start true; everything else starts false, 0 or empty.
    const Case cases[] = {{"european_dates", true},      {"look_up_ip_numbers", true}, {"use_tcp_for_dns", true},
                          {"use_multithreading", false}, {"count_hits", false}};
    // Reading through the getter also checks that the name exists and its value is a boolean; a
    // failed lookup would return false and raise an error.
    for (const Case& c : cases) EXPECT_EQ(get_boolean_option(ctx.t, c.name, 0), c.want) << c.name;
    EXPECT_EQ(get_integer_option(ctx.t, "web_server_port", 0), 0);
    EXPECT_STREQ(get_string_option(ctx.t, "cgi_directory", 0), "");
    // The syntax text is a short way to check the limits that came with the definition: a minimum
    // of 0 and no maximum here, 1 to 100 for the next one, and none for the light direction.
    EXPECT_STREQ(find_option(ctx.t, "web_server_port")->values[0]->syntax_text(ctx.t), "{integer >= 0}");
    EXPECT_STREQ(find_option(ctx.t, "max_cpu_usage_percent")->values[0]->syntax_text(ctx.t), "{integer 1 - 100}");
    EXPECT_STREQ(find_option(ctx.t, "light_direction_vector")->values[0]->syntax_text(ctx.t), "{integer}");
    EXPECT_STREQ(find_option(ctx.t, "database_directory")->values[0]->syntax_text(ctx.t), "{pathname}");
}

// There are two kinds of matching. find_option and option_exists compare the name exactly, and
// only find_option raises an error when there is no match. option_matches_word is the lenient one,
// for words a user typed.
TEST(Options, FindOptionIsExactWhileWordsIgnoreCaseAndADash) {
    options_context ctx;
    EXPECT_EQ(find_option(ctx.t, "Web_Server_Port"), nullptr);
    ASSERT_TRUE(ctx.t->error_flag);
    EXPECT_NE(message(ctx.t).find("config_types.cpp:"), std::string::npos);
    EXPECT_EQ(message(ctx.t).find('{'), std::string::npos);  // every token has its text
    // Without this the check after option_exists would see the error left by find_option.
    clear_error(ctx.t);

    EXPECT_FALSE(option_exists(ctx.t, "Web_Server_Port"));
    EXPECT_TRUE(option_exists(ctx.t, "web_server_port"));
    EXPECT_FALSE(ctx.t->error_flag);

    config_option* wsp = find_option(ctx.t, "web_server_port");
    config_option* lf = find_option(ctx.t, "log_filters");
    struct Case {
        config_option* option;
        const char* word;
        bool want;
    };
    // A word may be the long name or the shortcut, with at most one leading dash, and has to match
    // as a whole: "web_server" and "wspx" both fail. log_filters also answers to the singular
    // "log_filter", which the last case shows is no match for web_server_port.
    const Case cases[] = {
        {wsp, "-WSP", true},          {wsp, "wsp", true},          {wsp, "Web_Server_Port", true},
        {wsp, "--wsp", false},        {wsp, "web_server", false},  {wsp, "wspx", false},
        {lf, "log_filter", true},     {lf, "-LOG_FILTER", true},   {lf, "lf", true},
        {lf, "log_filterx", false},   {wsp, "log_filter", false},
    };
    for (const Case& c : cases) EXPECT_EQ(option_matches_word(c.option, c.word), c.want) << c.word;
}

TEST(Options, ShortcutLookupFindsTheFirstDefinition) {
    options_context ctx;
    config_option* lfi = find_option_by_shortcut(ctx.t, "lfi");
    ASSERT_NE(lfi, nullptr);
    EXPECT_STREQ(lfi->long_name, "log_field_info");
    // The shortcut lookup is exact about case and raises an error when it fails, although
    // option_matches_word accepts "WSP" for the same option.
    EXPECT_EQ(find_option_by_shortcut(ctx.t, "WSP"), nullptr);
    EXPECT_TRUE(ctx.t->error_flag);
}

TEST(Options, CloningATemplateGivesAnOrdinaryOptionWithSharedNames) {
    options_context ctx;
    config_option* slice = find_option(ctx.t, "pie_chart_slice_color");
    auto copy = clone_option(slice, ctx.t);
    ASSERT_NE(copy, nullptr);
    // The source is a template and the clone is not, so holds_values() differs between them even
    // though the values were copied.
    EXPECT_TRUE(copy->holds_values());
    // Names are compared by address, not by their characters. The clone points to the source's
    // names, so that storage has to outlast both options.
    EXPECT_EQ(copy->long_name, slice->long_name);
    EXPECT_EQ(copy->shortcut, slice->shortcut);
    EXPECT_EQ(copy->group(), 11);
    EXPECT_EQ(copy->category, slice->category);
    ASSERT_EQ(copy->values.size(), 4u);
    // The limits travel with the values, so a cloned colour component still refuses a number above
    // 255.
    EXPECT_EQ(dynamic_cast<integer_value*>(copy->values[1].get())->maximum, 255);
}

// Equal contents are not enough: the values must have been set, must be equal, and the shortcuts
// must agree. An option without values has only its shortcut to compare.
TEST(Options, SameAsNeedsSetEqualValuesAndTheSameShortcut) {
    options_context ctx;
    config_option* colour = find_option(ctx.t, "html_table_bar_color");
    auto other = clone_option(colour, ctx.t);
    // Both sides hold the same initial values, yet the answer is false because neither was set.
    EXPECT_FALSE(option_same_as(colour, other.get()));  // never set

    ASSERT_TRUE(read_option(ctx.t, "html_table_bar_color", {"102", "102", "255"}));
    auto same = clone_option(colour, ctx.t);
    EXPECT_TRUE(option_same_as(colour, same.get()));
    EXPECT_TRUE(same->values[2]->used);  // compared values are marked used
    // Writing the member directly leaves the set mark raised, so the difference between 255 and
    // 254 is all that can make the next comparison fail.
    dynamic_cast<integer_value*>(same->values[2].get())->value = 254;
    EXPECT_FALSE(option_same_as(colour, same.get()));

    EXPECT_FALSE(option_same_as(colour, find_option(ctx.t, "page_views_table_bar_color")));
    config_option* filters = find_option(ctx.t, "log_filters");
    config_option other_filters(true, false, 7, 8, 0, "log_filters", "lf");
    EXPECT_TRUE(option_same_as(filters, &other_filters));  // no values: the shortcut decides
}

TEST(Options, LabelFallsBackToItsVariableNameAndDescriptionsMustExist) {
    test_context ctx;
    // A shortcut that no language module describes.
    config_option option(true, false, 0, 18, 0, "unlabelled_option", "zzq");
    // A missing label is not an error: the variable's own name is shown in its place. The
    // descriptions below give an empty text and raise an error instead.
    EXPECT_EQ(option_label(&option, ctx.t), "OPTION_LABEL_zzq");
    EXPECT_FALSE(ctx.t->error_flag);
    set_language_variable(ctx.t, "OPTION_LABEL_zzq", "Unlabelled option");
    EXPECT_EQ(option_label(&option, ctx.t), "Unlabelled option");

    EXPECT_EQ(option_short_description(&option, ctx.t), "");
    ASSERT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(message(ctx.t), "Undefined language module variable: OPTION_SHORT_DESCRIPTION_zzq");
    clear_error(ctx.t);
    // Only the long description is defined here, which shows that the two descriptions are looked
    // up under separate variables.
    set_language_variable(ctx.t, "OPTION_LONG_DESCRIPTION_zzq", "What it does.");
    EXPECT_EQ(option_long_description(&option, ctx.t), "What it does.");
}

// ---- getters and setter ----

TEST(Getters, ReadingMarksTheValueUsed) {
    options_context ctx;
    ASSERT_TRUE(read_option(ctx.t, "web_server_port", {"8987"}));
    config_value* value = find_option(ctx.t, "web_server_port")->values[0].get();
    EXPECT_TRUE(value->set);
    // Reading the token stored the number and raised the set mark; the used mark waits for the
    // getter on the next line.
    EXPECT_FALSE(value->used);
    EXPECT_EQ(get_integer_option(ctx.t, "web_server_port", 0), 8987);
    EXPECT_TRUE(value->used);

    struct Case {
        const char* name;
        int32_t position;
    };
    // Each entry matches one of the getter calls below, by name and zero-based position;
    // statistics_font is read at its third value.
    const Case cases[] = {{"count_hits", 0}, {"database_write_buffer_size", 0}, {"default_permissions", 0},
                          {"page_header", 0}, {"database_directory", 0},        {"statistics_font", 2}};
    get_boolean_option(ctx.t, "count_hits", 0);
    get_size_option(ctx.t, "database_write_buffer_size", 0);
    get_permissions_option(ctx.t, "default_permissions", 0);
    get_string_option(ctx.t, "page_header", 0);
    get_string_option(ctx.t, "database_directory", 0);  // a path name reads as a text
    get_integer_option(ctx.t, "statistics_font", 2);
    // A wrong name, kind or position would have raised an error, so this confirms that the six
    // calls suited their options.
    EXPECT_FALSE(ctx.t->error_flag);
    for (const Case& c : cases)
        EXPECT_TRUE(find_option(ctx.t, c.name)->values[c.position]->used) << c.name;
}

TEST(Getters, StringGetterGivesTheValuesOwnTextAndTheSetterReplacesIt) {
    options_context ctx;
    ctx.config.settings_copied = true;
    set_string_option(ctx.t, "page_header", 0, "first");
    // The setter clears the flag just as a token reader does, so a change made by the program also
    // calls for a new copy.
    EXPECT_FALSE(ctx.config.settings_copied);
    string_value* value = dynamic_cast<string_value*>(find_option(ctx.t, "page_header")->values[0].get());
    EXPECT_TRUE(value->set);
    EXPECT_FALSE(value->used);  // setting is no reading
    const char* text = get_string_option(ctx.t, "page_header", 0);
    // The addresses are equal, so the getter hands out the value's own storage: the caller must
    // not free it. The text is fetched again after the second set, since the setter replaces what
    // this pointer refers to.
    EXPECT_EQ(text, value->text());
    set_string_option(ctx.t, "page_header", 0, "second");
    EXPECT_STREQ(get_string_option(ctx.t, "page_header", 0), "second");
}

// On failure the getters return 0, 0.0, false or an empty text, which are also ordinary values.
// Only the error flag tells the two apart, so a caller has to check it.
TEST(Getters, UnknownNamesWrongKindsAndMissingPositionsAreProgramFaults) {
    options_context ctx;
    EXPECT_EQ(get_integer_option(ctx.t, "no_such_option", 0), 0);
    ASSERT_TRUE(ctx.t->error_flag);
    EXPECT_NE(message(ctx.t).find("config_types.cpp:"), std::string::npos);
    // The lookup's place, then the getter's.
    EXPECT_NE(ctx.t->error_trace.view().find("config_types.cpp"), std::string_view::npos);
    EXPECT_NE(ctx.t->error_trace.view().find("called from: ../../../src/get_from_config.cpp"), std::string_view::npos);
    // Cleared after each failing call, so that the next check sees its own error and not an
    // earlier one.
    clear_error(ctx.t);

    EXPECT_STREQ(get_string_option(ctx.t, "nope", 0), "");
    clear_error(ctx.t);
    EXPECT_EQ(get_size_option(ctx.t, "nope", 0), 0.0);
    clear_error(ctx.t);

    EXPECT_EQ(get_integer_option(ctx.t, "count_hits", 0), 0);  // a boolean
    ASSERT_TRUE(ctx.t->error_flag);
    // The option exists but its value is of another kind, so the message names the option and the
    // zero-based position.
    EXPECT_NE(message(ctx.t).find("count_hits value 0"), std::string::npos);
    clear_error(ctx.t);

    EXPECT_FALSE(get_boolean_option(ctx.t, "count_hits", 1));  // it has one value only
    EXPECT_TRUE(ctx.t->error_flag);
    clear_error(ctx.t);

    // The setter is as strict about the kind as the getters: it does not turn the text "80" into a
    // port number.
    set_string_option(ctx.t, "web_server_port", 0, "80");  // not a text
    EXPECT_TRUE(ctx.t->error_flag);
    clear_error(ctx.t);
    set_string_option(ctx.t, "no_such_option", 0, "x");
    EXPECT_TRUE(ctx.t->error_flag);
}

// ---- the configuration record ----

TEST(ConfigRecord, FreshRecordIsEmptyWithItsStartingPermissions) {
    config_struct c;
    EXPECT_FALSE(c.settings_copied);
    EXPECT_TRUE(c.log_fields.empty());
    EXPECT_TRUE(c.log_filters.empty());
    EXPECT_TRUE(c.log_parsing_filters.empty());
    EXPECT_TRUE(c.log_sources.empty());
    EXPECT_EQ(c.option_table, nullptr);
    EXPECT_EQ(c.report_page_descriptor, nullptr);
    EXPECT_EQ(c.root_page_descriptor, nullptr);
    EXPECT_EQ(c.date_offset_seconds, -1);
    // The order has to match the expected list below, since the two are compared by index. A new
    // permission needs an entry in both, and the loop's bound of 12 raised.
    const int32_t permissions[] = {c.default_permissions,
                                   c.database_file_permissions,
                                   c.database_directory_permissions,
                                   c.configuration_file_permissions,
                                   c.configuration_directory_permissions,
                                   c.temporary_config_file_permissions,
                                   c.default_configuration_file_permissions,
                                   c.password_file_permissions,
                                   c.image_file_permissions,
                                   c.image_directory_permissions,
                                   c.server_directory_permissions,
                                   c.vorivirezirevav_directory_permissions};
    // As the options' defaults: nothing made before a configuration is read is writable by
    // every user, and the password file is its owner's alone.
    const int32_t want[] = {0644, 0644, 01755, 0644, 01755, 0700, 0644, 0600, 0644, 0755, 0755, 01755};
    // The index is printed on failure and counts from 0, so 7 is the password file with 0600, and
    // 5 is the temporary configuration file with 0700.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(permissions[i], want[i]) << i;
}

// Records the order in which owned objects of other subsystems are released.
std::vector<std::string> released;
// Stands in for a real release function: it records the tag and the address as a number and does
// not look at the object. The object fake(2) with tag F leaves "F2".
template <class T, char Tag>
void note_release(T* object) {
    released.push_back(std::string(1, Tag) + std::to_string(reinterpret_cast<uintptr_t>(object)));
}
// Makes an owner whose pointer is just a small number, with the recorder as its release function.
// The pointer must not be followed. The tag is needed because the filters and the parsing filters
// share one type and could not be told apart otherwise.
template <class T, char Tag>
owned_object<T> fake(uintptr_t n) {
    return owned_object<T>(reinterpret_cast<T*>(n), &note_release<T, Tag>);
}

TEST(ConfigRecord, DestroyReleasesDescriptorsThenEachListFromItsLastElement) {
    // The record of releases is a global shared by the process, so entries from an earlier run of
    // the test must not remain.
    released.clear();
    {
        // The inner block ends the record's life before the comparison; the releases are made by
        // its destructor.
        config_struct c;
        // The objects are put in with the root descriptor first and the seen data last. Within the
        // filters and the fields, number 1 goes in before number 2 but is expected to come out
        // after it.
        c.root_page_descriptor = fake<page_descriptor, 'R'>(1);
        c.log_filters.push_back(fake<log_filter, 'F'>(1));
        c.log_filters.push_back(fake<log_filter, 'F'>(2));
        c.log_parsing_filters.push_back(fake<log_filter, 'P'>(1));
        c.log_fields.push_back(fake<log_field_info, 'L'>(1));
        c.log_fields.push_back(fake<log_field_info, 'L'>(2));
        c.log_sources.push_back(fake<log_source_info, 'S'>(1));
        c.seen_data_table = fake<seen_data, 'D'>(1);
    }
    const std::vector<std::string> want = {"R1", "F2", "F1", "P1", "L2", "L1", "S1", "D1"};
    EXPECT_EQ(released, want);  // the report descriptor was never made: nothing released for it
}

TEST(ConfigRecord, FreeGlobalsCachesDropsTheRequestWords) {
    test_context ctx;
    // Called once with no words held and once with two, so callers need not check beforehand
    // whether there is something to drop.
    free_globals_caches(ctx.t);  // nothing held: nothing to do
    EXPECT_FALSE(ctx.t->error_flag);
    ctx.globals.control->request.request_words = {sstring("a"), sstring("b")};
    free_globals_caches(ctx.t);
    EXPECT_TRUE(ctx.globals.control->request.request_words.empty());
}

// ---- working settings ----

TEST(WorkingSettings, CopyReadsEveryOptionItNeedsAndSetsTheFlag) {
    options_context ctx;
    // The options still hold their initial values here, so the copy has to succeed even when no
    // configuration was read.
    copy_config_to_settings(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << message(ctx.t) << ctx.t->error_trace.text();
    EXPECT_TRUE(ctx.config.settings_copied);
    // A few values from each step, marked used by the copy.
    for (const char* name : {"vorivirezirevav_directory", "show_docs_links_in_stats", "date_offset", "verbose",
                             "apache_log_format_description_string", "sessions_information_color"})
        EXPECT_TRUE(find_option(ctx.t, name)->values[0]->used) << name;
    // Later positions are checked too, since a copy that read only the first value of such an
    // option would leave these marks down.
    EXPECT_TRUE(find_option(ctx.t, "print_subitems")->values[1]->used);
    EXPECT_TRUE(find_option(ctx.t, "light_direction_vector")->values[2]->used);
}

TEST(WorkingSettings, ValuesLandInTheirMembers) {
    options_context ctx;
    ASSERT_TRUE(read_option(ctx.t, "web_server_port", {"8080"}));
    ASSERT_TRUE(read_option(ctx.t, "count_bandwidth", {"t"}));
    ASSERT_TRUE(read_option(ctx.t, "server_hostname", {"example.org"}));
    ASSERT_TRUE(read_option(ctx.t, "database_directory", {"/data/db"}));
    ASSERT_TRUE(read_option(ctx.t, "image_file_permissions", {"640"}));
    ASSERT_TRUE(read_option(ctx.t, "maximum_visitor_memory_usage", {"5M"}));
    ASSERT_TRUE(read_option(ctx.t, "administrative_bar_color", {"247", "201", "131"}));
    // The squares add up to 4 + 9 + 16 = 29, so the vector's length is the square root of 29, and
    // x is copied as about -0.371.
    ASSERT_TRUE(read_option(ctx.t, "light_direction_vector", {"-2", "-3", "4"}));
    ASSERT_TRUE(read_option(ctx.t, "print_subitems", {"t", "path"}));
    ASSERT_TRUE(read_option(ctx.t, "num_database_segments", {"10"}));
    // 200 * 1048576 is the 209715200 expected at the end of the test.
    ASSERT_TRUE(read_option(ctx.t, "database_disk_write_buffer_size", {"200M"}));
    ASSERT_TRUE(read_option(ctx.t, "sessions_information_color", {"52", "204", "204"}));
    copy_config_to_settings(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << message(ctx.t);

    const config_struct& c = ctx.config;
    EXPECT_EQ(c.web_server_port, 8080);
    EXPECT_TRUE(c.count_bandwidth);
    EXPECT_EQ(c.server_hostname, "example.org");
    EXPECT_EQ(c.database_directory, "/data/db");
    EXPECT_EQ(c.image_file_permissions, 0640);
    // The copy overwrites the record's starting value of 0644 with the option's 0. Copying before
    // defaults or a configuration are loaded thus loses the starting permissions.
    EXPECT_EQ(c.default_permissions, 0);  // no default read: the option's initial value
    EXPECT_EQ(c.maximum_visitor_memory_usage, 5242880.0);
    EXPECT_EQ(c.administrative_bar_color.red, 247);
    EXPECT_EQ(c.administrative_bar_color.green, 201);
    EXPECT_EQ(c.administrative_bar_color.blue, 131);
    EXPECT_EQ(c.sessions_information_color.red, 52);
    // The light direction -2 -3 4, scaled to length 1 as it is copied.
    EXPECT_DOUBLE_EQ(c.light_direction_vector.x, -2.0 / std::sqrt(29.0));
    EXPECT_DOUBLE_EQ(c.light_direction_vector.y, -3.0 / std::sqrt(29.0));
    EXPECT_DOUBLE_EQ(c.light_direction_vector.z, 4.0 / std::sqrt(29.0));
    EXPECT_TRUE(c.print_subitems.on);
    EXPECT_EQ(c.print_subitems.field, "path");
    // The database's buffer settings go to the task state, not the record.
    EXPECT_EQ(ctx.globals.database_buffers.segment_count, 10);
    EXPECT_EQ(ctx.globals.database_buffers.disk_write_buffer_size, 209715200.0);
}

TEST(WorkingSettings, ColourComponentsKeepTheirLowByte) {
    options_context ctx;
    // Colour limits are 0-255, so a wider value can only come from a setter of the program.
    auto* green = dynamic_cast<integer_value*>(find_option(ctx.t, "html_table_bar_color")->values[1].get());
    // Writing the member directly skips the limit check that a token reader would make. 0x1ff is
    // 511, and its lowest eight bits are 0xff.
    green->value = 0x1ff;
    copy_config_to_settings(ctx.t);
    EXPECT_EQ(ctx.config.html_table_bar_color.green, 0xff);
}

TEST(WorkingSettings, LogBlockSizeHasAFloorOf64k) {
    struct Case {
        const char* token;
        int32_t want;
    };
    // 65536 is 64 * 1024. The option is a plain integer in bytes, not a size with units, so
    // "65536" is not multiplied by 1024. Above the floor the number is kept as it is, without
    // rounding.
    const Case cases[] = {{"1000", 65536}, {"65536", 65536}, {"70000", 70000}};
    for (const Case& c : cases) {
        // Each case gets a fresh context, so neither an option value nor a copied setting carries
        // over from the case before.
        options_context ctx;
        ASSERT_TRUE(read_option(ctx.t, "log_block_size", {c.token}));
        copy_config_to_settings(ctx.t);
        EXPECT_EQ(ctx.config.log_block_size, c.want) << c.token;
    }
}

// A leading digit chooses a preset, and otherwise each letter adds its bit. "egb" gives 0x806;
// preset 3 adds p and d, which bring 0x10 and 0x40, and 0x806 | 0x50 is 0x856.
TEST(WorkingSettings, VerboseBecomesTheOutputTypeMask) {
    struct Case {
        const char* verbose;
        uint32_t want;
    };
    // Preset 7 is not the whole set of letters: 0x17fff lacks the bit 0x20000, which "wo" does
    // set.
    const Case cases[] = {
        {"3", 0x856},        // e g b p d
        {"3x", 0x856},       // the rest after a leading digit is not read
        {"egb", 0x806},      //
        {"", 0},             //
        {"0", 0x4},          //
        {"wo", 0x20001},     //
        {"ggg", 0x800},      // a repeated letter changes nothing
        {"7", 0x17fff},
    };
    for (const Case& c : cases) {
        options_context ctx;
        set_string_option(ctx.t, "verbose", 0, c.verbose);
        copy_config_to_settings(ctx.t);
        ASSERT_FALSE(ctx.t->error_flag) << c.verbose;
        EXPECT_EQ(ctx.config.output_type_mask, c.want) << c.verbose;
    }
}

TEST(WorkingSettings, UnknownVerboseLetterStopsBeforeTheGraphSettings) {
    options_context ctx;
    ASSERT_TRUE(read_option(ctx.t, "date_line_graph_height", {"130"}));
    ASSERT_TRUE(read_option(ctx.t, "compact_tables", {"t"}));
    // The mask and the height get values that the options would not produce, so it is visible
    // afterwards whether the copy wrote them.
    ctx.config.output_type_mask = 0x123;
    ctx.config.date_line_graph_height = 7;
    // The valid letter comes first: the conversion has already accepted "e" when it meets "x", and
    // still must not leave a half-built mask behind.
    set_string_option(ctx.t, "verbose", 0, "ex");
    copy_config_to_settings(ctx.t);
    ASSERT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(message(ctx.t), "Unknown verbose option: x valid options are egbwfpidDslamnNto");
    EXPECT_EQ(ctx.config.output_type_mask, 0x123u);
    // The copy is not undone on failure. The record then mixes new and old settings, and the
    // lowered flag together with the error is what tells a caller so.
    EXPECT_FALSE(ctx.config.settings_copied);
    EXPECT_TRUE(ctx.config.compact_tables);              // its step ran up to the conversion
    EXPECT_EQ(ctx.config.date_line_graph_height, 7);     // the next step did not run
    EXPECT_NE(ctx.t->error_trace.view().find("post_config.cpp"), std::string_view::npos);
}

TEST(WorkingSettings, FlagFollowsChangesAndRepeatedCopiesAgree) {
    options_context ctx;
    ASSERT_TRUE(read_option(ctx.t, "entry_name", {"hit"}));
    copy_config_to_settings(ctx.t);
    ASSERT_TRUE(ctx.config.settings_copied);
    EXPECT_EQ(ctx.config.entry_name, "hit");
    // A second copy without a change in between must give the same settings and leave the flag
    // raised.
    copy_config_to_settings(ctx.t);
    EXPECT_TRUE(ctx.config.settings_copied);
    EXPECT_EQ(ctx.config.entry_name, "hit");

    // The setter changes the option and lowers the flag, but does not touch the record; the two
    // differ until the copy runs again.
    set_string_option(ctx.t, "entry_name", 0, "request");
    EXPECT_FALSE(ctx.config.settings_copied);
    EXPECT_EQ(ctx.config.entry_name, "hit");  // until the next copy
    copy_config_to_settings(ctx.t);
    EXPECT_TRUE(ctx.config.settings_copied);
    EXPECT_EQ(ctx.config.entry_name, "request");
}

TEST(WorkingSettings, AMissingOptionStopsTheCopyAndIsTraced) {
    test_context ctx;
    // A table with only the first option the copy reads.
    add_option_definition(ctx.t, std::make_unique<config_option>(true, false, 3, 23, 0, "vorivirezirevav_directory",
                                                                 "laid", value_list{}));
    // The definition was added with an empty value list, so the value is put in through the table.
    // Without it the very first read would fail on its position, before anything was written.
    find_option(ctx.t, "vorivirezirevav_directory")->values.push_back(std::make_unique<pathname_value>(ctx.t, "/d"));
    copy_config_to_settings(ctx.t);
    ASSERT_TRUE(ctx.t->error_flag);
    EXPECT_FALSE(ctx.config.settings_copied);
    EXPECT_EQ(ctx.config.vorivirezirevav_directory, "/d");  // written before the failure
    std::string_view trace = ctx.t->error_trace.view();
    // Each level adds its place as the error passes outwards, so both the getter and the copy can
    // be found in the trace.
    EXPECT_NE(trace.find("called from: ../../../src/get_from_config.cpp"), std::string_view::npos);
    EXPECT_NE(trace.find("called from: ../../../src/post_config.cpp"), std::string_view::npos);
}

}  // namespace

namespace {

TEST(WorkingSettings, BuiltInDefaultsCopyIntoTheRecord) {
    options_context ctx;
    // The option table has to be defined before the defaults are loaded, which options_context
    // does in its constructor. It is an ASSERT because the checks below mean nothing without the
    // defaults.
    ASSERT_TRUE(load_default_config(ctx.t)) << message(ctx.t) << ctx.t->error_trace.text();
    copy_config_to_settings(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << message(ctx.t) << ctx.t->error_trace.text();
    const config_struct& c = ctx.config;
    EXPECT_TRUE(c.settings_copied);
    EXPECT_EQ(c.output_type_mask, 0x806u);  // "egb"
    EXPECT_EQ(c.web_server_port, 8987);
    EXPECT_EQ(c.cgi_directory, "/cgi-bin/");
    // With the defaults loaded this is 0644 again, where a copy from the bare option table gives
    // 0.
    EXPECT_EQ(c.default_permissions, 0644);
    EXPECT_EQ(c.database_directory_permissions, 01755);
    EXPECT_EQ(c.log_block_size, 65536);
    EXPECT_EQ(c.maximum_visitor_memory_usage, 5.0 * 1048576);
    // This buffer size is found in the task state rather than the record, like the other database
    // buffer settings.
    EXPECT_EQ(ctx.globals.database_buffers.write_buffer_size, 10.0 * 1048576);
    EXPECT_DOUBLE_EQ(c.light_direction_vector.x, -2.0 / std::sqrt(29.0));
    EXPECT_EQ(c.administrative_bar_color.blue, 131);
    // The names in braces are copied as they stand; the copy does not replace them with values.
    EXPECT_EQ(c.view_email_subject, "{CONFIG_NAME}: {VIEW_TO_SEND_BY_EMAIL}");
    EXPECT_FALSE(c.require_password);
    EXPECT_EQ(c.print_subitems.field, "path");
}

}  // namespace
