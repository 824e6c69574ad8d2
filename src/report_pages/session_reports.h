// The report elements built from visitor sessions: the rows of the entry-pages, exit-pages,
// time-per-page and sessions tables, a single session's clickstream, the sessions summary, the
// tree of paths through the site and the paths through one page. Each works on the set that
// prepare_sessions caches for the page's descriptor; page and visitor texts are escaped here.
#pragma once
#include <cstdint>
#include <vector>

#include "report_parts/report_row.h"

struct thread_struct;
struct page_descriptor;

// Rows of entry_pages (entry) or exit_pages: sessions per first or last page, largest first.
void entry_exit_page_rows(thread_struct* t, page_descriptor* descriptor, std::vector<report_row>& rows,
                          report_totals& totals, bool entry);
// Rows of time_per_page: total time (bytes slot) and average time (hits slot) on each page.
void time_per_page_rows(thread_struct* t, page_descriptor* descriptor, std::vector<report_row>& rows,
                        report_totals& totals);
// Rows of sessions: one per session, labelled by its session ID.
void session_rows(thread_struct* t, page_descriptor* descriptor, std::vector<report_row>& rows,
                  report_totals& totals);
// The rows of the session table of that element type.
void collect_session_table_rows(thread_struct* t, page_descriptor* descriptor, const char* type,
                                std::vector<report_row>& rows, report_totals& totals);
// The clickstream table of the cached set's one session (nothing unless it holds exactly one).
void write_clickstream(thread_struct* t);

void write_sessions_summary(thread_struct* t, page_descriptor* descriptor);
// The paths tree below the path (empty: from the entry pages); expanded nodes call it again.
void write_session_paths(thread_struct* t, page_descriptor* descriptor, const std::vector<int32_t>& path);
void write_page_paths(thread_struct* t, page_descriptor* descriptor);

// Raises the error of a session view when the database has no session data; then builds the
// sessions. False after an error.
bool start_session_view(thread_struct* t, page_descriptor* descriptor, const char* label_token);
