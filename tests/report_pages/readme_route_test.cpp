// The report of a configuration made as the README shows it: the format library written out, the
// Apache combined definition read with a log source and the totals to count, the result written
// as a configuration, the database built, the views shown. A log of today's browsers, systems,
// crawlers and search referrers, as a new user's site gets them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "control/run_program.h"
#include "report_pages/page_text.h"

namespace {

namespace fs = std::filesystem;

struct agent_line {
    const char* page;
    const char* referrer;
    const char* agent;
};

const agent_line lines[] = {
    {"/index.html", "https://www.google.com/search?q=Vantrel+logs",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.109 "
     "Safari/537.36"},
    {"/logo.gif", "https://www.vantrel.example/index.html",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.109 "
     "Safari/537.36"},
    // Today's search engines send no phrase: the engine is known, the phrase empty.
    {"/docs.html", "https://www.google.com/url?sa=t&rct=j&q=&esrc=s&source=web",
     "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:121.0) Gecko/20100101 Firefox/121.0"},
    {"/docs.html", "https://www.google.com/url?sa=t&q=&esrc=s",
     "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/17.1.2 Mobile/15E148 Safari/604.1"},
    {"/faq.html", "https://example.org/links.html",
     "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.6045.193 "
     "Mobile Safari/537.36"},
    {"/faq.html", "-",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
     "Safari/537.36 Edg/120.0.2210.91"},
    {"/index.html", "https://www.google.com/search?q=log+analyser",
     "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/109.0.0.0 "
     "Safari/537.36 OPR/95.0.0.0"},
    {"/index.html", "-",
     "Mozilla/5.0 (Linux; Android 13; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/23.0 "
     "Chrome/115.0.0.0 Mobile Safari/537.36"},
    {"/robots.txt", "-", "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)"},
    {"/index.html", "-", "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"},
};

std::string access_log() {
    std::string text;
    int n = 0;
    for (const agent_line& line : lines) {
        char date[40];
        std::snprintf(date, sizeof date, "%02d/Jan/2024:1%d:00:00 +0000", 8 + n % 3, n % 10);
        text += "192.0.2." + std::to_string(10 + n) + " - - [" + date + "] \"GET " + line.page +
                " HTTP/1.1\" 200 " + std::to_string(1000 * (n + 1)) + " \"" + line.referrer + "\" \"" + line.agent +
                "\"\n";
        ++n;
    }
    return text;
}

constexpr int line_count = sizeof lines / sizeof lines[0];

// The README's route, for each set of totals to count.
class ReadmeRouteViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        box = new program_sandbox;
        const std::string log = box->work_dir() + "/access.log";
        std::ofstream(log) << access_log();
        fs::create_directories(box->data_dir() + "/Configs");
        const program_result formats = box->run({"-ho", "docs-logformats"});
        ASSERT_EQ(formats.exit_code, 0) << formats.err;
        const std::string definition = box->data_dir() + "/LogFormats/ApacheCombined";
        ASSERT_TRUE(fs::exists(definition));
        const struct {
            const char* name;
            std::vector<std::string> counts;
        } configs[] = {{"mysite", {"-ch", "t", "-cb", "t", "-cv", "t", "-mlr", "t"}},
                       {"hitsonly", {"-ch", "t", "-cpv", "f", "-mlr", "t"}},
                       {"sessions", {"-ch", "t", "-cb", "t", "-cv", "t", "-tsi", "t", "-mlr", "t"}},
                       {"sessionsalone", {"-tsi", "t"}}};
        for (const auto& c : configs) {
            std::vector<std::string> args = {"-rfcf", definition, "-lsu", log};
            args.insert(args.end(), c.counts.begin(), c.counts.end());
            args.insert(args.end(), {"-wtcf", box->data_dir() + "/Configs/" + c.name});
            const program_result written = box->run(args);
            ASSERT_EQ(written.exit_code, 0) << written.out << written.err;
            const program_result built = box->run({"-rfcf", c.name, "-cm", "cd"});
            ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
        }
    }
    static void TearDownTestSuite() {
        delete box;
        box = nullptr;
    }

    static std::string view(const std::string& config, const std::string& name) {
        return run_page({"-rfcf", config, "-cm", "vs", "-asv", name});
    }
    static std::string run_page(const std::vector<std::string>& args) {
        const program_result r = box->run(args);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return r.out;
    }
    // The page a row's link leads to: the link's words, %XX-decoded, as the program's arguments.
    static std::string follow(const std::string& page, const std::string& label) {
        const std::regex link("<a href=\"?[^\"?]*\\?([^\" >]*)\"?>" + std::regex_replace(label, std::regex("[/.]"), "\\$&") +
                              "</a>");
        std::smatch found;
        if (!std::regex_search(page, found, link)) {
            ADD_FAILURE() << "no link for " << label;
            return "";
        }
        std::vector<std::string> args;
        std::string words = found[1];
        for (size_t start = 0; start <= words.size();) {
            size_t end = words.find('+', start);
            if (end == std::string::npos) end = words.size();
            std::string word;
            for (size_t i = start; i < end; ++i) {
                if (words[i] == '%' && i + 2 < end + 1) {
                    word += static_cast<char>(std::stoi(words.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    word += words[i];
                }
            }
            if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
            args.push_back(word);
            start = end + 1;
        }
        return run_page(args);
    }
    static program_sandbox* box;
};
program_sandbox* ReadmeRouteViews::box = nullptr;

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST_F(ReadmeRouteViews, TodaysBrowsersSystemsAndCrawlersAreNamed) {
    const std::string browsers_page = view("mysite", "web browser");
    const std::string browsers = plain(browsers_page);
    for (const char* name : {"Chrome/", "Firefox/", "Safari/", "Edge/", "Opera/", "Samsung Internet/"})
        EXPECT_TRUE(has(browsers, std::string(" ") + name + " ")) << name << "\n" << browsers;
    EXPECT_FALSE(has(browsers, "Netscape")) << browsers;
    // A browser opens its versions: the major version, as the field's "/" and "." levels give it.
    const std::string chrome = plain(follow(browsers_page, "Chrome/"));
    EXPECT_TRUE(has(chrome, " Chrome/120. 1 ")) << chrome;
    EXPECT_TRUE(has(chrome, " Chrome/119. 1 ")) << chrome;

    const std::string systems = plain(view("mysite", "operating system"));
    for (const char* name : {" Windows 10/11 2 ", " Windows 7 1 ", " macOS 1 ", " iOS 1 ", " Android 2 "})
        EXPECT_TRUE(has(systems, name)) << name << "\n" << systems;
    EXPECT_FALSE(has(systems, "Win64")) << systems;

    const std::string spiders = plain(view("mysite", "spider"));
    EXPECT_TRUE(has(spiders, " bingbot ")) << spiders;
    EXPECT_TRUE(has(spiders, " Googlebot ")) << spiders;
}

TEST_F(ReadmeRouteViews, SearchTermsLeaveOutPhrasesTheEngineKeptBack) {
    const std::string terms = plain(view("mysite", "Top search terms (C)"));
    for (const char* word : {" vantrel ", " logs ", " log ", " analyser "})
        EXPECT_TRUE(has(terms, word)) << word << "\n" << terms;
    EXPECT_FALSE(has(terms, "(empty)")) << terms;
}

TEST_F(ReadmeRouteViews, ReferrerTableStartsAtTheSites) {
    const std::string referrers = plain(view("mysite", "referrer"));
    for (const char* site : {" https://www.google.com/ 4 ", " https://example.org/ 1 ", " https://www.vantrel.example/ "})
        EXPECT_TRUE(has(referrers, site)) << site << "\n" << referrers;
    EXPECT_FALSE(has(referrers, " https:// ")) << "a bare scheme is no level to show\n" << referrers;
}

TEST_F(ReadmeRouteViews, ViewsShowTheTotalsTheConfigurationCounts) {
    // Page views (the format's own) and bytes: both columns, the bytes of the nine pages.
    const std::string both = plain(view("mysite", "Top pages"));
    EXPECT_TRUE(has(both, " Page views ")) << both;
    EXPECT_TRUE(has(both, " Bandwidth ")) << both;
    // Hits only: the hits column, with every line counted in its total.
    const std::string hits = plain(view("hitsonly", "Top pages"));
    EXPECT_FALSE(has(hits, "Page views")) << hits;
    EXPECT_TRUE(std::regex_search(hits, std::regex(" Total " + std::to_string(line_count - 1) + " "))) << hits;
}

// Counting sessions on the command line, with or without visitors, gives the session views that
// the same choice gives in the setup pages. Each line comes from a host of its own: every host
// that viewed a page (all but the one that fetched only the logo) makes one session.
TEST_F(ReadmeRouteViews, SessionsCountedOnTheCommandLineHaveTheirViews) {
    for (const char* config : {"sessions", "sessionsalone", "mysite"}) {
        SCOPED_TRACE(config);
        const bool sessions = std::string_view(config) != "mysite";
        const std::string written = program_sandbox::read_file(box->data_dir() + "/Configs/" + config);
        for (const char* name : {"\"Sessions (summary)\"", "\"Paths through the site\"", "\"Entry pages\"",
                                 "\"Exit pages\"", "\"Time spent on each page\""})
            EXPECT_EQ(has(written, name), sessions) << name;
        if (!sessions) continue;
        const std::string summary = plain(view(config, "Sessions (summary)"));
        EXPECT_TRUE(has(summary, "Total sessions: " + std::to_string(line_count - 1) + " ")) << summary;
    }
}

TEST_F(ReadmeRouteViews, ViewsShowTheirInstructions) {
    struct Case {
        const char* view;
        const char* text;  // null: no instructions box
    };
    const Case cases[] = {
        {"Overview", "The totals of the traffic that the filters describe"},
        {"Top weekdays, avg. (C)", "divided by the number of such days"},
        {"Single-page summary", nullptr},  // its small tables leave the instructions out
    };
    for (const Case& c : cases) {
        const std::string page = view("mysite", c.view);
        const size_t box_start = page.find("<td bgcolor=#ffffd0>");
        if (!c.text) {
            EXPECT_EQ(box_start, std::string::npos) << c.view;
            continue;
        }
        ASSERT_NE(box_start, std::string::npos) << "no instructions in the view " << c.view;
        EXPECT_TRUE(has(plain(page.substr(box_start, page.find("</table>", box_start) - box_start)), c.text)) << c.view;
    }
}

}  // namespace
