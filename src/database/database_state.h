// The database state of a task: the in-memory side of the database of the configuration the task
// works on. It holds the database field definitions in field order, the item tables, subitem
// lists and root items, the cross-reference groups, copies of the database settings, the
// buffer and consolidation counters and the locks that guard shared parts. Made with the task
// state; a resident configuration's task may use another task's state (then `owner` differs).
//
// Threads: the fields, groups, directory, settings and times are set by the thread that opens or
// builds the database before other threads use it. While the threads of a build run, the locks
// below guard their parts: tally_lock the read cache, item_table_lock and subitem_lock the item
// tables and subitem lists (see item_tables.h), raw_session_lock the raw session data,
// consolidation_choice_lock which segment a consolidating thread takes (and the consolidation
// flags), buffer_scan_lock the scan for completed buffer files, buffer_counter_lock the buffer
// counters; what is read before a lock is taken is atomic. use_count is under the master task's
// resident_configuration_lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/integer_lists.h"
#include "core/locked_mutex.h"
#include "core/sstring.h"
#include "database/storage_state.h"

struct globals_struct;
struct thread_struct;
struct database_field_info;
struct tally_read_cache;

// The item table of one database field (database/item_tables.h).
struct item_table;

// One cross-reference group: database fields counted together, in the order they were added.
struct xref_group {
    std::vector<int32_t> fields;
    int32_t date_time_position = -1, visitor_id_position = -1;
};

// The segment objects and read caches are made and released by the segment code; the state
// only owns them through the release function that code stores with them.
struct segment_store;
using owned_segment_store = std::unique_ptr<segment_store, void (*)(segment_store*)>;
// The visitor-session statistics that the report pages cache for the database (theirs to fill).
struct session_cache;
using owned_session_cache = std::unique_ptr<session_cache, void (*)(session_cache*)>;

struct database_state {
    globals_struct* owner = nullptr;  // the task state that made the record
    // The other task states that took the record over (resident configurations), under the
    // master task's resident-configuration lock; when a run last used it (any user may set it).
    int32_t use_count = 0;
    std::atomic<int64_t> last_use_time{0};

    locked_mutex tally_lock, item_table_lock, subitem_lock, raw_session_lock, consolidation_choice_lock,
        buffer_scan_lock, flush_barrier_lock, buffer_counter_lock;

    std::vector<std::unique_ptr<database_field_info>> fields;  // owned, in field order
    // Moves on whenever the field definitions may have changed (see field_definitions_changed).
    std::atomic<uint64_t> field_definitions_generation{1};

    bool items_initialised = false;
    std::vector<int32_t> root_items;   // one per database field, made by init_items
    // One per database field. The vector and each table's place in it change only while no other
    // thread uses the tables (made, read, freed); the tables guard their own contents.
    std::vector<std::unique_ptr<item_table>> item_tables;
    std::atomic<uint64_t> item_tables_generation{0};  // see item_tables_generation()
    // Emptied tables that never grew, kept for the next init (made and freed with the tables).
    std::vector<std::unique_ptr<item_table>> spare_item_tables;
    std::vector<std::unique_ptr<integer_lists>> subitem_lists;  // per field: list i holds the items under item i

    std::vector<xref_group> xref_groups;
    // Which fields are counted together: byte (a, b) of a side x side matrix; (a, a) says that
    // field a is counted at all. Grows on demand.
    std::vector<uint8_t> xref_matrix;
    int32_t xref_matrix_side = 0;

    // The read cache of report tallies (database/tally_hits.h): per group a new and an old
    // generation, made on first use; under tally_lock.
    std::shared_ptr<tally_read_cache> read_cache;
    owned_segment_store segments{nullptr, nullptr};  // one row per group, after the groups are set
    bool expiring = false;
    // While a database config of the previous version is read: its groups keep the visitor id
    // field, whose place becomes the group's visitor_id_position.
    bool reading_previous_version = false;

    // Copies of the database settings (the working-settings copy).
    int32_t read_cache_size = 0, access_chunk_size = 0, segment_count = 0;
    double write_buffer_size = 0, session_memory_limit = 0, disk_write_buffer_size = 0;

    sstring directory;  // the database directory, ending in '/' (empty when none)
    // The opened database holds counted data (its files were found when it was opened).
    bool holds_data = false;
    // Which names the group directories have: feeding threads ask at the same time, so the answer
    // is published with atomics (old_group_names first, then the chosen flag).
    std::atomic<bool> group_directory_chosen{false}, old_group_names{false};
    // The names of the log files processed so far (the "processed_filenames" key of the info
    // file): "|!|" and each name followed by "|!|" (older databases may use "&|&"); a '"' in a
    // name is stored as '_'.
    sstring processed_filenames;
    // Modification times (seconds) that tell whether a resident configuration may serve a run:
    // of the database's "config" file when it was last read, and of the configuration file as
    // recorded by the last database update; 0 = none.
    int64_t config_read_time = 0, config_update_time = 0;
    // When the item tables were last written: consolidating threads compare it without a lock,
    // and the one that moves it on writes the tables.
    std::atomic<int64_t> item_tables_write_time{0};

    // Buffer files and consolidation.
    uint32_t completed_buffer_counter = 0;  // under buffer_counter_lock
    int64_t last_scan_time = 0;             // under buffer_scan_lock
    uint64_t completed_at_last_scan = 0;    // storage.completed_sections when it began, ditto
    // Written under consolidation_choice_lock; the consolidating threads read these two before
    // they take it.
    std::atomic<int64_t> next_check_time{0};
    std::atomic<bool> final_pass{false};
    bool consolidation_prepared = false, rehash = false;  // under consolidation_choice_lock
    storage_task_state storage;  // what the threads share while the database is built

    owned_session_cache sessions{nullptr, nullptr};  // freed by free_session_cache
};

// The info file's line for the processed file names: processed_filenames "<text>" and a line end.
// Quotes and '#' in the names are written %22 and %23 (read_database_state_key decodes them), so
// a file name cannot end the value or start a comment.
sstring processed_filenames_text(const database_state* state);
