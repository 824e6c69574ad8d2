// What the runtime, configuration and program control use of the report views, tables and
// graphics: the views and report-font sections, font tags, picture tags and the report page
// head and foot.
#pragma once
#include <cstdint>
#include <vector>

#include "config/config_tokens.h"
#include "core/sstring.h"

struct thread_struct;
struct globals_struct;
class config_option;
struct page_descriptor;

// A report view and its elements; the configuration record points to its list of views.
struct view;
struct subview;
// The font of one report text type (face and colour texts, size, bold, italic), and the
// configuration's table of them by text type name (report_parts/statistics_fonts.h).
struct statistics_font;
struct statistics_font_table;
// One collected row of a report table.
struct report_row;

// Report text types are addressed by index in report_text_type_names, special subview types by
// index in report_element_type_names.
inline constexpr int32_t report_text_type_count = 25;
inline constexpr int32_t report_element_type_count = 15;

// Scales the vector to length 1; the zero vector becomes (-1, 0, 0).
void normalize_vector3(double& x, double& y, double& z);

// ---- Views ----

// Deletes every view of the configuration and gives it a new, empty view list.
void clear_views(globals_struct* globals);
// Builds the configuration's default set of views.
void create_default_views(thread_struct* t);
// Builds the default views again when they are still the default set and the measures counted
// changed since (counts given after the fields, as on a command line that reads a format first).
void follow_counted_measures(thread_struct* t);
// Reader of the view_info section ("standard", the views, "view_end"); another layout word
// raises "{ERROR_INVALID_VI_LAYOUT}" (PARAM1 the source). Leaves position on the last token.
void read_view_info(thread_struct* t, config_option* option, config_token_position& position,
                    const char* source, config_token_position end, config_mode mode);
// The section as configuration text: "view_info" (or "vi"), "  standard", each view, "  view_end".
sstring write_view_info(thread_struct* t, bool short_names);
// The first subview, over the configuration's views in order and each view's subviews in order,
// whose type text is exactly `type` ("field:" and a database field name): true, with the
// subview's and its view's names.
bool find_subview_of_type(thread_struct* t, const char* type, sstring& subview_name, sstring& view_name);

// ---- Report fonts ----

// Records the font of the statistics_font option's six values (text type, face, size, bold,
// italic, colour), replacing an earlier one, and marks them used; an unknown text type raises
// "{ERROR_UNEXPECTED_CONFIG_TOKEN}" for value 1 with "Text type" expected.
void read_statistics_font(thread_struct* t, config_option* option, const char* source, config_mode mode);
// One statistics_font (or "sf") line per text type in name order, booleans as true/false (t/f in
// short form), texts quoted and %XX-escaped. empty_as_word is accepted but not used.
sstring write_statistics_fonts(thread_struct* t, bool short_names, bool empty_as_word);
// Writes the opening tags of the text type (font, then italic and bold as set), making the
// default table first when there is none. The face is HTML-escaped, a colour that is not six
// hexadecimal digits is written as 000000.
void start_statistics_font(thread_struct* t, int32_t text_type);
// Writes the closing tags of the text type ("</b>", "</i>" as set, then "</font>").
void end_statistics_font(thread_struct* t, int32_t text_type);

// ---- Pictures and page frame ----

// The image tag of the picture (border 0, the size, its address, or "cid:" while mailing a
// view); unless no_write, a missing picture file is first written from the built-in pictures.
sstring make_image_tag(thread_struct* t, const char* picture, int32_t width, int32_t height, bool no_write);
// Writes the image tag to the page output; while mailing a view, also appends the picture's
// MIME part to the task state's mailed-pictures buffer.
void write_image_tag(thread_struct* t, const char* picture, int32_t width, int32_t height, bool no_write);
// The date graph element of the rows (sorted by the caller): legend, picture, bar map, equation
// and percentile paragraphs; the picture's path is recorded in the task state. Nothing in a
// console run or without rows. The caller holds the graphics lock.
void generate_date_graph(thread_struct* t, page_descriptor* descriptor, int32_t date_time_field,
                         const report_row* rows, int32_t row_count, const char* picture);
// The pie chart of the table's rows (measure by the picture name's start: hpc, pvpc, bpc, vpc,
// spc), its map and caption; the number of coloured slices, which the legend column shows.
// Nothing without rows or with a zero total. Takes and releases the graphics lock itself.
int32_t generate_pie_charts(thread_struct* t, page_descriptor* descriptor, int32_t field,
                            const std::vector<report_row>& rows, const char* picture);
// The head of a report page (document type, title, styles, scripts, body tag) or the header
// part of the page frame.
void write_page_header(thread_struct* t, page_descriptor* descriptor);
// The information bar when enabled and the closing "</body></html>".
void write_page_footer(thread_struct* t, page_descriptor* descriptor);
