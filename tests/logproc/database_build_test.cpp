// Log processing from end to end, as a user runs it: the real program builds and updates the
// database of a combined log in a fresh data directory, and its totals are checked against a
// count made here over the same lines; the filter-only output; a refused option combination; an
// update killed halfway.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "build_sandbox.h"
#include "core/scratch_directory.h"

namespace {

using namespace build_test;

TEST(DatabaseBuild, BuildAndUpdatesCountExactlyTheLogThreadedOrNot) {
    struct Case {
        const char* name;
        const char* options;
    };
    const Case cases[] = {
        {"one thread", ""},
        {"pipeline threads", "multithread_log_reading true\nlog_parsing_threads 2\nlog_filtering_threads 2\n"
                             "database_feeding_threads 2\ndatabase_consolidating_threads 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_sandbox box;
        box.write_config("web", combined_config("web", box.log_path, std::string(c.options) + host_as_visitor_id));
        append_lines(box.log_path, 1, 40);
        box.must_run({"-rfcf", "web", "-cm", "cd"});
        expect_totals(box.totals("web"), count_lines(1, 40), "after the build");

        // A leftover of an interrupted swap beside the database goes with the next update.
        const std::string database = box.data_dir() + "/Databases/web";
        fs::create_directories(database + "__old");
        std::ofstream(database + "__old/junk") << "left by a killed run";
        append_lines(box.log_path, 41, 55);
        box.must_run({"-rfcf", "web", "-cm", "ud"});
        expect_totals(box.totals("web"), count_lines(1, 55), "after an update with new lines");
        EXPECT_FALSE(fs::exists(database + "__old"));
        EXPECT_FALSE(fs::exists(database + "__su"));

        box.must_run({"-rfcf", "web", "-cm", "ud"});
        expect_totals(box.totals("web"), count_lines(1, 55), "after an update without new lines");

        box.must_run({"-rfcf", "web", "-cm", "cd"});
        expect_totals(box.totals("web"), count_lines(1, 55), "after building again");
        // The databases the build and the updates replaced go after the program has ended, each
        // with its remover.
        for (const auto& entry : fs::directory_iterator(box.data_dir() + "/Databases")) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".web__old.")) EXPECT_TRUE(removed_once_done(entry.path().string())) << name;
        }
    }
}

// A build that fails keeps the database it was to replace: with its log gone, then with it
// empty, the build ends in an error and the old totals stay.
TEST(DatabaseBuild, FailedBuildKeepsTheDatabaseItWasToReplace) {
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path, host_as_visitor_id));
    append_lines(box.log_path, 1, 20);
    box.must_run({"-rfcf", "web", "-cm", "cd"});
    const std::string database = box.data_dir() + "/Databases/web";
    struct Case {
        const char* name;
        bool log_exists;
    };
    const Case cases[] = {{"log missing", false}, {"log empty", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(box.log_path);
        if (c.log_exists) std::ofstream(box.log_path) << "";
        const program_result r = box.run({"-rfcf", "web", "-cm", "cd"});
        EXPECT_NE(r.exit_code, 0) << r.out << r.err;
        expect_totals(box.totals("web"), count_lines(1, 20), "after the failed build");
        EXPECT_FALSE(fs::exists(database + "__su"));
    }
}

// A damaged items table is found when the database opens, not first when a report needs its
// field: an update with nothing new fails and names the table.
TEST(DatabaseBuild, AnUpdateOverADamagedItemsTableFailsNamingIt) {
    struct Case {
        const char* name;
        size_t cut;  // bytes cut from the table's end
    };
    const Case cases[] = {{"its last slot cut", 3}, {"cut to its first bytes", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_sandbox box;
        box.write_config("web", combined_config("web", box.log_path, host_as_visitor_id));
        append_lines(box.log_path, 1, 20);
        box.must_run({"-rfcf", "web", "-cm", "cd"});
        const std::string table = box.data_dir() + "/Databases/web/items_dbfield2";
        const auto size = fs::file_size(table);
        ASSERT_GT(size, 8u);
        fs::resize_file(table, c.cut ? size - c.cut : 3);
        const program_result r = box.run({"-rfcf", "web", "-cm", "ud"});
        EXPECT_NE(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("items_dbfield2"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("corrupt"), std::string::npos) << r.err;
    }
}

// A database directory that is a symbolic link to another place stays a link through a build
// and an update: the new directory is made and swapped in beside the link's target, and no copy
// is left behind there or beside the link.
TEST(DatabaseBuild, ABuildOfALinkedDatabaseDirectoryKeepsTheLink) {
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path, host_as_visitor_id));
    append_lines(box.log_path, 1, 20);
    const std::string elsewhere = box.work_dir() + "/other-disk";
    const std::string target = elsewhere + "/web-database";
    fs::create_directories(target);
    fs::create_directories(box.data_dir() + "/Databases");
    const std::string link = box.data_dir() + "/Databases/web";
    fs::create_directory_symlink(target, link);
    struct Step {
        const char* action;
        int last_line;
    };
    const Step steps[] = {{"cd", 20}, {"ud", 30}, {"cd", 30}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        if (step.last_line > 20 && std::string_view(step.action) == "ud") append_lines(box.log_path, 21, 30);
        box.must_run({"-rfcf", "web", "-cm", step.action});
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), target);
        EXPECT_TRUE(fs::exists(target + "/config")) << "the database lies at the link's target";
        expect_totals(box.totals("web"), count_lines(1, step.last_line), "through the link");
        for (const std::string& leftover : {target + "__su", target + "__old", link + "__su", link + "__old"})
            EXPECT_FALSE(fs::exists(fs::symlink_status(leftover))) << leftover;
    }
}

// A log whose last line has no line end counts that line once: in the run that meets it, and
// not again in the update that meets its line end with more lines behind it; whether a build or
// an update meets it first, on the pipeline threads too, and from gzip and bzip2 files alike.
TEST(DatabaseBuild, AnUnterminatedLastLineCountsOnce) {
    const std::string threads = "multithread_log_reading true\nlog_parsing_threads 2\nlog_filtering_threads 2\n"
                                "database_feeding_threads 2\n";
    struct Case {
        const char* name;
        std::string options;
        const char* file;
        int built_from_complete_lines;  // lines the build reads with their line ends; 0: none
    };
    const Case cases[] = {
        {"the build meets it", "", "access.log", 0},
        {"an update meets it", "", "access.log", 3},
        {"the build meets it on pipeline threads", threads, "access.log", 0},
        {"an update meets it on pipeline threads", threads, "access.log", 3},
        {"a gzip log", "", "access.log.gz", 0},
        {"a bzip2 log", "", "access.log.bz2", 0},
    };
    auto text_of = [](int first, int last) {
        std::string text;
        for (int n = first; n <= last; ++n) text += combined_line(n).text + (n < last ? "\n" : "");
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_sandbox box;
        const std::string path = box.work_dir() + "/" + c.file;
        box.write_config("web", combined_config("web", path, c.options + host_as_visitor_id));
        const std::string four = text_of(1, 4);
        if (std::string_view(c.file).ends_with(".gz")) {
            gzFile out = gzopen(path.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            gzwrite(out, four.data(), static_cast<unsigned>(four.size()));
            gzclose(out);
        } else if (std::string_view(c.file).ends_with(".bz2")) {
            BZFILE* out = BZ2_bzopen(path.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            BZ2_bzwrite(out, const_cast<char*>(four.data()), static_cast<int>(four.size()));
            BZ2_bzclose(out);
        } else if (c.built_from_complete_lines > 0) {
            append_lines(path, 1, c.built_from_complete_lines);
            box.must_run({"-rfcf", "web", "-cm", "cd"});
            expect_totals(box.totals("web"), count_lines(1, 3), "the build of the complete lines");
            std::ofstream(path, std::ios::app | std::ios::binary) << combined_line(4).text;
        } else {
            std::ofstream(path, std::ios::binary) << four;
        }
        box.must_run({"-rfcf", "web", "-cm", c.built_from_complete_lines > 0 ? "ud" : "cd"});
        expect_totals(box.totals("web"), count_lines(1, 4), "the unterminated line is counted");
        if (std::string_view(c.file) != "access.log") continue;

        std::ofstream(path, std::ios::app | std::ios::binary) << "\n";
        append_lines(path, 5, 6);
        box.must_run({"-rfcf", "web", "-cm", "ud"});
        expect_totals(box.totals("web"), count_lines(1, 6), "its line end and more lines added");
        box.must_run({"-rfcf", "web", "-cm", "ud"});
        expect_totals(box.totals("web"), count_lines(1, 6), "nothing added");
    }
}

// The smallest write buffer and thread counts far beyond the machine still build the database
// and count it exactly (each thread's buffer has a floor, and the counts are capped).
TEST(DatabaseBuild, ExtremeBufferAndThreadSettingsStillCountExactly) {
    struct Case {
        const char* name;
        std::string options;
    };
    const std::string pipeline = "multithread_log_reading true\n";
    const Case cases[] = {
        {"a one-byte write buffer", "database_write_buffer_size 1\n"},
        {"a one-byte write buffer shared by feeding threads",
         pipeline + "database_write_buffer_size 1\ndatabase_feeding_threads 4\n"},
        {"a hundred thousand threads of each stage",
         pipeline + "log_parsing_threads 100000\nlog_filtering_threads 100000\ndatabase_feeding_threads 100000\n"
                    "database_consolidating_threads 100000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_sandbox box;
        box.write_config("web", combined_config("web", box.log_path, c.options + host_as_visitor_id));
        append_lines(box.log_path, 1, 300);
        box.must_run({"-rfcf", "web", "-cm", "cd"});
        expect_totals(box.totals("web"), count_lines(1, 300), "after the build");
    }
}

// The newcomer's way, as the README gives it: list the formats (which writes the library into
// the data directory), read the combined definition as configuration text with the log source
// and the totals to count added, write it as a configuration, build its database and view it;
// on the pipeline threads that fit the processors, as the README's configuration reads, on one
// thread, and with thread counts given by hand: each counts the same and derives the same values. The definition's filters count pictures as hits
// only. (Visitors need a visitor-id database field, which the library's web definitions leave to
// the site.)
TEST(DatabaseBuild, ConfigurationMadeFromTheCombinedDefinitionCountsTheLog) {
    struct Case {
        const char* name;
        std::vector<std::string> build_options;
    };
    const Case cases[] = {
        {"the README's configuration", {}},
        {"one thread", {"-mlr", "f"}},
        {"pipeline threads given by hand", {"-lpt", "1", "-lft", "2", "-dft", "2", "-dct", "2"}},
    };
    std::vector<std::string> file_types;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_sandbox box;
        append_lines(box.log_path, 1, 40);
        const program_result listed = box.must_run({"-ho", "docs-logformats"});
        EXPECT_NE(listed.out.find("<li>Apache/NCSA Combined Log Format"), std::string::npos) << listed.out;
        fs::create_directories(box.data_dir() + "/Configs");
        box.must_run({"-rfcf", box.data_dir() + "/LogFormats/ApacheCombined", "-lsu", box.log_path, "-ch", "t",
                      "-cb", "t", "-mlr", "t", "-wtcf", box.data_dir() + "/Configs/mysite"});
        std::vector<std::string> build = {"-rfcf", "mysite", "-cm", "cd"};
        build.insert(build.end(), c.build_options.begin(), c.build_options.end());
        box.must_run(build);

        const log_totals lines = count_lines(1, 40);
        int64_t page_views = lines.page_views;
        for (int n = 1; n <= 40; ++n)
            if (n % 5 == 3) --page_views;  // /img/b.png
        const program_result r = box.must_run({"-rfcf", "mysite", "-gh", "t"});
        for (const auto& [label, want] : {std::pair<std::string, int64_t>{"Hits", lines.hits},
                                          {"Page views", page_views}, {"Bytes", lines.bytes}}) {
            const size_t at = r.out.find(label + ": ");
            ASSERT_NE(at, std::string::npos) << label << " missing in: " << r.out;
            EXPECT_EQ(std::atoll(r.out.c_str() + at + label.size() + 2), want) << label;
        }
        file_types.push_back(box.must_run({"-rfcf", "mysite", "-cm", "evt", "-asv", "file type"}).out);
        EXPECT_NE(file_types.back().find("PNG"), std::string::npos) << file_types.back();

        const program_result page = box.must_run({"-rfcf", "mysite", "-cm", "vs"});
        // The page alone: a file made of standard output is the page.
        EXPECT_TRUE(page.out.starts_with("<!DOCTYPE HTML")) << page.out.substr(0, 2000) << page.err;
    }
    for (size_t i = 1; i < file_types.size(); ++i)
        EXPECT_EQ(file_types[0], file_types[i]) << "a derived field's table is the same whatever the threads";
}

// The database debug output names what it marks in words, never as a bare message token.
TEST(DatabaseBuild, DatabaseDebugOutputIsInWords) {
    struct Case {
        const char* output;  // the -v letter
        const char* words;
    };
    const Case cases[] = {{"d", "Marking hits:"}, {"D", "Adding hit on (("}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        build_sandbox box;
        box.write_config("web", combined_config("web", box.log_path));
        append_lines(box.log_path, 1, 2);
        const program_result r = box.must_run({"-rfcf", "web", "-cm", "cd", "-v", c.output});
        const std::string shown = r.out + r.err;
        EXPECT_NE(shown.find(c.words), std::string::npos) << shown;
        EXPECT_EQ(shown.find("{MSG_"), std::string::npos) << shown;
    }
}

TEST(DatabaseBuild, FilterOnlyOutputKeepsEveryEleventhLineWhateverTheLineEnds) {
    struct Case {
        const char* name;
        const char* line_end;
    };
    const Case cases[] = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};
    std::string want;
    for (int n : {10, 21, 32}) want += combined_line(n).text + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_sandbox box;
        box.write_config("web", combined_config("web", box.log_path));
        append_lines(box.log_path, 1, 40, c.line_end);
        const std::string out = box.work_dir() + "/kept.log";
        box.must_run({"-rfcf", "web", "-cm", "cd", "-sle", "10", "-waetl", out});
        EXPECT_EQ(program_sandbox::read_file(out), want);
    }

    // Comment lines count as lines but never reach the output.
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path));
    {
        std::ofstream log(box.log_path, std::ios::binary);
        for (int n = 1; n <= 40; ++n) log << (n == 21 || n == 3 ? "# a comment line" : combined_line(n).text) << "\n";
    }
    const std::string out = box.work_dir() + "/kept.log";
    box.must_run({"-rfcf", "web", "-cm", "cd", "-sle", "10", "-waetl", out});
    EXPECT_EQ(program_sandbox::read_file(out), combined_line(10).text + "\n" + combined_line(32).text + "\n");
}

TEST(DatabaseBuild, CountingNothingFailsBeforeReadingAnything) {
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path));
    append_lines(box.log_path, 1, 5);
    const program_result r = box.run({"-rfcf", "web", "-cm", "cd", "-ch", "f", "-cpv", "f", "-cb", "f", "-cv", "f"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE((r.out + r.err).find("Nothing is counted"), std::string::npos) << r.out << r.err;
    bool seen_data = false;
    for (const auto& entry : fs::recursive_directory_iterator(box.data_dir()))
        if (entry.path().filename() == "seendata") seen_data = true;
    EXPECT_FALSE(seen_data) << "nothing was read, so nothing is recorded as seen";
}

TEST(DatabaseBuild, ParsingOutputShowsTheTokensOfEachLine) {
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path));
    append_lines(box.log_path, 1, 2);
    const program_result r = box.must_run({"-rfcf", "web", "-cm", "cd", "-v", "p"});
    const log_line first = combined_line(1);
    for (const std::string& want : {"Got log token: " + first.host + " (index=1, subindex=0)",
                                    "Got log token: " + std::to_string(first.bytes) + " (index=7, subindex=0)",
                                    std::string("Got log token: /docs/a.html (index=5, subindex=2)")})
        EXPECT_NE((r.out + r.err).find(want), std::string::npos) << want << "\n" << r.out << r.err;
}

// An update killed while it reads: the next update starts from the database as it was and
// ends with the totals of an update that was never interrupted.
TEST(DatabaseBuild, UpdateKilledHalfwayLeavesTheDatabaseToTheNextUpdate) {
    build_sandbox killed, whole;
    for (build_sandbox* box : {&killed, &whole}) {
        // A command source: it can be held open after its data, so that the kill falls
        // inside the update's reading.
        const std::string hold = box->work_dir() + "/hold", reached = box->work_dir() + "/reached";
        const std::string command = "`cat '" + box->log_path + "'; if [ -e '" + hold + "' ]; then echo $$ > '" +
                                    reached + ".pid'; touch '" + reached + "'; exec sleep 600; fi`";
        box->write_config("web", combined_config("web", command, std::string("safe_updates true\n") + host_as_visitor_id));
        append_lines(box->log_path, 1, 30);
        box->must_run({"-rfcf", "web", "-cm", "cd"});
        append_lines(box->log_path, 31, 45);
    }

    const std::string reached = killed.work_dir() + "/reached";
    std::ofstream(killed.work_dir() + "/hold") << "";
    const pid_t pid = killed.start({"-rfcf", "web", "-cm", "ud"});
    ASSERT_GT(pid, 0);
    const bool held = wait_until([&] { return fs::exists(reached); }, std::chrono::seconds(120));
    const bool copy_made = fs::exists(killed.data_dir() + "/Databases/web__su");
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // The source command is this test's too: end it.
    std::ifstream pid_file(reached + ".pid");
    pid_t source = 0;
    if (pid_file >> source && source > 0) kill(source, SIGKILL);
    ASSERT_TRUE(held) << "the update never reached its source's end";
    EXPECT_TRUE(copy_made) << "the update works on a copy";
    EXPECT_TRUE(WIFSIGNALED(status));

    fs::remove(killed.work_dir() + "/hold");
    killed.must_run({"-rfcf", "web", "-cm", "ud"});
    whole.must_run({"-rfcf", "web", "-cm", "ud"});
    const log_totals want = whole.totals("web");
    EXPECT_GT(want.hits, 0);
    expect_totals(killed.totals("web"), want, "killed, then updated again");
    EXPECT_FALSE(fs::exists(killed.data_dir() + "/Databases/web__su"));
}

}  // namespace
