// Counting one accepted log entry into the database: its values are numbered as items, split
// into their levels (a page and its directories, a date and its month and year, up to the root)
// and every combination of those levels across the fields of each cross-reference group is
// added to the calling thread's buffer segments.
#pragma once
#include <cstdint>
#include <string_view>

#include "database/filter_outcome.h"

struct thread_struct;
class integer_lists;

// What counting needs of an accepted log entry; the log processing adapts its entries to it.
class counted_entry {
public:
    virtual ~counted_entry() = default;
    // The entry's value of database field N (the text its item is made from).
    virtual const char* database_field_value(thread_struct* t, int32_t field) = 0;
    // The same with its length, for an entry that keeps its values' lengths.
    virtual std::string_view database_field_text(thread_struct* t, int32_t field) {
        return database_field_value(t, field);
    }
    // The entry's value of log field L.
    virtual const char* log_field_value(thread_struct* t, int32_t log_field) = 0;
    // The entry's date/time in seconds since 1970.
    virtual int64_t date_time(thread_struct* t) = 0;
};

// Counts the entry: 1 hit, a page view unless it was accepted as a hit only,
// its size as bytes with count_bandwidth, its visitor id. With add false the levels are still
// worked out and the session data recorded, but nothing reaches the segments.
void add_entry_hits(thread_struct* t, counted_entry& entry, bool add, filter_outcome result);
// Adds one item combination of a group (one item per field, in the group's order) to the
// thread's buffer segment that the combination's hash chooses. With other lists (and no visitor
// id) the visitor row of those lists is merged in.
void add_entry_to_segment(thread_struct* t, int32_t group, const uint32_t* items, uint32_t hits, uint32_t page_views,
                          double bytes, uint32_t visitor_id, const integer_lists* other_lists, uint32_t row);
// The item of the entry's visitor id (added when new); 0 without a visitor-id database field.
uint32_t entry_visitor_id(thread_struct* t, counted_entry& entry);
// The entry's size in bytes: digits only, else 0; 0 when count_bandwidth is off. Without a size
// log field, "{ERROR_NO_SIZE_FIELD}".
uint64_t entry_size_value(thread_struct* t, counted_entry& entry);
// Adds the combinations that the context's entries counted since the last call to its buffer
// segments. add_entry_hits sums the counts of nearby entries before they reach the segments and
// calls this every few hundred to few thousand entries (its table's size); whoever flushes the
// context's segments or hands them over calls it first.
void flush_pending_counts(thread_struct* t);
// Whether the context holds counts that have not reached its segments yet.
bool has_pending_counts(thread_struct* t);
// Gives back what the context keeps for counting (its pending table once flushed, its scratch and
// level splitters): a counting thread that is done, and the final pass for each context it
// flushes, call it, so that a build's final merges do not run beside one such set per thread.
// Counting again makes them anew.
void release_counting_memory(thread_struct* t);
// A counting thread's end: release_counting_memory, never beside the final pass's flush of the
// same context.
void end_counting(thread_struct* t);
// Appends every buffer segment of the context to its buffer file.
void flush_buffer_segments(thread_struct* t);
