// Program-control operations whose parts come later: each answers with the not-built error.
#include "control/modes.h"
#include "core/globals_struct.h"
#include "core/not_built.h"

namespace {
constexpr const char* subsystem = "Program control";
}

void handle_child_request(thread_struct* t) { RAISE_NOT_BUILT(t, "handle_child_request", subsystem); }
void hand_request_to_child(thread_struct* t, const std::string&) {
    RAISE_NOT_BUILT(t, "hand_request_to_child (CGI mode)", subsystem);
}
void scheduler_tick(thread_struct* t) { RAISE_NOT_BUILT(t, "scheduler_tick", subsystem); }

// Stale task files are removed by the web server's clean-up, which comes with the server; a
// command-line process has nothing else to release yet.
void housekeeping(thread_struct* t, bool test_terminate) {}

void cleanup_program_state(thread_struct* t) {
    if (t->globals->debug_log) t->globals->debug_log->close();
}
