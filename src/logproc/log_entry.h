// The log entry: one log line in process. Field values are computed when first asked for, by
// reading the line's tokens only as far as that field, by the log format expression, or by the
// rule of a derived field, and post-processed once per line. Every buffer of an entry stays
// from line to line and only grows, so a pooled entry allocates nothing per line.
//
// An entry belongs to one thread at a time; the index map, match slots and scratch texts it
// uses belong to the calling thread's context.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/thread_struct.h"
#include "database/filter_outcome.h"

struct thread_struct;
struct log_entry_settings;
struct logproc_state;
struct logproc_thread_state;

// The settings of this run (logproc/logproc_state.h).
const log_entry_settings& log_entry_settings_of(thread_struct* t);

// A growable NUL-terminated text owned by an entry (allocation-layer memory).
struct entry_text {
    char* data = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;

    entry_text() = default;
    ~entry_text();
    entry_text(entry_text&& other) noexcept;
    entry_text(const entry_text&) = delete;
    entry_text& operator=(const entry_text&) = delete;
    // Room for n characters and the NUL; a buffer that is too small grows to 2 * n + 2 bytes.
    // False after raising the allocation error with the purpose.
    bool reserve(thread_struct* t, size_t n, const char* purpose) { return n + 1 <= capacity || grow(t, n, purpose); }
    // Copies the text (which may lie inside this buffer); false after an allocation error.
    bool assign(thread_struct* t, std::string_view text, const char* purpose);
    std::string_view view() const { return {data ? data : "", length}; }
    const char* c_str() const { return data ? data : ""; }

private:
    bool grow(thread_struct* t, size_t n, const char* purpose);
};

// Copies n bytes (from one to two words) as the first word and the last, which may overlap.
template <class Word>
[[gnu::always_inline]] inline void copy_word_ends(char* to, const char* from, size_t n) {
    Word head, tail;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
}

// Copies n bytes between buffers apart. The values stored a line are mostly a few bytes long:
// up to 16 are copied here, not through a call.
[[gnu::always_inline]] inline void copy_text(char* to, const char* from, size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        copy_word_ends<uint64_t>(to, from, n);
    } else if (n >= 4) {
        copy_word_ends<uint32_t>(to, from, n);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Per log field of an entry.
struct entry_field {
    entry_text value;
    bool set = false;            // the value is present for this line
    bool postprocessed = false;  // the value was post-processed for this line
    bool from_line = false;      // the value is bytes of the line: a '%' in it is one of the line's
    bool plain = false;          // the value is known to hold no '%' (nothing to decode)

    // Set and post-processed: the test of most asks a line, the two flags read in one.
    bool ready() const {
        static_assert(offsetof(entry_field, postprocessed) == offsetof(entry_field, set) + 1);
        uint16_t both;
        std::memcpy(&both, reinterpret_cast<const char*>(this) + offsetof(entry_field, set), sizeof both);
        return both == 0x0101;
    }
};

struct log_entry {
    // An entry with an empty line (log_entry_construct).
    explicit log_entry(thread_struct* t);
    ~log_entry() = default;
    log_entry(const log_entry&) = delete;
    log_entry& operator=(const log_entry&) = delete;

    // Gives the entry a new line. The date of the last date header line and the name of the
    // log item being read travel with the line, so a later stage on another thread still sees
    // the ones in force when the line was read.
    void set_log_entry_line(thread_struct* t, std::string_view text, std::string_view current_log_date = {},
                            std::string_view log_item_name = {});

    // The post-processed value of log field n ("unknown" for -1, "(empty)" when nothing fills
    // it). Errors (an expression that does not compile, an unknown date format) are raised on
    // the context; the text is then "".
    [[gnu::always_inline]] const char* get_log_field_value(thread_struct* t, int32_t n) {
        // Most calls ask again for a value already post-processed on this line.
        if (n >= 0 && n < field_count && fields[n].ready()) return fields[n].value.c_str();
        return compute_log_field_value(t, n);
    }
    // The same value as a view: a field's own value carries its length (no strlen).
    // About thirty calls a line find the value ready: that check stays in the caller.
    [[gnu::always_inline]] std::string_view get_log_field_text(thread_struct* t, int32_t n) {
        if (n >= 0 && n < field_count) {
            const entry_field& field = fields[static_cast<size_t>(n)];
            // A field that is set has its buffer.
            if (field.ready()) return {field.value.data, field.value.length};
        }
        return compute_log_field_text(t, n);
    }
    // The value of the log field that database field i is built from. Counting asks for every
    // field twice per line, after mark_default_pages noted its log field.
    const char* get_database_field_value(thread_struct* t, int32_t i) {
        if (static_cast<uint32_t>(i) < database_fields_marked) {
            const int32_t n = database_log_fields[static_cast<size_t>(i)];
            if (n >= 0) return get_log_field_value(t, n);
        }
        return find_database_field_value(t, i);
    }
    // The same as a view, as get_log_field_text gives it.
    std::string_view get_database_field_text(thread_struct* t, int32_t i) {
        if (static_cast<uint32_t>(i) < database_fields_marked) {
            // Counting asks after every value was post-processed: get_log_field_text answers at once.
            const int32_t n = database_log_fields[static_cast<size_t>(i)];
            if (n >= 0) return get_log_field_text(t, n);
        }
        return find_database_field_value(t, i);
    }
    // Computes field n when it is not set; no post-processing.
    [[gnu::always_inline]] void ensure_log_field_value(thread_struct* t, int32_t n) {
        if (n >= 0 && n < field_count) {
            // A field in range needs no growing: its rule or token is read at once.
            if (!fields[n].set && !t->error_flag) extract_log_field_value(t, n);
            return;
        }
        compute_unset_log_field(t, n);
    }
    // Stores a value and clears every value derived from field n (they are computed again).
    // "{ERROR_INTERNAL_MISC}" for a field number out of range.
    // plain: the caller knows the text holds no '%' (as store_log_field_text).
    void set_log_field_value(thread_struct* t, int32_t n, std::string_view text, bool plain = false);
    // Whether field n's value is known to hold no '%' without searching it: stored as plain, or
    // bytes of a line without one.
    bool holds_no_percent(int32_t n) const {
        return n >= 0 && n < field_count && (fields[n].plain || (fields[n].from_line && !line_has_percent));
    }
    // Whether the set value of a field of this entry is final as it stands, unless it is the
    // date/time or the page (each has a post-processing of its own): not empty, no quotes to drop
    // and no '%' to decode, known without searching it (search: or found by a search).
    // Post-processing it would only mark it done. The field is at hand: no number to check again.
    bool value_is_final(const entry_field& field, bool search) const {
        const entry_text& value = field.value;
        return value.length > 0 && value.data[0] != '"' &&
               (field.plain || (field.from_line && !line_has_percent) ||
                (search && !std::memchr(value.data, '%', value.length)));
    }
    // Copies the text into field n and marks it set. plain: the caller knows the text holds no
    // '%' (post-processing then does not search it). About thirty stores a line: the common
    // case (a field in range, a text that fits and lies elsewhere) is copied here.
    [[gnu::always_inline]] void store_log_field_text(thread_struct* t, int32_t n, std::string_view text,
                                                     bool plain = false) {
        if (n >= 0 && n < field_count) {
            entry_field& field = fields[static_cast<size_t>(n)];
            entry_text& value = field.value;
            if (text.size() < value.capacity &&
                (text.data() < value.data || text.data() >= value.data + value.capacity)) {
                copy_text(value.data, text.data(), text.size());
                value.length = static_cast<uint32_t>(text.size());
                value.data[value.length] = '\0';
                field.set = true;
                field.from_line = false;
                field.plain = plain;
                return;
            }
        }
        store_log_field_text_slowly(t, n, text, plain);
    }
    // Grows the per-field arrays to the configuration's number of log fields when n is not
    // below the current count.
    void grow_log_entry_fields(thread_struct* t, int32_t n);
    // Computes field n from the line (see the file comment).
    void extract_log_field_value(thread_struct* t, int32_t n);
    void postprocess_log_field_value(thread_struct* t, int32_t n);

    void reset_log_entry_tokenizer(thread_struct* t);
    // Reads the next token of the line: a view of the line's bytes (or "(empty)" for an empty
    // quoted value), valid until the line changes.
    std::string_view tokenize_log_entry(thread_struct* t);
    // Applies the log format expression once per line; sets regexp_rejected when the line does
    // not match.
    void parse_entry_with_regexp(thread_struct* t);

    // The entry's date/time in seconds since 1970, computed once per line.
    int64_t get_entry_date_time(thread_struct* t);
    // Prepares the values of all database fields before the entry is counted or written.
    void mark_default_pages(thread_struct* t);

    // Whether field n has a value for this line (without computing it).
    bool has_value(int32_t n) const { return n >= 0 && n < field_count && fields[n].set; }

    // The line and its fields.
    entry_text line;
    std::vector<entry_field> fields;
    int32_t field_count = 0;
    entry_text current_log_date;  // date of the last date header when the line was read
    entry_text log_item_name;     // the log item the line came from
    // Whether the line holds a '%': a value read from a line without one needs no decoding.
    bool line_has_percent = false;
    // Whether the parsing output is on, asked once per line: the tokens and derived values
    // ask for every value they set.
    bool parsing_output = false;
    // Per database field, the log field it is built from (-1 none): noted by mark_default_pages
    // for counting the line. Only the first database_fields_marked are this line's: none after a
    // new line (so a changed field list is seen); the list itself stays, so it is not filled anew.
    std::vector<int32_t> database_log_fields;
    uint32_t database_fields_marked = 0;

    // Tokenizer.
    char quote_state = 0;  // 0, the opening '"', '\'' or '[', or 'C' for the common log format's user field
    const char* read_position = nullptr;  // none before the first token of a line
    bool line_ended = false;
    int32_t current_index = 1;
    bool index_subindexed = false;
    int32_t current_subindex = 0;

    bool regexp_done = false, regexp_rejected = false;
    int64_t date_time_seconds = 0;  // 0 = not computed
    bool date_time_corrupt = false;

    // Screen information (derived fields).
    char screen_width[6] = {}, screen_height[6] = {}, screen_depth[6] = {};
    char screen_info[100] = {};
    bool is_spider = false, worm_found = false;

    // Pipeline and collected entries.
    bool held_by_collection = false;
    filter_outcome filter_result = filter_outcome::next_filter;

    // The run's settings, looked up once per line.
    const log_entry_settings& entry_settings(thread_struct* t) {
        return settings ? *settings : *(settings = &log_entry_settings_of(t));
    }

private:
    const char* compute_log_field_value(thread_struct* t, int32_t n);
    std::string_view compute_log_field_text(thread_struct* t, int32_t n);
    [[gnu::noinline]] std::string_view compute_log_field_text_slowly(thread_struct* t, int32_t n);
    const char* find_database_field_value(thread_struct* t, int32_t i);
    void store_log_field_text_slowly(thread_struct* t, int32_t n, std::string_view text, bool plain);
    // The post-processing of the date/time and page fields, apart from the other fields' path
    // that every field takes.
    [[gnu::cold]] void postprocess_role_value(thread_struct* t, int32_t n);
    void compute_unset_log_field(thread_struct* t, int32_t n);
    // The extraction's paths apart from its dispatch: the tokens' (with a frame of their own),
    // and every path tried in turn with the checks of the map and the field's number.
    [[gnu::noinline]] void extract_from_tokens(thread_struct* t, int32_t n);
    [[gnu::noinline]] void extract_log_field_slowly(thread_struct* t, int32_t n);
    // extract_log_field_value's dispatch with the thread's state and the log field count at hand,
    // for a field number not below 0 of an entry that has its line.
    void extract_by_map(thread_struct* t, const logproc_thread_state& thread, int32_t log_fields, int32_t n);
    // The path of field n when the thread's map cannot tell it once for all: tried in turn.
    [[gnu::cold]] int any_field_path(thread_struct* t, int32_t n);
    bool ensure_index_map(thread_struct* t);
    // Reads tokens, filling the fields they belong to, until field n is set or the line ends.
    // The caller checked the thread's map (ensure_index_map).
    void set_log_field_from_token(thread_struct* t, int32_t n);
    // Reads tokens into their fields until field n is set, for lines split at a separator or
    // at blanks.
    template <bool separated>
    void read_fields(thread_struct* t, const log_entry_settings& s, int32_t n);
    const log_entry_settings* settings = nullptr;
    logproc_state* task = nullptr;  // the task's log-processing state, looked up once per line
};

// The date/time text fails the form "dd/Mon/yyyy hh:mm:ss" (or lies in 1970): such an entry
// is rejected as corrupt.
bool date_time_text_is_corrupt(std::string_view text);

// Runs the log parsing filters (parsing) or the date checks and the log filters on the entry:
// accepted as a page view or a hit, or rejected. An error of a filter rejects the
// entry; it stays raised on the context for the caller to report.
filter_outcome run_log_filters_on_entry(thread_struct* t, log_entry& entry, bool parsing);

// The number of the configuration's log fields.
int32_t count_log_fields(thread_struct* t);
