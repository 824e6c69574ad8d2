// Reads the built-in option definitions and obsolete option words once and serves lookups.
#include "config/option_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <unordered_map>

#include "core/ascii.h"
#include "core/embedded_data.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"

namespace {

// Turns two embedded tab-separated texts into tables that are built once, at the first lookup, and
// then shared by all callers for the rest of the run. Text is cut into lines, lines into cells,
// and the checked cells become definitions whose strings live in a deque beside them. A parser
// reports a fault in an error string, which gains the line number and then the file name on its
// way up. The lookups do not report such a fault: they work on whatever was kept, and
// load_option_table raises the stored error.
constexpr const char* options_file_name = "config/options.tsv";
constexpr const char* obsolete_file_name = "config/obsolete_options.tsv";

// A category's number is its position here plus one: "global_server" is 1, "obsolete" is 25. The
// data file holds the numbers, so moving a word renames categories. All 25 slots need a word, as
// an omitted one would be a null pointer that option_category_number compares with.
const char* const category_words[option_category_count] = {
    "global_server", "global_security", "global_misc", "logsource",  "logfield",  "logformat", "loginfo",
    "filter",        "database_fields", "xrefs",       "structure",  "database",  "statsviews", "statsshow",
    "statssizes",    "statscolors",     "statsfonts",  "statsmisc",  "header",    "security",  "output",
    "network",       "commandline",     "internal",    "obsolete",
};

// Names are looked up folded into a buffer of this size.
constexpr size_t max_name_length = 64;

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Calls `each` with every piece of `s` between separators, in order; false at its first false.
template <class F>
bool for_each_piece(std::string_view s, char separator, F each) {
    // An empty text is one empty piece, so `each` runs at least once. "a,,b" gives "a", "" and
    // "b", and a separator at the end gives a last empty piece.
    for (size_t start = 0;;) {
        const size_t at = s.find(separator, start);
        if (at == std::string_view::npos) return each(s.substr(start));
        if (!each(s.substr(start, at - start))) return false;
        start = at + 1;
    }
}

// The tab-separated cells of a line; the count found, which may exceed N (only N are kept). The
// table is read at every start: no allocation per line.
template <size_t N>
size_t split_cells(std::string_view line, std::array<std::string_view, N>& cells) {
    size_t count = 0;
    for_each_piece(line, '\t', [&](std::string_view cell) {
        // Cells past N are counted but not stored, so the caller can report the real number of
        // columns without a write past the array.
        if (count < N) cells[count] = cell;
        ++count;
        return true;
    });
    return count;
}

// Takes a whole decimal number with an optional minus; a plus sign or a blank fails. A number
// outside int32_t fails too, and `value` then keeps what it had.
bool parse_int(std::string_view s, int32_t& value) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Without the test of the end, "12x" would pass as 12.
    return ec == std::errc() && end == s.data() + s.size();
}

// An upper-case letter has to fail here: lookups fold the name they are given to lower case, so
// such an entry could not be found.
bool is_name(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// A deque leaves its elements in place when it grows at the end, so pointers returned earlier stay
// valid. In a vector, growth would move the strings, and the characters of a short one can lie
// inside the string object itself.
const char* keep(option_table_data& out, std::string_view text) {
    out.storage.emplace_back(text);
    return out.storage.back().c_str();
}

// One item of the value-kinds column: "[n x ]kind[ limits]".
bool parse_value_item(std::string_view item, option_definition& def, std::string& error) {
    // "3 x integer 0-255" sets repeat to 3, leaves "integer 0-255" as the item and ends as three
    // equal specs.
    int32_t repeat = 1;
    size_t times = item.find(" x ");
    if (times != std::string_view::npos) {
        if (!parse_int(item.substr(0, times), repeat) || repeat < 1) return error = "bad repeat count", false;
        item = item.substr(times + 3);
    }
    option_value_spec spec;
    std::string_view word = item.substr(0, item.find(' '));
    std::string_view limits = trim(item.substr(word.size()));
    if (word == "text") spec.kind = value_kind::string;
    else if (word == "path") spec.kind = value_kind::pathname;
    else if (word == "boolean") spec.kind = value_kind::boolean;
    else if (word == "permissions") spec.kind = value_kind::permissions;
    else if (word == "size") spec.kind = value_kind::size;
    else if (word == "integer") spec.kind = value_kind::integer;
    else return error = "unknown value kind \"" + std::string(word) + "\"", false;
    // A one-sided limit such as ">= 1" sets the minimum and leaves the maximum at its default, the
    // end of the int32_t range.
    if (!limits.empty()) {
        if (spec.kind != value_kind::integer) return error = "limits on a value that is no integer", false;
        if (limits.starts_with(">= ")) {
            if (!parse_int(limits.substr(3), spec.minimum)) return error = "bad minimum", false;
        } else if (limits.starts_with("<= ")) {
            if (!parse_int(limits.substr(3), spec.maximum)) return error = "bad maximum", false;
        } else {
            // The search starts at 1 so that a minus sign in front is not taken for the dash of
            // the range: "-5-10" splits at position 2 into -5 and 10.
            size_t dash = limits.find('-', 1);
            if (dash == std::string_view::npos || !parse_int(limits.substr(0, dash), spec.minimum) ||
                !parse_int(limits.substr(dash + 1), spec.maximum) || spec.minimum > spec.maximum)
                return error = "bad limits \"" + std::string(limits) + "\"", false;
        }
    }
    for (int32_t i = 0; i < repeat; ++i) {
        // Tested before each store, because a repeat count or several items together can exceed
        // the fixed array.
        if (def.value_count == max_option_values) return error = "too many values", false;
        def.values[def.value_count++] = spec;
    }
    return true;
}

// Splits a default written as configuration text into the values as read: blanks separate,
// double quotes or apostrophes enclose.
bool split_default(std::string_view text, option_table_data& out, option_definition& def, std::string& error) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // Text directly before a quote joins the quoted part, so ab"c d" is the one value abc d,
        // while "a"b gives the two values a and b. An empty pair of quotes gives an empty value.
        std::string token;
        while (i < text.size() && text[i] != ' ') {
            if (text[i] == '"' || text[i] == '\'') {
                // The closing mark must be the same character as the opening one, so an apostrophe
                // within double quotes is kept as text.
                size_t close = text.find(text[i], i + 1);
                if (close == std::string_view::npos) return error = "unterminated quote in the default", false;
                token.append(text.substr(i + 1, close - i - 1));
                i = close + 1;
                break;  // a closing quote ends the token
            }
            token += text[i++];
        }
        if (def.default_count == max_option_values) return error = "too many default values", false;
        def.default_values[def.default_count++] = keep(out, token);
    }
    return true;
}

// Fills a local definition and appends it after all columns have passed, so a bad line adds no
// definition, though texts already kept stay in storage. In the last five columns "-" means that
// there is nothing to set.
bool parse_option_line(std::string_view line, option_table_data& out, std::string& error) {
    std::array<std::string_view, 9> cells;
    if (const size_t found = split_cells(line, cells); found != cells.size())
        return error = "expected 9 columns, found " + std::to_string(found), false;
    option_definition def;
    // The length limit is that of the buffer in find_option_definition_index, which refuses longer
    // names.
    if (!is_name(cells[0]) || !is_name(cells[1]) || cells[0].size() > max_name_length ||
        cells[1].size() > max_name_length)
        return error = "bad option name", false;
    def.long_name = keep(out, cells[0]);
    def.shortcut = keep(out, cells[1]);
    if (!parse_int(cells[2], def.category) || def.category < 1 || def.category > option_category_count)
        return error = "bad category", false;
    if (!parse_int(cells[3], def.group) || def.group < 0) return error = "bad group", false;
    // Items add to the same list in order: "text,2 x integer" leaves three values, a string and
    // two integers.
    if (cells[4] != "-" &&
        !for_each_piece(cells[4], ',', [&](std::string_view item) { return parse_value_item(trim(item), def, error); }))
        return false;

    static constexpr std::pair<std::string_view, option_section> section_words[] = {
        {"-", option_section::none},
        {"log_filters", option_section::log_filters},
        {"log_parsing_filters", option_section::log_parsing_filters},
        {"log_fields", option_section::log_fields},
        {"database_fields", option_section::database_fields},
        {"xref_groups", option_section::xref_groups},
        {"log_sources", option_section::log_sources},
        {"views", option_section::views},
        {"statistics_fonts", option_section::statistics_fonts},
    };
    bool section_known = false;
    for (const auto& [word, section] : section_words)
        if (cells[5] == word) def.section = section, section_known = true;
    if (!section_known) return error = "unknown section \"" + std::string(cells[5]) + "\"", false;

    // With "-" the default text stays null and the count check below is skipped, so an option may
    // have values but no default.
    if (cells[6] != "-") {
        def.default_text = keep(out, cells[6]);
        // A section option keeps its default as raw text. For the others the split values must
        // match value_count, which is why the value kinds are parsed first.
        if (def.section == option_section::none) {
            if (!split_default(cells[6], out, def, error)) return false;
            if (def.default_count != def.value_count)
                return error = "the default gives " + std::to_string(def.default_count) + " values for " +
                               std::to_string(def.value_count),
                       false;
        }
    }

    if (cells[7] == "yes") def.protected_flag = true;
    else if (cells[7] == "wider") def.protected_flag = def.protected_wider = true;
    else if (cells[7] == "build") def.build_setting = true;
    else if (cells[7] != "-") return error = "bad protection \"" + std::string(cells[7]) + "\"", false;

    if (cells[8] != "-" && !for_each_piece(cells[8], ',', [&](std::string_view flag) {
            if (flag == "template") def.is_template = true;
            else if (flag == "starts_true") def.starts_true = true;
            else return error = "unknown flag \"" + std::string(flag) + "\"", false;
            return true;
        }))
        return false;
    // The count is tested before values[0] is looked at, so an option without values is refused as
    // well.
    if (def.starts_true && !(def.value_count == 1 && def.values[0].kind == value_kind::boolean))
        return error = "starts_true on an option that is no single boolean", false;
    out.options.push_back(def);
    return true;
}

// Calls `each` for every line that is not empty or a comment; stops at its first failure.
template <class F>
bool for_each_data_line(std::string_view text, std::string& error, F each) {
    // Comments and empty lines are counted too, so the number in a message is the line's place in
    // the file.
    int line_number = 0;
    return for_each_piece(text, '\n', [&](std::string_view line) {
        ++line_number;
        // With line ends of \r\n the \r would otherwise stay in the last cell and make an empty
        // line look like data.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') return true;
        if (each(line)) return true;
        error = "line " + std::to_string(line_number) + ": " + error;
        return false;
    });
}

// The words hold pointers into `storage`, so the two must live together.
struct obsolete_table_data {
    std::deque<std::string> storage;
    std::vector<obsolete_word> words;
};

bool parse_obsolete_line(std::string_view line, obsolete_table_data& out, std::string& error) {
    std::array<std::string_view, 6> cells;
    if (const size_t found = split_cells(line, cells); found != cells.size())
        return error = "expected 6 columns, found " + std::to_string(found), false;
    auto keep_text = [&out](std::string_view text) {
        if (text == "-") text = "";
        std::string value(text);
        // A real tab would split the cell, so the table writes one as a backslash and a t.
        if (value == "\\t") value = "\t";
        out.storage.push_back(std::move(value));
        return out.storage.back().c_str();
    };
    obsolete_word word;
    // The shortcut may be "-" here, whereas an option line needs both names.
    if (!is_name(cells[0]) || (cells[1] != "-" && !is_name(cells[1]))) return error = "bad word", false;
    word.long_name = keep_text(cells[0]);
    word.shortcut = keep_text(cells[1]);
    if (cells[2] == "convert") word.action = obsolete_action::convert;
    else if (cells[2] == "separator") word.action = obsolete_action::separator;
    else if (cells[2] == "ignore") word.action = obsolete_action::ignore;
    else return error = "unknown action \"" + std::string(cells[2]) + "\"", false;
    int32_t count = 0;
    if (!parse_int(cells[3], count) || count < 1 || count > 3) return error = "bad value count", false;
    word.value_count = count;
    word.target = keep_text(cells[4]);
    word.source_description = keep_text(cells[5]);
    // keep_text has already turned "-" into an empty text, so a look at the first character finds
    // a missing target.
    if (word.action != obsolete_action::ignore && (word.value_count != 1 || *word.target == '\0'))
        return error = "a converted word needs one value and a target", false;
    out.words.push_back(word);
    return true;
}

// The definitions' pointers and the keys of both maps refer to texts in options.storage. A copy of
// this struct would still point into the original.
struct loaded_tables {
    option_table_data options;
    obsolete_table_data obsolete;
    std::string error;  // empty when both tables were read
    // The first definition of each long name, and of each long name or shortcut: options are
    // looked up by name thousands of times while a configuration is read. The names are lower
    // case (the table allows nothing else), so they serve as folded keys as they stand.
    std::unordered_map<std::string_view, int> by_long_name;
    std::unordered_map<std::string_view, int> by_folded_name;
};

// A file that is not found and an empty one both give an empty text, which tables() reports as
// missing.
std::string_view embedded_text(const char* name) {
    const embedded_file* file = find_embedded_file(name);
    return file ? std::string_view(file->data, file->size) : std::string_view();
}

const loaded_tables& tables() {
    // A static local is initialised once even if several threads arrive together; the others wait.
    // The tables are const from then on, so lookups take no lock.
    static const loaded_tables loaded = [] {
        loaded_tables result;
        std::string error;
        std::string_view text = embedded_text(options_file_name);
        if (text.empty()) {
            result.error = std::string(options_file_name) + ": missing";
        } else if (!parse_option_definitions(text, result.options, error)) {
            result.error = std::string(options_file_name) + ": " + error;
            // Drops the definitions read before the bad line, so that lookups find nothing rather
            // than part of the table.
            result.options.options.clear();
        }
        text = embedded_text(obsolete_file_name);
        // After a failure in the options this file is not parsed, and the first error is the one
        // kept.
        if (result.error.empty() && text.empty()) {
            result.error = std::string(obsolete_file_name) + ": missing";
        } else if (result.error.empty() &&
                   !for_each_data_line(text, error, [&](std::string_view line) {
                       return parse_obsolete_line(line, result.obsolete, error);
                   })) {
            result.error = std::string(obsolete_file_name) + ": " + error;
            // The options stay usable in this case, but load_option_table still fails.
            result.obsolete.words.clear();
        }
        const std::vector<option_definition>& options = result.options.options;
        result.by_long_name.reserve(options.size());
        result.by_folded_name.reserve(2 * options.size());
        for (size_t i = 0; i < options.size(); ++i) {
            const int place = static_cast<int>(i);
            // emplace leaves an existing key alone, so of two definitions with the same name the
            // one with the lower index is found.
            result.by_long_name.emplace(options[i].long_name, place);
            result.by_folded_name.emplace(options[i].long_name, place);
            if (*options[i].shortcut) result.by_folded_name.emplace(options[i].shortcut, place);
        }
        return result;
    }();
    return loaded;
}

}  // namespace

// Appends to `out` without clearing it. After a failure the definitions before the bad line are
// still there, and a caller that wants all or nothing has to clear them, as tables() does.
bool parse_option_definitions(std::string_view text, option_table_data& out, std::string& error) {
    // Room for a definition a line at once: grown by doubling, the table's copies touched twice
    // its memory, and every page first touched costs a fault at each start.
    out.options.reserve(out.options.size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    return for_each_data_line(text, error,
                              [&](std::string_view line) { return parse_option_line(line, out, error); });
}

std::span<const option_definition> option_definitions() { return tables().options.options; }

const option_definition& option_definition_at(size_t index) {
    static const option_definition none;
    const std::vector<option_definition>& options = tables().options.options;
    return index < options.size() ? options[index] : none;
}

int find_option_definition_index(std::string_view name) {
    // Folded on the stack: a word is looked up per option read, and no name is longer.
    char folded[max_name_length];
    // Must precede the loop, which writes without a check of its own. A name of 64 characters just
    // fits, as no terminating zero is stored.
    if (name.size() > max_name_length) return -1;
    for (size_t i = 0; i < name.size(); ++i) folded[i] = ascii_lower(name[i]);
    const auto& places = tables().by_folded_name;
    const auto found = places.find(std::string_view(folded, name.size()));
    return found == places.end() ? -1 : found->second;
}

// The name is not folded, so one with upper-case letters gives -1, and shortcuts are not in this
// map.
int option_definition_place(std::string_view long_name) {
    const auto& places = tables().by_long_name;
    const auto found = places.find(long_name);
    return found == places.end() ? -1 : found->second;
}

const option_definition* find_option_definition(std::string_view name) {
    int index = find_option_definition_index(name);
    return index < 0 ? nullptr : &tables().options.options[static_cast<size_t>(index)];
}

const char* option_category_word(int32_t category) {
    if (category < 1 || category > option_category_count) return "";
    return category_words[category - 1];
}

// The reverse of option_category_word. Categories start at 1, which leaves 0 free to mean that the
// word is unknown.
int32_t option_category_number(std::string_view word) {
    for (int32_t i = 0; i < option_category_count; ++i)
        if (word == category_words[i]) return i + 1;
    return 0;
}

// Builds the tables if no lookup has done so yet. The error is stored with them, so with broken
// data each call raises it again.
bool load_option_table(thread_struct* t) {
    const loaded_tables& loaded = tables();
    if (!loaded.error.empty()) return RAISE(t, "{ERROR_OPTION_TABLE_DATA}", loaded.error), false;
    return true;
}

std::span<const obsolete_word> obsolete_words() { return tables().obsolete.words; }

const obsolete_word* find_obsolete_word(std::string_view word) {
    if (word.starts_with('-')) word.remove_prefix(1);
    // An entry without a shortcut holds "", which an empty word would equal. The word "-" is empty
    // once its dash is removed, and without the test it would match the first such entry.
    for (const obsolete_word& entry : tables().obsolete.words)
        if (word == entry.long_name || (*entry.shortcut != '\0' && word == entry.shortcut)) return &entry;
    return nullptr;
}
