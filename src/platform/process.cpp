// Process-level services over POSIX.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

// Wraps the environment, SIGINT, child processes and their pipes in functions that return plain
// values. Children are started with posix_spawn in two ways: by process id, which the caller later
// hands to check_program_copy or end_program_copy to be reaped, or through command_pipe, which
// keeps the id and the pipe's read end itself from start until finish. A bounded wait for a
// child's end polls a process descriptor. waitpid, poll, read and write are repeated when a signal
// interrupts them.
std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

void set_environment_value(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

namespace {
// A type that a signal handler may write at any moment; volatile makes interrupt_requested read it
// afresh each time. Nothing here sets it back to 0.
volatile sig_atomic_t interrupted = 0;
void note_interrupt(int) { interrupted = 1; }
}  // namespace

void catch_interrupt() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    // SA_RESETHAND restores the default action as the first signal is delivered, which is what
    // lets the second one end the process. SA_RESTART resumes interrupted calls such as read, but
    // poll returns EINTR regardless, so its callers still need their loops.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool interrupt_requested() { return interrupted != 0; }

bool change_directory(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string current_directory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string program_file_path() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts a long path silently and adds no terminator, so a result that fills the buffer
    // may be incomplete and counts as a failure: 4095 bytes is the longest path accepted.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

int64_t current_process_id() { return static_cast<int64_t>(getpid()); }

uint32_t effective_user_id() { return static_cast<uint32_t>(geteuid()); }

extern char** environ;

namespace {

// Starts path without a shell or a PATH search and returns as soon as the child exists; a failed
// start gives -1 and drops the error code. The arguments become the whole argument vector, so the
// first one is what the program sees as its own name.
int64_t spawn_program(const char* path, const std::vector<std::string>& arguments, bool detached,
                      int inherited_descriptor = -1) {
    std::vector<char*> argv;
    // The pointers borrow the strings in arguments, which outlive the spawn call; the cast only
    // meets the interface's type, and the strings are not changed.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (detached) {
        for (int fd = 0; fd <= 2; ++fd)
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        // A new session also makes the child the leader of a new process group whose id is its own
        // pid; end_program_copy relies on this when it signals the negative pid.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    }
    // Duplicating onto another number leaves close-on-exec off for the copy, so the program keeps
    // descriptor 3 even if the caller's own descriptor has the flag.
    if (inherited_descriptor >= 0) posix_spawn_file_actions_adddup2(&actions, inherited_descriptor, 3);
    pid_t pid = -1;
    int result = posix_spawn(&pid, path, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return result == 0 ? static_cast<int64_t>(pid) : -1;
}

}  // namespace

int64_t start_program_copy(const std::vector<std::string>& arguments, bool detached) {
    // The link leads to the running binary itself, so the copy is the same program even if its
    // file has since been renamed or replaced.
    return spawn_program("/proc/self/exe", arguments, detached);
}

int64_t start_detached_program(const char* path, const std::vector<std::string>& arguments,
                               int inherited_descriptor) {
    return spawn_program(path, arguments, true, inherited_descriptor);
}

namespace {
// ioprio_set's process target and its idle class (level 0), as the kernel's ioprio.h has them.
constexpr int idle_io_target = 1;
// The class sits above 13 bits of level: 3 << 13 is 24576, which is class 3 with level 0.
constexpr int idle_io_priority = 3 << 13;
}  // namespace

void lower_thread_priority() {
    // The weakest nice and the idle classes of the processor and the disk: niced only, a program
    // still took a share of the processor from the next run on it (a tenth of a small build's
    // time), and its disk requests (a removal's discards) queued beside that run's final sync.
    // On Linux each is the calling thread's own. Best effort: the work is the same.
    setpriority(PRIO_PROCESS, 0, 19);
    // SCHED_IDLE accepts only a static priority of 0, which the empty initializer gives.
    const sched_param parameters{};
    sched_setscheduler(0, SCHED_IDLE, &parameters);
    syscall(SYS_ioprio_set, idle_io_target, 0, idle_io_priority);
}

// Without wait, WNOHANG makes waitpid return 0 while the child still runs. An ended child is
// reaped here, so its state can be fetched once; asking about a pid that is no longer a child
// gives unknown. exit_code is written only for ended.
child_state check_program_copy(int64_t pid, bool wait, int& exit_code) {
    int status = 0;
    pid_t result;
    do {
        result = waitpid(static_cast<pid_t>(pid), &status, wait ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0) return child_state::running;
    if (result < 0) return child_state::unknown;
    // waitpid was not asked to report stopped children, so a status that is not an exit is a death
    // by signal: SIGTERM (15) gives 143, SIGKILL (9) gives 137.
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return child_state::ended;
}

namespace {

// Waits at most timeout_ms for the child to end, through a process descriptor (no polling
// loop); true when it ended (it is not reaped yet).
bool wait_for_end(pid_t pid, int32_t timeout_ms) {
    // The descriptor turns readable when the process ends. If none can be had the answer is false,
    // as after a timeout, and end_program_copy goes on to SIGKILL.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return false;
    pollfd watch{pidfd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&watch, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    return ready > 0;
}

}  // namespace

// Signals first and reaps last: an ended leader keeps its pid until check_program_copy reaps it,
// so that number cannot pass to another process between the two signals. The pid must therefore be
// a child that has not been reaped yet.
void end_program_copy(int64_t pid, int32_t grace_ms, int& exit_code) {
    const pid_t leader = static_cast<pid_t>(pid);
    // A failed start's -1 must stop here: kill with -1 reaches every process the user may signal,
    // and with 0 the caller's own group.
    if (leader <= 0) return;
    // A detached copy leads its own group, so the group holds whatever it started.
    if (kill(-leader, SIGTERM) != 0) kill(leader, SIGTERM);
    if (!wait_for_end(leader, grace_ms)) {
        if (kill(-leader, SIGKILL) != 0) kill(leader, SIGKILL);
    } else {
        kill(-leader, SIGKILL);  // what the copy started and left behind
    }
    check_program_copy(pid, true, exit_code);
}

// Signal 0 sends nothing and only checks the target. EPERM means that the process exists but may
// not be signalled; a child that has ended but is not reaped still counts as alive.
bool process_alive(int64_t pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

int command_pipe::open(const std::string& command) { return start({"/bin/sh", "-c", command}, false); }

int command_pipe::open_words(const std::vector<std::string>& words) {
    if (words.empty() || words[0].empty()) return ENOENT;
    return start(words, true);
}

int command_pipe::open_words_with_input(const std::vector<std::string>& words, const std::string& input) {
    if (words.empty() || words[0].empty()) return ENOENT;
    // Refused before anything is started, because start writes the text in one call, possibly
    // before the program reads.
    if (input.size() > 4096) return E2BIG;
    return start(words, true, &input);
}

// Creates the pipes, spawns the program and sets the members only on success, so a failed start
// leaves the object as it was. A running command must be finished before the next start, since
// pid_ and fd_ are overwritten.
int command_pipe::start(const std::vector<std::string>& words, bool search_path, const std::string* input) {
    int ends[2];
    // Close-on-exec keeps the pipe's original ends out of the child, and out of programs that
    // other threads start meanwhile. A stray write end would keep a reader from ever seeing the
    // end.
    if (pipe2(ends, O_CLOEXEC) != 0) return errno;
    int input_ends[2] = {-1, -1};
    if (input && pipe2(input_ends, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        return error;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input)
        posix_spawn_file_actions_adddup2(&actions, input_ends[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The parent closes its own ends[1] right after the spawn: while it held a write end,
    // read_some would never reach the end of the output.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = search_path ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                                   : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (input) {
        ::close(input_ends[0]);
        // The text fits the pipe's buffer, so this never waits; a program that has already
        // ended gives EPIPE, which its answer will show.
        if (result == 0 && !input->empty()) {
            const sigset_t blocked = [] {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, SIGPIPE);
                return set;
            }();
            sigset_t previous;
            // A write to a pipe without a reader raises SIGPIPE in the writing thread, which by
            // default ends the whole process; blocking it in this thread leaves only the EPIPE
            // result.
            pthread_sigmask(SIG_BLOCK, &blocked, &previous);
            ssize_t written;
            do {
                written = ::write(input_ends[1], input->data(), input->size());
            } while (written < 0 && errno == EINTR);
            // A SIGPIPE from the write is still pending and would strike once the old mask
            // returns. Taking it with a zero timeout removes it, and the loop stops when none is
            // left.
            timespec none{0, 0};
            while (sigtimedwait(&blocked, nullptr, &none) > 0) {
            }
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        }
        ::close(input_ends[1]);
    }
    if (result != 0) {
        ::close(ends[0]);
        return result;
    }
    pid_ = pid;
    fd_ = ends[0];
    output_ended_ = false;
    return 0;
}

// Polls first, so that read_some then finds data, the end or an error waiting. After an
// interrupting signal the full timeout starts again. A pipe that is not open gives 0, like the end
// of the output.
int64_t command_pipe::read_some_within(void* buffer, size_t count, int& error, int timeout_ms) {
    if (fd_ < 0) return 0;
    pollfd watch{fd_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&watch, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        error = ETIMEDOUT;
        return -1;
    }
    if (ready < 0) {
        error = errno;
        return -1;
    }
    return read_some(buffer, count, error);
}

int64_t command_pipe::read_some(void* buffer, size_t count, int& error) {
    if (fd_ < 0) return 0;
    ssize_t got;
    do {
        got = ::read(fd_, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error = errno;
        return -1;
    }
    // Only a read of 0 sets this. A caller that stops reading earlier leaves it false, and finish
    // then sends SIGTERM and returns false.
    if (got == 0) output_ended_ = true;
    return got;
}

bool command_pipe::finish(int& exit_status, int wait_seconds) {
    // Closing the read end before the wait frees a command that is stuck writing to a full pipe:
    // its write fails instead of blocking. Clearing fd_ and pid_ makes a second call, such as the
    // destructor's, return at once.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pid_ <= 0) return false;
    const pid_t pid = static_cast<pid_t>(pid_);
    pid_ = -1;
    bool ran_to_end = output_ended_;
    if (!ran_to_end) kill(pid, SIGTERM);
    // Waits through a process descriptor so the limit needs no polling loop.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd watch{pidfd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&watch, 1, wait_seconds * 1000);
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        if (ready == 0) {
            kill(pid, SIGKILL);
            ran_to_end = false;
        }
    }
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    // Nothing could be reaped, as when the process ignores SIGCHLD; exit_status stays as it was.
    if (reaped < 0) return false;
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran_to_end;
}
