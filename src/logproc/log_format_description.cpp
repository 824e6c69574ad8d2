// Format description strings.
#include "logproc/log_format_description.h"

#include <cctype>
#include <memory>
#include <string>
#include <string_view>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/field_lookup.h"
#include "config/log_field_info.h"
#include "config/read_config_file.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/database_state.h"
#include "database/services.h"
#include "logproc/log_header_line.h"

namespace {

// Turns a percent-code log layout into log fields, a regular expression and date and time format
// names. The walker of a dialect copies literal text and looks up each code in that dialect's
// table; apply_code then defines the fields and adds the expression piece, collecting the results
// in one description_walk. apply_description runs the sequence: clear the old fields, walk the
// text, feed the result back as configuration text, then rebuild derived fields, database fields
// and indexes. Errors are raised on the thread and stop the sequence.
constexpr const char* any_word = "([^ ]*)";
// The single group takes date and time together; the zone offset must be present but stays outside
// the group. From [10/Oct/2000:13:55:36 -0700] it captures 10/Oct/2000:13:55:36.
constexpr const char* bracketed_clf_date =
    "\\[([0-9][0-9]/[A-Z][a-z][a-z]/[0-9][0-9][0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[0-9][0-9]) [+-][0-9][0-9][0-9][0-9]\\]";

struct code_field {
    const char* name;
    const char* type = "flat";
    const char* dividers = "";
    bool left_to_right = false, leading_divider = false;
};

// What one code defines: up to three fields, its expression piece (null: the dialect's
// default), and the date and time format names it sets (null: unchanged).
struct code_def {
    char code;
    // Filled from the front; a slot left out has a null name, which ends the loop in apply_code.
    code_field fields[3];
    const char* piece = nullptr;
    const char* date_format = nullptr;
    const char* time_format = nullptr;
};

const code_field url_page{"URL", "page", "/?", true, true};

// Codes are case-sensitive, so %a and %A differ. Where a piece has several groups, the fields
// stand in group order: %r has three groups for operation, URL and protocol. %g and %L put date
// and time in one group, so both format names are the same.
const code_def proxy_codes[] = {
    {'a', {{"source IP", "flat", "."}}},
    {'b', {{"sc-bytes", "size"}}},
    {'c', {{"content type"}}},
    {'d', {{"supplier name"}}},
    {'e', {{"time taken"}}},
    {'f', {{"filter category"}}},
    {'g', {{"date/time", "date/time"}}, "([0-9]*\\.[0-9]*)", "seconds_since_jan1_1970", "seconds_since_jan1_1970"},
    {'h', {{"source IP", "host", "."}}},
    {'i', {url_page}},
    {'k', {{"akamaization"}}},
    {'l', {{"client id"}}},
    {'m', {{"operation"}}},
    {'p', {{"origin server port"}}},
    {'r', {{"operation"}, url_page, {"protocol"}}, "([^ ]*) ([^ ]*) ([^ ]*)"},
    {'s', {{"server response", "integer"}}},
    {'t', {{"date", "date"}, {"time", "time"}},
     "\\[([0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9]):([0-9][0-9]:[0-9][0-9]:[0-9][0-9]) GMT\\]", "dd/mm/yyyy",
     "hh:mm:ss"},
    {'u', {{"authenticated user"}}},
    {'v', {{"hostname", "host", "."}}},
    {'w', {{"action"}}},
    {'x', {{"date", "date"}}, nullptr, "yyyy/mm/dd"},
    {'y', {{"time", "time"}}, nullptr, nullptr, "hh:mm:ss"},
    {'A', {{"agent", "agent"}}},
    {'B', {{"cs-bytes"}}},
    {'C', {{"cookie"}}},
    {'D', {{"supplier IP"}}},
    {'E', {{"policy message"}}},
    {'H', {{"hierarchy"}}},
    {'I', {{"server IP"}}},
    {'L', {{"date/time", "date/time"}}, bracketed_clf_date, "dd/mmm/yyyy:hh:mm:ss", "dd/mmm/yyyy:hh:mm:ss"},
    {'N', {{"server name"}}},
    {'P', {{"server port"}}},
    {'Q', {{"query"}}},
    {'R', {{"referrer", "URL", "/", true}}},
    {'S', {{"site name"}}},
    {'T', {{"duration"}}},
    {'U', {url_page}},
    {'V', {{"protocol"}}},
    {'W', {{"filter result"}}},
    {'X', {{"forwarded for"}}},
};

// The last group of %r runs up to a double quote rather than a blank, which fits a layout that has
// "%r" in quotes. Both %b and %B fill the field bytes sent.
const code_def apache_codes[] = {
    {'a', {{"source IP", "flat", "."}}},
    {'b', {{"bytes sent", "size"}}},
    {'f', {{"filename"}}},
    {'h', {{"hostname", "host", "."}}},
    {'l', {{"client id"}}},
    {'m', {{"operation"}}},
    {'p', {{"server port"}}},
    {'q', {{"query"}}},
    {'r', {{"operation"}, {"page", "page", "/?", true, true}, {"protocol"}}, "([^ ]*) ([^ ]*) ([^\"]*)"},
    {'s', {{"server response", "integer"}}},
    {'t', {{"date/time", "date/time"}}, bracketed_clf_date, "dd/mmm/yyyy:hh:mm:ss", "dd/mmm/yyyy:hh:mm:ss"},
    {'u', {{"authenticated user"}}},
    {'v', {{"server hostname"}}},
    {'A', {{"local IP"}}},
    {'B', {{"bytes sent", "size"}}},
    {'C', {{"cookie"}}},
    {'D', {{"time taken"}}},
    {'H', {{"protocol"}}},
    {'P', {{"process ID"}}},
    {'T', {{"duration"}}},
    {'U', {{"URI stem"}}},
    {'V', {{"server name"}}},
    {'X', {{"connection status"}}},
};

template <size_t N>
const code_def* find_code(const code_def (&table)[N], char code) {
    for (const code_def& def : table)
        if (def.code == code) return &def;
    return nullptr;
}

// Index and subindex are both 0, as no column number is given here; with that pair, the clearing
// loop in set_log_field_definition takes no field out of a column.
void define(thread_struct* t, const code_field& f) {
    set_log_field_definition(t, f.name, f.type, 0, 0, f.dividers, f.left_to_right, f.leading_divider, false);
}

// Running result of one walk: the expression grows code by code, while a later code that sets a
// format replaces the earlier one.
struct description_walk {
    std::string expression, date_format, time_format;
};

void unrecognized(thread_struct* t, char code) {
    // The message needs a terminated string; a lone % at the end of the layout arrives as code 0
    // and gives an empty text.
    const char text[2] = {code, 0};
    RAISE(t, "{ERROR_UNRECOGNIZED_FORMAT_CODE}", text);
}

// The piece of a code that gives none: everything up to the character that follows it.
std::string default_piece(std::string_view rest) {
    // With nothing after the code, the group takes the rest of the line; otherwise it stops at the
    // next character of the layout, so %h followed by a blank gives ([^ ]*).
    if (rest.empty()) return "(.*)";
    return std::string("([^") + rest.front() + "]*)";
}

// A code of either notation: its fields defined, its piece of expression and its date and time
// formats taken; an unknown code is reported.
bool apply_code(thread_struct* t, char code, const code_def* def, std::string_view piece, description_walk& walk) {
    if (!def) {
        unrecognized(t, code);
        return false;
    }
    for (const code_field& f : def->fields) {
        if (!f.name) break;
        define(t, f);
        // Stops before the expression gains a piece whose fields were not all defined.
        RETURN_IF_ERROR(t, false);
    }
    walk.expression += piece;
    if (def->date_format) walk.date_format = def->date_format;
    if (def->time_format) walk.time_format = def->time_format;
    return true;
}

bool walk_proxy(thread_struct* t, std::string_view text, description_walk& walk) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            walk.expression.push_back(text[i]);
            continue;
        }
        // Steps onto the code letter, and the loop's own increment then passes it. A % at the very
        // end yields 0, which is reported as an unknown code.
        const char code = i + 1 < text.size() ? text[++i] : '\0';
        const code_def* def = code ? find_code(proxy_codes, code) : nullptr;
        // The argument is worked out before apply_code tests def, so null has to be handled here
        // too.
        if (!apply_code(t, code, def, def && def->piece ? def->piece : any_word, walk)) return false;
    }
    return true;
}

// "%{text}x": the header or time directive; i is on the '{'.
bool apache_directive(thread_struct* t, std::string_view text, size_t& i, description_walk& walk) {
    const size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) {
        // Nothing closes it: no field can be named, and nothing past the end may be read.
        unrecognized(t, '{');
        return false;
    }
    // For %{Referer}i with i at 1, the brace closes at 9, so seven characters from 2 give Referer.
    // The copy also supplies the terminator that define needs.
    const std::string name(text.substr(i + 1, close - i - 1));
    i = close;
    char letter = 0;
    // The letter is optional: any other character stays unread and is left to the caller's loop.
    // The cast keeps bytes above 127 from reaching isalpha as negative values, which is undefined.
    if (i + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[i + 1]))) letter = text[++i];
    const std::string_view rest = text.substr(i + 1);
    // Holds for headers and unlisted names; the two time patterns below replace it with a fixed
    // digit layout.
    std::string piece = default_piece(rest);
    if (name == "Referer") {
        define(t, {"referrer", "URL", "/", true});
    } else if (name == "User-Agent") {
        define(t, {"agent", "agent"});
    } else if (letter == 't' && name == "%Y-%m-%d") {
        define(t, {"date", "date"});
        piece = "([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])";
        walk.date_format = "yyyy-mm-dd";
    } else if (letter == 't' && name == "%T") {
        define(t, {"time", "time"});
        piece = "([0-9][0-9]:[0-9][0-9]:[0-9][0-9])";
        walk.time_format = "hh:mm:ss";
    } else {
        define(t, {name.c_str()});
    }
    RETURN_IF_ERROR(t, false);
    walk.expression += piece;
    return true;
}

bool walk_apache(thread_struct* t, std::string_view text, description_walk& walk) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            walk.expression.push_back(text[i]);
            continue;
        }
        // Skips the > modifier, so %>s is looked up as plain s.
        if (i + 1 < text.size() && text[i + 1] == '>') ++i;
        const char code = i + 1 < text.size() ? text[++i] : '\0';
        if (code == '{') {
            // The directive moves i to its last character by reference, so the loop resumes right
            // after it.
            if (!apache_directive(t, text, i, walk)) return false;
            continue;
        }
        const code_def* def = code ? find_code(apache_codes, code) : nullptr;
        const std::string piece = def && def->piece ? std::string(def->piece) : default_piece(text.substr(i + 1));
        if (!apply_code(t, code, def, piece, walk)) return false;
    }
    // The whole line has to match, unlike with the proxy expression, which gets no anchors. The
    // layout %h %>s becomes ^([^ ]*) (.*)$, the last code taking everything that is left.
    walk.expression = "^" + walk.expression + "$";
    return true;
}

// A configuration word in double quotes or apostrophes that the tokenizer reads back exactly.
std::string quoted(const std::string& text, char quote) {
    std::string out(1, quote);
    for (char c : text) {
        // The text is encoded in one pass, so the % of an inserted code is not encoded again: 5%
        // becomes 5%25.
        if (c == '%') out += "%25";
        else if (c == quote) out += quote == '"' ? "%22" : "%27";
        else if (c == '&') out += "%26";
        else out.push_back(c);
    }
    out.push_back(quote);
    return out;
}

void apply_description(thread_struct* t, const char* description, bool apache) {
    // The old fields go first because the walk defines new ones as it reads; a failure later on
    // does not bring them back.
    clear_log_fields(t);
    RETURN_IF_ERROR(t);
    description_walk walk;
    if (!apache) {
        // The proxy dialect has default formats that a code may replace; the other dialect starts
        // with none.
        walk.date_format = "dd/mm/yyyy";
        walk.time_format = "hh:mm:ss";
    }
    // A null description counts as empty, since a string_view must not be built from a null
    // pointer.
    const std::string_view text = description ? description : "";
    const bool walked = apache ? walk_apache(t, text, walk) : walk_proxy(t, text, walk);
    if (!walked) {
        TRACE_ERROR(t);
        return;
    }
    const std::string settings = "ldf " + quoted(walk.date_format, '"') + " ltf " + quoted(walk.time_format, '"') +
                                 " lffre " + quoted(walk.expression, '\'');
    parse_config_cstring(t, settings.c_str(), "(internal config setting date format from format string)",
                         CONFIG_MODE_INTERNAL);
    RETURN_IF_ERROR(t);
    // Takes the plain expression, without the %XX codes that quoted put into the settings text.
    t->config->log_file_format_regular_expression = walk.expression.c_str();
    add_derived_log_fields(t);
    RETURN_IF_ERROR(t);
    if (t->globals->database) {
        // The xref groups are saved as configuration text before database fields are removed, then
        // parsed back once the removal is done.
        const sstring xrefs = write_xref_groups(t, false);
        RETURN_IF_ERROR(t);
        remove_database_fields_without_log_field(t);
        RETURN_IF_ERROR(t);
        parse_config_string(t, xrefs, "(internal config restoring xrefs)", CONFIG_MODE_INTERNAL);
        RETURN_IF_ERROR(t);
    }
    // Comes last, because it resolves filters and builds the index map against the finished field
    // set.
    finish_log_field_definitions(t);
    RETURN_IF_ERROR(t);
}

}  // namespace

void apply_log_format_description_string(thread_struct* t, const char* description) {
    apply_description(t, description, false);
    RETURN_IF_ERROR(t);
}

void apply_apache_log_format_description_string(thread_struct* t, const char* description) {
    apply_description(t, description, true);
    RETURN_IF_ERROR(t);
}
