// Safe update: the working copy beside the database directory, and the swap that puts it in place.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "database/services.h"
#include "platform/files.h"

namespace {

ino_t inode_of(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

// The hidden names under which previous databases of "db" are being removed: ".db__old." and
// twelve hexadecimal digits.
std::vector<std::string> removals_in(const std::string& parent) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(parent)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".db__old.") && name.size() == 21) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct safe_update_fixture : ::testing::Test {
    scratch_directory scratch;
    test_context ctx;
    std::string database;
    void SetUp() override {
        ASSERT_TRUE(define_all_options(ctx.t)) << error_message_text(ctx.t).text();
        load_default_config(ctx.t);
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
        database = scratch / "db";
        std::filesystem::create_directories(database + "/hits_xrefgroup0");
        put_file(database + "/config", "config text");
        put_file(database + "/hits_xrefgroup0/db0", "segment");
        put_file(database + "/RawSessionData", "sessions");
    }
    // The option and its working setting name the same directory.
    std::string option() {
        const std::string text = get_string_option(ctx.t, "database_directory", 0);
        EXPECT_EQ(text, std::string(ctx.config.database_directory.view()));
        return text;
    }
};

TEST_F(safe_update_fixture, CopyLinksReplacedFilesCopiesAppendedOnesAndStartsFresh) {
    // A copy left by a failed run: its extra files must not come back.
    std::filesystem::create_directories(database + "__su");
    put_file(database + "__su/db0_buf3_cmplt", "stale buffer");
    ctx.config.database_directory = sstring(std::string_view(database + "/"));

    begin_safe_update(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    const std::string copy = database + "__su";
    EXPECT_EQ(option(), copy);
    EXPECT_FALSE(exists(copy + "/db0_buf3_cmplt"));
    EXPECT_EQ(file_bytes(copy + "/hits_xrefgroup0/db0"), "segment");
    // Replaced files share the inode; a file appended in place must not.
    EXPECT_EQ(inode_of(copy + "/config"), inode_of(database + "/config"));
    EXPECT_EQ(inode_of(copy + "/hits_xrefgroup0/db0"), inode_of(database + "/hits_xrefgroup0/db0"));
    EXPECT_NE(inode_of(copy + "/RawSessionData"), inode_of(database + "/RawSessionData"));
    EXPECT_EQ(file_bytes(copy + "/RawSessionData"), "sessions");
    // Appending to the copy's session data leaves the database's alone.
    put_file(copy + "/RawSessionData", "sessions+more");
    EXPECT_EQ(file_bytes(database + "/RawSessionData"), "sessions");
}

TEST_F(safe_update_fixture, ACopyForABuildAnewHoldsOnlyWhatAnEraseLeaves) {
    std::filesystem::create_directories(database + "/hits_xrefgroup1");
    std::filesystem::create_directories(database + "/SessionsCache/x");
    std::filesystem::create_directories(database + "/notes/empty");
    for (const char* name : {"items_dbfield0", "hierarchy_dbfield0", "seendata", "info", "lastoperation",
                             "hits_xrefgroup1/db4", "hits_xrefgroup1/db4_buf_cmplt", "SessionsCache/x/page",
                             "foreign.txt", "hits_xrefgroup0/mine.txt", "notes/a"})
        put_file(database + "/" + name, "x");
    std::filesystem::remove(database + "/RawSessionData");
    std::filesystem::create_directories(database + "/RawSessionData");
    put_file(database + "/RawSessionData/7", "session");
    put_file(database + "/RawSessionData/readme", "kept");
    ctx.config.database_directory = sstring(std::string_view(database));

    begin_safe_update(ctx.t, false);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    const std::string copy = database + "__su";
    EXPECT_EQ(option(), copy);
    for (const char* left_out : {"config", "items_dbfield0", "hierarchy_dbfield0", "seendata", "info",
                                 "lastoperation", "hits_xrefgroup0/db0", "RawSessionData/7", "hits_xrefgroup1",
                                 "SessionsCache"})
        EXPECT_FALSE(exists(copy + "/" + left_out)) << left_out;
    for (const char* kept : {"foreign.txt", "hits_xrefgroup0/mine.txt", "notes/a", "RawSessionData/readme"}) {
        EXPECT_EQ(inode_of(copy + "/" + kept), inode_of(database + "/" + kept)) << kept;
    }
    EXPECT_TRUE(std::filesystem::is_directory(copy + "/notes/empty"));  // a directory of its own, kept
    // The database itself is untouched.
    EXPECT_EQ(file_bytes(database + "/hits_xrefgroup0/db0"), "segment");
    EXPECT_EQ(file_bytes(database + "/RawSessionData/7"), "session");
}

TEST_F(safe_update_fixture, FinishPutsTheCopyInPlaceAndRemovesOldLeftovers) {
    std::filesystem::create_directories(database + "__old");
    put_file(database + "__old/junk", "left by an interrupted run");
    ctx.config.database_directory = sstring(std::string_view(database));

    begin_safe_update(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    const std::string copy = database + "__su";
    put_file(copy + "/config.tmp", "x");
    std::filesystem::rename(copy + "/config.tmp", copy + "/config");  // an atomic rewrite
    put_file(copy + "/seendata", "new");

    finish_safe_update(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    EXPECT_EQ(option(), database);
    EXPECT_EQ(file_bytes(database + "/config"), "x");
    EXPECT_EQ(file_bytes(database + "/seendata"), "new");
    EXPECT_EQ(file_bytes(database + "/hits_xrefgroup0/db0"), "segment");
    EXPECT_FALSE(exists(copy));
    // The previous database goes in the background.
    wait_for_background_deletions();
    EXPECT_FALSE(exists(database + "__old"));
    EXPECT_EQ(removals_in(scratch.path), std::vector<std::string>{});
}

// The run does not wait for the previous database to go: its removal goes on after the run has
// ended, under a name no later run uses. A removal cut short is taken up by the next finish; one
// under way is left to its remover; names that are not such removals stay.
TEST_F(safe_update_fixture, PreviousDatabasesAreRemovedAfterTheRunUnderNamesOfTheirOwn) {
    const std::string cut_short = scratch / ".db__old.0123456789ab";
    const std::string under_way = scratch / ".db__old.ba9876543210";
    for (const std::string& tree : {cut_short, under_way}) {
        std::filesystem::create_directories(tree + "/hits_xrefgroup0");
        put_file(tree + "/hits_xrefgroup0/db0", "an earlier database");
    }
    const std::vector<std::string> not_removals = {"db__old.0123456789ab", ".db__old.01234", ".db__old.0123456789abc",
                                                   ".dbx__old.0123456789ab"};
    for (const std::string& name : not_removals) std::filesystem::create_directories(scratch / name);
    const int held = ::open(under_way.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as its remover holds it
    ctx.config.database_directory = sstring(std::string_view(database));

    wait_for_background_deletions();  // the child gets none of this process's threads
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        begin_safe_update(ctx.t);
        put_file(database + "__su/seendata", "new");
        finish_safe_update(ctx.t);
        // What the program's end does before its quick exit: the removers are started by then,
        // and it waits for none of them.
        wait_for_background_deletion_threads();
        _exit(ctx.t->error_flag ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(file_bytes(database + "/seendata"), "new");
    EXPECT_FALSE(exists(database + "__su"));
    // The previous database and the one cut short go; the one under way is left to its remover.
    for (const std::string& name : removals_in(scratch.path)) {
        if (scratch / name != under_way) {
            EXPECT_TRUE(removed_once_done(scratch / name)) << name;
        }
    }
    EXPECT_EQ(removals_in(scratch.path), std::vector<std::string>{".db__old.ba9876543210"});
    EXPECT_FALSE(exists(database + "__old"));
    EXPECT_EQ(file_bytes(under_way + "/hits_xrefgroup0/db0"), "an earlier database");
    ::close(held);  // its remover was killed

    begin_safe_update(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    finish_safe_update(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    wait_for_background_deletions();
    EXPECT_EQ(removals_in(scratch.path), std::vector<std::string>{});
    for (const std::string& name : not_removals) EXPECT_TRUE(exists(scratch / name)) << name;
    EXPECT_EQ(file_bytes(database + "/seendata"), "new");
}

// Where directories cannot be exchanged, the finish moves the database aside before anything
// else: killed at any changing step of it, the run leaves the old database whole, in place or
// as "__old" for the next start to put back, or the new one in place.
TEST_F(safe_update_fixture, FinishWithoutExchangeLosesNoDatabaseWhereverItIsKilled) {
    for (int step = 1;; ++step) {
        SCOPED_TRACE(step);
        const std::string at = scratch / ("step" + std::to_string(step));
        std::filesystem::create_directories(at);
        std::filesystem::copy(database, at + "/db", std::filesystem::copy_options::recursive);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ctx.config.database_directory = sstring(std::string_view(at + "/db"));
            begin_safe_update(ctx.t);
            put_file(at + "/db__su/seendata", "new");
            fail_next_file_operations(file_operation::rename, 1, EINVAL);  // no exchange here
            kill_at_file_operation(step);
            finish_safe_update(ctx.t);
            wait_for_background_deletions();  // what the process's end does; _exit skips it
            _exit(ctx.t->error_flag ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const bool old_in_place = exists(at + "/db/config") && !exists(at + "/db/seendata");
        const std::string old = old_in_place ? at + "/db" : at + "/db__old";
        const bool new_in_place = exists(at + "/db/seendata");
        if (!new_in_place) {
            EXPECT_EQ(file_bytes(old + "/config"), "config text");
            EXPECT_EQ(file_bytes(old + "/hits_xrefgroup0/db0"), "segment");
            EXPECT_EQ(file_bytes(old + "/RawSessionData"), "sessions");
        }
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_TRUE(new_in_place);
            break;
        }
        ASSERT_LT(step, 50) << "the finish never ends";
    }
}

TEST_F(safe_update_fixture, NamesComeFromTheFinalComponentOnly) {
    // "__su" in an earlier component stays; a trailing slash gives the same names.
    const std::string parent = scratch / "x__su";
    std::filesystem::create_directories(parent);
    const std::string nested = parent + "/db";
    std::filesystem::rename(database, nested);
    for (const std::string& given : {nested, nested + "/"}) {
        SCOPED_TRACE(given);
        ctx.config.database_directory = sstring(std::string_view(given));
        begin_safe_update(ctx.t);
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
        EXPECT_EQ(option(), nested + "__su");
        finish_safe_update(ctx.t);
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
        EXPECT_EQ(option(), nested);
        EXPECT_EQ(file_bytes(nested + "/config"), "config text");
        EXPECT_FALSE(exists(nested + "__su"));
    }
}

TEST_F(safe_update_fixture, FinishOutsideACopyIsRefused) {
    ctx.config.database_directory = sstring(std::string_view(database));
    finish_safe_update(ctx.t);
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(file_bytes(database + "/config"), "config text");
}

}  // namespace
