// The database directory: its config and info files, opening, and erasing only database files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/default_config.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "database/database_directory.h"
#include "database/database_state.h"
#include "database/services.h"

namespace {

// These tests call the directory functions in-process on a scratch directory instead of running
// the program. The fixture loads the default options and points the shared database state at that
// directory. A test then places files or sets state, makes the call, checks the thread's error
// flag and inspects what is on disk or in memory. Existence is asked of the path itself without
// following links, so a symbolic link counts as present whatever its target.
bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

struct directory_fixture : ::testing::Test {
    scratch_directory scratch;
    test_context ctx;
    thread_struct* t = ctx.t;
    std::string database;
    // Runs before each test. The options are defined before their defaults are loaded, and the
    // directory in the shared state ends in a slash, while the database member used to build paths
    // here does not.
    void SetUp() override {
        ASSERT_TRUE(define_all_options(t)) << error_message_text(t).text();
        load_default_config(t);
        ASSERT_FALSE(t->error_flag) << error_message_text(t).text();
        database = scratch / "db";
        std::filesystem::create_directories(database);
        ctx.globals.database->directory = sstring(std::string_view(database + "/"));
    }
    // Returns the raised error text, or an empty string if there was none, and clears the error so
    // that the test can go on with a clean flag. In the assertions it is streamed, so it runs only
    // when they fail.
    std::string error() {
        std::string raised = t->error_flag ? t->error_stream.str() : std::string();
        clear_error(t);
        return raised;
    }
};

TEST_F(directory_fixture, ConfigHoldsTheShapeOptionsInTableOrder) {
    write_database_config(t);
    ASSERT_FALSE(t->error_flag) << error();
    const std::string text = file_bytes(database + "/config");
    size_t at = 0;
    for (const char* line : {"\nnds 10 \n", "\nch f \n", "\ncpv t \n", "\ncb f \n", "\ncv f \n"}) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << text;
        // Advances by one character, not by the length of the match. Each pattern begins and ends
        // with a newline, and the newline ending one line is also the one that begins the next, so
        // skipping the whole match would miss an option on the following line.
        at = found + 1;
    }
    for (const char* absent : {"database_directory", "dd ", "verbose"}) EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

TEST_F(directory_fixture, ConfigReadBackWinsOverTheConfiguration) {
    ctx.config.count_visitors = false;
    write_database_config(t);
    ASSERT_FALSE(t->error_flag) << error();
    std::string text = file_bytes(database + "/config");
    // Both texts are 7 characters long. If the option were missing, find would return npos and
    // replace would throw, so the test cannot pass on an unedited file.
    text.replace(text.find("nds 10 "), 7, "nds 20 ");
    put_file(database + "/config", text);
    read_database_config(t);
    ASSERT_FALSE(t->error_flag) << error();
    EXPECT_EQ(ctx.globals.database_buffers.segment_count, 20);
}

TEST_F(directory_fixture, ConfigNamingAnyOtherOptionIsRefused) {
    put_file(database + "/config", "nds 10 \nsecurity_mode none \n");
    read_database_config(t);
    // The prefix compared is the 30 characters of the error's name with its braces; the rest of
    // the message is left open.
    EXPECT_EQ(error().substr(0, 30), "{ERROR_DATABASE_CONFIG_OPTION}");
    EXPECT_NE(ctx.config.security_mode, "none");
}

TEST_F(directory_fixture, InfoQuotesNamesSoTheyCannotBreakTheLine) {
    // Holds a quote, a space, a hash sign, a line break followed by text that looks like another
    // info entry, and %41, which a reader of percent escapes would turn into A if the percent sign
    // itself were not escaped.
    const std::string names = "a\"b #c\nprocessed_filenames \"x\" %41";
    ctx.globals.database->processed_filenames = sstring(std::string_view(names));
    write_database_info(t);
    ASSERT_FALSE(t->error_flag) << error();
    const std::string text = file_bytes(database + "/info");
    EXPECT_EQ(text.rfind("processed_filenames \"", 0), 0u);
    // One newline in the whole file means that the line break inside the value was not written as
    // such.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    // Emptied first, so the value compared below can only have come from the file.
    ctx.globals.database->processed_filenames = sstring();
    read_database_info(t);
    ASSERT_FALSE(t->error_flag) << error();
    EXPECT_EQ(std::string(ctx.globals.database->processed_filenames.view()), names);
}

TEST_F(directory_fixture, EraseRemovesDatabaseFilesOnly) {
    std::filesystem::create_directories(database + "/hits_xrefgroup0");
    std::filesystem::create_directories(database + "/RawSessionData");
    std::filesystem::create_directories(database + "/SessionsCache/x");
    // The config file marks the directory as a database, without which nothing would be erased.
    // Foreign names stand beside database names at the top level, in a group directory and among
    // the raw sessions.
    for (const char* name : {"config", "info", "seendata", "items_dbfield0", "hierarchy_dbfield0", "lastoperation",
                             "foreign.txt", "hits_xrefgroup0/db0", "hits_xrefgroup0/db0_buf_cmplt",
                             "hits_xrefgroup0/mine.txt", "RawSessionData/12", "RawSessionData/notes",
                             "SessionsCache/x/SessionsInfo", "SessionsCache/x/page"})
        put_file(database + "/" + name, "x");
    // A link named like a group directory is not followed.
    const std::string elsewhere = scratch / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    put_file(elsewhere + "/db0", "keep");
    std::filesystem::create_directory_symlink(elsewhere, database + "/hits_xrefgroup1");

    erase_database(t);
    ASSERT_FALSE(t->error_flag) << error();
    for (const char* gone : {"config", "info", "seendata", "items_dbfield0", "hierarchy_dbfield0", "lastoperation",
                             "hits_xrefgroup0/db0", "hits_xrefgroup0/db0_buf_cmplt", "RawSessionData/12",
                             "SessionsCache"})
        EXPECT_FALSE(exists(database + "/" + gone)) << gone;
    // The link itself stays as well as its target: exists looks at the link, and the last check
    // reads the file behind it.
    for (const char* kept : {"foreign.txt", "hits_xrefgroup0/mine.txt", "RawSessionData/notes", "hits_xrefgroup1"})
        EXPECT_TRUE(exists(database + "/" + kept)) << kept;
    EXPECT_EQ(file_bytes(elsewhere + "/db0"), "keep");
}

TEST_F(directory_fixture, EraseLeavesADirectoryThatHoldsNoDatabase) {
    // The name alone would qualify for erasing, so only the absent config file protects it.
    put_file(database + "/items_dbfield0", "not ours: no config beside it");
    erase_database(t);
    ASSERT_FALSE(t->error_flag) << error();
    EXPECT_TRUE(exists(database + "/items_dbfield0"));

    std::filesystem::remove_all(database);
    erase_database(t);  // a missing directory: nothing happens
    EXPECT_FALSE(t->error_flag) << error();
}

// Erasing for a directory made again at once keeps only an empty directory that would come back
// the same (this user's, with the mode of the permissions option): the copy a rebuild has just
// made. One of another mode, or one that held a database, goes, as it does without made_again.
TEST_F(directory_fixture, EraseForADirectoryMadeAgainKeepsOnlyAFreshEmptyOne) {
    const uint32_t permissions = static_cast<uint32_t>(t->config->database_directory_permissions);
    // stays is true only for the first case; each of the others changes one condition from it and
    // must lose the directory.
    struct erase_case {
        const char* name;
        uint32_t mode;      // 0: made the way a new directory is
        bool holds_config;  // a database to erase
        bool made_again;
        bool stays;
    };
    for (const erase_case& c : {erase_case{"fresh", 0, false, true, true}, erase_case{"fresh, plain erase", 0, false, false, false},
                                erase_case{"other mode", 0700, false, true, false},
                                erase_case{"held a database", 0, true, true, false}}) {
        std::filesystem::remove_all(database);
        ASSERT_TRUE(make_directory_path(t, database.c_str(), true, permissions)) << error();
        // Sets the mode exactly, without the process's umask. The case needs a permissions option
        // that does not itself produce 0700, or the directory would count as fresh.
        if (c.mode) std::filesystem::permissions(database, static_cast<std::filesystem::perms>(c.mode));
        if (c.holds_config) put_file(database + "/config", "x");
        erase_database(t, c.made_again);
        ASSERT_FALSE(t->error_flag) << c.name << ": " << error();
        EXPECT_EQ(exists(database), c.stays) << c.name;
        EXPECT_FALSE(exists(database + "/config")) << c.name;
    }
}

// No items have been added since the fixture was set up, so the call must return before it writes
// even the config and info files.
TEST_F(directory_fixture, WriteItemTablesWritesNothingWhenNothingChanged) {
    write_item_tables(t);
    ASSERT_FALSE(t->error_flag) << error();
    EXPECT_FALSE(exists(database + "/config"));
    EXPECT_FALSE(exists(database + "/info"));
}

}  // namespace
