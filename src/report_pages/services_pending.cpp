// The report page services until that code is built: each raises the not-built error.
#include "report_pages/services.h"
#include "report_pages/report_elements.h"

#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
constexpr const char* subsystem = "Report pages";
}

void generate_html_files(thread_struct* t) { RAISE_NOT_BUILT(t, "generate_html_files", subsystem); }
void export_view_table_to_console(thread_struct* t) { RAISE_NOT_BUILT(t, "export_view_table_to_console", subsystem); }

void collect_weekday_hour_rows(thread_struct* t, page_descriptor*, std::vector<report_row>&, report_totals&, bool,
                               bool) {
    RAISE_NOT_BUILT(t, "collect_weekday_hour_rows", subsystem);
}
void walk_date_items(thread_struct* t, page_descriptor*, std::vector<report_row>*, report_totals*, bool, bool,
                     uint32_t*, const char*, bool*, int64_t*, int64_t*, int32_t) {
    RAISE_NOT_BUILT(t, "walk_date_items", subsystem);
}
void emit_search_terms_table(thread_struct* t, page_descriptor*, std::vector<report_row>&, report_totals&) {
    RAISE_NOT_BUILT(t, "emit_search_terms_table", subsystem);
}
void write_overview(thread_struct* t, page_descriptor*) { RAISE_NOT_BUILT(t, "write_overview", subsystem); }
void write_overview_row(thread_struct* t, const char*, const char*) {
    RAISE_NOT_BUILT(t, "write_overview_row", subsystem);
}
void write_calendar(thread_struct* t, page_descriptor*) { RAISE_NOT_BUILT(t, "write_calendar", subsystem); }
