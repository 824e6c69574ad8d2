// The log entry: lazy tokenizer, the log format expression, post-processing of values, the
// preparation for counting and the filter-list runner.
#include "logproc/log_entry.h"

#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/markup.h"
#include "core/date_convert.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/smalloc.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/database_state.h"
#include "database/services.h"
#include "logproc/entry_rules.h"
#include "logproc/log_date_time.h"
#include "logproc/log_filter.h"
#include "logproc/log_filter_run.h"
#include "logproc/logproc_state.h"
#include "logproc/services.h"

namespace {

constexpr std::string_view empty_value = "(empty)";
constexpr uint32_t initial_field_capacity = 50;
// Tokens up to this size are copied with one fixed-size copy; the line's buffer has this much
// room after the line so that the copy never reads past it.
constexpr size_t token_copy_size = 32;
int32_t role_field(thread_struct* t, int role) { return t->globals->field_type_codes[role]; }

bool begins_corrupt(const char* value) { return value[0] == '{' || value[0] == '('; }

// Writes a parsing or filter diagnostic: the expansion of the token with its parameters set.
void write_message(thread_struct* t, uint32_t type, const char* token,
                   std::initializer_list<std::string_view> params) {
    if (!debug_stream(t, type)) return;
    int n = 1;
    for (std::string_view param : params) {
        const std::string name = "PARAM" + std::to_string(n++);
        set_language_variable(t, name.c_str(), std::string(param).c_str());
    }
    const char* text = expand_markup(t, token);
    RETURN_IF_ERROR(t);
    debug_output(t, type, text);
}

}  // namespace

// ---- entry_text ----

entry_text::~entry_text() {
    if (data) SFREE(data);
}

bool entry_text::grow(thread_struct* t, size_t n, const char* purpose) {
    if (n >= UINT32_MAX / 2 - 1) {
        RAISE(t, "{ERROR_OUT_OF_MEMORY2}", purpose);
        return false;
    }
    const size_t size = 2 * n + 2;
    char* grown = static_cast<char*>(data ? SREALLOC(t, data, size, purpose) : SMALLOC(t, size, purpose));
    if (!grown) return false;
    if (!data) grown[0] = '\0';
    data = grown;
    capacity = static_cast<uint32_t>(size);
    return true;
}

bool entry_text::assign(thread_struct* t, std::string_view text, const char* purpose) {
    if (data && text.data() >= data && text.data() < data + capacity) {
        // A text inside this buffer (a value shortened in place) moves forward.
        std::memmove(data, text.data(), text.size());
    } else {
        if (!reserve(t, text.size(), purpose)) return false;
        if (!text.empty()) std::memcpy(data, text.data(), text.size());
    }
    length = static_cast<uint32_t>(text.size());
    data[length] = '\0';
    return true;
}

entry_text::entry_text(entry_text&& other) noexcept
    : data(other.data), length(other.length), capacity(other.capacity) {
    other.data = nullptr;
    other.length = other.capacity = 0;
}

// ---- the entry ----

int32_t count_log_fields(thread_struct* t) { return num_log_fields(t); }

log_entry::log_entry(thread_struct* t) { set_log_entry_line(t, {}); }

void log_entry::set_log_entry_line(thread_struct* t, std::string_view text, std::string_view log_date,
                                   std::string_view item_name) {
    screen_width[0] = screen_height[0] = screen_depth[0] = screen_info[0] = '\0';
    // The room after the line is made after the copy: the text may lie in the old buffer.
    // Most logs have neither a date header nor a field from the item name: those texts stay empty.
    if (!line.assign(t, text, "Allocating log entry line buffer") ||
        !line.reserve(t, line.length + token_copy_size, "Allocating log entry line buffer") ||
        ((!log_date.empty() || current_log_date.length != 0) &&
         !current_log_date.assign(t, log_date, "Allocating log entry date buffer")) ||
        ((!item_name.empty() || log_item_name.length != 0) &&
         !log_item_name.assign(t, item_name, "Allocating log entry item name buffer"))) {
        TRACE_ERROR(t);
        return;
    }
    read_position = nullptr;
    line_ended = false;
    // The library's search at once: the view's find is a call of its own around it.
    line_has_percent = std::memchr(line.data, '%', line.length) != nullptr;
    parsing_output = debug_stream(t, OUTPUT_PARSING) != nullptr;
    task = &logproc_task(t);
    // The settings are made once per run: asked for only before that.
    settings = task->entries_prepared.load(std::memory_order_acquire) ? &task->entry_settings
                                                                       : &log_entry_settings_of(t);
    if (fields.empty()) {
        grow_log_entry_fields(t, 0);
        RETURN_IF_ERROR(t);
    }
    for (entry_field& field : fields) {
        field.set = field.postprocessed = false;
        // The counting between lines pushed the value buffers out of the caches: they start
        // loading together now, not one by one as the fields are written.
        __builtin_prefetch(field.value.data, 1);
    }
    database_fields_marked = 0;
    date_time_seconds = 0;
    date_time_corrupt = is_spider = worm_found = regexp_done = regexp_rejected = false;
}

void log_entry::grow_log_entry_fields(thread_struct* t, int32_t n) {
    if (n < field_count) return;
    const int32_t count = count_log_fields(t);
    if (count <= field_count) return;
    fields.resize(static_cast<size_t>(count));
    for (int32_t i = field_count; i < count; ++i) {
        if (!fields[i].value.reserve(t, initial_field_capacity - 1, "allocating log entry field buffers")) {
            TRACE_ERROR(t);
            fields.resize(static_cast<size_t>(i));
            field_count = i;
            return;
        }
    }
    field_count = count;
}

void log_entry::store_log_field_text_slowly(thread_struct* t, int32_t n, std::string_view text, bool plain) {
    if (n < 0) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "store_log_field_text: no such log field");
        return;
    }
    if (n >= field_count) {
        grow_log_entry_fields(t, n);
        RETURN_IF_ERROR(t);
    }
    if (n >= field_count) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "store_log_field_text: no such log field");
        return;
    }
    entry_field& field = fields[n];
    if (!field.value.assign(t, text, "allocating log entry field buffers")) {
        TRACE_ERROR(t);
        return;
    }
    field.set = true;
    field.from_line = false;
    field.plain = plain;
}

void log_entry::set_log_field_value(thread_struct* t, int32_t n, std::string_view text, bool plain) {
    const int32_t count = count_log_fields(t);
    if (n < 0 || n >= count) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "set_log_field_value: no such log field");
        return;
    }
    store_log_field_text(t, n, text, plain);
    RETURN_IF_ERROR(t);
    // The thread's list of the fields computed from n follows the layout (ensure_index_map
    // rebuilds it when the fields changed). A field added since, by name alone, has no source
    // and nothing computed from it.
    if (!ensure_index_map(t)) {
        TRACE_ERROR(t);
        return;
    }
    const logproc_thread_state& thread = logproc_thread(t);
    if (static_cast<size_t>(n) + 1 >= thread.dependents_start.size()) return;
    const int32_t* first = thread.dependents.data() + thread.dependents_start[static_cast<size_t>(n)];
    const int32_t* last = thread.dependents.data() + thread.dependents_start[static_cast<size_t>(n) + 1];
    for (; first != last; ++first)
        if (*first < field_count) fields[*first].set = false;
}

const char* log_entry::compute_log_field_value(thread_struct* t, int32_t n) {
    // Every view given below ends in a NUL.
    return compute_log_field_text(t, n).data();
}

std::string_view log_entry::compute_log_field_text(thread_struct* t, int32_t n) {
    // Most calls come for a field in range, set and not yet post-processed, whose value needs
    // nothing (as mark_default_pages tells it): only marked done, without the frame of the
    // general path.
    if (n >= 0 && n < field_count && fields[n].set && !t->error_flag && value_is_final(fields[n], false) &&
        n != role_field(t, log_field_role::date_time) && n != role_field(t, log_field_role::page)) {
        entry_field& field = fields[n];
        field.postprocessed = true;
        return {field.value.data, field.value.length};
    }
    return compute_log_field_text_slowly(t, n);
}

std::string_view log_entry::compute_log_field_text_slowly(thread_struct* t, int32_t n) {
    if (n < 0 || n >= field_count) {
        if (n == -1) return "unknown";
        if (n < 0) {
            RAISE(t, "{ERROR_INTERNAL_MISC}", "get_log_field_value: no such log field");
            return "";
        }
        grow_log_entry_fields(t, n);
        RETURN_IF_ERROR(t, "");
        if (n >= field_count) {
            RAISE(t, "{ERROR_INTERNAL_MISC}", "get_log_field_value: no such log field");
            return "";
        }
    }
    // Computing a field may add one by its name and so move the fields: each step looks again.
    if (!fields[n].set) {
        extract_log_field_value(t, n);
        RETURN_IF_ERROR(t, "");
        if (!fields[n].set) {
            store_log_field_text(t, n, empty_value);
            RETURN_IF_ERROR(t, "");
        }
    }
    if (!fields[n].postprocessed) {
        postprocess_log_field_value(t, n);
        RETURN_IF_ERROR(t, "");
        fields[n].postprocessed = true;
    }
    const entry_text& value = fields[n].value;
    return {value.data, value.length};
}

const char* log_entry::find_database_field_value(thread_struct* t, int32_t i) {
    database_field_info* field = database_field_at(t, i);
    if (!field) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "get_database_field_value: no such database field");
        return "";
    }
    const int32_t n = field->database_field_log_index(t);
    RETURN_IF_ERROR(t, "");
    const char* value = get_log_field_value(t, n);
    RETURN_IF_ERROR(t, "");
    return value;
}

void log_entry::compute_unset_log_field(thread_struct* t, int32_t n) {
    if (n < 0) return;
    grow_log_entry_fields(t, n);
    RETURN_IF_ERROR(t);
    if (n < field_count && !fields[n].set) {
        extract_log_field_value(t, n);
        RETURN_IF_ERROR(t);
    }
}

bool log_entry::ensure_index_map(thread_struct* t) {
    logproc_thread_state& thread = logproc_thread(t);
    if (!task) task = &logproc_task(t);
    if (thread.map_generation == task->layout_generation.load(std::memory_order_acquire)) return true;
    build_thread_field_index_map(t);
    return !t->error_flag;
}

// Most calls come for a field of the thread's current map, read from the tokens or by a rule:
// that path is taken as the last step, so that this dispatch keeps no frame of its own (some
// fourteen calls a line). Anything else goes the whole way.
[[gnu::always_inline]] inline void log_entry::extract_by_map(thread_struct* t, const logproc_thread_state& thread,
                                                            int32_t log_fields, int32_t n) {
    if (n < log_fields && static_cast<size_t>(n) < thread.field_paths.size() &&
        thread.map_generation == task->layout_generation.load(std::memory_order_acquire)) {
        const int path = thread.field_paths[static_cast<size_t>(n)];
        if (path >= 0) return derive_log_field(t, *this, n, path);
        if (path == logproc_thread_state::from_token) return extract_from_tokens(t, n);
    }
    extract_log_field_slowly(t, n);
}

void log_entry::extract_log_field_value(thread_struct* t, int32_t n) {
    if (task && n >= 0) return extract_by_map(t, logproc_thread(t), count_log_fields(t), n);
    extract_log_field_slowly(t, n);
}

void log_entry::extract_from_tokens(thread_struct* t, int32_t n) { set_log_field_from_token(t, n); }

void log_entry::extract_log_field_slowly(thread_struct* t, int32_t n) {
    if (n < 0 || n >= count_log_fields(t)) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "extract_log_field_value: no such log field");
        return;
    }
    if (!ensure_index_map(t)) {
        TRACE_ERROR(t);
        return;
    }
    const logproc_thread_state& thread = logproc_thread(t);
    // A field added since the map was built, by name alone, is no rule's and not in the map.
    int path = logproc_thread_state::from_any;
    if (static_cast<size_t>(n) < thread.field_paths.size()) path = thread.field_paths[static_cast<size_t>(n)];
    else if (log_field_at(t, n)->first_source_field != -2) path = logproc_thread_state::from_token;
    if (path == logproc_thread_state::from_any) path = any_field_path(t, n);
    switch (path) {
    case logproc_thread_state::from_token: set_log_field_from_token(t, n); break;
    case logproc_thread_state::from_item_name: store_log_field_text(t, n, log_item_name.view()); break;
    case logproc_thread_state::from_date_time:
        if (t->globals->date_time_computed) derive_date_time(t, *this);
        else set_log_field_from_token(t, n);
        break;
    default: derive_log_field(t, *this, n, path); break;
    }
    RETURN_IF_ERROR(t);
}

int log_entry::any_field_path(thread_struct* t, int32_t n) {
    const logproc_thread_state& thread = logproc_thread(t);
    const bool in_map = static_cast<size_t>(n) < thread.first_sources.size();
    if ((in_map ? thread.first_sources[static_cast<size_t>(n)] : log_field_at(t, n)->first_source_field) == -2)
        return logproc_thread_state::from_item_name;
    if (n == role_field(t, log_field_role::date_time) && t->globals->date_time_computed &&
        n != role_field(t, log_field_role::date) && n != role_field(t, log_field_role::time))
        return logproc_thread_state::from_date_time;
    const int role = static_cast<size_t>(n) < thread.field_roles.size() ? thread.field_roles[n] : -1;
    return role >= 0 ? role : logproc_thread_state::from_token;
}

void log_entry::postprocess_log_field_value(thread_struct* t, int32_t n) {
    if (!fields[n].set) {
        store_log_field_text(t, n, empty_value);
        RETURN_IF_ERROR(t);
    }
    entry_text& value = fields[n].value;
    if (value.length >= 1 && value.data[0] == '"' && value.data[value.length - 1] == '"') {
        const uint32_t inner = value.length >= 2 ? value.length - 2 : 0;
        std::memmove(value.data, value.data + 1, inner);
        value.length = inner;
        value.data[inner] = '\0';
    }
    // Most values are read from the line: one search of the line serves them all.
    if (!fields[n].plain && (line_has_percent || !fields[n].from_line) && std::memchr(value.data, '%', value.length))
        value.length = static_cast<uint32_t>(url_decode_in_place(value.data));
    if (n == role_field(t, log_field_role::date_time) || n == role_field(t, log_field_role::page)) {
        postprocess_role_value(t, n);
        RETURN_IF_ERROR(t);
    }
    if (value.length == 0) {
        store_log_field_text(t, n, empty_value);
        RETURN_IF_ERROR(t);
    }
}

void log_entry::postprocess_role_value(thread_struct* t, int32_t n) {
    const entry_text& value = fields[n].value;
    if (n == role_field(t, log_field_role::date_time)) {
        if (!t->globals->date_time_computed) {
            const std::string_view text = entry_date_time_text(t, *this);
            RETURN_IF_ERROR(t);
            store_log_field_text(t, n, text);
            RETURN_IF_ERROR(t);
        }
        const int64_t offset = entry_settings(t).date_offset_seconds;
        if (offset != 0 && !date_time_corrupt && !begins_corrupt(value.c_str())) {
            if (date_time_seconds == 0) date_time_seconds = date_time_string_to_seconds(t, value.c_str());
            if (date_time_seconds > -offset) date_time_seconds += offset;
            char text[32];
            store_log_field_text(t, n, seconds_to_log_date_time(date_time_seconds, text));
            RETURN_IF_ERROR(t);
        }
    }
    if (n == role_field(t, log_field_role::page) && role_field(t, log_field_role::screen_dimensions) != -1 &&
        role_field(t, log_field_role::screen_depth) != -1) {
        derive_screen_info(t, *this);
        RETURN_IF_ERROR(t);
    }
}

int64_t log_entry::get_entry_date_time(thread_struct* t) {
    if (date_time_seconds != 0) return date_time_seconds;
    const int32_t n = role_field(t, log_field_role::date_time);
    if (n < 0) return 0;
    // The post-processed value: the normalised date/time text whatever the log's own layout.
    const char* value = get_log_field_value(t, n);
    RETURN_IF_ERROR(t, 0);
    if (date_time_corrupt || begins_corrupt(value)) return 0;
    date_time_seconds = date_time_string_to_seconds(t, value);
    return date_time_seconds;
}

// ---- tokenizer ----

void log_entry::reset_log_entry_tokenizer(thread_struct* t) {
    if (entry_settings(t).parse_only_with_filters) return;
    read_position = line.c_str();
    quote_state = 0;
    date_time_corrupt = line_ended = false;
    current_index = 1;
    const logproc_thread_state& thread = logproc_thread(t);
    index_subindexed = thread.max_field_index >= 1 && thread.field_subindexed[1] != 0;
    current_subindex = index_subindexed ? 1 : 0;
}

namespace {

// Where the tokenizer stands in a line: held in locals while a run of tokens is read.
struct token_cursor {
    const char* p;
    char quote;       // see log_entry::quote_state
    bool subindexed;  // the current index is split into subindexed parts
    bool ended;
};

// The parsing output of a token and of the field it sets: apart, so that the token loop keeps
// its values in registers.
[[gnu::cold, gnu::noinline]] void show_token(thread_struct* t, std::string_view value, int32_t index,
                                             int32_t subindex) {
    const std::string text = "Got log token: " + std::string(value) + " (index=" + std::to_string(index) +
                             ", subindex=" + std::to_string(subindex) + ")\n";
    debug_output(t, OUTPUT_PARSING, text);
}

[[gnu::cold, gnu::noinline]] void show_token_field(thread_struct* t, int32_t f, std::string_view value) {
    const log_field_info* field = log_field_at(t, f);
    const std::string text =
        "Setting log field " + std::string(field ? field->name.view() : "") + " to " + std::string(value) + "\n";
    debug_output(t, OUTPUT_PARSING, text);
}

// The end of the run of bytes at p that the present state takes without a decision (special:
// its char_* bits; the end of the line is one). Eight bytes a step: the loop's count and jump
// are paid once for eight.
[[gnu::always_inline]] inline const char* ordinary_run_end(const uint8_t* char_class, const char* p, uint8_t special) {
    const auto stops = [&](size_t i) { return (char_class[static_cast<uint8_t>(p[i])] & special) != 0; };
    for (;; p += 8) {
        if (stops(0)) return p;
        if (stops(1)) return p + 1;
        if (stops(2)) return p + 2;
        if (stops(3)) return p + 3;
        if (stops(4)) return p + 4;
        if (stops(5)) return p + 5;
        if (stops(6)) return p + 6;
        if (stops(7)) return p + 7;
    }
}

// Reads the next token at the cursor: a view of the line's bytes (the quotes and separators
// around it are not part of it), or "(empty)" for an empty quoted value.
template <bool separated>
[[gnu::always_inline]] inline std::string_view next_token(const log_entry_settings& s, const char* begin,
                                                          token_cursor& c) {
    const char* separator = s.separator.c_str();
    const size_t separator_length = s.separator.size();
    const bool brackets = s.brackets_as_quotes;
    const char* p = c.p;
    const char* start = p;
    size_t length = 0;
    for (;;) {
        // A run of ordinary bytes is taken at once.
        const char* run_end = p;
        // Inside quotes whose parts are not split at blanks, one byte besides the end of the
        // line ends the run.
        if (const char close = c.subindexed ? 0 : s.quote_close[static_cast<uint8_t>(c.quote)]) {
            // The long quoted fields (referrer, agent): the library's search is many times
            // faster than a byte loop.
            run_end = std::strchr(p, close);
            if (!run_end) run_end = p + std::strlen(p);
        } else {
            // The bytes that need a decision in the present state; every other byte is taken.
            const uint8_t special = s.quote_special[static_cast<uint8_t>(c.quote)] | (c.subindexed ? char_separator : 0);
            run_end = ordinary_run_end(s.char_class, p, special);
        }
        if (run_end > p) {
            if (length == 0) start = p;
            length += static_cast<size_t>(run_end - p);
            p = run_end;
            if (*p == '\0') {
                break;
            }
        }
        const char ch = *p;
        if (ch == '\0') {
            c.ended = true;
            break;
        }
        ++p;
        // The byte's classes tell an opening quote (none when quotes are ignored) and a blank.
        const uint8_t cls = s.char_class[static_cast<uint8_t>(ch)];
        if (c.quote == 0) {
            if (cls & char_opens_quote) {
                c.quote = ch;
                length = 0;
                continue;
            }
        } else if (c.quote == 'C') {
            // The user field of the common log format runs up to the bracket of the date; the
            // bracket is read again by the next call, the blank before it dropped.
            if (ch == '[') {
                c.quote = 0;
                --p;
                if (length > 0) --length;
                break;
            }
        } else if (ch == s.quote_close[static_cast<uint8_t>(c.quote)]) {
            // A closing quote counts before a blank, a tab or the end of the line (or always,
            // with a separator); elsewhere it is part of the value.
            if (separated || *p == ' ' || *p == '\t' || *p == '\0') {
                if (length == 0 && p - 2 >= begin && p[-2] == c.quote) {
                    start = empty_value.data();
                    length = empty_value.size();
                }
                c.quote = 0;
                break;
            }
        }
        if (c.quote == 0 || c.subindexed) {
            if constexpr (separated) {
                if (ch == separator[0] && std::strncmp(p, separator + 1, separator_length - 1) == 0) {
                    const bool after_quote = !s.ignore_quotes && p - 2 >= begin &&
                                             (p[-2] == '"' || p[-2] == '\'' || (brackets && p[-2] == ']'));
                    p += separator_length - 1;
                    // A separator right after a closed quote does not start an empty field.
                    if (after_quote && length == 0) continue;
                    break;
                }
            } else if (cls & char_separator) {
                break;
            }
        }
        // A byte that needed a decision but stays in the value: it follows the token's bytes.
        if (length == 0) start = p - 1;
        ++length;
        if (*p == '\0') {
            break;
        }
    }
    c.p = p;
    return {start, length};
}

}  // namespace

std::string_view log_entry::tokenize_log_entry(thread_struct* t) {
    const log_entry_settings& s = entry_settings(t);
    if (s.parse_only_with_filters) return {};
    if (!read_position) reset_log_entry_tokenizer(t);
    token_cursor c{read_position, quote_state, index_subindexed, line_ended};
    const std::string_view token = s.separator.empty() ? next_token<false>(s, line.c_str(), c)
                                                       : next_token<true>(s, line.c_str(), c);
    read_position = c.p;
    quote_state = c.quote;
    line_ended = c.ended;
    return token;
}

// Inlined into the extraction, its only caller: some four calls a line each paid a frame of
// their own.
[[gnu::always_inline]] inline void log_entry::set_log_field_from_token(thread_struct* t, int32_t n) {
    const log_entry_settings& s = entry_settings(t);
    if (s.parse_only_with_filters) return;
    if (s.use_regexp) {
        parse_entry_with_regexp(t);
        RETURN_IF_ERROR(t);
        return;
    }
    if (!read_position) reset_log_entry_tokenizer(t);
    if (s.separator.empty()) read_fields<false>(t, s, n);
    else read_fields<true>(t, s, n);
}

template <bool separated>
void log_entry::read_fields(thread_struct* t, const log_entry_settings& s, int32_t n) {
    const logproc_thread_state& thread = logproc_thread(t);
    const int32_t max_index = thread.max_field_index, max_subindex = thread.max_field_subindex;
    const int32_t* const index_map = thread.field_index_map.data();
    const uint8_t* const subindexed = thread.field_subindexed.data();
    const size_t row = static_cast<size_t>(max_index + 1);
    const int32_t user_index = s.common_log_format ? thread.common_log_user_index : -1;
    const char* const begin = line.c_str();
    // The tokenizer's state stays in locals while the tokens are read, and is kept for the
    // next call when they stop.
    token_cursor c{read_position, quote_state, index_subindexed, line_ended};
    int32_t index = current_index, subindex = current_subindex;
    const auto keep = [&] {
        read_position = c.p;
        quote_state = c.quote;
        index_subindexed = c.subindexed;
        line_ended = c.ended;
        current_index = index;
        current_subindex = subindex;
    };
    // Only a token stored here sets field n: the loop ends after storing it, without asking
    // the field again per token. The parsing output stays on or off for the whole line.
    bool done = n >= field_count || fields[n].set;
    // No store below adds a field: the fields stay where they are while the tokens are read.
    entry_field* const field_data = fields.data();
    const uint32_t count = static_cast<uint32_t>(field_count);
    const bool output = parsing_output;
    while (!done && !c.ended && index <= max_index) {
        if constexpr (!separated) {
            // The blank after a closing quote would be read as an empty token, which runs of
            // blanks skip; taken here it costs no token (the parsing output still shows it).
            if (*c.p == ' ' && !output && (c.quote == 0 || c.subindexed)) {
                ++c.p;
                continue;
            }
        }
        std::string_view value = next_token<separated>(s, begin, c);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = std::string_view(value.data() + 1, value.size() - 2);
        if (output) show_token(t, value, index, subindex);
        if (value.empty() && !separated) {
            // Runs of blanks separate like one blank.
            continue;
        }
        if (subindex <= max_subindex) {
            const int32_t f = index_map[static_cast<size_t>(index) + static_cast<size_t>(subindex) * row];
            // A value set earlier on this line (by a filter) is kept; -1 is no field.
            if (static_cast<uint32_t>(f) < count && !field_data[f].set) {
                if (output) show_token_field(t, f, value);
                entry_field& field = field_data[f];
                if (value.size() <= token_copy_size && field.value.capacity > token_copy_size &&
                    value.data() != empty_value.data()) {
                    // A short token: one copy of fixed size (the line keeps that much room
                    // after its end), then the NUL.
                    std::memcpy(field.value.data, value.data(), token_copy_size);
                    field.value.length = static_cast<uint32_t>(value.size());
                    field.value.data[value.size()] = '\0';
                    field.set = true;
                    field.plain = false;
                } else {
                    store_log_field_text(t, f, value);
                    if (t->error_flag) {
                        keep();
                        TRACE_ERROR(t);
                        return;
                    }
                }
                field.from_line = true;
                done = f == n;
            }
        }
        const bool after_blank = separated && c.p > begin && c.p[-1] == ' ';
        if ((c.quote != 0 || after_blank) && c.subindexed) {
            ++subindex;  // the next part of the same quoted token
            continue;
        }
        ++index;
        if (index == user_index) c.quote = 'C';
        if (index > max_index) break;
        c.subindexed = subindexed[static_cast<size_t>(index)] != 0;
        subindex = c.subindexed ? 1 : 0;
    }
    keep();
}

void log_entry::parse_entry_with_regexp(thread_struct* t) {
    if (regexp_done) return;
    regexp_done = true;
    const log_entry_settings& s = log_entry_settings_of(t);
    if (!s.use_regexp) {
        regexp_rejected = false;
        return;
    }
    logproc_state& task = logproc_task(t);
    if (!task.regexp_ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(task.entry_lock);
        if (!task.regexp_ready.load(std::memory_order_relaxed)) {
            if (!task.log_format_regexp.compile(t, s.regexp.c_str(), false)) {
                RAISE(t, "{ERROR_COMPILING_REGEXP}", s.regexp);
                return;
            }
            task.regexp_ready.store(true, std::memory_order_release);
        }
    }
    const int32_t count = count_log_fields(t);
    grow_log_entry_fields(t, count - 1);
    RETURN_IF_ERROR(t);
    logproc_thread_state& thread = logproc_thread(t);
    const bool matched =
        task.log_format_regexp.match_groups(t, line.c_str(), static_cast<size_t>(count) + 1, thread.log_format_matches);
    RETURN_IF_ERROR(t);
    if (!matched) {
        write_message(t, OUTPUT_PARSING, "{MSG_REJECT_REGEXP_NOMATCH}", {});
        regexp_rejected = true;
        return;
    }
    regexp_rejected = false;
    for (int32_t i = 0; i < count && i < field_count; ++i) {
        const log_field_info* field = log_field_at(t, i);
        if (!field || field->is_derived()) continue;
        const regex_group& m = thread.log_format_matches[static_cast<size_t>(i) + 1];
        if (m.begin < 0 || m.end < m.begin || m.end > line.length) continue;
        const std::string_view value(line.c_str() + m.begin, static_cast<size_t>(m.end - m.begin));
        store_log_field_text(t, i, value);
        RETURN_IF_ERROR(t);
        fields[i].from_line = true;
        write_message(t, OUTPUT_PARSING, "{MSG_REGEX_LOG_FORMAT_FIELD}", {field->name.view(), value});
        RETURN_IF_ERROR(t);
    }
}

// ---- counting and text ----

namespace {

// Per database field, its log field and that field's dividers, built again when the layout or
// the field definitions changed. Null after an error.
const std::vector<logproc_thread_state::database_field_source>* database_field_sources(
    thread_struct* t, const std::vector<std::unique_ptr<database_field_info>>& database_fields) {
    logproc_thread_state& thread = logproc_thread(t);
    const uint64_t definitions = t->globals->database->field_definitions_generation.load(std::memory_order_acquire);
    if (thread.sources_map_generation == thread.map_generation && thread.sources_definitions == definitions &&
        thread.sources_list == database_fields.data() && thread.database_field_sources.size() == database_fields.size())
        return &thread.database_field_sources;
    // Noted before the fields are asked: one that adds a log field by its name moves the layout
    // on, and the next line builds the list again with that field's map.
    const int32_t map_generation = thread.map_generation;
    thread.sources_list = nullptr;
    thread.database_field_sources.assign(database_fields.size(), {});
    for (size_t i = 0; i < database_fields.size(); ++i) {
        database_field_info* database_field = database_fields[i].get();
        if (!database_field) continue;
        const int32_t n = database_field->database_field_log_index(t);
        RETURN_IF_ERROR(t, nullptr);
        auto& source = thread.database_field_sources[i];
        source.log_field = n;
        if (n >= 0 && static_cast<size_t>(n) < thread.default_page_dividers.size())
            source.dividers = thread.default_page_dividers[static_cast<size_t>(n)];
        for (size_t earlier = 0; earlier < i; ++earlier)
            if (thread.database_field_sources[earlier].log_field == n) thread.database_field_sources[earlier].last_use = false;
    }
    thread.sources_map_generation = map_generation;
    thread.sources_definitions = definitions;
    thread.sources_list = database_fields.data();
    return &thread.database_field_sources;
}

}  // namespace

void log_entry::mark_default_pages(thread_struct* t) {
    const int32_t host = role_field(t, log_field_role::host);
    if (host >= 0) {
        ensure_log_field_value(t, host);
        RETURN_IF_ERROR(t);
        if (host < field_count && fields[host].set) {
            entry_text& value = fields[host].value;
            if (value.length > 0 && value.data[value.length - 1] == '.') value.data[--value.length] = '\0';
            // The country rule runs some fields later: what it looks up starts loading now, a
            // map too large for the caches that the counting between lines fills.
            if (role_field(t, log_field_role::country) >= 0) prefetch_country(t, value.view());
        }
    }
    const auto* database_fields = database_field_list(t);
    if (!database_fields) return;
    // The thread's copy of the fields' dividers: the field records lie apart in memory. Checked
    // once per line: computing the values below changes no layout, and a log field that a
    // database field adds by its name is in no map (it has no dividers).
    if (!ensure_index_map(t)) {
        TRACE_ERROR(t);
        return;
    }
    const auto* sources = database_field_sources(t, *database_fields);
    if (!sources) {
        TRACE_ERROR(t);
        return;
    }
    const size_t count = sources->size();
    if (database_log_fields.size() < count) database_log_fields.resize(count);
    // Counting asks for every value next, post-processed, each through a call of its own: each is
    // post-processed here instead, once its default page was marked on the raw text (by every
    // database field built from it). Most values need nothing: no quotes to drop, nothing to
    // decode, not empty, not the date/time or the page (which have more to do); those are only
    // marked done.
    // Only the calls below can raise an error: it is looked for after them, not once per field.
    RETURN_IF_ERROR(t);
    const int32_t date_time = role_field(t, log_field_role::date_time), page = role_field(t, log_field_role::page);
    int32_t* const marked = database_log_fields.data();
    // Counting reads the marks of the fields up to the one that failed.
    const auto fail = [&](size_t i) {
        database_fields_marked = static_cast<uint32_t>(i) + 1;
        TRACE_ERROR(t);
    };
    // The fields' place and count stay in locals, read again only after a call: the stores into
    // the values' bytes below would make the compiler read them again for every field.
    const logproc_thread_state::database_field_source* const source_list = sources->data();
    entry_field* data = fields.data();
    uint32_t in_range = static_cast<uint32_t>(field_count);
    const auto reload = [&] {
        data = fields.data();
        in_range = static_cast<uint32_t>(field_count);
    };
    // Some eight fields a line are extracted here, with the thread's state and the field count
    // at hand instead of looked up per field.
    const logproc_thread_state& thread = logproc_thread(t);
    const int32_t log_fields = count_log_fields(t);
    for (size_t i = 0; i < count; ++i) {
        const auto& source = source_list[i];
        const int32_t n = source.log_field;
        marked[i] = n;
        if (n < 0) continue;
        if (static_cast<uint32_t>(n) >= in_range || !data[n].set) {
            // No error is raised here (one ends the loop): the field is extracted at once.
            if (static_cast<uint32_t>(n) < in_range) extract_by_map(t, thread, log_fields, n);
            else compute_unset_log_field(t, n);
            reload();
            if (t->error_flag) return fail(i);
            if (static_cast<uint32_t>(n) >= in_range || !data[n].set) {
                if (!source.last_use) continue;
                compute_log_field_value(t, n);
                reload();
                if (t->error_flag) return fail(i);
                continue;
            }
        }
        entry_field& field = data[n];
        // Most fields have no dividers, and many were post-processed by the filters: nothing to do.
        if (source.dividers.count == 0 && field.postprocessed) continue;
        if (source.dividers.count != 0 && field.value.length > 0) {
            const char last = field.value.data[field.value.length - 1];
            if (last == source.dividers.first || (source.dividers.count >= 2 && last == source.dividers.second)) {
                std::string& with_default = logproc_thread(t).default_page_text;
                constexpr std::string_view default_page = "{default}";  // its length is known here
                with_default.assign(field.value.view()).append(default_page);
                store_log_field_text(t, n, with_default);
                reload();
                if (t->error_flag) return fail(i);
            }
        }
        entry_field& stored = data[n];
        if (stored.postprocessed || !source.last_use) continue;
        if (n != date_time && n != page && value_is_final(stored, true)) {
            stored.postprocessed = true;
            continue;
        }
        compute_log_field_value(t, n);
        reload();
        if (t->error_flag) return fail(i);
    }
    database_fields_marked = static_cast<uint32_t>(count);
}

// ---- the filter lists ----

namespace {

// A filter list that jumps more often than this per entry loops: the entry is rejected.
constexpr int64_t max_filter_steps = 100000;

using filter_list = std::vector<owned_object<log_filter>>;

// The step a filter result leads to: the next filter, or the one it jumps to.
int32_t next_filter_index(filter_outcome result, int32_t i) {
    const int32_t jump = jump_target(result);
    return jump >= 0 ? jump : i + 1;
}

// Runs the list one filter after another the general way (the filter output shows every step):
// a final result, or next_filter when the list ran out.
filter_outcome run_filter_list(thread_struct* t, log_entry& entry, const filter_list& list, bool parsing) {
    const int32_t size = static_cast<int32_t>(list.size());
    int32_t i = 0;
    for (int64_t steps = 0; i < size; ++steps) {
        if (steps >= max_filter_steps) {
            RAISE(t, "{ERROR_LOG_FILTER_LOOP}", max_filter_steps);
            return filter_outcome::reject;
        }
        log_filter* filter = list[static_cast<size_t>(i)].get();
        if (!filter) {
            RAISE_INTERNAL(t);
            return filter_outcome::reject;
        }
        const filter_outcome result = run_one_log_filter(t, filter, entry, i, parsing);
        entry.filter_result = result;
        if (t->error_flag || is_final(result)) return result;
        i = next_filter_index(result, i);
    }
    return filter_outcome::next_filter;
}

// Runs the list through its quick forms (made for this list and its filters: quick_filters_of),
// the filters without one the general way: as run_filter_list without filter output.
filter_outcome run_quick_filter_list(thread_struct* t, log_entry& entry, const filter_list& list,
                                     const quick_filter_list& quick, bool parsing) {
    const int32_t size = static_cast<int32_t>(list.size());
    const quick_filter* forms = quick.filters.data();
    // The value of the field the last quick filter read: filters in a row often test the same
    // field, and only a statement can change it.
    int32_t known_field = -1;
    std::string_view known_text;
    int32_t i = 0;
    for (int64_t steps = 0; i < size; ++steps) {
        if (steps >= max_filter_steps) {
            RAISE(t, "{ERROR_LOG_FILTER_LOOP}", max_filter_steps);
            return filter_outcome::reject;
        }
        const quick_filter& q = forms[i];
        filter_outcome result;
        if (q.field >= 0) {
            if (q.field != known_field) {
                known_text = entry.get_log_field_text(t, q.field);
                if (t->error_flag) return filter_outcome::reject;
                known_field = q.field;
            }
            // A run of ends_with tests is decided at once, while the step limit cannot fall
            // inside it.
            if (q.run > 0 && steps + q.run <= max_filter_steps) {
                int32_t ran = 0;
                result = run_quick_endings(quick, static_cast<size_t>(i), known_text, ran);
                entry.filter_result = result;
                if (is_final(result)) return result;
                steps += ran - 1;
                i += ran;
                continue;
            }
            bool ran_statement = false;
            log_filter* filter = list[static_cast<size_t>(i)].get();
            result = run_quick_filter(t, quick, q, filter, entry, known_text, ran_statement);
            if (ran_statement) known_field = -1;
        } else {
            log_filter* filter = list[static_cast<size_t>(i)].get();
            if (!filter) {
                RAISE_INTERNAL(t);
                return filter_outcome::reject;
            }
            result = q.statements ? run_quick_statements(t, q, filter, entry)
                                  : run_one_log_filter(t, filter, entry, i, parsing);
            known_field = -1;
        }
        entry.filter_result = result;
        if (t->error_flag || is_final(result)) return result;
        i = next_filter_index(result, i);
    }
    return filter_outcome::next_filter;
}

}  // namespace

bool date_time_text_is_corrupt(std::string_view v) {
    // The last byte tested is at 18: a shorter text is out of the form.
    if (v.size() < 19) return true;
    const auto digit = [&](size_t i) { return static_cast<unsigned char>(v[i] - '0') <= 9; };
    const bool form = digit(0) && digit(1) && v[2] == '/' && v[6] == '/' && digit(7) && digit(8) && digit(9) &&
                      digit(10) && digit(12) && v[14] == ':' && digit(15) && v[17] == ':' && digit(18);
    return !form || std::memcmp(v.data() + 7, "1970", 4) == 0;
}

filter_outcome run_log_filters_on_entry(thread_struct* t, log_entry& entry, bool parsing) {
    const log_entry_settings& s = entry.entry_settings(t);
    const config_struct* c = t->config;
    if (parsing) {
        // Without a log format expression the entry stays as its line made it: not rejected.
        if (s.use_regexp) {
            entry.parse_entry_with_regexp(t);
            if (t->error_flag) {
                TRACE_ERROR(t);
                return filter_outcome::reject;
            }
            if (entry.regexp_rejected) return filter_outcome::reject;
        }
    } else {
        const int32_t date_time = role_field(t, log_field_role::date_time);
        const std::string_view value = entry.get_log_field_text(t, date_time);
        if (t->error_flag) {
            TRACE_ERROR(t);
            return filter_outcome::reject;
        }
        // A value that failed to convert, one outside the "dd/Mon/yyyy hh:mm:ss" form, and one
        // in 1970 (what an empty or zero time stamp turns into) are corrupt.
        if (date_time != -1 && (entry.date_time_corrupt || date_time_text_is_corrupt(value))) {
            write_message(t, OUTPUT_PARSING, "{MSG_REJECT_CORRUPT_DATETIME}", {value});
            return filter_outcome::reject;
        }
        if (s.date_rejection_active && date_time != -1) {
            const int64_t seconds = entry.get_entry_date_time(t);
            if (t->error_flag) {
                TRACE_ERROR(t);
                return filter_outcome::reject;
            }
            // Each bound counts only when it was set: a default end of 2030 must not drop
            // later data when only the start was given.
            if (s.reject_before_active && seconds < s.reject_before) {
                write_message(t, OUTPUT_FILTERS, "{MSG_REJECT_BEFORE}", {value, s.reject_before_text});
                return filter_outcome::reject;
            }
            if (s.reject_after_active && seconds > s.reject_after) {
                write_message(t, OUTPUT_FILTERS, "{MSG_REJECT_AFTER}", {value, s.reject_after_text});
                return filter_outcome::reject;
            }
        }
        if (role_field(t, log_field_role::screen_dimensions) != -1 || role_field(t, log_field_role::screen_depth) != -1) {
            extract_screen_info_query(t, entry);
            if (t->error_flag) {
                TRACE_ERROR(t);
                return filter_outcome::reject;
            }
        }
    }
    const auto& list = parsing ? c->log_parsing_filters : c->log_filters;
    const int32_t size = static_cast<int32_t>(list.size());
    // The filter output shows every step: then every filter runs the general way.
    const bool output = filter_output_on(t);
    filter_outcome result = filter_outcome::next_filter;
    if (size > 0 && !output)
        result = run_quick_filter_list(t, entry, list, quick_filters_of(t, parsing), parsing);
    else if (size > 0)
        result = run_filter_list(t, entry, list, parsing);
    if (t->error_flag) {
        TRACE_ERROR(t);
        return filter_outcome::reject;
    }
    if (is_final(result)) return result;
    if (parsing && s.parse_only_with_filters) return filter_outcome::reject;
    if (output) write_message(t, OUTPUT_FILTERS, "{MSG_ACCEPTING_FILTER_DEFAULT}", {});
    return filter_outcome::accept_as_page_view;
}
