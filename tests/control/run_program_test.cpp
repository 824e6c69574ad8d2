// Runs of a configuration as a user starts them: the task log, the IPC files, the Errors file
// and the database lock that keeps two updates of one database apart.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "control/run_program.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The fields of a task-log line after its date and time; empty when the line is not in the
// layout (date, tab, time, tab, seven fields each followed by a tab).
std::vector<std::string> task_log_fields(const std::string& line) {
    static const std::regex layout(R"(^\d{4}/\d{2}/\d{2}\t\d{2}:\d{2}:\d{2}\t(([^\t]*\t){7})$)");
    std::smatch match;
    if (!std::regex_match(line, match, layout)) return {};
    std::vector<std::string> fields;
    const std::string rest = match[1];
    size_t start = 0;
    for (size_t end; (end = rest.find('\t', start)) != std::string::npos; start = end + 1)
        fields.push_back(rest.substr(start, end - start));
    return fields;
}

void write_config(const program_sandbox& box, const std::string& name, const std::string& text) {
    fs::create_directories(box.data_dir() + "/Configs");
    std::ofstream(box.data_dir() + "/Configs/" + name) << text;
}

size_t separator_lines(const std::string& errors) {
    size_t count = 0;
    for (const std::string& line : lines_of(errors)) count += line == std::string(61, '-');
    return count;
}

TEST(RunProgram, MissingConfigurationIsReportedAndLogged) {
    program_sandbox box;
    program_result first = box.run({"-rfcf", "nosuch", "-cm", "vs"});
    EXPECT_NE(first.exit_code, 0);
    EXPECT_NE((first.out + first.err).find("\"nosuch\" does not exist"), std::string::npos) << first.out << first.err;

    const std::vector<std::string> lines = lines_of(program_sandbox::read_file(box.data_dir() + "/TaskLog"));
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<std::string> fields = task_log_fields(lines[0]);
    ASSERT_EQ(fields.size(), 7u) << lines[0];
    EXPECT_EQ(fields[0], "ERROR");
    EXPECT_EQ(fields[3], "unknown") << "no CGI environment: the client host is unknown";
    EXPECT_TRUE(fields[4].ends_with(".cpp")) << fields[4];
    EXPECT_TRUE(std::regex_match(fields[5], std::regex("[0-9]+"))) << fields[5];
    EXPECT_NE(fields[6].find("%22nosuch%22"), std::string::npos) << "quoted like a configuration value: " << fields[6];

    const std::string errors_path = box.data_dir() + "/IPC/Errors";
    EXPECT_EQ(separator_lines(program_sandbox::read_file(errors_path)), 0u);
    box.run({"-rfcf", "nosuch", "-cm", "vs"});
    const std::string errors = program_sandbox::read_file(errors_path);
    EXPECT_EQ(separator_lines(errors), 1u) << errors;
    EXPECT_EQ(lines_of(program_sandbox::read_file(box.data_dir() + "/TaskLog")).size(), 2u);
}

TEST(RunProgram, RunOfAConfigurationWritesItsTaskLinesAndIpcFiles) {
    program_sandbox box;
    // The mail settings are complete, yet a run without an action mails nothing.
    write_config(box, "my #site",
                 "config_name \"my #site\"\n"
                 "actions_email_address admin@example.org\n"
                 "smtp_server_hostname mail.example.org\n"
                 "return_address stats@example.org\n");
    program_result r = box.run({"-rfcf", "my #site"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    const std::vector<std::string> lines = lines_of(program_sandbox::read_file(box.data_dir() + "/TaskLog"));
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<std::string> begin = task_log_fields(lines[0]), end = task_log_fields(lines[1]);
    EXPECT_EQ(begin, (std::vector<std::string>{"BEGIN_TASK", "-", "\"my %23site\"", "unknown", "-", "-", "-"}))
        << lines[0];
    EXPECT_EQ(end, (std::vector<std::string>{"END_TASK", "-", "\"my %23site\"", "unknown", "-", "-", "-"})) << lines[1];

    const std::string ipc = box.data_dir() + "/IPC/";
    EXPECT_EQ(program_sandbox::read_file(ipc + "Version"), "Vantrel 6.4b5\n\n");
    for (const char* name : {"CloseWindowMessage", "CloseWindowTitle"}) {
        const std::string text = program_sandbox::read_file(ipc + name);
        EXPECT_TRUE(text.size() > 2 && text.ends_with("\n\n")) << name << ": " << text;
        EXPECT_EQ(text.find('{'), std::string::npos) << name << ": " << text;
    }
    // The task files (Task-<number>-Config and the rest) tell others about the run only while it
    // runs: a finished command-line run leaves none.
    std::vector<std::string> task_files;
    for (const auto& entry : fs::directory_iterator(ipc)) {
        const std::string name = entry.path().filename();
        if (std::regex_match(name, std::regex("Task-[0-9]+-.*"))) task_files.push_back(name);
    }
    EXPECT_EQ(task_files, std::vector<std::string>{});
}

// The file written for -wtcf is that configuration from its first line on: its header names it,
// as its config_name option does.
TEST(RunProgram, AWrittenConfigurationNamesItselfInItsHeader) {
    program_sandbox box;
    write_config(box, "site", "config_name site\n");
    const std::string copy = box.data_dir() + "/Configs/copy";
    const program_result r = box.run({"-rfcf", "site", "-wtcf", copy});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::vector<std::string> lines = lines_of(program_sandbox::read_file(copy));
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[1], "# Configuration: copy");
    bool named = false;
    for (const std::string& line : lines)
        named = named || std::regex_search(line, std::regex("^config_name +\"?copy\"? *$"));
    EXPECT_TRUE(named) << program_sandbox::read_file(copy).substr(0, 3000);
}

TEST(RunProgram, UpdateWaitsWhileAnotherProcessHoldsTheDatabaseLock) {
    program_sandbox box;
    write_config(box, "site", "config_name site\n");
    fs::create_directories(box.data_dir() + "/IPC");
    const std::string lock_path = box.data_dir() + "/IPC/site.wlock";
    // Close-on-exec: the program must not inherit (and so share) the holder's lock.
    int holder = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    const pid_t pid = box.start({"-rfcf", "site", "-cm", "ud"});
    ASSERT_GT(pid, 0);
    const std::string task_log = box.data_dir() + "/TaskLog";
    int status = 0;
    auto exited = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
    const bool begun = wait_until([&] { return program_sandbox::read_file(task_log).find("BEGIN_TASK") != std::string::npos; },
                                  std::chrono::seconds(60));
    // The kernel names the wait: a process blocked on a file lock.
    const bool waiting = begun && wait_until(
                                      [&] {
                                          return program_sandbox::read_file("/proc/" + std::to_string(pid) + "/wchan")
                                                     .find("lock") != std::string::npos;
                                      },
                                      std::chrono::seconds(30));
    const bool ended_early = exited();
    const std::string while_held = program_sandbox::read_file(task_log);
    close(holder);  // the update may go on now

    const bool ended = ended_early || wait_until(exited, std::chrono::seconds(60));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(begun) << while_held;
    EXPECT_TRUE(waiting) << "the update did not wait on the lock";
    EXPECT_FALSE(ended_early);
    EXPECT_EQ(while_held.find("ERROR"), std::string::npos) << while_held;
    ASSERT_TRUE(ended) << "the update did not go on once the lock was free";
    // With the lock, the update went on: a configuration without fields has no database to make.
    const std::string after = program_sandbox::read_file(task_log);
    EXPECT_NE(after.find("\tERROR\tcreate_database\tsite\t"), std::string::npos) << after;
}

}  // namespace
