// One element of a report view (a field table, the date graph, the overview...): its type, the
// view elements it offers and enables, its sort key and row limits, and the queries every table,
// row, graph and page writer makes about the element being written.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

// The fifteen special subview types, numbered as in report_element_type_names.
namespace subview_type {
inline constexpr int32_t date_graph = 0, days_of_week_computed = 1, average_days_of_week = 2,
                         hours_of_day_computed = 3, average_hours_of_day = 4, search_terms_computed = 5,
                         sessions_summary = 6, sessions = 7, session_paths = 8, session_page_paths = 9,
                         entry_pages = 10, exit_pages = 11, time_per_page = 12, overview = 13, calendar = 14;
inline constexpr int32_t count = 15;
}  // namespace subview_type

// The field roles a "field:" subview can play, in the order their flags are computed.
namespace subview_role {
inline constexpr int32_t page = 0, host = 1, day_of_week = 2, hour_of_day = 3, week_of_year = 4, referrer = 5,
                         date_time = 6, web_browser = 7, operating_system = 8, domain_description = 9,
                         referrer_description = 10, search_phrase = 11;
inline constexpr int32_t count = 12;
}  // namespace subview_role

// Every view element name; the label of each is the expansion of "{VIEW_ELEMENTS_" name "}".
extern const char* const view_element_names[57];
// The sort keys, in the order sort_key_from_label tests their labels ("{SORT_BY_" KEY "}").
extern const char* const sort_key_names[14];

struct subview {
    // A subview of the type (default "overview") with the type's defaults and the filter "inherit";
    // a failed database lookup stays raised on the context.
    explicit subview(thread_struct* t, const char* type = "overview");
    // A subview whose stored members are about to be read from view text, which derives the rest
    // from the type read: nothing is derived here.
    struct to_be_read {};
    subview(thread_struct* t, to_be_read) : context(t) {}

    thread_struct* context;
    sstring name{"Untitled"};
    sstring type{"overview"};
    bool expanded = false;
    sstring filter{"inherit"};  // "inherit", "nofilters" or a filter expression
    bool show = true;           // drawn in interactive mode
    bool showOffline = true;    // drawn in offline mode
    sstring sortBy;
    int32_t maxTableRows = 10, maxTableRowsOffline = 20, maxDepthOffline = 0;
    std::vector<sstring> enabled_elements;  // in the order they were switched on
    std::vector<sstring> offered_elements;  // derived from the type

    // Derived from the type by refresh_subview_type; never stored in view text.
    bool type_flags[subview_type::count] = {};
    bool session_based = false;
    bool role_flags[subview_role::count] = {};
    bool field_type = false;  // the type begins with "field:"
    bool table_rows = false;  // the element is a table of rows
    int32_t database_field = -1;

    bool end_marker = false;  // "subview_end" was read in place of a name

    bool is(int32_t special_type) const { return type_flags[special_type]; }
    bool has_role(int32_t role) const { return role_flags[role]; }
};

// A copy of the stored members (not the derived ones, which the user refreshes).
std::unique_ptr<subview> copy_subview(const subview& source);

// Recomputes the derived members from the type; with set_defaults also the enabled elements, the
// limits and the editing flags, and without keep_identity also the name, expanded, filter, show
// flags and sort key. False after a database lookup raised.
bool refresh_subview_type(subview* s, bool set_defaults, bool keep_identity);

// The label of database field n in view menus ("" for -1).
sstring field_view_label(thread_struct* t, int32_t field);

struct label_memo;
// While one lives on the thread, field_view_label keeps the labels it works out for the task and
// gives them again as long as no language variable, module or message parameter has changed but
// its own FIELD: reading a configuration's views asks for the same few labels for every table.
class view_label_memo_scope {
public:
    explicit view_label_memo_scope(thread_struct* t);
    ~view_label_memo_scope();
    view_label_memo_scope(const view_label_memo_scope&) = delete;
    view_label_memo_scope& operator=(const view_label_memo_scope&) = delete;

private:
    std::unique_ptr<label_memo> memo_;
};
// Whether the type text (a field's view label or "field:" + its name) names database field n.
bool subview_type_names_field(thread_struct* t, int32_t field, const char* type);

// The element name for a name or its label; an unknown text comes back unchanged.
sstring view_element_name_from_label(const subview* s, const char* name_or_label);
bool subview_offers_element(const subview* s, const char* name_or_label);
// Offered by the type and switched on: the test every writer makes on the current subview.
bool subview_has_element(const subview* s, const char* name_or_label);
// Switches an element on (appended once) or off (every copy removed); the offer is not consulted.
void set_subview_element_enabled(subview* s, const char* name_or_label, bool on);
// Appends the name to the enabled list when the type offers it.
void enable_offered_element(subview* s, const char* name);
void offer_view_element(subview* s, const char* name);
// Turns a sortBy that equals a sort key's label into the key.
void sort_key_from_label(subview* s);
// The database field the element reports on (the referrer for search terms, the date/time field
// for the weekday, hour and date graph types), or -1.
int32_t subview_database_field(const subview* s);
// maxTableRows in interactive mode, else maxTableRowsOffline.
int32_t subview_row_limit(const subview* s);

// The subview being generated. Without one, raises "{ERROR_INTERNAL_MISC}" and returns the task's
// spare default subview, so the caller can unwind on the error flag without a null test.
subview* get_current_subview(thread_struct* t);
