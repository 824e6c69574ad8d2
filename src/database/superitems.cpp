// Splitting a field value into its hierarchy levels, by the kind of the field: flat, hierarchical
// (pages and generic hierarchies), host names, URLs and date/time texts; numbering the levels
// and recording them in the item hierarchies.
#include "database/superitems.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_settings.h"
#include "config/log_field_info.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/add_entry.h"
#include "database/database_state.h"
#include "database/item_tables.h"
#include "database/services.h"
#include "database/subitem_lists.h"
#include "database/thread_state.h"

namespace {

level_kind kind_of(int32_t type_code) {
    switch (type_code) {
        case log_field_type_page:
        case log_field_type_hierarchical: return level_kind::hierarchical;
        case log_field_type_host: return level_kind::host;
        case log_field_type_url: return level_kind::url;
        case log_field_type_date_time: return level_kind::date_time;
        default: return level_kind::flat;
    }
}

constexpr uint64_t byte_ones = 0x0101010101010101u, byte_highs = 0x8080808080808080u, byte_lows = ~byte_highs;

inline uint64_t load_word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Flags (high bit) exactly the zero bytes of a word: no carry crosses a byte.
inline uint64_t exact_zero_bytes(uint64_t x) { return ~(((x & byte_lows) + byte_lows) | x) & byte_highs; }

// Whether each of the eight bytes is a digit or a dot: '.', '/' and the digits lie together, so
// a byte below 0x80 passes from '.' to '9' but for '/'.
inline bool digits_or_dots(uint64_t w) {
    const uint64_t low = w & byte_lows;  // below 0x80 each: the sums below carry into no other byte
    const uint64_t from_dot = low + (0x80 - '.') * byte_ones, past_nine = low + (0x80 - '9' - 1) * byte_ones;
    return (~w & from_dot & ~past_nine & ~exact_zero_bytes(w ^ ('/' * byte_ones)) & byte_highs) == byte_highs;
}

bool is_ip_number_text(std::string_view value) {
    const char* const p = value.data();
    const size_t n = value.size();
    if (n < 8) {
        if (n == 0) return false;
        for (char c : value)
            if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
        return true;
    }
    // Eight at a time, the last word overlapping bytes already seen.
    for (size_t at = 0; at + 8 < n; at += 8)
        if (!digits_or_dots(load_word(p + at))) return false;
    return digits_or_dots(load_word(p + n - 8));
}

// The deepest level a date/time text holds (1 year ... 6 second): its parts below are '_'.
int32_t date_time_leaf(const char* text) {
    return text[19] != '_'  ? 6
           : text[16] != '_' ? 5
           : text[13] != '_' ? 4
           : text[0] != '_'  ? 3
           : text[3] != '_'  ? 2
                             : 1;
}

// The characters of a date/time text masked with '_' above each level (1 year ... 6 second):
// 0xFF where the level masks its text.
struct date_masks_table {
    char bytes[7][20] = {};
    constexpr date_masks_table() {
        constexpr int masked[7][12] = {{-1},
                                       {0, 1, 3, 4, 5, 12, 13, 15, 16, 18, 19, -1},
                                       {0, 1, 12, 13, 15, 16, 18, 19, -1},
                                       {12, 13, 15, 16, 18, 19, -1},
                                       {15, 16, 18, 19, -1},
                                       {18, 19, -1},
                                       {-1}};
        for (int level = 0; level < 7; ++level)
            for (int i = 0; masked[level][i] >= 0; ++i) bytes[level][masked[level][i]] = '\xFF';
    }
};
constexpr date_masks_table date_masks;

// Masks the 20 characters of a date/time text above a level (1 to 6), in three words.
void mask_date_time(char* text, int32_t level) {
    const char* mask = date_masks.bytes[level];
    for (const int at : {0, 8, 12}) {
        const uint64_t m = load_word(mask + at), w = (load_word(text + at) & ~m) | ('_' * byte_ones & m);
        std::memcpy(text + at, &w, 8);
    }
}

// Up to three bytes that cut a text, found eight at a time: kinds is how many of them differ
// (a host's '.' is one, a page's "/?" two), each costing the search a test per word.
template <int kinds>
class byte_set {
public:
    explicit byte_set(const uint8_t (&bytes)[3]) {
        for (int k = 0; k < kinds; ++k) {
            bytes_[k] = bytes[k];
            words_[k] = bytes[k] * byte_ones;
        }
    }
    bool holds(char c) const {
        const uint8_t b = static_cast<uint8_t>(c);
        bool found = false;
        for (int k = 0; k < kinds; ++k) found |= b == bytes_[k];
        return found;
    }
    // Gives visit each index (below length) whose byte is in the set, in order, until it
    // returns true: all of a word's are taken from one test of the word, the last bytes from a
    // word that overlaps bytes seen (or, in a text shorter than a word, from its bytes alone).
    template <class visitor>
    [[gnu::always_inline]] void each(const char* p, int32_t length, visitor&& visit) const {
        for (int32_t at = 0; at < length; at += 8) {
            int32_t base = at;
            uint64_t found;
            if (at + 8 <= length) {
                found = flags(load_word(p + at));
            } else if (length >= 8) {
                base = length - 8;
                found = flags(load_word(p + base)) & (~uint64_t{0} << (8 * (at - base)));
            } else {
                found = flags(text_tail_word(p, 0, static_cast<size_t>(length))) & (~uint64_t{0} >> (8 * (8 - length)));
            }
            for (; found; found &= found - 1)
                if (visit(base + static_cast<int32_t>(std::countr_zero(found) / 8))) return;
        }
    }

private:
    // Flags exactly the bytes of the word that are in the set.
    uint64_t flags(uint64_t w) const {
        uint64_t found = 0;
        for (int k = 0; k < kinds; ++k) found |= exact_zero_bytes(w ^ words_[k]);
        return found;
    }
    uint8_t bytes_[kinds];
    uint64_t words_[kinds];
};

// The three divider bytes with those that repeat an earlier one left out (the first fills the
// places left); gives how many differ.
int divider_kinds(const uint8_t (&bytes)[3], uint8_t (&distinct)[3]) {
    int kinds = 0;
    for (const uint8_t b : bytes) {
        bool seen = false;
        for (int k = 0; k < kinds; ++k) seen |= distinct[k] == b;
        if (!seen) distinct[kinds++] = b;
    }
    for (int k = kinds; k < 3; ++k) distinct[k] = distinct[0];
    return kinds;
}

// Whether the n bytes at a and b are the same, for n from sizeof(Word) to twice that: the first
// and the last Word of each, which overlap.
template <class Word>
[[gnu::always_inline]] inline bool same_ends(const char* a, const char* b, size_t n) {
    Word a1, a2, b1, b2;
    std::memcpy(&a1, a, sizeof(Word));
    std::memcpy(&a2, a + n - sizeof(Word), sizeof(Word));
    std::memcpy(&b1, b, sizeof(Word));
    std::memcpy(&b2, b + n - sizeof(Word), sizeof(Word));
    return ((a1 ^ b1) | (a2 ^ b2)) == 0;
}

// Whether a remembered value (or key) is the text given, without a call: most are short (a
// code, a country, a day, a page), and are compared in words that overlap, or in a few bytes.
[[gnu::always_inline]] inline bool same_value(const std::string& kept, std::string_view value) {
    const size_t n = value.size();
    if (kept.size() != n) return false;
    const char *a = kept.data(), *b = value.data();
    const auto word_differs = [&](size_t at) { return load_word(a + at) ^ load_word(b + at); };
    if (n - 8 <= 24) {  // 8 to 32 bytes, the most common; below 8 wraps around
        // Two words cover up to 16 bytes (an IP number, most pages), three up to 24 (a date),
        // four up to 32.
        uint64_t differs = word_differs(0) | word_differs(n - 8);
        if (n > 16) differs |= word_differs(8);
        if (n > 24) differs |= word_differs(16);
        return differs == 0;
    }
    if (n > 32) {
        // Word by word, the last one overlapping: without a call the lookups that compare stay
        // leaves, with no registers to save.
        for (size_t at = 0; at < n - 8; at += 8)
            if (word_differs(at)) return false;
        return word_differs(n - 8) == 0;
    }
    if (n >= 4) return same_ends<uint32_t>(a, b, n);
    if (n >= 2) return same_ends<uint16_t>(a, b, n);  // a code: two pairs of bytes that overlap
    return n == 0 || a[0] == b[0];
}

// Whether a value's cut key is the key of an earlier value cut at the same level, without
// finding the value's positions: it is when the value goes on past the key with a byte that
// is no divider. The key's positions are then the value's (the key ends a divider's run), and
// the value goes deeper than the key. A URL's '/' past the key may join the key's ":/" into
// "://", and a URL that ends at a '/' past a query is not cut there: both are left to the cut.
[[gnu::always_inline]] inline bool continues_key(std::string_view value, const std::string& key, bool url,
                                                 const uint8_t (&dividers)[3]) {
    const size_t n = key.size();
    if (value.size() <= n || !same_value(key, value.substr(0, n))) return false;
    const uint8_t next = static_cast<uint8_t>(value[n]);
    if (url) return next != '/' && value.back() != '/';
    return next != dividers[0] && next != dividers[1] && next != dividers[2];
}

// A value given as a C text (none is the empty text).
std::string_view text_of(const char* value) { return value ? std::string_view(value) : std::string_view(); }

// Equality of texts of a few bytes (dividers), without a call to compare them.
bool same_short_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

superitems::superitems(thread_struct* t, int32_t field, level_kind kind, bool depth_limits)
    : t_(t), field_(field), kind_(kind), depth_limits_(depth_limits) {}

void superitems::set_value(std::string_view value, bool compute_subitems, int32_t enough_levels, bool hold) {
    take_value(value, compute_subitems, hold);
    split(enough_levels);
}

void superitems::take_value(std::string_view value, bool compute_subitems, bool hold) {
    split_ahead_ = false;
    ahead_level_ = -1;
    // A date/time's text is changed in place as it is split.
    value_held_ = hold || kind_ == level_kind::date_time;
    if (value_held_) {
        held_value_.assign(value);
        value_ = held_value_;
    } else {
        value_ = value;
    }
    compute_subitems_ = compute_subitems;
    previous_ = -1;
    labelled_ = -1;
    positions_.clear();
    level_items_.clear();
}

void superitems::split(int32_t enough_levels) {
    switch (kind_) {
        case level_kind::flat: leaf_ = 1; return;
        case level_kind::host:
            // IP numbers split from the left, names from the right.
            ip_number_ = is_ip_number_text(value_);
            left_to_right_ = ip_number_;
            [[fallthrough]];
        case level_kind::hierarchical:
        case level_kind::url: leaf_ = cut_positions(value_, enough_levels, positions_, trailing_); return;
        case level_kind::date_time:
            if (value_.size() != date_time_length) {
                // Not a date/time text: only the root.
                if (!value_.empty()) value_ = held_value_ = "{corrupt}";
                leaf_ = 0;
                return;
            }
            held_value_[11] = ' ';
            value_ = held_value_;
            leaf_ = date_time_leaf(value_.data());
            return;
    }
}

// A text split from the left stops being split once its levels down to enough_levels are
// known and it is sure to go deeper: the leaf is then only known to lie below them.
int32_t superitems::cut_positions(std::string_view text, int32_t enough_levels, cut_list& positions,
                                  bool& trailing) const {
    const char* const p = text.data();
    const int32_t length = static_cast<int32_t>(text.size());
    // A text has a position at most at each byte and one more; a split from the left stops past
    // enough_levels.
    const bool left_to_right = left_to_right_ || kind_ == level_kind::url;
    const int64_t most =
        std::max<int64_t>(1, std::min<int64_t>(int64_t{length} + 1, left_to_right ? int64_t{enough_levels} + 2 : INT64_MAX));
    int32_t* const at = positions.room(static_cast<size_t>(most));
    int32_t n = 0;  // positions found
    if (kind_ == level_kind::url) {
        const uint8_t mark_bytes[3] = {'/', '?', '?'};
        bool after_query = false, deeper = false;
        int32_t taken = -1;  // the second '/' of a site's "://", taken with the first
        byte_set<2>(mark_bytes).each(p, length, [&](int32_t i) {
            if (p[i] == '?') {
                at[n++] = i;
                after_query = true;
            } else if (after_query || i == taken) {
                return false;
            } else if (i > 0 && p[i - 1] == ':' && i + 1 < length && p[i + 1] == '/') {
                at[n++] = taken = i + 1;
            } else {
                at[n++] = i;
            }
            return deeper = n > enough_levels;
        });
        positions.set_size(n);
        if (deeper) {
            trailing = false;
            return n;
        }
        // A value that ends at a position ('/' or a query's '?') has that level for its leaf: the
        // leaf is not the same text again one level down.
        trailing = length > 0 && (p[length - 1] == '/' || p[length - 1] == '?');
        return length == 0 ? 0 : (trailing ? n : n + 1);
    }
    const auto cut = [&](const auto& dividers) -> int32_t {
        int32_t run_end = -2;  // the latest divider's position
        // Gives true when the position at i ends the split.
        const auto at_position = [&](int32_t i, bool at_divider) {
            // A run of dividers counts once, at its last character.
            if (at_divider) {
                if (run_end == i - 1) {
                    at[n - 1] = run_end = i;
                    return false;
                }
                run_end = i;
            }
            at[n++] = i;
            // A position past the one of level enough_levels ends that level's run.
            return left_to_right && int64_t{n} > int64_t{enough_levels} + 1;
        };
        // Split from the left, the first character is a position whatever it is.
        if (left_to_right && length > 0 && !dividers.holds(p[0]) && at_position(0, false))
            return positions.set_size(n), trailing = false, n - 1;
        bool deeper = false;
        dividers.each(p, length, [&](int32_t i) { return deeper = at_position(i, true); });
        if (deeper) return positions.set_size(n), trailing = false, n - 1;
        positions.set_size(n);
        trailing = length > 0 && dividers.holds(p[length - 1]);
        const int32_t leaf = left_to_right ? (trailing ? n - 1 : n) : (trailing ? n : n + 1);
        return leaf < 0 ? 0 : leaf;
    };
    switch (divider_kinds_) {
        case 1: return cut(byte_set<1>(divider_bytes_));
        case 2: return cut(byte_set<2>(divider_bytes_));
        default: return cut(byte_set<3>(divider_bytes_));
    }
}

inline std::string_view superitems::level_text(std::string_view text, int32_t level, const cut_list& positions,
                                        bool trailing) const {
    const int32_t n = static_cast<int32_t>(positions.size());
    if (kind_ == level_kind::url) {
        if (level - 1 >= n || (trailing && level == n)) return text;
        return text.substr(0, static_cast<size_t>(positions[level - 1]) + 1);
    }
    if (left_to_right_ && level < n) return text.substr(0, static_cast<size_t>(positions[level]) + 1);
    if (!left_to_right_ && level <= n) return text.substr(static_cast<size_t>(positions[n - level]));
    return text;
}

// Labels are assigned into current_ in place (no temporary string), so that walking the levels
// of a long value allocates nothing once current_ has grown to it.
void superitems::label(int32_t level) {
    labelled_ = level;
    if (kind_ == level_kind::date_time && level != 0) {
        current_.assign(value_);
        // A text of another length has no level but the root.
        if (current_.size() == date_time_length) mask_date_time(current_.data(), level);
        return;
    }
    current_.assign(level_view(level));
}

// Only a date/time's levels below the root are texts of their own: the others lie in the value,
// the root text or a constant, and a lookup reads them there without copying them.
std::string_view superitems::level_view(int32_t level) {
    switch (kind_) {
        case level_kind::flat: return level == 0 ? std::string_view(root_text_) : std::string_view(value_);
        case level_kind::hierarchical:
        case level_kind::host:
            if (ip_number_ && omit_ip_levels_) return level == 0 ? "" : level == 1 ? "IP Numbers" : std::string_view(value_);
            if (level == 0) return root_text_;
            return level_text(value_, level, positions_, trailing_);
        case level_kind::url: return level == 0 ? std::string_view() : level_text(value_, level, positions_, trailing_);
        case level_kind::date_time:
            if (level == 0) return root_text_;
            if (labelled_ != level) label(level);
            return current_;
    }
    return {};
}

bool superitems::produces(int32_t level) const {
    if (level == leaf_ && include_leaves_) return true;
    if (level == 0) return true;
    if (level > suppress_bottom_) return false;
    if (suppress_top_ == 0 || level > suppress_top_) return true;
    return leaf_ <= suppress_top_ && level == leaf_;
}

void superitems::first_level() {
    stand_first();
    if (level_ >= 0) label(level_);
}

void superitems::stand_first() {
    previous_ = -1;
    level_items_.assign(static_cast<size_t>(leaf_) + 2, -1);
    if (kind_ == level_kind::flat) {
        // A flat value gives itself and the root, whatever the limits.
        level_ = 1;
        return;
    }
    level_ = leaf_ + 1;
    step();
}

void superitems::next() {
    step();
    if (level_ >= 0) label(level_);
}

void superitems::step() {
    if (level_ >= 0 && static_cast<size_t>(level_) < level_items_.size()) previous_ = level_items_[level_];
    for (;;) {
        --level_;
        if (level_ < 0 || produces(level_)) return;
    }
}

int32_t superitems::existing_item() {
    if (level_ < 0) return -1;
    if (level_ == 0) return 1;
    if (level_items_[level_] > 0) return level_items_[level_];
    const bool found = item_exists(t_, field_, std::string_view(current_));
    RETURN_IF_ERROR(t_, 0);
    if (!found) return 0;
    const int32_t item = item_number(t_, field_, std::string_view(current_));
    RETURN_IF_ERROR(t_, 0);
    return item;
}

int32_t superitems::item() {
    if (level_ < 0) return -1;
    if (level_items_[level_] != -1) return level_items_[level_];
    item_table* const table = walked_table();
    RETURN_IF_ERROR(t_, 0);
    return item_in(table);
}

int32_t superitems::item_in(item_table* table) {
    if (level_ < 0) return -1;
    int32_t& entry = level_items_[level_];
    if (entry != -1) return entry;
    // The parent cache holds what the field's own depth limits produce; a walk with other limits
    // neither reads nor fills it.
    if (previous_ > 0 && depth_limits_ && table) {
        const uint32_t cached = cached_parent_item(*table, static_cast<uint32_t>(previous_));
        if (cached) return entry = static_cast<int32_t>(cached);
    }
    int32_t number = 1;
    if (level_ != 0) {
        const std::string_view text = level_view(level_);
        if (!table)  // raises
            number = item_number(t_, field_, text);
        else
            number = level_ == ahead_level_ ? item_number(t_, field_, *table, text, ahead_lookup_)
                                            : item_number(t_, field_, *table, text);
        RETURN_IF_ERROR(t_, 0);
    }
    const bool recording = compute_subitems_;
    if (recording && previous_ > 0 && number > 0) {
        add_subitem(t_, field_, number, static_cast<int32_t>(previous_));
        RETURN_IF_ERROR(t_, 0);
    }
    if (level_ == 0) compute_subitems_ = false;
    // Only a relation recorded in the hierarchy is cached: a cached parent skips the recording.
    if (previous_ > 0 && depth_limits_ && recording && table)
        cache_parent_item(*table, static_cast<uint32_t>(previous_), static_cast<uint32_t>(number));
    return entry = number;
}

item_table* superitems::walked_table() {
    const uint64_t generation = item_tables_generation(t_);
    if (!table_ || generation != table_generation_) {
        table_ = walked_item_table(t_, field_);
        table_generation_ = generation;
    }
    return table_;
}

namespace {

// Sets the splitter's field settings from the field's definitions.
bool configure(thread_struct* t, int32_t field, bool depth_limits, std::unique_ptr<superitems>& made) {
    database_field_info* database_field = database_field_at(t, field);
    if (!database_field) {
        RAISE_INTERNAL(t);
        return false;
    }
    log_field_info* log_field = database_field->database_field_log_field(t);
    RETURN_IF_ERROR(t, false);
    const int32_t type_code = log_field ? log_field->log_field_type_code(t) : log_field_type_flat;
    RETURN_IF_ERROR(t, false);
    made = std::make_unique<superitems>(t, field, kind_of(type_code), depth_limits);
    return true;
}

}  // namespace

superitems* make_superitems(thread_struct* t, int32_t field, const char* value, bool compute_subitems,
                            bool depth_limits) {
    std::unique_ptr<superitems> made;
    if (!configure(t, field, depth_limits, made)) return TRACE_ERROR(t), nullptr;
    if (!made->prepare(depth_limits)) return TRACE_ERROR(t), nullptr;
    made->set_value(text_of(value), compute_subitems);
    made->first_level();
    return made.release();
}

// The thread's kept splitter of the field, made on first use and set up for the depth limits;
// null after raising.
superitems* kept_superitems(thread_struct* t, int32_t field, bool depth_limits) {
    if (field < 0) {
        RAISE_INTERNAL(t);
        return nullptr;
    }
    std::vector<std::unique_ptr<superitems>>& splitters = database_thread(t).splitters;
    if (static_cast<size_t>(field) >= splitters.size()) splitters.resize(static_cast<size_t>(field) + 1);
    std::unique_ptr<superitems>& kept = splitters[field];
    if (!kept && !configure(t, field, depth_limits, kept)) return TRACE_ERROR(t), nullptr;
    if (!kept->prepare(depth_limits)) return TRACE_ERROR(t), nullptr;
    return kept.get();
}

superitems* compute_superitems(thread_struct* t, int32_t field, const char* value, bool compute_subitems,
                               bool depth_limits) {
    superitems* kept = kept_superitems(t, field, depth_limits);
    RETURN_IF_ERROR(t, nullptr);
    // Tests change definitions in place between values: the next value checks them again.
    kept->checked_definitions_ = 0;
    kept->set_value(text_of(value), compute_subitems);
    kept->first_level();
    return kept;
}

namespace {

// The thread's kept splitter of the field, null when none is made yet.
superitems* made_superitems(thread_struct* t, int32_t field) {
    const std::vector<std::unique_ptr<superitems>>& splitters = database_thread(t).splitters;
    return field >= 0 && static_cast<size_t>(field) < splitters.size() ? splitters[field].get() : nullptr;
}

uint64_t field_definitions_generation(thread_struct* t) {
    const database_state* state = t->globals ? t->globals->database : nullptr;
    return state ? state->field_definitions_generation.load(std::memory_order_acquire) : 0;
}

}  // namespace

const std::vector<uint32_t>* kept_level_items(thread_struct* t, int32_t field, const char* value, bool* value_first) {
    // Every field of every entry comes here: the definitions are checked only after they may
    // have changed.
    const uint64_t definitions = field_definitions_generation(t);
    superitems* kept = made_superitems(t, field);
    if (!kept || definitions == 0 || kept->checked_definitions_ != definitions) {
        kept = kept_superitems(t, field, true);
        RETURN_IF_ERROR(t, nullptr);
        kept->checked_definitions_ = definitions;
    }
    if (value_first) *value_first = kept->kind_ == level_kind::flat;
    return kept->remembered_level_items(text_of(value));
}

std::unique_ptr<superitems>* entry_splitters(thread_struct* t, counted_entry& entry, int32_t fields) {
    const uint64_t definitions = field_definitions_generation(t);
    const uint64_t generation = item_tables_generation(t);
    std::vector<std::unique_ptr<superitems>>& splitters = database_thread(t).splitters;
    if (splitters.size() < static_cast<size_t>(fields)) splitters.resize(static_cast<size_t>(fields));
    std::unique_ptr<superitems>* const kept = splitters.data();
    // The fields whose values are compared or looked up once all are fetched (all of them when
    // they do not fit).
    constexpr int32_t most_waiting = 64;
    int32_t waiting[most_waiting];
    int32_t waiting_count = 0;
    for (int32_t n = 0; n < fields; ++n) {
        superitems* splitter = kept[n].get();
        if (!splitter || definitions == 0 || splitter->checked_definitions_ != definitions) {
            splitter = kept_superitems(t, n, true);
            RETURN_IF_ERROR(t, nullptr);
            splitter->checked_definitions_ = definitions;
        }
        // Each value is asked of the entry once, with its length.
        const std::string_view value = entry.database_field_text(t, n);
        RETURN_IF_ERROR(t, nullptr);
        // A value that repeated the previous one is likely to again, and its answer is in the
        // cache: it is compared at once (fetch_ahead fetches nothing for it, nor changes this).
        const bool repeated = splitter->last_repeated_ && splitter->unremembered_ == 0;
        splitter->entry_value_ = value;
        if (repeated) {
            // What fetch_ahead would leave for it, without its tests.
            splitter->forget_ahead();
            splitter->entry_answer_ = splitter->repeated_answer(value, generation);
            continue;
        }
        splitter->entry_answer_ = nullptr;
        splitter->fetch_ahead(value);
        if ((splitter->ahead_level_ >= 0 || splitter->ahead_value_) && waiting_count < most_waiting)
            waiting[waiting_count++] = n;
    }
    // The others compare once their answers are fetched.
    const bool all = fields > most_waiting;
    for (int32_t w = 0, count = all ? fields : waiting_count; w < count; ++w) {
        const int32_t n = all ? w : waiting[w];
        superitems* const splitter = kept[n].get();
        if (splitter->ahead_level_ >= 0) fetch_item_text_ahead(t, n, splitter->ahead_lookup_);
        if (splitter->ahead_value_)
            splitter->entry_answer_ = splitter->repeated_answer(
                std::string_view(splitter->ahead_value_, splitter->ahead_length_), generation);
    }
    return kept;
}

// The walk that unremembered_level_items makes starts with a lookup of the first produced level
// (the value itself in a flat field); it is split here as there, and the walk takes this split
// and the lookup made here over when it is given the same text. Levels below it come from the
// parent cache, which that lookup's record holds. A remembered field fetches the place of its
// latest answer, which most fields repeat: repeated_answer then compares the value with it, and
// hashes a value that differs, fetching the two places of its hash, which is kept for the lookup
// of the same text.
void superitems::fetch_ahead(std::string_view value) {
    forget_ahead();
    if (unremembered_ == 0) {
        // A value that repeated the previous one is likely to again, and its answer is in the
        // cache: comparing it here as well would only double the comparison.
        if (last_answer_ == SIZE_MAX || last_repeated_) return;
        ahead_value_ = value.data();
        ahead_length_ = value.size();
        __builtin_prefetch(&remembered_[last_answer_]);
        return;
    }
    set_value(value, false, include_leaves_ ? INT32_MAX : suppress_bottom_, false);
    stand_first();
    split_ahead_ = true;
    if (level_ <= 0) return;
    fetch_item_slot_ahead(t_, field_, level_view(level_), ahead_lookup_);
    if (ahead_lookup_.table) ahead_level_ = level_;
}

namespace {
// Per field and thread, powers of 2. A field starts with few and grows them, up to the most,
// while more than one lookup in 32 misses (a miss costs some ten times a hit): a field of many
// values (pages, hosts) needs more, most fields keep a handful. One that misses more than one in
// eight grows them fourfold, so that a small log does not spend its first rounds on misses.
constexpr size_t fewest_remembered = 64, most_remembered = 4096;
constexpr uint32_t remembered_round = 4096;  // the most lookups between two looks at the miss rate
// A field that misses more than half of its lookups with a table of this size (visitor ids,
// hosts) goes without one for this many values, then tries it again for a round at that size;
// one that misses less (pages) grows on.
constexpr size_t unremembered_size = 1024;
// Lookups between two looks at whether the field misses nearly all of them.
constexpr uint32_t hopeless_stretch = 1024;
constexpr uint32_t unremembered_values = 16 * remembered_round;

// A small table is looked at sooner, after four lookups a place: a field of many values (pages)
// then reaches its size within the first few thousand lines.
uint32_t round_of(size_t places) {
    return static_cast<uint32_t>(std::clamp<size_t>(places * 4, 256, remembered_round));
}

// How many times the places grow after a round of lookups with that many misses.
size_t growth(uint32_t misses, uint32_t lookups, size_t places, size_t most) {
    if (places >= most || misses * 32 <= lookups) return 1;
    return misses * 8 > lookups && places * 4 <= most ? 4 : 2;
}

// Places past unremembered_size cost every counting thread its own memory: only a build that
// counts on one thread has room for them.
size_t most_remembered_places(const config_struct* c) {
    return counting_threads(c) <= 1 ? most_remembered : unremembered_size;
}
}

bool superitems::date_time_cut_key(std::string_view value, char (&key)[date_time_length]) const {
    if (kind_ != level_kind::date_time || include_leaves_ || suppress_bottom_ < 1 || suppress_bottom_ >= 6) return false;
    if (value.size() != date_time_length) return false;
    std::memcpy(key, value.data(), date_time_length);
    // As split and label make it.
    key[11] = ' ';
    if (date_time_leaf(key) <= suppress_bottom_) return false;
    mask_date_time(key, suppress_bottom_);
    return true;
}

// Numbers the produced levels of the value set last into items, from the first level, where
// the walk stands; each level is recorded under the level above it (or found recorded).
bool superitems::number_levels(std::vector<uint32_t>& items) {
    items.clear();
    // The table stands for the whole walk (it changes only with the tables' generation).
    item_table* const table = walked_table();
    RETURN_IF_ERROR(t_, false);
    for (int32_t number = item_in(table); number != -1; number = item_in(table)) {
        RETURN_IF_ERROR(t_, false);
        if (number <= 0) {
            RAISE_INTERNAL(t_);
            return false;
        }
        items.push_back(static_cast<uint32_t>(number));
        // A level whose item the parent cache gives needs no text.
        step();
    }
    return true;
}

const std::vector<uint32_t>* superitems::unremembered_level_items(std::string_view value, bool split_for_entry) {
    --unremembered_;
    // The same text as fetch_ahead split is walked as split there, from the first level it
    // stood on, its first lookup as made there. A text it viewed is that text when entry_splitters
    // split it for this entry; one it held is compared (it may have changed in place since).
    if (split_ahead_ && (value_held_ ? value_ == value : split_for_entry)) {
        compute_subitems_ = true;
        if (kind_ == level_kind::flat && level_ == 1 && ahead_level_ == 1 && depth_limits_) {
            const std::vector<uint32_t>* items = flat_level_items();
            if (!items) TRACE_ERROR(t_);
            return items;
        }
    } else {
        set_value(value, true, include_leaves_ ? INT32_MAX : suppress_bottom_, false);
        stand_first();
    }
    const bool numbered = number_levels(unremembered_items_);
    split_ahead_ = false;
    ahead_level_ = -1;
    if (!numbered) return TRACE_ERROR(t_), nullptr;
    return &unremembered_items_;
}

// The walk of a flat value split ahead (visitor ids): its item, looked up as fetched ahead, and
// the root above it, which the parent cache gives once the item is recorded under it.
const std::vector<uint32_t>* superitems::flat_level_items() {
    split_ahead_ = false;
    ahead_level_ = -1;
    level_ = -1;
    compute_subitems_ = false;
    item_table* const table = walked_table();
    RETURN_IF_ERROR(t_, nullptr);
    const int32_t number = table ? item_number(t_, field_, *table, value_, ahead_lookup_) : item_number(t_, field_, value_);
    RETURN_IF_ERROR(t_, nullptr);
    if (number <= 0) {
        RAISE_INTERNAL(t_);
        return nullptr;
    }
    uint32_t parent = table ? cached_parent_item(*table, static_cast<uint32_t>(number)) : 0;
    if (!parent) {
        parent = 1;
        add_subitem(t_, field_, 1, number);
        RETURN_IF_ERROR(t_, nullptr);
        if (table) cache_parent_item(*table, static_cast<uint32_t>(number), parent);
    }
    previous_ = parent;
    // The list keeps its size from one such value to the next.
    if (unremembered_items_.size() != 2) unremembered_items_.resize(2);
    unremembered_items_[0] = static_cast<uint32_t>(number);
    unremembered_items_[1] = parent;
    return &unremembered_items_;
}

// A table of unremembered_size is no use to the field for a while: every thread has one per such field
// (visitor ids, hosts), so it is given back meanwhile and made again at that size for the next try.
void superitems::go_unremembered() {
    unremembered_ = unremembered_values;
    std::vector<remembered_levels>().swap(remembered_);
    last_answer_ = SIZE_MAX;
    quick_lookups_ = 0;
    retry_given_back_ = true;
}

// A value's two places in the grown table are its two places before or a pair above them, by
// the next bits of its hash: the two values of a pair of places go to one pair or two, so each
// finds a free place. A field that grows would otherwise number again every value it
// keeps seeing, on each of its first rounds.
void superitems::grow_remembered(size_t times) {
    std::vector<remembered_levels> grown(remembered_.size() * times);
    const size_t mask = grown.size() - 1;
    size_t last = SIZE_MAX;
    for (size_t at = 0; at < remembered_.size(); ++at) {
        remembered_levels& slot = remembered_[at];
        if (!slot.known) continue;
        // Held under its key (the value or its cut key), as the lookup hashed it.
        size_t place = item_text_hash(slot.value) & mask;
        if (grown[place].known) place ^= 1;
        grown[place] = std::move(slot);
        if (at == last_answer_) last = place;
    }
    remembered_.swap(grown);
    last_answer_ = last;
    round_lookups_ = round_of(remembered_.size());
}

// Most fields repeat the previous entry's value: that answer is given here, without the work of
// a lookup (the checks below are those that let the lookup reach the same answer first).
const std::vector<uint32_t>* superitems::remembered_level_items(std::string_view value) {
    if (value.data() != hashed_value_ && unremembered_ == 0 && last_answer_ != SIZE_MAX &&
        remembered_lookups_ < quick_lookups_ && remembered_generation_ == item_tables_generation(t_)) {
        remembered_levels& last = remembered_[last_answer_];
        if (last.known && !last.cut && same_value(last.value, value)) {
            ahead_value_ = hashed_value_ = nullptr;
            ++remembered_lookups_;
            last.used = ++remembered_clock_;
            last_repeated_ = true;
            return &last.items;
        }
    }
    // A field that goes without remembering takes its walk without the lookup's set-up.
    if (unremembered_ > 0) {
        ahead_value_ = hashed_value_ = nullptr;
        return unremembered_level_items(value);
    }
    return hashed_level_items(value);
}

inline const std::vector<uint32_t>* superitems::repeat_last() {
    remembered_levels& last = remembered_[last_answer_];
    ahead_value_ = hashed_value_ = nullptr;
    ++remembered_lookups_;
    last.used = ++remembered_clock_;
    last_repeated_ = true;
    return &last.items;
}

void superitems::hash_ahead(std::string_view value, size_t length, bool cut) {
    if (!value.data()) return;
    ahead_hash_ = item_text_hash(std::string_view(value.data(), length));
    hashed_value_ = value.data();
    hashed_cut_ = cut;
    hashed_length_ = static_cast<uint32_t>(length);
    const size_t first = ahead_hash_ & (remembered_.size() - 1) & ~size_t{1};
    __builtin_prefetch(&remembered_[first]);
    __builtin_prefetch(&remembered_[first + 1]);
}

[[gnu::always_inline]] inline const std::vector<uint32_t>* superitems::repeated_answer(std::string_view value,
                                                                                      uint64_t generation) {
    if (last_answer_ == SIZE_MAX || remembered_lookups_ >= quick_lookups_ || remembered_generation_ != generation)
        return nullptr;
    remembered_levels& last = remembered_[last_answer_];
    if (!last.known) return nullptr;
    if (last.cut) {
        if (kind_ != level_kind::date_time) return cut_key_answer(value);
        // A date/time's cut key is made in a few words (the lookup makes it again for another day).
        char key[date_time_length];
        if (date_time_cut_key(value, key) && same_value(last.value, std::string_view(key, date_time_length)))
            return repeat_last();
        return nullptr;
    }
    if (same_value(last.value, value)) return repeat_last();
    hash_ahead(value, value.size(), false);
    return nullptr;
}

const std::vector<uint32_t>* superitems::cut_key_answer(std::string_view value) {
    if (!cut_at_prefix_) return nullptr;
    const std::string& last_key = remembered_[last_answer_].value;
    if (continues_key(value, last_key, kind_ == level_kind::url, divider_bytes_)) return repeat_last();
    size_t length;
    if (!cut_key_length(value, suppress_bottom_, length)) return nullptr;
    if (same_value(last_key, std::string_view(value.data(), length))) return repeat_last();
    hash_ahead(value, length, true);
    return nullptr;
}

// A value hashed ahead was found to differ from the latest answer, under the checks that let
// looked_up_level_items reach its places first: most are held in one of them, and are answered
// as that lookup would answer them, without its set-up.
const std::vector<uint32_t>* superitems::hashed_level_items(std::string_view value, bool entry) {
    // After a cut answer the lookup looks for the value's cut key first, else for the value.
    const bool cut = hashed_cut_;
    // A bound above the lookups says the places are made and in use (see quick_lookups_). The
    // entry's value was hashed only once repeated_answer found that so, for this entry: nothing
    // since changed this splitter's lookups, nor the tables' generation (which changes only
    // while the database runs alone).
    const bool checked = entry ? hashed_value_ != nullptr
                               : !cut && remembered_lookups_ < quick_lookups_ &&
                                     remembered_generation_ == item_tables_generation(t_);
    if (value.data() == hashed_value_ && cut_first_ == cut && checked) {
        const std::string_view key = cut ? std::string_view(value.data(), hashed_length_) : value;
        const size_t first = ahead_hash_ & (remembered_.size() - 1);
        const auto holds = [&](size_t at) __attribute__((always_inline)) {
            const remembered_levels& slot = remembered_[at];
            return slot.known && slot.cut == cut && same_value(slot.value, key);
        };
        // The two places are tried in turn, with no list of them to walk.
        const size_t at = holds(first) ? first : holds(first ^ 1) ? first ^ 1 : SIZE_MAX;
        if (at != SIZE_MAX) {
            remembered_levels& slot = remembered_[at];
            ahead_value_ = hashed_value_ = nullptr;
            ++remembered_lookups_;
            last_repeated_ = false;
            slot.used = ++remembered_clock_;
            last_answer_ = at;
            return &slot.items;
        }
    }
    return looked_up_level_items(value);
}

const std::vector<uint32_t>* superitems::looked_up_level_items(std::string_view value) {
    // A cut key hashed ahead is found again here (its text may have changed, past an entry).
    const char* const hashed_value = hashed_cut_ ? nullptr : hashed_value_;
    ahead_value_ = hashed_value_ = nullptr;
    if (unremembered_ > 0) return unremembered_level_items(value);
    const uint64_t generation = item_tables_generation(t_);
    // A field that misses nearly every lookup (visitor ids, hosts) goes without the table at
    // whatever size, as soon as a stretch or a round shows it: growing the table would hardly
    // catch values that seldom repeat, and a small log would spend its first rounds on misses.
    const bool round_over = remembered_lookups_ >= round_lookups_;
    const bool hopeless = (round_over || remembered_lookups_ % hopeless_stretch == 0) &&
                          uint64_t{remembered_misses_} * 8 > uint64_t{remembered_lookups_} * 7;
    if (round_over || hopeless) {
        const bool give_up =
            hopeless || (remembered_misses_ * 2 > remembered_lookups_ && remembered_.size() >= unremembered_size);
        // The most places asks the system for the processors: only a round that may grow asks.
        const bool may_grow = !give_up && remembered_misses_ * 32 > remembered_lookups_;
        const size_t times = may_grow ? growth(remembered_misses_, remembered_lookups_, remembered_.size(),
                                               most_remembered_places(t_->config))
                                      : 1;
        if (times > 1) grow_remembered(times);
        remembered_lookups_ = remembered_misses_ = quick_lookups_ = 0;
        // The table stays given back from this value on.
        if (give_up) {
            go_unremembered();
            return unremembered_level_items(value);
        }
    }
    if (remembered_.empty() || generation != remembered_generation_) {
        remembered_.assign(std::max(remembered_.size(), retry_given_back_ ? unremembered_size : fewest_remembered),
                           remembered_levels{});
        last_answer_ = SIZE_MAX;  // the places are made anew: no answer is held
        retry_given_back_ = false;
        remembered_generation_ = generation;
        round_lookups_ = round_of(remembered_.size());
    }
    ++remembered_lookups_;
    // The lookups before the next look at the miss rate (a stretch's or the round's end) may be
    // answered without this set-up.
    quick_lookups_ = remembered_lookups_ % hopeless_stretch == 0
                         ? 0
                         : std::min(round_lookups_, (remembered_lookups_ / hopeless_stretch + 1) * hopeless_stretch);
    // Where the deepest levels are cut off and every produced level is a prefix of the deepest
    // produced one (a date/time's day, a referrer's site), that level's text names the levels:
    // values that change on every line (seconds, query strings, versions) are then answered
    // from memory. The key is found in the value itself: nothing is copied or split unless the
    // levels have to be numbered.
    char date_key[date_time_length];
    std::string_view key;
    int keyed = -1;  // whether the value's levels are cut (key set), once asked
    // Before a value is looked up under itself, its key is found without splitting it: it is
    // mostly answered under that key. After such a lookup missed, the value is split as its
    // levels will be numbered.
    const auto cut = [&](bool split_wanted) {
        if (keyed < 0) keyed = cut_key(value, key, date_key, split_wanted) ? 1 : 0;
        return keyed > 0;
    };
    // Many fields repeat the previous entry's value: it is compared first, before the value is
    // measured and hashed. A date/time changes on most entries but seldom leaves the day that
    // its levels are cut at.
    if (last_answer_ != SIZE_MAX) {
        remembered_levels& last = remembered_[last_answer_];
        // repeated_answer hashed the value only after it found it differ from the answer.
        const bool differs = value.data() == hashed_value;
        const auto same = [&]() {
            if (!last.cut) return same_value(last.value, value);
            return cut(false) && same_value(last.value, key);
        };
        if (last.known && !differs && same()) {
            last.used = ++remembered_clock_;
            last_repeated_ = true;
            return &last.items;
        }
    }
    last_repeated_ = false;
    // A value whose levels were numbered uncut is remembered under itself: a page or host seen
    // before is answered without splitting it. A key has two places, a slot and its neighbour:
    // two frequent values whose hashes meet then both stay (with one place each, they pushed
    // each other out on every change, too seldom for the table to grow).
    const auto holds = [](const remembered_levels& slot, std::string_view key, bool cut) {
        return slot.known && slot.cut == cut && same_value(slot.value, key);
    };
    remembered_levels* slot = nullptr;
    // The place holding the key, or else the one to fill: an empty one, or the one that
    // answered longer ago. True when the key is held.
    const auto find_place = [&](std::string_view key, bool cut, uint32_t hash) {
        remembered_levels* first = &remembered_[hash & (remembered_.size() - 1)];
        remembered_levels* second = &remembered_[static_cast<size_t>(first - remembered_.data()) ^ 1];
        if (holds(*first, key, cut)) return slot = first, true;
        if (holds(*second, key, cut)) return slot = second, true;
        const bool first_older = static_cast<int32_t>(second->used - first->used) > 0;
        slot = !first->known || (second->known && first_older) ? first : second;
        return false;
    };
    const auto answer = [&]() {
        slot->used = ++remembered_clock_;
        last_answer_ = static_cast<size_t>(slot - remembered_.data());
        cut_first_ = slot->cut;
        return &slot->items;
    };
    // A hash fetched ahead for the same text is its hash (were the text changed meanwhile, only
    // the places would be wrong: what they hold is still compared with the value).
    const auto hash_of = [&](std::string_view text, bool cut) {
        return value.data() == hashed_value && !cut ? ahead_hash_ : item_text_hash(text);
    };
    // A value that is cut is never remembered under itself: after a cut answer the next value of
    // the field (a browser's version, a referrer's page) is cut first, without measuring and
    // hashing all of it for a lookup that would miss.
    const bool cut_first = cut_first_;
    bool is_cut = cut_first && cut(false);
    if (!is_cut) {
        if (find_place(value, false, hash_of(value, false))) return answer();
        is_cut = !cut_first && cut(true);
        if (!is_cut) key = value;
    }
    if (is_cut && find_place(key, true, hash_of(key, true))) return answer();
    ++remembered_misses_;
    // Numbering the levels records each one under the level above it (or finds it recorded), so
    // a value answered from memory later has nothing left to record. A value that cut_key cut
    // (or found too short to cut) is split as it cut it.
    if (keyed >= 0 && cut_split_) {
        take_value(value, true, false);
        positions_.swap(cut_at_);
        leaf_ = cut_leaf_;
        trailing_ = cut_trailing_;
    } else {
        set_value(value, true, include_leaves_ ? INT32_MAX : suppress_bottom_, false);
    }
    slot->known = false;
    slot->value.assign(key);
    slot->cut = is_cut;
    stand_first();
    if (!number_levels(slot->items)) return TRACE_ERROR(t_), nullptr;
    slot->known = true;
    return answer();
}

bool superitems::cut_key_length(std::string_view text, int32_t level, size_t& length) const {
    const char* const p = text.data();
    const int32_t size = static_cast<int32_t>(text.size());
    int32_t n = 0;         // positions found
    int32_t key_end = -1;  // the position that ends the level's text, once found
    bool deeper = false;   // a position past the level's was found
    if (kind_ == level_kind::url) {
        const uint8_t mark_bytes[3] = {'/', '?', '?'};
        bool after_query = false;
        int32_t taken = -1;  // the second '/' of a site's "://", taken with the first
        byte_set<2>(mark_bytes).each(p, size, [&](int32_t i) {
            int32_t at = i;
            if (p[i] == '?') {
                after_query = true;
            } else if (after_query || i == taken) {
                return false;
            } else if (i > 0 && p[i - 1] == ':' && i + 1 < size && p[i + 1] == '/') {
                at = taken = i + 1;
            }
            if (++n == level) key_end = at;
            return deeper = n > level;
        });
        // Else the deepest level is the last position's, or one below it when the text goes on.
        if (!deeper && (size == 0 || p[size - 1] == '/' || p[size - 1] == '?' || n != level)) return false;
        length = static_cast<size_t>(key_end) + 1;
        return true;
    }
    const auto cut = [&](const auto& dividers) {
        // The first character is a position whatever it is.
        if (size > 0 && !dividers.holds(p[0])) n = 1;
        int32_t run_end = -2;  // the latest divider's position
        dividers.each(p, size, [&](int32_t i) {
            // A run of dividers counts once, at its last character.
            if (run_end == i - 1) {
                run_end = i;
                if (n - 1 == level) key_end = i;
                return false;
            }
            run_end = i;
            if (n++ == level) key_end = i;
            // A position past the level's ends its run: the level is not the deepest.
            return deeper = n > level + 1;
        });
        if (!deeper && (size == 0 || dividers.holds(p[size - 1]) || n != level + 1)) return false;
        length = static_cast<size_t>(key_end) + 1;
        return true;
    };
    switch (divider_kinds_) {
        case 1: return cut(byte_set<1>(divider_bytes_));
        case 2: return cut(byte_set<2>(divider_bytes_));
        default: return cut(byte_set<3>(divider_bytes_));
    }
}

bool superitems::cut_key(std::string_view text, std::string_view& key, char (&date_key)[date_time_length],
                         bool split_wanted) {
    cut_split_ = false;
    if (kind_ == level_kind::date_time) {
        if (!date_time_cut_key(text, date_key)) return false;
        key = std::string_view(date_key, date_time_length);
        return true;
    }
    if (!cut_at_prefix_) return false;
    if (!split_wanted) {
        size_t length;
        if (!cut_key_length(text, suppress_bottom_, length)) return false;
        key = text.substr(0, length);
        return true;
    }
    // These are the positions split finds for the value (include_leaves_ is off, and the kind
    // keeps its direction).
    cut_leaf_ = cut_positions(text, suppress_bottom_, cut_at_, cut_trailing_);
    cut_split_ = true;
    if (cut_leaf_ <= suppress_bottom_) return false;
    key = level_text(text, suppress_bottom_, cut_at_, cut_trailing_);
    return true;
}

// The settings that depend on the field are checked before a kept splitter takes values after
// the definitions may have changed (field_definitions_changed), so a reused splitter follows
// changed depth limits, dividers or types. The check compares the definitions in place with
// what the settings were last derived from; anything different derives the settings again and
// forgets the remembered levels.
bool superitems::prepare(bool depth_limits) {
    thread_struct* t = t_;
    const database_state* state = t->globals ? t->globals->database : nullptr;
    database_field_info* database_field =
        state && static_cast<size_t>(field_) < state->fields.size() ? state->fields[field_].get() : nullptr;
    if (!database_field) {
        RAISE_INTERNAL(t);
        return false;
    }
    // The log field by its number once the field has looked it up (as database_field_log_field
    // gives it), without a call for every value.
    log_field_info* log_field = nullptr;
    const int32_t log_number = database_field->log_field_number;
    const auto& log_fields = database_field->config->log_fields;
    if (log_number >= 0 && static_cast<size_t>(log_number) < log_fields.size()) {
        log_field = log_fields[log_number].get();
    } else {
        log_field = database_field->database_field_log_field(t);
        RETURN_IF_ERROR(t, false);
    }
    const bool omit_ip_numbers = t->config->omit_ip_numbers_from_host_hierarchy;
    // A split made before is not walked after the settings are looked at again.
    split_ahead_ = false;
    ahead_level_ = -1;
    ip_number_ = false;
    left_to_right_ = configured_left_to_right_;
    const derived_from& from = derived_from_;
    if (from.known && from.depth_limits == depth_limits && from.suppress_top == database_field->suppressTop &&
        from.suppress_bottom == database_field->suppressBottom &&
        from.include_bottom == database_field->includeBottom && from.omit_ip_numbers == omit_ip_numbers &&
        from.log_field == log_field &&
        (!log_field ||
         (log_field->type_code != 0 && from.type_code == log_field->type_code &&
          from.left_to_right == log_field->leftToRightHierarchy &&
          from.leading_divider == log_field->leadingDivider && same_short_text(dividers_, log_field->hierarchyDividers.view()))))
        return true;
    return derive_settings(database_field, log_field, depth_limits, omit_ip_numbers);
}

bool superitems::derive_settings(const database_field_info* database_field, log_field_info* log_field,
                                 bool depth_limits, bool omit_ip_numbers) {
    thread_struct* t = t_;
    derived_from_ = derived_from{};
    int32_t type = log_field_type_flat;
    std::string_view dividers, root_text;
    bool left_to_right = true;
    if (log_field) {
        type = log_field->log_field_type_code(t);
        RETURN_IF_ERROR(t, false);
        dividers = log_field->hierarchyDividers.view();
        left_to_right = log_field->leftToRightHierarchy;
        const bool root_divider = type == log_field_type_page || (type == log_field_type_hierarchical &&
                                                                   log_field->leftToRightHierarchy &&
                                                                   log_field->leadingDivider);
        if (root_divider && !dividers.empty()) root_text = dividers.substr(0, 1);
    }
    kind_ = kind_of(type);
    ip_number_ = false;  // only a host's values set it
    depth_limits_ = depth_limits;
    include_leaves_ = database_field->includeBottom;
    suppress_top_ = depth_limits ? database_field->suppressTop : 0;
    suppress_bottom_ = depth_limits && database_field->suppressBottom != 0 ? database_field->suppressBottom : INT32_MAX;
    omit_ip_levels_ = kind_ == level_kind::host && omit_ip_numbers;
    left_to_right_ = configured_left_to_right_ = left_to_right;
    // As split and label make the deepest produced level of a value cut below it (a hierarchy
    // keeps its direction: only a host's values turn it).
    cut_at_prefix_ = (kind_ == level_kind::url || (kind_ == level_kind::hierarchical && left_to_right)) &&
                     !include_leaves_ && suppress_bottom_ >= 1 && suppress_bottom_ != INT32_MAX;
    root_text_.assign(root_text);
    dividers_.assign(dividers);
    for (size_t i = 0; i < 3; ++i)
        // Missing places repeat the first divider: a byte of its own would cut values holding it.
        divider_bytes_[i] = static_cast<uint8_t>(i < dividers.size() ? dividers[i] : dividers.empty() ? 0 : dividers[0]);
    uint8_t distinct[3];
    divider_kinds_ = static_cast<uint8_t>(divider_kinds(divider_bytes_, distinct));
    std::memcpy(divider_bytes_, distinct, sizeof distinct);
    // Remembered levels hold for the settings they were split under.
    remembered_.clear();
    last_answer_ = SIZE_MAX;
    quick_lookups_ = 0;
    retry_given_back_ = false;
    derived_from_ = {true,
                     depth_limits,
                     database_field->suppressTop,
                     database_field->suppressBottom,
                     database_field->includeBottom,
                     omit_ip_numbers,
                     log_field,
                     log_field ? log_field->type_code : 0,
                     left_to_right,
                     log_field ? log_field->leadingDivider : true};
    return true;
}

std::vector<value_level> produced_levels(thread_struct* t, int32_t field, const char* value, bool depth_limits) {
    std::vector<value_level> levels;
    std::unique_ptr<superitems> splitter(make_superitems(t, field, value, false, depth_limits));
    RETURN_IF_ERROR(t, levels);
    for (; splitter->level() >= 0; splitter->next())
        levels.push_back({splitter->level(), sstring(std::string_view(splitter->text()))});
    return levels;
}
