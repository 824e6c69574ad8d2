// Process-level services: environment, working directory, process identity.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> environment_value(const char* name);
// Sets the variable for this process and the programs it starts.
void set_environment_value(const char* name, const std::string& value);
bool change_directory(const std::string& path);
// From the call on, the first Ctrl-C (SIGINT) only asks the run to stop at its next safe point
// (interrupt_requested turns true); a second one ends the process at once, as usual.
void catch_interrupt();
bool interrupt_requested();
// The working directory's full path; empty when it cannot be told.
std::string current_directory();
// The full path of this program's own file, links resolved; empty when it cannot be told.
std::string program_file_path();
int64_t current_process_id();
uint32_t effective_user_id();

// Copies of this program started by the web server: the program through /proc/self/exe and an
// argument vector (never a shell), the same environment and working directory. A detached
// copy gets its own session and /dev/null for its standard streams. The process id, or -1.
int64_t start_program_copy(const std::vector<std::string>& arguments, bool detached);
// Another program (its full path; the first argument is its name) started detached in the
// same way. With inherited_descriptor, the program holds that open file as its descriptor 3
// (and with it any lock on it) until it ends. The process id, or -1.
int64_t start_detached_program(const char* path, const std::vector<std::string>& arguments,
                               int inherited_descriptor = -1);
// Gives the calling thread the lowest processor and disk priority (their idle classes, and the
// weakest nice), and so every program it starts from then on: background work (a removal) then
// takes a processor or the disk only when nothing else wants it, rather than a share of the run
// that started it or of the next one.
void lower_thread_priority();
enum class child_state { running, ended, unknown };
// Looks at a child started by start_program_copy; with wait, blocks until it ends. An ended
// child is reaped and its exit code (128 + signal for a killed one) stored.
child_state check_program_copy(int64_t pid, bool wait, int& exit_code);
// Ends a detached copy and everything it started (its own process group): SIGTERM, then
// SIGKILL when the group's leader has not ended within grace_ms; the copy is reaped. Locks
// held through its open files go with it.
void end_program_copy(int64_t pid, int32_t grace_ms, int& exit_code);
// True when a process of that id exists.
bool process_alive(int64_t pid);

// The standard output of a command line run by "/bin/sh -c" (for the administrator's command
// log sources; never for text from outside), or of a program run from an argument vector. Standard input is /dev/null, standard error is
// inherited. Reading has no time limit (a command may be slow); ending the command has one.
class command_pipe {
public:
    command_pipe() = default;
    ~command_pipe() { int ignored; finish(ignored); }
    command_pipe(const command_pipe&) = delete;
    command_pipe& operator=(const command_pipe&) = delete;

    // Starts the command; 0 or the errno value.
    int open(const std::string& command);
    // Starts the program named by the first word (looked up in PATH when it holds no '/') with
    // the words as its argument vector, no shell between; 0 or the errno value.
    int open_words(const std::vector<std::string>& words);
    // As open_words, with the text (at most 4096 bytes, so it fits the pipe at once) on the
    // program's standard input, which then ends: secrets never show in its arguments.
    int open_words_with_input(const std::vector<std::string>& words, const std::string& input);
    bool is_open() const { return pid_ > 0; }
    // Up to count bytes: >0 bytes, 0 at the end of the output, -1 with errno in error.
    int64_t read_some(void* buffer, size_t count, int& error);
    // As read_some, waiting at most timeout_ms for output: -1 with error ETIMEDOUT when none came.
    int64_t read_some_within(void* buffer, size_t count, int& error, int timeout_ms);
    // Closes the pipe and waits for the command (at most wait_seconds after its output ended;
    // a command still running then, or one that was stopped early, is killed). True when it
    // ran to its end: exit_status is then its exit code (128 + signal for a killed one).
    bool finish(int& exit_status, int wait_seconds = 60);

private:
    int start(const std::vector<std::string>& words, bool search_path, const std::string* input = nullptr);
    int64_t pid_ = -1;
    int fd_ = -1;
    bool output_ended_ = false;
};
