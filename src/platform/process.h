// Process-level services: environment, working directory, process identity.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> environment_value(const char* name);
bool change_directory(const std::string& path);
int64_t current_process_id();

// Copies of this program started by the web server: the program through /proc/self/exe and an
// argument vector (never a shell), the same environment and working directory. A detached
// copy gets its own session and /dev/null for its standard streams. The process id, or -1.
int64_t start_program_copy(const std::vector<std::string>& arguments, bool detached);
enum class child_state { running, ended, unknown };
// Looks at a child started by start_program_copy; with wait, blocks until it ends. An ended
// child is reaped and its exit code (128 + signal for a killed one) stored.
child_state check_program_copy(int64_t pid, bool wait, int& exit_code);
// True when a process of that id exists.
bool process_alive(int64_t pid);
