// The view editor until that code is built: each raises the not-built error.
#include "report_parts/services.h"

#include "core/not_built.h"
#include "core/thread_struct.h"
#include "report_parts/view.h"

namespace {
constexpr const char* subsystem = "Report views, tables and graphics";
}

void view::write_editor_html(thread_struct* t, const char* list_name, int32_t object_number) {
    RAISE_NOT_BUILT(t, "view editor", subsystem);
}
void view::set_attribute(thread_struct* t, const char* attribute, const char* value, int32_t second_number) {
    RAISE_NOT_BUILT(t, "view editor", subsystem);
}
