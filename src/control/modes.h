// The process modes other than a command-line run: request child, CGI hand-off, scheduler tick,
// and the clean-up at the end of a process.
#pragma once
#include <string>

#include "control/services.h"

struct thread_struct;

// Handles the one request of the context's task number as a request child.
void handle_child_request(thread_struct* t);
// Hands a rebuilt request to a request child and sends its answer to standard output.
void hand_request_to_child(thread_struct* t, const std::string& request);
// Runs one tick of the scheduler in this process.
void scheduler_tick(thread_struct* t);
// The end-of-process housekeeping and release of what the task state holds.
void housekeeping(thread_struct* t, bool test_terminate);
// cleanup_program_state is declared in control/services.h.
