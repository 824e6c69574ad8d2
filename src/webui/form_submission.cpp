// What a submitted form asks of the run. Built so far: a request without form fields (every link
// of the report pages) goes on untouched, and the Cancel button of a progress page cancels its
// task. Every other form belongs to pages that are not built yet and says so.
#include <cstring>
#include <string>

#include "control/cgi_input.h"
#include "control/progress_bar.h"
#include "core/globals_struct.h"
#include "core/not_built.h"
#include "core/thread_struct.h"
#include "webui/services.h"

namespace {

constexpr const char* cancel_prefix = "cancel_id_";

// The task number of a "cancel_id_" field name, or -1 when the rest is not a plain number.
int64_t cancelled_task(const sstring& name) {
    const char* digits = name.text() + std::strlen(cancel_prefix);
    if (*digits == '\0') return -1;
    int64_t number = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        number = number * 10 + (*p - '0');
        if (number > 0x7fffffff) return -1;
    }
    return number;
}

}  // namespace

void dispatch_form_submission(thread_struct* t) {
    const auto& fields = t->globals->cgi_variables;
    if (fields.empty()) return;
    // A progress page's form holds its Cancel button and nothing else.
    if (fields.size() == 1 && fields.begin()->first.starts_with(cancel_prefix)) {
        const int64_t task = cancelled_task(fields.begin()->first);
        if (task > 0) {
            cancel_task(t, static_cast<int32_t>(task));
            return;
        }
    }
    RAISE_NOT_BUILT(t, "dispatch_form_submission", "Administrative web interface");
}
