// The definitions of every option (names, category, value kinds and limits, defaults, protection,
// group), read once from the built-in data file "config/options.tsv", and the table of option words
// of older versions ("config/obsolete_options.tsv") that are still accepted.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <deque>

struct thread_struct;

inline constexpr int max_option_values = 13;
inline constexpr int option_category_count = 25;
inline constexpr int option_category_obsolete = 25;
inline constexpr int32_t no_integer_minimum = INT32_MIN;
inline constexpr int32_t no_integer_maximum = INT32_MAX;

enum class value_kind : uint8_t { string, pathname, boolean, integer, permissions, size };

// Options whose text is read or written by a section of their subsystem (see config_sections.h)
// rather than as their own values. `log_field_index` shares the reader of `log_field_info`, as
// both have the shortcut "lfi". A report font's values are read as an ordinary option's, and
// then handed to its section.
enum class option_section : uint8_t {
    none,
    log_filters,          // lf
    log_parsing_filters,  // lpf
    log_fields,           // lfi
    database_fields,      // dfi
    xref_groups,          // crg
    log_sources,          // lsu
    views,                // vi
    statistics_fonts,     // sf
};
inline constexpr size_t option_section_count = 9;

struct option_value_spec {
    value_kind kind = value_kind::string;
    int32_t minimum = no_integer_minimum;  // integers only; sizes are always 0.0 .. largest double
    int32_t maximum = no_integer_maximum;
};

struct option_definition {
    const char* long_name = "";  // lower case; lives as long as the program
    const char* shortcut = "";
    int32_t category = 0;        // 1 .. 25
    int32_t group = 0;
    option_section section = option_section::none;
    bool is_template = false;    // holds_values 0: instances are clones
    // Protected against web changes by non-administrators: `protected_flag` is what the option
    // object carries; `protected_wider` marks those protected beyond the table's own 41 (access
    // control, written or read paths, mail, page head and foot).
    bool protected_flag = false;
    bool protected_wider = false;
    // Starts a build or changes how one runs (threads, buffers): a web user who is not the
    // administrator may change it only where the configuration lets viewers rebuild.
    bool build_setting = false;
    bool starts_true = false;    // the boolean's value before the defaults are read
    int value_count = 0;         // section options other than lsu, crg and vi have none
    option_value_spec values[max_option_values];
    // The default as configuration text after the long name (quoted where needed), or null when
    // the default configuration does not name the option.
    const char* default_text = nullptr;
    // The default as read, one text per value (not for section options).
    int default_count = 0;
    const char* default_values[max_option_values] = {};
};

// All definitions in definition order (the order of the option table). Empty only when the
// built-in data is broken, which load_option_table reports.
std::span<const option_definition> option_definitions();
// The definition at that index; an empty one (long name "") past the end.
// Seam: tests walk the table by index.
const option_definition& option_definition_at(size_t index);
// The first definition whose long name or shortcut equals the name, ASCII case ignored; null
// when none. The shortcut "lfi" finds `log_field_info`.
const option_definition* find_option_definition(std::string_view name);
// Its index in option_definitions(), or -1.
int find_option_definition_index(std::string_view name);
// The index of the first definition whose long name is exactly this one, or -1.
int option_definition_place(std::string_view long_name);
// The word naming a category 1 .. 25 ("global_server" .. "obsolete"); "" out of range.
const char* option_category_word(int32_t category);
// The category of that word, 1..option_category_count; 0 for none.
int32_t option_category_number(std::string_view word);

// Makes sure the built-in table was read; raises "{ERROR_OPTION_TABLE_DATA}" when it is broken.
bool load_option_table(thread_struct* t);

// Parses option definitions from text in the layout of "config/options.tsv". On failure `error`
// names the line and the fault. Texts of the definitions point into `storage`.
struct option_table_data {
    std::deque<std::string> storage;
    std::vector<option_definition> options;
};
bool parse_option_definitions(std::string_view text, option_table_data& out, std::string& error);

// Words of older versions, looked up when no option matches a word.
enum class obsolete_action : uint8_t {
    convert,    // the next token is the value of `target`
    separator,  // the next token; "true" sets log_field_separator to `target`
    ignore,     // `value_count` tokens are consumed and dropped
};

struct obsolete_word {
    const char* long_name = "";
    const char* shortcut = "";  // "" for words that had no shortcut
    obsolete_action action = obsolete_action::ignore;
    int value_count = 0;        // tokens consumed after the word
    // convert: the shortcut of the option that takes the value; separator: the separator text.
    const char* target = "";
    const char* source_description = "";  // for messages about the converted value
};

// Seam: tests check the table of obsolete words.
std::span<const obsolete_word> obsolete_words();
// The entry whose long name or shortcut equals the word exactly (case matters) after one
// leading '-' is removed; null when none.
const obsolete_word* find_obsolete_word(std::string_view word);
