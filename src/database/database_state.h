// The database state of a task: the in-memory side of the database of the configuration the task
// works on. It holds the database field definitions in field order, the item tables and root
// items, the cross-reference groups and the locks that guard shared parts. Made with the task
// state; a resident configuration's task may use another task's state (then `owner` differs).
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

#include "core/locked_mutex.h"
#include "core/sstring.h"

struct globals_struct;
struct thread_struct;
struct database_field_info;

// The item table of one database field: the two-way map between item texts and item numbers.
// Items are numbered from 1 in order of first appearance; item 1 is the field's root.
struct item_table {
    std::vector<sstring> texts;                        // texts[n - 1] is item n, as first seen
    std::unordered_map<std::string, int32_t> numbers;  // key: the text, letters folded unless case-sensitive
    bool case_sensitive = false;
    bool changed = true;                               // set when an item is added
};

// One cross-reference group: database fields counted together, in the order they were added.
struct xref_group {
    std::vector<int32_t> fields;
    int32_t page_position = -1, date_time_position = -1, visitor_id_position = -1;
};

struct database_state {
    globals_struct* owner = nullptr;  // the task state that made the record
    int32_t use_count = 0;
    int64_t last_use_time = 0;
    sstring directory;  // the database directory, ending in '/' (empty when none)
    // Modification times (seconds) that tell whether a resident configuration may serve a run:
    // of the database's "config" file when it was last read, and of the configuration file as
    // recorded by the last database update; 0 = none.
    int64_t config_read_time = 0, config_update_time = 0;
    // The names of the log files processed so far: "|!|" and each name followed by "|!|"
    // (older databases may use "&|&"); a '"' in a name is stored as '_'.
    sstring processed_filenames;

    locked_mutex tally_lock, item_table_lock, subitem_lock;

    std::vector<std::unique_ptr<database_field_info>> fields;  // owned, in field order

    bool items_initialised = false;
    std::vector<int32_t> root_items;   // one per database field, made with the item tables
    std::vector<item_table> item_tables;

    std::vector<xref_group> xref_groups;
    // Which fields are counted together: byte (a, b) of a side x side matrix; (a, a) says that
    // field a is counted at all. Grows on demand.
    std::vector<uint8_t> xref_matrix;
    int32_t xref_matrix_side = 0;
};

// Whether the context's task made its database state (it is not using another task's).
bool owns_database_state(thread_struct* t);
// Frees the root-item array when the task owns its database state (clean-up of a task).
void free_root_item_array(globals_struct* globals);
