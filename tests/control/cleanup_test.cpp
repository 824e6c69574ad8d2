// Clean-up of temporary entries and of the task files of ended tasks, the hourly rhythm, and the
// server's two reasons to end itself.
#include "control/cleanup.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../core/scratch_directory.h"
#include "../core/test_context.h"
#include "run_program.h"
#include "config/config_types.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

// A process id above any the kernel hands out: never alive.
constexpr int64_t dead_pid = 0x3fffffff;

// The data directory points into a fresh scratch directory for the test's lifetime.
struct data_directory_fixture : ::testing::Test {
    // The order matters: scratch exists before the constructor body uses its path, and saved takes
    // the old setting before the body changes it. The destructor body restores the setting before
    // scratch is destroyed.
    scratch_directory scratch;
    test_context ctx;
    sstring saved = get_vorivirezirevav_dir();
    data_directory_fixture() {
        set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str()));
        // An EXPECT, because gtest's fatal assertions cannot be used in a constructor.
        EXPECT_TRUE(define_all_options(ctx.t)) << error_message_text(ctx.t).text();
        // One hour, set after the options are defined. The ages in the cases lie well to either
        // side of it.
        ctx.config.temporary_files_lifespan = 3600;
    }
    ~data_directory_fixture() override { set_vorivirezirevav_dir(saved); }

    // Creates a file below the data directory, with the directories leading to it, and returns its
    // full path.
    std::string make(const std::string& relative, const std::string& bytes = "x") {
        const std::string path = scratch / relative;
        fs::create_directories(fs::path(path).parent_path());
        put_file(path, bytes);
        return path;
    }
    // Moves a file's times into the past, so that a test need not wait for it to grow old.
    static void age(const std::string& path, int64_t seconds_ago) {
        const int64_t when = current_time_seconds() - seconds_ago;
        // utimes takes the access time first and the modification time second; both get the same
        // value.
        const timeval times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
        ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
    }
};

using TemporaryFiles = data_directory_fixture;

TEST_F(TemporaryFiles, EntriesOlderThanTheLifespanGoWithTheirContents) {
    const int64_t now = current_time_seconds();
    struct Case {
        std::string name;
        bool directory;
        bool kept;
    };
    // The age comes from the digits that begin the name, not from the file's times: all these
    // entries have just been made, yet those named for two hours ago go. 7200 seconds is beyond
    // the lifespan of 3600, 60 is within it.
    const Case cases[] = {
        {std::to_string(now - 7200) + "abc", false, false},  // two hours old
        {std::to_string(now - 7200), true, false},           // a tree goes whole
        {std::to_string(now - 60) + "xyz", false, true},     // a minute old
        {std::to_string(now - 60), true, true},
        {"nodigits", false, false},                          // counts as made in 1970
        {".hidden1", false, true},                           // never looked at
    };
    for (const Case& c : cases) {
        if (c.directory)
            make("TempConfigs/" + c.name + "/client/inner.cfg");
        else
            make("TempConfigs/" + c.name);
    }
    clean_temporary_directory(ctx.t, (scratch / "TempConfigs").c_str());
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    for (const Case& c : cases) EXPECT_EQ(fs::exists(scratch / ("TempConfigs/" + c.name)), c.kept) << c.name;
}

TEST_F(TemporaryFiles, MissingDirectoryIsNothingToDo) {
    clean_temporary_directory(ctx.t, (scratch / "TempConfigs").c_str());
    // An empty path is accepted like a directory that does not exist: neither raises an error.
    clean_temporary_directory(ctx.t, "");
    EXPECT_FALSE(ctx.t->error_flag);
}

TEST_F(TemporaryFiles, HousekeepingCleansOncePerHour) {
    // A name without leading digits counts as very old, so this entry is due at the first
    // clean-up. The picture directory 1000 is due as well, being dated 1000 seconds into 1970.
    const std::string first = make("TempConfigs/old-one");
    const std::string picture = make("WebServerRoot/TempImages/1000/client/chart.png");
    housekeeping(ctx.t, false);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(scratch / "WebServerRoot/TempImages/1000")) << "the server's temporary pictures";
    EXPECT_NE(ctx.globals.last_cleanup_time, 0);

    // This entry is due too, so its survival shows that no clean-up ran, not that it was too
    // young.
    const std::string second = make("TempConfigs/old-two");
    housekeeping(ctx.t, false);
    EXPECT_TRUE(fs::exists(second)) << "a second clean-up within the hour";

    // Moves the recorded time back to just over an hour ago, so the next call cleans again without
    // a wait.
    ctx.globals.last_cleanup_time -= 3601;
    housekeeping(ctx.t, false);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    EXPECT_FALSE(fs::exists(second));
}

using StaleTasks = data_directory_fixture;

TEST_F(StaleTasks, OnlyTheFilesOfEndedTasksGo) {
    // The test's own process id stands for an owner that is alive.
    const std::string mine = std::to_string(current_process_id());
    // Just beyond the grace period: files of this age may go, if nothing else keeps them.
    const int64_t old = stale_task_grace_seconds + 5;
    struct Case {
        const char* what;
        int number;
        std::string owner;    // the Owner file's bytes; empty = no owner recorded
        int64_t files_age;    // seconds since the task's files were last written
        int64_t result_age;   // the Result file's; -1 = none
        bool kept;
    };
    // A task's files go when its owner is gone and all of them are old. A living owner keeps even
    // old files (14), and one fresh Result keeps the whole set although the rest is old (15).
    // Without an Owner file the age alone decides (17).
    const Case cases[] = {
        {"owner gone, files old", 12, std::to_string(dead_pid) + "\n", old, -1, false},
        {"owner gone, result old too", 13, std::to_string(dead_pid) + "\n", old, old, false},
        {"owner alive, files old", 14, mine + "\n", old, old, true},
        {"owner gone, result just rewritten", 15, std::to_string(dead_pid) + "\n", old, 0, true},
        {"owner gone, files fresh", 16, std::to_string(dead_pid) + "\n", 0, -1, true},
        {"no owner recorded, files old", 17, "", old, -1, false},
    };
    std::vector<std::vector<std::string>> files;
    for (const Case& c : cases) {
        const std::string prefix = "IPC/Task-" + std::to_string(c.number) + "-";
        std::vector<std::string> paths;
        paths.push_back(make(prefix + "Exists", "EXISTS\n"));
        if (!c.owner.empty()) paths.push_back(make(prefix + "Owner", c.owner));
        paths.push_back(make(prefix + "Status", "50"));
        for (const std::string& path : paths) age(path, c.files_age);
        // Result is made after the loop that ages the other files and gets an age of its own, so
        // that it can be fresh beside old ones.
        if (c.result_age >= 0) {
            paths.push_back(make(prefix + "Result", "page"));
            age(paths.back(), c.result_age);
        }
        files.push_back(paths);
    }
    // Old and in the same directory, but not named as a task's file, so it has to stay.
    const std::string other = make("IPC/Terminate-not-a-task");
    age(other, old);

    delete_stale_task_files(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    // files[i] holds the paths made for cases[i]. Each path is checked, because a task's files
    // have to stay or go together.
    for (size_t i = 0; i < std::size(cases); ++i)
        for (const std::string& path : files[i]) EXPECT_EQ(fs::exists(path), cases[i].kept) << cases[i].what << ": " << path;
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(StaleTasks, MissingIpcDirectoryIsNothingToDo) {
    delete_stale_task_files(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
}

using ServerChecks = data_directory_fixture;

TEST_F(ServerChecks, TerminateFileEndsTheServerAndLeavesKilled) {
    make("IPC/Terminate");
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the tests. What the
    // child does to files is still visible here, which the next two checks rely on; changes to ctx
    // are not. The empty pattern accepts any error output.
    EXPECT_EXIT(housekeeping(ctx.t, true), ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(scratch / "IPC/Terminate"));
    EXPECT_EQ(file_bytes(scratch / "IPC/Killed"), "Killed\n");
}

TEST_F(ServerChecks, LostSupervisorEndsTheServer) {
    // A precondition of this test: the context of the fixture has to be the master one when
    // housekeeping runs.
    ASSERT_EQ(master_context.load(), ctx.t);
    // The id of a process that does not exist stands for a supervisor that has gone.
    ctx.config.master_process_id = std::to_string(dead_pid).c_str();
    EXPECT_EXIT(housekeeping(ctx.t, true), ::testing::ExitedWithCode(0), "");
}

TEST_F(ServerChecks, LiveSupervisorAndNoTerminateFileKeepItRunning) {
    // "0" keeps the server running although it names no living supervisor; the second value is a
    // process that is alive.
    for (const std::string& supervisor : {std::string("0"), std::to_string(current_process_id())}) {
        ctx.config.master_process_id = supervisor.c_str();
        // Called directly, without a child process: if housekeeping chose to exit here, the whole
        // test program would end with it.
        housekeeping(ctx.t, true);
        EXPECT_FALSE(ctx.t->error_flag) << supervisor;
    }
}

// Every process cleans up as it ends: here a run that fails at once still removes an old
// temporary configuration and the files of a task whose process is gone, and keeps those of a
// task whose process lives.
TEST(CleanupAtProcessEnd, ARunRemovesWhatHasEndedAndKeepsWhatLives) {
    program_sandbox box;
    const std::string data = box.data_dir();
    fs::create_directories(data + "/TempConfigs");
    fs::create_directories(data + "/IPC");
    // The leading 1000 dates this entry to 1970, so it is past any ordinary lifespan.
    put_file(data + "/TempConfigs/1000-old.cfg", "x");
    const std::string gone = data + "/IPC/Task-21-Owner", live = data + "/IPC/Task-22-Owner";
    put_file(gone, std::to_string(dead_pid) + "\n");
    // The live task belongs to the test process, which waits for the run below and so is alive
    // during its clean-up.
    put_file(live, std::to_string(current_process_id()) + "\n");
    // A minute beyond the grace period for both files, so the owner alone makes the difference
    // between them.
    const int64_t when = current_time_seconds() - stale_task_grace_seconds - 60;
    const timeval times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
    ASSERT_EQ(utimes(gone.c_str(), times), 0);
    ASSERT_EQ(utimes(live.c_str(), times), 0);

    // The named configuration does not exist, so the run ends with an error and the removals
    // checked below come from its clean-up at the end.
    const program_result result = box.run({"-rfcf", "nosuch", "-cm", "vs"});
    EXPECT_NE(result.exit_code, 0) << "the configuration is missing";
    EXPECT_FALSE(fs::exists(data + "/TempConfigs/1000-old.cfg"));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(live));
}

}  // namespace
