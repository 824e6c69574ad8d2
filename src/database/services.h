// What the runtime, configuration and program control use of the database: its state, the
// report filters (page descriptors and field limits), item lookups, cross-reference groups and
// the database actions.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_tokens.h"
#include "core/sstring.h"

struct thread_struct;
struct globals_struct;
class config_option;

// The database of one task, held by its task state: its owner and users, the open files and
// tables, the field definitions, cross-reference groups and buffer settings.
struct database_state;
struct database_field_info;
// The report filters of one page: one field_limit per database field, in field order.
struct page_descriptor;
// The items one database field is limited to: an item list, a wildcard or a regular expression.
struct field_limit;

// Totals of the database entries that match a page descriptor.
struct report_totals {
    uint32_t hits = 0;
    uint32_t page_views = 0;
    double bytes = 0;
    uint32_t visitors = 0;
    uint32_t further[4] = {};
};

// ---- Database state and the open database ----

// init_database_state (locks ready, lists empty, no database open; raises nothing) and
// release_database_state are declared with the task state (core/globals_struct.h).
// Releases what the state holds (open files, tables, lists); null is accepted.
void destroy_database_state(database_state* state);
// The number of database fields of the task's database state; 0 without a database state.
int32_t num_database_fields(globals_struct* globals);
// Releases the task's open database (segments, read caches, cross-reference data, item tables)
// and clears the items-loaded flag; errors are raised on the caller's context.
void close_database(thread_struct* t, globals_struct* globals);
// Opens an existing database (config and info files, segments, items); writes the config file
// of a new one. A database holding data must hold every file its configuration implies, each as
// long as its header says: a missing or short one raises "{ERROR_DATABASE_FILE_MISSING}" or
// "{ERROR_DATABASE_FILE_SHORT}" naming it, before anything is read.
void open_database(thread_struct* t);
// Whether the database opened last holds counted data (false for a new or an empty one).
bool database_holds_data(thread_struct* t);
// Deletes every file of the database directory ("{MSG_ERASING_DATABASE}" on the console).
// With made_again (the caller makes the directory again at once), an empty directory that would
// come back the same (is_fresh_directory) stays.
void erase_database(thread_struct* t, bool made_again = false);
// Reads the database directory's config file when it exists, applies it, remembers its
// modification time and derives the settings again.
void read_database_config(thread_struct* t);
// Takes one key and value of a database information file into the database state.
void read_database_state_key(thread_struct* t, const char* key, const char* value);
// Registers the reader of database information files with the configuration reader; at start.
void register_database_file_kinds();
// Deletes and recreates every segment object, empty.
void reopen_database_segments(thread_struct* t);
// Bytes held by database tables: this context's counter plus every worker context's.
double database_memory_in_use(thread_struct* t);
// Whether the context's task made its database state (it is not using another task's).
bool owns_database_state(thread_struct* t);
// The task uses another task's database state (a resident configuration's).
bool database_state_borrowed(thread_struct* t);
// Frees the root-item array when the task owns its database state (clean-up of a task).
void free_root_item_array(globals_struct* globals);
// The item tables of the task's database state are loaded (init_items has run).
bool database_items_loaded(thread_struct* t);
// The task's database field definitions in field order (empty places possible while a file is
// read), which the configuration reader fills and edits; null without a database state.
std::vector<std::unique_ptr<database_field_info>>* database_field_list(thread_struct* t);
// Tells every thread's level splitters that the database fields, the log fields they stand on
// or the host hierarchy option may have changed: each checks them before its next value. A run
// calls it at its start and whenever a log's header changes the fields; a splitter does not
// notice a definition changed in place without it.
void field_definitions_changed(thread_struct* t);
// The database directory of the task's database state, ending in '/'; empty without a state or
// before a directory is set. Setting it does nothing without a state.
sstring database_state_directory(thread_struct* t);
void set_database_state_directory(thread_struct* t, const sstring& directory);
// The number of cross-reference groups of the task's database state (0 without one).
int32_t xref_group_count(thread_struct* t);
// The database fields of each cross-reference group, in group order (none without a state).
std::vector<std::vector<int32_t>> xref_group_fields(thread_struct* t);
// Records that a run used the task state's database state now (the resident configurations
// evict the one used longest ago). Any thread.
void note_database_use(globals_struct* globals, int64_t now);

// Resident configurations share one database state among task states. These run under the
// master task's resident-configuration lock.
// The task state's database state has users besides its owner's run.
bool database_state_shared(const globals_struct* globals);
// When a run last used the task state's database state (0 without one).
int64_t database_last_use(const globals_struct* globals);
// The modification times the database state recorded (see database_state); false without a state.
bool database_config_times(const globals_struct* globals, int64_t& read_time, int64_t& update_time);
// The task state lets go of a database state it took over from another one (its own stays).
void drop_borrowed_database(globals_struct* globals);
// The task state gives up its own database state (or drops a borrowed one) and uses the
// resident's, counted as one more user; its last use becomes now.
void use_resident_database(globals_struct* globals, globals_struct* resident, int64_t now);
// The log file names the database has processed (see processed_filenames_text): whether the
// name (its '"' stored as '_') is listed, and adding it. Without a database state: false, nothing.
bool processed_filename_listed(thread_struct* t, std::string_view stored_name);
void add_processed_filename_text(thread_struct* t, std::string_view stored_name);

// ---- Items ----

// Loads or creates the item and subitem tables and root items of every field; sets the
// items-loaded flag ("allocating root array" on allocation failure).
void init_items(thread_struct* t);
// Whether the text is already an item of the field; adds nothing.
bool item_exists(thread_struct* t, int32_t field, const char* text);
// The item number of the text in the field, added as a new item when absent.
int32_t item_number(thread_struct* t, int32_t field, const char* text);
// The same for a text whose length is known, which spares measuring it; it holds no NUL byte.
bool item_exists(thread_struct* t, int32_t field, std::string_view text);
int32_t item_number(thread_struct* t, int32_t field, std::string_view text);
// The text of an item of the field, in the temporary-string pool.
const char* item_text(thread_struct* t, int32_t field, int32_t item);
// With root set, the field's root item; otherwise the first item of the field's limit in the
// configuration's root page descriptor. Raises "{ERROR_INTERNAL_MISC}" when items are not loaded.
int32_t current_field_item(thread_struct* t, int32_t field, bool root);
// Writes the subitem hierarchy of the field to the console.
void dump_subitems_hierarchy(thread_struct* t, int32_t field);

// ---- Field limits and page descriptors ----

// "matches:" + wildcard, "regexp:" + expression ("{ERROR_COMPILING_REGEXP}"), "daterange:" +
// from "-" to, or items written "*N" separated by ';'. After an error the limit holds what was
// made (a refused pattern: no items); the caller owns it either way.
field_limit* parse_field_limit(thread_struct* t, int32_t field, const char* text);
// The limit that admits exactly that item; item 0 raises "{ERROR_INTERNAL_MISC}" and gives an
// empty limit.
field_limit* init_field_limit_item(thread_struct* t, int32_t field, int32_t item);
// A copy of the limit (item list, wildcard and expression texts).
field_limit* init_field_limit_copy(const field_limit* limit);
// True when every item of other lies at or under an item of limit; an empty side gives true.
bool field_limit_contains(const field_limit* limit, const field_limit* other);

// A new descriptor with every field limited to its root item (item 1).
page_descriptor* init_page_descriptor_ctx(thread_struct* t, int32_t count);
// A new descriptor (the count is the task's number of database fields); null after raising.
page_descriptor* init_page_descriptor(thread_struct* t);
// destroy_page_descriptor and the descriptor itself (the deleter of owned descriptors).
void free_page_descriptor(page_descriptor* descriptor);
// The number of fields the descriptor has a place for.
int32_t page_descriptor_field_count(const page_descriptor* descriptor);
// A deep copy, every field's limit copied.
page_descriptor* copy_page_descriptor(const page_descriptor* descriptor);
// Replaces every limit of descriptor by a copy of other's.
void copy_page_descriptor_from(page_descriptor* descriptor, const page_descriptor* other);
// Deletes the limits of an initialised descriptor; the caller frees the descriptor itself.
// Null is accepted.
void destroy_page_descriptor(page_descriptor* descriptor);
// The field's limit, owned by the descriptor.
field_limit* page_descriptor_limit(const page_descriptor* descriptor, int32_t field);
// Replaces the field's limit; the descriptor owns the new one (null is stored as null).
void set_page_descriptor_limit(page_descriptor* descriptor, int32_t field, field_limit* limit);
// Replaces the field's limit by one parsed from the text (parse_field_limit).
void set_page_descriptor_limit_text(thread_struct* t, page_descriptor* descriptor, int32_t field,
                                    const char* text);
// Counts the entries that match every limit of the descriptor.
report_totals tally_hits(thread_struct* t, const page_descriptor* descriptor);

// ---- Cross-reference groups ----

// Reader of the cross_reference_groups section (groups of field names up to "xref_groups_end");
// replaces the configuration's groups and sets its version-5 conversion flag when the first
// value is a non-zero count. Leaves position on the section's last token.
void apply_xref_groups_section(thread_struct* t, config_option* option, config_token_position& position,
                               const char* source, config_token_position end, config_mode mode);
// The section as configuration text: "cross_reference_groups", one line per group ending in
// " xref_group_end", then "xref_groups_end". short_names is not used.
sstring write_xref_groups(thread_struct* t, bool short_names);
// Deletes every group of the task's own database state and starts an empty list.
void clear_xref_groups(thread_struct* t);
// Clears the groups, creates them again from the configuration, completes them and finds each
// group's special fields.
void rebuild_xref_groups(thread_struct* t);
// A configuration without a cross_reference_groups section gets the groups an empty section
// gives (every field on its own), so a build counts what its written config reads back.
void ensure_xref_groups(thread_struct* t);
// Reallocates and clears the field-by-field cross-reference matrix ("allocating xref array").
void reset_xref_matrix(thread_struct* t);
// Whether the two fields are counted together.
bool fields_cross_referenced(thread_struct* t, int32_t field_a, int32_t field_b);
// The directory of cross-reference group N: the database directory + "hits_xrefgroup" + N (or
// an older name when only that exists).
sstring group_directory(thread_struct* t, int32_t group);

// ---- Database actions ----

// Where a safe update makes its copy and swaps: a database directory that is a symbolic link
// (to another disk, say), or a chain of them, is swapped at the last link's target, so every
// link stays a link.
std::string safe_update_location(const std::string& directory);
// Copies the database directory to its name + "__su" and works on the copy for the rest of the run.
// A copy for a database built anew (keep_database false) holds only what erase_database leaves.
void begin_safe_update(thread_struct* t, bool keep_database = true);
// The database directory a path names: the directory itself for the path of its "__su" copy.
sstring database_directory_of_copy(const sstring& directory);
// Swaps the "__su" copy in place of the database directory (through "__old") and switches back;
// a failed rename raises "Can't rename " with both names and the system error.
void finish_safe_update(thread_struct* t);
// The cutoff (seconds since 1970, no time zone step) of an expire_database_data text: a date
// "19/May/2015" (its last second) or a date/time "19/May/2015 23:59:59" as it stands, or a
// whole number of days d: 00:00:00 UTC of the day d days before now. Any other text (a sign,
// a unit, another date form, the empty text) raises "{ERROR_EXPIRE_DATABASE_DATA}" naming it.
int64_t expiry_cutoff(thread_struct* t, const char* text, int64_t now);
// The expire_database action: removes entries older than expire_database_data, then unused items.
// Leaves the cutoff text in the language variable EXPIRY_CUTOFF and its seconds in DURATION.
void expire_database_run(thread_struct* t);
// The convert_61_database action: re-adds the entries of the "-6.1" database to a new one.
void convert_61_database_run(thread_struct* t);
