// The lock file: taking it, refusing an unusable path, a second process waiting without using
// the CPU, and release when the holder dies, is destroyed or its context ends.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/error_trace.h"
#include "core/lock_file.h"
#include "scratch_directory.h"
#include "core_context.h"

namespace fs = std::filesystem;

namespace {

// A child process that locks the path once started, then writes one byte to its pipe. It is
// forked before the parent takes a lock of its own, so it holds no copy of that descriptor
// (a copy would keep the parent's lock alive after the parent closes it).
struct locking_child {
    pid_t pid = -1;
    int report = -1;  // read end: a byte arrives once the child holds the lock
    int go = -1;      // write end: a byte starts the child

    locking_child(core_test_context& ctx, const std::string& path, bool hold_forever, bool start_now = true) {
        int report_ends[2], go_ends[2];
        if (pipe(report_ends) != 0 || pipe(go_ends) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(report_ends[0]);
            close(go_ends[1]);
            char start = 0;
            if (read(go_ends[0], &start, 1) != 1) _exit(3);
            pi_lock_file lock(sstring(path.c_str()));
            char byte = lock.lock(ctx.t) && lock.locked() ? 'L' : 'E';
            if (write(report_ends[1], &byte, 1) != 1) _exit(2);
            if (hold_forever)
                for (;;) pause();
            _exit(0);
        }
        close(report_ends[1]);
        close(go_ends[0]);
        report = report_ends[0];
        go = go_ends[1];
        if (start_now) start();
    }
    void start() {
        char byte = 'g';
        EXPECT_EQ(write(go, &byte, 1), 1);
    }
    ~locking_child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (report >= 0) close(report);
        if (go >= 0) close(go);
    }
    // The byte the child wrote within the time, or 0 when none came.
    char wait_report(int milliseconds) {
        pollfd entry{report, POLLIN, 0};
        if (poll(&entry, 1, milliseconds) != 1) return 0;
        char byte = 0;
        return read(report, &byte, 1) == 1 ? byte : 0;
    }
};

// User plus system CPU time of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {  // fields 14 and 15 of the whole line
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

}  // namespace

TEST(LockFile, LockCreatesTheFileAndUnlockReleases) {
    core_test_context ctx;
    scratch_directory dir;
    std::string path = dir / "site.wlock";
    locking_child other(ctx, path, false, false);
    pi_lock_file lock(sstring(path.c_str()));
    EXPECT_FALSE(fs::exists(path));  // constructing touches nothing
    ASSERT_TRUE(lock.lock(ctx.t));
    EXPECT_TRUE(lock.locked());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);

    other.start();
    EXPECT_EQ(other.wait_report(300), 0) << "a second process got the lock while it was held";
    ASSERT_TRUE(lock.unlock(ctx.t));
    EXPECT_FALSE(lock.locked());
    EXPECT_EQ(other.wait_report(10000), 'L');
}

// Each holder's note replaces the last one whole, a shorter one included (no tail of the longer
// note is left after it), and a note is written only under the lock.
TEST(LockFile, TheHolderNoteReplacesTheLastOne) {
    core_test_context ctx;
    scratch_directory dir;
    std::string path = dir / "site.wlock";
    pi_lock_file lock(sstring(path.c_str()));
    lock.record_holder("not locked yet\n");
    ASSERT_TRUE(lock.lock(ctx.t));
    EXPECT_EQ(fs::file_size(path), 0u);
    for (const std::string note : {"task 12 (create_database, process 4242) since 17/Dec/2026 08:00:00\n",
                                   "task 3 (update)\n", "task 4 (update)\n", "", "task 56789 (expire_database)\n"}) {
        lock.record_holder(note);
        EXPECT_EQ(fs::file_size(path), note.size()) << note;
        EXPECT_EQ(lock.holder_note(), note.empty() ? note : note.substr(0, note.size() - 1));
    }
}

TEST(LockFile, UnusablePathRaisesWithoutWaiting) {
    core_test_context ctx;
    scratch_directory dir;
    std::string path = dir / "missing/site.wlock";
    pi_lock_file lock(sstring(path.c_str()));
    EXPECT_FALSE(lock.lock(ctx.t));
    EXPECT_FALSE(lock.locked());
    EXPECT_EQ(ctx.t->error_stream.str(), "Can't access lock file {PARAM1}");
    EXPECT_EQ(std::string(message_parameter(ctx.t, 1).view()), path);
    clear_error(ctx.t);
    EXPECT_FALSE(lock.unlock(ctx.t));
    EXPECT_EQ(std::string(error_message_text(ctx.t).view()).rfind("Can't unlock database file: ", 0), 0u);
}

// The waiting process sleeps in the kernel (its CPU time stays near zero) and goes on as soon
// as the holder is killed with -9.
TEST(LockFile, WaiterUsesNoCpuAndProceedsWhenTheHolderIsKilled) {
    core_test_context ctx;
    scratch_directory dir;
    std::string path = dir / "site.wlock";
    locking_child holder(ctx, path, true);
    ASSERT_EQ(holder.wait_report(10000), 'L');
    locking_child waiter(ctx, path, false);

    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it reach the wait
    long before = cpu_ticks(waiter.pid);
    EXPECT_EQ(waiter.wait_report(1000), 0) << "the waiter got the lock while it was held";
    long used = cpu_ticks(waiter.pid) - before;
    EXPECT_LE(used, 5) << "the waiter used " << used << " clock ticks in one second of waiting";

    kill(holder.pid, SIGKILL);
    waitpid(holder.pid, nullptr, 0);
    holder.pid = -1;
    EXPECT_EQ(waiter.wait_report(10000), 'L');
}

// A wait with a limit asks again until the limit: it gives up only once the limit has passed,
// and takes a lock freed meanwhile.
TEST(LockFile, LockWithinWaitsUpToItsLimit) {
    core_test_context ctx;
    scratch_directory dir;
    std::string path = dir / "site.wlock";
    locking_child holder(ctx, path, true);
    ASSERT_EQ(holder.wait_report(10000), 'L');
    pi_lock_file lock(sstring(path.c_str()));

    bool granted = true;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(lock.lock_within(ctx.t, 1, granted));
    EXPECT_FALSE(granted);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "gave up before the limit";

    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(holder.pid, SIGKILL);
        waitpid(holder.pid, nullptr, 0);
    });
    const bool asked = lock.lock_within(ctx.t, 60, granted);
    release.join();
    holder.pid = -1;
    ASSERT_TRUE(asked) << error_message_text(ctx.t).text();
    EXPECT_TRUE(granted);
    EXPECT_TRUE(lock.locked());
}

TEST(LockFile, DestroyingAndContextEndRelease) {
    core_test_context ctx;
    scratch_directory dir;
    std::string path = dir / "site.wlock";
    {
        locking_child other(ctx, path, false, false);
        auto lock = std::make_unique<pi_lock_file>(sstring(path.c_str()));
        ASSERT_TRUE(lock->lock(ctx.t));
        other.start();
        EXPECT_EQ(other.wait_report(300), 0);
        lock.reset();  // destroyed while locked
        EXPECT_EQ(other.wait_report(10000), 'L');
    }
    {
        locking_child other(ctx, path, false, false);
        auto context = std::make_unique<thread_struct>(&ctx.globals, &ctx.config);
        pi_lock_file* lock = set_context_lock_file(context.get(), 1, sstring(path.c_str()));
        ASSERT_EQ(context->database_lock_file, lock);
        ASSERT_TRUE(lock->lock(context.get()));
        other.start();
        EXPECT_EQ(other.wait_report(300), 0);
        context.reset();  // the context's end releases its locks
        EXPECT_EQ(other.wait_report(10000), 'L');
    }
}
