// Cross-reference groups: which database fields are stored together in one set of segments, and
// the field-by-field matrix of fields that must be counted together. The group list lives in the
// database state; the configuration section "cross_reference_groups" holds it. clear_xref_groups,
// rebuild_xref_groups, reset_xref_matrix, fields_cross_referenced, write_xref_groups and
// apply_xref_groups_section are declared with the database services.
#pragma once
#include <cstdint>

struct thread_struct;
struct page_descriptor;
struct xref_group;

// An entry of a group holds one byte of field count: no group may hold more fields.
inline constexpr int32_t max_xref_group_fields = 57;
// The widest database the groups are searched for.
inline constexpr int32_t max_xref_database_fields = 256;

bool xref_group_has_field(const xref_group& group, int32_t field);
// When n is not below the matrix side, the side becomes 2n + 1; the old bytes stay in the
// top-left corner and the new ones are 0.
void grow_xref_matrix(thread_struct* t, int32_t n);
// Sets bytes (a, b) and (b, a) of the matrix, growing it as needed.
void set_fields_cross_referenced(thread_struct* t, int32_t a, int32_t b, bool value);
// Every group's date/time position (-1 when the group lacks the field).
void find_xref_special_fields(thread_struct* t);
// The first group that holds the field and every field the descriptor restricts (against the
// root); -1 when none does.
int32_t find_xref_group_for_filters(thread_struct* t, const page_descriptor* descriptor, int32_t field);
// Makes every pair marked in the matrix share a group: a field joins the first group whose every
// field is cross-referenced with it (while the group has room), else a new group is made.
void complete_xref_groups(thread_struct* t);
// Resets the matrix and marks the pairs chosen on the configuration form ("xref<a>x<b>").
void mark_form_xref_pairs(thread_struct* t);
// Frees the groups and the matrix; only the task that owns the database state may.
void free_xref_groups(thread_struct* t);
