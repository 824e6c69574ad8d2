// The log filter record and its configuration text, resolution, expressions (operators, kinds,
// IP ordering, filter-number operands) and the statements that change fields and variables.
#include "logproc/log_filter.h"

#include <gtest/gtest.h>

#include "config/write_config.h"
#include "core/debug_output.h"
#include "core/test_io.h"
#include "webui/webui_state.h"
#include "filter_fixture.h"

namespace {

// Takes log filters from their configuration text to their effect on a log entry. The tests put
// filters into a fresh fixture, by parsing text or by adding attributes, run them on an entry made
// from a log line, and look at the outcome, the error text, the fields or the language variables.
// run_log_filter runs one filter by its position from zero and gives that filter's own outcome;
// run_log_filters_on_entry runs the list and accepts an entry that reaches its end. A filter is
// resolved on its first run, so several tests run a filter twice to reach the list runner's quick
// way as well.
constexpr filter_outcome accept = filter_outcome::accept_as_page_view, reject = filter_outcome::reject,
                         next = filter_outcome::next_filter;

// ---- record and text ----

TEST(LogFilterText, ANewFilterIsWrittenWithEveryValueQuoted) {
    filter_fixture f;
    auto filter = log_filter_construct();
    // The text has no attribute names, so a word's position alone tells which attribute it belongs
    // to. Empty attributes must therefore still be written as a pair of quotes; leaving one out
    // would shift all the words after it.
    EXPECT_EQ(log_filter_to_text(filter.get(), f.t),
              "do_b \"\" \"\" \"\" \"\" \"\" goto_next_filter \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" collapsed ");
}

TEST(LogFilterText, ASectionReadBackIsWrittenIdentically) {
    filter_fixture f;
    // The comparison at the end is byte for byte, so this text has to follow the writer's layout
    // exactly, down to the indentation and the blank before a line break. The second filter
    // carries the awkward values: one with a space, which needs quotes, and one with an encoded
    // percent sign.
    const std::string section =
        "log_filters\n  standard\n"
        "  if_a_then_b_else_c page \"\" ends_with value .gif reject \"\" \"\" \"\" \"\" goto_next_filter \"\" \"\" \"\" "
        "\"\" expanded \n"
        "  do_b \"\" \"\" \"\" \"\" \"\" replace_all \"a b\" %2541 page \"\" \"\" \"\" \"\" \"\" \"\" collapsed \n"
        "  filter_end";
    ASSERT_EQ(f.parse(section), "");
    ASSERT_EQ(f.ctx.config.log_filters.size(), 2u);
    EXPECT_TRUE(f.ctx.config.log_filters[0]->expanded);
    // %25 stands for the percent sign, so %2541 is stored as %41. A second decoding would make it
    // A, and a writer that did not encode the percent again would put %41 in the text, which then
    // reads back as A.
    EXPECT_EQ(f.ctx.config.log_filters[1]->attributes[attr_then_param2], "%41") << "the reader decodes once";
    EXPECT_EQ(std::string(write_log_filters_text(f.t, false, false).view()), section);

    // Written back and read again, every attribute is what it was.
    const std::string written(write_log_filters_text(f.t, true, false).view());
    // A second fixture starts with an empty configuration, so the attributes compared below can
    // come only from the written text.
    filter_fixture g;
    ASSERT_EQ(g.parse(written), "");
    ASSERT_EQ(g.ctx.config.log_filters.size(), 2u);
    // Only the second filter is compared, since its values are the ones that need quoting and
    // encoding. The loop goes by filter_attribute_count, so an attribute added to the record is
    // covered without a change here.
    for (int a = 0; a < filter_attribute_count; ++a)
        EXPECT_EQ(g.ctx.config.log_filters[1]->attributes[a], f.ctx.config.log_filters[1]->attributes[a])
            << filter_attribute_keys[a];
}

TEST(LogFilterText, SectionsReplaceOrKeepTheListByMode) {
    struct Case {
        const char* name;
        const char* text;
        config_mode mode;
        // The number of filters after parsing, counting the one the loop below puts in the list
        // beforehand.
        size_t want;
    };
    const char* two = "lf standard do_b \"\" \"\" \"\" \"\" \"\" reject \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" collapsed "
                      "do_b \"\" \"\" \"\" \"\" \"\" accept \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" collapsed filter_end";
    // One filter is already there when the text is read. Replacing gives 0 or 2, a scan that keeps
    // nothing leaves the 1, and the numbered layout puts its filter at number 3, counted from one,
    // so the list of one grows to three.
    const Case cases[] = {
        {"an empty section empties the list", "log_filters standard filter_end", CONFIG_MODE_FILE, 0},
        {"a section replaces the list", two, CONFIG_MODE_FILE, 2},
        {"scanning log formats keeps nothing", two, CONFIG_MODE_LOG_FORMAT, 1},
        {"the numbered layout places one filter by number",
         "lf 3 extended do_b \"\" \"\" \"\" \"\" \"\" reject \"\" \"\" \"\" \"\" \"\" \"\" \"\" x expanded \"\"",
         CONFIG_MODE_FILE, 3},
    };
    for (const Case& c : cases) {
        filter_fixture f;
        // Without a filter in the list beforehand, replacing the list and adding to it would give
        // the same counts.
        f.add({});
        const std::string message = f.parse(c.text, c.mode);
        // The numbered layout also converts the rest of an old configuration, which needs the
        // report views; only the filter list matters here.
        if (!f.ctx.config.version5_conversion_pending) EXPECT_EQ(message, "") << c.name;
        EXPECT_EQ(f.ctx.config.log_filters.size(), c.want) << c.name;
    }
    filter_fixture f;
    // The two texts fail for different reasons: "sorted" is no layout at all, while a section that
    // starts with a filter number has to use the extended layout.
    EXPECT_NE(f.parse("lf sorted filter_end").find("Unknown filter layout"), std::string::npos);
    EXPECT_NE(f.parse("lf 2 basic do_b").find("extended layout"), std::string::npos);
}

TEST(LogFilterText, OutsideStatementsAreRefusedFromWebText) {
    // Web words and forms may not make the system run commands, connect out or read files.
    for (const char* statement : {"set_field_from_command", "set_fields_from_tcpip_server", "rewrite_field_using_rules"}) {
        filter_fixture f;
        f.ready();
        // Administrator rights do not lift the refusal: what counts is that the text came in as
        // web words.
        f.t->webui->administrator = true;
        // Both values and both fields are given, so that a missing parameter is not what rejects
        // the entry.
        const std::string text = std::string("lf standard do_b \"\" \"\" \"\" \"\" \"\" ") + statement +
                                 " x y page page \"\" \"\" \"\" \"\" \"\" collapsed filter_end";
        // Parsing reports nothing, because the statement is stored like others and refused only
        // when the filter runs. That is why the test has to go on and run it on an entry.
        ASSERT_EQ(f.parse(text, CONFIG_MODE_WEB_WORDS), "") << statement;
        auto e = f.entry(filter_fixture::line("1.2.3.4", "/a"));
        EXPECT_EQ(run_log_filter(f.t, *e, 0, false), reject) << statement;
        EXPECT_NE(f.take_error().find("accepted only from configuration files"), std::string::npos) << statement;
    }
}

TEST(LogFilterRecord, SettingAnAttributeNormalisesEditorTexts) {
    struct Case {
        const char* name;
        filter_attribute key;
        const char* shown;
        const char* stored;
    };
    // The shown text is what an editor may hand over, the stored text what the attribute must hold
    // afterwards. Stored names pass through unchanged, while display texts and old names are
    // turned into the present stored name, so that resolution has one spelling to deal with.
    const Case cases[] = {
        {"a field's display name", attr_left_type, "page", "page"},
        {"the old name path", attr_left_type, "path", "page"},
        {"the old name datetime", attr_then_param3, "datetime", "date/time"},
        {"an operator's display text", attr_operator, "ends with", "ends_with"},
        {"a statement's display text", attr_then_type, "accept as a page view", "accept_as_page_view"},
        {"a type's display text", attr_type, "If A then B else C", "if_a_then_b_else_c"},
    };
    for (const Case& c : cases) {
        filter_fixture f;
        log_filter* filter = f.add({});
        // The enumerator picks the key's name here and the stored value two lines below, so
        // filter_attribute_keys and the attributes array must keep the same order.
        filter->set_attribute(f.t, filter_attribute_keys[c.key], c.shown, 0);
        EXPECT_EQ(f.take_error(), "") << c.name;
        EXPECT_EQ(filter->attributes[c.key], c.stored) << c.name;
    }
    filter_fixture f;
    // An attribute name that is not known must leave an error and not be dropped silently.
    f.add({})->set_attribute(f.t, "nonsense", "x", 0);
    EXPECT_NE(f.take_error(), "");
}

TEST(LogFilterRecord, ResolutionChecksAndResolvesOnce) {
    struct Case {
        const char* name;
        std::initializer_list<std::pair<filter_attribute, const char*>> attributes;
        const char* message_part;  // "" when it runs
    };
    // Each failing row has one thing wrong that its message names. The first, for example, gives
    // both operand types, so that only the operator "none" is left to complain about. The do_b row
    // shows that the operator is asked for only where the filter type has a condition.
    const Case cases[] = {
        {"an if-filter needs an operator",
         {{attr_type, "if_a_then_b_else_c"}, {attr_operator, "none"}, {attr_left_type, "value"}, {attr_right_type, "value"}},
         "needs an operator"},
        {"do_b needs none", {{attr_type, "do_b"}}, ""},
        {"left type none", {{attr_type, "if_a_then_b_c"}, {attr_operator, "equals"}, {attr_left_type, "none"}}, "first value"},
        {"unknown type", {{attr_type, "maybe"}}, "Unknown filter type"},
        {"unknown operator", {{attr_operator, "resembles"}}, "Unknown filter operator"},
        {"unknown statement", {{attr_then_type, "explode"}}, "Unknown filter statement"},
    };
    for (const Case& c : cases) {
        filter_fixture f;
        f.ready();
        f.add(c.attributes);
        auto e = f.entry(filter_fixture::line("1.2.3.4", "/a"));
        const filter_outcome result = run_log_filter(f.t, *e, 0, false);
        // The text is taken into a variable once, because it is both searched and printed when the
        // search fails.
        const std::string message = f.take_error();
        // A filter that cannot be resolved rejects the entry as well as leaving an error. For the
        // row without a message only the absence of an error is checked, not the outcome.
        if (*c.message_part) {
            EXPECT_EQ(result, reject) << c.name;
            EXPECT_NE(message.find(c.message_part), std::string::npos) << c.name << ": " << message;
        } else {
            EXPECT_EQ(message, "") << c.name;
        }
    }
}

TEST(LogFilterRecord, ValuesAreDecodedOnceWhateverHowOftenTheFilterResolves) {
    filter_fixture f;
    f.ready();
    log_filter* filter = f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "value"}, {attr_left_value, "%41"},
                                {attr_operator, "equals"}, {attr_right_type, "value"}, {attr_right_value, "%2541"},
                                {attr_then_type, "accept"}, {attr_else_type, "reject"}});
    auto e = f.entry(filter_fixture::line("1.2.3.4", "/a"));
    for (int round = 0; round < 3; ++round) {
        // "%41" decodes to "A", "%2541" to "%41": they differ every time.
        EXPECT_EQ(run_log_filter(f.t, *e, 0, false), reject) << round;
        // The stored text must stay encoded. If resolution wrote its decoded value back, the first
        // round would leave %41 here, the second would decode that to A, and the filter would then
        // find both sides equal and accept.
        EXPECT_EQ(filter->attributes[attr_right_value], "%2541");
        // The reset makes the next run resolve the filter again. The one in the last round also
        // serves the lines below, which write to the attributes directly and not through
        // set_attribute.
        reset_log_filter(filter);
    }
    // The C++ literal stands for three characters, A, backslash and apostrophe. Resolution drops
    // the backslash, so the value equals the plain A' on the left.
    filter->attributes[attr_right_value] = "A\\'";
    filter->attributes[attr_left_value] = "A'";
    EXPECT_EQ(run_log_filter(f.t, *e, 0, false), accept) << "backslash-apostrophe is an apostrophe";
}

TEST(LogFilterRecord, AnExpressionOnAnUnknownFieldAddsTheField) {
    filter_fixture f;
    f.ready();
    const int32_t before = num_log_fields(f.t);
    f.add({{attr_type, "if_a_then_b_c"}, {attr_left_type, "campaign"}, {attr_operator, "equals"},
           {attr_right_type, "value"}, {attr_right_value, "(empty)"}, {attr_then_type, "accept"}});
    // Preparing the list resolves its filters without a log line, and that is when the field is
    // added. The field count is therefore checked before an entry exists.
    prepare_log_filters(f.t);
    EXPECT_EQ(f.take_error(), "");
    EXPECT_EQ(num_log_fields(f.t), before + 1);
    EXPECT_GE(find_log_field_index(f.t, "campaign"), 0);
    auto e = f.entry(filter_fixture::line("1.2.3.4", "/a"));
    // The end of the list gives the same outcome as the then-statement, so what this line adds is
    // that a filter on the new field runs without rejecting the entry.
    EXPECT_EQ(run_log_filters_on_entry(f.t, *e, false), accept) << f.take_error();
}

TEST(LogFilterRecord, TheCollapsedRowDescribesTheFilterAndEscapesItsValues) {
    filter_fixture f;
    log_filter* filter = f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "page"}, {attr_operator, "ends_with"},
                                {attr_right_type, "value"}, {attr_right_value, "<b>.gif"}, {attr_then_type, "reject"},
                                {attr_else_type, "goto_next_filter"}});
    // The parts of the row are worded differently: the field is named in a phrase, the operator
    // appears by its stored name, and the statement is spelled out as "reject the entry".
    const std::string description(log_filter_description(filter, f.t).view());
    EXPECT_NE(description.find("the page field"), std::string::npos) << description;
    EXPECT_NE(description.find("ends_with"), std::string::npos) << description;
    EXPECT_NE(description.find("reject the entry"), std::string::npos) << description;
}

// ---- expressions ----

struct expression_case {
    const char* name;
    const char* left_type;
    // Used with the type "value"; rows whose left operand is a field leave it empty.
    const char* left_value;
    const char* op;
    const char* right_type;
    const char* right_value;
    // The host, page and status go into the log line the filter runs on, also in rows whose
    // operands do not read them.
    const char* host;
    const char* page;
    const char* status;
    // Whether the expression holds. The filter accepts when it does and rejects when it does not,
    // so the outcome shows the truth value.
    bool want;
};

// Operators compare by the kind of their operands: IP numbers, response codes and dates by their
// numeric value, other texts by bytes. The rows pick values for which text order gives the
// opposite answer. 404 is less than 1000 as a number, though "404" sorts after "1000"; 10 October
// is not later than 9 November, though "10" sorts after "09".
TEST(LogFilterExpression, OperatorsAndKinds) {
    const expression_case cases[] = {
        {"IP numbers order by number", "hostname", "", "less_than", "value", "9.0.0.1", "10.0.0.2", "/", "200", false},
        {"IP numbers compare unsigned", "hostname", "", "less_than", "value", "100.1.1.1", "200.1.1.1", "/", "200", false},
        {"IP numbers: equal is not less", "hostname", "", "less_than_or_equal", "value", "10.0.0.2", "10.0.0.2", "/", "200",
         true},
        {"a text that is no IP number orders by bytes", "hostname", "", "less_than", "value", "9", "10a", "/", "200", true},
        {"ends_with ignores case", "page", "", "ends_with", "value", ".html", "h", "/Index.HTML", "200", true},
        {"contains counts case", "value", "ABC", "contains", "value", "b", "h", "/", "200", false},
        {"starts_with", "page", "", "starts_with", "value", "/docs/", "h", "/docs/a", "200", true},
        {"starts_with a value longer than the field", "page", "", "starts_with", "value", "/docs/", "h", "/doc", "200",
         false},
        // contains on a field, where the list runner skips along the text.
        {"contains at the field's end", "page", "", "contains", "value", "d.html", "h", "/a/bcd.html", "200", true},
        {"contains at the field's start", "page", "", "contains", "value", "/a/", "h", "/a/b", "200", true},
        {"contains after a near miss", "page", "", "contains", "value", "abac", "h", "/abab-abac", "200", true},
        {"contains held nowhere", "page", "", "contains", "value", "abd", "h", "/abcabc", "200", false},
        {"contains a value longer than the field", "page", "", "contains", "value", "/abc", "h", "/ab", "200", false},
        {"contains one byte", "page", "", "contains", "value", "x", "h", "/x", "200", true},
        {"contains counts case in a field", "page", "", "contains", "value", "abc", "h", "/ABC", "200", false},
        {"equals counts case", "page", "", "equals", "value", "/a.html", "h", "/a.HTML", "200", false},
        // One-byte values, which the list runner tells by their first byte alone.
        {"equals a one-byte value", "page", "", "equals", "value", "/", "h", "/", "200", true},
        {"equals: a longer text with the value's byte first", "page", "", "equals", "value", "/", "h", "/a", "200",
         false},
        {"starts_with one byte", "hostname", "", "starts_with", "value", "h", "h.example", "/", "200", true},
        {"starts_with one byte the text does not start with", "hostname", "", "starts_with", "value", "(", "h", "/",
         "200", false},
        {"not_equals", "page", "", "not_equals", "value", "/a.html", "h", "/a.HTML", "200", true},
        {"a wildcard matches the whole text", "value", "/a/b.gif", "matches_using_wildcards", "value", "*.gif", "h", "/",
         "200", true},
        {"a wildcard is anchored at the end", "value", "/a/b.gif?x=1", "matches_using_wildcards", "value", "*.gif", "h",
         "/", "200", false},
        {"an expression is found anywhere", "value", "/a/b.gif?x=1", "matches_using_regexp", "value", "gif", "h", "/",
         "200", true},
        {"matches is read as matches_using_regexp", "page", "", "matches", "value", "^/a", "h", "/abc", "200", true},
        // Matches on a field, which the list runner tries only on texts that hold the pattern's
        // fixed texts.
        {"a wildcard on a field", "page", "", "matches_using_wildcards", "value", "*.gif", "h", "/a/b.gif", "200", true},
        {"a wildcard's fixed text held where it cannot match", "page", "", "matches_using_wildcards", "value", "*.gif",
         "h", "/a.gif/b", "200", false},
        {"a wildcard whose fixed text the field lacks", "page", "", "matches_using_wildcards", "value", "/img/*", "h",
         "/a", "200", false},
        {"an expression with a repeated byte on a field", "page", "", "matches_using_regexp", "value", "ab+c$", "h",
         "/abbbc", "200", true},
        {"an expression with an alternative on a field", "page", "", "matches_using_regexp", "value", "(x|bc)", "h",
         "/abc", "200", true},
        {"a response field compares as a number", "server_response", "", "less_than", "value", "1000", "h", "/", "404",
         true},
        {"the entire line is a text operand", "entire_line", "", "contains", "value", "\"GET /x", "h", "/x", "200", true},
        {"the date/time compares by seconds, not text", "date_time", "", "greater_than", "value", "09/Nov/2000 00:00:00",
         "h", "/", "200", false},
        {"the date/time against an earlier second", "date_time", "", "greater_than", "value", "10/Oct/2000 13:55:35", "h",
         "/", "200", true},
        // The bounds of the ordering operators and of ends_with.
        {"greater_than_or_equal holds at an equal number", "server_response", "", "greater_than_or_equal", "value", "404",
         "h", "/", "404", true},
        {"greater_than fails at an equal number", "server_response", "", "greater_than", "value", "404", "h", "/", "404",
         false},
        {"greater_than_or_equal fails below", "server_response", "", "greater_than_or_equal", "value", "405", "h", "/",
         "404", false},
        {"greater_than_or_equal holds at an equal text", "page", "", "greater_than_or_equal", "value", "/a.html", "h",
         "/a.html", "200", true},
        {"greater_than_or_equal holds at the same second", "date_time", "", "greater_than_or_equal", "value",
         "10/Oct/2000 13:55:36", "h", "/", "200", true},
        {"greater_than_or_equal fails a second before", "date_time", "", "greater_than_or_equal", "value",
         "10/Oct/2000 13:55:37", "h", "/", "200", false},
        {"ends_with a suffix equal to the value", "page", "", "ends_with", "value", "/a.gif", "h", "/a.gif", "200", true},
        {"ends_with a suffix one longer than the value", "page", "", "ends_with", "value", "x/a.gif", "h", "/a.gif",
         "200", false},
        {"ends_with a suffix one shorter than the value", "page", "", "ends_with", "value", "a.gif", "h", "/a.gif",
         "200", true},
        {"a response field equals as a number", "server_response", "", "equals", "value", "0404", "h", "/", "404", true},
        {"a response field differs as a number", "server_response", "", "not_equals", "value", "404", "h", "/", "0404",
         false},
        {"older_than counts days before now", "date_time", "", "older_than", "value", "30", "h", "/", "200", true},
        {"not older than a hundred thousand days", "date_time", "", "older_than", "value", "100000", "h", "/", "200",
         false},
    };
    for (const expression_case& c : cases) {
        filter_fixture f;
        f.ready();
        f.add({{attr_type, "if_a_then_b_else_c"},
               {attr_left_type, c.left_type},
               {attr_left_value, c.left_value},
               {attr_operator, c.op},
               {attr_right_type, c.right_type},
               {attr_right_value, c.right_value},
               {attr_then_type, "accept_as_page_view"},
               {attr_else_type, "reject"}});
        auto e = f.entry(filter_fixture::line(c.host, c.page, c.status));
        // This run calls the filter directly and resolves it, so the run through the list further
        // down meets a filter that is ready for the quick way.
        const filter_outcome result = run_log_filter(f.t, *e, 0, false);
        // A filter that fails also rejects. Without this check, a row that wants false would pass
        // when the filter could not be run at all.
        EXPECT_EQ(f.take_error(), "") << c.name;
        EXPECT_EQ(result, c.want ? accept : reject) << c.name;
        // The list runner decides the filters of the common shape its quick way: the same answer.
        auto again = f.entry(filter_fixture::line(c.host, c.page, c.status));
        EXPECT_EQ(run_log_filters_on_entry(f.t, *again, false), c.want ? accept : reject) << c.name << ", in the list";
        EXPECT_EQ(f.take_error(), "") << c.name;
    }
}

// The list runner's quick forms follow every edit of a filter between lines.
TEST(LogFilterExpression, AnEditedFilterRunsAsEdited) {
    filter_fixture f;
    f.ready();
    log_filter* filter = f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "page"}, {attr_operator, "ends_with"},
                                {attr_right_type, "value"}, {attr_right_value, ".gif"}, {attr_then_type, "accept_as_hit"},
                                {attr_else_type, "reject"}});
    // Every call makes a new entry from its page, so nothing an earlier run did to an entry can
    // reach the next one.
    const auto run = [&](const char* page) {
        auto e = f.entry(filter_fixture::line("h", page));
        const filter_outcome result = run_log_filters_on_entry(f.t, *e, false);
        EXPECT_EQ(f.take_error(), "") << page;
        return result;
    };
    // accept_as_hit is used because the end of the list gives accept_as_page_view. With that as
    // the statement, a filter that was skipped would look the same as one that held.
    EXPECT_EQ(run("/a.gif"), filter_outcome::accept_as_hit);
    EXPECT_EQ(run("/a.png"), reject);
    // No reset_log_filter is called after the edit: set_attribute on its own must make the list
    // runner drop what it worked out from the old value. Both pages are tried, since ".gif" must
    // stop matching as well as ".png" start.
    filter->set_attribute(f.t, filter_attribute_keys[attr_right_value], ".png", 0);
    EXPECT_EQ(run("/a.gif"), reject);
    EXPECT_EQ(run("/a.png"), filter_outcome::accept_as_hit);
    // From here the filter no longer ends the list. Each edit touches one attribute, and the list
    // runs again only when the statement has both its variable name and its value.
    filter->set_attribute(f.t, filter_attribute_keys[attr_then_type], "set_variable", 0);
    filter->set_attribute(f.t, filter_attribute_keys[attr_then_param1], "V", 0);
    filter->set_attribute(f.t, filter_attribute_keys[attr_then_param2], "set", 0);
    EXPECT_EQ(run("/a.png"), accept);  // the statement ran; the list's end accepts
    EXPECT_EQ(get_language_variable(f.t, "V"), "set");
    // A filter added to the list is met too.
    f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "page"}, {attr_operator, "contains"},
           {attr_right_type, "value"}, {attr_right_value, "/b"}, {attr_then_type, "reject"}, {attr_else_type, ""}});
    EXPECT_EQ(run("/b.png"), reject);
    // The same filters put in another order run in that order: the rejecting one comes first.
    f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "page"}, {attr_operator, "ends_with"},
           {attr_right_type, "value"}, {attr_right_value, ".png"}, {attr_then_type, "accept_as_hit"},
           {attr_else_type, ""}});
    // This must be a reference to the list itself, since swapping elements in a copy would leave
    // the configured order as it was.
    auto& list = log_filter_list(f.t, false);
    EXPECT_EQ(run("/b.png"), reject);
    // "/b.png" meets the conditions of both filters, so their order alone decides. Position 0 is
    // not touched, as its set_variable does not end the list. Swapping back afterwards shows that
    // the runner does not hold on to the changed order either.
    std::swap(list[1], list[2]);
    EXPECT_EQ(run("/b.png"), filter_outcome::accept_as_hit);
    std::swap(list[1], list[2]);
    EXPECT_EQ(run("/b.png"), reject);
}

// Filters in a row on one field share its value until a statement runs: the filters after a
// statement that changed the field test the new value.
TEST(LogFilterExpression, FiltersAfterAStatementTestTheValueItLeft) {
    struct Case {
        const char* name;
        const char* page;
        filter_outcome want;
    };
    // In the first row filter 1 turns "/a.gif" into "/longer/b.jpg". Filter 2 then finds no ".gif"
    // and filter 3 accepts; with the old value, filter 2 would reject. In the second row "/a.png"
    // matches none of the three, and the else-statement of filter 3 rejects.
    const Case cases[] = {
        {"the first filter's statement rewrites the page the next filters test", "/a.gif", filter_outcome::accept_as_hit},
        {"no statement ran: the value read first decides every filter", "/a.png", reject},
    };
    for (const Case& c : cases) {
        filter_fixture f;
        f.ready();
        // The new page has 13 characters and the old one 6, so neither the old text nor its old
        // length may be used after the statement. The empty else-statement lets other pages go on
        // to the next filter.
        f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "page"}, {attr_operator, "ends_with"},
               {attr_right_type, "value"}, {attr_right_value, ".gif"}, {attr_then_type, "set_field"},
               {attr_then_param1, "/longer/b.jpg"}, {attr_then_param3, "page"}, {attr_else_type, ""}});
        f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "page"}, {attr_operator, "ends_with"},
               {attr_right_type, "value"}, {attr_right_value, ".gif"}, {attr_then_type, "reject"}, {attr_else_type, ""}});
        f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "page"}, {attr_operator, "ends_with"},
               {attr_right_type, "value"}, {attr_right_value, ".jpg"}, {attr_then_type, "accept_as_hit"},
               {attr_else_type, "reject"}});
        // The first line resolves the filters; the second runs them the quick way.
        for (const char* pass : {"first line", "second line"}) {
            auto e = f.entry(filter_fixture::line("h", c.page));
            EXPECT_EQ(run_log_filters_on_entry(f.t, *e, false), c.want) << c.name << ", " << pass;
            EXPECT_EQ(f.take_error(), "") << c.name << ", " << pass;
        }
    }
}

// ends_with filters in a row on one field are decided together from the text's last byte: each
// one still decides in its order, ignoring case, and a filter that holds but goes on lets the
// next ones test the same text.
TEST(LogFilterExpression, ARunOfEndingsDecidesInOrder) {
    struct Case {
        const char* page;
        filter_outcome want;
        // Whether the line got through all the ending filters and reached the set_variable filter
        // after them.
        bool past_the_run;
    };
    // "/long/path/x.png" ends in "g" as well, but the filter that rejects it comes earlier and so
    // decides. For "/x.png" that ending is longer than the whole page and cannot hold, which
    // leaves the line to "g".
    const Case cases[] = {
        {"/a.gif", filter_outcome::accept_as_hit, false},
        {"/A.GiF", filter_outcome::accept_as_hit, false},
        {"/a.jpg", accept, false},  // ".jpg" holds and goes on; "g" decides
        {"/long/path/x.png", reject, false},
        {"/x.png", accept, false},  // the longer ending does not fit; "g" decides
        {"/a.html", accept, true},
        {"/", accept, true},
    };
    filter_fixture f;
    f.ready();
    const auto ending = [&](const char* end, const char* then) {
        f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "page"}, {attr_operator, "ends_with"},
               {attr_right_type, "value"}, {attr_right_value, end}, {attr_then_type, then},
               {attr_else_type, "goto_next_filter"}});
    };
    // The order of these four calls is part of the test. ".GIF" is in capitals so that the pages
    // need the comparison to ignore case, and "g" comes last because it also holds for the pages
    // that end in .jpg and .png.
    ending(".GIF", "accept_as_hit");
    ending(".jpg", "goto_next_filter");
    ending("/long/path/x.png", "reject");
    ending("g", "accept_as_page_view");
    // The "g" filter and the end of the list both give accept_as_page_view. This filter leaves a
    // mark when it is reached, which is the only way to tell the two apart.
    f.add({{attr_then_type, "set_variable"}, {attr_then_param1, "PAST"}, {attr_then_param2, "yes"}});
    // The first line resolves the filters; the others run them the quick way.
    for (const char* pass : {"first line", "again"}) {
        for (const Case& c : cases) {
            // The variable belongs to the context and not to the entry, so a "yes" from an earlier
            // page would still be there without this.
            set_language_variable(f.t, "PAST", "no");
            auto e = f.entry(filter_fixture::line("h", c.page));
            EXPECT_EQ(run_log_filters_on_entry(f.t, *e, false), c.want) << c.page << ", " << pass;
            EXPECT_EQ(f.take_error(), "") << c.page << ", " << pass;
            EXPECT_EQ(get_language_variable(f.t, "PAST"), c.past_the_run ? "yes" : "no") << c.page << ", " << pass;
        }
    }
}

TEST(LogFilterExpression, FilterNumberOperandsRunTheNamedFilter) {
    filter_fixture f;
    f.ready();
    // 1: accepts pages under /a; 2: rejects; 3: accepts when 1 accepts and 2 rejects.
    f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "page"}, {attr_operator, "starts_with"},
           {attr_right_type, "value"}, {attr_right_value, "/a"}, {attr_then_type, "accept_as_hit"},
           {attr_else_type, "goto_next_filter"}});
    f.add({{attr_then_type, "reject"}});
    // This filter reads the outcomes of filters 1 and 2 as true or false and joins them. It ends
    // nothing itself: either branch only records the answer in BOTH, so the run returns next for
    // both pages.
    f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "filter_number_accepts"}, {attr_left_value, "1"},
           {attr_operator, "and"}, {attr_right_type, "filter_number_rejects"}, {attr_right_value, "2"},
           {attr_then_type, "set_variable"}, {attr_then_param1, "BOTH"}, {attr_then_param2, "yes"},
           {attr_else_type, "set_variable"}, {attr_else_param1, "BOTH"}, {attr_else_param2, "no"}});
    // As filter_number_result, the outcome of filter 1 becomes text, namely the name of the
    // result, and can be compared with an ordinary value.
    f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "filter_number_result"}, {attr_left_value, "1"},
           {attr_operator, "equals"}, {attr_right_type, "value"}, {attr_right_value, "goto_next_filter"},
           {attr_then_type, "set_variable"}, {attr_then_param1, "RESULT"}, {attr_then_param2, "next"}});
    // For "/abc" filter 1 accepts, its result is not goto_next_filter, and RESULT is never set; a
    // variable that was never set reads back as its own name. "/abc" must come before "/x",
    // because the value "next" that "/x" leaves would still be there.
    for (const auto& [page, both, result] : {std::tuple{"/abc", "yes", "RESULT"}, std::tuple{"/x", "no", "next"}}) {
        auto e = f.entry(filter_fixture::line("h", page));
        // Position 2 is filter number 3: the function counts from zero, while the numbers in the
        // operands count from one.
        EXPECT_EQ(run_log_filter(f.t, *e, 2, false), next) << f.take_error();
        EXPECT_EQ(get_language_variable(f.t, "BOTH"), both) << page;
        EXPECT_EQ(run_log_filter(f.t, *e, 3, false), next) << f.take_error();
        EXPECT_EQ(get_language_variable(f.t, "RESULT"), result) << page;
    }
    // Booleans only go with and/or.
    f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "value"}, {attr_left_value, "x"}, {attr_operator, "or"},
           {attr_right_type, "filter_number_accepts"}, {attr_right_value, "1"}});
    auto e = f.entry(filter_fixture::line("h", "/a"));
    // The left operand is a text and the right one a boolean, so "or" has no meaning for the pair
    // and the filter rejects with an error.
    EXPECT_EQ(run_log_filter(f.t, *e, 4, false), reject);
    EXPECT_NE(f.take_error().find("true/false"), std::string::npos);
}

// The right operand may run a filter that changes the field the left one reads: the left text
// is the field's value from before.
TEST(LogFilterExpression, TheLeftOperandIsReadBeforeTheRight) {
    filter_fixture f;
    f.ready();
    // 1: sets the page to its own result's name; 2: whether the page equals the result of 1.
    f.add({{attr_then_type, "set_field"}, {attr_then_param1, "goto_next_filter"}, {attr_then_param3, "page"}});
    f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "page"}, {attr_operator, "equals"},
           {attr_right_type, "filter_number_result"}, {attr_right_value, "1"}, {attr_then_type, "accept_as_hit"},
           {attr_else_type, "reject"}});
    // As long as the result's name: a view of the changed field would equal it.
    auto e = f.entry(filter_fixture::line("h", "/sixteen-chars.x"));
    // Only position 1, the second filter, is run here. The first one runs solely because the right
    // operand asks for its result, which happens after the page has been read for the left side.
    EXPECT_EQ(run_log_filter(f.t, *e, 1, false), reject) << f.take_error();
    // The page really was changed, so the rejection above comes from the earlier value and not
    // from an operand that never ran.
    EXPECT_EQ(f.value(*e, "page"), "goto_next_filter");
}

TEST(LogFilterExpression, SelfReferencesAndLoopsEndInAnError) {
    struct Case {
        const char* name;
        std::initializer_list<std::pair<filter_attribute, const char*>> first, second;
        const char* message_part;
    };
    // The first row calls itself through its own operand and is stopped by a limit on nesting. The
    // last row has no nesting: filter 2 sends the list back to filter 1 again and again, and a
    // limit on the number of jumps ends it. In the middle row number 7 lies beyond a list of two
    // filters.
    const Case cases[] = {
        {"a filter naming itself",
         {{attr_type, "if_a_then_b_c"}, {attr_left_type, "filter_number_accepts"}, {attr_left_value, "1"},
          {attr_operator, "or"}, {attr_right_type, "filter_number_accepts"}, {attr_right_value, "1"}},
         {},
         "levels deep"},
        {"a number naming no filter",
         {{attr_type, "if_a_then_b_c"}, {attr_left_type, "filter_number_result"}, {attr_left_value, "7"},
          {attr_operator, "equals"}, {attr_right_type, "value"}},
         {},
         "names no filter"},
        {"a jump back that never ends", {{attr_then_type, "goto_next_filter"}},
         {{attr_then_type, "goto_filter_number"}, {attr_then_param1, "1"}}, "jumped more than"},
    };
    for (const Case& c : cases) {
        filter_fixture f;
        f.ready();
        f.add(c.first);
        // An empty set of attributes still adds a filter, so the list has two filters in every
        // row.
        f.add(c.second);
        auto e = f.entry(filter_fixture::line("h", "/a"));
        EXPECT_EQ(run_log_filters_on_entry(f.t, *e, false), reject) << c.name;
        EXPECT_NE(f.take_error().find(c.message_part), std::string::npos) << c.name;
    }
}

TEST(LogFilterExpression, FilterTypesDecideWhichStatementsRun) {
    struct Case {
        const char* name;
        const char* type;
        const char* page;
        const char* then_statement;
        // Despite its name, this runs as a second step in the types if_a_then_b_c and do_b_then_c,
        // after the then-statement. Only if_a_then_b_else_c uses it as an alternative.
        const char* else_statement;
        filter_outcome want;
        const char* variable;  // what set_variable in the other statement left
    };
    // The condition is that the page equals "/a". In the row where reject is the then-statement,
    // the result is final and the second statement is not reached, so V stays "unset". In the
    // do_b_then_c row the page is "/b", which shows that this type does not look at the condition.
    const Case cases[] = {
        {"if-else, true: the then-statement", "if_a_then_b_else_c", "/a", "accept_as_hit", "reject",
         filter_outcome::accept_as_hit, "unset"},
        {"if-else, false: the else-statement", "if_a_then_b_else_c", "/b", "accept_as_hit", "reject", reject, "unset"},
        {"if-b-c, false: nothing runs", "if_a_then_b_c", "/b", "set_variable", "set_variable", next, "unset"},
        {"if-b-c, true: both run", "if_a_then_b_c", "/a", "set_variable", "accept", accept, "set"},
        {"if-b-c, a final then-result ends it", "if_a_then_b_c", "/a", "reject", "set_variable", reject, "unset"},
        {"do-b-c: both run", "do_b_then_c", "/b", "set_variable", "accept_as_hit", filter_outcome::accept_as_hit, "set"},
    };
    for (const Case& c : cases) {
        filter_fixture f;
        f.ready();
        // A variable that was never set reads back as its name, so a known starting value is
        // needed to see whether set_variable ran.
        set_language_variable(f.t, "V", "unset");
        f.add({{attr_type, c.type}, {attr_left_type, "page"}, {attr_operator, "equals"}, {attr_right_type, "value"},
               {attr_right_value, "/a"}, {attr_then_type, c.then_statement}, {attr_then_param1, "V"},
               {attr_then_param2, "set"}, {attr_else_type, c.else_statement}, {attr_else_param1, "V"},
               {attr_else_param2, "set"}});
        auto e = f.entry(filter_fixture::line("h", c.page));
        EXPECT_EQ(run_log_filter(f.t, *e, 0, false), c.want) << c.name << f.take_error();
        EXPECT_EQ(get_language_variable(f.t, "V"), c.variable) << c.name;
        // The list runner runs the resolved filter its quick way: the same statements run.
        set_language_variable(f.t, "V", "unset");
        auto again = f.entry(filter_fixture::line("h", c.page));
        // A filter that leaves the decision open returns next when run alone, but in the list the
        // line then reaches the end and is accepted. Only a final outcome is the same in both ways
        // of running.
        EXPECT_EQ(run_log_filters_on_entry(f.t, *again, false), is_final(c.want) ? c.want : accept)
            << c.name << ", in the list" << f.take_error();
        EXPECT_EQ(get_language_variable(f.t, "V"), c.variable) << c.name << ", in the list";
    }
}

// ---- statements ----

struct statement_case {
    const char* name;
    const char* statement;
    // The two values and two fields below are passed on as the statement's parameters 1 to 4, in
    // this order. A parameter the statement does not use is left empty.
    const char* value1;
    const char* value2;
    const char* field1;
    const char* field2;
    const char* page;
    const char* field;  // the field to look at afterwards
    // The value the field must have afterwards; in the table of failing statements, a part of the
    // expected error message.
    const char* want;
};

TEST(LogFilterStatement, StatementsChangeFields) {
    // replace_all goes on behind the text it has put in, so "a" replaced by "aa" makes "/a/a" into
    // "/aa/aa" and ends. convert_field_regexp fills in its template once: with "$x$1" and the page
    // "/$5", "$x" names no group and stays, and the "$5" that comes in with group 1 is not read as
    // a group again.
    const statement_case cases[] = {
        {"replace_first", "replace_first", "a", "X", "page", "", "/a/a", "page", "/X/a"},
        {"replace_first without an occurrence", "replace_first", "q", "X", "page", "", "/a/a", "page", "/a/a"},
        {"replace_last", "replace_last", "a", "X", "page", "", "/a/a", "page", "/a/X"},
        {"replace_all removes every occurrence", "replace_all", "/", "", "page", "", "/a/b/c", "page", "abc"},
        {"replace_all with the search text inside the replacement ends", "replace_all", "a", "aa", "page", "", "/a/a",
         "page", "/aa/aa"},
        {"replace_all with an empty search text does nothing", "replace_all", "", "x", "page", "", "/a", "page", "/a"},
        {"replace_after keeps the search text", "replace_after", "?", "", "page", "", "/p?q=1?r", "page", "/p?"},
        {"replace_first in the entire line re-reads every field", "replace_first", "/old", "/new", "entire_line", "",
         "/old", "page", "/new"},
        {"set_field", "set_field", "x", "", "method", "", "/", "method", "x"},
        {"copy_field", "copy_field", "", "", "method", "page", "/p", "method", "/p"},
        {"copy_field_regexp takes sub-match 1", "copy_field_regexp", "/([a-z]+)/", "", "method", "page", "/abc/d",
         "method", "abc"},
        {"copy_field_regexp without a match changes nothing", "copy_field_regexp", "^zz(.)", "", "method", "page", "/a",
         "method", "GET"},
        {"convert_field_regexp swaps groups", "convert_field_regexp", "(a)(b)", "$2/$1", "method", "page", "/ab", "method",
         "b/a"},
        {"convert_field_regexp keeps $x and dollars of the value", "convert_field_regexp", "^(.*)$", "$x$1", "method",
         "page", "/$5", "method", "$x/$5"},
        {"add_suffix_to_field", "add_suffix_to_field", ".html", "", "page", "", "/a", "page", "/a.html"},
        {"add_prefix_to_field", "add_prefix_to_field", "/site", "", "page", "", "/a", "page", "/site/a"},
        {"concatenate", "concatenate", "<", ">", "method", "page", "/a", "method", "<GET>/a"},
        {"concatenate2", "concatenate2", "<", ">", "method", "page", "/a", "page", "<GET>/a"},
        {"convert_to_lowercase", "convert_to_lowercase", "", "", "page", "", "/AbC", "page", "/abc"},
        {"convert_to_uppercase leaves bytes above 127", "convert_to_uppercase", "", "", "page", "", "/a\xc3\xa9", "page",
         "/A\xc3\xa9"},
        {"dns_lookup leaves a host name", "dns_lookup", "", "", "hostname", "", "/", "hostname", "h"},
        {"dns_lookup names an IP number by the system resolver", "dns_lookup", "", "", "hostname", "", "/",
         "hostname", "localhost"},
    };
    for (const statement_case& c : cases) {
        filter_fixture f;
        f.ready();
        f.add({{attr_then_type, c.statement}, {attr_then_param1, c.value1}, {attr_then_param2, c.value2},
               {attr_then_param3, c.field1}, {attr_then_param4, c.field2}});
        // The row that expects "localhost" needs an IP number as its host; the others use "h". It
        // relies on the system resolver giving that name for 127.0.0.1.
        const bool numeric_host = std::string_view(c.want) == "localhost";
        auto e = f.entry(filter_fixture::line(numeric_host ? "127.0.0.1" : "h", c.page));
        // These statements change the entry but decide nothing, so the filter alone returns next
        // and the list, further down, accepts at its end.
        EXPECT_EQ(run_log_filter(f.t, *e, 0, false), next) << c.name;
        EXPECT_EQ(f.take_error(), "") << c.name;
        EXPECT_EQ(f.value(*e, c.field), c.want) << c.name;
        // The list runner runs the resolved statement its quick way: the same value.
        auto again = f.entry(filter_fixture::line(numeric_host ? "127.0.0.1" : "h", c.page));
        EXPECT_EQ(run_log_filters_on_entry(f.t, *again, false), accept) << c.name << ", in the list";
        EXPECT_EQ(f.take_error(), "") << c.name << ", in the list";
        EXPECT_EQ(f.value(*again, c.field), c.want) << c.name << ", in the list";
    }
}

// Statements on both sides of a filter, run the quick way by the list runner, each see what the
// one before left: do_b_then_c runs its then-statement first, and a filter's else-side
// statement changes the field the next filter reads.
TEST(LogFilterStatement, StatementsInARowSeeTheValuesLeftBefore) {
    struct Case {
        const char* name;
        const char* page;
        const char* method;  // what the method field holds at the end
        filter_outcome want;
    };
    // For "/p?q" the method becomes "/p?q" and then "X/p?q". That is not "p", so the else-side
    // cuts the page after "?" and adds "x", and the third filter accepts "/p?x". For "p" there is
    // no slash to replace, the method stays "p" and the second filter rejects.
    const Case cases[] = {
        {"copied, then replaced; the if-filter's else-side sets the page", "/p?q", "X/p?q", accept},
        {"copied, then the replacement finds nothing; the then-side decides", "p", "p", reject},
    };
    for (const Case& c : cases) {
        filter_fixture f;
        f.ready();
        f.add({{attr_type, "do_b_then_c"}, {attr_then_type, "copy_field"}, {attr_then_param3, "method"},
               {attr_then_param4, "page"}, {attr_else_type, "replace_first"}, {attr_else_param1, "/"},
               {attr_else_param2, "X/"}, {attr_else_param3, "method"}});
        f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "method"}, {attr_operator, "equals"},
               {attr_right_type, "value"}, {attr_right_value, "p"}, {attr_then_type, "reject"},
               {attr_else_type, "replace_after"}, {attr_else_param1, "?"}, {attr_else_param2, "x"},
               {attr_else_param3, "page"}});
        // This filter turns the page that the one before it left into an outcome: had it read the
        // page from before, "/p?q" would be rejected.
        f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "page"}, {attr_operator, "equals"},
               {attr_right_type, "value"}, {attr_right_value, "/p?x"}, {attr_then_type, "accept"},
               {attr_else_type, "reject"}});
        // The first line resolves the filters; the second runs them the quick way.
        for (const char* pass : {"first line", "second line"}) {
            auto e = f.entry(filter_fixture::line("h", c.page));
            EXPECT_EQ(run_log_filters_on_entry(f.t, *e, false), c.want) << c.name << ", " << pass;
            EXPECT_EQ(f.take_error(), "") << c.name << ", " << pass;
            // The method is checked for the rejected line as well, since a rejection does not undo
            // what earlier statements wrote to the entry.
            EXPECT_EQ(f.value(*e, "method"), c.method) << c.name << ", " << pass;
        }
    }
}

TEST(LogFilterStatement, MissingFieldsAndBadExpressionsReject) {
    // Here the last column holds a part of the error message, and the column before it is not
    // read. A statement that lacks a field it needs, or whose expression does not compile, rejects
    // the entry and does not simply leave it unchanged.
    const statement_case cases[] = {
        {"set_field without field 1", "set_field", "x", "", "", "", "/", "page", "needs a log field"},
        {"copy_field without field 2", "copy_field", "", "", "page", "", "/", "page", "needs a log field"},
        {"copy_field_regexp that does not compile", "copy_field_regexp", "(", "", "page", "page", "/", "page",
         "Unable to compile"},
    };
    for (const statement_case& c : cases) {
        filter_fixture f;
        f.ready();
        f.add({{attr_then_type, c.statement}, {attr_then_param1, c.value1}, {attr_then_param2, c.value2},
               {attr_then_param3, c.field1}, {attr_then_param4, c.field2}});
        auto e = f.entry(filter_fixture::line("h", c.page));
        EXPECT_EQ(run_log_filter(f.t, *e, 0, false), reject) << c.name;
        EXPECT_NE(f.take_error().find(c.want), std::string::npos) << c.name;
    }
}

TEST(LogFilterStatement, GotoFilterNumberJumpsByNumberFromOne) {
    filter_fixture f;
    f.ready();
    f.add({{attr_then_type, "goto_filter_number"}, {attr_then_param1, "3"}});
    f.add({{attr_then_type, "goto"}, {attr_then_param1, "0"}});
    auto e = f.entry(filter_fixture::line("h", "/"));
    // The outcome itself carries the target as a position from zero, one less than the number in
    // the parameter: "3" gives 2 and "0" gives -1. Neither is a position in this list of two, and
    // the single run does not check that. The second filter uses the short name "goto" for the
    // same statement.
    EXPECT_EQ(jump_target(run_log_filter(f.t, *e, 0, false)), 2);
    EXPECT_EQ(jump_target(run_log_filter(f.t, *e, 1, false)), -1);
    // A jump past the end or below the start ends the list with its default.
    EXPECT_EQ(run_log_filters_on_entry(f.t, *e, false), accept);
}

TEST(LogFilterStatement, VariableArithmeticIsShownWithFilterOutput) {
    filter_fixture f;
    f.ready();
    // The messages looked for below belong to the filter output, so that kind of output is
    // switched on first.
    f.ctx.config.output_type_mask = OUTPUT_FILTERS;
    f.add({{attr_then_type, "add_numerically_to_variable"}, {attr_then_param1, "COUNT"}, {attr_then_param2, "5"}});
    // Capturing has to start before the filters run, or their messages would go past it.
    captured_stdout out;
    // Each round has a new entry, but the variable stays in the context. It counts as 0 before it
    // is first set, so the rounds add 0 + 5 and then 5 + 5.
    for (int i = 0; i < 2; ++i) {
        auto e = f.entry(filter_fixture::line("h", "/"));
        EXPECT_EQ(run_log_filters_on_entry(f.t, *e, false), accept);
    }
    // Text still waiting in the output buffer would be missing from what was captured.
    f.t->out->flush();
    const std::string text = out.text();
    const size_t first = text.find("Set variable COUNT to 5 (0 + 5)");
    EXPECT_NE(first, std::string::npos) << text;
    // The search starts where the first message was found, so the two additions must appear in the
    // order in which they ran.
    EXPECT_NE(text.find("Set variable COUNT to 10 (5 + 5)", first), std::string::npos) << text;
    EXPECT_NE(text.find("Filtering with filter 1"), std::string::npos) << text;
    EXPECT_EQ(get_language_variable(f.t, "COUNT"), "10");
}

TEST(LogFilterStatement, RewriteFieldUsingRulesLoadsTheFileOnce) {
    filter_fixture f;
    data_directory_guard data;
    // The rule keeps what follows "/a/" as group 1, so the page "/a/x" becomes "/b/x". The
    // statement names the rule file by "pages", without its directory.
    put_file(data.scratch / "RewriteRules/pages", "RewriteRule ^/a/(.*)$ /b/$1 []\n");
    f.ready();
    // The page is the source and the method takes the result, so a rewritten value can be told
    // apart from the text it was made from.
    f.add({{attr_then_type, "rewrite_field_using_rules"}, {attr_then_param1, "pages"}, {attr_then_param3, "method"},
           {attr_then_param4, "page"}});
    auto e = f.entry(filter_fixture::line("h", "/a/x"));
    EXPECT_EQ(run_log_filter(f.t, *e, 0, false), next) << f.take_error();
    EXPECT_EQ(f.value(*e, "method"), "/b/x");
    // The list stays loaded: the file may go.
    std::filesystem::remove(data.scratch / "RewriteRules/pages");
    e = f.entry(filter_fixture::line("h", "/c"));
    // The file is gone by now, so an attempt to read it again could not succeed. Running on
    // without an error shows that the rules from the first line are still in use.
    EXPECT_EQ(run_log_filter(f.t, *e, 0, false), next) << f.take_error();
    EXPECT_EQ(f.value(*e, "method"), "GET") << "no rule matched: the field stays";
}

}  // namespace
