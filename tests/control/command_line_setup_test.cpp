// A configuration set up on the command line as the setup pages set one up, run through the real
// program: a chosen format with its description string, counting visitors, and the drill from
// the server responses into the pages that gave them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "control/run_program.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

struct hit {
    const char* host;
    const char* page;
    int status;
};

const hit hits[] = {
    {"192.0.2.10", "/index.html", 200}, {"192.0.2.11", "/index.html", 200}, {"192.0.2.10", "/old.html", 404},
    {"192.0.2.12", "/docs.html", 200},  {"192.0.2.13", "/gone.html", 404},  {"192.0.2.11", "/docs.html", 200},
    {"192.0.2.14", "/index.html", 304}, {"192.0.2.12", "/index.html", 200}, {"192.0.2.10", "/faq.html", 200},
};

std::string combined_log() {
    std::string text;
    int n = 0;
    for (const hit& h : hits) {
        text += std::string(h.host) + " - - [08/Jan/2024:10:" + (n < 10 ? "0" : "") + std::to_string(n) +
                ":00 +0000] \"GET " + h.page + " HTTP/1.1\" " + std::to_string(h.status) + " 512 \"-\" \"Mozilla/5.0\"\n";
        ++n;
    }
    return text;
}

size_t distinct_hosts() {
    std::set<std::string> hosts;
    for (const hit& h : hits) hosts.insert(h.host);
    return hosts.size();
}

// The words of a link in a page (after the '?', '+'-separated, %XX-decoded, quotes taken off).
std::vector<std::string> link_words(const std::string& href) {
    std::vector<std::string> words;
    const std::string query = href.substr(href.find('?') + 1);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('+', start);
        if (end == std::string::npos) end = query.size();
        std::string word;
        for (size_t i = start; i < end; ++i) {
            if (query[i] == '%' && i + 2 < end) {
                word += static_cast<char>(std::stoi(query.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                word += query[i];
            }
        }
        if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
        words.push_back(word);
        start = end + 1;
    }
    return words;
}

class CommandLineSetup : public ::testing::Test {
protected:
    void SetUp() override {
        log = box.work_dir() + "/access.log";
        std::ofstream(log) << combined_log();
        fs::create_directories(box.data_dir() + "/Configs");
        const program_result formats = box.run({"-ho", "docs-logformats"});
        ASSERT_EQ(formats.exit_code, 0) << formats.err;
    }
    std::string format_file(const char* name) const { return box.data_dir() + "/LogFormats/" + name; }
    std::string config_file(const char* name) const { return box.data_dir() + "/Configs/" + name; }
    // Writes a configuration from a format definition with the words given, and builds its database.
    void make(const char* name, const char* format, std::vector<std::string> words) {
        std::vector<std::string> args = {"-rfcf", format_file(format), "-lsu", log, "-ch", "t"};
        args.insert(args.end(), words.begin(), words.end());
        args.insert(args.end(), {"-wtcf", config_file(name)});
        const program_result written = box.run(args);
        ASSERT_EQ(written.exit_code, 0) << written.err;
        const program_result built = box.run({"-rfcf", name, "-cm", "cd"});
        ASSERT_EQ(built.exit_code, 0) << built.err;
    }
    std::string page(std::vector<std::string> args) const {
        const program_result shown = box.run(args);
        EXPECT_EQ(shown.exit_code, 0) << shown.err;
        return shown.out;
    }
    // The number of the view whose menu entry reads label.
    std::string view_number(const std::string& overview, const std::string& label) const {
        std::smatch found;
        const std::regex entry("asv\\+([0-9]+)[^>]*>&nbsp;" + label + "<");
        if (!std::regex_search(overview, found, entry)) {
            ADD_FAILURE() << "no view " << label;
            return "";
        }
        return found[1];
    }
    // The top pages of the requests that got 404: the 404 row's link of the server responses,
    // opened on the top pages view instead.
    std::string pages_that_gave_404(const char* config) const {
        const std::string overview = page({"-rfcf", config, "-cm", "vs"});
        const std::string responses = page({"-rfcf", config, "-cm", "vs", "-asv", view_number(overview, "server&nbsp;response")});
        std::smatch found;
        if (!std::regex_search(responses, found, std::regex("<a href=\"([^\"]*)\">404</a>"))) {
            ADD_FAILURE() << "no 404 row";
            return "";
        }
        std::vector<std::string> args = link_words(found[1]);
        args.back() = view_number(overview, "Top&nbsp;pages");
        for (std::string& word : args)
            if (word == "rfcf" || word == "cm" || word == "filters" || word == "asv") word = "-" + word;
        return page(args);
    }

    program_sandbox box;
    std::string log;
};

TEST_F(CommandLineSetup, CountingVisitorsCountsTheDistinctHosts) {
    make("visits", "ApacheCombined", {"-cv", "t"});
    const std::string overview = page({"-rfcf", "visits", "-cm", "vs"});
    std::smatch found;
    ASSERT_TRUE(std::regex_search(overview, found, std::regex("Total visitors:</b></font></td>\\s*<td>\\s*<font[^>]*>([0-9]+)<")))
        << overview;
    EXPECT_EQ(std::stoul(found[1]), distinct_hosts());
    const program_result totals = box.run({"-rfcf", "visits", "-gh", "t"});
    EXPECT_TRUE(has(totals.out, "Visitors: " + std::to_string(distinct_hosts()))) << totals.out;
}

TEST_F(CommandLineSetup, CountingVisitorsAddedAtTheBuild) {
    make("later", "ApacheCombined", {});
    const program_result built = box.run({"-rfcf", "later", "-cm", "cd", "-cv", "t"});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    const program_result totals = box.run({"-rfcf", "later", "-gh", "t"});
    EXPECT_TRUE(has(totals.out, "Visitors: " + std::to_string(distinct_hosts()))) << totals.out;
}

// Made by the README's commands with every field tracked day by day, a configuration can be
// expired: the days before the date go, and the totals are those of the days left.
TEST_F(CommandLineSetup, TheReadmesConfigurationExpiresTheDaysBeforeADate) {
    std::string text;  // three hosts a day, each with one hit, on 8 to 11 January
    for (int day = 8; day <= 11; ++day)
        for (int k = 0; k < 3; ++k)
            text += "192.0.2." + std::to_string(day * 3 + k) + " - - [" + (day < 10 ? "0" : "") + std::to_string(day) +
                    "/Jan/2024:10:0" + std::to_string(k) + ":00 +0000] \"GET /p" + std::to_string(k) +
                    ".html HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0\"\n";
    std::ofstream(log) << text;
    make("mysite", "ApacheCombined", {"-cb", "t", "-cv", "t", "-mlr", "t", "-tafdbd", "t"});
    // A day's counts are dated at its midnight: the day of the date goes with those before it.
    const program_result expired = box.run({"-rfcf", "mysite", "-cm", "ed", "-edd", "09/Jan/2024"});
    ASSERT_EQ(expired.exit_code, 0) << expired.err;
    const program_result totals = box.run({"-rfcf", "mysite", "-gh", "t"});
    EXPECT_TRUE(has(totals.out, "Hits: 6\n")) << totals.out;
    EXPECT_TRUE(has(totals.out, "Visitors: 6\n")) << totals.out;
    const std::string overview = page({"-rfcf", "mysite", "-cm", "vs"});
    EXPECT_FALSE(has(overview, "09/Jan/2024")) << "no day before the date is left";
}

// The README's configuration with every field per day, on two days of log: a value that means
// no date is refused by name and changes nothing; a date/time, or the date alone, expires the
// first day and leaves exactly what a build of the second day alone holds.
TEST_F(CommandLineSetup, TheReadmesConfigurationExpiresOnlyForAValueThatMeansADate) {
    const auto day_lines = [](const char* day, int hosts) {
        std::string text;
        for (int k = 0; k < hosts; ++k)
            text += "192.0.2." + std::to_string(k + 1) + " - - [" + day + ":1" + std::to_string(k) +
                    ":00:00 +0000] \"GET /p" + std::to_string(k) + ".html HTTP/1.1\" 200 " + std::to_string(100 * (k + 1)) +
                    " \"-\" \"Mozilla/5.0\"\n";
        return text;
    };
    const std::vector<std::string> readme = {"-cb", "t", "-cv", "t", "-mlr", "t", "-tafdbd", "t"};
    std::ofstream(log) << day_lines("20/May/2015", 2);
    make("later", "ApacheCombined", readme);
    std::ofstream(log) << day_lines("19/May/2015", 4) << day_lines("20/May/2015", 2);
    make("mysite", "ApacheCombined", readme);
    const std::string both_days = page({"-rfcf", "mysite", "-gh", "t"});
    ASSERT_TRUE(has(both_days, "Page views: 6\n")) << both_days;

    for (const char* value : {"banana", "5x", "2015-05-19", "", "-1", "19/May/2015 23:59"}) {
        const program_result refused = box.run({"-rfcf", "mysite", "-cm", "ed", "-edd", value});
        EXPECT_NE(refused.exit_code, 0) << value;
        // An empty word is refused by the command line itself, which names the option too.
        EXPECT_TRUE(has(refused.err, *value ? std::string("\"") + value + "\" of expire_database_data (-edd)"
                                            : "expire_database_data"))
            << refused.err;
        EXPECT_EQ(page({"-rfcf", "mysite", "-gh", "t"}), both_days) << value;
        EXPECT_FALSE(fs::exists(box.data_dir() + "/Databases/mysite__su")) << value;
    }
    const std::string second_day = page({"-rfcf", "later", "-gh", "t"});
    const std::string second_day_pages = page({"-rfcf", "later", "-cm", "evt", "-asv", "Top pages"});
    for (const char* value : {"19/May/2015 23:59:59", "19/May/2015"}) {
        const program_result built = box.run({"-rfcf", "mysite", "-cm", "cd"});
        ASSERT_EQ(built.exit_code, 0) << built.err;
        const program_result expired = box.run({"-rfcf", "mysite", "-cm", "ed", "-edd", value});
        ASSERT_EQ(expired.exit_code, 0) << expired.err;
        EXPECT_EQ(page({"-rfcf", "mysite", "-gh", "t"}), second_day) << value;
        EXPECT_EQ(page({"-rfcf", "mysite", "-cm", "evt", "-asv", "Top pages"}), second_day_pages) << value;
        // The configuration's menu shows the expiry as the database's last operation.
        std::ifstream record(box.data_dir() + "/Databases/mysite/lastoperation");
        const std::string last((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(has(last, "Expired the data dated at or before 19/May/2015 23:59:59 in ")) << last;
    }
}

TEST_F(CommandLineSetup, TheDrillFromTheResponsesAnswers) {
    make("visits", "ApacheCombined", {"-cv", "t"});
    const std::string pages = pages_that_gave_404("visits");
    EXPECT_TRUE(has(pages, ">/old.html<")) << pages;
    EXPECT_TRUE(has(pages, ">/gone.html<")) << pages;
    EXPECT_FALSE(has(pages, ">/index.html<")) << pages;
    EXPECT_FALSE(has(pages, "Data not available")) << pages;
    // Made without a setup word, the configuration holds no such group.
    make("plain", "ApacheCombined", {});
    EXPECT_TRUE(has(pages_that_gave_404("plain"), "Data not available"));
}

// The README's words (a format by its name, counting visitors) give the views the setup pages
// give: among them the broken links, with the pages that gave 404, and its summary subview.
TEST_F(CommandLineSetup, TheReadmesConfigurationListsTheBrokenLinks) {
    const program_result written =
        box.run({"-lff", "Apache/NCSA Combined Log Format", "-lsu", log, "-ch", "t", "-cb", "t", "-cv", "t", "-mlr",
                 "t", "-wtcf", config_file("mysite")});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    ASSERT_EQ(box.run({"-rfcf", "mysite", "-cm", "cd"}).exit_code, 0);
    const std::string overview = page({"-rfcf", "mysite", "-cm", "vs"});
    const std::string broken = page({"-rfcf", "mysite", "-cm", "vs", "-asv", view_number(overview, "Broken&nbsp;links&nbsp;\\(404s\\)")});
    EXPECT_TRUE(has(broken, ">/old.html<")) << broken;
    EXPECT_TRUE(has(broken, ">/gone.html<")) << broken;
    EXPECT_FALSE(has(broken, ">/index.html<")) << broken;
    // The view, and the subview of the summary view.
    const std::string text = program_sandbox::read_file(config_file("mysite"));
    const std::regex subview("\"Broken links \\(404s\\)\" \"field:page\" \"incremental,singlefilter:server response:404\"");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), subview), std::sregex_iterator()), 2) << text;
}

TEST_F(CommandLineSetup, AFormatDescriptionStringIsAppliedOrRefused) {
    make("described", "ApacheCustom", {"-alfds", "%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\""});
    const program_result totals = box.run({"-rfcf", "described", "-gh", "t"});
    EXPECT_TRUE(has(totals.out, "Hits: " + std::to_string(std::size(hits)))) << totals.out << totals.err;

    const program_result refused = box.run({"-rfcf", format_file("ApacheCustom"), "-lsu", log, "-alfds", "%h %Z",
                                            "-wtcf", config_file("refused")});
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_TRUE(has(refused.err, "Unrecognized code %Z in log format string")) << refused.err;
    EXPECT_FALSE(fs::exists(config_file("refused")));
}

// The pictures a console page names, as files: the view's own (not the built-in ones).
std::set<std::string> own_pictures(const std::string& page) {
    std::set<std::string> found;
    const std::regex picture("src=\"file://([^\"]*/vs_[^\"/]*\\.gif)\"");
    for (std::sregex_iterator it(page.begin(), page.end(), picture), end; it != end; ++it) found.insert((*it)[1]);
    return found;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CommandLineSetup, TwoViewsWrittenOneAfterTheOtherKeepTheirOwnPictures) {
    make("site", "ApacheCombined", {});
    const std::string overview = page({"-rfcf", "site", "-cm", "vs"});
    const std::string days = page({"-rfcf", "site", "-cm", "vs", "-asv", view_number(overview, "Top&nbsp;days")});
    const std::set<std::string> first = own_pictures(days);
    ASSERT_FALSE(first.empty()) << days;
    std::map<std::string, std::string> kept;
    for (const std::string& path : first) kept[path] = file_bytes(path);

    const std::string responses =
        page({"-rfcf", "site", "-cm", "vs", "-asv", view_number(overview, "server&nbsp;response")});
    const std::set<std::string> second = own_pictures(responses);
    ASSERT_FALSE(second.empty()) << responses;
    for (const std::string& path : second) EXPECT_EQ(first.count(path), 0u) << path << " is shared";
    for (const auto& [path, bytes] : kept) EXPECT_EQ(file_bytes(path), bytes) << path << " was overwritten";
    // The same page again names the same pictures: a page is not a new file each time.
    EXPECT_EQ(own_pictures(page({"-rfcf", "site", "-cm", "vs", "-asv", view_number(overview, "Top&nbsp;days")})), first);
}

}  // namespace
