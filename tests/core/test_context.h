// A task state, configuration and context for tests that call the program's layers directly:
// the program's hooks installed into the runtime and the language module loaded, as at start.
#pragma once
#include "config/language_module.h"
#include "control/init_program.h"
#include "core/core_context.h"

// A test program starts as the program does in this: the readers of the table files (database
// information, schedule, search-engine, spider and worm tables, rewrite rules) are registered
// before any test runs.
inline const bool config_file_kinds_registered = (register_config_file_kinds(), true);

struct test_context : core_test_context {
    test_context() {
        install_program_hooks();
        init_language_module(t);
    }
};
