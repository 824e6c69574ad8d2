// Running filters: one filter on one entry (its type, expression and statements), the operands
// of an expression, and the statements. The list runner is the log entry's
// (run_log_filters_on_entry); collected entries and external peers have files of their own.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/filter_outcome.h"

struct thread_struct;
struct log_entry;
struct log_filter;
struct filter_statement;

// Filter-number operands may name filters that name filters again: deeper than this is an error.
inline constexpr int32_t max_filter_number_depth = 32;

// Runs the filter (index `number` of its list) on the entry; errors reject it with the error set.
filter_outcome run_one_log_filter(thread_struct* t, log_filter* filter, log_entry& entry, int32_t number, bool parsing);

// A statement that changes one log field, done by the list runner itself: set_field (9),
// copy_field (10) from another field, the replacements (5-8) of a text that is not empty, the
// suffix and prefix (14, 15), concatenate (18, 19) and the case (20, 21). Code 0: the statement
// runs the general way.
struct quick_statement {
    int32_t code = 0;
    int32_t field = -1;      // the field it sets (concatenate: the first field)
    int32_t source = -1;     // copy_field: the field copied; concatenate: the second field
    std::string_view value;  // set_field: the value; a replacement: the text searched for; the
                             // suffix, prefix or concatenate's first constant
    std::string_view put;    // a replacement: the text put in its place; concatenate's second
                             // constant
};

// The shape most filters have, met by every line: "if <log field> <text operator> <constant>
// then S else T" (the text operators, text equality, and the matches of a compiled expression). Its quick form reads what the test needs from one small record instead of
// the filter, and a statement that only decides (next, accept, reject) from a table.
struct quick_filter {
    const log_filter* filter = nullptr;  // the filter it was made from
    int32_t field = -1;                  // -1: the filter has no quick form
    int32_t op = 0;
    std::string_view constant;           // the filter's resolved right value, copied into the list
                                         // (lowercased for ends_with, which ignores case)
    filter_outcome outcome[2] = {};      // per side (else, then): what a deciding statement gives
    bool runs_statement[2] = {};         // per side: the statement does more than decide
    quick_statement statement[2];        // per side: its quick form
    // At the first filter of a run of ends_with filters on one field that only decide, and go
    // to the next filter when the text does not end so: the run's length (else 0) and its
    // table in quick_filter_list::endings.
    int32_t run = 0;
    int32_t table = -1;
    bool statements = false;             // a filter of statements alone (do_b_then_c, do_b)
    bool both = false;                   // do_b_then_c, if_a_then_b_c: the else-side runs after the
                                         // then-side unless it ended the list
    bool chain = false;                  // if_a_then_b_c: a false test goes on to the next filter
    int32_t skips = -1;                  // contains: its table in quick_filter_list::skips, or -1
    // matches (regular expression or wildcards): the texts every match holds, in
    // quick_filter_list::required (a text that lacks one is no match without running the matcher).
    int32_t required = -1;
};
// Per last byte (lowercased) of a text, the members of an ends_with run whose constant can end
// it (bit k: the run's k-th filter). A run of file-type tests then costs one look-up for the
// many texts that end in none of them.
using ending_table = std::array<uint64_t, 256>;
// For a contains test, per byte: how far the search may move on when that byte lies under the
// constant's last place (the constant is at most 255 bytes long).
using skip_table = std::array<uint8_t, 256>;
// The quick forms of one filter list, valid while the list holds the same filters in the same
// order and none of them changed (log_filter_changes).
struct quick_filter_list {
    const void* list = nullptr;
    size_t size = 0;
    uint32_t changes = 0;
    bool made = false;
    // The bytes of the list's elements when the forms were made: equal bytes hold the same
    // filters in the same order, told in one comparison a line.
    std::vector<unsigned char> order;
    std::vector<quick_filter> filters;
    // The constants side by side: every line reads them all, and in their filters they lay
    // apart in memory that the counting between lines pushed out of the caches.
    std::string constants;
    std::vector<ending_table> endings;
    std::vector<skip_table> skips;
    std::vector<std::vector<std::string>> required;
};
// The calling thread's quick forms of the list (made again when the list or any filter changed
// since): one per filter of the list, in its order.
const quick_filter_list& quick_filters_of(thread_struct* t, bool parsing);
// Runs a filter through its quick form (q.field >= 0; no filter output) on the value of its
// field: as run_one_log_filter. ran_statement: a statement ran (it may have changed fields).
filter_outcome run_quick_filter(thread_struct* t, const quick_filter_list& quick, const quick_filter& q,
                                log_filter* filter, log_entry& entry, std::string_view text, bool& ran_statement);
// Runs the statements of a filter of statements alone (q.statements), or of an if_a_then_b_c
// whose test held, through their quick forms, the others the general way: as
// run_filter_statements without filter output.
filter_outcome run_quick_statements(thread_struct* t, const quick_filter& q, log_filter* filter, log_entry& entry);
// Runs the ends_with run that starts at filter `first` (its quick form has run > 0) on the
// value of the run's field: the outcome of the member that ends the list, else next_filter;
// ran is the number of filters it stands for.
filter_outcome run_quick_endings(const quick_filter_list& quick, size_t first, std::string_view text, int32_t& ran);
// output: the filter output is on (asked once per filter by the caller).
bool evaluate_filter_expression(thread_struct* t, log_filter* filter, log_entry& entry, bool parsing, bool output);
// Runs the statements of a filter without an expression (do_b_then_c, do_b): as
// run_one_log_filter once the filter is resolved.
filter_outcome run_filter_statements(thread_struct* t, log_filter* f, log_entry& entry, bool output);
// Runs the then-statement (then) or the else-statement of the filter.
filter_outcome do_filter_statement(thread_struct* t, log_filter* filter, log_entry& entry, bool then, bool output);

// The log field a statement parameter names (3: field 1, 4: field 2); "{ERROR_UNKNOWN_FILTER_FIELD_TYPE}"
// when the parameter is empty.
int32_t statement_field1(thread_struct* t, const filter_statement& s);
int32_t statement_field2(thread_struct* t, const filter_statement& s);
// The value of a statement's field (-2: the entry's whole line), and setting it (the whole line
// is replaced, so every field is taken again from it).
std::string statement_field_value(thread_struct* t, log_entry& entry, int32_t field);
// The same value where it lies, valid until the entry next changes a field or its line.
std::string_view statement_field_text(thread_struct* t, log_entry& entry, int32_t field);
void set_statement_field(thread_struct* t, log_entry& entry, int32_t field, std::string_view value);
// The name of a field for messages ("entire_line" for -2).
std::string statement_field_name(thread_struct* t, int32_t field);
