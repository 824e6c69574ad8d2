// The process entry: makes the master context and task state, runs, reports and cleans up.
#pragma once

// Returns the process exit code: 0, or -1 after an error.
int process_entry(int argc, char** argv);
