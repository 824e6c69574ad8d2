// The option table's data, its lookups, the obsolete option words and the default configuration.
#include "config/option_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/check_config_error.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "config/read_config_file.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/test_context.h"

namespace {

// Gathers shortcuts in a set, so two definitions that share one count once and the order of the
// table is lost. The test is a plain function pointer: a lambda passed here must not capture
// anything.
std::set<std::string> shortcuts_where(bool (*test)(const option_definition&)) {
    std::set<std::string> result;
    for (const option_definition& def : option_definitions())
        if (test(def)) result.insert(def.shortcut);
    return result;
}

// The default configuration, each line cut into tokens by the configuration tokenizer.
std::vector<std::vector<std::string>> default_config_lines(thread_struct* t) {
    // The text is cut at newlines first and each piece is tokenized alone. This keeps the option
    // name as the first token of its own list, which one run over the whole text would not show.
    std::vector<std::vector<std::string>> lines;
    const std::string_view text = default_config_text();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text. The start then moves one past
        // the size, which ends the loop.
        if (end == std::string_view::npos) end = text.size();
        const std::string line(text.substr(start, end - start));
        start = end + 1;
        config_token_list tokens;
        EXPECT_TRUE(tokenize_config_text(t, line.c_str(), default_config_source, CONFIG_MODE_DEFAULTS, tokens))
            << line;
        // Lines that give no tokens are dropped, so a returned line has at least one token and
        // callers may read line[0] unchecked.
        if (tokens.empty()) continue;
        lines.emplace_back();
        // The tokens are copied into strings of their own because the token list dies at the end
        // of this pass.
        for (const sstring& token : tokens) lines.back().emplace_back(token.view());
    }
    return lines;
}

TEST(OptionTable, HoldsEveryOptionWithItsProtectionAndTemplates) {
    // The total of 240 is also used as a bare number further down, as the first index past the
    // definitions and as the place where the slice instances begin. Adding an option means
    // changing those places as well.
    ASSERT_EQ(option_definitions().size(), 240u);
    // Leaves out the options with the wider flag, which are compared by name below. The two groups
    // cannot overlap, so a newly protected option changes either this count or that list.
    EXPECT_EQ(shortcuts_where([](const option_definition& d) { return d.protected_flag && !d.protected_wider; }).size(),
              41u);
    // Protected for web users beyond the table's own flags: access control, written or read paths,
    // log sources and filters, mail, page head and foot.
    const std::set<std::string> wider = {"cvsp", "rp",  "avtr", "hium", "sm",  "ghtd", "ltwp",
                                         "incf", "ssd", "laid", "lf",   "lpf", "ssh",  "vea",
                                         "ra",   "aea", "ph",   "pf",   "lst", "urefls", "plss", "sha"};
    EXPECT_EQ(shortcuts_where([](const option_definition& d) { return d.protected_wider; }), wider);
    // The wider flag adds to the plain one and does not replace it: an option that has the first
    // without the second fails here.
    for (const option_definition& def : option_definitions())
        if (def.protected_wider) {
            EXPECT_TRUE(def.protected_flag) << def.long_name;
        }

    std::vector<std::string> templates;
    for (const option_definition& def : option_definitions())
        if (def.is_template) templates.push_back(def.long_name);
    // Compared as a vector, so the order of the templates in the table counts here, unlike in the
    // set comparisons around it.
    EXPECT_EQ(templates, (std::vector<std::string>{"log_field_index", "get_hits", "pie_chart_slice_color"}));

    const std::set<std::string> starts_true = {"nluin", "olulin", "ed",   "sfi",   "shmaav",
                                               "ssciib", "luin",  "utfd", "luinbf"};
    EXPECT_EQ(shortcuts_where([](const option_definition& d) { return d.starts_true; }), starts_true);
    EXPECT_EQ(shortcuts_where([](const option_definition& d) { return d.group == 11; }),
              std::set<std::string>{"pcsc"});
}

// Counts the options of each category and compares with a fixed list. The 25 expected numbers add
// up to 240, the size of the table, so moving an option between categories changes two of them and
// adding one changes a single number and the total.
TEST(OptionTable, CategoriesHoldTheirOptions) {
    // Options per category 1 .. 25.
    const int want[option_category_count] = {4, 18, 11, 1, 2, 20, 3, 5, 1, 1, 7, 20, 1,
                                             5, 16, 12, 1, 11, 6, 6, 5, 15, 21, 17, 31};
    int count[option_category_count] = {};
    for (const option_definition& def : option_definitions()) {
        // Categories start at 1 and the array at 0. These two checks must stay fatal and come
        // before the increment, since a category of 0 or 26 would write outside the array.
        ASSERT_GE(def.category, 1);
        ASSERT_LE(def.category, option_category_count);
        ++count[def.category - 1];
    }
    for (int i = 0; i < option_category_count; ++i) EXPECT_EQ(count[i], want[i]) << option_category_word(i + 1);
    EXPECT_STREQ(option_category_word(1), "global_server");
    EXPECT_STREQ(option_category_word(9), "database_fields");
    EXPECT_STREQ(option_category_word(25), "obsolete");
    // One past the last category gives an empty word and not a null pointer, so the result can be
    // compared or printed as it is.
    EXPECT_STREQ(option_category_word(26), "");
}

// Counts names exactly as written. Long names must differ throughout, while the shortcut lfi must
// occur exactly twice: removing one of the two fails as surely as adding a third. A lookup of lfi
// settles on log_field_info, as the lookup test below shows.
TEST(OptionTable, NamesAreUniqueButForTheSharedLfi) {
    std::map<std::string, int> longs, shorts;
    for (const option_definition& def : option_definitions()) {
        ++longs[def.long_name];
        ++shorts[def.shortcut];
    }
    for (const auto& [name, n] : longs) EXPECT_EQ(n, 1) << name;
    for (const auto& [name, n] : shorts) EXPECT_EQ(n, name == "lfi" ? 2 : 1) << name;
}

// Pins a few positions spread over the table. Inserting an option in the middle shifts the later
// ones, so server_hostname_aliases would no longer be at 239; an option added at the end leaves
// these rows alone but breaks the check of index 240.
TEST(OptionTable, KeepsTheDefinitionOrder) {
    struct Case { size_t index; const char* long_name; };
    const Case cases[] = {
        {0, "vorivirezirevav_directory"},   {5, "web_server_port"},  {36, "log_parsing_filters"},
        {46, "log_field_info"},             {70, "log_field_index"}, {99, "read_from_config_file"},
        {120, "pie_chart_slice_color"},     {236, "share_bar_box_images"}, {237, "database_lock_wait_seconds"}, {238, "track_all_fields_day_by_day"},
        {239, "server_hostname_aliases"},
    };
    for (const Case& c : cases) EXPECT_STREQ(option_definition_at(c.index).long_name, c.long_name) << c.index;
    // An index equal to the number of options yields a definition with an empty name, so the
    // caller gets a usable reference even past the end.
    EXPECT_STREQ(option_definition_at(240).long_name, "");
}

TEST(OptionTable, DefinitionsCarryKindsLimitsAndDefaults) {
    struct Case {
        const char* name;
        int category, group;
        std::vector<value_kind> kinds;
        int32_t minimum, maximum;  // of the first value
        std::vector<std::string> defaults;
        option_section section;
    };
    using k = value_kind;
    // These two stand for no limit. A lower bound alone, as for web_server_port, keeps the open
    // upper one: minimum 0, maximum hi.
    const int32_t lo = no_integer_minimum, hi = no_integer_maximum;
    const Case cases[] = {
        {"web_server_port", 1, 17, {k::integer}, 0, hi, {"8987"}, option_section::none},
        {"max_cpu_usage_percent", 3, 5, {k::integer}, 1, 100, {"100"}, option_section::none},
        {"administrative_bar_color", 3, 5, {k::integer, k::integer, k::integer}, 0, 255, {"247", "201", "131"},
         option_section::none},
        {"light_direction_vector", 18, 3, {k::integer, k::integer, k::integer}, lo, hi, {"-2", "-3", "4"},
         option_section::none},
        {"database_directory_permissions", 2, 17, {k::permissions}, lo, hi, {"1755"}, option_section::none},
        {"database_write_buffer_size", 12, 17, {k::size}, lo, hi, {"10M"}, option_section::none},
        {"database_directory", 12, 17, {k::pathname}, lo, hi, {""}, option_section::none},
        {"reject_entries_before", 8, 17, {k::string}, lo, hi, {"01/Jan/1970 00:00:00"}, option_section::none},
        {"view_email_subject", 22, 17, {k::string}, lo, hi, {"{CONFIG_NAME}: {VIEW_TO_SEND_BY_EMAIL}"},
         option_section::none},
        {"return_address", 22, 17, {k::string}, lo, hi, {"user@domain"}, option_section::none},
        {"number_thousands_divider", 18, 17, {k::string}, lo, hi, {","}, option_section::none},
        {"require_password", 20, 17, {k::boolean}, lo, hi, {"f"}, option_section::none},
        {"print_subitems", 23, 17, {k::boolean, k::string}, lo, hi, {"false", "path"}, option_section::none},
        {"pie_chart_slice_color", 16, 11, {k::integer, k::integer, k::integer, k::integer}, 0, hi, {},
         option_section::none},
        {"statistics_font", 17, 3, {k::string, k::string, k::integer, k::boolean, k::boolean, k::string}, lo, hi,
         {}, option_section::statistics_fonts},
        {"log_field_index", 5, 14,
         {k::integer, k::string, k::string, k::string, k::integer, k::integer, k::string, k::boolean, k::boolean,
          k::string, k::string, k::string, k::string},
         0, hi, {}, option_section::log_fields},
        {"log_source_url", 4, 0, {k::string}, lo, hi, {}, option_section::log_sources},
        {"log_filters", 8, 7, {}, lo, hi, {}, option_section::log_filters},
        {"database_field_info", 9, 13, {}, lo, hi, {}, option_section::database_fields},
        {"skip_log_entries", 25, 17, {k::integer}, 0, hi, {"0"}, option_section::none},
    };
    // A row is looked up by its long name and compared field by field. The trace puts the option's
    // name into the failure messages, which otherwise show just the differing numbers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const option_definition* def = find_option_definition(c.name);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->category, c.category);
        EXPECT_EQ(def->group, c.group);
        EXPECT_EQ(def->section, c.section);
        // Must stop the test when the counts differ, because the loop below reads the expected
        // kinds by the definition's own count and would run past the end of a shorter list.
        ASSERT_EQ(def->value_count, static_cast<int>(c.kinds.size()));
        for (int i = 0; i < def->value_count; ++i) EXPECT_EQ(def->values[i].kind, c.kinds[i]) << i;
        // An option without values, such as log_filters, has no first value to compare, so the
        // limits written in its row are not looked at. For the others just the first value's
        // limits are checked, even where several follow.
        if (def->value_count > 0) {
            EXPECT_EQ(def->values[0].minimum, c.minimum);
            EXPECT_EQ(def->values[0].maximum, c.maximum);
        }
        // Builds the list from the definition's pointer and count. print_subitems, for example,
        // has two kinds and gives false and path; pie_chart_slice_color has four kinds but no
        // defaults, so the list is empty.
        std::vector<std::string> defaults(def->default_values, def->default_values + def->default_count);
        EXPECT_EQ(defaults, c.defaults);
    }
    // Section defaults stay configuration text for their readers.
    EXPECT_STREQ(find_option_definition("crg")->default_text, "xref_groups_end");
    EXPECT_STREQ(find_option_definition("vi")->default_text, "standard view_end");
    EXPECT_STREQ(find_option_definition("lsu")->default_text, "\"\"");
    // No default text is a null pointer, which differs from a default that is present but short,
    // as for lsu. The default configuration tests branch on this difference.
    EXPECT_EQ(find_option_definition("lf")->default_text, nullptr);
}

// Both kinds of name go through the same lookup and letter case is ignored. A name must match in
// full: web_server_por, one letter short, finds nothing.
TEST(OptionTable, LooksUpLongNamesAndShortcutsInAnyCase) {
    struct Case { const char* word; const char* want; };
    const Case cases[] = {
        {"web_server_port", "web_server_port"}, {"Web_Server_Port", "web_server_port"},
        {"WSP", "web_server_port"},             {"wsp", "web_server_port"},
        {"lfi", "log_field_info"},              {"LOG_FIELD_INDEX", "log_field_index"},
        {"cv", "count_visitors"},               {"frobnicate", nullptr},
        {"", nullptr},                          {"web_server_por", nullptr},
    };
    for (const Case& c : cases) {
        const option_definition* def = find_option_definition(c.word);
        // A null expectation marks a word that must not be found. The two lookups report this
        // differently, one with a null pointer and the other with -1.
        if (!c.want) {
            EXPECT_EQ(def, nullptr) << c.word;
            EXPECT_EQ(find_option_definition_index(c.word), -1) << c.word;
            continue;
        }
        ASSERT_NE(def, nullptr) << c.word;
        EXPECT_STREQ(def->long_name, c.want);
        // Compares addresses and not contents, so the index and the pointer must lead to the very
        // same entry of the table.
        EXPECT_EQ(&option_definition_at(static_cast<size_t>(find_option_definition_index(c.word))), def);
    }
}

TEST(OptionTable, ParserRefusesDamagedLines) {
    // A sound row of nine columns parted by tabs, with a dash for an empty one. The first seven
    // are long name, shortcut, category, group, value kinds, section and defaults; the damaged
    // rows below are short rows of the same form, each broken in one respect.
    const std::string good = "web_server_port\twsp\t1\t17\tinteger >= 0\t-\t8987\tyes\t-\n";
    struct Case { const char* why; std::string text; const char* error_part; };
    const Case cases[] = {
        {"missing column", "wsp\tx\t1\t17\tinteger\t-\t8987\tyes\n", "expected 9 columns"},
        {"unknown kind", "a\tb\t1\t0\tnumber\t-\t1\t-\t-\n", "unknown value kind"},
        {"reversed limits", "a\tb\t1\t0\tinteger 5-1\t-\t1\t-\t-\n", "bad limits"},
        {"limits on text", "a\tb\t1\t0\ttext 1-2\t-\tx\t-\t-\n", "no integer"},
        {"default short of values", "a\tb\t1\t0\t3 x integer\t-\t1 2\t-\t-\n", "gives 2 values for 3"},
        {"category out of range", "a\tb\t26\t0\ttext\t-\tx\t-\t-\n", "bad category"},
        {"capital in a name", "A\tb\t1\t0\ttext\t-\tx\t-\t-\n", "bad option name"},
        {"starts_true on text", "a\tb\t1\t0\ttext\t-\tx\t-\tstarts_true\n", "no single boolean"},
        {"too many values", "a\tb\t1\t0\t14 x text\t-\t-\t-\t-\n", "too many values"},
        {"unknown section", "a\tb\t1\t0\t-\tcolumns\t-\t-\t-\n", "unknown section"},
    };
    for (const Case& c : cases) {
        option_table_data data;
        std::string error;
        EXPECT_FALSE(parse_option_definitions("# comment\n" + good + c.text, data, error)) << c.why;
        EXPECT_NE(error.find("line 3: "), std::string::npos) << c.why << ": " << error;
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.why << ": " << error;
    }
    option_table_data data;
    std::string error;
    // Between the two rows stands a line holding nothing but a carriage return, which must pass as
    // blank. The same row twice is accepted and gives two options: the parser does not look for
    // repeated names, which is left to the uniqueness test above.
    ASSERT_TRUE(parse_option_definitions(good + "\r\n" + good, data, error)) << error;
    EXPECT_EQ(data.options.size(), 2u);
}

TEST(ObsoleteWords, TableHoldsConvertedSeparatorAndIgnoredWords) {
    std::map<obsolete_action, int> count;
    // Indexing the map creates a missing count as 0, so an action that no word uses shows up below
    // as a wrong number. The expected numbers make 150 words in all.
    for (const obsolete_word& word : obsolete_words()) ++count[word.action];
    EXPECT_EQ(count[obsolete_action::convert], 6);
    EXPECT_EQ(count[obsolete_action::separator], 3);
    EXPECT_EQ(count[obsolete_action::ignore], 141);

    for (const obsolete_word& word : obsolete_words()) {
        // A word that also names an option would never reach this table.
        EXPECT_EQ(find_option_definition(word.long_name), nullptr) << word.long_name;
        // A word may have no shortcut; an empty one is not looked up.
        if (*word.shortcut) {
            EXPECT_EQ(find_option_definition(word.shortcut), nullptr) << word.shortcut;
        }
        if (word.action == obsolete_action::convert) {
            // A converted word must lead to an existing option. The lookup would also accept a
            // long name or other letter case, so the comparison after it insists that the target
            // is written exactly as the option's shortcut.
            const option_definition* target = find_option_definition(word.target);
            ASSERT_NE(target, nullptr) << word.long_name;
            EXPECT_STREQ(target->shortcut, word.target);
        }
    }
}

// Unlike option names, these words match by exact case, so VNIDP finds nothing. One leading dash
// is taken off before the search: -vnidp is found, while --vnidp still has a dash left and is not.
TEST(ObsoleteWords, LookupIsExactAfterOneDash) {
    struct Case { const char* word; const char* want; obsolete_action action; int values; const char* target; };
    const Case cases[] = {
        {"vnidp", "vantrel_info_directory_permissions", obsolete_action::convert, 1, "laidp"},
        {"-vnidp", "vantrel_info_directory_permissions", obsolete_action::convert, 1, "laidp"},
        {"VNIDP", nullptr, obsolete_action::ignore, 0, ""},
        {"--vnidp", nullptr, obsolete_action::ignore, 0, ""},
        {"vantrel_server_url", "vantrel_server_url", obsolete_action::convert, 1, "ssu"},
        {"vbblf", "vertical_bar_between_log_fields", obsolete_action::separator, 1, "|"},
        {"stblf", "single_tab_between_log_fields", obsolete_action::separator, 1, "\t"},
        {"csblf", "comma_space_between_log_fields", obsolete_action::separator, 1, ", "},
        {"stats_page", "stats_page", obsolete_action::ignore, 2, ""},
        {"pcoc", "pie_chart_outline_color", obsolete_action::ignore, 3, ""},
        {"help", "help", obsolete_action::ignore, 1, ""},
        {"show_table_annotation_table", "show_table_annotation_table", obsolete_action::ignore, 1, ""},
        {"", nullptr, obsolete_action::ignore, 0, ""},
    };
    for (const Case& c : cases) {
        const obsolete_word* word = find_obsolete_word(c.word);
        // In rows that expect no match the action, value count and target are fillers and are not
        // compared.
        if (!c.want) {
            EXPECT_EQ(word, nullptr) << c.word;
            continue;
        }
        ASSERT_NE(word, nullptr) << c.word;
        EXPECT_STREQ(word->long_name, c.want);
        EXPECT_EQ(word->action, c.action) << c.word;
        EXPECT_EQ(word->value_count, c.values) << c.word;
        // What the target holds depends on the action: the shortcut of the new option for a
        // converted word, the separator itself for a separator word, and nothing for an ignored
        // one.
        EXPECT_STREQ(word->target, c.target) << c.word;
    }
    // The description names the word by its shortcut and says converted or obsolete according to
    // the action.
    EXPECT_STREQ(find_obsolete_word("vnidp")->source_description, "(handing converted command vnidp)");
    EXPECT_STREQ(find_obsolete_word("vbblf")->source_description, "(handing obsolete command vbblf)");
}

TEST(DefaultConfig, NamesEveryOptionOnceWithItsDefault) {
    test_context ctx;
    const auto lines = default_config_lines(ctx.t);
    std::map<std::string, std::vector<std::vector<std::string>>> by_word;
    // Lines are grouped by their first token and the rest is kept as values. The inner list is
    // needed because a template such as pie_chart_slice_color stands on many lines.
    for (const auto& line : lines) by_word[line[0]].push_back({line.begin() + 1, line.end()});

    for (const option_definition& def : option_definitions()) {
        SCOPED_TRACE(def.long_name);
        const auto found = by_word.find(def.long_name);
        // An option without default text must be missing from the configuration. Templates are let
        // off, because their instances may be listed there under the template's name, as the slice
        // colours are.
        if (!def.default_text) {
            if (!def.is_template) {
                EXPECT_EQ(found, by_word.end());
            }
            continue;
        }
        ASSERT_NE(found, by_word.end());
        // Must stop the test on any other count, since the first entry is read next and a second
        // line for the same option would mean two defaults.
        ASSERT_EQ(found->second.size(), 1u);
        // Options that open a section are checked for presence only; their default is section text
        // and not a list of values to compare.
        if (def.section == option_section::none) {
            std::vector<std::string> defaults(def.default_values, def.default_values + def.default_count);
            EXPECT_EQ(found->second[0], defaults);
        }
    }
    // The twenty slice colours in ascending order, and the obsolete "help".
    const auto& slices = by_word["pie_chart_slice_color"];
    // Indexing the map with a missing name gives an empty list, so this check also catches a
    // configuration without slice colours before any of them is read.
    ASSERT_EQ(slices.size(), 20u);
    for (size_t i = 0; i < slices.size(); ++i) {
        ASSERT_EQ(slices[i].size(), 4u);
        // The first value is the slice's number, counted from 1, and the other three are its
        // colour: entry 0 reads 1 102 102 255.
        EXPECT_EQ(slices[i][0], std::to_string(i + 1));
    }
    EXPECT_EQ(slices[0], (std::vector<std::string>{"1", "102", "102", "255"}));
    EXPECT_EQ(slices[16], (std::vector<std::string>{"17", "0", "101", "101"}));
    EXPECT_EQ(by_word["help"], (std::vector<std::vector<std::string>>{{"f"}}));
    // Searched in the raw text with a newline on both sides, so that just a complete line, with
    // its leading hash sign, will match.
    EXPECT_NE(default_config_text().find("\n#log_parsing_filters standard filter_end\n"), std::string_view::npos);
}

TEST(DefaultConfig, CoversEveryOptionTheRunCheckExpectsSet) {
    // Options the run check skips besides templates and obsolete ones; every other option must
    // get all its values from the default configuration.
    const std::set<std::string> exempt = {"lsu", "vi", "lfi", "crg", "lf", "lpf", "dfi", "pcsc", "gh", "sf", "f"};
    // Names the option at fault before the run check would. The list holds shortcuts, so an option
    // that is to go without a default must be added here by its shortcut.
    for (const option_definition& def : option_definitions()) {
        if (def.is_template || def.category == option_category_obsolete || exempt.count(def.shortcut)) continue;
        EXPECT_NE(def.default_text, nullptr) << def.long_name;
    }
}

TEST(DefaultConfig, ReadingItSetsEveryCheckedValue) {
    test_context ctx;
    // The options have to exist before the configuration is parsed, since the parser fills in the
    // values of the table this call builds.
    ASSERT_TRUE(define_all_options(ctx.t)) << error_message_text(ctx.t);
    // The readers of the log-source, cross-reference and view sections belong to subsystems not
    // in this build; their options are exempt from the check, so their lines are left out here.
    std::string text;
    const std::string_view all = default_config_text();
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        // The piece includes its newline so that the lines stay apart when they are joined again.
        // On a last line without one, substr stops at the end of the text.
        const std::string_view line = all.substr(start, end - start + 1);
        start = end + 1;
        // The blank after the name keeps a longer option name with the same beginning from being
        // left out too.
        if (line.starts_with("log_source_url ") || line.starts_with("cross_reference_groups ") ||
            line.starts_with("view_info "))
            continue;
        text.append(line);
    }
    parse_config_text(ctx.t, text.c_str(), default_config_source, CONFIG_MODE_DEFAULTS);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);

    EXPECT_EQ(get_integer_option(ctx.t, "web_server_port", 0), 8987);
    // The text 1755 is read as octal digits, hence the leading zero of the expected number; the
    // size below turns 10M into 10 times 1024 times 1024.
    EXPECT_EQ(get_permissions_option(ctx.t, "database_directory_permissions", 0), 01755);
    EXPECT_EQ(get_size_option(ctx.t, "database_write_buffer_size", 0), 10.0 * 1024 * 1024);
    EXPECT_STREQ(get_string_option(ctx.t, "reject_entries_before", 0), "01/Jan/1970 00:00:00");
    EXPECT_STREQ(get_string_option(ctx.t, "return_address", 0), "user@domain");
    EXPECT_FALSE(get_boolean_option(ctx.t, "look_up_ip_numbers", 0));  // starts true
    EXPECT_FALSE(get_boolean_option(ctx.t, "require_password", 0));    // given as "f"
    // The index picks one value of an option with several: the default is -2 -3 4, so index 1
    // gives -3.
    EXPECT_EQ(get_integer_option(ctx.t, "light_direction_vector", 1), -3);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);

    // The slice colours become twenty instances after the definitions; the get_hits template is
    // replaced by its default.
    const option_list& table = *ctx.t->config->option_table;
    // The slice template stays in its place and its instances are added behind the 240
    // definitions, at 240 to 259. The get_hits default takes over the template's own place, so it
    // adds nothing to the count.
    ASSERT_EQ(table.size(), 240u + 20u);
    for (size_t i = 0; i < 20; ++i) {
        const config_option& slice = *table[240 + i];
        EXPECT_STREQ(slice.shortcut, "pcsc");
        EXPECT_TRUE(slice.holds_values());
        EXPECT_EQ(slice.values[0]->as_integer(), static_cast<int64_t>(i + 1));
    }
    EXPECT_EQ(table[236]->long_name, std::string_view("share_bar_box_images"));
    EXPECT_TRUE(find_option(ctx.t, "get_hits")->holds_values());

    // Every checked value was set: once all are read, the run check passes.
    EXPECT_FALSE(check_unused_options(ctx.t));
    EXPECT_NE(std::string(error_message_text(ctx.t).view()).find("never used"), std::string::npos);
    clear_error(ctx.t);
    // Marks the values as read but leaves the set flags as the configuration left them, so the
    // pass that follows proves that the default text alone sets the checked values.
    for (const auto& option : table)
        for (const auto& value : option->values) value->used = true;
    EXPECT_TRUE(check_unused_options(ctx.t)) << error_message_text(ctx.t);
}

// A table whose checked values are all set and used, as after a run that read everything.
struct checked_table {
    test_context ctx;
    // Uses the non-fatal check because the fatal one returns from the function, which GoogleTest
    // does not allow in a constructor.
    checked_table() {
        EXPECT_TRUE(define_all_options(ctx.t)) << error_message_text(ctx.t);
        for (const auto& option : *ctx.t->config->option_table)
            for (const auto& value : option->values) value->set = value->used = true;
    }
    // Gives a reference into the option table, so a test changes the flags the check will read.
    // The option must exist, as the pointer is followed unchecked; a value index that is too high
    // throws.
    config_value& value(const char* long_name, size_t index) {
        return *find_option(ctx.t, long_name)->values.at(index);
    }
};

TEST(CheckUnusedOptions, ReportsTheFirstValueNotSetOrNotUsed) {
    struct Case { const char* why; const char* name; size_t index; bool set, used; const char* token; };
    const Case cases[] = {
        {"third colour component never set", "administrative_bar_color", 2, false, false, "a config var was never set"},
        {"set but never read", "web_server_port", 0, true, false, "a config var was never used"},
        {"an obsolete option is never checked", "skip_log_entries", 0, false, false, nullptr},
        {"the report filters are exempt", "filters", 0, true, false, nullptr},
        {"the log source text is exempt", "log_source_url", 0, false, false, nullptr},
        {"the font's values are exempt", "statistics_font", 5, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A new table for each case, so that flags cleared by an earlier row cannot cause the
        // error a later row expects.
        checked_table table;
        // The first row clears both flags and expects the message about a value never set, so that
        // fault is reported ahead of the one about use.
        table.value(c.name, c.index).set = c.set;
        table.value(c.name, c.index).used = c.used;
        if (!c.token) {
            EXPECT_TRUE(check_unused_options(table.ctx.t)) << error_message_text(table.ctx.t);
            continue;
        }
        EXPECT_FALSE(check_unused_options(table.ctx.t));
        // The error carries the option's long name, which is how a reader of the message finds the
        // option at fault.
        EXPECT_EQ(get_language_variable(table.ctx.t, "PARAM1"), c.name);
        EXPECT_NE(std::string(error_message_text(table.ctx.t).view()).find(c.token), std::string::npos)
            << error_message_text(table.ctx.t);
    }
}

// Two values are at fault in different ways. The one never used comes first in the table, at index
// 0 against index 5, and must be the one reported: table order decides, not the kind of fault or
// the order in which the flags were cleared.
TEST(CheckUnusedOptions, StopsAtTheFirstOffenderInTableOrder) {
    checked_table table;
    table.value("web_server_port", 0).set = false;            // defined sixth
    table.value("vorivirezirevav_directory", 0).used = false;  // defined first
    EXPECT_FALSE(check_unused_options(table.ctx.t));
    EXPECT_EQ(get_language_variable(table.ctx.t, "PARAM1"), "vorivirezirevav_directory");
}

TEST(CheckUnusedOptions, SkipsTemplatesButNotTheirReplacements) {
    checked_table table;
    // Templates stay as defined: never set, never read.
    for (const char* name : {"log_field_index", "get_hits", "pie_chart_slice_color"})
        for (auto& value : find_option(table.ctx.t, name)->values) value->set = value->used = false;
    // The other options are set and used, so a pass here can only mean that the three templates
    // are skipped.
    EXPECT_TRUE(check_unused_options(table.ctx.t)) << error_message_text(table.ctx.t);
}

TEST(TerminateServerPaths, AddsTheSeparatorOnlyWhereMissing) {
    struct Case { const char* given; const char* want; };
    const Case cases[] = {{"", ""}, {"/srv/stats", "/srv/stats/"}, {"/srv/stats/", "/srv/stats/"}};
    // The data directory belongs to the process and not to the test context, so it is saved here
    // and put back at the end for the tests that run afterwards. The checks in between are
    // non-fatal, because a fatal one would return before the directory is restored.
    const sstring saved_directory = get_vorivirezirevav_dir();
    for (const Case& c : cases) {
        test_context ctx;
        ctx.config.derived_statistics_server_directory = c.given;
        ctx.config.derived_statistics_server_url = c.given;
        if (*c.given) set_vorivirezirevav_dir(c.given);  // the data directory is never empty
        // Handles the three paths in one call. An empty path stays empty, since a separator alone
        // would name the root; a path that already ends in one is not given a second.
        terminate_server_paths(ctx.t);
        EXPECT_EQ(std::string(ctx.config.derived_statistics_server_directory.view()), c.want) << c.given;
        EXPECT_EQ(std::string(ctx.config.derived_statistics_server_url.view()), c.want) << c.given;
        if (*c.given) {
            EXPECT_EQ(std::string(get_vorivirezirevav_dir().view()), c.want) << c.given;
        }
    }
    set_vorivirezirevav_dir(saved_directory);
}

}  // namespace
