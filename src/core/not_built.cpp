// Raising the internal error of a service that is not built yet.
#include "core/not_built.h"

void raise_not_built(thread_struct* t, const char* file, int32_t line, const char* operation,
                     const char* subsystem) {
    raise_error(t, file, line, "{ERROR_INTERNAL_NOT_BUILT}", operation, subsystem);
}
