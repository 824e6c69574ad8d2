// The output file of a command-line run.
#pragma once
#include <ostream>

struct thread_struct;

// Opens the run's output file "Output/Output-<configuration name>[-status]" in the data
// directory (the directory made when missing) and returns it; the task state owns it and the
// caller makes it the run output stream. Where the data directory cannot take the file (full,
// or read-only) the current run output stream comes back instead, without an error. The
// configuration name must be a valid name: null after an error (raised).
std::ostream* open_output_stream(thread_struct* t);
