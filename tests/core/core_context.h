// A task state, configuration and context for tests of the runtime on its own: no language
// module and no hooks of the layers above, as the runtime stands before the program installs
// them. (Tests of those layers use test_context.h.)
#pragma once
#include <memory>

#include "config/config_struct.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"

struct core_test_context {
    config_struct config;
    globals_struct globals{&config};
    std::unique_ptr<thread_struct> owned = std::make_unique<thread_struct>(&globals, &config);
    thread_struct* t = owned.get();
};
