// Task initialisation.
#include "control/init_program.h"

#include <string>

#include "config/config_types.h"
#include "config/default_config.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/preferences.h"
#include "control/error_page.h"
#include "control/scheduling.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/runtime_hooks.h"
#include "database/services.h"
#include "logproc/services.h"
#include "sources/services.h"
#include "webui/services.h"

namespace {
// Wraps the C string in an sstring so that expand_markup_string can serve as the expand_markup
// hook, whose callers pass plain text.
sstring expand_markup_text(thread_struct* t, const char* markup) { return expand_markup_string(t, sstring(markup)); }
}  // namespace

void install_program_hooks() {
    runtime_hooks hooks;
    hooks.language_text = get_language_variable;
    hooks.set_language_variable = set_language_variable;
    hooks.expand_markup = expand_markup_text;
    hooks.host_address = to_ip_text;
    hooks.server_address = server_ip_address;
    install_runtime_hooks(hooks);
    install_error_report_hooks();
    register_admin_pages();
}

// The steps run in a fixed order, and each error check leaves at once, so preferences are loaded
// only after the options are defined and the defaults are in place.
void init_program(thread_struct* t) {
    if (t->globals->initialized) {
        RAISE_INTERNAL(t);
        return;
    }
    install_program_hooks();
    define_all_options(t);
    RETURN_IF_ERROR(t);
    load_default_config(t);
    RETURN_IF_ERROR(t);
    load_preferences(t);
    RETURN_IF_ERROR(t);
    // Set last: a run that stopped at an earlier step leaves the flag unset, so the check at the
    // top does not refuse another call for that task state.
    t->globals->initialized = true;
}

void register_config_file_kinds() {
    register_database_file_kinds();
    register_schedule_file_kind();
    register_log_processing_file_kinds();
}
