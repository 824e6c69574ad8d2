// The visitor-session reports the page driver and the table element call: the session tables'
// rows, the memory check, the sessions summary, the path reports and a session's clickstream.
#pragma once
#include <vector>

#include "report_parts/report_row.h"

struct thread_struct;
struct page_descriptor;

// Fills the rows and totals of an "entry_pages", "exit_pages", "time_per_page" or "sessions" table.
void collect_session_table_rows(thread_struct* t, page_descriptor* descriptor, const char* type,
                                std::vector<report_row>& rows, report_totals& totals);
// True when the sessions exceed their memory limit; with write_box the notice is written.
bool check_session_memory(thread_struct* t, bool write_box);
void write_session_clickstream(thread_struct* t, page_descriptor* descriptor);
void write_sessions_summary(thread_struct* t, page_descriptor* descriptor);
// The paths report, or with page_paths the paths through one page.
void write_session_paths(thread_struct* t, page_descriptor* descriptor, bool page_paths);
