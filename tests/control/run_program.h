// Runs the real program in a fresh data directory and collects what a user would see.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/scratch_directory.h"

struct program_result {
    int exit_code = -1;   // the process's exit status (255 for -1)
    std::string out, err;
};

class program_sandbox {
public:
    program_sandbox() {
        char pattern[] = "/tmp/vantrel-run-XXXXXX";
        root_ = mkdtemp(pattern);
        std::filesystem::create_directories(data_dir());
        std::filesystem::create_directories(work_dir());
    }
    ~program_sandbox() { remove_whole_tree(root_); }

    std::string root() const { return root_; }
    std::string data_dir() const { return root_ + "/data"; }
    std::string work_dir() const { return root_ + "/work"; }

    // Runs the program with the arguments (not counting the program name), in the work
    // directory, with VORIVIREZIREVAVDIR naming the data directory plus the extra environment.
    program_result run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
                       const std::string& input = "") const {
        return run_as(VANTREL_TEST_PROGRAM, std::move(args), std::move(env), input, true);
    }

    // As run(), starting the program by the path given (a copy, or a link to one); without
    // name_data_directory VORIVIREZIREVAVDIR is not set, so the program finds its own.
    program_result run_as(const std::string& program, std::vector<std::string> args,
                          std::vector<std::pair<std::string, std::string>> env, const std::string& input,
                          bool name_data_directory) const {
        std::string out_path = root_ + "/stdout", err_path = root_ + "/stderr", in_path = root_ + "/stdin";
        std::ofstream(in_path) << input;
        const launch how = prepare(args, env, program, name_data_directory);
        pid_t pid = fork();
        if (pid == 0) {
            int in = open(in_path.c_str(), O_RDONLY);
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            exec_program(how, in, out, err);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        program_result result;
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = read_file(out_path);
        result.err = read_file(err_path);
        return result;
    }

    // The file of the browsing state that a page names by its id ("<stamp>.<name>": the
    // directory under TempConfigs that begins with the stamp); empty when there is none.
    std::string browsing_state_file(const std::string& id) const {
        const size_t dot = id.find('.');
        const std::string states = data_dir() + "/TempConfigs";
        if (dot == std::string::npos || !std::filesystem::is_directory(states)) return "";
        for (const auto& entry : std::filesystem::directory_iterator(states))
            if (entry.path().filename().string().rfind(id.substr(0, dot) + "-", 0) == 0)
                return (entry.path() / id.substr(dot + 1)).string();
        return "";
    }

    // A viewer's request as a web server hands it to the program as CGI, on an installed site:
    // the administrator's password and the server directory are set, so no login is asked for.
    // With a form (name=value&...), the request is a POST of it, as a page's form sends it.
    program_result cgi(const std::string& query, const std::string& form = "") const {
        std::ofstream(data_dir() + "/AdminPassword") << "set\n";
        std::filesystem::create_directories(data_dir() + "/WebServerRoot");
        std::ofstream(data_dir() + "/DefaultConfig")
            << "statistics_server_directory \"" << data_dir() << "/WebServerRoot/\"\nstatistics_server_url /vantrel/\n";
        if (form.empty()) return run({}, {{"QUERY_STRING", query}, {"HTTP_HOST", "localhost"}});
        return run({},
                   {{"QUERY_STRING", query},
                    {"HTTP_HOST", "localhost"},
                    {"REQUEST_METHOD", "POST"},
                    {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                    {"CONTENT_LENGTH", std::to_string(form.size())}},
                   form);
    }

    // As run(), as another user (uid and gid `user`, no other groups; -1 keeps the test's own)
    // and, with writes_fail, under a file size limit of 0: every write to a file fails (EFBIG),
    // as on a full disk. Standard output and error come through pipes, which the limit spares.
    program_result run_restricted(std::vector<std::string> args, int user, bool writes_fail,
                                  const std::vector<std::pair<std::string, std::string>>& env = {}) const {
        int out_pipe[2], err_pipe[2];
        if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
        const launch how = prepare(args, env);
        pid_t pid = fork();
        if (pid == 0) {
            close(out_pipe[0]);
            close(err_pipe[0]);
            if (writes_fail) {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit none{0, 0};
                if (setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(122);
            }
            if (user >= 0 && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) _exit(123);
            exec_program(how, open("/dev/null", O_RDONLY), out_pipe[1], err_pipe[1]);
        }
        close(out_pipe[1]);
        close(err_pipe[1]);
        program_result result;
        pollfd streams[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        std::string* texts[2] = {&result.out, &result.err};
        for (int open_streams = 2; open_streams > 0;) {
            if (poll(streams, 2, -1) < 0) break;
            for (int i = 0; i < 2; ++i) {
                if (streams[i].fd < 0 || !streams[i].revents) continue;
                char block[4096];
                const ssize_t n = read(streams[i].fd, block, sizeof block);
                if (n > 0) {
                    texts[i]->append(block, static_cast<size_t>(n));
                    continue;
                }
                close(streams[i].fd);
                streams[i].fd = -1;
                --open_streams;
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

    // Starts the program in the background, as run() does but with /dev/null for its standard
    // streams; the caller waits for it (or kills it).
    pid_t start(std::vector<std::string> args) const {
        const launch how = prepare(args, {});
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            exec_program(how, null, null, null);
        }
        return pid;
    }

    // As start(), with standard error going to the file named; standard output is dropped.
    pid_t start_logged(std::vector<std::string> args, const std::string& error_path) const {
        const launch how = prepare(args, {});
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            int err = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            exec_program(how, null, null, err);
        }
        return pid;
    }

    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // What a forked child needs, made before the fork: a child of a process with threads may only
    // make system calls (an allocator lock taken by another thread at the fork stays taken in it).
    struct launch {
        std::string program, work;
        std::vector<std::string> arguments, environment;
        std::vector<char*> argv, envp;
    };
    launch prepare(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
                   const std::string& program = VANTREL_TEST_PROGRAM, bool name_data_directory = true) const {
        launch how{program, work_dir(), {program}, {}, {}, {}};
        how.arguments.insert(how.arguments.end(), args.begin(), args.end());
        // A clean environment: only what the program is given, a later value of a name replacing
        // an earlier one.
        auto set = [&](const std::string& name, const std::string& value) {
            const std::string prefix = name + "=";
            std::erase_if(how.environment, [&](const std::string& text) { return text.rfind(prefix, 0) == 0; });
            how.environment.push_back(prefix + value);
        };
        set("PATH", "/usr/bin:/bin");
        if (name_data_directory) set("VORIVIREZIREVAVDIR", data_dir());
        set("ASAN_OPTIONS", "detect_leaks=0");
        for (const auto& [name, value] : env) set(name, value);
        for (std::string& text : how.arguments) how.argv.push_back(text.data());
        for (std::string& text : how.environment) how.envp.push_back(text.data());
        how.argv.push_back(nullptr);
        how.envp.push_back(nullptr);
        return how;
    }

    // In the forked child: the work directory, the streams, the program; system calls only.
    [[noreturn]] static void exec_program(const launch& how, int in, int out, int err) {
        if (chdir(how.work.c_str()) != 0) _exit(120);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(how.program.c_str(), how.argv.data(), how.envp.data());
        _exit(121);
    }

    std::string root_;
};

// Directories under the path that every user may write, by their path below it.
inline std::vector<std::string> world_writable_directories(const std::string& top) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    auto check = [&](const fs::path& path) {
        if ((fs::status(path).permissions() & fs::perms::others_write) != fs::perms::none)
            found.push_back(fs::relative(path, top).string());
    };
    if (!fs::is_directory(top)) return found;
    check(top);
    for (auto& entry : fs::recursive_directory_iterator(top))
        if (entry.is_directory() && !entry.is_symlink()) check(entry.path());
    return found;
}

// Polls the condition every 20 ms for at most the limit.
template <class Condition>
bool wait_until(Condition condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}
