// Item tables: every distinct value of a database field is an item with a number, given from 1
// in order of first appearance and never reused; item 1 is the field's root. Each field's table
// is stored as "items_dbfield" + the field number in the database directory. The lookups
// themselves (item_number, item_exists, item_text, current_field_item, init_items) are declared
// with the database services.
//
// Threads: looking up an item that exists, item_text, item_count and the parent cache take no
// lock; adding an item takes its own field's lock only. Nothing a reader may hold ever moves or
// is freed while the tables stand: texts and item records lie in segments that are never
// reallocated, and a hash table replaced by a larger one stays mapped until the tables are freed
// or read anew (a large one gives its memory back at once and reads as empty: a lookup that finds
// nothing asks again under the field's lock, in the current table). Making, reading, writing and
// freeing the tables run under item_table_lock or alone. A table left in its file by
// defer_items_file is read at its first use under its own `loading` lock, in place: texts and
// the count come from the file as read until a lookup makes the table.
#pragma once
#include <atomic>
#include <bit>
#include <memory>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/memory_blocks.h"

struct thread_struct;
struct database_state;

inline constexpr uint8_t items_file_version = 6;

// The memory of a storage's first segment (below), zero-filled: the first segments of all the
// tables lie together in one region, their pages taken as they are touched (the heap's once that
// is full). Null when the memory cannot be had.
void* first_segment_block(size_t bytes);
void free_first_segment_block(void* block, size_t bytes);

// Storage that grows by segments, each twice the size of the one before (the first holds
// 2^first_log2 elements), inside one stretch of reserved address space: elements never move, so a
// reader that learnt an index from a published item reads it while the writer grows the storage,
// and finding an element is one addition (a lookup reads two of them). The first segment lies
// with the other tables' instead: the first page touched in a stretch of its own costs the run
// page-table pages, in every table of every field, which a small log never outgrows. A segment's
// memory is taken when the segment is made; elements start zero-filled.
template <class T, unsigned first_log2, unsigned segment_count>
class segmented_storage {
    static_assert(segment_count <= 32);

public:
    segmented_storage();
    segmented_storage(const segmented_storage&) = delete;
    segmented_storage& operator=(const segmented_storage&) = delete;
    ~segmented_storage() {
        free_first_segment_block(first_, first_bytes);
        release_reserved(base_, reserved_);
    }

    static constexpr uint64_t capacity = ((uint64_t{1} << segment_count) - 1) << first_log2;
    static uint64_t segment_start(unsigned k) { return ((uint64_t{1} << k) - 1) << first_log2; }
    static uint64_t segment_size(unsigned k) { return uint64_t{1} << (first_log2 + k); }
    static unsigned segment_of(uint64_t at) {
        return static_cast<unsigned>(std::bit_width((at >> first_log2) + 1)) - 1;
    }

    // The element at an index whose segment exists.
    T* at(uint64_t index) const { return (index < segment_size(0) ? first_ : base_) + index; }
    // Exchanges the elements of two storages that no other thread uses.
    void swap(segmented_storage& other);
    // Makes the segment of the index (the writer only); false when memory ran out.
    bool make_segment(unsigned k);
    bool has_segment(unsigned k) const { return (made_.load(std::memory_order_relaxed) >> k) & 1; }
    uint64_t bytes() const;

private:
    static constexpr size_t first_bytes = (size_t{1} << first_log2) * sizeof(T);
    T* first_ = nullptr;   // the first segment, set before its elements are published
    T* base_ = nullptr;    // set before any element is published, never changed after
    size_t reserved_ = 0;  // bytes of address space; less than the capacity needs where it is scarce
    std::atomic<uint32_t> made_{0};
};

// One item: where its stored text starts in the pool, and the parent cache's entry. The pool
// keeps the key of the text (the high 24 bits of its probe hash and its length up to 255) in the
// four bytes before it.
struct item_record {
    uint32_t offset;
    uint32_t parent;  // accessed atomically: other threads read and set it without a lock
};

// A hash table: per slot 0 (empty) or, in the low half, the item number in the low item_bits
// bits and, above them, a tag of its text's key (the table holds fewer than 2^item_bits items
// before it grows, so the tag has the bits the item does not need); in the high half, where
// the item's text starts in the pool, so that a probe reads the text without the record. Each
// slot is written once, with a release store.
struct item_slots {
    // The table grows before it is half full: its items are below size / 2.
    item_slots(uint64_t* memory, uint32_t count)
        : slots(memory), size(count), item_bits(static_cast<uint32_t>(std::bit_width(count / 2))) {}
    ~item_slots() { free_zeroed_block(slots, bytes()); }
    item_slots(const item_slots&) = delete;
    item_slots& operator=(const item_slots&) = delete;
    size_t bytes() const { return static_cast<size_t>(size) * sizeof(uint64_t); }
    uint64_t* slots;
    uint32_t size;
    uint32_t item_bits;  // below 32, as size / 2 is below 2^31
    bool released = false;  // outgrown, its memory given back
};

// An items file as read and checked, before its table is made: what the texts and the count of
// a table still in its file are taken from.
struct items_file_view {
    std::string bytes;              // the whole file
    size_t pool_at = 0;             // where the texts start in it
    std::vector<uint32_t> offsets;  // by item number, into the texts
    uint32_t count = 0, slot_count = 0;
    uint8_t version = 0;
    // The texts are in an older form (plain IP numbers, compact dates): only the made table has
    // them as they are looked up and shown.
    bool convert_ip = false, convert_dates = false;
    const char* form(uint32_t item) const { return bytes.data() + pool_at + offsets[item]; }
};

// The item table of one database field: the two-way map between item texts and item numbers.
// Texts are kept in their stored form (compact for IP numbers of the host and visitor-id fields),
// each ended by a NUL; record n says where item n's text starts.
struct item_table {
    item_table() = default;
    item_table(const item_table&) = delete;
    item_table& operator=(const item_table&) = delete;

    // What readers see. An item is published by storing count, then its slot (release).
    std::atomic<item_slots*> slots{nullptr};
    std::atomic<uint32_t> count{0};                 // the highest item number
    segmented_storage<item_record, 10, 21> records; // by item number (below 2^31); record 0 unused
    segmented_storage<char, 14, 18> pool;           // keys and texts; one never crosses a segment's end

    // The adding side: under `adding` (unless the database runs on one thread).
    std::mutex adding;
    uint64_t pool_used = 0;                // the next position in the pool
    // Every hash table made, the current one last: outgrown ones stay until the table is freed.
    std::vector<std::unique_ptr<item_slots>> slot_tables;
    std::atomic<bool> changed{true};       // set when an item is added; cleared when the file is read

    bool case_sensitive = false;  // from the log field's caseSensitive
    bool compact_ip = false;      // the host or visitor-id field: texts go through compact_ip_text
    // Set while the contents still lie in the items file at file_path (set before threads start):
    // the first use of the table reads them, under `loading`, and clears it (release). The file
    // is held open from then on, so what is read is the file as it was when it was deferred,
    // even after a safe update or a later build put another file in its place.
    std::atomic<bool> on_file{false};
    bool file_older_name = false;  // the file has the older name "all_<name>s"
    std::string file_path;
    os_file deferred_file;
    std::mutex loading;
    // While on_file: the file as read, once texts or the count were asked for (published with
    // release, under `loading`); kept until the table is freed or deferred again.
    std::atomic<const items_file_view*> view{nullptr};
    std::unique_ptr<items_file_view> owned_view;
};

// The highest item number of the field; 0 before the tables exist.
int32_t item_count(thread_struct* t, int32_t field);
// Makes one empty table per database field (case sensitivity from the log field; the host and
// visitor-id fields keep IP numbers compact). No root items yet; init_items adds them.
void init_item_tables(thread_struct* t);
// Releases every item table and the root items and clears the items-initialised flag.
void free_item_tables(database_state* state);
// Changes whenever a table is made, read or freed (never when items are added): item numbers
// remembered under one generation stay right while it lasts.
uint64_t item_tables_generation(thread_struct* t);
// A well-spread hash of a text, the one the tables probe by (case kept): also for other lookups
// of texts in memory.
uint32_t item_text_hash(std::string_view text);
// The last bytes at..n of a text of n bytes (fewer than 8) as one word, zeros above; reads no
// byte outside the text.
inline uint64_t text_tail_word(const char* text, size_t at, size_t n) {
    const size_t r = n - at;
    if (n >= 8) {
        uint64_t w;
        std::memcpy(&w, text + n - 8, 8);
        return w >> (8 * (8 - r));
    }
    if (r >= 4) {  // at is 0: two overlapping four-byte reads
        uint32_t low, high;
        std::memcpy(&low, text, 4);
        std::memcpy(&high, text + r - 4, 4);
        return low | static_cast<uint64_t>(high) << (8 * (r - 4));
    }
    return static_cast<uint64_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint64_t>(static_cast<uint8_t>(text[r / 2])) << (8 * (r / 2)) |
           static_cast<uint64_t>(static_cast<uint8_t>(text[r - 1])) << (8 * (r - 1));
}
// Whether two texts are the same (case kept), compared a word at a time without a call: for
// lookups of short texts in memory, where a call to compare them costs more than comparing.
bool same_text(std::string_view a, std::string_view b);
// A text's lookup worked out ahead: its stored form (for a compact-IP table) and key, for the
// table it was made for, so that looking the same text up later need not work them out again.
struct item_lookup {
    const item_table* table = nullptr;  // null when none was made
    bool compact_ip = false, case_sensitive = false;  // the table's rules it was made under
    bool folded = false;
    uint32_t key = 0;
    uint32_t length = 0;  // of the form
    char form[256];       // the compact form; a text too long for it is not kept
};
// Fetching a lookup ahead, for a caller that looks up texts of several fields: the first
// fetches the hash slot of the text and keeps its lookup in `ahead`, the second (a little later)
// the text and record that slot leads to, so that the misses of several lookups overlap. Hints
// only: they take no lock, add and raise nothing, and do nothing for a table not made or still in
// its file (`ahead` then holds no table).
void fetch_item_slot_ahead(thread_struct* t, int32_t field, std::string_view text, item_lookup& ahead);
void fetch_item_text_ahead(thread_struct* t, int32_t field, const item_lookup& ahead);
// item_number with the lookup fetch_item_slot_ahead made for the same text: it is used when it
// was made for the field's table as it stands, else the text's lookup is worked out again.
int32_t item_number(thread_struct* t, int32_t field, std::string_view text, const item_lookup& ahead);
// Marks the field's table as changed, so that the next write_items_file writes it.
void mark_items_changed(thread_struct* t, int32_t field);
// The bytes the field's table holds in memory (texts, records, hash tables kept), 0 when none;
// a table still in its file is read first (raising what its file holds).
uint64_t item_table_bytes(thread_struct* t, int32_t field);

// The stored form of a host or visitor-id text: an IP number (four groups of at most 255, no
// other character) as a flags byte, the four group values ('*' for 0) and a NUL; anything else
// as the byte 2, the text and a NUL. The NUL is part of the result.
std::string compact_ip_text(std::string_view text);
// The text of a stored form (the inverse of compact_ip_text).
std::string expand_ip_text(const char* form);
// The 20-character date/time text of a compact date item of older item files; the empty text
// for level 1 or a first byte 0; other levels give the stored bytes as they are.
std::string decode_date_item(thread_struct* t, const char* form);

// The parent cache: the item produced above item with the field's depth limits, 0 when not
// known. Neither takes a lock; an item above the count has no entry.
uint32_t cached_parent_item(thread_struct* t, int32_t field, uint32_t item);
void cache_parent_item(thread_struct* t, int32_t field, uint32_t item, uint32_t parent);

// For a walk of many levels of one field, which would otherwise find the field's table for every
// lookup: the field's table with its items (read from its file first), null when there is none
// or after raising. It stands until item_tables_generation changes.
item_table* walked_item_table(thread_struct* t, int32_t field);
// cached_parent_item, cache_parent_item and item_number in a table walked_item_table gave.
uint32_t cached_parent_item(const item_table& table, uint32_t item);
void cache_parent_item(item_table& table, uint32_t item, uint32_t parent);
int32_t item_number(thread_struct* t, int32_t field, item_table& table, std::string_view text);
int32_t item_number(thread_struct* t, int32_t field, item_table& table, std::string_view text, const item_lookup& ahead);

// The file of a field's table, in the database directory.
std::string items_file_path(thread_struct* t, int32_t field);
// A field's file by its older name: the database directory, prefix, the field's name (with
// '/', ':' and '\\' as '_') and suffix.
std::string field_file_name(thread_struct* t, int32_t field, const char* prefix, const char* suffix);
// Writes the field's table (version 6) when items were added since it was read; replaced
// atomically ("{ERROR_CREATE_FILE}" when it cannot be made). The caller holds item_table_lock
// or runs alone; items added meanwhile wait for the field's lock.
bool write_items_file(thread_struct* t, int32_t field);
// Replaces the field's table by its file (versions 4 to 6; the older name "all_<name>s" when
// only that exists). Everything is checked before the table is replaced: a short file raises
// "{ERROR_DATABASE_READ_SHORT}", a wrong version "{ERROR_DATABASE_VERSION}", inconsistent
// contents "{ERROR_ITEMS_FILE_CORRUPT}", each naming the file; the table then stays as it was.
// No other thread may use the table meanwhile.
bool read_items_file(thread_struct* t, int32_t field);
// Notes the field's items file to be read by read_items_file's rules at the first use of the
// table (a lookup, a text, the count, the parent cache, a dump), so that a report reads only the
// tables it shows; what the file holds is raised then. A table still in its file is never
// written (it is unchanged). The caller runs alone.
bool defer_items_file(thread_struct* t, int32_t field);
// Debug listing of the field's items and occupied hash slots on the context's output.
// Seam: a debug listing; tests check it.
void dump_item_table(thread_struct* t, int32_t field);

// ---- segmented_storage members

template <class T, unsigned first_log2, unsigned segment_count>
segmented_storage<T, first_log2, segment_count>::segmented_storage() {
    // The whole capacity costs only address space; where that is limited (ulimit -v), a share of
    // the limit at most, less when even that cannot be had, down to the first segment: the
    // storage can then hold fewer elements.
    const size_t bound = reservation_bound();
    for (size_t size = capacity * sizeof(T); size >= segment_size(0) * sizeof(T); size /= 2) {
        if (size > bound) continue;
        if (void* base = reserve_address_space(size)) {
            base_ = static_cast<T*>(base);
            reserved_ = size;
            return;
        }
    }
}

template <class T, unsigned first_log2, unsigned segment_count>
bool segmented_storage<T, first_log2, segment_count>::make_segment(unsigned k) {
    if (k >= segment_count) return false;
    if (has_segment(k)) return true;
    if (k == 0) {
        first_ = static_cast<T*>(first_segment_block(first_bytes));
        if (!first_) return false;
        made_.fetch_or(1, std::memory_order_release);
        return true;
    }
    const uint64_t start = segment_start(k) * sizeof(T), size = segment_size(k) * sizeof(T);
    if (!base_ || start + size > reserved_ || !commit_reserved(reinterpret_cast<char*>(base_) + start, size))
        return false;
    made_.fetch_or(uint32_t{1} << k, std::memory_order_release);
    return true;
}

template <class T, unsigned first_log2, unsigned segment_count>
void segmented_storage<T, first_log2, segment_count>::swap(segmented_storage& other) {
    std::swap(first_, other.first_);
    std::swap(base_, other.base_);
    std::swap(reserved_, other.reserved_);
    const uint32_t made = made_.load(std::memory_order_relaxed);
    made_.store(other.made_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.made_.store(made, std::memory_order_relaxed);
}

template <class T, unsigned first_log2, unsigned segment_count>
uint64_t segmented_storage<T, first_log2, segment_count>::bytes() const {
    uint64_t total = 0;
    for (unsigned k = 0; k < segment_count; ++k)
        if (has_segment(k)) total += segment_size(k) * sizeof(T);
    return total;
}
