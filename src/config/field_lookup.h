// Turning a field's name into its number and back: the log fields of the configuration (numbered
// by their place in its list) and the database fields of the task's database state. Names are
// compared byte for byte; "path" stands for "page", and among log fields "agent" for "browser".
#pragma once
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;
struct log_field_info;

// The number of the first log field with that name; for a missing "path" or "agent" the number
// of "page" or "browser", created when missing; otherwise -1.
int32_t find_log_field_index(thread_struct* t, const char* name);
// find_log_field_index, or a new log field of that name (flat, at the end) and its number.
int32_t find_or_add_log_field(thread_struct* t, const char* name);
// The log field find_or_add_log_field gives.
log_field_info* log_field_by_name(thread_struct* t, const char* name);
// A copy of the name of log field n (n must be valid).
sstring log_field_name(thread_struct* t, int32_t n);
// The number of the first log field whose type name equals the text, or -1.
int32_t find_log_field_by_type(thread_struct* t, const char* type_name);
// A copy of the name of database field n; a negative or unknown number raises
// "{ERROR_INTERNAL_MISC}" and gives "".
sstring database_field_name(thread_struct* t, int32_t n);
// The log field that database field n is built from.
log_field_info* log_field_of_database_field(thread_struct* t, int32_t n);
// The number of the first database field with that name; a missing "path" finds "page";
// otherwise -1. Never adds a field.
int32_t find_database_field_index(thread_struct* t, const char* name);
