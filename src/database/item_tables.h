// Item tables: every distinct value of a database field is an item with a number, given from 1
// in order of first appearance and never reused; item 1 is the field's root. The lookups
// themselves (item_number, item_exists, item_text, current_field_item, init_items) are declared
// with the database services.
#pragma once
#include <cstdint>
#include <vector>

struct thread_struct;
struct database_state;

// The highest item number of the field; 0 before the tables exist.
int32_t item_count(thread_struct* t, int32_t field);
// Whether item lies at or under ancestor in the field's hierarchy: walks up the levels of the
// item's text that the field produces. Numbers above the item count raise
// "{ERROR_INTERNAL_MISC}" and give false.
bool item_is_under(thread_struct* t, int32_t field, int32_t ancestor, int32_t item);
// For each item number 0..count of the field, whether some other item lies directly under it:
// each item's parent is the nearest item among the levels above it (the root above all).
std::vector<bool> items_with_subitems(thread_struct* t, int32_t field);
// Releases every item table and the root items and clears the items-initialised flag.
void free_item_tables(database_state* state);
