// Collected entries: log entries built from several lines that share a key (a mail server's
// lines of one message, say). Collect statements set fields of the entry kept under a key;
// accept statements hand the entry on as an accepted hit; entries left untouched for
// collected_entry_lifespan processed entries are dropped.
//
// The table belongs to the task and is locked, since several filter threads and the reader's
// sweep use it. An entry handed on is never in the table and on its way through the pipeline
// at once: it leaves the table, or (carry-over) a copy is handed on. Handed-on entries wait in
// the handing thread's list until the entry being filtered is done (take_handed_over_entries).
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "database/filter_outcome.h"

struct thread_struct;
struct log_entry;
struct log_filter;
struct filter_statement;

struct collected_entry {
    std::unique_ptr<log_entry> entry;
    int64_t stamp = 0;  // entries processed when it was last used
};

struct collected_entry_table {
    std::mutex lock;
    std::map<std::string, collected_entry> entries;  // by key
    int64_t entries_processed = 0;                   // the clock of the stamps (set on each expiry)
};

// Sets field `field` of the entry under key (made when missing) and stamps it.
void set_collected_field(thread_struct* t, std::string_view key, int32_t field, std::string_view value);
// The entry of key, stamped; with remove it leaves the table. Null when the table holds none.
// Without remove the result is a copy (the kept one stays in the table).
std::unique_ptr<log_entry> find_collected_entry(thread_struct* t, std::string_view key, bool remove);
// Moves the entry of old_key to new_key (replacing an entry there) and stamps it; false when
// the table holds nothing under old_key.
bool change_collected_key(thread_struct* t, std::string_view old_key, std::string_view new_key);
// Drops every entry untouched for more than collected_entry_lifespan processed entries.
void expire_collected_entries(thread_struct* t, int64_t entries_processed);
// The reader's sweep after a line: expires once each time the count of processed entries
// passes a multiple of collected_entry_lifespan (none when it is 0).
void age_collected_entries(thread_struct* t, int64_t entries_processed);
// While a run's pipeline counts processed entries, stamps read its counter (null: the count
// last noted). Set before the pipeline's threads start, cleared after they end.
void set_collected_entries_clock(thread_struct* t, const std::atomic<int64_t>* entries_processed);
// The number of entries in the table (0 when it was never made).
// Seam: tests check the table's size.
size_t count_collected_entries(thread_struct* t);
// Drops the table and every entry in it (the end of a run).
// Seam: tests end a run's table.
void free_collected_entries(thread_struct* t);

// Hands the entry on as an accepted hit: it waits in the calling thread's list.
void hand_over_collected_entry(thread_struct* t, std::unique_ptr<log_entry> entry);
// The entries the calling thread handed on since it last asked, in order; the list empties.
std::vector<std::unique_ptr<log_entry>> take_handed_over_entries(thread_struct* t);
// Whether the calling thread has handed on an entry not yet taken.
bool handed_over_entries_waiting(thread_struct* t);
// Moves the first entry the calling thread handed on into `into`: an empty line with the
// fields the collect statements set, accepted as a hit.
void adopt_handed_over_entry(thread_struct* t, log_entry& into);

// Statements 24 to 33.
filter_outcome run_collected_entry_statement(thread_struct* t, log_filter* filter, const filter_statement& s,
                                             log_entry& entry);
