// Report pages as a user gets them from the command line: the real program builds the database
// of a small log and writes the page of a view; the rows, their counts, the row-count links and
// the errors for views that do not exist.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "control/combined_log_config.h"
#include "control/run_program.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> host_names = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};

// Host number i (from 0) makes i + 1 requests; each request has its own size.
struct small_log {
    std::map<std::string, int> hits;
    std::map<std::string, int64_t> bytes;
    std::string text;
};

small_log make_log() {
    small_log log;
    int n = 0;
    for (size_t i = 0; i < host_names.size(); ++i)
        for (size_t k = 0; k <= i; ++k) {
            ++n;
            const int64_t size = 100 + n;
            char line[300];
            std::snprintf(line, sizeof line,
                          "%s - - [%02d/Mar/2026:10:%02d:%02d +0000] \"GET /p%zu.html HTTP/1.1\" 200 %lld \"-\" "
                          "\"Agent/1\"\n",
                          host_names[i].c_str(), 1 + n % 5, n % 60, n % 60, k, static_cast<long long>(size));
            log.text += line;
            ++log.hits[host_names[i]];
            log.bytes[host_names[i]] += size;
        }
    return log;
}

std::string web_config(const std::string& log_path, const std::string& extra = "") {
    return combined_log_config_head("web", log_path) +
           "database_field_info\n  standard\n"
           "  \"hostname\" 0 0 false collapsed\n  \"date/time\" 0 0 false collapsed\n"
           "  \"page\" 0 0 false collapsed\n  \"agent\" 0 0 false collapsed\n  \"visitor id\" 0 0 false collapsed\n"
           "  field_end\n"
           "cross_reference_groups\n  hostname xref_group_end\n  date/time page xref_group_end\n"
           "  agent xref_group_end\nxref_groups_end\n"
           "view_info standard\n"
           "  \"Overview\" inherit collapsed\n"
           "    \"Overview\" \"overview\" \"inherit\" t t entries (defaults) 10 20 0 collapsed subview_end\n"
           "  \"Hosts\" inherit collapsed\n"
           "    \"Hosts\" \"field:hostname\" \"inherit\" t t entries (defaults) 10 20 0 collapsed subview_end\n"
           "  \"Hosts by name\" inherit collapsed\n"
           "    \"Hosts\" \"field:hostname\" \"inherit\" t t alphabetically (defaults) 10 20 0 collapsed "
           "subview_end\n"
           "  \"Three hosts\" inherit collapsed\n"
           "    \"Hosts\" \"field:hostname\" \"inherit\" t t entries (defaults) 3 20 0 collapsed subview_end\n"
           "view_end\n" +
           extra;
}

struct page_sandbox : program_sandbox {
    small_log log = make_log();
    explicit page_sandbox(const std::string& extra_config = "") {
        fs::create_directories(data_dir() + "/Configs");
        std::ofstream(work_dir() + "/access.log") << log.text;
        std::ofstream(data_dir() + "/Configs/web") << web_config(work_dir() + "/access.log", extra_config);
        const program_result built = run({"-rfcf", "web", "-cm", "cd"});
        EXPECT_EQ(built.exit_code, 0) << built.out << built.err;
    }
    program_result view(const std::string& name) const { return run({"-rfcf", "web", "-cm", "vs", "-asv", name}); }
};

// The host names of the table's rows in page order, each with the first number cell after it.
std::vector<std::pair<std::string, int64_t>> host_rows(const std::string& page) {
    std::vector<std::pair<std::string, int64_t>> rows;
    const std::regex row(R"re(>(alpha|bravo|charlie|delta|echo|foxtrot|golf)</a>[\s\S]*?<td[^>]*align="right"><font[^>]*>(\d+)</font>)re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
        rows.emplace_back((*it)[1], std::stoll((*it)[2]));
    return rows;
}

TEST(ReportPage, HostTableShowsEveryHostWithItsCountLargestFirst) {
    page_sandbox box;
    const program_result r = box.view("Hosts");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto rows = host_rows(r.out);
    ASSERT_EQ(rows.size(), host_names.size()) << r.out;
    for (size_t i = 0; i < rows.size(); ++i) {
        // golf made the most requests, alpha the fewest.
        const std::string& want = host_names[host_names.size() - 1 - i];
        EXPECT_EQ(rows[i].first, want);
        EXPECT_EQ(rows[i].second, box.log.hits[want]) << want;
    }
}

TEST(ReportPage, SortKeyOfTheViewOrdersTheRows) {
    page_sandbox box;
    const program_result r = box.view("hosts BY NAME");  // view names match in any case
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto rows = host_rows(r.out);
    ASSERT_EQ(rows.size(), host_names.size()) << r.out;
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].first, host_names[i]);
}

TEST(ReportPage, RowCountLinksFollowTheRowsWrittenAndHeldBack) {
    page_sandbox box;
    struct Case {
        const char* view;
        std::vector<std::string> links;    // row-count links that must be live
        std::vector<std::string> greyed;   // labels written grey
    };
    const Case cases[] = {
        // 7 rows, none held back: only fewer (7/2) and ten.
        {"Hosts", {"maxrows:3\">fewer", "maxrows:10\">10 rows"}, {">more<", ">all rows<"}},
        // 3 rows written, 4 held back: more asks for 6, all for every row.
        {"Three hosts",
         {"maxrows:6\">more", "maxrows:1\">fewer", "maxrows:2147483647\">all rows"},
         {}},
    };
    for (const Case& c : cases) {
        const program_result r = box.view(c.view);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        for (const std::string& link : c.links) EXPECT_NE(r.out.find(link), std::string::npos) << c.view << " " << link;
        for (const std::string& label : c.greyed)
            EXPECT_NE(r.out.find("<font color=#808080" + label), std::string::npos) << c.view << " " << label;
    }
}

TEST(ReportPage, UnknownViewsAreReportedNotShown) {
    page_sandbox box;
    struct Case {
        const char* view;
        const char* message;
    };
    const Case cases[] = {{"No such view", "There is no report view named No such view"},
                          {"7", "There is no report view number 7; this configuration has 4 views"}};
    for (const Case& c : cases) {
        const program_result r = box.view(c.view);
        EXPECT_NE(r.exit_code, 0) << c.view;
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    }
}

// An element whose type nothing writes (a misspelt type) beside one that is written is reported
// with its name, not silently left out of the page.
TEST(ReportPage, AnElementOfNoKnownTypeIsReportedWithItsName) {
    page_sandbox box;
    std::string text = web_config(box.work_dir() + "/access.log");
    const std::string view = "  \"Hosts and referrers\" inherit collapsed\n"
                             "    \"Hosts\" \"field:hostname\" \"inherit\" t t entries (defaults) 10 20 0 collapsed\n"
                             "    \"Days\" \"calender\" \"inherit\" t t entries (defaults) 10 20 0 "
                             "collapsed subview_end\n";
    text.insert(text.find("\nview_end\n") + 1, view);
    std::ofstream(box.data_dir() + "/Configs/web") << text;
    const program_result r = box.view("Hosts and referrers");
    EXPECT_NE(r.exit_code, 0) << r.out;
    EXPECT_NE(r.err.find("The report element Days is of the type \"calender\""), std::string::npos)
        << r.err;
    EXPECT_EQ(box.view("Hosts").exit_code, 0) << "the other views are shown as before";
}

TEST(ReportPage, PageCarriesItsStateInATemporaryConfiguration) {
    page_sandbox box;
    const program_result r = box.view("Hosts");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::regex field(R"re(<input type="hidden" name="rfcf" value="([^"]+)">)re");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(r.out, found, field)) << r.out;
    const std::string id = found[1];
    EXPECT_EQ(id.find('/'), std::string::npos) << "the page names its state by an id, no path: " << id;
    // Its links name the same state, and nothing else by a path.
    const std::regex named(R"re(rfcf\+%22(.*?)%22)re");
    int links = 0;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), named); it != std::sregex_iterator(); ++it, ++links)
        EXPECT_EQ((*it)[1].str(), id);
    EXPECT_GT(links, 0) << r.out;
    EXPECT_TRUE(fs::is_regular_file(box.browsing_state_file(id))) << id;
}


}  // namespace

namespace {

// The menus under the last element: each choice is the same page with one word more.
TEST(ReportPage, SortAndOptionsMenusLinkToTheSamePageWithTheirWord) {
    page_sandbox box;
    const program_result hosts = box.view("Hosts");
    ASSERT_EQ(hosts.exit_code, 0) << hosts.out << hosts.err;
    const std::string& page = hosts.out;
    const size_t menu = page.find("<select name=\"cgionly_sortmenu\"");
    ASSERT_NE(menu, std::string::npos) << page;
    const std::string sort_menu = page.substr(menu, page.find("</select>", menu) - menu);
    for (const char* key : {"entries", "page_views", "bandwidth", "visitors", "alphabetically",
                            "reverse_alphabetically", "numerically_ascending", "numerically_descending"})
        EXPECT_NE(sort_menu.find(std::string("+cgionly_changesort_") + key + "\">"), std::string::npos) << key;
    EXPECT_EQ(sort_menu.find("chronologically"), std::string::npos) << "hosts have no time order";
    EXPECT_TRUE(std::regex_search(sort_menu, std::regex("<option selected value=\"[^\"]*cgionly_changesort_entries\">")))
        << sort_menu;
    EXPECT_NE(page.find("<select name=cgionly_viewelement"), std::string::npos);
    EXPECT_TRUE(std::regex_search(page, std::regex("cgionly_hideviewelement_SortMenu\">hide sort menu")));

    const program_result overview = box.view("Overview");
    ASSERT_EQ(overview.exit_code, 0);
    EXPECT_EQ(overview.out.find("cgionly_sortmenu"), std::string::npos) << "the overview has no sort order";
}

}  // namespace

namespace {

// The live host table of 7 rows offers fewer rows (maxrows:3, above); its static pages offer none.
TEST(ReportPage, StaticPagesHaveNoRowCountLinks) {
    page_sandbox box;
    const std::string output = box.work_dir() + "/static";
    const program_result r = box.run({"-rfcf", "web", "-cm", "ghf", "-ghtd", output});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    int host_tables = 0;
    for (const auto& entry : fs::directory_iterator(output)) {
        if (entry.path().extension() != ".html") continue;
        const std::string page = program_sandbox::read_file(entry.path().string());
        // Offline the host labels are plain text: a page that names every host is the table.
        bool every_host = true;
        for (const std::string& host : host_names) every_host = every_host && page.find(">" + host + "<") != std::string::npos;
        if (every_host) ++host_tables;
        EXPECT_EQ(page.find("maxrows:"), std::string::npos) << entry.path();
        EXPECT_EQ(page.find(">fewer<"), std::string::npos) << entry.path();
    }
    EXPECT_GT(host_tables, 0) << "the host table was generated";
}

}  // namespace

namespace {

// The query of the options menu's choice that hides or shows the element.
std::string menu_choice(const std::string& page, const std::string& word) {
    std::smatch found;
    if (!std::regex_search(page, found, std::regex("<option value=\"[^\"?]*\\?([^\"]*\\+" + word + ")\">"))) return "";
    return found[1];
}

std::string temporary_config(const std::string& page) {
    std::smatch found;
    if (!std::regex_search(page, found, std::regex(R"re(<input type="hidden" name="rfcf" value="([^"]+)">)re"))) return "";
    return found[1];
}

// Hiding a column from the options menu holds for the pages that follow: in every view while
// show_hide_menus_affect_all_views is on (the default), else in the view where it was chosen.
TEST(ReportPage, ColumnHiddenFromTheOptionsMenuStaysHiddenInTheFollowingPages) {
    const std::string bandwidth_heading = "<b>Bandwidth <a";
    for (bool every_view : {true, false}) {
        page_sandbox box(every_view ? "" : "show_hide_menus_affect_all_views false\n");
        const program_result hosts = box.cgi("rfcf+web+cm+vs+asv+Hosts");
        ASSERT_EQ(hosts.exit_code, 0) << hosts.out << hosts.err;
        ASSERT_NE(hosts.out.find(bandwidth_heading), std::string::npos) << hosts.out;
        const std::string hide = menu_choice(hosts.out, "cgionly_hideviewelement_BytesColumn");
        ASSERT_FALSE(hide.empty()) << hosts.out;

        const program_result hidden = box.cgi(hide);
        ASSERT_EQ(hidden.exit_code, 0) << hidden.out << hidden.err;
        EXPECT_EQ(hidden.out.find(bandwidth_heading), std::string::npos) << every_view;
        EXPECT_FALSE(menu_choice(hidden.out, "cgionly_showviewelement_BytesColumn").empty()) << "offered to show again";

        // Another view of the same pages, named by view number through the page's configuration.
        const std::string state = temporary_config(hidden.out);
        ASSERT_FALSE(state.empty()) << hidden.out;
        const program_result other = box.cgi("rfcf+%22" + state + "%22+cm+vs+asv+2");
        ASSERT_EQ(other.exit_code, 0) << other.out << other.err;
        EXPECT_NE(other.out.find("charlie"), std::string::npos) << "the host table is there";
        EXPECT_EQ(other.out.find(bandwidth_heading) == std::string::npos, every_view) << every_view;

        // The configuration file itself is not changed by a viewer's menu.
        const program_result fresh = box.cgi("rfcf+web+cm+vs+asv+2");
        EXPECT_NE(fresh.out.find(bandwidth_heading), std::string::npos);
    }
}

// Only the client that made a state reads it: the same id from another address finds nothing
// (the session page), and a path in its place is refused before any file is looked at.
TEST(ReportPage, AStateIsReadOnlyByItsOwnClient) {
    page_sandbox box;
    const auto from = [&](const std::string& address, const std::string& query) {
        return box.run({}, {{"QUERY_STRING", query}, {"HTTP_HOST", "localhost"}, {"REMOTE_ADDR", address}});
    };
    box.cgi("rfcf+web+cm+vs+asv+Hosts");  // the installed site
    const program_result own = from("10.0.0.1", "rfcf+web+cm+vs+asv+Hosts");
    ASSERT_EQ(own.exit_code, 0) << own.out << own.err;
    const std::string state = temporary_config(own.out);
    ASSERT_FALSE(state.empty()) << own.out;
    const std::string query = "rfcf+%22" + state + "%22+cm+vs+asv+2";

    const program_result again = from("10.0.0.1", query);
    EXPECT_NE(again.out.find("charlie"), std::string::npos) << again.out;
    const program_result other = from("10.0.0.2", query);
    EXPECT_EQ(other.exit_code, 0) << other.err;
    EXPECT_NE(other.out.find("<title>Session timed out</title>"), std::string::npos) << other.out;
    EXPECT_EQ(other.out.find("charlie"), std::string::npos) << other.out;
    const program_result path = from("10.0.0.1", "rfcf+%22" + box.browsing_state_file(state) + "%22+cm+vs+asv+2");
    EXPECT_NE(path.out.find("is not allowed here"), std::string::npos) << path.out;
    EXPECT_EQ(path.out.find("charlie"), std::string::npos) << path.out;
}

}  // namespace
