// Runs the real program in a fresh data directory and collects what a user would see.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
    ~program_sandbox() { std::filesystem::remove_all(root_); }

    std::string root() const { return root_; }
    std::string data_dir() const { return root_ + "/data"; }
    std::string work_dir() const { return root_ + "/work"; }

    // Runs the program with the arguments (not counting the program name), in the work
    // directory, with VORIVIREZIREVAVDIR naming the data directory plus the extra environment.
    program_result run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
                       const std::string& input = "") const {
        std::string out_path = root_ + "/stdout", err_path = root_ + "/stderr", in_path = root_ + "/stdin";
        std::ofstream(in_path) << input;
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(work_dir().c_str()) != 0) _exit(120);
            int in = open(in_path.c_str(), O_RDONLY);
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            clearenv();
            setenv("PATH", "/usr/bin:/bin", 1);
            setenv("VORIVIREZIREVAVDIR", data_dir().c_str(), 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            std::string program = VANTREL_TEST_PROGRAM;
            argv.push_back(program.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(121);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        program_result result;
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = read_file(out_path);
        result.err = read_file(err_path);
        return result;
    }

    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string root_;
};
