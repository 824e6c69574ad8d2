// Running filters: one filter on one entry (its type, expression and statements), the operands
// of an expression, and the statements. The list runner is the log entry's
// (run_log_filters_on_entry); collected entries and external peers have files of their own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "database/filter_outcome.h"

struct thread_struct;
struct log_entry;
struct log_filter;
struct filter_statement;

// Filter-number operands may name filters that name filters again: deeper than this is an error.
inline constexpr int32_t max_filter_number_depth = 32;

// Runs the filter (index `number` of its list) on the entry; errors reject it with the error set.
filter_outcome run_one_log_filter(thread_struct* t, log_filter* filter, log_entry& entry, int32_t number, bool parsing);
// output: the filter output is on (asked once per filter by the caller).
bool evaluate_filter_expression(thread_struct* t, log_filter* filter, log_entry& entry, bool parsing, bool output);
// Runs the then-statement (then) or the else-statement of the filter.
filter_outcome do_filter_statement(thread_struct* t, log_filter* filter, log_entry& entry, bool then, bool output);

// The log field a statement parameter names (3: field 1, 4: field 2); "{ERROR_UNKNOWN_FILTER_FIELD_TYPE}"
// when the parameter is empty.
int32_t statement_field1(thread_struct* t, const filter_statement& s);
int32_t statement_field2(thread_struct* t, const filter_statement& s);
// The value of a statement's field (-2: the entry's whole line), and setting it (the whole line
// is replaced, so every field is taken again from it).
std::string statement_field_value(thread_struct* t, log_entry& entry, int32_t field);
void set_statement_field(thread_struct* t, log_entry& entry, int32_t field, std::string_view value);
// The name of a field for messages ("entire_line" for -2).
std::string statement_field_name(thread_struct* t, int32_t field);
