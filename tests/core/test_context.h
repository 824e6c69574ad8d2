// A task state, configuration and context for tests that call the runtime directly.
#pragma once
#include <memory>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "control/init_program.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"

// A test program starts as the program does in this: the readers of the table files (database
// information, schedule, search-engine, spider and worm tables, rewrite rules) are registered
// before any test runs.
inline const bool config_file_kinds_registered = (register_config_file_kinds(), true);

struct test_context {
    config_struct config;
    globals_struct globals{&config};
    std::unique_ptr<thread_struct> owned = std::make_unique<thread_struct>(&globals, &config);
    thread_struct* t = owned.get();
    test_context() { init_language_module(t); }
};
