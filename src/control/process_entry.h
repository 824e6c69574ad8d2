// The process entry: makes the master context and task state, runs, reports and cleans up.
#pragma once

// Runs the program and ends the process with its exit code: 0, or -1 after an error. Nothing is
// freed at the end: every file is closed or flushed first, and the exit gives the memory back.
int process_entry(int argc, char** argv);
