// Log processing from end to end, as a user runs it: the real program builds and updates the
// database of a combined log in a fresh data directory, and its totals are checked against a
// count made here over the same lines; the filter-only output; a refused option combination; an
// update killed halfway.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "control/combined_log_config.h"
#include "control/run_program.h"

namespace {

namespace fs = std::filesystem;

// One line of the combined log, with what it adds to the totals.
struct log_line {
    std::string text, host;
    int64_t bytes = 0;
};

// Line n (from 1) of a small combined log: hosts repeat, some sizes are "-", requests for
// directories and files mix, and the user field may hold a blank.
log_line combined_line(int n) {
    log_line line;
    line.host = "10.0." + std::to_string(n % 7) + "." + std::to_string(1 + n % 5);
    const bool no_size = n % 9 == 0;
    line.bytes = no_size ? 0 : 100 + n * 37 % 4000;
    const char* pages[] = {"/", "/docs/a.html", "/docs/", "/img/b.png", "/shop/item.php?id=3"};
    const std::string user = n % 11 == 0 ? "web admin" : "-";
    const int day = 1 + n / 20, second = n % 60;
    char date[64];
    std::snprintf(date, sizeof date, "%02d/Mar/2026:10:%02d:%02d +0000", day, n % 60, second);
    line.text = line.host + " - " + user + " [" + date + "] \"GET " + pages[n % 5] + " HTTP/1.1\" " +
                (n % 13 == 0 ? "404" : "200") + " " + (no_size ? std::string("-") : std::to_string(line.bytes)) +
                " \"http://example.org/from" + std::to_string(n % 3) + "\" \"Agent/" + std::to_string(n % 4) + "\"";
    return line;
}

// Visitors are not compared with the log: the visitor id comes from the log filters, and
// without any each entry's is the same empty value.
struct log_totals {
    int64_t hits = 0, page_views = 0, bytes = 0, visitors = 0;
};

// What the lines first..last add up to: a hit and a page view each (no filters: every entry is
// a page view), and their bytes.
log_totals count_lines(int first, int last) {
    log_totals totals;
    for (int n = first; n <= last; ++n) {
        const log_line line = combined_line(n);
        ++totals.hits;
        ++totals.page_views;
        totals.bytes += line.bytes;
    }
    totals.visitors = 1;
    return totals;
}

void append_lines(const std::string& path, int first, int last, const char* line_end = "\n") {
    std::ofstream out(path, std::ios::app | std::ios::binary);
    for (int n = first; n <= last; ++n) out << combined_line(n).text << line_end;
}

// A configuration for the combined log at log_path: host, date/time, page, referrer, agent,
// status and bytes; a group for each field and the pairs reports ask for; every total counted.
std::string combined_config(const std::string& name, const std::string& log_path, const std::string& extra = "") {
    return combined_log_config_head(name, log_path) +
           "database_field_info\n"
           "  standard\n"
           "  \"hostname\" 0 0 false collapsed\n"
           "  \"date/time\" 0 0 false collapsed\n"
           "  \"page\" 0 0 false collapsed\n"
           "  \"referrer\" 0 0 false collapsed\n"
           "  \"agent\" 0 0 false collapsed\n"
           "  \"server_response\" 0 0 false collapsed\n"
           "  \"visitor id\" 0 0 false collapsed\n"
           "  field_end\n"
           "cross_reference_groups\n"
           "  hostname xref_group_end\n"
           "  date/time page xref_group_end\n"
           "  referrer xref_group_end\n"
           "  agent xref_group_end\n"
           "  server_response page xref_group_end\n"
           "xref_groups_end\n" +
           extra;
}

struct build_sandbox : program_sandbox {
    std::string log_path = work_dir() + "/access.log";

    void write_config(const std::string& name, const std::string& text) const {
        fs::create_directories(data_dir() + "/Configs");
        std::ofstream(data_dir() + "/Configs/" + name) << text;
    }
    program_result must_run(const std::vector<std::string>& args) const {
        program_result r = run(args);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return r;
    }
    // The totals that the program reports for the whole database.
    log_totals totals(const std::string& name) const {
        const program_result r = must_run({"-rfcf", name, "-gh", "t"});
        const std::string text = r.out + r.err;
        // Each total is shown as "<label>: <number>" on a line of its own (the filters shown
        // before the first one end without a line break).
        auto number_after = [&](const std::string& label) -> int64_t {
            const size_t at = text.find(label + ": ");
            EXPECT_NE(at, std::string::npos) << label << " missing in: " << text;
            return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + label.size() + 2);
        };
        log_totals totals;
        totals.hits = number_after("Hits");
        totals.page_views = number_after("Page views");
        totals.bytes = number_after("Bytes");
        totals.visitors = number_after("Visitors");
        return totals;
    }
};

void expect_totals(const log_totals& got, const log_totals& want, const std::string& what) {
    EXPECT_EQ(got.hits, want.hits) << what;
    EXPECT_EQ(got.page_views, want.page_views) << what;
    EXPECT_EQ(got.bytes, want.bytes) << what;
    EXPECT_EQ(got.visitors, want.visitors) << what;
}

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
        box.write_config("web", combined_config("web", box.log_path, c.options));
        append_lines(box.log_path, 1, 40);
        box.must_run({"-rfcf", "web", "-cm", "cd"});
        expect_totals(box.totals("web"), count_lines(1, 40), "after the build");

        append_lines(box.log_path, 41, 55);
        box.must_run({"-rfcf", "web", "-cm", "ud"});
        expect_totals(box.totals("web"), count_lines(1, 55), "after an update with new lines");

        box.must_run({"-rfcf", "web", "-cm", "ud"});
        expect_totals(box.totals("web"), count_lines(1, 55), "after an update without new lines");

        box.must_run({"-rfcf", "web", "-cm", "cd"});
        expect_totals(box.totals("web"), count_lines(1, 55), "after building again");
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
        box->write_config("web", combined_config("web", command, "safe_updates true\n"));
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
