// The report page driver's writers: the view choice, the element dispatch, the view sidebar and
// menu, the data-not-available box and the date graph element. generate_report_page and
// make_data_available are declared with the report pages' services.
#pragma once
#include <cstdint>
#include <vector>

#include "core/sstring.h"

struct thread_struct;
struct page_descriptor;

// Sets the current view number from active_statistics_view (a number, a view name in any case,
// or one of the overview's names); raises "{ERROR_UNKNOWN_VIEW}" or "{ERROR_INVALID_VIEW_NUMBER}".
void select_current_view(thread_struct* t);
// Writes the report element of the current subview.
void generate_view_body(thread_struct* t, page_descriptor* descriptor);
void generate_date_graph_element(thread_struct* t, page_descriptor* descriptor);
// The date/time items a date graph of bottom-level items shows: the finest level under the page's
// limit whose items number at most twice the graph's width (the bottom level when it fits).
std::vector<int32_t> date_graph_items(thread_struct* t, page_descriptor* descriptor, int32_t date_field);
void write_view_sidebar(thread_struct* t, page_descriptor* descriptor);
void write_view_menu(thread_struct* t, page_descriptor* descriptor);
void write_view_menu_option(thread_struct* t, page_descriptor* descriptor, const char* label, int32_t view_number);
// The box that tells that the counts for field (-1: none named) under the page's filters are not
// in the database; the administrator also gets the form that rebuilds it with them.
void write_data_not_available_box(thread_struct* t, page_descriptor* descriptor, int32_t field);
// Makes the option `filters` hold the configuration's report page descriptor again.
void apply_current_filters(thread_struct* t);

// The number of the report text type of that name (its font), 0 for an unknown name.
int32_t report_text_type(const char* name);

