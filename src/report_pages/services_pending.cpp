// The report page services until that code is built: each raises the not-built error.
#include "report_pages/services.h"

#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
constexpr const char* subsystem = "Report pages";
}

void generate_html_files(thread_struct* t) { RAISE_NOT_BUILT(t, "generate_html_files", subsystem); }
void export_view_table_to_console(thread_struct* t) { RAISE_NOT_BUILT(t, "export_view_table_to_console", subsystem); }
