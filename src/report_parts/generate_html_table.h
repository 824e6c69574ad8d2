// The HTML table of one report element: heading rows, the data rows with the row limit and its
// remainder row, the averages and totals rows and the filter check-box rows; and the count of
// items with data under a page descriptor.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "database/services.h"
#include "report_parts/report_row.h"

struct thread_struct;
struct page_descriptor;

// The number of items of the field with data under the descriptor's limit on it, descending
// through subitems up to max_depth levels below depth (one tally per visited item; a single
// hit, page view or visitor left counts as one item without descending).
int64_t count_descriptor_items(thread_struct* t, const page_descriptor* descriptor, int32_t field,
                               int32_t max_depth, int32_t depth);
int64_t count_all_descriptor_items(thread_struct* t, const page_descriptor* descriptor, int32_t field);
// The same over another way of counting a descriptor's totals (the program tallies the database).
using descriptor_tally = std::function<report_totals(thread_struct* t, const page_descriptor* descriptor)>;
int64_t count_descriptor_items_with(thread_struct* t, const page_descriptor* descriptor, int32_t field,
                                    int32_t max_depth, int32_t depth, const descriptor_tally& tally);

// Writes the whole table of the rows (in the order given) for the table's page descriptor and
// field; records the rows written and held back in the task state.
void write_report_table(thread_struct* t, const std::vector<report_row>& rows, page_descriptor* table_descriptor,
                        int32_t field, const column_maxima& maxima, const report_totals& totals,
                        int32_t pie_slices);
// The two rows under a table with filter check boxes: a spacer row and the row with the
// "Filter:" menu of the views that can show the checked items.
void write_filter_checkbox_rows(thread_struct* t, page_descriptor* table_descriptor, int32_t columns,
                                bool legend_column);
