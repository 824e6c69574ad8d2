// The enumeration name tables.
#include "control/name_tables.h"

#include <cstring>

#include "control/services.h"
#include "core/process_values.h"

// Keeps lists of names in which a name's position is its numeric code, next to the changeable
// setup-wizard registries. Text becomes a code through a linear scan in name_table_index, and
// field_type_name goes the other way by plain indexing. The arrays are constant and usable without
// any call, while init_name_tables resets only the registries and picture names. Inserting or
// reordering an entry therefore changes the code of the names after it.
const std::array<const char*, 4> log_source_kind_names = {"local", "ftp", "http", "command"};

const std::array<const char*, 15> report_element_type_names = {
    "date_graph",     "days_of_week_computed", "average_days_of_week", "hours_of_day_computed",
    "average_hours_of_day", "search_terms_computed", "sessions_summary", "sessions",
    "session_paths",  "session_page_paths",    "entry_pages",          "exit_pages",
    "time_per_page",  "overview",              "calendar",
};

// Names are matched whole, so "text" gives 19 and is not confused with "table_text" at 0 or
// "path_text" at 20.
const std::array<const char*, 25> report_text_type_names = {
    "table_text", "table_heading", "table_average", "table_total", "instructions", "menu_label",
    "menu_contents", "pie_chart_label", "filters_label", "filters_text", "subview_name", "row_number",
    "toolbar", "infobar", "label", "value", "overview_text", "overview_view_link", "notes", "text",
    "path_text", "title_bar", "calendar_day", "calendar_month", "calendar_year",
};

const std::array<const char*, 4> filter_statement_type_names = {"if_a_then_b_else_c", "if_a_then_b_c", "do_b_then_c",
                                                                "do_b"};

// The order is not symmetrical: "less_than" (5) precedes "greater_than" (6), but
// "greater_than_or_equal" (7) precedes "less_than_or_equal" (8).
const std::array<const char*, 14> filter_operator_names = {
    "equals", "not_equals", "contains", "starts_with", "ends_with", "less_than", "greater_than",
    "greater_than_or_equal", "less_than_or_equal", "older_than", "and", "or", "matches_using_regexp",
    "matches_using_wildcards",
};

const std::array<const char*, 8> filter_expression_type_names = {
    "none", "entire_line", "value", "variable", "regular_expression", "filter_number_result",
    "filter_number_accepts", "filter_number_rejects",
};

// The declared size must match the number of names: with too few, the last slots would be null
// pointers, which the strcmp in name_table_index cannot take.
const std::array<const char*, 35> filter_action_names = {
    "goto_next_filter", "accept_as_page_view", "accept_as_hit", "reject", "replace_first", "replace_last",
    "replace_all", "replace_after", "set_field", "copy_field", "copy_field_regexp", "convert_field_regexp",
    "rewrite_field_using_rules", "add_suffix_to_field", "add_prefix_to_field", "add_numerically_to_variable",
    "set_variable", "concatenate", "concatenate2", "convert_to_lowercase", "convert_to_uppercase", "dns_lookup",
    "goto_filter_number", "collect_field_regexp", "collect_field_regexp2", "collect_multiple_fields_regexp",
    "collect_multiple_fields_regexp_listed", "rekey_collected_entry", "reverse_rekey_collected_entry",
    "accept_collected_entry", "accept_collected_entry_regexp", "accept_collected_entry_regexp_carryover",
    "accept_multiple_fields_regexp", "set_field_from_command", "set_fields_from_tcpip_server",
};

// The empty first slot makes the real codes start at 1, from "page" at 1 to "flat" at 13.
const std::array<const char*, 14> field_type_names = {
    "", "page", "url", "date/time", "date", "time", "host", "visitorid", "response", "agent", "size", "integer",
    "hierarchical", "flat",
};

std::map<sstring, int32_t> interview_page_registry;
std::map<sstring, std::vector<sstring>> interview_flow_map;
bool interview_flows_registered = false;

// The flag and both maps are cleared together, so the flag cannot report flows as registered while
// the maps are empty. A later call discards whatever was registered since.
void init_name_tables() {
    interview_flows_registered = false;
    interview_page_registry.clear();
    interview_flow_map.clear();
    right_image_name = "right.gif";
    down_image_name = "down.gif";
    check_image_name = "check.gif";
    uncheck_image_name = "uncheck.gif";
}

// The comparison is exact and case-sensitive: in log_source_kind_names "ftp" gives 1 and "FTP"
// gives -1. The name must not be null.
int32_t name_table_index(std::span<const char* const> table, const char* name) {
    for (size_t i = 0; i < table.size(); ++i)
        if (std::strcmp(table[i], name) == 0) return static_cast<int32_t>(i);
    return -1;
}

// The code must be 0 to 13, as it indexes the array directly; 3 gives "date/time". A -1 from
// name_table_index has to be handled before it gets here.
const char* field_type_name(int32_t code) { return field_type_names[static_cast<size_t>(code)]; }
