// The visitor-session reports until that code is built: each raises the not-built error, which
// the page driver turns into an empty element.
#include "report_pages/session_reports.h"

#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
constexpr const char* subsystem = "Report pages";
}

void collect_session_table_rows(thread_struct* t, page_descriptor*, const char*, std::vector<report_row>&,
                                report_totals&) {
    RAISE_NOT_BUILT(t, "collect_session_table_rows", subsystem);
}
bool check_session_memory(thread_struct* t, bool) {
    RAISE_NOT_BUILT(t, "check_session_memory", subsystem);
    return false;
}
void write_session_clickstream(thread_struct* t, page_descriptor*) {
    RAISE_NOT_BUILT(t, "write_session_clickstream", subsystem);
}
void write_sessions_summary(thread_struct* t, page_descriptor*) {
    RAISE_NOT_BUILT(t, "write_sessions_summary", subsystem);
}
void write_session_paths(thread_struct* t, page_descriptor*, bool) {
    RAISE_NOT_BUILT(t, "write_session_paths", subsystem);
}
