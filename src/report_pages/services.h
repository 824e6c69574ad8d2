// What the runtime, configuration and program control use of the report pages: the page
// driver and the static-page and export actions.
#pragma once

struct thread_struct;
struct page_descriptor;
struct globals_struct;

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
