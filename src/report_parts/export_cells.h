// The cells of an exported table as comma-separated text (RFC 4180) that a spreadsheet reads
// back whole: a cell is collected until it ends, then quoted when it must be, and text from the
// log that a spreadsheet would run as a formula gets a leading apostrophe.
#pragma once
#include <string>
#include <string_view>

struct thread_struct;

// The cell as it goes into the export: a leading '=', '+', '-', '@', tab or CR of outside text
// gets an apostrophe before it; a cell holding ',', '"', CR or LF is put in double quotes with
// every '"' doubled. Our own texts (numbers, headings) are left as they stand.
std::string csv_cell(std::string_view text, bool outside_text);

// Adds text to the cell being exported; outside text is text from the log (labels, search
// terms, visitor ids), not written by us.
void add_export_cell_text(thread_struct* t, std::string_view text, bool outside_text);
// Writes the collected cell and the "," that ends it into the export buffer.
void end_export_cell(thread_struct* t);
// Ends the row: "\r\n" into the export buffer.
void end_export_row(thread_struct* t);
