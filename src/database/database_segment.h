// A database segment: an open-addressing hash table of packed entries whose key is one item
// combination of a cross-reference group and whose payload is the totals (bytes, page views,
// visitors, visitor-list row, hits). Columns are as narrow as their values allow and are widened
// when a value outgrows them. Main segments live in the files "db<j>" of a group directory;
// buffer segments collect one thread's additions in memory; read caches are memory-only.
//
// Segment file (little-endian): byte 0 the header length H (N + 17), then version 6, N, two
// reserved bytes, the entry count (4), the slot count (4) and the N + 5 column widths; the table
// (slots x entry size) from byte 1 + H; then the visitor lists.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/integer_lists.h"
#include "core/sstring.h"
#include "platform/files.h"
#include "database/services.h"

struct thread_struct;

inline constexpr uint8_t segment_file_version = 6;
inline constexpr uint32_t new_segment_slots = 97;
inline constexpr int total_columns = 5;  // bytes, page views, visitors, visitor row, hits
inline constexpr int max_group_fields = 57;
inline constexpr int max_columns = max_group_fields + total_columns;
inline constexpr uint32_t uint32_max = 4294967295u;

struct database_segment {
    // The layout stays undefined until a header is read or a table made, except that a
    // memory-only segment gets a new empty table at once.
    database_segment(thread_struct* t, int32_t segment_number, int32_t group, const sstring& path, bool memory_only,
                     bool accounted);
    ~database_segment();
    database_segment(const database_segment&) = delete;
    database_segment& operator=(const database_segment&) = delete;

    // Column numbers of the totals after the N item columns.
    int bytes_column() const { return field_count; }
    int page_views_column() const { return field_count + 1; }
    int visitors_column() const { return field_count + 2; }
    int visitor_row_column() const { return field_count + 3; }
    int hits_column() const { return field_count + 4; }
    int column_count() const { return field_count + total_columns; }
    uint8_t* entry_at(uint32_t slot) { return table.data() + static_cast<size_t>(slot) * entry_size; }
    // The slot a probe for these items begins at (slots, which is none, without a table in
    // memory), for the caller to fetch ahead of add_counts_of_items on them: a flush of pending
    // counts reaches thousands of scattered slots, each a cache miss. The caller prefetches, not
    // this: a function whose only effect is a prefetch counts as having none, and the compiler
    // drops its calls. It holds while the slot count stays what it is now.
    uint32_t probe_slot(const uint32_t* items) const;
    uint32_t slot_count() const { return slots; }

    // Replaces the table by a new empty one: 97 slots, 1-byte item columns, absent totals.
    void make_segment_table(thread_struct* t);

    uint32_t read_column(thread_struct* t, const uint8_t* entry, int column) const;
    double read_column_real(thread_struct* t, const uint8_t* entry, int column) const;
    void write_column(thread_struct* t, uint8_t* entry, int column, uint32_t value);
    void write_column_real(thread_struct* t, uint8_t* entry, int column, double value);

    // Builds the key of the items (one per field of the group) in the key scratch. Null when an
    // item is larger than its column allows and the table is not loaded (the combination cannot
    // be stored here); with the table loaded the column is widened instead.
    const uint8_t* make_entry_key(thread_struct* t, const uint32_t* items);
    // The slot of the key (a slot number, or -1 after an error). Without add a missing key gives
    // an empty slot; with add it is inserted with all totals 0. On a segment whose table is not
    // loaded the probing runs over access chunks, and the slot is then one of the chunk.
    int64_t find_or_add_entry(thread_struct* t, const uint8_t* key, bool add);
    // The entry at a slot found by find_or_add_entry (table or access chunk).
    uint8_t* slot_entry(int64_t slot);
    // The item numbers of an entry, into the context's scratch.
    const uint32_t* entry_items(thread_struct* t, const uint8_t* entry);

    // Adds the nonzero values, widening columns as needed; slot follows the entry when a
    // widening moves it. Integer totals saturate at 4294967295 (with a warning). Sets the task's
    // database-modified flag unless the segment is memory-only.
    void add_entry_counts(thread_struct* t, int64_t& slot, uint32_t hits, uint32_t page_views, double bytes,
                          uint32_t visitors);
    // Sets the task's database-modified flag unless the segment is memory-only.
    void note_modified(thread_struct* t);
    // add_entry_counts without note_modified, for a caller that calls it once for all it added.
    void add_totals(thread_struct* t, int64_t& slot, uint32_t hits, uint32_t page_views, double bytes,
                    uint32_t visitor_count);
    // make_entry_key, find_or_add_entry with add and add_entry_counts in one: the slot of the
    // items' entry, added when new, with the counts added (-1 after raising). A group of one
    // field whose table holds the item as it stands takes a path of its own: most combinations
    // a flush adds are such. The caller calls note_modified once for all it added.
    // probe_slot's answer, given with the slot count it was worked out for, spares working it out
    // again when the count is still that.
    int64_t add_counts_of_items(thread_struct* t, const uint32_t* items, uint32_t hits, uint32_t page_views,
                                double bytes, uint32_t probe = 0, uint32_t probe_slots = 0);
    // The visitor reaches the entry's list at the next fold_visitors (the list counts, the writes
    // and the appends fold first); its bytes count at once.
    void add_entry_visitor(thread_struct* t, int64_t& slot, uint32_t visitor);
    // The same for several visitors of the entry: its row is looked up once.
    void add_entry_visitors(thread_struct* t, int64_t& slot, const int32_t* visitors, size_t count);
    // add_entry_visitors without the memory accounting, for a caller adding many entries' visitors
    // under one lock: it calls account_visitors_added with the member count from before its first
    // addition once they are done, and before anything reads the accounts.
    void add_entry_visitors_unaccounted(thread_struct* t, int64_t& slot, const int32_t* visitors, size_t count);
    void account_visitors_added(thread_struct* t, int64_t members_before) { note_visitors_added(t, members_before); }
    // With release the batch's memory is given back as well.
    void fold_visitors(thread_struct* t, bool release = false);
    void merge_entry_visitors(thread_struct* t, int64_t& slot, const integer_lists& other, uint32_t row);
    // The entry's visitor row, given the next free one (and written) when it has none.
    uint32_t visitor_row(thread_struct* t, int64_t& slot);
    // merge_entry_visitors of many entries at once, each list written once: the parts' lists are
    // rows that visitor_row gave.
    void merge_visitor_lists(thread_struct* t, const std::vector<integer_lists::list_part>& parts);
    // Every used entry's visitors become the count of its visitor row.
    void set_visitor_counts(thread_struct* t);
    // factor >= 1: slots x factor; factor < 0: slots / -factor; 0: exactly `new_slots`. Entries
    // whose hits, page views, bytes and visitors are all 0 are dropped.
    void resize_segment_table(thread_struct* t, int32_t factor, uint32_t new_slots);
    // The stored totals of the items; zeros when the combination is not there.
    report_totals lookup_entry_totals(thread_struct* t, const uint32_t* items);

    // File operations.
    bool read_segment_header(thread_struct* t, std::FILE* file);
    // Parses a header at the file's position; at_end is set when no byte is left.
    bool parse_segment_header(thread_struct* t, std::FILE* file, bool& at_end);
    // The header bytes (length byte first) of the current layout; marks the header current.
    sstring segment_header_bytes();
    bool read_segment_table(thread_struct* t, std::FILE* file);
    // Replaces the segment file atomically with header, table and visitor lists; then frees the
    // table and visitor lists. A failure keeps the old file and the table in memory.
    bool write_segment_file(thread_struct* t);
    bool load_access_chunk(thread_struct* t, uint32_t first_slot);
    // Whether the segment's file is there (`present`) and, when it is, how long it is and how
    // long its header says it must be at least (`wanted`: header and table; the visitor lists
    // after them are checked when they are read). The header read is kept. False after raising a
    // damaged header or a file that cannot be read.
    bool check_file(thread_struct* t, bool& present, int64_t& size, int64_t& wanted);
    // Reads the header when it is not known yet ("{ERROR_READ_DB_FILE}" when the file cannot be
    // opened). A missing file of a main segment reads as an empty segment.
    bool ensure_header(thread_struct* t);
    // Loads the table (header, table, visitor lists) from the file, or makes an empty one when
    // the segment is not on disk.
    bool load_segment(thread_struct* t);
    // Frees the table and visitor lists (after writing, or to drop a failed merge).
    void release_table(thread_struct* t);
    // Packs the used entries at the front of the table, in slot order, and gives the empty slots
    // back: a buffer segment held for the final pass is only walked in slot order from then on,
    // never searched, and its table is mostly empty slots.
    void pack_entries();

    // What every added combination reads comes first and lies in the object itself: a build
    // picks one of many segments per combination, and each pointer to follow was a cache miss.
    bool loaded = false, header_read = false, header_current = false, resizing = false;
    uint8_t field_count = 0;
    uint8_t entry_size = 0;
    uint8_t counts_kind = 0;  // the layout of the hits, page-view and bytes columns (set_layout)
    uint32_t slots = 0, entries = 0, threshold = 0;
    std::array<uint8_t, max_columns> widths{}, offsets{};  // columns past column_count() are 0
    uint8_t key[256] = {};
    uint32_t key_hash = 0;  // the hash of the items in key (make_entry_key)
    std::vector<uint8_t> table;
    std::array<double, max_columns> maxima{};

    int32_t group = 0;
    int32_t segment_number = 0;
    sstring path;
    bool memory_only = false, accounted = false, on_disk = false;
    uint8_t version = segment_file_version;

    integer_lists visitors;
    uint32_t next_visitor_row = 1;
    int64_t visitor_bytes_counted = 0;  // visitor-list bytes already in the context's memory count

    std::vector<uint8_t> chunk;
    int64_t chunk_first = -1, chunk_end = -1;
    // The segment file, kept open while access chunks are read from it: a report reads one chunk
    // per row. Closed whenever the file is replaced.
    os_file chunk_file;

    uint32_t entries_created = 0;
    int64_t visitor_values_added = 0;   // over the segment's life (buffer segments)
    int64_t file_bytes = 0;             // its file's size when this object last wrote it
    int64_t unfinished_file_bytes = 0;  // threaded: sections in its file, not completed yet
    std::vector<std::string> held_sections;  // sections of its buffer file not written yet (buffer_files)
    bool sections_to_file = false;           // its sections go to its file from now on
    double visitor_memory_limit = 10240;

    // Consolidation. At the end of a build the threads' buffer segments of this group and
    // number wait here, in memory, for the final pass to merge them (after the buffer files).
    std::vector<sstring> completed_buffers;
    std::vector<std::unique_ptr<database_segment>> held_buffers;
    double pending_bytes = 0;
    bool claimed = false;
    int64_t last_consolidation = 0;

private:
    void set_layout(const uint8_t* column_widths);
    void set_threshold(thread_struct* t);
    void widen_column(thread_struct* t, int column, uint8_t width);
    void widen_total(thread_struct* t, int64_t& slot, int column, double value);
    // add_entry_counts when every sum fits its column as it stands (the usual case): the entry
    // read and written in place. False, with nothing written, when a column must widen or
    // saturate.
    bool add_counts_in_place(int64_t slot, uint32_t hits, uint32_t page_views, double bytes, uint32_t visitor_count);
    // add_entry_counts column by column, widening where a sum needs it.
    [[gnu::cold]] void add_counts_widening(thread_struct* t, int64_t& slot, uint32_t hits, uint32_t page_views,
                                           double bytes, uint32_t visitor_count);
    bool keeps_visitor_lists(thread_struct* t) const;
    void account_table(thread_struct* t, int64_t delta);
    void account_visitors(thread_struct* t);
    void note_visitors_added(thread_struct* t, int64_t members_before);
    void make_room(thread_struct* t);
    // The hash of an item combination: h = (h + 1) * item over the items from h = 1. Its first
    // slot is h * 53 modulo the slot count.
    static uint32_t next_hash(uint32_t h, uint32_t item) { return (h + 1) * item; }
    uint32_t first_slot(uint32_t hash) const { return (hash * 53u) % slots; }
    // The hash of a key (or an entry: its key comes first).
    uint32_t hash_of(const uint8_t* key_bytes) const;
    bool keys_equal(const uint8_t* entry, const uint8_t* key_bytes) const {
        for (int i = 1; i < offsets_of_totals(); ++i)
            if (entry[i] != key_bytes[i]) return false;
        return true;
    }
    int offsets_of_totals() const { return offsets[field_count]; }
    int64_t accounted_table_bytes = 0;
};

// Writes one line of database input/output diagnostics (letter i): the expansion of the token
// with PARAM1 set to the text.
void database_io_message(thread_struct* t, const char* token, const std::string& param);
// The maximum a column of that width holds (bytes of width 8: the largest double).
double width_maximum(uint8_t width);

// The segment of an item combination of the group: h = h * 32 + item over the items, modulo the
// segment count.
uint32_t segment_for_items(thread_struct* t, int32_t group, const uint32_t* items);
// The same for a caller that knows the group's field count and the segment count (a flush asks
// it of thousands of combinations).
inline uint32_t segment_of_items(const uint32_t* items, size_t fields, uint32_t segments) {
    if (segments <= 1) return 0;
    uint32_t h = 0;
    for (size_t i = 0; i < fields; ++i) h = h * 32 + items[i];
    return h % segments;
}
// The field count of a group (0 for an unknown group).
int32_t group_field_count(thread_struct* t, int32_t group);
// The segment count of the database (num_database_segments, at least 1).
int32_t segment_count(thread_struct* t);
// The main segments (null until create_database_groups).
struct segment_store;
segment_store* database_segments(thread_struct* t);
// Makes the main segments of every group when they are not made yet.
void create_database_groups(thread_struct* t);
// Deletes every main segment object.
void free_database_groups(thread_struct* t);
// The main segment of a group and segment number (null after raising when there is none).
database_segment* main_segment(thread_struct* t, int32_t group, uint32_t segment);
// Makes the set's buffer segments and its memory limit: half of database_write_buffer_size,
// whatever the number of threads that share the set.
struct buffer_set;
void create_buffer_segments(thread_struct* t, buffer_set& set);
// Makes the buffer segments the context adds to, when they are not made yet (buffers_of).
void create_buffer_segments(thread_struct* t);
// The path of group N's segment file j: the group directory and "db" j.
sstring segment_file_path(thread_struct* t, int32_t group, uint32_t segment);
