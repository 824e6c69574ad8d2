// Cells of an exported table, collected whole and written as RFC 4180 fields.
#include "report_parts/export_cells.h"

#include "core/output.h"
#include "core/thread_struct.h"
#include "report_pages/services.h"
#include "report_parts/report_parts_state.h"

std::string csv_cell(std::string_view text, bool outside_text) {
    std::string cell;
    // A spreadsheet runs a cell that starts like this as a formula.
    if (outside_text && !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        cell.push_back('\'');
    cell.append(text);
    // Tested after the apostrophe was added, so the apostrophe ends up inside the quotes: outside
    // text =A1,"x" becomes "'=A1,""x""".
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

void add_export_cell_text(thread_struct* t, std::string_view text, bool outside_text) {
    report_parts_thread_state& state = *t->report_parts;
    state.export_cell.append(text);
    // One outside piece marks the whole cell, and later pieces of our own text do not clear the
    // mark.
    if (outside_text) state.export_cell_outside = true;
}

void end_export_cell(thread_struct* t) {
    report_parts_thread_state& state = *t->report_parts;
    // The comma follows the last cell of a row too, so cells a and b with end_export_row give
    // "a,b," and the line end.
    const std::string cell = csv_cell(state.export_cell, state.export_cell_outside) + ",";
    state.export_cell.clear();
    // Text and mark are both reset, so the next cell starts empty and counts as our own text.
    state.export_cell_outside = false;
    table_export_buffer(t)->append(cell.c_str());
}

void end_export_row(thread_struct* t) { table_export_buffer(t)->append("\r\n"); }
