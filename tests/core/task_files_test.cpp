// Task files in the IPC directory and the claiming of task numbers, across threads and processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/task_files.h"
#include "platform/process.h"
#include "scratch_directory.h"
#include "core_context.h"

namespace fs = std::filesystem;

namespace {

// A data directory of the test's own for the duration of a test.
struct ipc_fixture : ::testing::Test {
    // Members are built in this order and destroyed in reverse, so the directory is removed only
    // after ctx is gone. The two saved values are taken at construction, before SetUp or a test
    // changes them.
    scratch_directory data;
    sstring saved_dir = get_vorivirezirevav_dir();
    int32_t saved_ceiling = task_number_ceiling;
    core_test_context ctx;
    void SetUp() override { set_vorivirezirevav_dir(sstring((data.path + "/").c_str())); }
    void TearDown() override {
        // The directory and the ceiling are global, so without this a later test would run with a
        // removed directory or with a ceiling of 1 or 64.
        set_vorivirezirevav_dir(saved_dir);
        task_number_ceiling = saved_ceiling;
    }
    std::string ipc(const std::string& name) const { return data.path + "/IPC/" + name; }
};

// Every "Exists" file holds "EXISTS\n"; the task's "Owner" file names the process that claimed it
// (one of several when children claimed).
void expect_exists_file(const std::string& path, const std::set<int64_t>& owners = {current_process_id()}) {
    EXPECT_EQ(file_bytes(path), "EXISTS\n") << path;
    // The path must end in "Exists": those six characters are cut off and replaced, so
    // "Task-5-Exists" leads to "Task-5-Owner".
    const std::string owner_path = path.substr(0, path.size() - std::string("Exists").size()) + "Owner";
    const std::string bytes = file_bytes(owner_path);
    bool named = false;
    // The whole content is compared, line feed included, so a process number that is only the
    // beginning of another does not match.
    for (int64_t owner : owners) named = named || bytes == std::to_string(owner) + "\n";
    EXPECT_TRUE(named) << owner_path << ": " << bytes;
}

}  // namespace

TEST(TaskFilePrefix, Numbers) {
    EXPECT_EQ(task_file_prefix(123), "Task-123-");
    EXPECT_EQ(task_file_prefix(0), "Task-0-");
    EXPECT_EQ(task_file_prefix(2147483647), "Task-2147483647-");
}

using TaskFiles = ipc_fixture;

TEST_F(TaskFiles, WriteAppendAndReplaceEndInOneLineFeed) {
    EXPECT_EQ(std::string(ipc_file_path("Status").view()), ipc("Status"));
    EXPECT_FALSE(ipc_file_exists(ctx.t, "Errors"));
    // The third argument appends and the fourth keeps failures quiet. The second call below
    // therefore adds a line, while put_ipc_file replaces the content.
    ASSERT_TRUE(write_ipc_file(ctx.t, "Errors", "first", true, false));  // makes IPC and the file
    ASSERT_TRUE(write_ipc_file(ctx.t, "Errors", "second", true, false));
    EXPECT_EQ(file_bytes(ipc("Errors")), "first\nsecond\n");
    EXPECT_TRUE(ipc_file_exists_str(ctx.t, sstring("Errors")));

    ASSERT_TRUE(put_ipc_file(ctx.t, "Errors", "replaced"));
    EXPECT_EQ(file_bytes(ipc("Errors")), "replaced\n");
    EXPECT_EQ(read_ipc_file(ctx.t, "Errors"), "replaced\n");
    ASSERT_TRUE(put_ipc_file_str(ctx.t, sstring("Status"), sstring("")));
    // Even empty content is written as one line feed.
    EXPECT_EQ(file_bytes(ipc("Status")), "\n");
    // No temporary file of the replacement stays behind.
    std::vector<std::string> names;
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    for (const auto& entry : fs::directory_iterator(data.path + "/IPC")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Errors", "Status"}));
}

TEST_F(TaskFiles, AnOpenIpcDirectoryIsClosedToOtherUsers) {
    // Task files hold requests with their cookies and form text.
    fs::create_directories(data.path + "/IPC");
    // The directory starts with mode 0755, so the write has to narrow one that exists already, not
    // just create new ones with tight permissions.
    fs::permissions(data.path + "/IPC", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
    ASSERT_TRUE(write_ipc_file(ctx.t, "Errors", "x", true, false));
    EXPECT_EQ(fs::status(data.path + "/IPC").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(TaskFiles, WriteFailuresAreReportedUnlessQuiet) {
    fs::create_directories(data.path + "/IPC/Result");  // a directory where the file should go
    // The quiet calls come first because error_flag stays set once put_ipc_file has raised its
    // error.
    EXPECT_FALSE(write_ipc_file(ctx.t, "Result", "x", false, true));
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_FALSE(write_ipc_file(ctx.t, "Result", "x", true, true));
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_FALSE(put_ipc_file(ctx.t, "Result", "x"));
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(ctx.t->error_stream.str(), "{ERROR_FILE_IS_DIRECTORY}");
}

TEST_F(TaskFiles, RenameReplacesTheTarget) {
    ASSERT_TRUE(put_ipc_file(ctx.t, "Task-7-Result-out", "new result"));
    ASSERT_TRUE(put_ipc_file(ctx.t, "Task-7-Result", "old result"));
    // Both names exist at this point, so the rename has to overwrite its target rather than
    // refuse.
    ASSERT_TRUE(rename_ipc_file(ctx.t, "Task-7-Result-out", "Task-7-Result"));
    EXPECT_EQ(file_bytes(ipc("Task-7-Result")), "new result\n");
    EXPECT_FALSE(ipc_file_exists(ctx.t, "Task-7-Result-out"));

    EXPECT_FALSE(rename_ipc_file_str(ctx.t, sstring("Task-7-Missing"), sstring("Task-7-Other")));
    EXPECT_EQ(ctx.t->error_stream.str(), "{ERROR_RENAME_FILE}");
    // The message parameters carry the full paths, source first, and not the short names passed
    // in.
    EXPECT_EQ(message_parameter(ctx.t, 1), ipc("Task-7-Missing").c_str());
    EXPECT_EQ(message_parameter(ctx.t, 2), ipc("Task-7-Other").c_str());
}

TEST_F(TaskFiles, ReadAndDeleteOfMissingFiles) {
    delete_ipc_file(ctx.t, "Nothing");  // raises nothing
    delete_ipc_file_str(ctx.t, sstring("Nothing"));
    EXPECT_FALSE(ctx.t->error_flag);

    ASSERT_TRUE(put_ipc_file(ctx.t, "Cancel", "CANCEL"));
    delete_ipc_file(ctx.t, "Cancel");
    EXPECT_FALSE(ipc_file_exists(ctx.t, "Cancel"));

    // The file was deleted just above, so every attempt fails; the caller gets an empty string
    // together with a raised error.
    sstring content = read_ipc_file_str(ctx.t, sstring("Cancel"));  // about a second of retries
    EXPECT_EQ(content, "");
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(ctx.t->error_stream.str(), "{ERROR_READ_FILE_MSG}");
    EXPECT_NE(error_message_text(ctx.t).find("No such file"), std::string::npos);
}

TEST_F(TaskFiles, ClaimKeepsAnExistingNumber) {
    // A number other than 0 counts as already claimed: the call succeeds without touching the
    // disk, so not even the IPC directory appears.
    ctx.t->task_number = 42;
    ASSERT_TRUE(claim_task_number(ctx.t));
    EXPECT_EQ(ctx.t->task_number, 42);
    EXPECT_FALSE(fs::exists(data.path + "/IPC"));  // nothing written
}

TEST_F(TaskFiles, ClaimWritesTheExistsFile) {
    ASSERT_TRUE(claim_task_number(ctx.t));
    int32_t number = ctx.t->task_number;
    EXPECT_GT(number, 0);
    expect_exists_file(ipc("Task-" + std::to_string(number) + "-Exists"));
}

// 50 threads claim at once from only 64 numbers, released together, over several rounds:
// clashes are certain, and the exclusive create must still give each thread its own number.
TEST_F(TaskFiles, ConcurrentThreadClaimsGetDistinctNumbers) {
    task_number_ceiling = 64;
    constexpr int claimers = 50, rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        // Each round needs the numbers free again, as 20 rounds of 50 claims would soon use up 64.
        // It also makes the threads race to create the directory.
        fs::remove_all(data.path + "/IPC");
        // Each thread writes only its own element of these presized vectors, so no lock is needed;
        // they are read after the joins.
        std::vector<int32_t> numbers(claimers, 0);
        std::vector<std::string> failures(claimers);
        std::atomic<int> ready{0};
        {
            std::vector<std::thread> threads;
            for (int i = 0; i < claimers; ++i)
                threads.emplace_back([&, i] {
                    // Each claimer has its own task number and error stream and shares only the
                    // globals and the configuration.
                    thread_struct t(&ctx.globals, &ctx.config);
                    // The counter serves as a barrier: threads spin until the 50th has arrived,
                    // then all claim at nearly the same moment.
                    ready.fetch_add(1);
                    while (ready.load() < claimers) std::this_thread::yield();
                    if (!claim_task_number(&t)) failures[i] = t.error_stream.str();
                    numbers[i] = t.task_number;
                });
            for (std::thread& thread : threads) thread.join();
        }
        for (const std::string& failure : failures) ASSERT_EQ(failure, "");
        std::set<int32_t> distinct(numbers.begin(), numbers.end());
        // The set drops duplicates, so a size of 50 means that no two threads got the same number.
        ASSERT_EQ(distinct.size(), static_cast<size_t>(claimers)) << "round " << round;
        // One thread left at 0 would still pass the size check, so 0 is ruled out separately.
        ASSERT_EQ(distinct.count(0), 0u);
        for (int32_t number : distinct) {
            EXPECT_LE(number, 64);
            expect_exists_file(ipc("Task-" + std::to_string(number) + "-Exists"));
        }
    }
}

// The same across processes: 25 processes, started together, claim 2 numbers each from 64,
// over several rounds.
TEST_F(TaskFiles, ConcurrentProcessClaimsGetDistinctNumbers) {
    task_number_ceiling = 64;
    for (int round = 0; round < 5; ++round) {
        fs::remove_all(data.path + "/IPC");
        constexpr int processes = 25, claims_each = 2;
        // pipe_ends carries the claimed numbers to the parent; go carries no data and serves only
        // as the starting signal.
        int pipe_ends[2], go[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < processes; ++p) {
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(pipe_ends[0]);
                // The read below sees the end of the pipe only when every write end is closed. A
                // child that kept its inherited copy would block itself and the others forever.
                close(go[1]);
                char byte;
                if (read(go[0], &byte, 1) != 0) _exit(3);  // the parent closing its end starts all
                for (int c = 0; c < claims_each; ++c) {
                    // A claim keeps a number that is already set, so without this reset the second
                    // claim would return the first number again.
                    ctx.t->task_number = 0;
                    // A failed claim is sent as 0, which the parent rejects after counting the
                    // numbers.
                    int32_t number = claim_task_number(ctx.t) ? ctx.t->task_number : 0;
                    // POSIX keeps pipe writes this small whole, so numbers from different children
                    // cannot mix.
                    if (write(pipe_ends[1], &number, sizeof number) != sizeof number) _exit(2);
                }
                // Leaving with _exit skips the fixture's destructors, which would otherwise remove
                // the directory the other processes still use, and keeps the child from running
                // further tests.
                _exit(0);
            }
            children.push_back(child);
        }
        // The parent must give up its own write end, or its read loop would never reach the end of
        // the pipe after the last child exits.
        close(pipe_ends[1]);
        close(go[0]);
        // This close releases all the children at once, so it has to come after the last fork.
        close(go[1]);
        std::vector<int32_t> numbers;
        int32_t number;
        while (read(pipe_ends[0], &number, sizeof number) == sizeof number) numbers.push_back(number);
        close(pipe_ends[0]);
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // Exit status 2 means a number could not be written to the pipe, 3 that the wait for
            // the start went wrong.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        ASSERT_EQ(numbers.size(), static_cast<size_t>(processes * claims_each));
        std::set<int32_t> distinct(numbers.begin(), numbers.end());
        ASSERT_EQ(distinct.size(), numbers.size()) << "round " << round;
        EXPECT_EQ(distinct.count(0), 0u);
        // The parent does not know which child claimed which number, so any child's process number
        // is accepted as owner. The files outlive the children, so they can be checked after the
        // wait.
        const std::set<int64_t> owners(children.begin(), children.end());
        for (int32_t n : distinct) expect_exists_file(ipc("Task-" + std::to_string(n) + "-Exists"), owners);
    }
}

TEST_F(TaskFiles, ClaimFailsWhenEveryNumberIsTaken) {
    task_number_ceiling = 1;
    ASSERT_TRUE(claim_task_number(ctx.t));
    EXPECT_EQ(ctx.t->task_number, 1);
    // A second context is needed because ctx.t already holds number 1 and would simply keep it.
    // With a ceiling of 1 nothing is left, and the number stays 0.
    core_test_context other;
    EXPECT_FALSE(claim_task_number(other.t));
    EXPECT_EQ(other.t->task_number, 0);
    EXPECT_EQ(other.t->error_stream.str(), "{ERROR_CREATE_FILE_REASON}");
}

// Every file of the ended task goes, however many it has; files of a task whose number only
// begins with the same digits, and other IPC files, stay.
TEST_F(TaskFiles, DeleteTaskFilesTakesEveryFileOfTheTaskOnly) {
    for (const char* part : {"Config", "Exists", "Owner", "Status", "Result", "Result-out", "Cancel"})
        ASSERT_TRUE(put_ipc_file(ctx.t, ("Task-7-" + std::string(part)).c_str(), part));
    // "Task-70-Config" would be caught by a match on "Task-7" without the closing dash, and
    // "Task-17-Status" by a search for "7-" anywhere in the name.
    for (const char* other : {"Task-70-Config", "Task-17-Status", "Version"})
        ASSERT_TRUE(put_ipc_file(ctx.t, other, other));
    delete_task_files(7);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(data.path + "/IPC")) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Task-17-Status", "Task-70-Config", "Version"}));
    delete_task_files(7);  // nothing left of it: nothing happens
    delete_task_files(8);
}
