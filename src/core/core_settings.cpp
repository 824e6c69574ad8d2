// The runtime's settings of a context's configuration.
#include "core/core_settings.h"

#include "core/thread_struct.h"

const core_settings* core_settings_of(const thread_struct* t) { return t ? core_settings_of(t->config) : nullptr; }
