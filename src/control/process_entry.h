// The process entry: makes the master context and task state, runs, reports and cleans up.
#pragma once
#include <string>
#include <vector>

#include "core/sstring.h"

// A path the command line gives relative means one from the directory the command was run in
// (`directory`, absolute): the value after an option word ("-" and a name) whose value is a
// file or directory is made absolute, before the run works in the program's own directory. A
// log source's lines that are commands, stdin or URLs, and a configuration read by its bare
// name, stay as they are.
void absolute_command_line_paths(std::vector<sstring>& arguments, const std::string& directory);

// Runs the program and ends the process with its exit code: 0, or -1 after an error. Nothing is
// freed at the end: every file is closed or flushed first, and the exit gives the memory back.
int process_entry(int argc, char** argv);
