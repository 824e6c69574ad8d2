// The rows of a report table: the row and cell primitives every table writer shares (HTML into
// the page, or comma-separated text while the context exports a table), the value bars, and the
// writer of one data row of a field table.
#pragma once
#include <cstdint>

#include "config/config_struct.h"
#include "core/sstring.h"
#include "report_parts/report_row.h"

struct thread_struct;
struct page_descriptor;

// Text types of the report fonts used by the table writers.
enum report_text_type : int32_t {
    text_type_table_text = 0,
    text_type_table_heading = 1,
    text_type_table_average = 2,
    text_type_table_total = 3,
    text_type_row_number = 11,
    text_type_infobar = 13,
};

// True while the context writes an exported table (its export buffer is set).
bool exporting_table(thread_struct* t);

// "<tr>"; nothing while exporting.
void start_table_row(thread_struct* t);
// "</tr>\n"; "\r\n" while exporting.
void end_table_row(thread_struct* t);
// The text as it stands; while exporting, with every ',' written as ';'.
void write_cell_text(thread_struct* t, const char* text);
// "<td bgcolor=..." with the colour shaded by the fraction, the alignment, a row span above 1,
// then the font of the heading or text type; nothing while exporting.
void start_table_cell(thread_struct* t, const rgb_color& color, double fraction, bool heading, bool left,
                      int32_t row_span);
void start_value_cell(thread_struct* t, const rgb_color& color, double fraction, bool heading, bool left);
// Closes the font and the cell; "," while exporting.
void end_table_cell(thread_struct* t, bool heading);

// One horizontal bar of the length in pixels, drawn as a nested one-cell table.
void write_table_bar(thread_struct* t, int64_t length, const rgb_color& color);

// The length of a bar for the value against the table's largest value; computed in 64 bits.
int64_t bar_length(int64_t max_length, uint64_t value, uint64_t largest);

// "-" for a zero total, else value x 100 / total as "%.2f" (both taken as unsigned 32-bit).
sstring percent_text(thread_struct* t, uint32_t value, uint32_t total);

// The leading cells of a data row: row number, pie legend colour, filter check box and label.
void write_row_head(thread_struct* t, page_descriptor* table_descriptor, page_descriptor* row_descriptor,
                    int32_t field, int32_t row_index, const report_row& row, int32_t pie_slices);
// One whole data row: the leading cells, the enabled value columns in their fixed order and
// the bar cell.
void write_report_row(thread_struct* t, page_descriptor* table_descriptor, page_descriptor* row_descriptor,
                      int32_t field, int32_t row_index, const report_row& row, const report_totals& totals,
                      const column_maxima& maxima, int32_t pie_slices);
