// The session views of the real program on a combined log with session tracking (a configuration
// with date/time, page and visitor-id fields written by hand): the summary, the paths tree with
// log texts escaped, the paths through a page and its links, and the static page set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "control/combined_log_config.h"
#include "control/run_program.h"
#include "report_pages/page_text.h"

namespace {

namespace fs = std::filesystem;

// Visitor i's hits: alpha 4 (sessions split at 10:30:30 -> 11:00:31), bravo 2 on a page whose name
// holds markup, charlie 1, delta 1 on a page with '+' and a quote.
const char* session_log =
    "alpha - - [02/Mar/2026:10:00:00 +0000] \"GET /index.html HTTP/1.1\" 200 100 \"-\" \"A\"\n"
    "alpha - - [02/Mar/2026:10:00:30 +0000] \"GET /docs/a.html HTTP/1.1\" 200 100 \"-\" \"A\"\n"
    "alpha - - [02/Mar/2026:10:30:30 +0000] \"GET /docs/b.html HTTP/1.1\" 200 100 \"-\" \"A\"\n"
    "alpha - - [02/Mar/2026:11:00:31 +0000] \"GET /index.html HTTP/1.1\" 200 100 \"-\" \"A\"\n"
    "bravo - - [02/Mar/2026:10:05:00 +0000] \"GET /index.html HTTP/1.1\" 200 100 \"-\" \"A\"\n"
    "bravo - - [02/Mar/2026:10:06:00 +0000] \"GET /x<script>{PRODUCT_NAME}.html HTTP/1.1\" 200 100 \"-\" \"A\"\n"
    "charlie - - [03/Mar/2026:09:00:00 +0000] \"GET /docs/a.html HTTP/1.1\" 200 100 \"-\" \"A\"\n"
    "delta - - [03/Mar/2026:09:00:00 +0000] \"GET /index.html HTTP/1.1\" 200 100 \"-\" \"A\"\n"
    "delta - - [03/Mar/2026:09:01:00 +0000] \"GET /a+b%22c.html HTTP/1.1\" 200 100 \"-\" \"A\"\n";

std::string session_config(const std::string& log_path) {
    return combined_log_config_head("site", log_path) +
           "track_session_information true\n"
           "database_field_info\n  standard\n"
           "  \"hostname\" 0 0 false collapsed\n  \"date/time\" 0 0 false collapsed\n"
           "  \"page\" 0 0 false collapsed\n  \"visitor id\" 0 0 false collapsed\n  field_end\n"
           "log_filters\n  standard\n"
           "  do_b \"\" \"\" \"\" \"\" \"\" copy_field \"\" \"\" \"visitor id\" hostname goto_next_filter \"\" \"\" \"\" \"\" \"\"\n"
           "  filter_end\n";
}

class SessionViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        box = new program_sandbox;
        fs::create_directories(box->data_dir() + "/Configs");
        std::ofstream(box->work_dir() + "/access.log") << session_log;
        std::ofstream(box->data_dir() + "/Configs/site") << session_config(box->work_dir() + "/access.log");
        const program_result built = box->run({"-rfcf", "site", "-cm", "cd"});
        ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    }
    static void TearDownTestSuite() {
        delete box;
        box = nullptr;
    }
    static std::string view(const std::string& name, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"-rfcf", "site", "-cm", "vs", "-asv", name};
        args.insert(args.end(), more.begin(), more.end());
        const program_result r = box->run(args);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return r.out;
    }
    static program_sandbox* box;
};
program_sandbox* SessionViews::box = nullptr;

TEST_F(SessionViews, SummaryCountsTheSessionsOfTheLog) {
    const std::string text = plain(view("Sessions (summary)"));
    for (const char* row : {"Total unique hosts: 4 ", "Total sessions: 5 ", "Total days covered: 2 ",
                            "Repeat visitors: 1 ", "Median visits per visitor: 1.00 ",
                            "Average visits per visitor: 1.25 ", "Total session page views: 9 "})
        EXPECT_NE(text.find(row), std::string::npos) << row << " in " << text;
    // No session under the filter: the averages over sessions are "-", not a division by zero.
    const std::string none = plain(view("Sessions (summary)", {"-sif", "visitorid:nobody"}));
    EXPECT_NE(none.find("Total sessions: 0 "), std::string::npos) << none;
    EXPECT_NE(none.find("Average session duration: - "), std::string::npos) << none;
    EXPECT_NE(none.find("Average page views per session: - "), std::string::npos) << none;
}

TEST_F(SessionViews, PathsTreeShowsEntryPagesAndEscapesLogTexts) {
    const std::string page = view("Paths through the site");
    const std::string text = plain(page);
    EXPECT_NE(text.find("5 sessions entered the site"), std::string::npos) << text;
    EXPECT_NE(text.find("4 (80.00%) entered at /index.html"), std::string::npos) << text;
    EXPECT_NE(text.find("1 (20.00%) entered at /docs/a.html"), std::string::npos) << text;
    // Every node offers its arrow link that opens it.
    EXPECT_NE(page.find("addtoesp:"), std::string::npos);
    // Open /index.html: what came next, with the page from the log escaped and never expanded.
    const std::regex index_key("addtoesp:(;[0-9]+;)");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(page, found, index_key));
    const std::string open = view("Paths through the site", {"-esp", found[1]});
    EXPECT_NE(open.find("/x&lt;script&gt;{PRODUCT_NAME}.html"), std::string::npos) << plain(open);
    EXPECT_EQ(open.find("<script>"), std::string::npos);
    EXPECT_NE(plain(open).find("then exited the site"), std::string::npos);
}

TEST_F(SessionViews, ExitPagesAreEscapedAndWrappedAsItemLabels) {
    const std::string page = view("Exit pages", {"-mtil", "8"});
    EXPECT_NE(page.find("/x&lt;scrip<br>\nt&gt;{PRODU"), std::string::npos) << page;
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    const std::string text = plain(page);
    EXPECT_NE(text.find("/index.h tml 1 "), std::string::npos) << text;
}

TEST_F(SessionViews, PathsThroughAPageLinkToTheirPagesAsOneWord) {
    const std::string page = view("Paths through a page", {"-ppp", "/index.html"});
    const std::string text = plain(page);
    EXPECT_NE(text.find("Of the 4 session hits on /index.html..."), std::string::npos) << text;
    EXPECT_NE(text.find("4 started the session there"), std::string::npos) << text;
    EXPECT_NE(text.find("1 ended the session there"), std::string::npos) << text;
    EXPECT_NE(text.find("1 went to /docs/a.html"), std::string::npos) << text;
    // The link to the page with '+' and a quote (the log's %22) carries it as one word; the form
    // field shows a page typed in escaped.
    const std::regex link("<a href=\"[^\"]*ppp\\+%22([^\"]*)%22[^\"]*\">/a\\+b");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(page, found, link)) << page;
    EXPECT_EQ(found[1].str(), "/a%2Bb%22c.html");
    // A report filter on one page becomes the page asked about; a directory is refused.
    const std::string filtered = view("Paths through a page", {"-f", "*1,*1,/docs/a.html,*1,"});
    EXPECT_NE(filtered.find("name=\"page_paths_page\" value=\"/docs/a.html\""), std::string::npos);
    EXPECT_NE(plain(filtered).find("Of the 2 session hits on /docs/a.html..."), std::string::npos) << plain(filtered);
    EXPECT_NE(plain(view("Paths through a page", {"-ppp", "/docs/"})).find("The page chosen is a directory"),
              std::string::npos);
    const std::string unknown = view("Paths through a page", {"-ppp", "\"><b>x"});
    EXPECT_NE(unknown.find("value=\"&quot;&gt;&lt;b&gt;x\""), std::string::npos) << unknown;
    EXPECT_EQ(unknown.find("<b>x"), std::string::npos);
}

// The time on a page is the gap to the session's next page view, credited to the page itself:
// /index.html is left after 30 s (alpha), 60 s (bravo) and 60 s (delta), /docs/a.html after
// 1800 s (alpha); the last page of a session is never measured.
TEST_F(SessionViews, TimePerPageIsCreditedToThePageLeft) {
    const std::string text = plain(view("Time spent on each page"));
    // Page, total time and average time (a page measured once shows an average of 0).
    for (const char* row : {"1 /docs/a.html 00:30:00 00:00:00 ", "2 /index.html 00:02:30 00:00:50 ",
                            "Total 00:32:30 "})
        EXPECT_NE(text.find(row), std::string::npos) << row << " in " << text;
    for (const char* never_left : {"/docs/b.html", "/a+b"})
        EXPECT_EQ(text.find(never_left), std::string::npos) << never_left << " is only ever a session's last page";
}

TEST_F(SessionViews, StaticPagesHoldTheSessionViews) {
    const std::string out = box->data_dir() + "/Offline/site/";
    const program_result r = box->run({"-rfcf", "site", "-cm", "ghf"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string all;
    for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.path().extension() != ".html") continue;
        std::ifstream in(entry.path());
        all += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    const std::string text = plain(all);
    EXPECT_NE(text.find("Total sessions: 5 "), std::string::npos);
    EXPECT_NE(text.find("/x&lt;script&gt;{PRODUCT_NAME}.html"), std::string::npos) << "the sessions' pages, escaped";
    EXPECT_EQ(all.find("<script>"), std::string::npos);
}

}  // namespace
