// Options as form controls on the option pages and the wizard pages: the rows of a category,
// the three-number header, and the inner option table the rows are written into. The row
// writers of single values are in webui/services.h (the value kinds call them).
#pragma once
#include <cstdint>

struct thread_struct;
class config_option;

// Which inner table the option list has open (webui_state::option_table_state). Rows, colours
// and vectors mean an inner table is open.
inline constexpr int32_t option_table_rows = 0;
inline constexpr int32_t option_table_before_log_fields = 1;
inline constexpr int32_t option_table_before_lists = 4;
inline constexpr int32_t option_table_colors = 5;
inline constexpr int32_t option_table_vectors = 6;
inline constexpr int32_t option_table_none = 7;

// The option rows and list editors of one category (1..25), in a table of their own.
void write_category_option_rows(thread_struct* t, int32_t category);
// The row or rows of one option, chosen by its shortcut and number of values; an option of
// several values with an unexpected shortcut shows the internal-error line instead.
void write_option_row(thread_struct* t, config_option* option);
// With open_table "<table border=0>"; with header_row the header of three-number rows (Red,
// Green, Blue with colors, else x, y, z).
void write_option_table_header(thread_struct* t, bool header_row, bool colors, bool open_table);
void end_option_table(thread_struct* t);
// Closes the inner table when one is open; the state stays as it is.
void close_option_table(thread_struct* t);
// The log format select (and the syslog format select where the format needs a syslog server):
// over the formats the wizard's detection found when the task holds them, else over every format.
// A chosen format's definition is loaded into the configuration first.
void write_log_format_chooser(thread_struct* t);
// When the form asked for it ("showmatches"), the files the configuration's log source matches.
void write_matching_files(thread_struct* t);
