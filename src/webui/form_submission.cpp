// What a submitted form asks of the run. Built so far: a request without form fields (every link
// of the report pages) goes on untouched, and the Cancel button of a progress page cancels its
// task. Every other form belongs to pages that are not built yet and says so.
#include <string>

#include "control/cgi_input.h"
#include "control/progress_bar.h"
#include "control/services.h"
#include "core/globals_struct.h"
#include "core/not_built.h"
#include "core/thread_struct.h"
#include "webui/services.h"

namespace {

constexpr const char* cancel_prefix = "cancel_id_";

}  // namespace

void dispatch_form_submission(thread_struct* t) {
    const auto& fields = task_request(t).cgi_variables;
    if (fields.empty()) return;
    // A progress page's form holds its Cancel button and nothing else.
    if (fields.size() == 1 && fields.begin()->first.starts_with(cancel_prefix)) {
        const int64_t task = number_after(fields.begin()->first, cancel_prefix);
        if (task > 0) {
            cancel_task(t, static_cast<int32_t>(task));
            return;
        }
    }
    RAISE_NOT_BUILT(t, "dispatch_form_submission", "Administrative web interface");
}
