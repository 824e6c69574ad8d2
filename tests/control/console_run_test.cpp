// The command line as a script sees it (the exit code, standard output carrying only what was
// asked for, a view that builds its database first) and what a viewer of the web interface may
// start: the real program in a fresh data directory, on the command line and as a CGI program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "logproc/build_sandbox.h"

namespace {

using namespace build_test;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A combined log of 40 lines and the configuration "site" over it, its database not built yet.
struct console_sandbox : build_sandbox {
    // `extra` is further configuration text placed after the visitor setting, one or more whole
    // option lines such as "allow_viewers_to_rebuild true\n". The log is written first and the
    // program is not started here, so each test decides whether the first build is asked for or
    // comes out of a view.
    explicit console_sandbox(const std::string& extra = "") {
        append_lines(log_path, 1, 40);
        write_config("site", combined_config("site", log_path, host_as_visitor_id + extra));
    }
};

// Compared with rfind(page_start, 0), which can match at position 0 alone: a banner or a progress
// line written ahead of the page makes the check fail, where a plain search would still find the
// page.
const char* const page_start = "<!DOCTYPE HTML";
// A numeric id used for the user and the group alike. Root could not take its place, because the
// permission bits that the tests set do not stop root.
constexpr int nobody = 65534;

// The directory and everything below it owned by `owner`, open for others to enter and read,
// writable by the owner only.
void hand_tree_to(const std::string& path, int owner) {
    // Giving files to another owner needs root, so the tests that call this skip themselves for
    // other users. The checks are EXPECT and not ASSERT: one failure is recorded and the rest of
    // the tree is still handed over.
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        // lchown changes a symbolic link itself; chown would follow it and change the owner of the
        // target, which may lie outside the tree.
        EXPECT_EQ(lchown(entry.path().c_str(), owner, owner), 0);
        // chmod follows links, so a link is left out here for the same reason: the mode of its
        // target is not this tree's to change.
        if (!entry.is_symlink()) {
            // A directory needs the execute bit to be entered, a file only the read bit to be
            // read. A script in the tree therefore loses its execute bit and has to be started
            // through its interpreter.
            EXPECT_EQ(chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644), 0);
        }
    }
}

// Each case asks for a build from a log without one usable line and checks the exit code, standard
// output and standard error separately. In the first case three lines are read and three rejected,
// so the message has to carry both numbers and quote the lines themselves.
TEST(ConsoleRun, ABuildThatAcceptsNoEntryFailsWithWhatWasReadAndWhy) {
    struct Case {
        const char* name;
        const char* log;
        std::vector<std::string> shown;  // on standard error
    };
    // The byte 1 in the log has to come back readable, as a backslash followed by x01, hence the
    // doubled backslash in the expected text. In the log literal the space after \x01 ends the
    // escape; a hex digit there, like the b of "binary", would become part of it.
    const Case cases[] = {
        {"every line rejected",
         "garbage one\nnot a log line\n\x01 binary\n",
         {"No valid log entries found: 3 lines were read and 3 log entries rejected",
          "3 were rejected by the date checks or the log filters", "garbage one", "\\x01 binary"}},
        {"an empty log", "", {"No data was found in the log source"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_sandbox box;
        // The unnamed stream is destroyed at the end of the statement, which closes the file, so
        // the log is complete on disk before the program starts.
        std::ofstream(box.log_path, std::ios::binary) << c.log;
        box.write_config("bad", combined_config("bad", box.log_path, host_as_visitor_id));
        const program_result r = box.run({"-rfcf", "bad", "-cm", "cd"});
        EXPECT_NE(r.exit_code, 0);
        EXPECT_EQ(r.out, "") << "no page on the console";
        for (const std::string& part : c.shown) EXPECT_TRUE(contains(r.err, part)) << part << " in: " << r.err;
    }
}

// The same failure as on the command line, but asked for through the environment and a posted form
// instead of arguments. The web server still needs an answer, so the run ends with exit code 0 and
// the failure is told by the title of the page.
TEST(ConsoleRun, ABuildThatAcceptsNoEntryStillAnswersAWebRequestWithItsPage) {
    build_sandbox box;
    std::ofstream(box.log_path) << "garbage one\nnot a log line\n";
    // The request carries no login and so counts as a viewer's. A viewer may start a build only
    // where this option is on; without it the answer would be a refusal and not the page about the
    // empty log.
    box.write_config("bad", combined_config("bad", box.log_path, std::string(host_as_visitor_id) +
                                                                     "allow_viewers_to_rebuild true\n"));
    std::ofstream(box.data_dir() + "/AdminPassword") << "set\n";
    std::ofstream(box.data_dir() + "/DefaultConfig") << "statistics_server_directory \"" << box.data_dir()
                                                      << "/\"\nstatistics_server_url /vantrel/\n";
    // The build is asked for by a form: a link only views.
    const std::string form = "cm=cd";
    // CONTENT_LENGTH tells a CGI program how many bytes of the form to read from standard input.
    // It is computed from the form, 5 for "cm=cd", so that it stays right when the form changes.
    const program_result r = box.run({},
                                     {{"QUERY_STRING", "rfcf+bad"},
                                      {"HTTP_HOST", "localhost"},
                                      {"REQUEST_METHOD", "POST"},
                                      {"CONTENT_LENGTH", std::to_string(form.size())}},
                                     form);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(contains(r.out, "<title>No valid log entries found</title>")) << r.out;
}

// The cases share one sandbox and run in order: the build counts 40 lines, five more are then
// logged, and the "ud" case counts those. The totals read at the end depend on that update, so
// moving or dropping it changes the expected 45.
TEST(ConsoleRun, StandardOutputCarriesOnlyWhatWasAskedFor) {
    console_sandbox box;
    const program_result build = box.must_run({"-rfcf", "site", "-cm", "cd"});
    EXPECT_EQ(build.out, "") << "the progress of a build is not output";
    EXPECT_TRUE(contains(build.err, "%")) << "the progress lines go to standard error: " << build.err;
    append_lines(box.log_path, 41, 45);

    struct Case {
        // The second and the last argument label the case in a failure message, so a case needs at
        // least two arguments.
        std::vector<std::string> args;
        bool succeeds;
        const char* out_starts;  // "" when standard output stays empty
        const char* err_shows;
        // Null means that nothing is forbidden on standard error. The other texts are used without
        // a null check and must be given.
        const char* err_lacks = nullptr;
    };
    const Case cases[] = {
        {{"-rfcf", "site", "-cm", "vs"}, true, page_start, ""},
        {{"-rfcf", "site", "-cm", "ud"}, true, "", "%"},
        // The totals alone, and nothing else, not even the filters counted on standard error.
        {{"-rfcf", "site", "-gh", "t"}, true, "Hits: ", "a log analyser", "[*"},
        {{"-ho", "docs-faq"}, true, "<html>", "a log analyser"},
        {{"-rfcf", "nosuch", "-cm", "vs"}, false, "", "\"nosuch\" does not exist"},
    };
    for (const Case& c : cases) {
        const program_result r = box.run(c.args);
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        // Success is compared as a yes or no: a failing case may end with whatever nonzero code
        // the program chooses.
        EXPECT_EQ(r.exit_code == 0, c.succeeds) << r.err;
        if (*c.out_starts)
            EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << r.out.substr(0, 200);
        else
            EXPECT_EQ(r.out, "");
        EXPECT_FALSE(contains(r.out, "a log analyser")) << "the banner";
        EXPECT_FALSE(contains(r.out, "\r")) << "a progress line";
        EXPECT_TRUE(contains(r.err, c.err_shows)) << r.err;
        if (c.err_lacks) EXPECT_FALSE(contains(r.err, c.err_lacks)) << r.err;
    }
    EXPECT_TRUE(contains(box.run({"-rfcf", "site", "-gh", "t"}).out, "Hits: 45"));
}

// The task files in IPC (Task-<number>-<part>).
std::vector<std::string> task_files(const std::string& data_dir) {
    std::vector<std::string> names;
    // directory_iterator throws when the directory does not exist, so a data directory without IPC
    // is answered with an empty list. The order of the names is that of the file system; a caller
    // that compares more than an empty list would have to sort them.
    if (!fs::is_directory(data_dir + "/IPC")) return names;
    for (const auto& entry : fs::directory_iterator(data_dir + "/IPC"))
        if (entry.path().filename().string().starts_with("Task-")) names.push_back(entry.path().filename());
    return names;
}

// A run that would change a database another run is changing says on standard error who holds
// it and since when, then waits for it, or gives up after -dlws seconds and changes nothing.
// Command-line runs leave no task files behind, whether they succeed or fail.
TEST(ConsoleRun, ASecondChangeWaitsSayingWhoHoldsTheDatabaseAndNoTaskFilesStay) {
    console_sandbox box;
    box.must_run({"-rfcf", "site", "-cm", "cd"});
    // The build has ended, yet its note is still in the file. The note therefore only tells who
    // held the lock last; whether it is held now is decided by flock, not by the file's existence
    // or text.
    const std::string lock_path = box.data_dir() + "/IPC/site.wlock";
    EXPECT_TRUE(contains(program_sandbox::read_file(lock_path), "(create_database, process "))
        << "the holder's note: " << program_sandbox::read_file(lock_path);
    EXPECT_EQ(task_files(box.data_dir()), std::vector<std::string>{});
    append_lines(box.log_path, 41, 45);

    // The first run, as the test: holds the lock with its note.
    const int held = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC);  // not handed to the runs started below
    ASSERT_GE(held, 0);
    // A flock lock belongs to the opened file and not to the process. A run that opens the file
    // anew is kept out, while an inherited copy of this descriptor would share the lock and keep
    // it held after the close further down, which is why the file is opened close-on-exec.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string note = "task 77 (update_database, process 1) since 14/Dec/2026 03:00:00\n";
    // The finished build left its own note here. Without the truncation the end of a longer old
    // note would remain behind the new one.
    ASSERT_EQ(::ftruncate(held, 0), 0);
    // Written at offset 0 and checked for its full length, because the waiting run is expected to
    // repeat this note word for word.
    ASSERT_EQ(::pwrite(held, note.data(), note.size(), 0), static_cast<ssize_t>(note.size()));

    // The test keeps the lock during the whole of this run, so the one second given with -dlws has
    // to run out.
    const program_result gave_up = box.run({"-rfcf", "site", "-cm", "ud", "-dlws", "1"});
    EXPECT_NE(gave_up.exit_code, 0);
    EXPECT_TRUE(contains(gave_up.err, "Waiting for the database of site: it is held by task 77 (update_database, "
                                      "process 1) since 14/Dec/2026 03:00:00 (giving up after 1 seconds)"))
        << gave_up.err;
    EXPECT_TRUE(contains(gave_up.err, "Gave up waiting for the database lock")) << gave_up.err;
    EXPECT_EQ(task_files(box.data_dir()), std::vector<std::string>{}) << "a failed run leaves none either";
    EXPECT_TRUE(contains(box.run({"-rfcf", "site", "-gh", "t"}).out, "Hits: 40")) << "the run that gave up changed nothing";

    // The run is started in the background with its messages going to a file, which the test can
    // read while the run is still waiting.
    const std::string waiting_err = box.root() + "/waiting.err";
    const pid_t waiting = box.start_logged({"-rfcf", "site", "-cm", "ud"}, waiting_err);
    // The lock may be released only after the message has appeared. Released earlier, the run
    // could take it at once and the test would pass without any waiting. The 60 seconds are a
    // limit for a slow machine, not a delay.
    EXPECT_TRUE(wait_until([&] { return contains(program_sandbox::read_file(waiting_err), "Waiting for the database of site"); },
                           std::chrono::seconds(60)));
    ::close(held);  // the first run ends
    int status = -1;
    ASSERT_EQ(waitpid(waiting, &status, 0), waiting);
    // WEXITSTATUS has a meaning only when the process ended by itself, so WIFEXITED is asked
    // first. A run killed by a signal fails the check.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program_sandbox::read_file(waiting_err);
    EXPECT_TRUE(contains(box.run({"-rfcf", "site", "-gh", "t"}).out, "Hits: 45")) << "the waiting run counted the new lines";
    EXPECT_EQ(task_files(box.data_dir()), std::vector<std::string>{});
}

// The configuration's menu under CGI shows the last operation (an update) in bold, with the log's
// name (outside text) escaped.
TEST(ConsoleRun, TheConfigurationMenuUnderCgiWritesMarkupAsMarkupAndValuesAsText) {
    build_sandbox box;
    // The path is replaced before the log and the configuration are written, since both use it.
    // The characters &, < and > are legal in a file name but are markup in a page, which makes the
    // name a test of the escaping.
    box.log_path = box.work_dir() + "/a&b<c>.log";
    append_lines(box.log_path, 1, 10);
    box.write_config("site", combined_config("site", box.log_path, host_as_visitor_id));
    box.must_run({"-rfcf", "site", "-cm", "cd"});
    // An update right after the build, with no new lines: it becomes the last operation, the one
    // the menu has to show.
    box.must_run({"-rfcf", "site", "-cm", "ud"});
    std::ofstream(box.data_dir() + "/AdminPassword") << "set\n";
    std::ofstream(box.data_dir() + "/DefaultConfig") << "statistics_server_directory \"" << box.data_dir()
                                                      << "/\"\nstatistics_server_url /vantrel/\ntrusted_hosts 127.0.0.1\n";
    const program_result r = box.run(
        {}, {{"QUERY_STRING", "open+site"}, {"HTTP_HOST", "localhost"}, {"REMOTE_ADDR", "127.0.0.1"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, ":</b> Processed ")) << r.out;
    EXPECT_TRUE(contains(r.out, "/a&amp;b&lt;c&gt;.log")) << r.out;
    // This would be found if the menu's own bold tag were escaped along with the values. The log's
    // name contains <c> and not <b>, so its escaped form cannot set off this check.
    EXPECT_FALSE(contains(r.out, "&lt;b&gt;")) << r.out;
}

// Under each restriction three things are tried on a built database: reading the totals and
// viewing must succeed with the old 40 lines, and an update must fail with the system's own
// reason. The update also shows that the restriction is really in force.
TEST(ConsoleRun, ViewingNeedsNoWritableDataDirectory) {
    if (geteuid() != 0) GTEST_SKIP() << "runs the program as another user, which needs root";
    console_sandbox box;
    box.must_run({"-rfcf", "site", "-cm", "cd"});
    append_lines(box.log_path, 41, 45);  // an update would have something to write
    // hand_tree_to changes the two directories below and what they contain, not their parent.
    // Without the execute bit for others on the parent, another user could not reach them at all.
    ASSERT_EQ(chmod(box.root().c_str(), 0755), 0);
    hand_tree_to(box.work_dir(), 0);
    hand_tree_to(box.data_dir(), 0);  // written by root only: read-only to another user

    struct Case {
        const char* name;
        int user;
        bool writes_fail;
        const char* update_refused;  // the system's reason, in the update's error
        bool announced;              // the run says which data directory it cannot write, and why
    };
    // The first case expects "File too large", the system's text for exceeding a file size limit;
    // a disk that is really full gives "No space left on device" instead. In that case the
    // directory itself is not read-only, so no announcement is expected.
    const Case cases[] = {
        {"a full disk", -1, true, "File too large", false},
        {"a read-only data directory", nobody, false, "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const program_result totals = box.run_restricted({"-rfcf", "site", "-gh", "t"}, c.user, c.writes_fail);
        EXPECT_EQ(totals.exit_code, 0) << totals.err;
        EXPECT_TRUE(contains(totals.out, "Hits: 40")) << totals.out << totals.err;
        // Comparing the search result with the flag checks both directions: the notice has to
        // appear for the read-only directory and has to be absent when only the writes fail.
        EXPECT_EQ(contains(totals.err, "The data directory " + box.data_dir() + "/ cannot be written (Permission denied)"),
                  c.announced)
            << totals.err;
        const program_result view = box.run_restricted({"-rfcf", "site", "-cm", "vs"}, c.user, c.writes_fail);
        EXPECT_EQ(view.exit_code, 0) << view.err;
        EXPECT_EQ(view.out.rfind(page_start, 0), 0u) << view.out.substr(0, 200) << view.err;
        const program_result update = box.run_restricted({"-rfcf", "site", "-cm", "ud"}, c.user, c.writes_fail);
        EXPECT_NE(update.exit_code, 0);
        EXPECT_TRUE(contains(update.err, c.update_refused)) << update.err;
    }
    expect_totals(box.totals("site"), count_lines(1, 40), "nothing was counted");
}

// Two obstacles are tried one after the other. First the data directory belongs to the user who
// runs the build and just the log is closed, so the error has to name the log; then the data
// directory is closed and a view has to fail.
TEST(ConsoleRun, AnUnreadableLogOrDataDirectoryGivesTheSystemsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "runs the program as another user, which needs root";
    console_sandbox box;
    box.run({"-v", "e"});  // the data directory's first files
    ASSERT_EQ(chmod(box.root().c_str(), 0755), 0);
    hand_tree_to(box.work_dir(), 0);
    hand_tree_to(box.data_dir(), nobody);
    // This has to follow hand_tree_to, which gives the files of a tree mode 0644 and would open
    // the log again.
    ASSERT_EQ(chmod(box.log_path.c_str(), 0600), 0);  // root's alone
    const program_result build = box.run_restricted({"-rfcf", "site", "-cm", "cd"}, nobody, false);
    EXPECT_NE(build.exit_code, 0);
    EXPECT_TRUE(contains(build.err, box.log_path + ": Permission denied")) << build.err;

    hand_tree_to(box.data_dir(), 0);
    // Set after the tree has gone back to root, because hand_tree_to leaves the top directory at
    // 0755. With 0700 another user cannot even enter it, unlike the read-only directory above,
    // where viewing still works.
    ASSERT_EQ(chmod(box.data_dir().c_str(), 0700), 0);
    const program_result view = box.run_restricted({"-rfcf", "site", "-cm", "vs"}, nobody, false);
    EXPECT_NE(view.exit_code, 0);
    EXPECT_TRUE(contains(view.err, "Permission denied")) << view.err;
    EXPECT_EQ(view.out, "");
}

// Ctrl-C cancels a first build at its next redraw: no database directory is left, neither the
// one the build made nor one that a save had made for it (with its record of the save).
TEST(ConsoleRun, ACtrlCOfAFirstBuildLeavesNoDatabaseDirectory) {
    // The second pass starts with a directory that already holds a record of a save. The cancelled
    // build has to remove that one too, though it did not create it.
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "a directory a save made" : "a new directory");
        build_sandbox box;
        append_lines(box.log_path, 1, 400);
        const std::string feed = box.work_dir() + "/feed.sh";
        // The script hands out one line every 0.02 seconds, so 400 lines take at least 8 seconds.
        // That keeps the build reading long enough for the signal to reach it in the middle.
        std::ofstream(feed) << "while read -r line; do echo \"$line\"; sleep 0.02; done < " << box.log_path << "\n";
        // The log source is a command in backquotes: the build reads what the script prints. The
        // cancel takes effect at a redraw, so the progress interval is kept low to let one follow
        // soon after the signal.
        box.write_config("first", combined_config("first", "`/bin/sh " + feed + "`",
                                                  std::string(host_as_visitor_id) + "progress_page_interval 1\n"));
        const std::string database = box.data_dir() + "/Databases/first";
        if (saved) {
            fs::create_directories(database);
            std::ofstream(database + "/lastoperation") << "Created configuration first\n";
        }
        const std::string errors = box.root() + "/build-errors";
        const pid_t pid = box.start_logged({"-rfcf", "first", "-cm", "cd"}, errors);
        // The test waits for the "config" file and not for the directory: in the second pass the
        // directory exists before the run starts, so it would not show that the build has begun.
        ASSERT_TRUE(wait_until([&] { return fs::exists(database + "/config"); }, std::chrono::seconds(60)));
        ASSERT_EQ(kill(pid, SIGINT), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // WIFEXITED is false for a process that SIGINT killed. The run has to catch the signal and
        // end by itself, as otherwise nothing would remove the directory.
        EXPECT_TRUE(WIFEXITED(status)) << "ended by the run, not by the signal";
        EXPECT_NE(program_sandbox::read_file(errors).find("The operation was cancelled."), std::string::npos)
            << program_sandbox::read_file(errors);
        EXPECT_FALSE(fs::exists(database));
    }
}

// Two sources with 10 and 5 lines are read in one build. The result line has to give their sum,
// 15, and name both files in the order of the configuration.
TEST(ConsoleRun, TheTaskLogNamesTheLogSourcesARunRead) {
    build_sandbox box;
    const std::string second = box.work_dir() + "/second.log";
    append_lines(box.log_path, 1, 10);
    append_lines(second, 11, 15);
    box.write_config("two", combined_config("two", box.log_path + "\n" + second, host_as_visitor_id));
    box.must_run({"-rfcf", "two", "-cm", "cd"});
    const std::string task_log = program_sandbox::read_file(box.data_dir() + "/TaskLog");
    // The search starts at the tab before RESULT, so the fields ahead of it, which differ from run
    // to run, need not be known.
    const size_t result = task_log.find("\tRESULT\tcreate_database\ttwo\t");
    ASSERT_NE(result, std::string::npos) << task_log;
    // The length is the distance from the match to the next newline, which keeps text of other
    // entries out of the comparison. Should the newline be missing, the length becomes huge and
    // substr stops at the end of the log.
    const std::string line = task_log.substr(result, task_log.find('\n', result) - result);
    EXPECT_TRUE(contains(line, "Processed 15 log entries from Local file(s): " + box.log_path +
                                   "; Local file(s): " + second + " in "))
        << line;
}

TEST(ConsoleRun, AConfigurationNameWithAControlCharacterIsRefusedAsGiven) {
    console_sandbox box;  // "site" exists: the name must not read as it
    // The escape ends before the t, which is not a hex digit, so the argument is s, i, the byte 1,
    // t, e.
    const program_result command_line = box.run({"-rfcf", "si\x01te", "-cm", "vs"});
    EXPECT_NE(command_line.exit_code, 0);
    EXPECT_TRUE(contains(command_line.err, "si\\x01te is not a valid configuration name")) << command_line.err;
    // The name is sent bare and in encoded quotation marks (%22), and %01 is the control
    // character. Both forms have to end in the same refusal, with the name's quotes written as
    // &quot; because the answer is a page.
    for (const char* query : {"rfcf+si%01te+cm+vs", "rfcf+%22si%01te%22+cm+vs"}) {
        const program_result web = box.cgi(query);
        EXPECT_TRUE(contains(web.out, "The configuration name &quot;si\\x01te&quot; is not allowed here"))
            << query << ": " << web.out.substr(0, 2000);
    }
}

// No build is asked for, so the view has to run one first. Its progress must stay out of standard
// output, where the page has to begin at the first character and reach its closing tag.
TEST(ConsoleRun, AViewOfADatabaseNeverBuiltBuildsItAndThenWritesThePage) {
    console_sandbox box;
    const program_result r = box.must_run({"-rfcf", "site", "-cm", "vs"});
    EXPECT_EQ(r.out.rfind(page_start, 0), 0u) << r.out.substr(0, 200);
    EXPECT_TRUE(contains(r.out, "</html>"));
    expect_totals(box.totals("site"), count_lines(1, 40), "after the view");
}

TEST(ConsoleRun, ABuildStartedFromAViewCountsOnlyWhatIsNew) {
    console_sandbox box;
    box.must_run({"-rfcf", "site", "-cm", "cd"});
    // The second round finds no new lines: a build that read the whole log again would show 80
    // entries instead of 40. After ten more lines the total has to be 50 and not 90.
    for (int run = 1; run <= 2; ++run) {
        const program_result r = box.must_run({"-rfcf", "site", "-cm", "vs", "-iso", "view_next"});
        EXPECT_EQ(r.out.rfind(page_start, 0), 0u) << r.out.substr(0, 200);
        expect_totals(box.totals("site"), count_lines(1, 40), "view_next " + std::to_string(run));
    }
    append_lines(box.log_path, 41, 50);
    box.must_run({"-rfcf", "site", "-cm", "vs", "-iso", "view_next"});
    expect_totals(box.totals("site"), count_lines(1, 50), "view_next after new lines");
}

// Each group of requests gets its own sandbox with 40 lines counted and five more waiting. The
// totals after a request thus tell whether a build ran: 40 means none did, 45 means the new lines
// were counted once.
TEST(ViewerRequests, AViewerMayViewButStartsOrTunesABuildOnlyWhereViewersMayRebuild) {
    struct Case {
        const char* name;
        const char* query;
        const char* answer_shows;
        int last_line_counted;  // the totals afterwards are those of lines 1 to this
        const char* form = "";  // a form posted with the query
    };
    const char* const view = "<title>Vantrel Statistics: site";
    const char* const refused = "may view its statistics but not build or update its database";
    const Case viewers_only_view[] = {
        {"a view", "rfcf+site+cm+vs", view, 40},
        {"a view that asks for a build", "rfcf+site+cm+vs+iso+view_next", refused, 40},
        {"threads", "rfcf+site+cm+vs+lpt+4", "protected option (log_parsing_threads)", 40},
        {"multithreaded reading", "rfcf+site+cm+vs+mlr+t", "protected option (multithread_log_reading)", 40},
        {"buffers", "rfcf+site+cm+vs+dwbs+1", "protected option (database_write_buffer_size)", 40},
        {"an update: the administrator's, after the login page", "rfcf+site+cm+ud",
         "name=\"cgionly_authentication_password\"", 40},
    };
    // A link only views: the build comes from the page's own form.
    const Case viewers_may_rebuild[] = {
        {"a build from a link", "rfcf+site+cm+vs+iso+view_next", "This form was not accepted", 40},
        {"a build from a view's form", "rfcf+site+cm+vs", view, 45, "iso=view_next"},
        {"the same build again", "rfcf+site+cm+vs", view, 45, "iso=view_next"},
        {"threads", "rfcf+site+cm+vs+lpt+2", view, 45},
    };
    // In the second group the order of the cases matters. The refused link comes first, while the
    // total is still 40; the form then raises it to 45, and the cases after it expect that number.
    for (const bool may_rebuild : {false, true}) {
        console_sandbox box(may_rebuild ? "allow_viewers_to_rebuild true\n" : "");
        box.must_run({"-rfcf", "site", "-cm", "cd"});
        // New lines wait in the log: only a build the viewer may start counts them, and only once.
        append_lines(box.log_path, 41, 45);
        // The two arrays differ in length and so in type, and the conditional expression needs one
        // common type: a span over each gives it.
        for (const Case& c : may_rebuild ? std::span<const Case>(viewers_may_rebuild) : std::span<const Case>(viewers_only_view)) {
            SCOPED_TRACE(std::string(c.name) + (may_rebuild ? ", viewers may rebuild" : ""));
            const program_result r = box.cgi(c.query, c.form);
            EXPECT_TRUE(contains(r.out, c.answer_shows)) << r.out.substr(0, 3000);
            expect_totals(box.totals("site"), count_lines(1, c.last_line_counted), "after the request");
        }
    }
}

}  // namespace
