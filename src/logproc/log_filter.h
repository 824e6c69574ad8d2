// The log filter: one step of a filter list (log_filters or log_parsing_filters). A filter is
// held as sixteen text attributes exactly as given, plus the codes, decoded values and compiled
// expressions worked out from them once (resolution), before the first entry meets the filter.
// Resolution runs under the filter's own lock and is published through `resolved`, so any
// number of filter threads may run one filter; the pipeline resolves every filter before its
// threads start (prepare_log_filters).
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_struct.h"
#include "config/tree_object.h"
#include "core/compiled_regex.h"
#include "core/sstring.h"
#include "database/filter_outcome.h"

struct thread_struct;
struct log_entry;
struct rewrite_rules;
class pisocket;


// The attribute keys, in their order.
enum filter_attribute : int {
    attr_type,
    attr_left_type,
    attr_left_value,
    attr_operator,
    attr_right_type,
    attr_right_value,
    attr_then_type,
    attr_then_param1,
    attr_then_param2,
    attr_then_param3,
    attr_then_param4,
    attr_else_type,
    attr_else_param1,
    attr_else_param2,
    attr_else_param3,
    attr_else_param4,
    filter_attribute_count
};
extern const char* const filter_attribute_keys[filter_attribute_count];

// The names of filter types 1..4, operators 2..15, expression types 101..108 and statements
// 1..35 by code (the process-wide name tables).
const char* filter_type_name(int32_t code);
const char* filter_operator_name(int32_t code);
const char* filter_expression_type_name(int32_t code);
const char* filter_statement_name(int32_t code);

enum filter_operator : int32_t {
    op_none = 0,
    op_equals = 2,
    op_not_equals,
    op_contains,
    op_starts_with,
    op_ends_with,
    op_less_than,
    op_greater_than,
    op_greater_than_or_equal,
    op_less_than_or_equal,
    op_older_than,
    op_and,
    op_or,
    op_matches_using_regexp,
    op_matches_using_wildcards,
};
enum filter_expression_type : int32_t {
    expr_none = 101,
    expr_entire_line,
    expr_value,
    expr_variable,
    expr_regular_expression,
    expr_filter_number_result,
    expr_filter_number_accepts,
    expr_filter_number_rejects,
};

// The code of a statement name (aliases "accept" and "goto" included), or 0 when unknown.
int32_t filter_statement_code(std::string_view name);
// The code of an operator name ("matches" included), 0 for "none" and "", -1 when unknown.
int32_t filter_operator_code(std::string_view name);

// A TCP connection of set_fields_from_tcpip_server, used by one thread at a time.
struct filter_peer_connection {
    std::mutex lock;
    std::unique_ptr<pisocket> socket;
};

// The resolved form of one statement side (then or else).
struct filter_statement {
    int32_t code = 0;
    sstring value1, value2;        // parameters 1 and 2, %XX-decoded once from the attributes
    int32_t field1 = -1, field2 = -1;  // -1 none, -2 entire_line, else a log field
    sstring field1_text, field2_text;  // parameters 3 and 4 as given (for messages)
    int32_t number = 0;            // value1 as a decimal integer
    compiled_regex regexp;         // value1 compiled, for the statements that match
    bool regexp_compiled = false;
    // Multi-field collect statements: log field per sub-match (-1 skips), the key's place.
    std::vector<int32_t> field_list;
    int32_t key_position = 0;
    // Pairs collect statement: the dividers and the renaming of pair names; an error of value2
    // is raised when the statement runs.
    sstring pair_divider, name_value_divider;
    std::map<std::string, std::string> listed_name_map;
    bool pairs_valid = false;
    // External peers.
    std::unique_ptr<filter_peer_connection> connection;

    // Back to the state of a statement that names nothing.
    void reset();
};

struct log_filter : public tree_object {
    // A filter with the default attributes, unresolved.
    log_filter();
    ~log_filter() override;
    log_filter(const log_filter&) = delete;
    log_filter& operator=(const log_filter&) = delete;

    void write_editor_html(thread_struct* t, const char* list_name, int32_t object_number) override;
    // Sets one attribute by key (exact); an unknown key raises "{ERROR_INTERNAL_MISC}".
    void set_attribute(thread_struct* t, const char* attribute, const char* value, int32_t second_number) override;
    // A copy of the sixteen attributes, unresolved and collapsed.
    std::unique_ptr<tree_object> duplicate() const override;

    const sstring& attribute(filter_attribute a) const { return attributes[a]; }

    sstring attributes[filter_attribute_count];
    bool in_parsing_list = false;
    // Filters of the site's own files (not of web words or forms): only these may run commands,
    // open connections or read rule files.
    bool trusted = true;

    // ---- resolved state (valid once `resolved` is true; read-only after that, except the
    // lazily loaded rule list and the connections, which have their own locks)
    std::atomic<bool> resolved{false};
    std::mutex resolve_lock;
    int32_t type_code = 0, operator_code = 0;
    int32_t left_type_code = 0, right_type_code = 0;
    sstring left_value, right_value;  // decoded once from the attributes
    bool numeric_compare = false, compare_as_dates = false;
    int32_t left_number = 0, right_number = 0;
    int64_t left_date = 0, right_date = 0, older_than_limit = 0;
    compiled_regex right_regexp;
    bool right_regexp_compiled = false;
    filter_statement then_statement, else_statement;

    std::mutex rule_lock;
    std::unique_ptr<rewrite_rules> rule_list;  // loaded at first use, one for both sides
};

// Releases a filter (the deleter of the configuration's lists).
void destroy_log_filter(log_filter* filter);
// A new filter with the defaults, owned as the lists own theirs.
std::unique_ptr<log_filter> log_filter_construct();

// Back to the unresolved state: every code, decoded value, compiled expression, field list,
// rule list and connection is dropped; `expanded` is cleared.
void reset_log_filter(log_filter* filter);
// Turns display texts of the editor's lists back into names; true when an attribute changed.
bool normalize_log_filter_attributes(log_filter* filter, thread_struct* t);
// An if-filter without operator or operand types raises "{ERROR_NO_FILTER_OPERATOR}",
// "{ERROR_NO_FILTER_LEFT_TYPE}" or "{ERROR_NO_FILTER_RIGHT_TYPE}".
void check_log_filter(log_filter* filter, thread_struct* t);
// Works out the codes and caches (see the file comment); once per filter, under its lock.
// Errors are raised and leave the filter unresolved.
void resolve_log_filter_codes(log_filter* filter, thread_struct* t);
// Resolves every filter of both lists; the driver calls it before the pipeline threads start.
void prepare_log_filters(thread_struct* t);
// Moves whenever a filter is made, resolved, reset or destroyed: what a thread made from the
// resolved filters holds while it stays.
uint32_t log_filter_changes();
// Whether a filter of either list has a statement of collected entries (collect, rekey or
// accept one), whose lines must then meet the filters in the log's order.
bool log_filters_collect_entries(thread_struct* t);

// The filter as configuration text: seventeen values, each followed by one blank.
sstring log_filter_to_text(log_filter* filter, thread_struct* t);
// The one-line description of the editor's collapsed row and of the filter output ("" after an
// error, which is then cleared).
sstring log_filter_description(log_filter* filter, thread_struct* t);
void set_filter_description_variables(log_filter* filter, thread_struct* t, int32_t number);

// The lists.
std::vector<owned_object<log_filter>>& log_filter_list(thread_struct* t, bool parsing);
void clear_log_filter_list(thread_struct* t, bool parsing);
void append_log_filter(thread_struct* t, std::unique_ptr<log_filter> filter, bool parsing);

// Filter output (the filters bit of `verbose`): one line of pieces, or a message token expanded.
bool filter_output_on(thread_struct* t);
void filter_output_line(thread_struct* t, std::string_view a, std::string_view b = {}, std::string_view c = {},
                        std::string_view d = {});
void filter_output_token(thread_struct* t, const char* token);
