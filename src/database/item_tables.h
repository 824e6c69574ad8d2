// Item tables: every distinct value of a database field is an item with a number, given from 1
// in order of first appearance and never reused; item 1 is the field's root. Each field's table
// is stored as "items_dbfield" + the field number in the database directory. The lookups
// themselves (item_number, item_exists, item_text, current_field_item, init_items) are declared
// with the database services.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct thread_struct;
struct database_state;

inline constexpr uint8_t items_file_version = 6;

// The highest item number of the field; 0 before the tables exist.
int32_t item_count(thread_struct* t, int32_t field);
// Makes one empty table per database field (case sensitivity from the log field; the host and
// visitor-id fields keep IP numbers compact). No root items yet; init_items adds them.
void init_item_tables(thread_struct* t);
// Releases every item table and the root items and clears the items-initialised flag.
void free_item_tables(database_state* state);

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
// known. Both take item_table_lock, so a growing table never moves the cache under a reader.
uint32_t cached_parent_item(thread_struct* t, int32_t field, uint32_t item);
void cache_parent_item(thread_struct* t, int32_t field, uint32_t item, uint32_t parent);

// The file of a field's table, in the database directory.
std::string items_file_path(thread_struct* t, int32_t field);
// Writes the field's table (version 6) when items were added since it was read; replaced
// atomically ("{ERROR_CREATE_FILE}" when it cannot be made). The caller holds item_table_lock
// or runs alone.
bool write_items_file(thread_struct* t, int32_t field);
// Replaces the field's table by its file (versions 4 to 6; the older name "all_<name>s" when
// only that exists). Everything is checked before the table is replaced: a short file raises
// "{ERROR_DATABASE_READ_SHORT}", a wrong version "{ERROR_DATABASE_VERSION}", inconsistent
// contents "{ERROR_ITEMS_FILE_CORRUPT}", each naming the file; the table then stays as it was.
bool read_items_file(thread_struct* t, int32_t field);
// Debug listing of the field's items and occupied hash slots on the context's output.
void dump_item_table(thread_struct* t, int32_t field);
