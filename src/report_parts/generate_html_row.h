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

// Text types of the report fonts used by the table and element writers.
enum report_text_type : int32_t {
    text_type_table_text = 0,
    text_type_table_heading = 1,
    text_type_table_average = 2,
    text_type_table_total = 3,
    text_type_row_number = 11,
    text_type_infobar = 13,
    text_type_label = 14,
    text_type_value = 15,
    text_type_notes = 18,
    text_type_calendar_day = 22,
    text_type_calendar_month = 23,
    text_type_calendar_year = 24,
};

// The value columns of a table, in the order every row kind writes them; each is drawn when
// its view element is enabled in the current subview.
enum value_column_index : int32_t {
    column_total_time, column_average_time, column_visitor_id, column_start_time, column_end_time,
    column_duration, column_hits, column_hits_percent, column_page_views, column_page_views_percent,
    column_bytes, column_bytes_percent, column_visitors, column_visitors_percent, column_sessions,
    column_sessions_percent, value_column_count
};
struct value_column {
    const char* element;                 // the view element that enables it
    rgb_color config_struct::*color;     // the colour option it is tinted with
    bool left;                           // left-aligned (the visitor ID), else right
    const char* heading;                 // language variable (or markup) of its heading
    bool markup_heading;                 // the heading is markup to expand, not a variable name
    bool help_link;                      // "faq-datatypes" follows the heading
};
extern const value_column value_columns[value_column_count];

// The bar columns, in the order the bar cell draws them.
enum bar_column_index : int32_t { bar_hits, bar_page_views, bar_bytes, bar_visitors, bar_sessions, bar_column_count };
struct bar_column {
    const char* element;
    rgb_color config_struct::*color;
    const char* heading;  // markup of the bar heading
};
extern const bar_column bar_columns[bar_column_count];

// True when the current subview offers and enables the view element.
bool current_subview_has(thread_struct* t, const char* element);
// Cuts a trailing "{default}" (the page stands for its directory's default page); true when cut.
bool cut_default_page_suffix(sstring& text);

// True when any of the five pie chart elements is enabled in the current subview.
bool pie_legend_enabled(thread_struct* t);

// True while the context writes an exported table (its export buffer is set).
bool exporting_table(thread_struct* t);

// "<tr>"; nothing while exporting.
void start_table_row(thread_struct* t);
// "</tr>\n"; "\r\n" while exporting.
void end_table_row(thread_struct* t);
// Our own text as it stands; while exporting, added to the cell being exported.
void write_cell_text(thread_struct* t, const char* text);
// Text from the log: HTML-escaped on the page; while exporting, added to the cell as outside text
// (a formula start is neutralised when the cell is written).
void write_outside_cell_text(thread_struct* t, const sstring& text);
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

// "-" for a zero total, else value x 100 / total as "%.2f" and "%".
sstring percent_text(thread_struct* t, uint64_t value, uint64_t total);
sstring percent_text(thread_struct* t, double value, double total);

// The leading cells of a data row: row number, pie legend colour, filter check box and label.
void write_row_head(thread_struct* t, page_descriptor* table_descriptor, page_descriptor* row_descriptor,
                    int32_t field, int32_t row_index, const report_row& row, int32_t pie_slices);
// One whole data row: the leading cells, the enabled value columns in their fixed order and
// the bar cell.
void write_report_row(thread_struct* t, page_descriptor* table_descriptor, page_descriptor* row_descriptor,
                      int32_t field, int32_t row_index, const report_row& row, const report_totals& totals,
                      const column_maxima& maxima, int32_t pie_slices);
