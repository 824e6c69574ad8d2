// Task initialisation.
#include "control/init_program.h"

#include <string>

#include "config/config_types.h"
#include "config/default_config.h"
#include "config/preferences.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"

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
