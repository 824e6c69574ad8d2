// Writing options as configuration text and configuration files: value quoting, the lines of
// single options, which options each kind of text holds, comments, the round trip through the
// reader, and the files (paths, kinds, permissions, atomic replacement).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_sections.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "config/read_config_file.h"
#include "config/write_config.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/test_context.h"
#include "webui/password_hash.h"

namespace {

// A context holding the built-in defaults. Unless the built-in texts are asked for, every option
// gets a description that spans lines and holds '#', so comments are checked with awkward text.
struct writer_context : test_context {
    // Failures are recorded with EXPECT because a constructor cannot use the returning ASSERT
    // macros. The descriptions are set per shortcut, from the option table as it stands now; an
    // option added later gets none.
    explicit writer_context(bool builtin_descriptions = false) {
        EXPECT_TRUE(load_default_config_for_test()) << error_message_text(t);
        if (builtin_descriptions) return;
        for (const auto& option : *config.option_table) {
            const std::string name = std::string("OPTION_SHORT_DESCRIPTION_") + option->shortcut;
            set_language_variable(t, name.c_str(), (std::string("About ") + option->shortcut + ".\nSecond # line").c_str());
        }
    }
    // The options are defined first, as the defaults need a table to go into. If that fails the
    // defaults are not tried, and the error left in t is what the constructor prints.
    bool load_default_config_for_test() {
        if (!define_all_options(t)) return false;
        return load_default_config(t);
    }
    config_option* option(const char* long_name) { return find_option(t, long_name); }
    // position picks one value of an option that has several, counted from 0. The ASSERT ends this
    // helper and not the calling test.
    void set_text(const char* long_name, const char* text, int position = 0) {
        set_string_option(t, long_name, position, text);
        ASSERT_FALSE(t->error_flag) << error_message_text(t);
    }
    // A failed call is recorded here and the test goes on with whatever out holds, so a test that
    // would pass on an empty text has to check for one itself.
    std::string text(const config_text_switches& switches) {
        sstring out;
        EXPECT_TRUE(config_to_text(t, switches, out)) << error_message_text(t);
        return std::string(out.view());
    }
    // Returning a std::string copies the line, so the result does not depend on how long the
    // storage behind the writer's pointer stays valid.
    std::string line_of(const char* long_name, bool short_names, bool empty_as_word = false) {
        const char* line = option(long_name)->to_config_text(t, short_names, empty_as_word);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        return line;
    }
};

// Splits at line feeds alone. A carriage return stays inside its line, where a test can still find
// it; empty lines are kept, and a final line feed adds no extra one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// rfind with position 0 can match at the start of the line and nowhere else, which makes it a
// prefix test.
bool has_line_starting(const std::string& text, const std::string& start) {
    for (const std::string& line : lines_of(text))
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

// Compares whole lines, trailing blank included: an option line such as "cv f " is not found when
// asked for as "cv f".
bool has_line(const std::string& text, const std::string& wanted) {
    for (const std::string& line : lines_of(text))
        if (line == wanted) return true;
    return false;
}

// A missing file reads as an empty string. A check that some text is absent would pass on it, so
// callers first make sure that the write succeeded.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
// 0100640 becomes 0640. A file that cannot be examined gives 0, which matches none of the modes
// expected here.
uint32_t file_mode(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// A fresh directory that is the process's data directory while it lives.
struct temp_dir {
    std::filesystem::path root;
    // Member initialisers run before the constructor body, so these two hold the settings from
    // before the body replaces them.
    sstring saved_data_dir = get_vorivirezirevav_dir();
    sstring saved_default_config = get_default_config_path();
    // mkdtemp writes the final name over the X's, so it needs a writable buffer of our own; root
    // takes a copy before pattern goes away. Tests declare temp_dir ahead of their writer_context,
    // so the defaults are loaded with this directory in force and the context is gone before the
    // directory is removed.
    temp_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-writer-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        set_vorivirezirevav_dir(sstring((root.string() + "/").c_str()));
        set_default_config_path(sstring((root / "DefaultConfig").string().c_str()));
    }
    // Both paths are process-wide, so they are put back for the tests that run later in the same
    // process.
    ~temp_dir() {
        set_vorivirezirevav_dir(saved_data_dir);
        set_default_config_path(saved_default_config);
        std::filesystem::remove_all(root);
    }
    std::string path(const char* relative) const { return (root / relative).string(); }
};

// ---- Values and single options ----

TEST(ConfigValueWords, ValuesReadBackAsOneWord) {
    struct Case {
        const char* name;
        const char* value;
        bool empty_as_word;
        const char* want;
    };
    // Encoding and quoting are separate steps. In "%41 100%" each percent sign becomes %25 and the
    // blank then calls for quotes, giving "%2541 100%25" inside quotes. A line feed is encoded
    // without bringing quotes, while the value with a carriage return and a tab gets both.
    const Case cases[] = {
        {"plain", "abc", false, "abc"},
        {"empty as two quotes", "", false, "\"\""},
        {"empty as the word", "", true, "{empty}"},
        {"quote and hash encoded", "a#b\"c", false, "a%23b%22c"},
        {"blank wraps", "two words", false, "\"two words\""},
        {"apostrophe wraps", "it's", false, "\"it's\""},
        {"percent encoded so that it is not decoded again", "%41 100%", false, "\"%2541 100%25\""},
        {"ampersand before digits is not a byte code", "a&065", false, "a%26065"},
        {"line feed encoded", "one\ntwo", false, "one%0Atwo"},
        {"carriage return and tab encoded", "a\rb\tc", false, "\"a%0Db%09c\""},
    };
    test_context ctx;
    for (const Case& c : cases)
        EXPECT_EQ(config_value_word(ctx.t, c.value, c.empty_as_word), c.want) << c.name;
}

TEST(ConfigOptionText, LinesOfSingleOptions) {
    writer_context ctx;
    ctx.set_text("page_header", "");
    EXPECT_EQ(ctx.line_of("page_header", false), "page_header \"\" ");
    // The two flags are independent: the first selects the shortcut, the second writes an empty
    // value as {empty} instead of two quotes.
    EXPECT_EQ(ctx.line_of("page_header", true, true), "ph {empty} ");
    ctx.set_text("page_header", "a#b\"c");
    EXPECT_EQ(ctx.line_of("page_header", false), "page_header a%23b%22c ");
    EXPECT_EQ(ctx.line_of("web_server_port", true), "wsp 8987 ");
    EXPECT_EQ(ctx.line_of("count_visitors", false), "count_visitors false ");
    // Short names shorten the boolean too: false becomes f.
    EXPECT_EQ(ctx.line_of("count_visitors", true), "cv f ");
    // Every value followed by a blank.
    ctx.set_text("print_subitems", "", 1);
    EXPECT_EQ(ctx.line_of("print_subitems", true), "ps f \"\" ");
    // The log sources are always one quoted word after the shortcut.
    EXPECT_EQ(ctx.line_of("log_source_url", false), "lsu \"\"");
}

// ---- Whole texts ----

TEST(ConfigToText, EachKindHoldsItsOptions) {
    struct Case {
        const char* name;
        config_text_switches switches;
        // Compact lines by their start: present or not.
        std::map<std::string, bool> lines;
    };
    // Switches that a row does not name are false, so the first row is the bare minimum and each
    // later row shows what its switches add. The {"dfi", false} entries of the global rows matter
    // as much as the true ones: a global text with sections has the log fields but no database
    // fields.
    const Case cases[] = {
        {"plain configuration",
         {},
         {{"wsp ", false}, {"cm ", true}, {"f ", false}, {"sif ", true}, {"v ", false}, {"ac ", false},
          {"gb ", false}, {"lfi", false}, {"dfi", false}, {"ph ", true}, {"cv ", true}}},
        {"global adds the global and command-line categories",
         {.global = true},
         {{"wsp ", true}, {"th ", true}, {"v ", true}, {"cm ", true}, {"dfi", false}}},
        {"sections", {.with_sections = true}, {{"lfi", true}, {"dfi", true}}},
        {"sections of a global text leave the database fields out",
         {.global = true, .with_sections = true},
         {{"lfi", true}, {"dfi", false}}},
        {"browsing state", {.with_browsing_state = true}, {{"ac ", true}, {"gb ", true}, {"f ", true}}},
        {"filters only", {.with_filters = true}, {{"f ", true}, {"ac ", false}, {"gb ", false}}},
        {"one run's words are never written",
         {.global = true, .with_sections = true, .with_browsing_state = true, .with_filters = true},
         {{"wtcf ", false}, {"rfcf ", false}, {"lfare ", false}, {"ws ", false}, {"clp ", false}}},
    };
    for (const Case& c : cases) {
        // A new context per case, so that no text depends on what writing the one before it may
        // have left behind.
        writer_context ctx;
        const std::string text = ctx.text(c.switches);
        for (const auto& [start, present] : c.lines) {
            // A key that ends in a blank is matched as the start of a line, since values follow:
            // "wsp " finds "wsp 8987 ". A key without one must be the whole line, as with "lfi",
            // where the opening word of a section stands alone.
            const bool found = start.back() == ' ' ? has_line_starting(text, start) : has_line(text, start);
            EXPECT_EQ(found, present) << c.name << ": " << start;
        }
        EXPECT_FALSE(has_line_starting(text, "#")) << c.name << ": compact text has no comments";
    }
}

TEST(ConfigToText, CommentedTextHasHeaderBannersAndDescriptions) {
    writer_context ctx;
    ctx.config.config_name = "site1";
    // global is needed for the block checked below: web_server_port is left out of a plain
    // configuration text.
    const std::string text = ctx.text({.commented = true, .global = true});
    const auto lines = lines_of(text);
    // ASSERT, because the lines below index the first three entries and would read past the end of
    // a shorter list.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "# Vantrel 6.4b5 configuration file, written by the program");
    EXPECT_EQ(lines[1], "# Configuration: site1");
    EXPECT_EQ(lines[2], "");
    // A banner for every category but the obsolete one, also where no option follows.
    EXPECT_TRUE(has_line(text, "## Category: Server"));
    EXPECT_TRUE(has_line(text, "## Category: Internal"));
    EXPECT_FALSE(has_line(text, "## Category: Obsolete"));
    // Description lines each begin with "# "; the syntax follows.
    const std::string block = "\n# About wsp.\n# Second # line\n# Format: wsp  {integer >= 0}\nweb_server_port 8987 \n";
    EXPECT_NE(text.find(block), std::string::npos) << text.substr(0, 600);
    // Long names only.
    EXPECT_FALSE(has_line_starting(text, "wsp "));
}

TEST(ConfigToText, NoCommentTextCanBecomeAnOption) {
    writer_context ctx;
    // Written as it is after "# Configuration: ", this name would put "web_server_port 1" at the
    // start of a line, where the reader takes it for an option. The lone carriage return tests the
    // other character that might be taken for a line end.
    ctx.config.config_name = "x\nweb_server_port 1\rtrusted_hosts evil";
    // Replaces the description that writer_context gave to ph, this time with both "\r\n" and a
    // single "\r" as line ends.
    set_language_variable(ctx.t, "OPTION_SHORT_DESCRIPTION_ph", "one\r\nph evil\rph evil2");
    const std::string text = ctx.text({.commented = true});
    // None of the three starts has a genuine line in this text: global is off, and commented text
    // uses long names, so page_header does not appear as ph. A match can therefore come from the
    // comments alone.
    for (const std::string& line : lines_of(text)) {
        EXPECT_FALSE(line.rfind("web_server_port", 0) == 0 || line.rfind("trusted_hosts", 0) == 0 ||
                     line.rfind("ph ", 0) == 0)
            << line;
        // lines_of leaves carriage returns in place, so this shows that the writer removed or
        // replaced them.
        EXPECT_EQ(line.find('\r'), std::string::npos);
    }
}

TEST(ConfigToText, RepeatedOptionsShareOneDescription) {
    writer_context ctx;
    const std::string text = ctx.text({.commented = true});
    // Each slice colour is an option line of its own under the same name. The description is
    // looked for as a whole line, so one written before every colour would count three times or
    // more.
    size_t described = 0, lines = 0;
    for (const std::string& line : lines_of(text)) {
        if (line == "# About pcsc.") ++described;
        if (line.rfind("pie_chart_slice_color ", 0) == 0) ++lines;
    }
    EXPECT_EQ(described, 1u);
    EXPECT_GE(lines, 3u) << "the default slice colours";
}

// An option that no language module describes.
void add_undescribed_option(thread_struct* t) {
    // Call this after the writer_context is built: its constructor describes the options it finds
    // in the table, and one added afterwards stays without a text. The table takes over the option
    // and its values.
    value_list values;
    values.push_back(std::make_unique<boolean_value>(false));
    add_option_definition(t, std::make_unique<config_option>(true, false, 0, 5, 0, "undescribed_option", "zzundoc",
                                                             std::move(values)));
}

TEST(ConfigToText, MissingDescriptionRaisesAndKeepsTheResult) {
    writer_context ctx;
    add_undescribed_option(ctx.t);
    // Filled beforehand so that a partial write shows. config_to_text may touch its output on
    // success and not otherwise, which is what lets write_config_file give up without harming a
    // file.
    sstring result("unchanged");
    EXPECT_FALSE(config_to_text(ctx.t, {.commented = true}, result));
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(result, "unchanged");
}

// Must equal the group number that the option table gives the slice colours. With another number
// the round trip would overwrite the slice numbers as well, and lines would no longer find their
// slices.
constexpr int32_t pie_slice_group = 11;
// Options of this category are left out of the comparison, so the number has to follow the option
// table too.
constexpr int32_t obsolete_category = 25;

// Options that no text holds (one run's words), and sections, whose writers and readers belong
// to their own subsystems.
bool not_compared(std::string_view name) {
    // Long names, matched whole. A listed option is still given an awkward value and may still be
    // written, so it can still upset the reading of its neighbours; just the comparison of its own
    // values is skipped.
    for (const char* skipped : {"write_to_config_file", "read_from_config_file", "log_format_autodetect_regular_expression",
                                "web_server", "command_line_password", "view_info", "log_field_info",
                                "database_field_info", "cross_reference_groups", "statistics_font", "log_filters",
                                "log_parsing_filters", "log_source_url"})
        if (name == skipped) return true;
    return false;
}

// Every option that a text holds is read back with the same values, however awkward.
TEST(ConfigToText, EveryOptionRoundTripsThroughTheReader) {
    // Each text resembles something the reader treats specially. "%2522" is written as "%252522"
    // and must come back as "%2522", not decoded a second time to a quote; the literal text
    // "{empty}" must not turn into an empty value, nor "-rfcf evil" into an option.
    const char* const awkward_texts[] = {
        "a#b\"c", "%41 and %2522 and 100%", "two  words ", "it's \"quoted\"", "tab\there",
        "line\nfeed\r\nand\rreturn", "&065;&x&1", "{empty}", "", " # not a comment", "back\\slash/and;semi",
        "-rfcf evil", "\"", "'",
    };
    // Sections are left out: their own subsystems write and read them.
    const config_text_switches kinds[] = {
        {.global = true, .with_browsing_state = true, .with_filters = true},
        {.commented = true, .global = true, .with_browsing_state = true, .with_filters = true},
    };
    // The compact text uses shortcuts and the commented one long names, so the two passes take the
    // reader through both sets of names.
    for (const config_text_switches& switches : kinds) {
        writer_context source;
        // Runs on across all options, so neighbouring values get different texts. There are 14
        // texts: value 1 takes index 1, value 14 takes index 0, and then the round starts again.
        size_t n = 0;
        for (auto& option : *source.config.option_table) {
            if (!option->holds_values()) continue;
            for (auto& value : option->values) {
                ++n;
                // A slice colour is known by its number: the numbers stay distinct.
                if (option->group() == pie_slice_group && value == option->values.front()) continue;
                if (auto* text = dynamic_cast<string_value*>(value.get())) {
                    // The filter sections redefine the fields, and the views made after that
                    // need log date and time formats that exist.
                    const std::string_view name = option->long_name;
                    const char* awkward = awkward_texts[n % std::size(awkward_texts)];
                    text->replace_text(source.t, name == "log_date_format"   ? "yyyy-mm-dd"
                                                 : name == "log_time_format" ? "hh:mm:ss"
                                                                             : awkward);
                } else if (auto* flag = dynamic_cast<boolean_value*>(value.get())) {
                    // Values are moved off their defaults on purpose. The target context starts
                    // from the same defaults, so an option that was never written would otherwise
                    // compare equal and its loss would go unseen.
                    flag->value = !flag->value;
                } else if (auto* number = dynamic_cast<integer_value*>(value.get())) {
                    // Stays inside the limits that the option declares. With both limits the value
                    // is one below the maximum; with a minimum alone it is well above it, so 0
                    // gives 123457; in the remaining cases a negative number tests the sign.
                    const bool low = number->minimum != no_integer_minimum, high = number->maximum != no_integer_maximum;
                    number->value = low && high ? number->maximum - 1 : low ? number->minimum + 123457 : -98765;
                } else if (auto* permissions = dynamic_cast<permissions_value*>(value.get())) {
                    // Has a fourth octal digit: a reader that kept just the nine permission bits
                    // would return 0750.
                    permissions->value = 01750;
                } else if (auto* size = dynamic_cast<size_value*>(value.get())) {
                    // 7340032 bytes, an exact number of megabytes, so a size written with a unit
                    // loses nothing by rounding.
                    size->value = 7.0 * 1024 * 1024;
                }
                value->set = true;
            }
        }
        const std::string text = source.text(switches);
        ASSERT_FALSE(text.empty());

        // A second context with defaults of its own, so that what it holds afterwards can have
        // come from the text alone or from those defaults.
        writer_context target;
        parse_config_cstring(target.t, text.c_str(), "(round trip)", CONFIG_MODE_INTERNAL);
        ASSERT_FALSE(target.t->error_flag) << error_message_text(target.t) << "\n" << text.substr(0, 2000);
        const option_list& written = *source.config.option_table;
        const option_list& read = *target.config.option_table;
        // The loop below pairs the options of the two tables by index, which works as long as
        // reading neither adds nor removes one.
        ASSERT_EQ(written.size(), read.size()) << "the slice colours are replaced, not added";
        size_t compared = 0;
        for (size_t i = 0; i < written.size(); ++i) {
            const config_option* w = written[i].get();
            const std::string_view name = w->long_name;
            // Options without values have nothing to compare, and the obsolete ones are not
            // expected in the text.
            if (!w->holds_values() || w->category == obsolete_category || not_compared(name)) continue;
            ASSERT_EQ(w->values.size(), read[i]->values.size()) << name;
            for (size_t v = 0; v < w->values.size(); ++v) {
                // For the viewers' password this is the clear text still held by the source, which
                // has to open the hash that was read back. An empty password is compared like any
                // other value.
                const std::string want = w->values[v]->value_text(source.t, false);
                const std::string got = read[i]->values[v]->value_text(target.t, false);
                // The viewers' password comes back as a salted hash of it.
                if (name == "config_view_statistics_password" && !want.empty())
                    EXPECT_TRUE(password_matches(got, want)) << got;
                else
                    EXPECT_EQ(got, want) << name << " value " << v + 1 << (switches.commented ? " (commented)" : "");
                ++compared;
            }
        }
        // Guards against a test that passes by comparing nothing, for instance after the skip
        // conditions have grown too wide.
        EXPECT_GT(compared, 200u);
    }
}

// A section whose entry names no option of it, or two, would vanish from written files or be
// written twice; one without a reader could not be read back.
TEST(ConfigSections, EachIsReadAndWrittenByOneOptionOfIt) {
    writer_context ctx;
    std::map<option_section, int> writers;
    for (const auto& option : *ctx.config.option_table) {
        // Options that belong to no section give null and are passed over.
        const config_section* section = section_of(option.get());
        if (!section) continue;
        EXPECT_EQ(section->section, option->section) << option->long_name;
        // A section may be read in either of two ways; one of them is enough.
        EXPECT_TRUE(section->read || section->read_values) << option->long_name;
        EXPECT_NE(section->write, nullptr) << option->long_name;
        // Several options can share a section, but the one named in written_by does the writing.
        // Counting the matches finds a misspelt name, which gives 0, as well as a name that fits
        // twice.
        if (std::string_view(option->long_name) == section->written_by) ++writers[section->section];
    }
    // Goes by the enumeration and not by the map: indexing adds a missing entry as 0, so a section
    // that no option writes fails here. Value 0 is not expected to have a writer.
    for (size_t i = 1; i < option_section_count; ++i)
        EXPECT_EQ(writers[static_cast<option_section>(i)], 1) << "section " << i;
}

// ---- Files ----

TEST(WriteConfigFile, CommandLineFileHoldsTheConfigurationOnly) {
    temp_dir dir;
    // Keeps the built-in descriptions, so the "# " lines checked below are made without the
    // substitute texts of the other tests.
    writer_context ctx(true);
    ctx.set_text("page_header", "a#b\"c");
    const std::string path = dir.path("site1.cfg");
    ASSERT_TRUE(write_config_file(ctx.t, path.c_str())) << error_message_text(ctx.t);
    const std::string text = read_file(path);
    EXPECT_TRUE(has_line(text, "page_header a%23b%22c "));
    // The opening line of a section, under its long name and with no value: files written this way
    // hold the sections too.
    EXPECT_TRUE(has_line(text, "log_field_info"));
    EXPECT_FALSE(has_line_starting(text, "web_server_port"));
    EXPECT_TRUE(has_line_starting(text, "# "));
    EXPECT_FALSE(has_line_starting(text, "active_category")) << "no browsing state";
    // No temporary file is left beside it (the language files of the data directory may be).
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.root))
        if (entry.path().filename() != "Languages") ++entries;
    // The one entry is site1.cfg itself. A temporary file left over from the replacement would
    // make it two.
    EXPECT_EQ(entries, 1u);
}

TEST(WriteConfigFile, KindOfTextFollowsTheName) {
    struct Case {
        const char* name;
        const char* relative;
        bool commented, browsing_state, filters, global;
    };
    // The contexts are alike in every row and the path alone differs, so the differences in the
    // text must come from the name. The temporary configuration is the compact one, and the one
    // that carries the browsing state.
    const Case cases[] = {
        {"configuration", "Configs/site1", true, false, false, false},
        {"temporary configuration", "TempConfigs/123/host/site1", false, true, true, false},
        {"bookmark", "Bookmarks/mark1", true, false, true, false},
        {"default configuration", "DefaultConfig", true, false, false, true},
    };
    for (const Case& c : cases) {
        temp_dir dir;
        writer_context ctx;
        // For "DefaultConfig" this is the very path that temp_dir has set as the default
        // configuration.
        const std::string path = dir.path(c.relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(write_config_file(ctx.t, path.c_str())) << c.name << ": " << error_message_text(ctx.t);
        const std::string text = read_file(path);
        EXPECT_EQ(has_line_starting(text, "# "), c.commented) << c.name;
        // The name to look for depends on the kind of text: commented files use long names,
        // compact ones shortcuts. With the wrong form the rows that expect an option to be absent
        // would pass without testing anything.
        const char* active = c.commented ? "active_category " : "ac ";
        const char* filters = c.commented ? "filters " : "f ";
        const char* port = c.commented ? "web_server_port " : "wsp ";
        EXPECT_EQ(has_line_starting(text, active), c.browsing_state) << c.name;
        EXPECT_EQ(has_line_starting(text, filters), c.filters) << c.name;
        EXPECT_EQ(has_line_starting(text, port), c.global) << c.name;
    }
}

TEST(WriteConfigFile, WebNamesStayInsideTheConfigurationDirectories) {
    temp_dir dir;
    const std::string data = dir.root.string() + "/";
    struct Case {
        std::string name;
        const char* written;  // relative to the data directory; null: refused
    };
    // A bare name goes to Configs. The refused ones include "Configs/../escaped", which begins in
    // the right directory but leaves it, and the root with "-elsewhere" added, which shares the
    // leading characters of the data directory without lying inside it.
    const Case cases[] = {
        {"site1", "Configs/site1"},
        {data + "Configs/site2", "Configs/site2"},
        {data + "TempConfigs/1/host/site3", "TempConfigs/1/host/site3"},
        {data + "Bookmarks/mark", "Bookmarks/mark"},
        {data + "DefaultConfig", "DefaultConfig"},
        {data + "Configs/../escaped", nullptr},
        {data + "Other/site", nullptr},
        {dir.root.string() + "-elsewhere/site", nullptr},
        {"../site", nullptr},
        {".hidden", nullptr},
        {data + "Configs/", nullptr},
    };
    for (const Case& c : cases) {
        writer_context ctx;
        // This switches on the rules for web names; without it a bare name means the working
        // directory, as the next test shows.
        ctx.globals.cgi_mode = true;
        // Configs is not made here, so the first row also depends on the directory being created
        // along the way.
        std::filesystem::create_directories(dir.root / "TempConfigs/1/host");
        std::filesystem::create_directories(dir.root / "Bookmarks");
        const bool written = write_config_file(ctx.t, c.name.c_str());
        if (c.written) {
            EXPECT_TRUE(written) << c.name << ": " << error_message_text(ctx.t);
            EXPECT_TRUE(std::filesystem::is_regular_file(dir.root / c.written)) << c.name;
        } else {
            // A refusal has to show in both places, the return value and the error flag, as
            // callers may look at either.
            EXPECT_FALSE(written) << c.name;
            EXPECT_TRUE(ctx.t->error_flag) << c.name;
        }
    }
    // The refused names must leave nothing behind, not even a directory made on the way to the
    // file.
    EXPECT_FALSE(std::filesystem::exists(dir.root / "escaped"));
    EXPECT_FALSE(std::filesystem::exists(dir.root / "Other"));
}

TEST(WriteConfigFile, BareNameOutsideCgiIsAFileOfTheWorkingDirectory) {
    temp_dir dir;
    // The working directory belongs to the whole process. It is put back straight after the call,
    // ahead of the checks and before temp_dir removes the directory.
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.root);
    writer_context ctx;
    const bool written = write_config_file(ctx.t, "site1");
    std::filesystem::current_path(saved);
    EXPECT_TRUE(written) << error_message_text(ctx.t);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.root / "site1"));
    // A bare name is redirected to Configs in CGI mode and not here.
    EXPECT_FALSE(std::filesystem::exists(dir.root / "Configs"));
}

TEST(WriteConfigFile, FailuresLeaveTheOldFile) {
    temp_dir dir;
    const std::string path = dir.path("site1");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the next call looks at the file.
    std::ofstream(path) << "old text\n";

    // Each failure gets a context of its own, because an error flag left by the one before would
    // blur the next check.
    writer_context blank_name;
    EXPECT_FALSE(write_config_file(blank_name.t, (path + " ").c_str()));
    EXPECT_NE(error_message_text(blank_name.t).view().find("ends in a blank"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path + " "));

    // The text cannot be made: the old file stays as it was.
    writer_context no_description;
    add_undescribed_option(no_description.t);
    EXPECT_FALSE(write_config_file(no_description.t, path.c_str()));
    // The text is complete before the file is touched: a failure while it is being made leaves the
    // content as it was.
    EXPECT_EQ(read_file(path), "old text\n");

    // The target is a directory: an error, except for "preconfig", which stays silent.
    std::filesystem::create_directories(dir.root / "taken");
    writer_context taken;
    EXPECT_FALSE(write_config_file(taken.t, dir.path("taken").c_str()));
    EXPECT_TRUE(taken.t->error_flag);

    const std::filesystem::path saved = std::filesystem::current_path();
    // The exception goes by the bare name, so the call has to run from inside the directory. It
    // reports success although the directory stays where the file would have gone.
    std::filesystem::create_directories(dir.root / "preconfig");
    std::filesystem::current_path(dir.root);
    writer_context preconfig;
    const bool written = write_config_file(preconfig.t, "preconfig");
    std::filesystem::current_path(saved);
    EXPECT_TRUE(written);
    EXPECT_FALSE(preconfig.t->error_flag) << error_message_text(preconfig.t);
}

TEST(WriteConfigFile, PermissionsOfTheFile) {
    struct Case {
        const char* name;
        const char* relative;
        uint32_t old_mode;  // 0: no file yet
        int32_t configuration_mode, default_mode;
        const char* password;
        uint32_t want;
    };
    // Being writable by everyone costs just that one bit: 0666 without 0002 is 0664. A password or
    // a place under TempConfigs outranks both the configured mode and the mode of the file being
    // replaced, and gives 0600.
    const Case cases[] = {
        {"a new file gets the configuration permissions", "site1", 0, 0640, 0644, "", 0640},
        {"a new default configuration gets its own", "DefaultConfig", 0, 0640, 0604, "", 0604},
        {"never writable by everyone", "site1", 0, 0666, 0644, "", 0664},
        {"a replaced file keeps its mode", "site1", 0640, 0644, 0644, "", 0640},
        {"...but not writable by everyone", "site1", 0666, 0644, 0644, "", 0664},
        {"a password makes it private", "site1", 0644, 0644, 0644, "secret", 0600},
        {"a password in the default configuration too", "DefaultConfig", 0, 0644, 0644, "secret", 0600},
        {"a temporary configuration is private", "TempConfigs/1/site1", 0, 0644, 0644, "", 0600},
        {"...also one made open by an older version", "TempConfigs/1/site1", 0644, 0644, 0644, "", 0600},
    };
    // The same whatever the umask of the process.
    const mode_t saved_umask = ::umask(0);
    // Under 077 a file created with mode 0640 would come out as 0600. Expecting the same result
    // under both masks shows that the writer sets the mode itself and does not rely on the one
    // given at creation.
    for (const mode_t umask : {mode_t{0}, mode_t{077}})
    for (const Case& c : cases) {
        ::umask(umask);
        temp_dir dir;
        writer_context ctx;
        ctx.config.configuration_file_permissions = c.configuration_mode;
        ctx.config.default_configuration_file_permissions = c.default_mode;
        ctx.set_text("config_view_statistics_password", c.password);
        const std::string path = dir.path(c.relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The old file gets its mode from chmod, which the umask does not affect, so the starting
        // point is exact under both masks.
        if (c.old_mode != 0) {
            std::ofstream(path) << "old\n";
            ::chmod(path.c_str(), c.old_mode);
        }
        ASSERT_TRUE(write_config_file(ctx.t, path.c_str())) << c.name << ": " << error_message_text(ctx.t);
        EXPECT_EQ(file_mode(path), c.want) << c.name << " under umask " << std::oct << umask;
    }
    ::umask(saved_umask);
}

// A temporary configuration is named in the links of the pages it serves: it keeps asking for
// the viewers' password without holding it, with a stand-in no one can give.
TEST(WriteConfigFile, ATemporaryConfigurationHoldsNoPassword) {
    temp_dir dir;
    writer_context ctx;
    ctx.set_text("config_view_statistics_password", "s3cret-word");
    const std::string temporary = dir.path("TempConfigs/1/site1"), kept = dir.path("site1");
    std::filesystem::create_directories(std::filesystem::path(temporary).parent_path());
    ASSERT_TRUE(write_config_file(ctx.t, temporary.c_str())) << error_message_text(ctx.t);
    // Written twice, so that the second call meets a file that already exists and a context that
    // has been through a write; the checks below look at the result of that second call.
    ASSERT_TRUE(write_config_file(ctx.t, temporary.c_str())) << error_message_text(ctx.t);
    const std::string text = read_file(temporary);
    EXPECT_EQ(text.find("s3cret-word"), std::string::npos) << text;
    // The option is still there under its shortcut, so a reader of this file finds a password set
    // and goes on asking for one.
    EXPECT_TRUE(has_line_starting(text, "cvsp withheld-")) << text;
    ASSERT_TRUE(write_config_file(ctx.t, kept.c_str())) << error_message_text(ctx.t);
    EXPECT_EQ(read_file(kept).find("s3cret-word"), std::string::npos) << "the configuration itself keeps a hash";
}

// The viewers' password is kept as a salted hash that the password still opens; a clear-text one
// of an older file is replaced at the next save, and a hash is kept as it is.
TEST(WriteConfigFile, TheViewersPasswordIsKeptAsASaltedHash) {
    temp_dir dir;
    const std::string path = dir.path("site1");
    writer_context ctx;
    ctx.set_text("config_view_statistics_password", "s3cret-word");
    ASSERT_TRUE(write_config_file(ctx.t, path.c_str())) << error_message_text(ctx.t);
    const std::string text = read_file(path);
    EXPECT_EQ(text.find("s3cret-word"), std::string::npos) << text;
    // A fresh context, so that the stored value can only have come from the file.
    writer_context reader;
    read_named_config(reader.t, sstring(path.c_str()), CONFIG_MODE_FILE);
    ASSERT_FALSE(reader.t->error_flag) << error_message_text(reader.t);
    const std::string stored = get_string_option(reader.t, "config_view_statistics_password", 0);
    EXPECT_EQ(password_form(stored), stored_password_form::crypt_hash) << stored;
    EXPECT_TRUE(password_matches(stored, "s3cret-word"));
    // One letter away from the right word: a match function that accepted anything would pass the
    // line above and fail here.
    EXPECT_FALSE(password_matches(stored, "s3cret-wort"));

    writer_context again;
    again.set_text("config_view_statistics_password", stored.c_str());
    ASSERT_TRUE(write_config_file(again.t, path.c_str())) << error_message_text(again.t);
    // The hash must appear in the file character for character, so value encoding has to leave it
    // alone too.
    EXPECT_NE(read_file(path).find(stored), std::string::npos) << "a stored hash is not hashed again";
}

// Reading a configuration leaves its mode as it was: one written for its owner alone stays so.
TEST(ReadConfigFile, ReadingKeepsTheFilesMode) {
    temp_dir dir;
    for (const uint32_t mode : {0600u, 0640u}) {
        const std::string path = dir.path("site1");
        // The second round opens the file left by the first, and truncating it keeps the old 0600.
        // That is why the mode is set again with chmod each time.
        std::ofstream(path) << "entry_name \"hit\"\n";
        ::chmod(path.c_str(), mode);
        writer_context ctx;
        read_named_config(ctx.t, sstring(path.c_str()), CONFIG_MODE_FILE);
        EXPECT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
        EXPECT_EQ(file_mode(path), mode);
    }
}

TEST(WriteConfigFile, WritesOnlyOverARegularFile) {
    temp_dir dir;
    writer_context ctx;
    const std::string target = dir.path("target"), link = dir.path("link"), fifo = dir.path("fifo");
    std::ofstream(target) << "kept\n";
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Replacing a file by renaming another over it would swap the link, the pipe or the device for
    // a plain file, so these have to be turned away before anything is written.
    for (const std::string& path : {link, fifo, std::string("/dev/null")}) {
        EXPECT_FALSE(write_config_file(ctx.t, path.c_str())) << path;
        // The exact text is compared, so that a refusal for another reason, such as missing rights
        // on the device, does not pass for this one.
        EXPECT_EQ(ctx.t->error_stream.str(), "{ERROR_NOT_A_REGULAR_FILE}") << path;
        // One context serves all three paths, so the error is cleared before the next one is
        // tried.
        clear_error(ctx.t);
    }
    // The link points at this file: neither the link nor what lies behind it may have changed.
    EXPECT_EQ(read_file(target), "kept\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

}  // namespace
