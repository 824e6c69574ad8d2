// Database field definitions: which log field each database field is built from and how much of
// its hierarchy the database keeps, the `database_field_info` section that holds them, their
// cells in the tree editor ("dbfield") and the table of fields counted together.
#pragma once
#include <cstdint>
#include <memory>

#include "config/config_tokens.h"
#include "config/tree_object.h"
#include "core/sstring.h"

struct thread_struct;
struct globals_struct;
struct config_struct;
struct log_field_info;
class config_option;

struct database_field_info : public tree_object {
    // The defaults: "untitled", suppressTop 0, suppressBottom 0, includeBottom false, collapsed.
    database_field_info(globals_struct* globals, config_struct* config);
    // Copies everything except the cached log field number, which starts at -1.
    database_field_info(const database_field_info& other);
    database_field_info& operator=(const database_field_info&) = delete;

    // The number of the log field of the same name, looked up once and cached; a missing log
    // field is created (flat, at the end of the list). 0 after an error.
    int32_t database_field_log_index(thread_struct* t);
    // That log field (the first one after an error; null only when there are no log fields).
    log_field_info* database_field_log_field(thread_struct* t);
    // Named "visitor id" or FIELD_NAME_visitor id.
    bool has_visitor_id_name(thread_struct* t) const;

    void write_editor_html(thread_struct* t, const char* list_name, int32_t object_number) override;
    void set_attribute(thread_struct* t, const char* attribute, const char* value, int32_t second_number) override;
    std::unique_ptr<tree_object> duplicate() const override;
    // Refuses ("{ERROR_CANT_DELETE_DB_FIELD_VIEW}") when this is the only field of its name and a
    // subview shows it ("field:" + name).
    void before_delete(thread_struct* t) override;
    // Closes the task's database: a field was added.
    void after_insert(thread_struct* t) override;
    // False for the visitor-id field.
    bool may_be_deleted(thread_struct* t) override;

    globals_struct* globals;
    config_struct* config;
    int32_t log_field_number = -1;  // cache; -1 = not looked up yet
    sstring name;
    int32_t suppressTop = 0;     // hierarchy levels above this depth are not kept
    int32_t suppressBottom = 0;  // hierarchy levels below this depth are not kept
    bool includeBottom = false;  // always include the bottom-level items
};

// The database field numbered n of the task, or null when there is none.
database_field_info* database_field_at(thread_struct* t, int32_t n);
// Forgets the cached log field number of every database field of the task.
void reset_database_field_log_indexes(thread_struct* t);
// Whether a database field is built from a log field of type "visitorid" or "visitor id"
// (missing log fields are created on the way).
bool has_visitor_id_database_field(thread_struct* t);
// Destroys every database field of the task and empties the list; "{ERROR_INTERNAL_MISC}"
// when the task has no database state.
void clear_database_fields(thread_struct* t);
// Removes (and destroys) every database field whose name is the name of no log field; the others
// keep their order, and the groups, special fields and item tables follow the new list. The
// cross-reference groups are emptied: the caller reads them back.
void remove_database_fields_without_log_field(thread_struct* t);
// Appends a field to the task's database field list, which owns it; "{ERROR_INTERNAL_MISC}"
// when the task has no database state.
void append_database_field(thread_struct* t, std::unique_ptr<database_field_info> field);

// The section as configuration text: "database_field_info" (or "dfi"), "  standard", one line
// per field, "  field_end".
sstring write_database_field_info_text(thread_struct* t, bool short_names);
// The section reader, called with position on the section's word; leaves position on its last
// token. A first value that is neither a field number nor "standard" raises
// "{ERROR_INVALID_DFI_LAYOUT}" before any field is touched.
void read_database_field_info_text(thread_struct* t, config_option* option, config_token_position& position,
                                   const char* source, config_token_position end, config_mode mode);
// Writes the table of fields counted together (nothing with fewer than two database fields).
void xref_groups_table_html(thread_struct* t);
