// One run's parts called directly: the task log and last-operation record, the action e-mails,
// the database lock and the mending of an interrupted safe update, the choice of the database
// action, the database connection, the configuration's filters and the view output.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/database_field_info.h"
#include "config/default_config.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/post_config.h"
#include "config/read_config_file.h"
#include "control/control_state.h"
#include "control/do_commands.h"
#include "control/progress_bar.h"
#include "control/task_log.h"
#include "control/view_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/lock_file.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "database/database_state.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "logproc/logproc_state.h"
#include "report_pages/report_pages_state.h"

namespace fs = std::filesystem;

namespace {

// A task with every option and the built-in defaults, working in a data directory of its own.
struct run_context {
    // Members are built from top to bottom and destroyed in reverse, so scratch comes first: the
    // directory exists before anything works in it and outlasts ctx.
    scratch_directory scratch;
    // Read before the constructor body sets the new data directory, so it holds whatever was
    // current before. In a nested context that is the outer context's directory.
    sstring saved_data_directory = get_vorivirezirevav_dir();
    test_context ctx;
    // The pointer and the two references below lead into ctx, which therefore has to stay declared
    // above them.
    thread_struct* t = ctx.t;
    config_struct& config = ctx.config;
    globals_struct& globals = ctx.globals;

    // Expectations made here use EXPECT, because ASSERT returns from the enclosing function in a
    // way a constructor does not allow. Options are defined first, then given their defaults, and
    // then the configuration is named "site", the name on which database() and the IPC/site.wlock
    // paths in the tests rely.
    run_context() {
        set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str()));
        EXPECT_TRUE(define_all_options(t)) << error_message_text(t);
        EXPECT_TRUE(load_default_config(t)) << error_message_text(t);
        read("cn site");
    }
    // Runs before the members are destroyed, so the data directory no longer points into scratch
    // when scratch goes away.
    ~run_context() { set_vorivirezirevav_dir(saved_data_directory); }

    // Option words as the run's own internal text, then the settings copied.
    void read(const std::string& text) {
        parse_config_cstring(t, text.c_str(), "(test)", CONFIG_MODE_INTERNAL);
        copy_config_to_settings(t);
        // A failed ASSERT leaves this function alone, not the test that called it; the test is
        // marked as failed but goes on with its next statement. The same holds for add_fields().
        ASSERT_FALSE(t->error_flag) << error_message_text(t);
    }
    // A log field and a database field of each name, and their item tables.
    void add_fields(std::initializer_list<const char*> names) {
        // Both lists grow in the same order, so the first name given becomes field 0, the number
        // the filter tests use for "page".
        for (const char* name : names) {
            auto log_field = std::make_unique<log_field_info>(&globals, &config);
            log_field->set_log_field(name, "page", 0, 0, "/?", true, true, false, false);
            append_log_field(t, std::move(log_field));
            auto database_field = std::make_unique<database_field_info>(&globals, &config);
            database_field->name = name;
            append_database_field(t, std::move(database_field));
        }
        // Called after the loop, when every field is in place, because the item tables are made
        // for the fields known at this point. Names are therefore passed in one call.
        init_items(t);
        ASSERT_FALSE(t->error_flag) << error_message_text(t);
    }
    std::string path(const std::string& name) const { return scratch.path + "/" + name; }
    // Has no trailing slash, so a test can append "__old" or "__su" to get the sibling directories
    // of a safe update as well as "/config" for a file inside.
    std::string database() const { return path("Databases/site"); }
    // The token of the pending error as raised ("" when none), then the error is gone.
    std::string take_error() {
        // The text is copied out before clear_error() runs. It is the unexpanded token, such as
        // "{ERROR_NO_DATABASE_FIELDS}", so comparisons do not depend on the wording of a message.
        // Clearing also lets one context serve for several calls that each raise an error.
        std::string raised = t->error_flag ? t->error_stream.str() : std::string();
        clear_error(t);
        return raised;
    }
    std::string param(int n) {
        // Reads PARAM1, PARAM2 and so on, the language variables an error message is filled from.
        // They can still be read after take_error().
        return std::string(get_language_variable(t, ("PARAM" + std::to_string(n)).c_str()).view());
    }
};

// Counts a line when its line feed is found and drops whatever follows the last one: "a\nb" gives
// just "a". A test that expects one line thus also checks that the line was ended.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Whether another open file can take the lock right now.
bool lock_is_free(const std::string& path) {
    // Opened without O_CREAT, so probing never makes the lock file. A file that is missing gives
    // false, just like one that is held; where that difference matters, check that the file exists
    // first.
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    // An flock lock belongs to the open file, not to the process, so this second open conflicts
    // with a lock the same test process holds through another descriptor. LOCK_NB makes the call
    // fail at once instead of waiting. If the lock is obtained, closing the descriptor gives it up
    // again.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// ---- Task log ----

TEST(TaskLog, LineLayoutAndFieldQuoting) {
    test_context ctx;
    struct Case {
        const char* name;
        // Six values, in the order in which they follow the kind of line: action, configuration,
        // client host, two that are empty in these cases, and the description. They are passed on
        // as a bare pointer without a count, so each case has to list all six.
        std::vector<const char*> values;
        const char* fields;  // what follows the date and time
    };
    // Together the cases fix the quoting: an empty value becomes "-", a value with white space is
    // put in double quotes, and number signs, quotes, tabs and line feeds become %23, %22, %09 and
    // %0A. A value such as a#b"c is escaped but gets no surrounding quotes, since it has no white
    // space.
    const Case cases[] = {
        {"command-line begin", {"update_database", "site", "unknown", "", "", ""},
         "BEGIN_TASK\tupdate_database\tsite\tunknown\t-\t-\t-\t\n"},
        {"empty action", {"", "site", "unknown", "", "", ""}, "BEGIN_TASK\t-\tsite\tunknown\t-\t-\t-\t\n"},
        {"blank in the name", {"view_statistics", "my site", "h", "", "", ""},
         "BEGIN_TASK\tview_statistics\t\"my site\"\th\t-\t-\t-\t\n"},
        {"number sign and quote", {"vs", "a#b\"c", "h", "", "", ""}, "BEGIN_TASK\tvs\ta%23b%22c\th\t-\t-\t-\t\n"},
        {"description as seventh field", {"ud", "site", "h", "", "", "Processed 5 log entries"},
         "BEGIN_TASK\tud\tsite\th\t-\t-\t\"Processed 5 log entries\"\t\n"},
        // A value can never add a field or a line of its own.
        {"tab and line end inside", {"ud", "site", "h", "", "", "one\ttwo\nERROR"},
         "BEGIN_TASK\tud\tsite\th\t-\t-\t\"one%09two%0AERROR\"\t\n"},
    };
    const std::regex date_time(R"(^\d{4}/\d{2}/\d{2}\t\d{2}:\d{2}:\d{2}\t)");
    for (const Case& c : cases) {
        // The time is 400 days after the start of 1970, which is 5 February 1971 in UTC. The date
        // is matched by its shape alone, so the time zone of the machine does not matter.
        const sstring line = task_log_line(ctx.t, 86400 * 400, "BEGIN_TASK", c.values.data());
        const std::string text(line.view());
        std::smatch prefix;
        ASSERT_TRUE(std::regex_search(text, prefix, date_time)) << c.name << ": " << text;
        EXPECT_EQ(text.substr(prefix.length()), c.fields) << c.name;
        // One tab after the date, one after the time and one after each of the seven fields make
        // nine. An unescaped tab in a value would raise the count.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 9) << c.name;
    }
}

TEST(TaskLog, AppendsLinesAndSkipsAnUnwritableLog) {
    run_context run;
    write_task_log(run.t, "START_SERVER", "", "", "", "", "", "");
    write_task_log(run.t, "BEGIN_TASK", "vs", "site", "unknown", "", "", "");
    ASSERT_FALSE(run.t->error_flag);
    const std::vector<std::string> lines = lines_of(file_bytes(run.path("TaskLog")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\tSTART_SERVER\t-\t-\t-\t-\t-\t-\t"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\tBEGIN_TASK\tvs\tsite\tunknown\t"), std::string::npos) << lines[1];

    // A directory with the log's name makes opening it for writing fail for every user. Taking
    // away write permission would not do so when the tests run as root.
    fs::remove(run.path("TaskLog"));
    fs::create_directory(run.path("TaskLog"));
    write_task_log(run.t, "END_TASK", "vs", "site", "unknown", "", "", "");
    EXPECT_FALSE(run.t->error_flag) << "a task log that cannot be opened is no error";
}

// Checks both places one call writes to: the lastoperation file inside the database directory,
// which holds the latest record, and the task log, which gains a RESULT line.
TEST(TaskLog, LastOperationRecordsFileContextAndResultLine) {
    run_context run;
    run.read("cm update_database");
    run.globals.control->request.client_host = "10.0.0.7";
    write_last_operation(run.t, "Processed 12 log entries.");
    ASSERT_FALSE(run.t->error_flag) << error_message_text(run.t);
    EXPECT_EQ(run.t->last_operation, "Processed 12 log entries.");
    const std::string record = file_bytes(run.database() + "/lastoperation");
    // regex_match has to cover the whole text, so this also shows that nothing, not even a line
    // feed, follows the message.
    EXPECT_TRUE(std::regex_match(record, std::regex(R"(<b>\d{2}/[A-Z][a-z]{2}/\d{4} \d{2}:\d{2}:\d{2}:</b> Processed 12 log entries\.)")))
        << record;
    const std::vector<std::string> lines = lines_of(file_bytes(run.path("TaskLog")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\tRESULT\tupdate_database\tsite\t10.0.0.7\t-\t-\t\"Processed 12 log entries.\"\t"),
              std::string::npos)
        << lines[0];

    // A second record replaces the first.
    write_last_operation(run.t, "Again");
    // The new text is found and the old one is gone, so the file is rewritten and not appended to.
    EXPECT_NE(file_bytes(run.database() + "/lastoperation").find(":</b> Again"), std::string::npos);
    EXPECT_EQ(file_bytes(run.database() + "/lastoperation").find("Processed"), std::string::npos);
}

TEST(TaskLog, LastOperationOfEachAction) {
    struct Case {
        const char* action;
        const char* expected;  // "" when the action records nothing
    };
    const Case cases[] = {
        {"update_database", "Processed 42 log entries from access.log in"},
        {"create_database", "Processed 42 log entries from access.log in"},
        {"convert_61_database", "Converted the database of version 6.1"},
        {"generate_html_files", "/srv/stats/static"},
        {"expire_database", "Expired the data dated at or before 12/Jan/2001 23:59:59 in 3 seconds."},
        {"view_statistics", ""},
    };
    // A fresh context for each action keeps a lastoperation file written by one case from being
    // seen by the next.
    for (const Case& c : cases) {
        run_context run;
        run.read(std::string("cm ") + c.action);
        // The inputs of all the actions are set in every case, whichever action runs. The text
        // recorded then depends on the action alone, and view_statistics has to record nothing
        // although everything is filled in.
        run.globals.logproc->log_entries_processed = 42;
        run.globals.logproc->log_source_description = "access.log";
        run.globals.report_pages->html_output_directory = "/srv/stats/static";
        set_language_variable(run.t, "EXPIRY_CUTOFF", "12/Jan/2001 23:59:59");  // as the expiry leaves them
        set_language_variable(run.t, "DURATION", "3");
        record_last_operation(run.t);
        ASSERT_FALSE(run.t->error_flag) << c.action << ": " << error_message_text(run.t);
        const std::string record = file_bytes(run.database() + "/lastoperation");
        if (*c.expected)
            EXPECT_NE(record.find(c.expected), std::string::npos) << c.action << ": " << record;
        else
            EXPECT_FALSE(fs::exists(run.database() + "/lastoperation")) << c.action;
    }
}

// ---- Action e-mails ----

TEST(ActionMail, MessagesSeparateTheirParts) {
    run_context run;
    run.read("cm update_database");
    run.t->last_operation = "Processed 3 log entries.";
    const std::string mail(action_email_message(run.t).view());
    ASSERT_FALSE(run.t->error_flag) << error_message_text(run.t);
    // The first empty line divides the headers from the contents. "Subject: " is 9 characters
    // long, so in "Subject: a\n\nb" the gap is at 10, the subject is the 1 character from position
    // 9, and the contents start at 12.
    const size_t gap = mail.find("\n\n");
    ASSERT_TRUE(mail.starts_with("Subject: ")) << mail;
    ASSERT_NE(gap, std::string::npos) << mail;
    const std::string subject = mail.substr(9, gap - 9), contents = mail.substr(gap + 2);
    // With no line feed before the gap, the subject is the sole header in the text.
    EXPECT_EQ(subject.find('\n'), std::string::npos);
    EXPECT_NE(subject.find("update_database"), std::string::npos) << subject;
    EXPECT_NE(contents.find("site"), std::string::npos) << contents;
    EXPECT_NE(contents.find("Processed 3 log entries."), std::string::npos) << contents;
    // Exactly one line feed ends the contents: none would fail the first half of the condition,
    // and two would fail the second.
    EXPECT_TRUE(contents.ends_with("\n") && !contents.ends_with("\n\n")) << contents;
    EXPECT_EQ(mail.find('\r'), std::string::npos) << "line feeds only";

    // The message and trace are set directly and no error is raised, so the text builder is tested
    // apart from the error handling. Its parts are joined by carriage return and line feed pairs,
    // while the line feeds inside the trace stay as they are.
    run.t->error_message = "The disk is full.";
    run.t->error_trace = "\n    Error occurred at: x.cpp:1\n";
    const std::string error_mail(action_error_email_message(run.t).view());
    const size_t first = error_mail.find("\r\n\r\n");
    ASSERT_NE(first, std::string::npos) << error_mail;
    EXPECT_NE(error_mail.find("\r\n\r\nThe disk is full.\r\n\r\n\n    Error occurred at: x.cpp:1\n\r\n\r\n"),
              std::string::npos)
        << error_mail;
    EXPECT_NE(error_mail.substr(0, first).find("update_database"), std::string::npos);
}

TEST(ActionMail, RefusedBeforeSendingUnlessServerAndAddressesAreSound) {
    struct Case {
        const char* options;
        const char* error;
    };
    // Nothing listens on port 1 of the loopback address.
    const char* sound = "ssh 127.0.0.1:1 ra stats@example.org aea \"admin@example.org, ops@example.org\" ";
    const Case cases[] = {
        {"ssh \"\" ra stats@example.org aea admin@example.org", "{ERROR_NO_SMTP_SERVER_ACTION}"},
        {"ssh mail.example.org ra \"\" aea admin@example.org", "{ERROR_NO_RETURN_ADDRESS_FOR_ACTION}"},
        {"ssh mail.example.org ra user@domain aea admin@example.org", "{ERROR_NO_RETURN_ADDRESS_FOR_ACTION}"},
        {"ssh mail.example.org ra vantrel@your.domain aea admin@example.org", "{ERROR_NO_RETURN_ADDRESS_FOR_ACTION}"},
        {"ssh mail.example.org ra stats@example.org aea \"admin@example.org%0D%0ABcc: x@evil.example\"",
         "{ERROR_INVALID_MAIL_ADDRESS}"},
        {"ssh mail.example.org ra \"a@b>%0D%0ARCPT TO:<x@y\" aea admin@example.org", "{ERROR_INVALID_MAIL_ADDRESS}"},
        // Every check passed: the mail client tries the server.
        {sound, "{ERROR_SMTP_SERVER_REFUSED_CONNECTION}"},
    };
    for (const Case& c : cases) {
        run_context run;
        run.read(std::string("cm update_database ") + c.options);
        // Both kinds of mail are tried on one context and must be refused for the same reason.
        // take_error() clears the first refusal, so the second comparison sees an error raised by
        // the second call.
        send_action_email(run.t);
        EXPECT_EQ(run.take_error(), c.error) << c.options;
        send_action_error_email(run.t);
        EXPECT_EQ(run.take_error(), c.error) << "error mail: " << c.options;
    }
    // A failed view sends no error mail at all.
    for (const char* action : {"view_statistics", "vs"}) {
        run_context run;
        // Assigned directly instead of being read as an option, so the function gets the long and
        // the short spelling exactly as written here.
        run.config.configuration_mode = action;
        send_action_error_email(run.t);
        EXPECT_EQ(run.take_error(), "") << action;
    }
}

// ---- The database lock and an interrupted safe update ----

TEST(DatabaseLock, HeldInIpcAndOnlyForPlainNames) {
    // The lock is probed through lock_is_free(), which opens the file again, so held and released
    // are seen as another run would see them.
    run_context run;
    lock_database(run.t);
    ASSERT_FALSE(run.t->error_flag) << error_message_text(run.t);
    const std::string lock = run.path("IPC/site.wlock");
    ASSERT_TRUE(fs::exists(lock));
    EXPECT_FALSE(lock_is_free(lock)) << "held by the run";
    // If this call opened the file anew and waited for the lock, it would block on the lock the
    // same context already holds, and the test would hang.
    lock_database(run.t);  // a second run on the same context keeps it
    EXPECT_FALSE(run.t->error_flag);
    release_context_lock_files(run.t);
    EXPECT_TRUE(lock_is_free(lock));

    for (const char* name : {"../escape", "a/b", ".hidden"}) {
        // Nested inside the life of run: this context saves run's data directory and puts it back
        // at the end of each pass.
        run_context bad;
        bad.config.config_name = name;
        lock_database(bad.t);
        EXPECT_EQ(bad.take_error(), "{ERROR_INVALID_CONFIG_NAME}") << name;
        // These are the paths the names would reach if they were joined to the IPC directory:
        // "../escape" would land one level up, beside IPC, and "a/b" would need a directory IPC/a.
        EXPECT_FALSE(fs::exists(bad.path("escape.wlock")));
        EXPECT_FALSE(fs::exists(bad.path("IPC/a")));
    }
}

// A safe update works on a copy in "__su", renames the database to "__old", renames the copy into
// its place and then deletes "__old". Each case leaves the directories as a stop at one point of
// that sequence would.
TEST(DatabaseLock, InterruptedSafeUpdateIsMendedUnderTheLock) {
    struct Case {
        const char* name;
        bool database, old_copy, new_copy;
        const char* surviving_config;  // which directory's config ends up as the database's
    };
    // An existing database directory always wins: it is either untouched or already the finished
    // new one. When it is missing, the old copy goes back. The "__su" copy is never promoted, so
    // its label "copy" appears in no expected result.
    const Case cases[] = {
        {"swap stopped after the first rename", false, true, true, "old"},
        {"swap stopped before the old copy was deleted", true, true, false, "database"},
        {"update stopped while working on its copy", true, false, true, "database"},
        {"nothing to mend", true, false, false, "database"},
    };
    for (const Case& c : cases) {
        run_context run;
        const std::string database = run.database();
        // Writes the directory's own label into its config, so that after the renames the content
        // tells which directory the database came from.
        auto make = [](const std::string& directory, const char* label) {
            fs::create_directories(directory);
            put_file(directory + "/config", label);
        };
        if (c.database) make(database, "database");
        if (c.old_copy) make(database + "__old", "old");
        if (c.new_copy) make(database + "__su", "copy");
        // Called directly, so each state is tested alone.
        // HalfSwappedDatabaseIsPutBackBeforeTheActionIsChosen reaches the same mending through
        // run_database_actions().
        recover_database_directory(run.t, sstring(database.c_str()));
        ASSERT_FALSE(run.t->error_flag) << c.name << ": " << error_message_text(run.t);
        EXPECT_EQ(file_bytes(database + "/config"), c.surviving_config) << c.name;
        EXPECT_FALSE(fs::exists(database + "__old")) << c.name;
        EXPECT_FALSE(fs::exists(database + "__su")) << c.name;
    }
}

// ---- Choosing the action ----

TEST(DatabaseActions, UpdateWithoutDatabaseBecomesCreate) {
    run_context run;
    run.add_fields({"page"});
    run.read("cm ud");
    action_run actions;
    run_database_actions(run.t, actions);
    // Creating erases, then processes the log data: the configuration names no log source.
    EXPECT_EQ(run.take_error(), "{ERROR_INTERNAL_MISC}");
    EXPECT_TRUE(fs::exists(run.database() + "/config")) << "the database was made before the source";
    // The mode in the configuration itself is changed from update to create, so code that reads it
    // later in the run sees the action really taken.
    EXPECT_EQ(run.config.configuration_mode, "create_database");
    EXPECT_TRUE(run.globals.database_build);
    // The lock outlives the failed action: run_database_actions() returns with it still held, and
    // it is given up by release_context_lock_files().
    EXPECT_FALSE(lock_is_free(run.path("IPC/site.wlock"))) << "a changing action holds the lock";
}

TEST(DatabaseActions, ViewTakesNoLockAndOpensTheDatabase) {
    run_context run;
    run.add_fields({"page"});
    run.read("cm vs");
    fs::create_directories(run.database());
    // The config file is what makes the directory count as an existing database; its content may
    // be empty.
    put_file(run.database() + "/config", "");
    action_run actions;
    run_database_actions(run.t, actions);
    // The database is opened: a config with nothing built yet opens as an empty database.
    EXPECT_EQ(run.take_error(), "");
    EXPECT_EQ(run.config.configuration_mode, "view_statistics");
    EXPECT_FALSE(run.globals.database_build);
    // Taking the lock would create this file, so its absence shows that a view does not even try.
    EXPECT_FALSE(fs::exists(run.path("IPC/site.wlock")));
    EXPECT_TRUE(fs::is_directory(run.database() + "/RawSessionData"));
}

// Follows a safe update through its failure: run_database_actions() makes the copy and points the
// configuration at it, then abandon_safe_update() has to undo both while an error is pending.
TEST(DatabaseActions, SafeUpdateCopiesFreshUnderTheLockAndLeavesNoCopyOnFailure) {
    run_context run;
    run.add_fields({"page"});
    run.read("cm update_database su t");
    fs::create_directories(run.database());
    put_file(run.database() + "/config", "current");
    fs::create_directories(run.database() + "__su");
    // The different content tells a fresh copy from a reused one: after the run, "__su/config" has
    // to read "current".
    put_file(run.database() + "__su/config", "stale copy");
    action_run actions;
    run_database_actions(run.t, actions);
    ASSERT_TRUE(run.t->error_flag);  // the run fails after the copy (nothing to read)
    const std::string failure = run.take_error();
    EXPECT_TRUE(actions.safe_update_begun);
    EXPECT_FALSE(lock_is_free(run.path("IPC/site.wlock"))) << "the copy is made only under the lock";
    EXPECT_EQ(file_bytes(run.database() + "__su/config"), "current") << "a leftover copy is never reused";
    // While the update runs, the configured database directory is the copy, so everything written
    // goes there and the real database stays as it was.
    EXPECT_TRUE(std::string(run.config.database_directory.view()).ends_with("__su"));

    // take_error() cleared the failure to look at it, so it is raised again here.
    // abandon_safe_update() then starts in the state a failed run leaves, with the error still
    // pending.
    RAISE(run.t, failure.c_str());
    abandon_safe_update(run.t, actions);
    EXPECT_EQ(run.take_error(), failure) << "the run's own error stays";
    EXPECT_FALSE(std::string(run.config.database_directory.view()).ends_with("__su"));
    EXPECT_FALSE(actions.safe_update_begun);
    // The original was never renamed, so removing the copy is all the disk needs to be as before.
    EXPECT_EQ(file_bytes(run.database() + "/config"), "current");
    EXPECT_FALSE(fs::exists(run.database() + "__su"));
}

TEST(DatabaseActions, HalfSwappedDatabaseIsPutBackBeforeTheActionIsChosen) {
    run_context run;
    run.add_fields({"page"});
    // Safe update is switched off for this run, which shows that a swap left by an earlier run is
    // mended whatever the present setting is.
    run.read("cm update_database su f");
    fs::create_directories(run.database() + "__old");
    put_file(run.database() + "__old/config", "before the swap");
    action_run actions;
    run_database_actions(run.t, actions);
    // Still an update of the existing database: it is opened, and its stand-in config is refused.
    EXPECT_EQ(run.take_error(), "{ERROR_DATABASE_CONFIG_OPTION}");
    // Had the action been chosen before the mending, the missing directory would have turned the
    // update into create_database, as in UpdateWithoutDatabaseBecomesCreate, and the data in
    // "__old" would not have been used.
    EXPECT_EQ(run.config.configuration_mode, "update_database");
    EXPECT_EQ(file_bytes(run.database() + "/config"), "before the swap");
    EXPECT_FALSE(fs::exists(run.database() + "__old"));
}

TEST(DatabaseActions, StaleDatabaseIsUpdatedBeforeTheViewItWasAskedFor) {
    struct Case {
        const char* name;
        const char* options;
        const char* form_field;  // "" for none
        // How far back the config file's time is set. It is compared with the limit given by
        // auwot: 3600 is over 60, so the database is updated, while 3600 is under 7200, so it is
        // shown as it is.
        int age_seconds;
        bool updated;
    };
    const Case cases[] = {
        {"older than the limit, asked to view", "auwot 60", "cgionly_viewstats", 3600, true},
        {"older than the limit, from the menu", "auwot 60", "cgionly_configmenuoption", 3600, true},
        {"younger than the limit", "auwot 7200", "cgionly_viewstats", 3600, false},
        {"the limit is 0: never", "auwot 0", "cgionly_viewstats", 3600, false},
        {"a view nobody asked for", "auwot 60", "", 3600, false},
    };
    for (const Case& c : cases) {
        run_context run;
        run.add_fields({"page"});
        // Safe update is on in every case, so the last check of the loop means something: an
        // update started by a view makes no copy even though the option asks for one.
        run.read(std::string("cm vs su t ") + c.options);
        fs::create_directories(run.database());
        const std::string config_file = run.database() + "/config";
        put_file(config_file, "");
        // Has to come after put_file(), since writing the file would set its time to now again.
        fs::last_write_time(config_file, fs::file_time_type::clock::now() - std::chrono::seconds(c.age_seconds));
        // The menu field counts as a request to view through its value, "viewstats"; for the other
        // field any value will do, so "x" is used. Without either field the stale database is
        // shown without an update.
        if (*c.form_field)
            run.globals.control->request.cgi_variables[sstring(c.form_field)] =
                sstring(std::string(c.form_field) == "cgionly_configmenuoption" ? "viewstats" : "x");
        action_run actions;
        run_database_actions(run.t, actions);
        // Opened as an empty database; an update then finds no log source in the configuration.
        EXPECT_EQ(run.take_error(), c.updated ? "{ERROR_INTERNAL_MISC}" : "") << c.name;
        EXPECT_EQ(run.config.configuration_mode, c.updated ? "update_database" : "view_statistics") << c.name;
        EXPECT_EQ(run.globals.database_build, c.updated) << c.name;
        EXPECT_EQ(fs::exists(run.path("IPC/site.wlock")), c.updated) << c.name << ": only an update locks";
        EXPECT_FALSE(actions.safe_update_begun) << c.name << ": an update a view started makes no copy";
    }
}

TEST(DatabaseActions, UnknownPrintSubitemsField) {
    run_context run;
    run.add_fields({"page"});
    // Names a field that add_fields() did not make, so the lookup must fail with its own error
    // instead of printing nothing.
    run.read("ps t nosuchfield");
    run_console_queries(run.t);
    EXPECT_EQ(run.take_error(), "{ERROR_UNKNOWN_PRINT_SUBITEMS_FIELD}");
}

// ---- Connecting the database ----

TEST(ConnectDatabase, RefusalsAndWhatIsMade) {
    {
        // The inner block ends this context before the next one is made. It has no add_fields()
        // call, which is what the first refusal is about.
        run_context run;
        run.read("cm vs");
        connect_database(run.t);
        EXPECT_EQ(run.take_error(), "{ERROR_NO_DATABASE_FIELDS}");
    }
    struct Case {
        const char* action;
        const char* error;
    };
    // A plain file stands where the database directory belongs. Creating has an error of its own,
    // while viewing and updating share one.
    for (const Case& c : {Case{"create_database", "{ERROR_DATABASE_IS_FILE_CREATE}"},
                          Case{"view_statistics", "{ERROR_DATABASE_IS_FILE}"},
                          Case{"update_database", "{ERROR_DATABASE_IS_FILE}"}}) {
        run_context run;
        run.add_fields({"page"});
        run.read(std::string("cm ") + c.action);
        fs::create_directories(run.path("Databases"));
        put_file(run.database(), "not a directory");
        connect_database(run.t);
        EXPECT_EQ(run.take_error(), c.error) << c.action;
        // The path is handed to the message through PARAM1, so the user is told which file is in
        // the way.
        EXPECT_EQ(run.param(1), run.database()) << c.action;
    }
    {
        run_context run;
        run.add_fields({"page"});
        run.read("cm vs");
        // Nothing has been made under Databases at this point, so even a view has to create the
        // database directory before it can open it.
        connect_database(run.t);
        EXPECT_EQ(run.take_error(), "");
        EXPECT_TRUE(fs::exists(run.database() + "/config")) << "a new database is opened with its config written";
        EXPECT_TRUE(fs::is_directory(run.database() + "/RawSessionData"));
    }
}

// ---- Filters and view output ----

struct filter_context : run_context {
    int32_t reports = 0, reports_2024 = 0, images = 0;
    filter_context() {
        add_fields({"page"});
        // Item numbers are looked up in field 0 and kept, because limits are expressed in these
        // numbers and not in the page names. The second page lies below the first, and the third
        // lies outside it.
        reports = item_number(t, 0, "/reports/");
        reports_2024 = item_number(t, 0, "/reports/2024/");
        images = item_number(t, 0, "/images/");
        // The configuration may show only /reports/.
        config.root_page_descriptor =
            owned_object<page_descriptor>(init_page_descriptor(t), free_page_descriptor);
        set_page_descriptor_limit(config.root_page_descriptor.get(), 0, init_field_limit_item(t, 0, reports));
    }
    page_descriptor* request(int32_t item) {
        // The caller owns the result and frees it with free_page_descriptor(); both tests below
        // wrap it in a unique_ptr for that.
        page_descriptor* descriptor = init_page_descriptor(t);
        set_page_descriptor_limit(descriptor, 0, init_field_limit_item(t, 0, item));
        return descriptor;
    }
};

TEST(ConfigurationFilters, RequestNarrowsButNeverWidens) {
    filter_context run;
    struct Case {
        const char* name;
        int32_t requested;
        int32_t shown;
    };
    // A request below the configured page is kept, as it is narrower. One that lies outside, or
    // covers everything, is replaced by the configured filter; a request outside it thus shows
    // /reports/ and not an empty page.
    const Case cases[] = {
        {"inside the configuration's filter", run.reports_2024, run.reports_2024},
        {"the filter itself", run.reports, run.reports},
        {"outside it", run.images, run.reports},
        {"everything", 1, run.reports},
    };
    for (const Case& c : cases) {
        std::unique_ptr<page_descriptor, void (*)(page_descriptor*)> descriptor(run.request(c.requested),
                                                                             free_page_descriptor);
        // Works in place on the descriptor it is given, unlike view_statistics_command(), which
        // filters a copy.
        apply_configuration_filters(run.t, descriptor.get());
        ASSERT_FALSE(run.t->error_flag) << c.name << ": " << error_message_text(run.t);
        EXPECT_EQ(page_descriptor_limit(descriptor.get(), 0)->items, std::vector<int32_t>{c.shown}) << c.name;
    }
}

TEST(ViewOutput, GeneratesFromAFilteredCopyIntoANewPage) {
    // The request is for /images/, which the configuration does not allow, so the caller's
    // descriptor and the filtered copy must differ and can be told apart below.
    filter_context run;
    std::unique_ptr<page_descriptor, void (*)(page_descriptor*)> descriptor(run.request(run.images),
                                                                         free_page_descriptor);
    testing::internal::CaptureStdout();
    view_statistics_command(run.t, descriptor.get());
    // Capturing ends here, before the first ASSERT. An early return with the capture still on
    // would swallow the output of later tests.
    const std::string shown = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(run.t->error_flag) << error_message_text(run.t);
    EXPECT_EQ(page_descriptor_limit(descriptor.get(), 0)->items, std::vector<int32_t>{run.images})
        << "the caller's descriptor is not changed";
    ASSERT_TRUE(run.globals.report_pages->current_page_descriptor);
    EXPECT_EQ(page_descriptor_limit(run.globals.report_pages->current_page_descriptor.get(), 0)->items,
              std::vector<int32_t>{run.reports});
    // On the command line the finished page goes to standard output.
    ASSERT_NE(run.globals.finished_view_page, nullptr);
    EXPECT_EQ(shown, std::string(run.globals.finished_view_page->text()));
    EXPECT_NE(shown.find(" name=\"pageForm\">"), std::string::npos) << shown;
    // Once the page is finished it is kept in finished_view_page, and no buffer is left as the
    // target of further output.
    EXPECT_EQ(run.globals.current_page_buffer, nullptr);
    EXPECT_FALSE(view_page_in_progress(&run.globals));
}

TEST(ViewOutput, EmailedViewIsAMultipartMessage) {
    run_context run;
    run.read("ra stats@example.org vea \"boss@example.org\"");
    // The last argument holds further message parts as ready text; it is empty here, so the
    // message has the HTML part alone.
    const std::string message(view_email_message(run.t, "<html>report</html>", "").view());
    ASSERT_FALSE(run.t->error_flag) << error_message_text(run.t);
    // The default subject names the configuration and the view.
    EXPECT_EQ(message,
              "Subject: site: Overview\n"
              "From: stats@example.org\n"
              "Reply-to: stats@example.org\n"
              "To: boss@example.org\n"
              "MIME-Version: 1.0\n"
              "Content-Type: multipart/related; boundary=\"==boundary-1\"\n"
              "\n"
              "This is a MIME-encoded HTML message; you need a MIME-compliant mail client to read it. (2)\n"
              "\n"
              "--==boundary-1\n"
              "Content-Type: text/html\n"
              "Content-Transfer-Encoding: 7bit\n"
              "\n"
              "<html>report</html>\n"
              "--==boundary-1--\n");
    // The added part brings its own opening delimiter line, "--" followed by the boundary. It is
    // placed after the HTML and before the closing delimiter, which has two more hyphens at its
    // end.
    const std::string with_picture(
        view_email_message(run.t, "<p>", "--==boundary-1\nContent-Type: image/gif\n\nR0lG\n").view());
    EXPECT_NE(with_picture.find("<p>\n--==boundary-1\nContent-Type: image/gif\n\nR0lG\n--==boundary-1--\n"),
              std::string::npos)
        << with_picture;

    // Replaces the recipient while the return address read above stays, so the refusal can come
    // from the recipient alone. The %0D%0A would otherwise start a Bcc header of its own.
    run.read("vea \"boss@example.org%0D%0ABcc: all@example.org\"");
    view_email_message(run.t, "<p>", "");
    EXPECT_EQ(run.take_error(), "{ERROR_INVALID_MAIL_ADDRESS}");
}

TEST(ViewOutput, TranslatedOutputGoesToThePage) {
    test_context ctx;
    page_buffer page(ctx.t, 10);
    // Output functions write to whatever page this points at. The page is a local object,
    // destroyed before ctx, so the pointer is reset below before any check can leave the test.
    ctx.globals.current_page_buffer = &page;
    // The value looks like a variable itself. It must come out unchanged, which shows that
    // replaced text is not searched for variables again; otherwise data in a parameter could be
    // expanded as if it were a template.
    set_language_variable(ctx.t, "PARAM1", "{NOT_EXPANDED}");
    output_translated(ctx.t, "<b>{PRODUCT_NAME}</b> {PARAM1}");
    output_translated_string(ctx.t, sstring(" {PRODUCT_NAME}"));
    ctx.globals.current_page_buffer = nullptr;
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    EXPECT_STREQ(page.text(), "<b>Vantrel</b> {NOT_EXPANDED} Vantrel");
}

}  // namespace
