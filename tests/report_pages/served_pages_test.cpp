// Report pages served by the program's own web server on the route a new user follows (the
// README's): a configuration made from the format library and nothing set by hand, a database
// built, the server on a port other than the default. The pages' pictures load from the same
// server, the bookmark link leads back to it, and an entry name given in a link is shown as text.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "control/loopback_http.h"
#include "control/run_program.h"

namespace {

namespace fs = std::filesystem;

// A free port other than the one the configuration names.
uint16_t other_port() {
    for (;;) {
        const uint16_t port = free_port();
        if (port != 8987) return port;
    }
}

struct http_answer {
    int status = 0;
    std::string body;
};

http_answer http_get(uint16_t port, const std::string& path) {
    const std::string got = http_exchange(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", 60);
    http_answer answer;
    if (got.rfind("HTTP/1.", 0) == 0 && got.size() > 12) answer.status = std::atoi(got.c_str() + 9);
    const size_t end = got.find("\r\n\r\n");
    if (end != std::string::npos) answer.body = got.substr(end + 4);
    return answer;
}

std::vector<std::string> matches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

// A combined log of three hosts asking for a page, a directory and a picture.
std::string combined_log() {
    std::string text;
    const char* pages[] = {"/index.html", "/docs/", "/logo.gif"};
    for (int i = 0; i < 12; ++i)
        text += "h" + std::to_string(i % 3) + ".example.org - - [0" + std::to_string(1 + i % 3) +
                "/Mar/2026:10:00:00 +0000] \"GET " + pages[i % 3] +
                " HTTP/1.1\" 200 1234 \"-\" \"Mozilla/5.0 (X11; Linux x86_64)\"\n";
    return text;
}

// The README's route: the format library written, a configuration made from its combined-log
// definition with the log and the totals, the database built, an administrator password stored,
// and the server started on its own port; the server and everything it started end with the suite.
class ReadmeRoute : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        box = new program_sandbox;
        const std::string data = box->data_dir();
        fs::create_directories(data + "/Configs");
        std::ofstream(box->work_dir() + "/access.log") << combined_log();
        const std::vector<std::vector<std::string>> steps = {
            {"-ho", "docs-logformats"},
            {"-rfcf", data + "/LogFormats/ApacheCombined", "-lsu", box->work_dir() + "/access.log", "-ch", "t", "-cb",
             "t", "-wtcf", data + "/Configs/mysite"},
            {"-rfcf", "mysite", "-cm", "cd"},
        };
        for (const auto& step : steps) {
            const program_result r = box->run(step);
            ASSERT_EQ(r.exit_code, 0) << step[0] << " " << step[1] << ": " << r.err;
        }
        std::ofstream(data + "/AdminPassword") << "0123456789abcdef0123456789abcdef";

        port = other_port();
        server = fork();
        if (server == 0) {
            setpgid(0, 0);
            if (chdir(box->work_dir().c_str()) != 0) _exit(120);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0), dup2(null, 1), dup2(null, 2);
            setenv("VORIVIREZIREVAVDIR", data.c_str(), 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            const std::string program = VANTREL_TEST_PROGRAM, port_text = std::to_string(port);
            execl(program.c_str(), program.c_str(), "-ws", "t", "-sh", "127.0.0.1", "-wsp", port_text.c_str(),
                  static_cast<char*>(nullptr));
            _exit(121);
        }
        setpgid(server, server);
        ASSERT_TRUE(wait_until([&] { return fs::exists(data + "/IPC/ServerHostname"); }, std::chrono::seconds(30)))
            << "the server never said where it can be reached";
    }
    static void TearDownTestSuite() {
        if (server > 0) {
            kill(-server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
        delete box;
        box = nullptr;
    }

    static program_sandbox* box;
    static uint16_t port;
    static pid_t server;
};

program_sandbox* ReadmeRoute::box = nullptr;
uint16_t ReadmeRoute::port = 0;
pid_t ReadmeRoute::server = -1;

TEST_F(ReadmeRoute, ThePicturesOfThePagesLoadFromTheSameServer) {
    // The page the README opens, and the first views its sidebar links to.
    const http_answer first = http_get(port, "/?view+mysite");
    ASSERT_EQ(first.status, 200) << first.body.substr(0, 2000);
    std::vector<std::string> pages = {first.body};
    const std::vector<std::string> links = matches(first.body, std::regex("<a href=\"(vantrel6\\?rfcf[^\"]*asv\\+\\d+)\""));
    ASSERT_GE(links.size(), 4u) << first.body.substr(0, 2000);
    for (size_t i = 0; i < 4; ++i) pages.push_back(http_get(port, "/" + links[i]).body);

    std::set<std::string> pictures;
    for (const std::string& page : pages)
        for (const std::string& source : matches(page, std::regex("<img [^>]*src=\"([^\"]*)\""))) pictures.insert(source);
    ASSERT_FALSE(pictures.empty()) << "the table pages show pictures";
    for (const std::string& source : pictures) {
        SCOPED_TRACE(source);
        ASSERT_EQ(source.rfind("/", 0), 0u) << "a path on the same server";
        const http_answer picture = http_get(port, source);
        EXPECT_EQ(picture.status, 200);
        EXPECT_EQ(picture.body.rfind("GIF8", 0), 0u);
    }
}

TEST_F(ReadmeRoute, APageWrittenOnTheCommandLineNamesItsPicturesWhereTheyAre) {
    // "-cm vs > mysite.html" is read from the file: its pictures are named as files.
    const program_result r = box->run({"-rfcf", "mysite", "-cm", "vs", "-asv", "hostname"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> pictures = matches(r.out, std::regex("<img [^>]*src=\"([^\"]*)\""));
    ASSERT_FALSE(pictures.empty()) << r.out;
    for (const std::string& source : pictures) {
        ASSERT_EQ(source.rfind("file:///", 0), 0u) << source;
        EXPECT_TRUE(fs::is_regular_file(source.substr(7))) << source;
    }
}

TEST_F(ReadmeRoute, TheBookmarkLinkLeadsBackToTheRunningServer) {
    const http_answer page = http_get(port, "/?rfcf+mysite+cm+vs+gb+t");
    ASSERT_EQ(page.status, 200);
    const std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/vantrel6";
    std::smatch link;
    ASSERT_TRUE(std::regex_search(page.body, link, std::regex("<a href=\"([^\"]*\\?view\\+mysite-\\d+)\">\\1</a>")))
        << page.body.substr(0, 3000);
    ASSERT_EQ(link[1].str().rfind(prefix + "?", 0), 0u) << link[1];
    const http_answer bookmarked = http_get(port, link[1].str().substr(prefix.size() - std::string("/vantrel6").size()));
    EXPECT_EQ(bookmarked.status, 200);
    EXPECT_NE(bookmarked.body.find("name=\"pageForm\""), std::string::npos) << bookmarked.body.substr(0, 2000);
}

TEST_F(ReadmeRoute, AnEntryNameFromALinkIsShownAsTextAndNotStoredAsMarkup) {
    // Reflected: the link's own page. Stored: the page of a clean link to the temporary
    // configuration the first page saved.
    const http_answer reflected =
        http_get(port, "/?rfcf+mysite+cm+vs+en+%22%3Cscript%3Ealert(1)%3C/script%3E%3Cb%20x=1%22");
    ASSERT_EQ(reflected.status, 200);
    std::smatch saved;
    ASSERT_TRUE(std::regex_search(reflected.body, saved, std::regex("name=\"rfcf\" value=\"([^\"]+)\"")));
    const http_answer stored = http_get(port, "/?rfcf+%22" + saved[1].str() + "%22+cm+vs");
    ASSERT_EQ(stored.status, 200);
    for (const http_answer* page : {&reflected, &stored}) {
        EXPECT_EQ(page->body.find("<script>"), std::string::npos) << page->body;
        EXPECT_EQ(page->body.find("<b x="), std::string::npos) << page->body;
        EXPECT_NE(page->body.find("Total &lt;script&gt;alert(1)&lt;/script&gt;&lt;b x=1s"), std::string::npos)
            << page->body;
    }
}

}  // namespace
