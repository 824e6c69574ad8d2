// The honest answer of a service whose subsystem is not part of this build yet: an internal
// error that names the missing operation, never a made-up success.
#pragma once
#include <cstdint>

#include "core/error_trace.h"

struct thread_struct;

// Raises "{ERROR_INTERNAL_NOT_BUILT}" with PARAM1 the operation and PARAM2 the subsystem; the
// trace starts at the given place.
void raise_not_built(thread_struct* t, const char* file, int32_t line, const char* operation,
                     const char* subsystem);

#define RAISE_NOT_BUILT(t, operation, subsystem) \
    raise_not_built((t), VANTREL_FILE, __LINE__, (operation), (subsystem))
