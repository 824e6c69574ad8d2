// The process entry: CGI request rebuilding, cookies, and the real program started as a user would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "control/cgi_input.h"
#include "control/control_state.h"
#include "control/process_entry.h"
#include "control/run_program.h"
#include "core/test_context.h"

namespace {

TEST(CgiRequest, RebuiltFromTheEnvironment) {
    // REQUEST_METHOD decides, not the body: only a POST carries one.
    struct Case {
        const char* method;
        const char* body;
        const char* want;
    };
    cgi_environment env;
    env.program_path = "vantrel6";
    // The flag, not the text, decides whether a question mark and a query are written.
    env.has_query = true;
    env.query = "rfcf+site";
    const Case cases[] = {
        {"GET", "", "GET /vantrel6?rfcf+site HTTP/1.0\r\nVantrel-CGI-Mode: true\r\n\r\n"},
        {"", "", "GET /vantrel6?rfcf+site HTTP/1.0\r\nVantrel-CGI-Mode: true\r\n\r\n"},
        {"POST", "a", "POST /vantrel6?rfcf+site HTTP/1.0\r\nVantrel-CGI-Mode: true\r\nContent-length: 1\r\n\r\na"},
        {"POST", "a=b", "POST /vantrel6?rfcf+site HTTP/1.0\r\nVantrel-CGI-Mode: true\r\nContent-length: 3\r\n\r\na=b"},
        {"POST", "", "POST /vantrel6?rfcf+site HTTP/1.0\r\nVantrel-CGI-Mode: true\r\n\r\n"},
        {"GET", "a=b&c=d", "GET /vantrel6?rfcf+site HTTP/1.0\r\nVantrel-CGI-Mode: true\r\n\r\n"},
        {"", "a=b&c=d", "GET /vantrel6?rfcf+site HTTP/1.0\r\nVantrel-CGI-Mode: true\r\n\r\n"},
        {"HEAD", "", "HEAD /vantrel6?rfcf+site HTTP/1.0\r\nVantrel-CGI-Mode: true\r\n\r\n"},
        {"PUT", "a=b", "PUT /vantrel6?rfcf+site HTTP/1.0\r\nVantrel-CGI-Mode: true\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // The same environment serves each case and only the method changes, so a difference in
        // the result comes from the method or the body.
        env.method = c.method;
        // An empty method is written as GET. The length line appears only for a POST with a body:
        // "a=b" gives 3, while an empty POST has no such line. The same kind of body under GET or
        // PUT is dropped, so the rebuilt request does not carry bytes that it has not announced.
        EXPECT_EQ(rebuild_cgi_request(env, c.body), c.want) << c.method << " " << c.body;
    }
    // The loop left PUT behind, and the copy made below has to start from the empty method to give
    // a GET line.
    env.method = "";
    EXPECT_TRUE(usable_cgi_method("POST"));
    // A usable method is made of capital letters. Small letters, a hyphen, or a whole request line
    // in place of the word are refused, and so is the empty method, although rebuilding treats
    // that one as GET.
    for (const char* method : {"", "post", "GET /x HTTP/1.0", "P-ST"}) EXPECT_FALSE(usable_cgi_method(method)) << method;

    cgi_environment full = env;
    // The query text is still there from before. Only the flag is turned off, and the address must
    // then have no question mark.
    full.has_query = false;
    full.has_accept = full.has_cookie = full.has_host = true;
    full.accept = "*/*";
    full.cookie = "a=1";
    full.host = "example.org";
    // The header lines come in a fixed order whatever the order in which the fields were set, and
    // the comparison covers the whole text.
    EXPECT_EQ(rebuild_cgi_request(full, ""),
              "GET /vantrel6 HTTP/1.0\r\nVantrel-CGI-Mode: true\r\nAccept: */*\r\nCookie: a=1\r\n"
              "Host: example.org\r\n\r\n");

    // Where the browser says the form comes from, and HTTPS, reach the request child.
    full.has_origin = full.has_fetch_site = full.https = true;
    full.origin = "https://example.org";
    full.fetch_site = "same-origin";
    full.has_server_name = true;
    full.server_name = "example.org";
    // The server name and the HTTPS state get header lines of the program's own, apart from the
    // Host line, which carries what the browser sent.
    EXPECT_EQ(rebuild_cgi_request(full, ""),
              "GET /vantrel6 HTTP/1.0\r\nVantrel-CGI-Mode: true\r\nAccept: */*\r\nCookie: a=1\r\n"
              "Host: example.org\r\nOrigin: https://example.org\r\nSec-Fetch-Site: same-origin\r\n"
              "Vantrel-CGI-Server-Name: example.org\r\nVantrel-CGI-HTTPS: on\r\n\r\n");
}

TEST(CgiRequest, CookiesSkipPiecesWithoutValues) {
    test_context ctx;
    // Four pieces give two cookies. The "x" has no equals sign and is skipped, "b=2=3" is split at
    // its first equals sign so that the rest stays in the value, and the second "a" replaces the
    // first.
    parse_cookies(ctx.t, "a=1; x; b=2=3; a=4");
    ASSERT_EQ(ctx.t->control->request.request_cookies.size(), 2u);
    EXPECT_EQ(ctx.t->control->request.request_cookies[sstring("a")], "4") << "a later cookie of a name wins";
    EXPECT_EQ(ctx.t->control->request.request_cookies[sstring("b")], "2=3");
}

// Directory entries, sorted.
std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    // A missing directory gives an empty set, where the iterator would throw. An empty result
    // therefore does not prove that the directory exists.
    if (!std::filesystem::is_directory(directory)) return names;
    for (auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

TEST(ProgramRun, FirstRunWritesDefaultConfigAndTheLanguageFiles) {
    program_sandbox box;
    program_result r = box.run({"-v", "e"});
    std::string config = program_sandbox::read_file(box.data_dir() + "/DefaultConfig");
    ASSERT_FALSE(config.empty()) << r.out << r.err;
    // The first line alone is cut out, so the version has to stand there and not merely somewhere
    // in the file.
    std::string first_line = config.substr(0, config.find('\n'));
    EXPECT_TRUE(first_line.starts_with("# ")) << first_line;
    EXPECT_NE(first_line.find(" 6.4b5 "), std::string::npos) << first_line;
    // The line is written with a space before its end, and the newlines on both sides make sure
    // that it is the whole line.
    EXPECT_NE(config.find("\nweb_server_port 8987 \n"), std::string::npos);
    // Comparing whole sets makes an unexpected extra file fail as well as a missing one. The
    // version is part of each name, so a new version changes this list.
    EXPECT_EQ(entries(box.data_dir() + "/Languages"),
              (std::set<std::string>{"English-Admin-v6.4b5", "English-Docs-v6.4b5", "English-FAQ-v6.4b5",
                                     "English-Messages-v6.4b5", "English-Options-v6.4b5", "English-Stats-v6.4b5",
                                     "English-Templates-v6.4b5"}));
    EXPECT_TRUE(entries(box.work_dir()).empty()) << "no debug log unless asked for";
    EXPECT_FALSE(std::filesystem::exists(box.data_dir() + "/VantrelDebug.txt"));
}

TEST(ProgramRun, DefaultConfigWithoutSomeLinesTakesTheBuiltInDefaults) {
    program_sandbox box;
    // This run writes the complete file that the cases below are cut down from.
    ASSERT_EQ(box.run({"-v", "e"}).exit_code, 0);
    const std::string path = box.data_dir() + "/DefaultConfig";
    const std::string full = program_sandbox::read_file(path);
    struct Case { const char* name; std::string text; };
    // The expression takes the newline before the option and leaves the one after it, so the lines
    // on either side stay separate.
    const Case cases[] = {
        {"without the sample_time_units line", std::regex_replace(full, std::regex("\nsample_time_units [^\n]*"), "")},
        {"with no option lines at all", "# nothing but a comment\n"},
    };
    for (const Case& c : cases) {
        // If the expression no longer matched, the file would be unchanged and the case would test
        // nothing, so this stops the test.
        ASSERT_NE(c.text, full) << c.name;
        // The stream is a temporary that closes at the end of the statement, so the text is in the
        // file before the program starts.
        std::ofstream(path, std::ios::trunc) << c.text;
        program_result r = box.run({"-v", "e"});
        EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("Internal error"), std::string::npos) << c.name << ": " << r.out << r.err;
    }
}

TEST(ProgramRun, BadWordsGiveTheirMessagesAndFail) {
    program_sandbox box;
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each value breaks one rule: "4x" begins as a number but does not end as one, 648 contains
    // the digit 8, which is not octal, and in "ex" the letter e is accepted while x is named as
    // the unknown one.
    const Case cases[] = {
        {{"-frobnicate", "1"}, "Unknown configuration command \"-frobnicate\" in \"command line\"."},
        {{"-upb", "yes"}, "Boolean value expected as parameter number 1 for use_progress_bar in configuration command line; found \"yes\" instead."},
        {{"-mnot", "4x"}, "Integer value expected as parameter number 1 for maximum_number_of_threads in configuration command line; found \"4x\" instead."},
        {{"-dp", "648"}, "Permissions value (three or four octal digits, such as 755) expected as parameter number 1 for default_permissions in configuration command line; found \"648\" instead."},
        {{"-v", "ex"}, "Unknown verbose option: x valid options are egbwfpidDslamnNto"},
    };
    for (const Case& c : cases) {
        program_result r = box.run(c.args);
        EXPECT_NE(r.exit_code, 0) << c.args[0];
        // The two outputs are joined because the message is what matters here, not which of them
        // carries it.
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << c.args[0] << ": " << r.out << r.err;
    }
}

// A temporary configuration that is gone shows the session page and the run succeeds; an
// ordinary configuration that is missing is an error.
TEST(ProgramRun, ExpiredTemporaryConfigurationShowsTheSessionPage) {
    program_sandbox box;
    // Nothing is created at this path. Its place below TempConfigs is what makes the missing file
    // count as an expired session.
    const std::string gone = box.data_dir() + "/TempConfigs/123/mysite";
    program_result r = box.run({"-rfcf", gone, "-cm", "vs"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("<title>Session timed out</title>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<b>Session timed out</b>"), std::string::npos) << "the title bar: " << r.out;
    EXPECT_NE(r.out.find("has timed out."), std::string::npos) << r.out;
    // The form sends back only the last part of the path, so the next request names the
    // configuration and not its expired temporary copy.
    EXPECT_NE(r.out.find("<input name=rfcf type=\"hidden\" value=\"mysite\">"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("</center>\n</form>\n</body>\n</html>\n"), std::string::npos) << r.out;

    // The same action with a path outside the temporary directory, so only the location of the
    // missing file differs between the two runs.
    r = box.run({"-rfcf", box.data_dir() + "/Configs/missing", "-cm", "vs"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.out.find("Session timed out"), std::string::npos);
}

// Started through a link in another directory (as a cron line or a PATH entry names it), the
// program looks beside its real file: the location file there, else a data directory it makes
// there, said on standard error and writable by its own user alone.
TEST(ProgramRun, TheDataDirectoryIsFoundBesideTheRealProgramNotBesideALink) {
    namespace fs = std::filesystem;
    program_sandbox box;
    const std::string real = box.root() + "/real", links = box.root() + "/bin";
    fs::create_directories(real);
    fs::create_directories(links);
    // A copy is needed because the program looks beside its own file, and the test has to control
    // what lies there.
    fs::copy_file(VANTREL_TEST_PROGRAM, real + "/vantrel6");
    // Gives the copy the right to be executed, whatever permissions it was copied with.
    fs::permissions(real + "/vantrel6", fs::perms::owner_all);
    fs::create_symlink(real + "/vantrel6", links + "/vantrel6");
    const std::string named = box.root() + "/named";
    struct Case {
        const char* name;
        bool location_file;
        std::string want;  // the data directory the run uses
    };
    const Case cases[] = {
        {"the location file beside the real program names it", true, named},
        {"made beside the real program", false, real + "/VorIvirezirEvav"},
    };
    for (const Case& c : cases) {
        // Both cases use the same copy, so the directories and the location file of an earlier
        // case have to go first. Otherwise a directory that is already there would hide that the
        // program did not make it.
        fs::remove_all(named);
        fs::remove_all(real + "/VorIvirezirEvav");
        fs::remove(real + "/VorIvirezirEvavDirLoc");
        if (c.location_file) std::ofstream(real + "/VorIvirezirEvavDirLoc") << named << "\n";
        // Started by the link's path. Neither the words nor the variables passed name a data
        // directory, so the program has to find one by itself.
        const program_result r = box.run_as(links + "/vantrel6", {"-scheduler"}, {}, "", false);
        EXPECT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
        EXPECT_TRUE(fs::is_directory(c.want)) << c.name << ": " << r.err;
        // The two wrong places are the link's own directory and the directory where the run was
        // started.
        EXPECT_FALSE(fs::exists(links + "/VorIvirezirEvav")) << c.name;
        EXPECT_FALSE(fs::exists(box.work_dir() + "/VorIvirezirEvav")) << c.name;
        // Two truth values are compared: the sentence must appear when the program chose the place
        // itself, and must be absent when the location file named it.
        EXPECT_EQ(r.err.find("Made the data directory " + c.want + "/") != std::string::npos, !c.location_file)
            << c.name << ": " << r.err;
        EXPECT_EQ(world_writable_directories(c.want), std::vector<std::string>{}) << c.name;
    }
}

// Under another web server the program runs as that server's user. A data directory that user
// cannot write, or one named that it cannot make, is named with the reason in a 500 answer and
// on standard error, which the web server puts in its error log.
TEST(ProgramRun, ACgiRunWithAnUnusableDataDirectoryAnswers500AndSaysWhy) {
    // Only root may start a program as another user, so without root the test is skipped instead
    // of failing for a reason of its own.
    if (geteuid() != 0) GTEST_SKIP() << "runs the program as another user, which needs root";
    constexpr int web_server_user = 65534;
    // One round for each reason: the directory exists but belongs to root, or it is missing and
    // its parent does not let this user create it.
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "a data directory of root's" : "a named data directory that is missing");
        program_sandbox box;
        // With 0755 other users can enter and read these directories but not write to them. The
        // failure then comes from the data directory itself and not from a path that the user
        // cannot reach.
        ASSERT_EQ(chmod(box.root().c_str(), 0755), 0);
        ASSERT_EQ(chmod(box.work_dir().c_str(), 0755), 0);
        ASSERT_EQ(chmod(box.data_dir().c_str(), 0755), 0);
        if (!exists) std::filesystem::remove(box.data_dir());
        // The variables that a web server sets for a CGI program. They put the run in CGI mode
        // although there are no words on the command line.
        const program_result r = box.run_restricted(
            {}, web_server_user, false,
            {{"GATEWAY_INTERFACE", "CGI/1.1"}, {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""},
             {"HTTP_HOST", "localhost"}, {"SERVER_NAME", "localhost"}, {"REMOTE_ADDR", "127.0.0.1"}});
        // The status has to be the first line of the output, since a CGI program tells the web
        // server its status in the header lines.
        EXPECT_EQ(r.out.rfind("Status: 500 Internal Server Error\r\n", 0), 0u) << r.out;
        const std::string reason = exists ? "cannot be written (Permission denied)" : "cannot be created (Permission denied)";
        // The page sets the directory in HTML tags while the error output has it as plain text, so
        // the two are searched for in different forms.
        EXPECT_NE(r.out.find("<tt>" + box.data_dir() + "</tt> " + reason), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(box.data_dir() + " " + reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Log In"), std::string::npos) << r.out;
        // The failed run must leave things as they were: an existing directory stays and a missing
        // one is not made.
        EXPECT_EQ(std::filesystem::exists(box.data_dir()), exists);
    }
}

TEST(ProgramRun, RemoteAddressAloneIsNotCgi) {
    program_sandbox box;
    // The unknown option serves as a probe. In an ordinary run its message goes to standard error
    // without header lines, and the variable alone must not change that.
    program_result plain = box.run({"-v", "e", "-frobnicate", "1"}, {{"REMOTE_ADDR", "127.0.0.1"}});
    EXPECT_NE(plain.err.find("Unknown configuration command"), std::string::npos) << plain.out << plain.err;
    EXPECT_EQ(plain.out.find("Content-"), std::string::npos);
}

TEST(ProgramRun, RequestChildNamesItsOwnDebugLog) {
    program_sandbox box;
    // The log's name depends on a later word of the command line, so the words are looked at
    // before the log is opened.
    box.run({"debug", "-handleHTTPRequest", "12"});
    EXPECT_TRUE(std::filesystem::exists(box.data_dir() + "/VantrelDebug-HTTPRequest.txt"));
    // A second sandbox keeps the log of the first run out of the check.
    program_sandbox other;
    other.run({"debug", "-handlehttprequest", "12"});
    EXPECT_TRUE(std::filesystem::exists(other.data_dir() + "/VantrelDebug.txt")) << "the word is case-sensitive";
}

TEST(ProgramRun, DebugLogIsAppendedInTheDataDirectoryAndNeverThroughALink) {
    program_sandbox box;
    const std::string log = box.data_dir() + "/VantrelDebug.txt";
    // Run twice so that the second process finds a log already there. Each run writes its heading
    // line, which makes two lines when the file is appended to.
    box.run({"debug", "-v", "e"});
    box.run({"debug", "-v", "e"});
    // A second process adds to the first one's log instead of wiping it.
    EXPECT_EQ(program_sandbox::read_file(log), "Vantrel debugging output:\nVantrel debugging output:\n");
    EXPECT_TRUE(entries(box.work_dir()).empty());

    std::filesystem::remove(log);
    const std::string target = box.root() + "/elsewhere";
    std::ofstream(target) << "kept\n";
    // The link takes the place of the log, so a program that simply opened the name would write
    // into the file outside the data directory.
    std::filesystem::create_symlink(target, log);
    box.run({"debug", "-v", "e"});
    EXPECT_EQ(program_sandbox::read_file(target), "kept\n");
    // The link must also still be there: replacing it with a new log would leave the target
    // untouched too, but would remove something that the program did not make.
    EXPECT_TRUE(std::filesystem::is_symlink(log));
}

// A relative path on the command line means one from where the command was run; words that are
// no path (an action, a configuration's bare name, a command, a URL) stay as typed.
TEST(CommandLinePaths, RelativePathsAreMadeAbsoluteFromTheLaunchDirectory) {
    struct Case {
        const char* name;
        std::vector<std::string> words;  // after the program's name
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"a log file", {"-lsu", "access.log"}, {"-lsu", "/w/logs/access.log"}},
        {"a long option name", {"-log_source_url", "./a.log"}, {"-log_source_url", "/w/logs/a.log"}},
        {"each line of a log source", {"-lsu", "a.log\n../old/*.gz\nstdin\n`zcat x.gz`\nftp://h/x"},
         {"-lsu", "/w/logs/a.log\n/w/old/*.gz\nstdin\n`zcat x.gz`\nftp://h/x"}},
        {"an absolute path stays", {"-lsu", "/var/log/a.log"}, {"-lsu", "/var/log/a.log"}},
        {"a report directory", {"-ghtd", "report"}, {"-ghtd", "/w/logs/report"}},
        {"a database directory", {"-dd", "../db"}, {"-dd", "/w/db"}},
        {"a written configuration", {"-wtcf", "Configs/x"}, {"-wtcf", "/w/logs/Configs/x"}},
        {"a configuration read by its path", {"-rfcf", "../site"}, {"-rfcf", "/w/site"}},
        {"a configuration read by its name", {"-rfcf", "mysite"}, {"-rfcf", "mysite"}},
        {"an action named like an option", {"-cm", "cd", "-ch", "t"}, {"-cm", "cd", "-ch", "t"}},
        {"an option word as the value", {"-ghtd", "-cm", "cd"}, {"-ghtd", "-cm", "cd"}},
        {"a word without a dash", {"ghtd", "report"}, {"ghtd", "report"}},
        {"a path option last", {"-ghtd"}, {"-ghtd"}},
    };
    for (const Case& c : cases) {
        // The program's name takes the first place, as it does in a real argument list. The
        // function changes the list itself, so it is built anew for each case.
        std::vector<sstring> arguments{sstring("vantrel6")};
        for (const std::string& word : c.words) arguments.emplace_back(word.c_str());
        absolute_command_line_paths(arguments, "/w/logs");
        std::vector<std::string> got;
        // Starts at 1 to leave out the program's name, so that what remains lines up with the
        // expected words.
        for (size_t i = 1; i < arguments.size(); ++i) got.emplace_back(arguments[i].view());
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// A copy of the program in a directory of its own, to see that nothing is written beside it.
struct program_copy {
    explicit program_copy(const program_sandbox& box) : directory(box.root() + "/real"), path(directory + "/vantrel6") {
        std::filesystem::create_directories(directory);
        std::filesystem::copy_file(VANTREL_TEST_PROGRAM, path);
        // Makes the copy executable for its owner, so the tests can start it.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    // The names beside the program other than itself.
    std::vector<std::string> beside() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            if (entry.path().filename() != "vantrel6") names.push_back(entry.path().filename());
        return names;
    }
    // The directory has to be declared before the path, because members are initialized in this
    // order and the path is built from the directory.
    std::string directory, path;
};

// Run from the log's directory with relative paths, as a user tries first: the log is counted,
// the configuration names it in full, the report is written where the user stands.
TEST(CommandLinePaths, ARunFromTheLogsDirectoryReadsAndWritesThere) {
    namespace fs = std::filesystem;
    program_sandbox box;
    const program_copy program(box);
    std::string log;
    // Seven visits from seven addresses to seven pages, one minute apart from 10:00 to 10:06. The
    // minute is a zero followed by one digit, so more than ten lines would give times that do not
    // exist.
    for (int i = 0; i < 7; ++i)
        log += "192.0.2." + std::to_string(i) + " - - [08/Jan/2024:10:0" + std::to_string(i) +
               ":00 +0000] \"GET /p" + std::to_string(i) + ".html HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0\"\n";
    std::ofstream(box.work_dir() + "/access.log") << log;
    fs::create_directories(box.data_dir() + "/Configs");
    // Names the data directory, so the copy has no reason to make one beside itself.
    const std::vector<std::pair<std::string, std::string>> env{{"VORIVIREZIREVAVDIR", box.data_dir()}};
    // Each step goes through here so that a failing one is reported with its own error output. The
    // check does not stop the test, since the stopping kind cannot be used in a function that
    // returns a value.
    const auto run = [&](std::vector<std::string> args) {
        const program_result r = box.run_as(program.path, std::move(args), env, "", false);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r;
    };
    // The runs build on each other: this one writes the configuration that the later three read,
    // first by a relative path and then by its bare name. Both relative paths here start at the
    // work directory, where the log lies.
    run({"-lff", "Apache/NCSA Combined Log Format", "-lsu", "access.log", "-ch", "t", "-wtcf", "../data/Configs/site"});
    EXPECT_NE(program_sandbox::read_file(box.data_dir() + "/Configs/site").find(box.work_dir() + "/access.log"),
              std::string::npos)
        << "the log source is stored in full";
    run({"-rfcf", "../data/Configs/site", "-cm", "cd"});
    // Seven hits for the seven lines show that the log was found through the full path stored in
    // the configuration.
    EXPECT_NE(run({"-rfcf", "site", "-gh", "t"}).out.find("Hits: 7\n"), std::string::npos);
    run({"-rfcf", "site", "-cm", "ghf", "-ghtd", "report"});
    EXPECT_TRUE(fs::exists(box.work_dir() + "/report/index.html"));
    // None of the four runs may have left anything beside the program.
    EXPECT_EQ(program.beside(), std::vector<std::string>{});
}

// A data directory the user named is the one used: made when missing (and said), refused by name
// with the reason when it cannot be made; never another one beside the program instead.
TEST(NamedDataDirectory, IsMadeOrRefusedByNameAndNeverReplaced) {
    namespace fs = std::filesystem;
    program_sandbox box;
    const program_copy program(box);
    // An ordinary file. A directory below it cannot be made by any user, root included, so these
    // cases fail in the same way whoever runs the tests.
    std::ofstream(box.root() + "/afile") << "x";
    struct Case {
        const char* name;
        std::string environment;          // VORIVIREZIREVAVDIR, or empty for none
        std::vector<std::string> words;   // after the program's name
        std::string directory;            // the data directory named, in full
        const char* said;                 // on standard error, after the directory
        int exit_code;
    };
    // The first case lacks two levels, "typo" and "data", so the parent has to be made as well.
    // Relative names count from the work directory, both in the environment and on the command
    // line.
    const Case cases[] = {
        {"a missing directory in the environment", box.root() + "/typo/data", {"-v", "e"}, box.root() + "/typo/data/",
         "", 0},
        {"a relative directory in the environment", "relative", {"-v", "e"}, box.work_dir() + "/relative/", "", 0},
        {"a missing directory on the command line", "", {"-laid", "named", "-v", "e"}, box.work_dir() + "/named/", "",
         0},
        {"under a file", box.root() + "/afile/data", {"-v", "e"}, box.root() + "/afile/data/",
         " cannot be made (Not a directory).", 255},
        {"under a file, on the command line", "", {"-laid", box.root() + "/afile/d2", "-v", "e"},
         box.root() + "/afile/d2/", " cannot be made (Not a directory).", 255},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> env;
        // An empty text in the table means that the variable is not set at all, which is different
        // from setting it to nothing.
        if (!c.environment.empty()) env.push_back({"VORIVIREZIREVAVDIR", c.environment});
        const program_result r = box.run_as(program.path, c.words, env, "", false);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.err;
        if (c.exit_code == 0) {
            EXPECT_TRUE(fs::is_directory(c.directory)) << c.name;
            // The directory in the table ends with a slash and the newline follows at once, so the
            // sentence must give the full path and nothing after it.
            EXPECT_NE(r.err.find("Made the data directory " + c.directory + "\n"), std::string::npos)
                << c.name << ": " << r.err;
        } else {
            EXPECT_NE(r.err.find("The data directory " + c.directory + c.said), std::string::npos)
                << c.name << ": " << r.err;
        }
        // Checked for the refused cases too: when the named directory cannot be made, the program
        // must stop and not fall back on one beside itself.
        EXPECT_EQ(program.beside(), std::vector<std::string>{}) << c.name;
    }
}

// The web server cannot work without writing its tasks and sessions: a data directory it cannot
// write stops it at once, with a sentence that names the directory and the reason.
TEST(NamedDataDirectory, TheServerRefusesADataDirectoryItCannotWrite) {
    if (geteuid() != 0) GTEST_SKIP() << "runs the program as another user, which needs root";
    program_sandbox box;
    // Run as root first, so the data directory and what is in it belong to root and the restricted
    // user below can read but not write there.
    box.run({"-v", "e"});
    ASSERT_EQ(chmod(box.root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(box.data_dir().c_str(), 0755), 0);
    // The work directory is opened to the other user, so the data directory is the only one here
    // that stands in the way of the server.
    ASSERT_EQ(chmod(box.work_dir().c_str(), 0777), 0);
    const program_result r = box.run_restricted({"-ws", "t", "-wsp", "1"}, 65534, false);
    EXPECT_NE(r.exit_code, 0);
    // The sentence is checked in full, with the directory, the system's reason and what the server
    // needs, because it is what tells the user why the server did not start.
    EXPECT_NE(r.err.find("The data directory " + box.data_dir() +
                         "/ cannot be written (Permission denied); the web server needs to write there."),
              std::string::npos)
        << r.err;
}

}  // namespace
