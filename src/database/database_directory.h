// The database directory as a whole: opening it, its "config" file (the options that shape the
// stored data) and "info" file (the database-state keys), writing the item tables and both files
// after a run, recreating the segment objects and erasing the directory. open_database,
// read_database_config, reopen_database_segments and erase_database are declared with the
// database services.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/sstring.h"
#include "platform/files.h"

struct thread_struct;

// Whether erase_database removes the entry at this path below a database directory (a file,
// or a directory once it is empty): "config", "hits_xrefgroup0/db3", "RawSessionData/12"...
bool is_database_own_entry(std::string_view relative_path, file_kind kind);
// The permissions option of the files the database makes (`database_file_permissions`; 0, the
// default, without a configuration).
int32_t database_file_permissions_of(const thread_struct* t);
// Whether the option (long name or shortcut) is one that a database's config file may set.
bool is_database_shape_option(const char* word);
// Reads "info" when it exists; every key goes to read_database_state_key.
void read_database_info(thread_struct* t);
// The text "config" holds for the current option values (the shape options, short form).
std::string database_config_text(thread_struct* t);
// Applies a database config text (only the shape options are accepted: any other raises
// "{ERROR_DATABASE_CONFIG_OPTION}" naming the source) and derives the settings again.
void apply_database_config_text(thread_struct* t, const sstring& text, const char* source);
// Writes "config" from the current option values (atomically): sle lfi nds ch cpv cb cv dfi crg,
// in option-table order, short form.
void write_database_config(thread_struct* t);
// Writes "info": the processed file names line (atomically).
void write_database_info(thread_struct* t);
// When the database was modified: writes every field's item table and hierarchy under
// subitem_lock and item_table_lock, then config and info; enables both locks again.
void write_item_tables(thread_struct* t);
