// The configuration's parts of the administrative web interface until that code is built: each
// raises the not-built error.
#include "config/config_types.h"
#include "core/not_built.h"

void config_value::write_editor(thread_struct* t, int32_t position, config_option* option) {
    RAISE_NOT_BUILT(t, "write_editor", "Administrative web interface");
}
