// Level splitters: a field value counts not only as itself but at every ancestor level of its
// field's hierarchy: a page «/a/b/c.html» also for «/a/b/», "/a/" and the root, a host «m.b.c»
// for «.b.c» and ".c", a date/time for its minute, hour, day, month and year. A splitter walks
// the levels a value produces, deepest first, giving each level's text and item number, and can
// record each level's item under the level above it (the item hierarchies). Which levels are
// produced depends on the field's kind (from its log field's type) and its depth limits
// (suppressTop, suppressBottom, includeBottom).
#pragma once
#include <algorithm>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sstring.h"
#include "database/item_tables.h"

struct thread_struct;
struct database_field_info;
class counted_entry;
struct log_field_info;

enum class level_kind { flat, hierarchical, host, url, date_time };

// Where a value is cut: positions in it. Room for as many as a value can have is made before it
// is cut, so that each position is written without a check for room.
class cut_list {
public:
    int32_t size() const { return size_; }
    int32_t operator[](int32_t i) const { return at_[i]; }
    void clear() { size_ = 0; }
    // Empties the list with room for n positions, and gives where they go (set_size then
    // says how many were written).
    int32_t* room(size_t n) {
        if (n > capacity_) {
            capacity_ = std::max(n, 2 * capacity_);
            at_ = std::make_unique<int32_t[]>(capacity_);
        }
        size_ = 0;
        return at_.get();
    }
    void set_size(int32_t n) { size_ = n; }
    void swap(cut_list& other) noexcept {
        std::swap(at_, other.at_);
        std::swap(capacity_, other.capacity_);
        std::swap(size_, other.size_);
    }

private:
    std::unique_ptr<int32_t[]> at_;
    size_t capacity_ = 0;
    int32_t size_ = 0;
};

class alignas(64) superitems {
public:
    // Takes a new value (the same splitter is reused for every value of a field). Levels deeper
    // than enough_levels may be left unsplit: a walk then produces none of them. Without hold,
    // the walk views the value where it lies, which must then stand until the walk ends.
    void set_value(std::string_view value, bool compute_subitems, int32_t enough_levels = INT32_MAX,
                   bool hold = true);
    // Stands on the deepest produced level again.
    void first_level();
    // Moves up to the next produced level; the level becomes negative after the root.
    void next();
    // The item of the current level (adding its text when new); -1 once the walk is over, 0
    // after an error.
    int32_t item();
    // The item of the current level when its text is already an item, else 0; adds nothing.
    int32_t existing_item();
    int32_t level() const { return level_; }
    // For entry_splitters: fetches ahead the item lookup that the value's walk starts with, in a
    // field whose values are not remembered (entry_splitters then fetches the text it leads to);
    // in a field whose values are remembered, the place of the latest answer, which
    // repeated_answer compares the value with.
    void fetch_ahead(std::string_view value);
    const std::string& text() const { return current_; }
    // The items of the produced levels of the entry's value, as kept_level_items gives them,
    // from a splitter that entry_splitters gave for this entry.
    const std::vector<uint32_t>* entry_level_items(bool* value_first) {
        if (value_first) *value_first = kind_ == level_kind::flat;
        if (entry_answer_) return entry_answer_;
        // entry_splitters compared the value with the latest answer where that could answer it.
        if (unremembered_ > 0) {
            ahead_value_ = hashed_value_ = nullptr;
            return unremembered_level_items(entry_value_, true);
        }
        return hashed_level_items(entry_value_, true);
    }

    superitems(thread_struct* t, int32_t field, level_kind kind, bool depth_limits);

private:
    friend superitems* make_superitems(thread_struct*, int32_t, const char*, bool, bool);
    friend superitems* kept_superitems(thread_struct*, int32_t, bool);
    friend const std::vector<uint32_t>* kept_level_items(thread_struct*, int32_t, const char*, bool*);
    friend superitems* compute_superitems(thread_struct*, int32_t, const char*, bool, bool);
    friend std::unique_ptr<superitems>* entry_splitters(thread_struct*, counted_entry&, int32_t);
    bool prepare(bool depth_limits);
    bool derive_settings(const database_field_info* database_field, log_field_info* log_field, bool depth_limits,
                         bool omit_ip_numbers);
    const std::vector<uint32_t>* remembered_level_items(std::string_view value);
    // In a field whose values are remembered: the latest answer when the value repeats it (or
    // its cut key) and a lookup would give that answer first (no look at the miss rate due, the
    // tables of that generation); else null, with a value found to differ hashed for its lookup
    // (hash_ahead), or its key when its levels are cut at a prefix.
    const std::vector<uint32_t>* repeated_answer(std::string_view value, uint64_t generation);
    // repeated_answer past its checks for a value whose latest answer was cut at a prefix (a
    // browser's version, a referrer's site): the key is found as the lookup finds it first; a
    // value that is not cut is left to the lookup.
    [[gnu::noinline]] const std::vector<uint32_t>* cut_key_answer(std::string_view value);
    // The latest answer, given again.
    const std::vector<uint32_t>* repeat_last();
    // Drops what was split, fetched or hashed ahead for an earlier value.
    void forget_ahead() {
        split_ahead_ = false;
        ahead_level_ = -1;
        ahead_value_ = hashed_value_ = nullptr;
    }
    // Hashes the value's first length bytes (all of it, or its cut key) for its lookup and
    // fetches its places; nothing for a value of no text.
    [[gnu::noinline]] void hash_ahead(std::string_view value, size_t length, bool cut);
    // remembered_level_items past its answer for a repeated value.
    [[gnu::noinline]] const std::vector<uint32_t>* looked_up_level_items(std::string_view value);
    // The same, answering a value hashed ahead from its places first when that lookup would. A
    // cut key hashed ahead is taken only for the entry's value (entry), which stands meanwhile.
    [[gnu::noinline]] const std::vector<uint32_t>* hashed_level_items(std::string_view value, bool entry = false);
    // A date/time text has this many characters.
    static constexpr size_t date_time_length = 20;
    // The key that remembered_level_items gives the value when its levels are cut (into key),
    // made without splitting it; false when the value is no date/time text that is cut.
    bool date_time_cut_key(std::string_view value, char (&key)[date_time_length]) const;
    // The key of a value whose levels are cut, as remembered_level_items gives it (into key,
    // which views the value or date_key), made without copying or splitting the value into the
    // walk's state; false when the value's levels are not cut. With split_wanted, the positions
    // found are kept for the walk (see cut_split_).
    bool cut_key(std::string_view value, std::string_view& key, char (&date_key)[date_time_length],
                 bool split_wanted);
    // For a value of a kind whose levels are prefixes of it (a URL, a hierarchy split from the
    // left): the length of its text at the level (from 1), as cut_positions and level_text give
    // it, when the value goes deeper than the level; else false.
    bool cut_key_length(std::string_view value, int32_t level, size_t& length) const;
    // With split_for_entry, the value is the one entry_splitters split ahead (if it did).
    const std::vector<uint32_t>* unremembered_level_items(std::string_view value, bool split_for_entry = false);
    const std::vector<uint32_t>* flat_level_items();
    void go_unremembered();
    // Makes the remembered levels that many times as many (a power of 2), keeping every value.
    void grow_remembered(size_t times);
    bool number_levels(std::vector<uint32_t>& items);
    void split(int32_t enough_levels);
    // set_value without the split.
    void take_value(std::string_view value, bool compute_subitems, bool hold);
    // Where split cuts a text of the hierarchical, host or URL kind (positions, and whether it
    // ends at a divider), with the settings split would use; gives the deepest level.
    int32_t cut_positions(std::string_view text, int32_t enough_levels, cut_list& positions, bool& trailing) const;
    // The text of a level below the root of a text so cut, as label gives it (IP numbers left
    // out of the host levels aside).
    std::string_view level_text(std::string_view text, int32_t level, const cut_list& positions,
                                bool trailing) const;
    bool produces(int32_t level) const;
    // The field's item table, found again only when the tables change.
    item_table* walked_table();
    // item in the table walked_table gave.
    int32_t item_in(item_table* table);
    // Moves to the next produced level as next does, leaving its text to item.
    void step();
    void label(int32_t level);
    // The text of a level as label gives it, without copying it where it can be viewed; valid
    // until the splitter takes another value or labels another level.
    std::string_view level_view(int32_t level);
    // first_level without labelling the level: a walk that numbers the levels views their texts.
    void stand_first();

    // The remembered levels of recent values (below): a field's latest answer is found by its
    // place, and a value seen before under a hash of it. Valid for one generation of the item
    // tables and one set of depth settings.
    struct alignas(64) remembered_levels {  // a slot takes one cache line
        bool known = false;
        bool cut = false;  // value is the deepest produced level's text, not the whole value
        uint32_t used = 0;  // when it last answered or was filled (remembered_clock_)
        std::string value;
        std::vector<uint32_t> items;
    };

    // What every entry reads of every field's splitter comes first, in the splitter's first two
    // cache lines: an entry asks each field's splitter in turn, and the rest is read on a miss.
    thread_struct* t_;
    int32_t field_;
    level_kind kind_;
    std::vector<remembered_levels> remembered_;
    uint64_t remembered_generation_ = 0;
    uint64_t checked_definitions_ = 0;  // the field definitions' generation prepare last checked, 0 when none
    size_t last_answer_ = SIZE_MAX;  // the slot of the latest answer, SIZE_MAX when none (checked before it is used)
    // The value fetch_ahead was given (by its address; null when none) and its length, and the
    // one whose hash hash_ahead worked out, with that hash.
    const char* ahead_value_ = nullptr;
    const char* hashed_value_ = nullptr;
    size_t ahead_length_ = 0;
    uint32_t ahead_hash_ = 0;
    uint32_t hashed_length_ = 0;  // the length of the cut key hashed, with hashed_cut_
    std::string_view entry_value_;  // the value entry_splitters gave it
    const std::vector<uint32_t>* entry_answer_ = nullptr;  // its levels when entry_splitters found them
    uint32_t remembered_lookups_ = 0, remembered_misses_ = 0;  // since the last look at the miss rate
    uint32_t round_lookups_ = 0;  // the lookups of a round at the table's size, 0 before it is made
    // While remembered_lookups_ is below it, no look at the miss rate is due: a value may be
    // answered without the lookup's set-up. Set by that set-up once the places are made, 0 when
    // it must run (also while the field goes without remembering, or its places are forgotten).
    uint32_t quick_lookups_ = 0;
    uint32_t remembered_clock_ = 0;
    // Values whose levels are worked out without the table: a field whose values hardly repeat
    // (visitor ids, hosts) misses most of even the largest one, and a miss costs more than the
    // lookups it would have saved.
    uint32_t unremembered_ = 0;
    int32_t ahead_level_ = -1;  // the level ahead_lookup_ was made for, -1 when none
    int32_t suppress_top_ = 0, suppress_bottom_ = INT32_MAX;
    bool last_repeated_ = false;     // the latest value was the one answered before it
    bool cut_first_ = false;         // the latest answer was remembered under a cut key
    bool hashed_cut_ = false;        // what was hashed of hashed_value_ is its cut key, not itself
    // A value not remembered is split by fetch_ahead as its walk splits it, and the lookup of its
    // first produced level made there: the walk takes both over when it is given the same text.
    bool split_ahead_ = false;  // value_ is split as fetch_ahead left it
    bool depth_limits_;
    bool include_leaves_ = false;
    // The levels of a value deeper than suppress_bottom_ are cut at a prefix of it (a URL, a
    // hierarchy split from the left): see cut_key.
    bool cut_at_prefix_ = false;
    bool retry_given_back_ = false;  // the table was given back: the retry makes it at that size

    // The value walked: held_value_ or, for a walk that ends while the given text stands, that text.
    std::string_view value_;
    std::string held_value_;
    bool value_held_ = true;
    int32_t level_ = 0;
    std::vector<int32_t> level_items_;  // per level: its item, -1 while not computed
    bool compute_subitems_ = false;
    int64_t previous_ = -1;             // the item of the level produced just below, -1 when none
    std::string current_;
    int32_t labelled_ = -1;  // the level current_ holds the text of, -1 when none
    // How the value is cut.
    cut_list positions_;
    int32_t leaf_ = 0;
    bool trailing_ = false, left_to_right_ = true, ip_number_ = false, omit_ip_levels_ = false;
    bool configured_left_to_right_ = true;  // the log field's direction (a host value may turn it)
    std::string root_text_, dividers_;
    uint8_t divider_bytes_[3] = {0, 0, 0};  // the bytes that cut a value, from dividers_ (see cut_positions)
    uint8_t divider_kinds_ = 1;             // how many of them differ (they come first)
    // The definitions the settings above were derived from (see prepare).
    struct derived_from {
        bool known = false;
        bool depth_limits = false;
        int32_t suppress_top = 0, suppress_bottom = 0;
        bool include_bottom = false, omit_ip_numbers = false;
        const log_field_info* log_field = nullptr;
        int32_t type_code = 0;
        bool left_to_right = true, leading_divider = true;
    };
    derived_from derived_from_;
    std::vector<uint32_t> unremembered_items_;
    cut_list cut_at_;  // the positions cut_key found
    // What cut_key's split found: the deepest level and whether the value ends at a divider;
    // cut_split_ is false when it made no split (a date/time or a value it does not cut).
    int32_t cut_leaf_ = 0;
    bool cut_trailing_ = false, cut_split_ = false;
    item_lookup ahead_lookup_;
    item_table* table_ = nullptr;
    uint64_t table_generation_ = 0;
};

// A new splitter of the field's kind standing on the value's first produced level; the caller
// owns it. Without depth_limits every level is produced. Null after raising.
superitems* make_superitems(thread_struct* t, int32_t field, const char* value, bool compute_subitems,
                            bool depth_limits);
// The same with the splitter the calling thread keeps for the field (owned by the thread).
// Seam: tests split values with the thread's splitter; it checks the field's definitions on
// every call, also when they were changed in place without field_definitions_changed.
superitems* compute_superitems(thread_struct* t, int32_t field, const char* value, bool compute_subitems,
                               bool depth_limits);
// The items of every produced level of the value, deepest first and the root last, from the
// thread's kept splitter of the field with its depth limits, which also records the item
// hierarchy; null after raising. A value seen lately is answered from what the splitter
// remembers, without splitting or looking up its levels again. With value_first, it is set to
// whether the first item is the value's own (a flat field: the value and the root), so that a
// caller that needs the value's item has it without a lookup. The field's definitions are
// checked again after field_definitions_changed (database/services.h).
const std::vector<uint32_t>* kept_level_items(thread_struct* t, int32_t field, const char* value,
                                              bool* value_first = nullptr);
// The thread's kept splitters of the fields 0 to fields - 1 for the entry, each checked as
// kept_level_items checks it and given the entry's value of its field (asked once, with its
// length); their entry_level_items then give each value's levels. One call per entry rather than
// three per field: it fetches every value's lookup ahead, then what each lookup leads to, so
// that the misses of the fields whose values are not remembered (visitor ids, hosts) and of the
// remembered levels of the others overlap. Null after raising; valid until the next call, while
// the entry's values stand.
std::unique_ptr<superitems>* entry_splitters(thread_struct* t, counted_entry& entry, int32_t fields);
inline int32_t superitems_level(superitems* s) { return s->level(); }
inline int32_t superitems_existing_item(superitems* s) { return s->existing_item(); }
inline void superitems_next(superitems* s) { s->next(); }

struct value_level {
    int32_t level;  // 0 is the root; larger numbers are deeper
    sstring text;   // the level's text (for level 0 the field's root text)
};

// The produced levels of the value, deepest first and ending with the root (level 0), without
// numbering them. Raises (and gives an empty list) when the field is unknown.
std::vector<value_level> produced_levels(thread_struct* t, int32_t field, const char* value, bool depth_limits);
