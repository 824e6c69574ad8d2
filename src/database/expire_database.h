// Expiry of old data: the expire_database action turns a database into a rolling total by
// dropping every count dated at or before a cutoff, the raw session files of those dates and
// the items no kept count uses from the item hierarchies. expire_database_run and expiry_cutoff are
// declared with the database services.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct thread_struct;

// Raises "{ERROR_NO_DATETIME_FOR_EXPIRE}" unless the database has a date/time field and every
// cross-reference group holds it; changes nothing.
bool check_expiry_groups(thread_struct* t);

// Removes from every field's hierarchy the items whose used flag (one byte per item number) is
// clear, each with its whole subtree; item numbers and texts stay.
void delete_unused_items(thread_struct* t, const std::vector<std::vector<uint8_t>>& used);
// The recursive step for the children of one item.
void remove_unused_subitems(thread_struct* t, int32_t field, int32_t item, const std::vector<uint8_t>& used,
                            std::vector<uint8_t>& visited);
