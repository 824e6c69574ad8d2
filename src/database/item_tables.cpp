// Item tables: numbering the texts of each database field through an open-addressing hash over a
// pool of stored texts, the compact form of IP numbers, and the items files.
#include "database/item_tables.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/field_lookup.h"
#include "config/log_field_info.h"
#include "core/ascii.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/database_directory.h"
#include "database/database_state.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "platform/files.h"

static_assert(std::endian::native == std::endian::little, "the items file is written as it lies in memory");

namespace {

// Room for the first segments of a few sets of tables (a segment of texts and one of records
// per field); the region lives as long as the program.
constexpr size_t first_segments_bytes = size_t{1536} << 10;

struct first_segments {
    std::mutex lock;
    char* region = nullptr;
    size_t used = 0;
    std::vector<std::pair<size_t, void*>> freed;  // blocks of the region given back, by size
};

first_segments& shared_first_segments() {
    static first_segments* const shared = new first_segments;  // never destroyed: tables may outlive statics
    return *shared;
}

bool in_region(const first_segments& s, const void* block) {
    const char* at = static_cast<const char*>(block);
    return s.region && at >= s.region && at < s.region + first_segments_bytes;
}

}  // namespace

void* first_segment_block(size_t bytes) {
    first_segments& s = shared_first_segments();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        for (size_t i = 0; i < s.freed.size(); ++i)
            if (s.freed[i].first == bytes) {
                void* const taken = s.freed[i].second;
                s.freed[i] = s.freed.back();
                s.freed.pop_back();
                // A block given back was written to.
                return std::memset(taken, 0, bytes);
            }
        if (!s.region) s.region = static_cast<char*>(allocate_zeroed_block(first_segments_bytes));
        // Blocks are whole pages, aligned as the region: each is taken alone.
        if (s.region && bytes % 4096 == 0 && s.used + bytes <= first_segments_bytes) {
            void* const block = s.region + s.used;
            s.used += bytes;
            return block;
        }
    }
    return allocate_zeroed_block(bytes);
}

void free_first_segment_block(void* block, size_t bytes) {
    if (!block) return;
    first_segments& s = shared_first_segments();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        if (in_region(s, block)) {
            s.freed.emplace_back(bytes, block);
            return;
        }
    }
    free_zeroed_block(block, bytes);
}

namespace {

constexpr uint32_t initial_slots = 1000;
constexpr uint32_t initial_offsets_capacity = 1000;
constexpr uint8_t text_form_mark = 2;

database_state* state_of(thread_struct* t) { return t->globals ? t->globals->database : nullptr; }

// The field's table as it stands, perhaps still in its file; null when the tables are not made
// or the field is unknown.
item_table* stored_table(thread_struct* t, int32_t field) {
    const database_state* state = state_of(t);
    if (!state || !state->items_initialised || field < 0 || field >= static_cast<int32_t>(state->item_tables.size()))
        return nullptr;
    return state->item_tables[field].get();
}

bool load_deferred_table(thread_struct* t, int32_t field, item_table& table);
const items_file_view* deferred_view(thread_struct* t, int32_t field, item_table& table);

// The field's table with its items; null when there is none, or after raising when its file
// cannot be read.
item_table* quiet_table(thread_struct* t, int32_t field) {
    item_table* table = stored_table(t, field);
    if (table && table->on_file.load(std::memory_order_acquire) && !load_deferred_table(t, field, *table)) return nullptr;
    return table;
}

// The field's table with its items, or null after raising (an internal error naming the
// caller's line when there is no table).
item_table* table_of(thread_struct* t, int32_t field, int line) {
    item_table* table = stored_table(t, field);
    if (!table) {
        raise_internal_error(t, VANTREL_FILE, line);
        return nullptr;
    }
    if (table->on_file.load(std::memory_order_acquire) && !load_deferred_table(t, field, *table))
        return TRACE_ERROR(t), nullptr;
    return table;
}

// Holds the field's adding lock, unless the database is used by one thread only (item_table_lock
// switched off).
class adding_lock {
public:
    adding_lock(thread_struct* t, item_table& table) {
        const database_state* state = state_of(t);
        if (!state || !state->item_table_lock.disabled()) hold_ = std::unique_lock<std::mutex>(table.adding);
    }

private:
    std::unique_lock<std::mutex> hold_;
};

inline uint8_t fold(uint8_t c) { return static_cast<uint8_t>(ascii_upper(static_cast<char>(c))); }

// Letters are folded in a field that ignores case, but never in the bytes of a compact IP number
// (10.0.0.65 and 10.0.0.97 differ only by a letter's case bit).
inline bool folds(const item_table& table, const char* form) {
    return !table.case_sensitive && (!table.compact_ip || static_cast<uint8_t>(form[0]) == text_form_mark);
}

uint32_t form_hash(const char* form, bool folded) {
    uint32_t h = 1;
    for (uint32_t i = 0; form[i]; ++i) {
        uint8_t c = static_cast<uint8_t>(form[i]);
        if (folded) c = fold(c);
        h = (h + 1) * c + i + 1;
    }
    return h;
}

// Eight bytes with the letters a-z turned upper case (no other byte changes).
inline uint64_t fold_word(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
    const uint64_t seven = x & ~high;
    const uint64_t from_a = seven + (0x80 - 'a') * ones;      // high bit set: at least 'a'
    const uint64_t past_z = seven + (0x80 - 'z' - 1) * ones;  // high bit set: beyond 'z'
    const uint64_t lower = from_a & ~past_z & ~x & high;
    return x ^ (lower >> 2);
}

inline uint64_t load_word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}


// The key of a text, kept in its item's record: the probe hash's high 24 bits (which place it)
// and its length up to 255, so a probe reads a stored text only when both agree; the growing
// table re-places items by their keys.
inline uint32_t slot_key(uint32_t hash, size_t length) {
    return (hash & 0xFFFFFF00u) | static_cast<uint32_t>(std::min<size_t>(length, 255));
}

inline bool same_word(uint64_t stored, uint64_t form, bool folded) {
    return stored == form || (folded && fold_word(stored) == fold_word(form));
}

// Whether the n bytes at a and b are the same (letters folded when folded); no byte outside
// them is read.
inline bool same_bytes(const char* a, const char* b, size_t n, bool folded) {
    // Texts of 8 to 32 bytes (most of a log's) are compared in overlapping words that cover them
    // and end at their last byte (two up to 16 bytes, four above), with one branch on what they
    // hold: a lookup whose text matches then leaves little work waiting for the text's memory,
    // and the lookups after it start sooner.
    if (n - 8 <= 24) {  // n below 8 wraps around and takes the loop below
        uint64_t diff = (load_word(a) ^ load_word(b)) | (load_word(a + n - 8) ^ load_word(b + n - 8));
        if (n > 16) {
            const size_t third = n - 16;
            diff |= (load_word(a + 8) ^ load_word(b + 8)) | (load_word(a + third) ^ load_word(b + third));
        }
        if (diff == 0) return true;
        if (!folded) return false;
    }
    size_t at = 0;
    for (; at + 8 <= n; at += 8)
        if (!same_word(load_word(a + at), load_word(b + at), folded)) return false;
    return at == n || same_word(text_tail_word(a, at, n), text_tail_word(b, at, n), folded);
}

// Whether a stored text is the form of n bytes whose key it shares (so its length is n when
// n is below 255). No byte behind the stored text's NUL is read: the next text may be being
// written there.
bool same_form(const char* stored, const char* form, size_t n, bool folded) {
    // A key holds lengths up to 255: a longer stored text may be longer than n.
    if (n >= 255 && std::strlen(stored) != n) return false;
    return same_bytes(stored, form, n, folded);
}

// The hash the table is probed by in memory. The file's hash (form_hash) clusters badly under
// linear probing, and every probe of a cluster reads a stored text; this one spreads the forms.
// Where case is ignored, the 0x20 bit of every byte is: texts that are the same under folding
// hash alike, and the few others it joins are told apart by the comparison.
uint32_t probe_hash(const char* form, size_t n, bool folded) {
    const uint64_t mask = folded ? ~0x2020202020202020u : ~uint64_t{0};
    uint64_t h = 0xcbf29ce484222325u ^ n;
    size_t at = 0;
    for (; at + 8 <= n; at += 8) h = (std::rotl(h, 5) ^ (load_word(form + at) & mask)) * 0x9e3779b97f4a7c15u;
    if (at < n) h = (std::rotl(h, 5) ^ (text_tail_word(form, at, n) & mask)) * 0x9e3779b97f4a7c15u;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9u;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

uint32_t item_text_hash(std::string_view text) { return probe_hash(text.data(), text.size(), false); }

bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size(), false);
}

namespace {

// The first slot probed for a key: its hash bits scaled to the table.
inline uint32_t home_slot(uint32_t key, uint32_t size) {
    return static_cast<uint32_t>((static_cast<uint64_t>(key & 0xFFFFFF00u) * size) >> 32);
}

// The low half of an item's slot: the item and, in the bits above it, the low hash bits of its key.
inline uint32_t slot_tag(const item_slots& slots, uint32_t item, uint32_t key) {
    return item | (key >> 8) << slots.item_bits;
}
inline uint32_t slot_item(const item_slots& slots, uint64_t slot) {
    return static_cast<uint32_t>(slot) & ((uint32_t{1} << slots.item_bits) - 1);
}
inline uint32_t slot_offset(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }

inline uint64_t load_slot(const item_slots& slots, uint32_t s) {
    return std::atomic_ref<uint64_t>(slots.slots[s]).load(std::memory_order_acquire);
}
inline void store_slot(item_slots& slots, uint32_t s, uint32_t item, uint32_t key, uint32_t offset) {
    const uint64_t value = static_cast<uint64_t>(offset) << 32 | slot_tag(slots, item, key);
    std::atomic_ref<uint64_t>(slots.slots[s]).store(value, std::memory_order_release);
}

const char* stored_text(const item_table& table, uint32_t item) { return table.pool.at(table.records.at(item)->offset); }

// The key kept before a stored text.
inline uint32_t stored_key(const char* text) {
    uint32_t key;
    std::memcpy(&key, text - sizeof key, sizeof key);
    return key;
}

// The slot key of a stored form of the table, and whether its letters are folded.
inline uint32_t form_key(const item_table& table, const char* form, size_t length, bool& folded) {
    folded = folds(table, form);
    return slot_key(probe_hash(form, length, folded), length);
}

// The form a text is looked up by (form_of), with its length and slot key. Compact forms are
// made on the stack unless the text is long.
struct lookup_form {
    const char* form;
    size_t length;
    uint32_t key;
    bool folded;
    char buffer[256];
    std::unique_ptr<char[]> spill;
    lookup_form(const item_table& table, std::string_view text);
    // The lookup made ahead for the same text, when it was made for this table.
    lookup_form(const item_table& table, std::string_view text, const item_lookup& ahead);

private:
    void make(const item_table& table, std::string_view text);
};

// Writes the stored form of a host or visitor-id text and its NUL into out (room for the text's
// length + 2 bytes); returns the form's length without the NUL. An IP number is four groups of
// at most three digits and at most 255 (an empty group is 0) parted by dots, none at either end.
// Every host of a log is read this way, so the text is first copied into 16 zeroed bytes by
// overlapping reads, and each group is then read digit by digit with no test of the length.
size_t compact_ip_into(std::string_view text, char* out) {
    const size_t n = text.size();
    const char* const s = text.data();
    uint32_t groups[4] = {};
    // The shortest IP number is "1...2"; past 15 characters a text holds more than four groups
    // of three digits.
    bool ip = n >= 5 && n <= 15 && s[0] != '.' && s[n - 1] != '.';
    if (ip) {
        alignas(8) unsigned char b[16] = {};
        if (n >= 8) {
            std::memcpy(b, s, 8);
            std::memcpy(b + n - 8, s + n - 8, 8);
        } else {
            std::memcpy(b, s, 4);
            std::memcpy(b + n - 4, s + n - 4, 4);
        }
        // The NUL after the text ends the last group; three groups of three digits and their
        // dots plus three more digits read at most b[14].
        size_t i = 0;
        for (int g = 0; g < 4; ++g) {
            uint32_t value = 0, digit = b[i] - uint32_t{'0'};
            if (digit < 10) {
                value = digit;
                if ((digit = b[++i] - uint32_t{'0'}) < 10) {
                    value = value * 10 + digit;
                    if ((digit = b[++i] - uint32_t{'0'}) < 10) {
                        value = value * 10 + digit;
                        ++i;
                    }
                }
            }
            groups[g] = value;
            // A fourth digit, or any other byte, is where a dot (or the end) should be.
            if (value > 255 || (g < 3 ? b[i++] != '.' : i != n)) {
                ip = false;
                break;
            }
        }
    }
    if (!ip) {
        out[0] = static_cast<char>(text_form_mark);
        std::memcpy(out + 1, s, n);
        out[n + 1] = '\0';
        return n + 1;
    }
    uint8_t flags = 0x01;
    for (int i = 0; i < 4; ++i) {
        if (groups[i] == 0) {
            flags |= static_cast<uint8_t>(0x10 << i);
            out[1 + i] = '*';
        } else {
            out[1 + i] = static_cast<char>(groups[i]);
        }
    }
    out[0] = static_cast<char>(flags);
    out[5] = '\0';
    return 5;
}

lookup_form::lookup_form(const item_table& table, std::string_view text) { make(table, text); }

lookup_form::lookup_form(const item_table& table, std::string_view text, const item_lookup& ahead) {
    if (ahead.table != &table || ahead.compact_ip != table.compact_ip || ahead.case_sensitive != table.case_sensitive) {
        make(table, text);
        return;
    }
    form = table.compact_ip ? ahead.form : text.data();
    length = table.compact_ip ? ahead.length : text.size();
    key = ahead.key;
    folded = ahead.folded;
}

// The form a text is looked up by: for the host and visitor-id fields its compact form, written
// at out (room for the text and two bytes), else the text itself.
inline const char* form_of(const item_table& table, std::string_view text, char* out, size_t& length) {
    if (!table.compact_ip) {
        length = text.size();
        return text.data();
    }
    length = compact_ip_into(text, out);
    return out;
}

void lookup_form::make(const item_table& table, std::string_view text) {
    const size_t n = text.size();
    char* out = buffer;
    if (table.compact_ip && n + 2 > sizeof buffer) {
        spill = std::make_unique_for_overwrite<char[]>(n + 2);
        out = spill.get();
    }
    form = form_of(table, text, out, length);
    key = form_key(table, form, length, folded);
}

// Where a probe ended: the slot holding the form's item, or the empty slot where it would go
// (item 0).
struct probe_end {
    uint32_t slot;
    uint32_t item;
};

// Probes the slots for the form. An item's text (and the key before it) is read only when its
// tag agrees, and its record is only fetched then: the level walk that looked it up reads the
// parent cache next, and that miss then overlaps the text's. The slots are never full (they
// grow at half load), so the probe ends.
[[gnu::always_inline]] inline probe_end item_hash_slot(const item_table& table, const item_slots& slots,
                                                       const lookup_form& f) {
    const uint32_t tag = slot_tag(slots, 0, f.key);
    for (uint32_t s = home_slot(f.key, slots.size);;) {
        const uint64_t slot = load_slot(slots, s);
        if (slot == 0) return {s, 0};
        const uint32_t item = slot_item(slots, slot);
        if ((static_cast<uint32_t>(slot) ^ tag) == item) {
            __builtin_prefetch(table.records.at(item));
            const char* text = table.pool.at(slot_offset(slot));
            if (stored_key(text) == f.key && same_form(text, f.form, f.length, f.folded)) return {s, item};
        }
        if (++s == slots.size) s = 0;
    }
}

// The item of the form in the table's current slots, 0 when absent; takes no lock.
uint32_t find_item(const item_table& table, const lookup_form& f) {
    return item_hash_slot(table, *table.slots.load(std::memory_order_acquire), f).item;
}

// The table as the items file holds it: each item at the first free slot from form_hash
// modulo the slot count, so that any reader of the file can probe it.
std::vector<uint32_t> file_slots(const item_table& table, uint32_t size, uint32_t count) {
    std::vector<uint32_t> slots(size, 0);
    for (uint32_t item = 1; item <= count; ++item) {
        const char* form = stored_text(table, item);
        uint32_t s = form_hash(form, folds(table, form)) % size;
        while (slots[s] != 0)
            if (++s == size) s = 0;
        slots[s] = item;
    }
    return slots;
}

// The factor the hash table grows by: the option, at least 2 (a factor of 1 could never make
// room in a full table).
uint32_t expansion_factor(thread_struct* t) {
    const int32_t factor = t->config ? t->config->hash_table_expansion_factor : 2;
    return factor < 2 ? 2u : static_cast<uint32_t>(factor);
}

// The slot count that keeps the table under half full with `items` items.
bool slots_for(thread_struct* t, uint32_t current, uint64_t items, uint32_t& size) {
    uint64_t wanted = std::max<uint64_t>(current, initial_slots);
    while (items * 2 >= wanted) wanted *= expansion_factor(t);
    if (wanted > UINT32_MAX) return false;
    size = static_cast<uint32_t>(wanted);
    return true;
}

// An empty hash table of the given size, kept by the table; null after raising.
item_slots* new_slots(thread_struct* t, item_table& table, uint32_t size, const char* purpose) {
    const size_t bytes = static_cast<size_t>(size) * sizeof(uint64_t);
    uint64_t* memory = static_cast<uint64_t*>(allocate_zeroed_block(bytes));
    if (!memory) {
        RAISE(t, "{ERROR_OUT_OF_MEMORY2}", bytes, purpose);
        return nullptr;
    }
    table.slot_tables.push_back(std::make_unique<item_slots>(memory, size));
    return table.slot_tables.back().get();
}

// Places an item of the table into slots that do not hold it yet, at the first empty slot of
// its probe.
void place_item(const item_table& table, item_slots& slots, uint32_t item) {
    const uint32_t offset = table.records.at(item)->offset, key = stored_key(table.pool.at(offset));
    uint32_t s = home_slot(key, slots.size);
    while (std::atomic_ref<uint64_t>(slots.slots[s]).load(std::memory_order_relaxed) != 0)
        if (++s == slots.size) s = 0;
    store_slot(slots, s, item, key, offset);
}

// Replaces the table's slots by a larger table holding the same items, each placed by the key
// its text keeps (in item order, so the pool is read from start to end). The old slots stay mapped for readers still probing them;
// a large one gives its memory back and reads as empty from then on, which sends such a reader
// to the locked probe of the current slots. The caller holds the adding lock.
bool grow_item_hash(thread_struct* t, int32_t field, item_table& table, uint64_t items) {
    item_slots& old = *table.slots.load(std::memory_order_relaxed);
    uint32_t size;
    if (!slots_for(t, old.size, items, size)) {
        RAISE(t, "{ERROR_TOO_MANY_ITEMS}", database_field_name(t, field));
        return false;
    }
    item_slots* grown = new_slots(t, table, size, "expanding items table");
    if (!grown) return false;
    // Every item has a slot; the records are read in order.
    const uint32_t count = table.count.load(std::memory_order_relaxed);
    for (uint32_t item = 1; item <= count; ++item) place_item(table, *grown, item);
    table.slots.store(grown, std::memory_order_release);
    old.released = release_block_pages(old.slots, old.bytes());
    return true;
}

// Appends a stored form of `length` bytes, with its key before it and a NUL after it, as item
// count + 1 and gives the item's number, or 0 after raising. The item is not in the slots yet:
// the caller publishes it.
uint32_t append_item(thread_struct* t, int32_t field, item_table& table, const char* form, size_t length, uint32_t key) {
    const uint32_t item = table.count.load(std::memory_order_relaxed) + 1;
    // A text lies within one pool segment: one that would cross a segment's end starts the next.
    using pool_storage = decltype(table.pool);
    const uint64_t need = sizeof key + static_cast<uint64_t>(length) + 1;
    uint64_t at = table.pool_used;
    unsigned k = pool_storage::segment_of(at);
    while (at + need > pool_storage::segment_start(k) + pool_storage::segment_size(k) && at + need <= pool_storage::capacity)
        at = pool_storage::segment_start(++k);
    if (item >= decltype(table.records)::capacity || at + need > pool_storage::capacity) {
        RAISE(t, "{ERROR_TOO_MANY_ITEMS}", database_field_name(t, field));
        return 0;
    }
    if (!table.pool.make_segment(k)) {
        RAISE(t, "{ERROR_OUT_OF_MEMORY2}", pool_storage::segment_size(k), "expanding item pool");
        return 0;
    }
    const unsigned record_segment = decltype(table.records)::segment_of(item);
    if (!table.records.make_segment(record_segment)) {
        RAISE(t, "{ERROR_OUT_OF_MEMORY2}", decltype(table.records)::segment_size(record_segment) * sizeof(item_record),
              "expanding offsets pool");
        return 0;
    }
    char* const text = table.pool.at(at + sizeof key);
    item_record* const record = table.records.at(item);
    std::memcpy(text - sizeof key, &key, sizeof key);
    std::memcpy(text, form, length);
    text[length] = '\0';
    record->offset = static_cast<uint32_t>(at + sizeof key);
    table.pool_used = at + need;
    // Fetch the lines the next items will be written to: the lock they are added under waits for
    // pending writes, and a write to a line not yet in the cache waits for memory.
    constexpr uint64_t pool_ahead = 256, records_ahead = 16;
    if (at + need + pool_ahead < pool_storage::segment_start(k) + pool_storage::segment_size(k))
        __builtin_prefetch(text - sizeof key + need + pool_ahead, 1);
    if (decltype(table.records)::segment_of(item + records_ahead) == record_segment)
        __builtin_prefetch(record + records_ahead, 1);
    table.count.store(item, std::memory_order_release);
    table.changed.store(true, std::memory_order_relaxed);
    return item;
}

// A new empty table with the initial slots; null after raising.
std::unique_ptr<item_table> new_table(thread_struct* t, bool case_sensitive, bool compact_ip) {
    auto table = std::make_unique<item_table>();
    table->case_sensitive = case_sensitive;
    table->compact_ip = compact_ip;
    item_slots* slots = new_slots(t, *table, initial_slots, "initializing items list");
    if (!slots) return nullptr;
    table->slots.store(slots, std::memory_order_release);
    return table;
}

// Reads a little-endian file image piece by piece, refusing to read past its end.
struct file_image {
    thread_struct* t;
    const std::string& path;
    const std::string& bytes;
    size_t at = 0;
    bool take(void* out, size_t n) {
        if (bytes.size() - at < n) {
            RAISE(t, "{ERROR_DATABASE_READ_SHORT}", path, n);
            return false;
        }
        std::memcpy(out, bytes.data() + at, n);
        at += n;
        return true;
    }
    bool take_u32(uint32_t& v) { return take(&v, 4); }
    bool take_u32_array(std::vector<uint32_t>& v, uint32_t n) {
        if ((bytes.size() - at) / 4 < n) {
            RAISE(t, "{ERROR_DATABASE_READ_SHORT}", path, static_cast<uint64_t>(n) * 4);
            return false;
        }
        v.resize(n);
        return take(v.data(), static_cast<size_t>(n) * 4);
    }
};

// Reads the whole of an open file, from its start; `path` names it in the error raised.
bool read_file_bytes(thread_struct* t, os_file& file, const std::string& path, std::string& bytes) {
    // Read in one piece at the size the file has, then on to its end in case it grew meanwhile.
    file_status status;
    size_t have = 0;
    bytes.resize(file.status(status) == 0 && status.size > 0 ? static_cast<size_t>(status.size) + 1 : 65536);
    int error = 0;
    for (;;) {
        if (have == bytes.size()) bytes.resize(bytes.size() * 2);
        const int64_t n = file.read_at(bytes.data() + have, bytes.size() - have, static_cast<int64_t>(have), error);
        if (n < 0) {
            RAISE(t, "{ERROR_READ_DB_FILE}", path);
            return false;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    bytes.resize(have);
    return true;
}

}  // namespace

std::string compact_ip_text(std::string_view text) {
    std::string form(text.size() + 2, '\0');
    form.resize(compact_ip_into(text, form.data()) + 1);
    return form;
}

std::string expand_ip_text(const char* form) {
    const uint8_t flags = static_cast<uint8_t>(form[0]);
    if (flags == text_form_mark) return std::string(form + 1);
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i) text += '.';
        // A short form ends at its NUL: the groups behind it count as 0.
        const bool zero = (flags & (0x10 << i)) || form[1 + i] == '\0';
        text += std::to_string(zero ? 0 : static_cast<uint8_t>(form[1 + i]));
        if (form[1 + i] == '\0') {
            for (++i; i < 4; ++i) text += ".0";
            break;
        }
    }
    return text;
}

std::string decode_date_item(thread_struct* t, const char* form) {
    const uint8_t head = static_cast<uint8_t>(form[0]);
    if (head == 0) return std::string();
    const int level = head & 0x0F;
    if (level < 1 || level > 7) return std::string(form);
    if (level == 1) return std::string();
    uint8_t bytes[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (form[1 + i] == '\0') return std::string(form);  // too short to be a compact date
        bytes[i] = (head & (0x10 << i)) ? 0 : static_cast<uint8_t>(form[1 + i]);
    }
    const uint32_t seconds = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    std::string text(seconds_to_date_time_string(t, static_cast<int64_t>(seconds) + 3600));
    if (text.size() != 20) return text;
    static const std::vector<int> masks[] = {
        {}, {}, {0, 1, 3, 4, 5, 12, 13, 15, 16, 18, 19}, {0, 1, 12, 13, 15, 16, 18, 19}, {12, 13, 15, 16, 18, 19},
        {15, 16, 18, 19}, {18, 19}, {},
    };
    for (int p : masks[level]) text[p] = '_';
    return text;
}

namespace {

constexpr size_t max_spare_tables = 64;

// Keeps the tables that never grew past the first segments of their storage (a root item and a
// few more) as spares, emptied, and frees the others: making a table reserves address space and
// faults its first pages in, and the fields are set up several times before a report is made.
void keep_spare_tables(database_state* state, std::vector<std::unique_ptr<item_table>>& tables) {
    for (std::unique_ptr<item_table>& table : tables) {
        if (!table || state->spare_item_tables.size() >= max_spare_tables) continue;
        item_table& kept = *table;
        using records_storage = decltype(kept.records);
        using pool_storage = decltype(kept.pool);
        if (kept.records.bytes() > records_storage::segment_size(0) * sizeof(item_record) ||
            kept.pool.bytes() > pool_storage::segment_size(0) || kept.slot_tables.size() != 1 ||
            kept.slot_tables[0]->size != initial_slots)
            continue;
        const uint32_t count = kept.count.load(std::memory_order_relaxed);
        if (kept.records.has_segment(0)) std::memset(kept.records.at(0), 0, (count + 1) * sizeof(item_record));
        if (kept.pool.has_segment(0)) std::memset(kept.pool.at(0), 0, kept.pool_used);
        item_slots& slots = *kept.slot_tables[0];
        std::memset(slots.slots, 0, slots.bytes());
        kept.slots.store(&slots, std::memory_order_relaxed);
        kept.count.store(0, std::memory_order_relaxed);
        kept.pool_used = 0;
        kept.changed.store(true, std::memory_order_relaxed);
        kept.on_file.store(false, std::memory_order_relaxed);
        kept.file_path.clear();
        kept.deferred_file.close();
        kept.view.store(nullptr, std::memory_order_relaxed);
        kept.owned_view.reset();
        state->spare_item_tables.push_back(std::move(table));
    }
    tables.clear();
}

// An empty table: a spare one, or a new one; null after raising.
std::unique_ptr<item_table> empty_table(thread_struct* t, database_state* state, bool case_sensitive, bool compact_ip) {
    if (state->spare_item_tables.empty()) return new_table(t, case_sensitive, compact_ip);
    std::unique_ptr<item_table> table = std::move(state->spare_item_tables.back());
    state->spare_item_tables.pop_back();
    table->case_sensitive = case_sensitive;
    table->compact_ip = compact_ip;
    return table;
}

}  // namespace

void init_item_tables(thread_struct* t) {
    database_state* state = state_of(t);
    if (!state) {
        RAISE_INTERNAL(t);
        return;
    }
    const int32_t count = num_database_fields(t->globals);
    std::vector<std::unique_ptr<item_table>> tables(count);
    for (int32_t n = 0; n < count; ++n) {
        log_field_info* log_field = database_field_at(t, n)->database_field_log_field(t);
        RETURN_IF_ERROR(t);
        bool case_sensitive = false, compact_ip = false;
        if (log_field) {
            case_sensitive = log_field->caseSensitive;
            const int32_t type = log_field->log_field_type_code(t);
            RETURN_IF_ERROR(t);
            compact_ip = type == log_field_type_host || type == log_field_type_visitorid;
        }
        tables[n] = empty_table(t, state, case_sensitive, compact_ip);
        RETURN_IF_ERROR(t);
    }
    scoped_lock hold(t, state->item_table_lock);
    std::swap(state->item_tables, tables);
    keep_spare_tables(state, tables);
    state->item_tables_generation.fetch_add(1, std::memory_order_relaxed);
}

void free_item_tables(database_state* state) {
    keep_spare_tables(state, state->item_tables);
    state->root_items.clear();
    state->items_initialised = false;
    state->item_tables_generation.fetch_add(1, std::memory_order_relaxed);
}

uint64_t item_tables_generation(thread_struct* t) {
    const database_state* state = state_of(t);
    return state ? state->item_tables_generation.load(std::memory_order_relaxed) : 0;
}

void mark_items_changed(thread_struct* t, int32_t field) {
    if (item_table* table = table_of(t, field, __LINE__)) table->changed.store(true);
}

uint64_t item_table_bytes(thread_struct* t, int32_t field) {
    // A table still in its file is read: its size in memory is what is asked for.
    item_table* table = quiet_table(t, field);
    if (!table) return 0;
    adding_lock hold(t, *table);
    uint64_t bytes = table->pool.bytes() + table->records.bytes();
    for (const auto& slots : table->slot_tables)
        if (!slots->released) bytes += slots->bytes();
    return bytes;
}

// An existing item is found without a lock. An absent one is added under the field's own lock,
// after probing again there: another thread may have added it, or grown the slots, meanwhile.
int32_t item_number(thread_struct* t, int32_t field, const char* text) {
    return item_number(t, field, std::string_view(text));
}

namespace {

// number_of for a text its probe of these slots ended without (in the slot found).
[[gnu::noinline]] int32_t added_number(thread_struct* t, int32_t field, item_table* table, const lookup_form& lookup,
                                       item_slots* slots, probe_end found) {
    adding_lock hold(t, *table);
    // Slots never empty again, so an item added meanwhile for this text would lie in the slot
    // found (the first empty one of its probe): while it is empty in the same slots, the text is
    // absent.
    if (table->slots.load(std::memory_order_relaxed) != slots || load_slot(*slots, found.slot) != 0) {
        slots = table->slots.load(std::memory_order_relaxed);
        found = item_hash_slot(*table, *slots, lookup);
        if (found.item != 0) return static_cast<int32_t>(found.item);
    }
    // Grow before the slots are half full, so probes stay short.
    if ((static_cast<uint64_t>(table->count.load(std::memory_order_relaxed)) + 1) * 2 >= slots->size) {
        if (!grow_item_hash(t, field, *table, static_cast<uint64_t>(table->count.load(std::memory_order_relaxed)) + 1))
            return 0;
        slots = table->slots.load(std::memory_order_relaxed);
        found = item_hash_slot(*table, *slots, lookup);
    }
    const uint32_t item = append_item(t, field, *table, lookup.form, lookup.length, lookup.key);
    if (item == 0) return 0;
    store_slot(*slots, found.slot, item, lookup.key, table->records.at(item)->offset);
    return static_cast<int32_t>(item);
}

// The item of the looked-up text in the field's table, added when absent; 0 after raising. Most
// texts are found: their probe keeps no frame for the adding.
inline int32_t number_of(thread_struct* t, int32_t field, item_table* table, const lookup_form& lookup) {
    item_slots* const slots = table->slots.load(std::memory_order_acquire);
    const probe_end found = item_hash_slot(*table, *slots, lookup);
    if (found.item != 0) return static_cast<int32_t>(found.item);
    return added_number(t, field, table, lookup, slots, found);
}

}  // namespace

int32_t item_number(thread_struct* t, int32_t field, std::string_view text) {
    item_table* table = table_of(t, field, __LINE__);
    return table ? number_of(t, field, table, lookup_form(*table, text)) : 0;
}

int32_t item_number(thread_struct* t, int32_t field, std::string_view text, const item_lookup& ahead) {
    item_table* table = table_of(t, field, __LINE__);
    return table ? number_of(t, field, table, lookup_form(*table, text, ahead)) : 0;
}

int32_t item_number(thread_struct* t, int32_t field, item_table& table, std::string_view text) {
    return number_of(t, field, &table, lookup_form(table, text));
}

int32_t item_number(thread_struct* t, int32_t field, item_table& table, std::string_view text, const item_lookup& ahead) {
    return number_of(t, field, &table, lookup_form(table, text, ahead));
}

namespace {

// The table a lookup is fetched ahead in: made, not in its file; else null.
const item_table* made_table(thread_struct* t, int32_t field) {
    const item_table* table = stored_table(t, field);
    return table && !table->on_file.load(std::memory_order_acquire) ? table : nullptr;
}

}  // namespace

void fetch_item_slot_ahead(thread_struct* t, int32_t field, std::string_view text, item_lookup& ahead) {
    ahead.table = nullptr;
    const item_table* table = made_table(t, field);
    // A compact form is kept with its NUL, which takes two bytes more than the text at most.
    if (!table || (table->compact_ip && text.size() + 2 > sizeof ahead.form)) return;
    // A compact form is made where the lookup keeps it, not copied there.
    size_t length;
    const char* form = form_of(*table, text, ahead.form, length);
    bool folded;
    const uint32_t key = form_key(*table, form, length, folded);
    const item_slots& slots = *table->slots.load(std::memory_order_acquire);
    __builtin_prefetch(&slots.slots[home_slot(key, slots.size)]);
    ahead.table = table;
    ahead.compact_ip = table->compact_ip;
    ahead.case_sensitive = table->case_sensitive;
    ahead.folded = folded;
    ahead.key = key;
    ahead.length = static_cast<uint32_t>(length);
}

void fetch_item_text_ahead(thread_struct* t, int32_t field, const item_lookup& ahead) {
    const item_table* table = made_table(t, field);
    if (!table || table != ahead.table) return;
    const uint32_t key = ahead.key;
    const item_slots& slots = *table->slots.load(std::memory_order_acquire);
    const uint64_t slot = load_slot(slots, home_slot(key, slots.size));
    const uint32_t item = slot_item(slots, slot);
    if (slot == 0 || (static_cast<uint32_t>(slot) ^ slot_tag(slots, 0, key)) != item) return;
    __builtin_prefetch(table->pool.at(slot_offset(slot)) - sizeof key);
    __builtin_prefetch(table->records.at(item));
}

bool item_exists(thread_struct* t, int32_t field, const char* text) {
    return item_exists(t, field, std::string_view(text));
}

bool item_exists(thread_struct* t, int32_t field, std::string_view text) {
    item_table* table = table_of(t, field, __LINE__);
    if (!table) return false;
    const lookup_form lookup(*table, text);
    if (find_item(*table, lookup) != 0) return true;
    // Absent in the slots this thread saw: ask again after any addition under way has ended.
    adding_lock hold(t, *table);
    return find_item(*table, lookup) != 0;
}

// A table still in its file answers texts and the count from the file as read: a report that
// shows a few items of a field never makes the field's hash table.
const char* item_text(thread_struct* t, int32_t field, int32_t item) {
    item_table* stored = stored_table(t, field);
    const items_file_view* view = stored ? deferred_view(t, field, *stored) : nullptr;
    if (!view && stored && stored->on_file.load(std::memory_order_acquire)) return TRACE_ERROR(t), "";
    if (view && !view->convert_ip && !view->convert_dates) {
        if (item <= 0 || static_cast<uint32_t>(item) > view->count) {
            RAISE_INTERNAL(t);
            return "";
        }
        const char* form = view->form(static_cast<uint32_t>(item));
        return temp_copy(t, stored->compact_ip ? expand_ip_text(form).c_str() : form);
    }
    item_table* table = table_of(t, field, __LINE__);
    if (!table) return "";
    // Numbers above the count are refused like 0: they name no text.
    if (item <= 0 || static_cast<uint32_t>(item) > table->count.load(std::memory_order_acquire)) {
        RAISE_INTERNAL(t);
        return "";
    }
    const char* form = stored_text(*table, static_cast<uint32_t>(item));
    if (table->compact_ip) return temp_copy(t, expand_ip_text(form).c_str());
    return temp_copy(t, form);
}

int32_t item_count(thread_struct* t, int32_t field) {
    item_table* stored = stored_table(t, field);
    if (const items_file_view* view = stored ? deferred_view(t, field, *stored) : nullptr)
        return static_cast<int32_t>(view->count);
    if (stored && stored->on_file.load(std::memory_order_acquire)) return 0;  // its file could not be read
    const item_table* table = quiet_table(t, field);
    return table ? static_cast<int32_t>(table->count.load(std::memory_order_acquire)) : 0;
}

int32_t current_field_item(thread_struct* t, int32_t field, bool root) {
    database_state* state = state_of(t);
    if (!state || !state->items_initialised || field < 0 || field >= static_cast<int32_t>(state->root_items.size())) {
        RAISE_INTERNAL(t);
        return 0;
    }
    if (root) return state->root_items[field];
    const page_descriptor* apparent_root = t->config->root_page_descriptor.get();
    // Before the apparent roots are derived, every field's apparent root is its root.
    if (!apparent_root || !apparent_root->initialised || field >= apparent_root->count) return state->root_items[field];
    const field_limit* limit = page_descriptor_limit(apparent_root, field);
    if (!limit || limit->items.empty()) return state->root_items[field];
    return limit->items.front();
}

// A parent entry is published with release and read with acquire, so the parent item's own text
// and record are visible to a thread that learns its number here.
uint32_t cached_parent_item(thread_struct* t, int32_t field, uint32_t item) {
    const item_table* table = quiet_table(t, field);
    return table ? cached_parent_item(*table, item) : 0;
}

void cache_parent_item(thread_struct* t, int32_t field, uint32_t item, uint32_t parent) {
    if (item == parent) return;  // an item is never its own parent
    if (item_table* table = quiet_table(t, field)) cache_parent_item(*table, item, parent);
}

item_table* walked_item_table(thread_struct* t, int32_t field) { return quiet_table(t, field); }

uint32_t cached_parent_item(const item_table& table, uint32_t item) {
    if (item == 0 || item > table.count.load(std::memory_order_acquire)) return 0;
    return std::atomic_ref<uint32_t>(table.records.at(item)->parent).load(std::memory_order_acquire);
}

void cache_parent_item(item_table& table, uint32_t item, uint32_t parent) {
    if (item == parent || item == 0 || item > table.count.load(std::memory_order_acquire)) return;
    std::atomic_ref<uint32_t>(table.records.at(item)->parent).store(parent, std::memory_order_release);
}

std::string field_file_name(thread_struct* t, int32_t field, const char* prefix, const char* suffix) {
    std::string name(database_field_name(t, field).view());
    for (char& c : name)
        if (c == '/' || c == ':' || c == '\\') c = '_';
    return std::string(t->globals->database->directory.view()) + prefix + name + suffix;
}

std::string items_file_path(thread_struct* t, int32_t field) {
    return std::string(t->globals->database->directory.view()) + "items_dbfield" + std::to_string(field);
}

namespace {

// Writes through a buffer: the pool goes out text by text, each copied where the last ended (a
// string's append cost more than the copy, for tens of thousands of texts a file).
class buffered_writer {
public:
    // `expected`: the bytes the file will hold; a small file's buffer is no larger.
    buffered_writer(thread_struct* t, atomic_file_writer& writer, uint64_t expected)
        : t_(t), writer_(writer), size_(static_cast<size_t>(std::min<uint64_t>(expected, flush_at))),
          buffer_(std::make_unique_for_overwrite<char[]>(size_)) {}
    bool put(const void* data, size_t n) {
        if (used_ + n > size_) {
            if (!flush()) return false;
            if (n > size_) return writer_.write(t_, data, n);
        }
        std::memcpy(buffer_.get() + used_, data, n);
        used_ += n;
        return true;
    }
    bool flush() {
        const bool ok = used_ == 0 || writer_.write(t_, buffer_.get(), used_);
        used_ = 0;
        return ok;
    }

private:
    static constexpr size_t flush_at = size_t{1} << 20;
    thread_struct* t_;
    atomic_file_writer& writer_;
    size_t size_, used_ = 0;
    std::unique_ptr<char[]> buffer_;
};

// The offsets capacity the file states for `count` items: 1000, doubled each time item n
// reaches n + 1 >= capacity, so a reader that grows it the same way finds room as it expects.
uint64_t offsets_capacity(uint32_t count) {
    uint64_t capacity = initial_offsets_capacity;
    while (static_cast<uint64_t>(count) + 1 >= capacity) capacity *= 2;
    return capacity;
}

}  // namespace

bool write_items_file(thread_struct* t, int32_t field) {
    item_table* table = stored_table(t, field);
    if (!table) return RAISE_INTERNAL(t), false;
    if (table->on_file.load(std::memory_order_acquire)) return true;  // never read, so unchanged
    adding_lock hold(t, *table);
    if (!table->changed.load()) return true;
    // The file's pool is the texts in item order, without the gaps the segments leave.
    const uint32_t count = table->count.load(std::memory_order_relaxed);
    const uint64_t capacity = offsets_capacity(count);
    if (capacity > UINT32_MAX) {
        RAISE(t, "{ERROR_TOO_MANY_ITEMS}", database_field_name(t, field));
        return false;
    }
    std::vector<uint32_t> offsets(static_cast<size_t>(capacity), 0);
    uint64_t pool_bytes = 0;
    for (uint32_t item = 1; item <= count; ++item) {
        offsets[item] = static_cast<uint32_t>(pool_bytes);
        pool_bytes += std::strlen(stored_text(*table, item)) + 1;
    }
    if (pool_bytes > UINT32_MAX) {
        RAISE(t, "{ERROR_TOO_MANY_ITEMS}", database_field_name(t, field));
        return false;
    }
    const std::string path = items_file_path(t, field);
    atomic_file_writer writer;
    writer.open(t, path.c_str(), true, "{ERROR_CREATE_FILE}", database_file_permissions_of(t));
    RETURN_IF_ERROR(t, false);
    const uint8_t version = items_file_version;
    const uint32_t pool_used = static_cast<uint32_t>(pool_bytes);
    const uint32_t offsets_count = static_cast<uint32_t>(offsets.size());
    const std::vector<uint32_t> slots = file_slots(*table, table->slots.load(std::memory_order_relaxed)->size, count);
    const uint32_t slot_count = static_cast<uint32_t>(slots.size());
    buffered_writer out(t, writer, 21 + pool_bytes + 4 * (static_cast<uint64_t>(offsets_count) + slot_count));
    bool ok = out.put(&version, 1) && out.put(&pool_used, 4);
    // Each text's length (and its nul) from the offsets just worked out.
    for (uint32_t item = 1; ok && item <= count; ++item) {
        const uint64_t end = item < count ? offsets[item + 1] : pool_bytes;
        ok = out.put(stored_text(*table, item), static_cast<size_t>(end - offsets[item]));
    }
    ok = ok && out.put(&count, 4) && out.put(&offsets_count, 4) &&
         out.put(offsets.data(), static_cast<size_t>(offsets_count) * 4) && out.put(&slot_count, 4) &&
         out.put(slots.data(), static_cast<size_t>(slot_count) * 4) && out.flush() && writer.commit(t);
    RETURN_IF_ERROR(t, false);
    return ok;
}

namespace {

// Where the field's items file is: its path, and whether that is the older name; false when the
// database has none (it was never built).
bool find_items_file(thread_struct* t, int32_t field, std::string& path, bool& older_name) {
    path = items_file_path(t, field);
    older_name = !file_exists(t, path.c_str());
    if (older_name) path = field_file_name(t, field, "all_", "s");
    RETURN_IF_ERROR(t, false);
    return !older_name || file_exists(t, path.c_str());
}

// Opens the field's items file for reading; `found` is false when the database has none.
// False after raising.
bool open_items_file(thread_struct* t, int32_t field, os_file& file, std::string& path, bool& older_name,
                     bool& found) {
    found = find_items_file(t, field, path, older_name);
    RETURN_IF_ERROR(t, false);
    if (found && file.open_read(path.c_str()) != 0) return RAISE(t, "{ERROR_READ_DB_FILE}", path), false;
    return true;
}

// Reads and checks the field's items file at path, for a table made like `table` (case,
// compact IP numbers); null after raising. Everything is checked before anything is used: every
// item's text must lie inside the pool and end there. The file's hash table is only checked: the
// table's own is made again from the texts, so one of older rules or a damaged one is never
// trusted.
std::unique_ptr<items_file_view> read_items_view(thread_struct* t, int32_t field, const item_table& table,
                                                 os_file& file, const std::string& path) {
    auto view = std::make_unique<items_file_view>();
    const std::string& bytes = view->bytes;
    if (!read_file_bytes(t, file, path, view->bytes)) return TRACE_ERROR(t), nullptr;

    file_image image{t, path, bytes};
    uint8_t& version = view->version;
    if (!image.take(&version, 1)) return TRACE_ERROR(t), nullptr;
    if (version < 4 || version > items_file_version) {
        RAISE(t, "{ERROR_DATABASE_VERSION}", path, "6", static_cast<int>(version));
        return nullptr;
    }
    uint32_t pool_used = 0, offsets_count = 0;
    uint32_t &count = view->count, &slot_count = view->slot_count;
    std::vector<uint32_t>& offsets = view->offsets;
    if (!image.take_u32(pool_used)) return TRACE_ERROR(t), nullptr;
    if (bytes.size() - image.at < pool_used) {
        RAISE(t, "{ERROR_DATABASE_READ_SHORT}", path, pool_used);
        return nullptr;
    }
    view->pool_at = image.at;
    const char* pool = bytes.data() + image.at;
    image.at += pool_used;
    if (!image.take_u32(count) || !image.take_u32(offsets_count) || !image.take_u32_array(offsets, offsets_count) ||
        !image.take_u32(slot_count))
        return TRACE_ERROR(t), nullptr;
    if ((bytes.size() - image.at) / 4 < slot_count) {
        RAISE(t, "{ERROR_DATABASE_READ_SHORT}", path, static_cast<uint64_t>(slot_count) * 4);
        return nullptr;
    }
    const char* slots = bytes.data() + image.at;

    const bool ends_in_nul = pool_used == 0 || pool[pool_used - 1] == '\0';
    bool consistent = ends_in_nul && count < offsets_count && count < static_cast<uint32_t>(INT32_MAX);
    for (uint32_t item = 1; consistent && item <= count; ++item) consistent = offsets[item] < pool_used;
    for (uint32_t s = 0; consistent && s < slot_count; ++s) {
        uint32_t slot;
        std::memcpy(&slot, slots + static_cast<size_t>(s) * 4, 4);
        consistent = slot <= count;
    }
    if (!consistent) {
        RAISE(t, "{ERROR_ITEMS_FILE_CORRUPT}", path);
        return nullptr;
    }

    log_field_info* log_field = database_field_at(t, field)->database_field_log_field(t);
    RETURN_IF_ERROR(t, nullptr);
    const int32_t type = log_field ? log_field->log_field_type_code(t) : 0;
    RETURN_IF_ERROR(t, nullptr);
    // Older versions kept host and visitor-id texts plain, and older date items in a compact form.
    view->convert_ip = version < 6 && table.compact_ip;
    view->convert_dates = type == log_field_type_date_time && count >= 1 && std::strlen(pool + offsets[1]) >= 2 &&
                          pool[offsets[1] + 1] == '*';
    return view;
}

// A new table made like `table` holding the items of a file's view; null after raising.
std::unique_ptr<item_table> table_from_view(thread_struct* t, int32_t field, const item_table& table,
                                            const items_file_view& view, const std::string& path, bool older_name) {
    std::unique_ptr<item_table> loaded = new_table(t, table.case_sensitive, table.compact_ip);
    RETURN_IF_ERROR(t, nullptr);
    for (uint32_t item = 1; item <= view.count; ++item) {
        const char* stored = view.form(item);
        std::string converted;
        if (view.convert_ip) converted = compact_ip_text(stored);
        if (view.convert_dates) converted = decode_date_item(t, stored) + std::string(1, '\0');
        RETURN_IF_ERROR(t, nullptr);
        const char* form = converted.empty() ? stored : converted.c_str();
        const size_t length = converted.empty() ? std::strlen(stored) : converted.size() - 1;
        const uint32_t key = slot_key(probe_hash(form, length, folds(*loaded, form)), length);
        if (append_item(t, field, *loaded, form, length, key) == 0) return TRACE_ERROR(t), nullptr;
    }
    // Each item gets a slot of its own: equal texts in a file are not merged.
    uint32_t size;
    if (!slots_for(t, std::max(view.slot_count, initial_slots), static_cast<uint64_t>(view.count) + 1, size)) {
        RAISE(t, "{ERROR_ITEMS_FILE_CORRUPT}", path);
        return nullptr;
    }
    item_slots* made = new_slots(t, *loaded, size, "reading items table");
    if (!made) return TRACE_ERROR(t), nullptr;
    for (uint32_t item = 1; item <= view.count; ++item) place_item(*loaded, *made, item);
    loaded->slots.store(made, std::memory_order_release);
    // Converted tables and those read under the older name are written again in the new form.
    loaded->changed.store(view.convert_ip || view.convert_dates || older_name);
    return loaded;
}

// Exchanges the items of two tables that no other thread uses.
void swap_items(item_table& a, item_table& b) {
    auto exchange = [](auto& x, auto& y) {
        const auto kept = x.load(std::memory_order_relaxed);
        x.store(y.load(std::memory_order_relaxed), std::memory_order_relaxed);
        y.store(kept, std::memory_order_relaxed);
    };
    exchange(a.slots, b.slots);
    exchange(a.count, b.count);
    exchange(a.changed, b.changed);
    a.records.swap(b.records);
    a.pool.swap(b.pool);
    std::swap(a.pool_used, b.pool_used);
    a.slot_tables.swap(b.slot_tables);
}

// Reads the file of a deferred table into its view unless that was done; the caller holds the
// table's loading lock.
bool read_deferred_view(thread_struct* t, int32_t field, item_table& table) {
    if (table.owned_view) return true;
    table.owned_view = read_items_view(t, field, table, table.deferred_file, table.file_path);
    if (!table.owned_view) return TRACE_ERROR(t), false;
    table.deferred_file.close();
    return true;
}

// Reads a deferred table's file into the table in place: threads may already hold the table,
// so it stays the same object; they wait here until its items are in. A file that cannot be read
// raises, for every thread that asks, and the table stays deferred.
bool load_deferred_table(thread_struct* t, int32_t field, item_table& table) {
    std::lock_guard<std::mutex> hold(table.loading);
    if (!table.on_file.load(std::memory_order_relaxed)) return true;
    if (!read_deferred_view(t, field, table)) return TRACE_ERROR(t), false;
    std::unique_ptr<item_table> loaded =
        table_from_view(t, field, table, *table.owned_view, table.file_path, table.file_older_name);
    if (!loaded) return TRACE_ERROR(t), false;
    swap_items(table, *loaded);
    table.on_file.store(false, std::memory_order_release);
    return true;
}

// The view of a table still in its file, read at the first ask; null when the table is made
// (it answers itself), or after raising.
const items_file_view* deferred_view(thread_struct* t, int32_t field, item_table& table) {
    if (!table.on_file.load(std::memory_order_acquire)) return nullptr;
    if (const items_file_view* view = table.view.load(std::memory_order_acquire)) return view;
    std::lock_guard<std::mutex> hold(table.loading);
    if (!table.on_file.load(std::memory_order_relaxed)) return nullptr;
    if (!read_deferred_view(t, field, table)) return TRACE_ERROR(t), nullptr;
    table.view.store(table.owned_view.get(), std::memory_order_release);
    return table.owned_view.get();
}

// Checks the head of an items file left to be read at first use: its version, and that the
// file is as long as its counts say, so a damaged table is reported when the database is
// opened, not first when a report needs the field.
bool check_items_file_head(thread_struct* t, os_file& file, const std::string& path) {
    file_status status;
    if (file.status(status) != 0) return RAISE(t, "{ERROR_READ_DB_FILE}", path), false;
    const uint64_t size = static_cast<uint64_t>(status.size);
    int error = 0;
    // Reads a 32-bit count at the offset; false (raised) when the file ends before it.
    const auto count_at = [&](uint64_t offset, uint32_t& value) {
        const int64_t n = file.read_at(&value, 4, static_cast<int64_t>(offset), error);
        if (n < 0) return RAISE(t, "{ERROR_READ_DB_FILE}", path), false;
        if (n < 4) return RAISE(t, "{ERROR_DATABASE_READ_SHORT}", path, 4), false;
        return true;
    };
    uint8_t version = 0;
    const int64_t n = file.read_at(&version, 1, 0, error);
    if (n < 0) return RAISE(t, "{ERROR_READ_DB_FILE}", path), false;
    if (n < 1) return RAISE(t, "{ERROR_DATABASE_READ_SHORT}", path, 1), false;
    if (version < 4 || version > items_file_version) {
        RAISE(t, "{ERROR_DATABASE_VERSION}", path, "6", static_cast<int>(version));
        return false;
    }
    // version, pool size, pool, item count, offsets count, offsets, slot count, slots
    uint32_t pool_used = 0, offsets_count = 0, slot_count = 0;
    if (!count_at(1, pool_used)) return TRACE_ERROR(t), false;
    const uint64_t offsets_at = 5 + static_cast<uint64_t>(pool_used) + 4;
    if (!count_at(offsets_at, offsets_count)) return TRACE_ERROR(t), false;
    const uint64_t slots_at = offsets_at + 4 + static_cast<uint64_t>(offsets_count) * 4;
    if (!count_at(slots_at, slot_count)) return TRACE_ERROR(t), false;
    const uint64_t want = slots_at + 4 + static_cast<uint64_t>(slot_count) * 4;
    if (size < want) {
        RAISE(t, "{ERROR_DATABASE_READ_SHORT}", path, want - size);
        return false;
    }
    return true;
}

}  // namespace

bool read_items_file(thread_struct* t, int32_t field) {
    database_state* state = state_of(t);
    item_table* table = stored_table(t, field);
    if (!table) return RAISE_INTERNAL(t), false;
    std::string path;
    bool older_name = false, found = false;
    os_file file;
    if (!open_items_file(t, field, file, path, older_name, found)) return TRACE_ERROR(t), false;
    // A database that was never built has no items yet: the table stays as it is.
    if (!found) return true;
    const std::unique_ptr<items_file_view> view = read_items_view(t, field, *table, file, path);
    if (!view) return TRACE_ERROR(t), false;
    std::unique_ptr<item_table> loaded = table_from_view(t, field, *table, *view, path, older_name);
    if (!loaded) return TRACE_ERROR(t), false;
    state->item_tables[field] = std::move(loaded);
    state->item_tables_generation.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool defer_items_file(thread_struct* t, int32_t field) {
    database_state* state = state_of(t);
    item_table* table = stored_table(t, field);
    if (!table) return RAISE_INTERNAL(t), false;
    std::string path;
    bool older_name = false, found = false;
    os_file file;
    if (!open_items_file(t, field, file, path, older_name, found)) return TRACE_ERROR(t), false;
    if (!found) return true;
    if (!check_items_file_head(t, file, path)) return TRACE_ERROR(t), false;
    // The items the table holds now (its root) give way to the file's, as read_items_file's do.
    table->deferred_file = std::move(file);
    table->file_path = std::move(path);
    table->file_older_name = older_name;
    table->view.store(nullptr, std::memory_order_relaxed);
    table->owned_view.reset();
    table->on_file.store(true, std::memory_order_release);
    state->item_tables_generation.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void dump_item_table(thread_struct* t, int32_t field) {
    item_table* table = table_of(t, field, __LINE__);
    if (!table) return;
    adding_lock hold(t, *table);
    const item_slots& slots = *table->slots.load(std::memory_order_relaxed);
    const uint32_t count = table->count.load(std::memory_order_relaxed);
    std::ostream& out = std::cout;
    out << "Hash table size: " << slots.size << "\n";
    out << "Dumping items from dbfieldnum " << field << ": \n";
    for (uint32_t item = 1; item <= count; ++item) {
        const char* form = stored_text(*table, item);
        out << item << ": " << (table->compact_ip ? expand_ip_text(form) : std::string(form)) << "\n";
    }
    for (uint32_t s = 0; s < slots.size; ++s)
        if (const uint64_t slot = load_slot(slots, s)) out << "slot " << s << ": " << slot_item(slots, slot) << "\n";
}
