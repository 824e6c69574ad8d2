// Cross-reference groups and the matrix of fields counted together. The group list lives in the
// database state; clear_xref_groups, reset_xref_matrix and fields_cross_referenced are declared
// with the database services.
#pragma once
#include <cstdint>

struct thread_struct;

// When n is not below the matrix side, the side becomes 2n + 1; the old bytes stay in the
// top-left corner and the new ones are 0.
void grow_xref_matrix(thread_struct* t, int32_t n);
// Sets bytes (a, b) and (b, a) of the matrix, growing it as needed.
void set_fields_cross_referenced(thread_struct* t, int32_t a, int32_t b, bool value);
