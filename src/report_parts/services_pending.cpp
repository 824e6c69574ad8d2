// The report picture services and the view editor until that code is built: each raises the
// not-built error.
#include "report_parts/services.h"

#include "core/not_built.h"
#include "core/thread_struct.h"
#include "report_parts/view.h"

namespace {
constexpr const char* subsystem = "Report views, tables and graphics";
}

void generate_date_graph(thread_struct* t, page_descriptor* descriptor, int32_t date_time_field,
                         const report_row* rows, int32_t row_count, const char* picture) {
    RAISE_NOT_BUILT(t, "generate_date_graph", subsystem);
}

int32_t generate_pie_charts(thread_struct* t, page_descriptor* descriptor, int32_t field,
                            const std::vector<report_row>& rows, const char* picture) {
    RAISE_NOT_BUILT(t, "generate_pie_charts", subsystem);
    return 0;
}

void view::write_editor_html(thread_struct* t, const char* list_name, int32_t object_number) {
    RAISE_NOT_BUILT(t, "view editor", subsystem);
}
void view::set_attribute(thread_struct* t, const char* attribute, const char* value, int32_t second_number) {
    RAISE_NOT_BUILT(t, "view editor", subsystem);
}
