// Program-control operations whose parts come later: each answers with the not-built error.
#include "control/modes.h"
#include "core/globals_struct.h"
#include "core/not_built.h"

namespace {
constexpr const char* subsystem = "Program control";
}

