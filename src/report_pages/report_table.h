// The table element of a report page: the rows of a field table (one per item under the page's
// filters) or of a computed table, their totals and column maxima, the sort, and the element
// around the table writer (data availability, pie charts, notes).
#pragma once
#include <cstdint>
#include <vector>

#include "database/services.h"
#include "report_parts/generate_html_table.h"
#include "report_parts/report_row.h"

struct thread_struct;
struct page_descriptor;

// Writes the table element of the current subview for the descriptor; field is the table's
// database field (unused by computed tables).
void generate_report_table(thread_struct* t, page_descriptor* descriptor, int32_t field);

// Fills the empty rows, the maxima and the totals of the current subview's table. left_out counts
// the rows the item filters dropped; parenthesized_left_out tells that a "(...)" item was among them.
void collect_report_rows(thread_struct* t, page_descriptor* descriptor, int32_t field, std::vector<report_row>& rows,
                         column_maxima& maxima, int32_t& left_out, bool& parenthesized_left_out,
                         report_totals& totals);
// The same with another way of counting a descriptor (the program tallies the database).
void collect_report_rows_with(thread_struct* t, page_descriptor* descriptor, int32_t field,
                              std::vector<report_row>& rows, column_maxima& maxima, int32_t& left_out,
                              bool& parenthesized_left_out, report_totals& totals, const descriptor_tally& tally);
// The rows of the field's items whatever the current subview's type (the date graph collects the
// date/time field's rows this way).
void collect_field_rows_with(thread_struct* t, page_descriptor* descriptor, int32_t field,
                             std::vector<report_row>& rows, column_maxima& maxima, int32_t& left_out,
                             bool& parenthesized_left_out, report_totals& totals, const descriptor_tally& tally);

// Everything collect_report_rows fills, for the elements that collect a table and use it whole.
struct collected_table {
    std::vector<report_row> rows;
    column_maxima maxima;
    int32_t left_out = 0;
    bool parenthesized_left_out = false;
    report_totals totals;
};
collected_table collect_table(thread_struct* t, page_descriptor* descriptor, int32_t field);
collected_table collect_field_table(thread_struct* t, page_descriptor* descriptor, int32_t field);
// The rows of exactly these items of the field, each counted under the descriptor.
collected_table collect_items_table(thread_struct* t, page_descriptor* descriptor, int32_t field,
                                    const std::vector<int32_t>& items);

// Whether the item may be a row of the field's table: a "(...)" item only where the subview shows
// parenthesized items (else the flag is set), a date/time item only as a full 20-character text.
bool row_passes_item_filters(thread_struct* t, int32_t field, int32_t item, bool& parenthesized_left_out);

void compute_column_maxima(const std::vector<report_row>& rows, column_maxima& maxima);
