// The process entry. The command line, modes and dispatch come with program control; for now a
// run sets up the runtime, reports a pending error and ends cleanly.
#include "control/process_entry.h"

#include <iostream>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"

int process_entry(int argc, char** argv) {
    std::ios::sync_with_stdio(true);
    config_struct config;
    globals_struct globals(&config);
    int exit_code = 0;
    {
        thread_struct master(&globals, &config);
        allocate_emergency_reserve(&master);
        if (!master.error_flag) init_language_module(&master);
        if (!master.error_flag)
            debug_output(&master, OUTPUT_BANNER, std::string("Vantrel ") + version_text + "\n");
        if (master.error_flag) {
            if (!error_is_quiet_exit(&master)) {
                sstring message = error_message_text(&master);
                std::cerr << message << master.error_trace << std::flush;
            }
            exit_code = -1;
        }
        free_emergency_reserve(&master);
    }
    return exit_code;
}
