// Writing configuration files (being built: until then the honest not-built answer).
#include "config/write_config.h"

#include "core/not_built.h"

bool write_config_file(thread_struct* t, const char* path) {
    RAISE_NOT_BUILT(t, "write_config_file", "Configuration");
    return false;
}
