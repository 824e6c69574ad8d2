// The report elements built from visitor sessions: the rows of the entry-pages, exit-pages,
// time-per-page and sessions tables, a single session's clickstream, the sessions summary, the
// tree of paths through the site and the paths through one page. Each works on the set that
// prepare_sessions caches for the page's descriptor; page and visitor texts are escaped here.
#pragma once
#include <cstdint>
#include <vector>

#include "core/sstring.h"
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
// The paths before and after the page `page_paths_page` names.
void write_page_paths(thread_struct* t, page_descriptor* descriptor);
// The one bottom-level page that a report filter on the page field names, which the paths element
// asks about instead; false when there is none (or the database has no sessions).
bool filtered_paths_page(thread_struct* t, page_descriptor* descriptor, sstring& page);
// Widens the page field's filter to the whole field, on the descriptor and on the report page.
void lift_page_filter(thread_struct* t, page_descriptor* descriptor);

// Raises the error of a session view when the database has no session data; then builds the
// sessions. False after an error.
bool start_session_view(thread_struct* t, page_descriptor* descriptor, const char* label_token);
