// Subitem lists: for every item of every database field, the sorted set of items directly under
// it (item hierarchies), filled while entries are added and stored as "hierarchy_dbfield" + the
// field number. Also the per-thread flag buffers that expand an item to what lies under it, and
// the test whether one item lies under another. dump_subitems_hierarchy is declared with the
// database services.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct thread_struct;
struct database_state;

// One empty list set per database field.
void init_subitem_lists(thread_struct* t);
void free_subitem_lists(database_state* state);
// Records child under parent (under subitem_lock); parent == child changes nothing; 0 or -1 on
// either side raises "{ERROR_INTERNAL_MISC}". On a context that defers its links (and while
// the lock is in use), the link is gathered and recorded by flush_deferred_subitems.
void add_subitem(thread_struct* t, int32_t field, int32_t parent, int32_t child);
// Makes the context gather its links from now on (a database feeding thread).
void defer_subitems(thread_struct* t);
// Records the links the context has gathered, under one hold of subitem_lock.
void flush_deferred_subitems(thread_struct* t);
bool item_has_subitems(thread_struct* t, int32_t field, int32_t item);
int64_t count_subitems(thread_struct* t, int32_t field, int32_t item);
// The size of the field's lists as the database information page tells it: 8 bytes per list and
// 4 per stored entry (as a double: it may pass 4 GiB). 0 when the lists are not made.
double hierarchy_list_bytes(thread_struct* t, int32_t field);
// Flags (buffer[i] = 1) the items of the item's list; with descend, an item that has subitems is
// replaced by its own list, recursively, so only leaves are flagged. With clear, item_count + 2
// bytes are zeroed first.
void mark_subitems(thread_struct* t, int32_t field, int32_t item, uint8_t* buffer, int32_t item_count, bool descend,
                   bool clear);
// The context's flag buffer number slot, with at least item_count + 2 bytes (not cleared).
uint8_t* ensure_subitem_buffer(thread_struct* t, int32_t slot, int32_t item_count);
// Removes child from parent's list; "{ERROR_INTERNAL_MISC}" when child is not directly under
// parent.
void remove_subitem(thread_struct* t, int32_t field, int32_t parent, int32_t child);
// Empties the lists of the item and of everything under it.
void clear_subitem_tree(thread_struct* t, int32_t field, int32_t item);
// Removes every one of the children from parent's list in one pass over it (expiry removes
// thousands from one parent; a pass each would grow with their square), and with with_trees
// empties each one's tree too. "{ERROR_INTERNAL_MISC}" and nothing changed when one of them is
// not directly under parent.
void detach_subitem_trees(thread_struct* t, int32_t field, int32_t parent, std::vector<int32_t> children,
                          bool with_trees);
// Whether item is ancestor or lies under it, by walking up the levels of item's text that the
// field produces. Numbers above the item count raise "{ERROR_INTERNAL_MISC}" and give false.
bool item_is_under(thread_struct* t, int32_t field, int32_t ancestor, int32_t item);

std::string hierarchy_file_path(thread_struct* t, int32_t field);
// Writes the field's lists, replaced atomically; the caller holds item_table_lock and
// subitem_lock or runs alone.
bool write_hierarchy_file(thread_struct* t, int32_t field);
// Replaces the field's lists by its file (the older name "sub<name>s" when only that exists);
// after an error the lists stay as they were.
bool read_hierarchy_file(thread_struct* t, int32_t field);
