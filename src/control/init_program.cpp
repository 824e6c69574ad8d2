// Task initialisation.
#include "control/init_program.h"

#include <string>

#include "config/config_types.h"
#include "config/default_config.h"
#include "config/preferences.h"
#include "control/scheduling.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "database/services.h"
#include "logproc/services.h"

void init_program(thread_struct* t) {
    if (t->globals->initialized) {
        RAISE_INTERNAL(t);
        return;
    }
    define_all_options(t);
    RETURN_IF_ERROR(t);
    load_default_config(t);
    RETURN_IF_ERROR(t);
    load_preferences(t);
    RETURN_IF_ERROR(t);
    t->globals->initialized = true;
}

void register_config_file_kinds() {
    register_database_file_kinds();
    register_schedule_file_kind();
    register_log_processing_file_kinds();
}
