// What the runtime, configuration and program control use of the report pages: the page
// driver and the static-page and export actions.
#pragma once
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;
struct page_descriptor;
struct globals_struct;
class page_buffer;

// Frees the visitor-session statistics the report pages cached for the task's database.
void free_session_cache(globals_struct* globals);

// The report page driver: applies the page's form input and writes the page's parts and the
// selected view's elements; while the context has an export buffer, tables go there as
// comma-separated rows instead.
void generate_report_page(thread_struct* t, page_descriptor* descriptor);
// The generate_html_files action: every reachable report page as a static file in the output
// directory, which is recorded in the task state.
void generate_html_files(thread_struct* t);
// The export_view_table action: the current view's table as comma-separated text on the console.
void export_view_table_to_console(thread_struct* t);
// Makes the database data available for a page, holding the task state's data-ready byte
// meanwhile.
void make_data_available(thread_struct* t);
// The row-count links under a table (more, fewer, ten and all rows; with export_links the two
// exports, with expand_paths_link the link that expands every path): only on live pages, and
// only when the last table wrote or held back a row.
void write_more_fewer_all_links(thread_struct* t, page_descriptor* descriptor, bool export_links,
                                bool expand_paths_link);

// The report pages' state of the page being made, as the report parts and the run read and set it
// (the state block itself is the report pages' own).
// The calling thread's export target: while set, tables go there as comma-separated rows.
page_buffer* table_export_buffer(thread_struct* t);
void set_table_export_buffer(thread_struct* t, page_buffer* buffer);
// The page descriptor the calling thread is writing as a static page, or null.
const page_descriptor* page_being_written(thread_struct* t);
// An entry-pages or exit-pages table is being written: the rows' own texts are pages.
bool entry_exit_table_in_progress(thread_struct* t);
// The rows the last report table wrote and held back by its row limit (the more/fewer links).
void record_table_rows(thread_struct* t, int32_t written, int32_t held_back);
// Where this run's report pictures are written and how pages name them (empty until set).
sstring report_image_directory(thread_struct* t);
sstring report_image_url(thread_struct* t);
// The configuration file this task's editors write (the pages' "rfcf"); set by the editors.
void set_temp_config_path(thread_struct* t, const sstring& path);
// Where the date graphs and pie charts of this page are written and how the page names them:
// the run's graph directory once prepared, else the picture directory. Raises what preparing
// the directory raised.
void report_graph_directory(thread_struct* t, sstring& directory, sstring& url);
// The start of the report pictures' file names: the static page's name during static
// generation, else empty.
sstring report_page_file_prefix(thread_struct* t);
void set_report_page_file_prefix(thread_struct* t, const sstring& prefix);
// The configuration a mailed view names in its links, when the run reads none.
sstring send_view_config_name(thread_struct* t);
void set_send_view_config_name(thread_struct* t, const sstring& name);
// The directory the static pages were generated into (empty before).
sstring html_output_directory(thread_struct* t);
// The picture file the date-graph or pie writer made last (empty when none).
sstring last_date_graph_path(thread_struct* t);
void set_last_date_graph_path(thread_struct* t, const sstring& path);
// The page descriptor of the page being shown, a copy the task state keeps.
void set_current_page_descriptor(thread_struct* t, const page_descriptor* descriptor);
// The picture directories of this run are to be prepared again by the next picture writer; with
// a directory, its pictures go there and pages name them by the URL.
void reset_report_image_directories(thread_struct* t);
void set_report_image_directory(thread_struct* t, const sstring& directory, const sstring& url);
// The view toggles and sorting a request asks for: all cleared, then set from its words
// (cgionly_changesort_, cgionly_showviewelement_, cgionly_hideviewelement_), and the session path
// the request last added or removed.
void clear_view_toggles(thread_struct* t);
void set_sort_change(thread_struct* t, const sstring& value);
void set_view_element_toggle(thread_struct* t, bool show, const sstring& element);
void set_last_toggled_session_path(thread_struct* t, const sstring& path);
