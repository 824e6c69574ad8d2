// The report views a user takes away from the command line, through the real program: the
// static page set (-cm ghf), the exported table (-cm evt) and the view sent by e-mail
// (-cm svbe) to a real mail server on the loopback address.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common_log_config.h"
#include "control/run_program.h"
#include "core/sstring.h"
#include "core/text_formats.h"
#include "sources/network_peers.h"

namespace {

namespace fs = std::filesystem;

// Host i (from 0) makes i + 1 requests (one host name holds a comma), to pages /a.html and /b/c.html in turn.
std::string site_log() {
    // The counts are 1, 2, 3, 4 and 5, 15 requests in all, so no two hosts tie. By entries "h5"
    // leads with 5 and "x,y" follows with 4; these are the two rows that the offline limit of the
    // Hosts view leaves.
    const char* hosts[] = {"h1", "h2", "h3", "x,y", "h5"};
    std::string text;
    // This counter runs on across the hosts, from 0 to 14. It spreads the requests over 1 to 4
    // March, gives each its own minute and size, and sends the 8 even ones to /a.html and the 7
    // odd ones to /b/c.html.
    int n = 0;
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k <= i; ++k, ++n) {
            char line[300];
            std::snprintf(line, sizeof line,
                          "%s - - [%02d/Mar/2026:10:%02d:00 +0000] \"GET %s HTTP/1.1\" 200 %d \"-\" \"Agent/1\"\n",
                          hosts[i], 1 + n % 4, n % 60, n % 2 ? "/b/c.html" : "/a.html", 100 + n);
            text += line;
        }
    return text;
}

// The views: an overview hidden offline, hosts (two rows offline, links followed two deep),
// pages, and a view nobody sees offline.
std::string site_config(const std::string& log_path, const std::string& extra, bool views = true) {
    const std::string text = common_log_config_head(log_path) +
           "database_field_info\n  standard\n"
           "  \"hostname\" 0 0 false collapsed\n  \"date/time\" 0 0 false collapsed\n"
           "  \"page\" 0 0 false collapsed\n  field_end\n"
           "cross_reference_groups\n  hostname xref_group_end\n  date/time page xref_group_end\n"
           "  hostname page xref_group_end\nxref_groups_end\n";
    // Without the views the caller's extra text can bring its own view section, or leave the
    // configuration with none.
    if (!views) return text + extra;
    // In a subview line the second t or f tells whether the view is shown offline; the numbers
    // after (defaults) end with the offline row limit and the link depth. A view's place in this
    // list, counted from 0, is its number in page names: Hosts is 1.
    return text +
           "view_info standard\n"
           "  \"Overview\" inherit collapsed\n"
           "    \"Overview\" \"overview\" \"inherit\" t f entries (defaults) 10 20 0 collapsed subview_end\n"
           "  \"Hosts\" inherit collapsed\n"
           "    \"Hosts\" \"field:hostname\" \"inherit\" t t entries (defaults) 10 2 2 collapsed subview_end\n"
           "  \"Pages\" inherit collapsed\n"
           "    \"Pages\" \"field:page\" \"inherit\" t t entries (defaults) 10 20 2 collapsed subview_end\n"
           "  \"Hidden\" inherit collapsed\n"
           "    \"Hidden\" \"field:page\" \"inherit\" t f entries (defaults) 10 20 0 collapsed subview_end\n"
           "view_end\n" +
           extra;
}

// A sandbox that is ready to report on: log and configuration are written first, then the database
// is built from them. Each stream is a temporary that closes at the end of its statement, so the
// files are complete before the program runs. The constructor uses EXPECT because a gtest ASSERT
// returns from the function, which a constructor does not allow; after a failed build the test
// body therefore still runs.
struct site_sandbox : program_sandbox {
    explicit site_sandbox(const std::string& extra = "", bool views = true) {
        fs::create_directories(data_dir() + "/Configs");
        std::ofstream(work_dir() + "/access.log") << site_log();
        std::ofstream(data_dir() + "/Configs/site") << site_config(work_dir() + "/access.log", extra, views);
        const program_result built = run({"-rfcf", "site", "-cm", "cd"});
        EXPECT_EQ(built.exit_code, 0) << built.out << built.err;
    }
    // The directory that static pages go to when the command line names no other. It is not
    // created here: tests that plant files before the run make it themselves.
    std::string offline() const { return data_dir() + "/Offline/site/"; }
};

// Bare names of files and subdirectories alike, one level deep. A missing directory raises an
// exception, which fails the test that asked.
std::set<std::string> names_in(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

// Collects one capture group of every match, in text order and with repeats, so callers can count
// as well as look up. The pattern must have the group asked for.
std::vector<std::string> matches(const std::string& text, const std::regex& pattern, int group = 1) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[group]);
    return found;
}

// Uses the program's own MD5 function, so the tests can work out the name a page must get from its
// filters and view number.
std::string md5_of(const std::string& text) { return std::string(md5_hex_string(sstring(text.c_str())).view()); }

// ---- Static pages ----

TEST(StaticPages, EveryLinkedPageOnceWithItsPicturesAndAnIndexToTheFirst) {
    site_sandbox box;
    fs::create_directories(box.offline());
    // This name has the generated form, 20 lowercase hex digits and ".html", so the run has to
    // clear it away. Each name in the next list misses that form in one way: no hex digits,
    // capitals, a suffix, or 21 digits.
    const std::string stale = "0123456789abcdef0123.html";
    const std::vector<std::string> kept = {"notes.html", "0123456789ABCDEF0123.html", "0123456789abcdef0123-x.html",
                                           "0123456789abcdef01234.html"};
    for (const std::string& name : kept) std::ofstream(box.offline() + name) << "mine";
    std::ofstream(box.offline() + stale) << "old";

    const program_result r = box.run({"-rfcf", "site", "-cm", "ghf", "-v", "es"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    const std::set<std::string> names = names_in(box.offline());
    EXPECT_FALSE(names.count(stale)) << "a page of an earlier run is removed";
    for (const std::string& name : kept) EXPECT_TRUE(names.count(name)) << name << " is not of the generated form";
    // The same form decides what counts as a page below, so index.html, the picture directory and
    // the kept files stay out of the set.
    const std::regex page_name("^[0-9a-f]{20}\\.html$");
    std::set<std::string> pages;
    for (const std::string& name : names)
        if (std::regex_match(name, page_name)) pages.insert(name);

    // The index forwards to the first view shown offline ("Hosts", number 1) with every field at
    // its root item ("*1" for each of the three fields).
    const std::string index = program_sandbox::read_file(box.offline() + "index.html");
    // A page's name is the first 20 of the 32 hex digits of an MD5 over its filters, a slash and
    // the view number. It depends on nothing else, so the test can compute it without reading the
    // output.
    const std::string first = md5_of("*1,*1,*1,/1").substr(0, 20) + ".html";
    EXPECT_NE(index.find("<meta http-equiv=\"Refresh\" content=\"0; URL=" + first + "\">"), std::string::npos) << index;
    EXPECT_NE(index.find("<a href=\"" + first + "\">View the statistics</a>"), std::string::npos) << index;
    EXPECT_NE(index.find("Statistics report for configuration site"), std::string::npos) << index;
    ASSERT_TRUE(pages.count(first)) << "the first page is written";

    // Each page of the set is written once (one progress line each), and every page it links
    // to is in the set; the views hidden offline are never written.
    const std::vector<std::string> generated =
        matches(r.out + r.err, std::regex("Generating page \\((.*?)\\)  \\(view: (\\w+)\\)"), 2);
    // A page written twice would give two lines but one file, and the counts would differ. The
    // subtraction leaves out the old page if it survived, so that failure is reported only once,
    // above.
    EXPECT_EQ(generated.size(), pages.size() - (names.count(stale) ? 1 : 0)) << r.out << r.err;
    std::set<std::string> views_written(generated.begin(), generated.end());
    EXPECT_TRUE(views_written.count("Hosts") && views_written.count("Pages")) << r.out;
    EXPECT_FALSE(views_written.count("Overview") || views_written.count("Hidden")) << r.out;
    // Hosts and Pages account for two pages at the root filters; any further page can only come
    // from following links.
    EXPECT_GT(pages.size(), 2u) << "pages of single hosts and pages are reached through the tables";

    size_t pictures = 0;
    for (const std::string& page : pages) {
        const std::string html = program_sandbox::read_file(box.offline() + page);
        // The quote before the name is optional in the pattern because links may be written
        // without one.
        for (const std::string& target : matches(html, std::regex("href=\"?([0-9a-f]{20}\\.html)")))
            EXPECT_TRUE(pages.count(target)) << page << " links to " << target;
        for (const std::string& source : matches(html, std::regex("<img [^>]*src=\"([^\"]*)\""))) {
            ++pictures;
            // A path relative to the page keeps the set working wherever the directory is copied.
            // The check is fatal because the next line joins the source to the output directory.
            ASSERT_EQ(source.rfind("picts/", 0), 0u) << page << ": " << source;
            EXPECT_TRUE(fs::is_regular_file(box.offline() + source)) << source;
        }
    }
    // Guards the loop above: with no picture found, its checks would pass without testing
    // anything.
    EXPECT_GT(pictures, 0u);
}

TEST(StaticPages, GraphsAndPiesAreNamedAfterTheirPageUnderPicts) {
    const std::string views =
        "view_info standard\n"
        "  \"Graphs\" inherit collapsed\n"
        "    \"Graphs\" \"date_graph\" \"inherit\" t t entries (defaults) 10 20 1 collapsed subview_end\n"
        "  \"Pages\" inherit collapsed\n"
        "    \"Pages\" \"field:page\" \"inherit\" t t entries (defaults) 10 20 0 collapsed subview_end\n"
        "view_end\n";
    // Passing false drops the usual views, so the section above is the only one in the
    // configuration, and Graphs becomes view 0.
    site_sandbox box(views, false);
    fs::create_directories(box.offline() + "picts");
    // A graph's file name is its page's 20 digits followed by "lg1.gif". This one fits the form
    // and must go, while mine.gif does not fit and must stay.
    const std::string stale = "0123456789abcdef0123lg1.gif";
    std::ofstream(box.offline() + "picts/" + stale) << "old";
    std::ofstream(box.offline() + "picts/mine.gif") << "mine";

    const program_result r = box.run({"-rfcf", "site", "-cm", "ghf"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::set<std::string> pictures = names_in(box.offline() + "picts");
    EXPECT_FALSE(pictures.count(stale)) << "a graph of an earlier run is removed";
    EXPECT_TRUE(pictures.count("mine.gif"));

    // Kept without an extension because the page and its graph share this stem.
    const std::string first = md5_of("*1,*1,*1,/0").substr(0, 20);
    const std::string html = program_sandbox::read_file(box.offline() + first + ".html");
    EXPECT_NE(html.find("<map name=\"linegraph-1.map\">"), std::string::npos) << html;
    EXPECT_NE(html.find("src=\"picts/" + first + "lg1.gif\""), std::string::npos) << html;
    EXPECT_TRUE(pictures.count(first + "lg1.gif"));
    // The pages table's pies, named after the page that shows them.
    const std::regex pie("^[0-9a-f]{20}(hpc|pvpc|bpc)-1\\.gif$");
    EXPECT_TRUE(std::any_of(pictures.begin(), pictures.end(), [&](const std::string& n) { return std::regex_match(n, pie); }));
    // Each bar leads to a page of the set.
    const std::vector<std::string> bars = matches(html, std::regex("<area shape=poly coords=\"[-0-9,]+\" href=([0-9a-f]{20}\\.html)>"));
    EXPECT_FALSE(bars.empty()) << html;
    for (const std::string& bar : bars) EXPECT_TRUE(fs::is_regular_file(box.offline() + bar)) << bar;
}

// Three runs share one sandbox and one output path: a link at a page's name, a link in place of
// the picture directory, and no output directory at all. The order matters, because each later
// part first removes what the earlier one left.
TEST(StaticPages, TheOutputStaysInsideTheConfiguredDirectory) {
    site_sandbox box;
    const std::string outside = box.root() + "/outside";
    fs::create_directories(outside);
    const std::string output = box.work_dir() + "/report";

    // A link planted at a page's name is replaced, never written through.
    fs::create_directories(output);
    const std::string first = md5_of("*1,*1,*1,/1").substr(0, 20) + ".html";
    std::ofstream(outside + "/victim") << "untouched";
    // The link sits at the exact name of the first page. Opening that name for writing would
    // follow it and overwrite the victim file, so the page has to replace the link itself.
    fs::create_symlink(outside + "/victim", output + "/" + first);
    program_result r = box.run({"-rfcf", "site", "-cm", "ghf", "-ghtd", output});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(program_sandbox::read_file(outside + "/victim"), "untouched");
    // Looks at the directory entry, not at what it points to, so a link left in place would be
    // noticed.
    EXPECT_FALSE(fs::is_symlink(output + "/" + first));
    EXPECT_TRUE(fs::is_regular_file(output + "/index.html"));

    // A picture directory that leads elsewhere is refused.
    fs::remove_all(output);
    fs::create_directories(output);
    fs::create_directory_symlink(outside, output + "/picts");
    r = box.run({"-rfcf", "site", "-cm", "ghf", "-ghtd", output});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE((r.out + r.err).find("Unable to create directory " + output + "/picts"), std::string::npos)
        << r.out << r.err;
    // The victim file is still alone in the outside directory, so no picture went through the link
    // before the run stopped.
    EXPECT_EQ(names_in(outside), std::set<std::string>{"victim"});

    // A missing output directory is made (its parent must exist).
    fs::remove_all(output);
    // The trailing slash is deliberate: the directory must be made, and the page found under it,
    // just as for a path without one.
    r = box.run({"-rfcf", "site", "-cm", "ghf", "-ghtd", output + "/"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::is_regular_file(output + "/" + first));
}

TEST(StaticPages, AConfigurationWithoutViewsGetsTheStandardOnes) {
    site_sandbox box("", false);
    const program_result r = box.run({"-rfcf", "site", "-cm", "ghf"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string index = program_sandbox::read_file(box.offline() + "index.html");
    std::smatch first;
    // The name is read from the index here, not computed, because the test does not fix which of
    // the standard views comes first.
    ASSERT_TRUE(std::regex_search(index, first, std::regex("URL=([0-9a-f]{20}\\.html)"))) << index;
    EXPECT_TRUE(fs::is_regular_file(box.offline() + first[1].str())) << "the index names a page that was written";
}

// ---- Table export ----

TEST(TableExport, PrintsOnlyCommaSeparatedRowsWithinTheOfflineLimit) {
    site_sandbox box;
    struct Case {
        const char* view;
        size_t rows;         // table rows, headings and totals not counted
        const char* within;  // a row that must be there
    };
    // "Hosts" shows 2 rows offline, the second a name with a comma, which is quoted; "Hidden"
    // is hidden offline and still exported.
    const Case cases[] = {{"Hosts", 2, "\r\n\"x,y\",4,"}, {"Hidden", 2, "\r\n/a.html,"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        const program_result r = box.run({"-rfcf", "site", "-cm", "evt", "-asv", c.view});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        ASSERT_FALSE(r.out.empty());
        ASSERT_EQ(r.out.substr(r.out.size() - 2), "\r\n") << r.out;
        size_t data_rows = 0;
        // Walks the output row by row. The text was just checked to end in CR LF, so stepping 2
        // past each row end finally lands exactly on the size and ends the loop.
        for (size_t start = 0; start < r.out.size();) {
            const size_t end = r.out.find("\r\n", start);
            ASSERT_NE(end, std::string::npos) << "every row ends in CR LF: " << r.out;
            const std::string row = r.out.substr(start, end - start);
            // Rows are cut at CR LF, so a line feed still inside one would be a bare one.
            EXPECT_EQ(row.find('\n'), std::string::npos) << row;
            EXPECT_EQ(row.find('<'), std::string::npos) << "no HTML: " << row;
            EXPECT_NE(row.find(','), std::string::npos) << row;
            // Counts data rows by how they begin: h and a digit, the quoted name, or a slash. The
            // heading starts with a capital "Hostname" and is not counted.
            if (std::regex_search(row, std::regex("^(h\\d|\"x,y\"|/)"))) ++data_rows;
            start = end + 2;
        }
        EXPECT_EQ(data_rows, c.rows) << r.out;
        EXPECT_NE(r.out.find(c.within), std::string::npos) << r.out;
    }
}

TEST(TableExport, ATimestampLeadsTheWholeExportOnce) {
    site_sandbox box;
    const program_result r = box.run({"-rfcf", "site", "-cm", "evt", "-asv", "Hosts", "-v", "eo"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("^\\[\\d\\d/[A-Z][a-z]{2}/\\d{4} \\d\\d:\\d\\d:\\d\\d\\]: Hostname,")))
        << r.out;
    // The group around the mark is there because the helper returns group 1. A stamp on every row
    // would give several matches.
    EXPECT_EQ(matches(r.out, std::regex("(\\]: )")).size(), 1u) << r.out;
}

// ---- Sending a view by e-mail ----

TEST(SendViewByEmail, ChecksComeFirstAndStopBeforeAnythingIsSent) {
    site_sandbox box;
    // A mail server that only counts the connections it gets.
    scripted_peer peer([](scripted_peer& self) {
        const int fd = accept_one(self.listener);
        if (fd >= 0) {
            self.log = "connected";
            ::close(fd);
        }
    });
    const std::string server = peer.address();
    struct Case {
        const char* name;
        std::vector<std::string> words;
        const char* message;
    };
    // The cases supply the settings step by step, so each one gets past the earlier checks and
    // stops at its own. A real address beside a placeholder is still refused, as is a recipient
    // with a line break, which would start a header of its own. The last case names a different
    // address, so the peer's log stays empty there too.
    const Case cases[] = {
        {"no server, placeholder addresses", {},
         "You need to specify an SMTP server in the Network section of the configuration options before you can "
         "send email."},
        {"placeholder recipient", {"-ssh", server, "-ra", "stats@example.com"},
         "You need to specify the address to send the view to"},
        {"placeholder among recipients", {"-ssh", server, "-ra", "stats@example.com", "-vea", "a@example.com,user@domain"},
         "You need to specify the address to send the view to"},
        {"placeholder return address", {"-ssh", server, "-vea", "a@example.com"}, "You need to specify a return address"},
        {"recipient with a header", {"-ssh", server, "-ra", "stats@example.com", "-vea", "a@example.com>\r\nBcc: b@x.org"},
         "a@example.com>"},
        {"return address not plain", {"-ssh", server, "-ra", "<stats@example.com>", "-vea", "a@example.com"},
         "<stats@example.com>"},
        // Nothing listens on port 1: the dialogue fails, and the run with it.
        {"mail server down", {"-ssh", "127.0.0.1:1", "-ra", "stats@example.com", "-vea", "a@example.com"},
         "The mail server 127.0.0.1:1 refused the connection (port 1)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-rfcf", "site", "-cm", "svbe"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const program_result r = box.run(args);
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        // Checked after each case, since every failure path has to clean up; the directory may be
        // absent or empty.
        const std::string images = box.data_dir() + "/TempImages";
        EXPECT_TRUE(!fs::exists(images) || fs::is_empty(images)) << "no picture directory is left behind";
    }
    ::shutdown(peer.listener, SHUT_RDWR);
    peer.join();
    EXPECT_EQ(peer.log, "") << "no check lets anything reach the mail server";
}

TEST(SendViewByEmail, TwoRecipientsGetOneMultipartMessageWithEachPictureOnce) {
    site_sandbox box;
    const std::string spool = box.root() + "/spool";
    fs::create_directories(spool);
    python_peer server(smtp_server_script, {spool});
    ASSERT_TRUE(server.started()) << "aiosmtpd (python3-aiosmtpd) is installed by scripts/setup.sh";
    // The subject is given as a template; with this configuration and view it becomes "site:
    // Pages", which is checked below.
    const program_result r =
        box.run({"-rfcf", "site", "-cm", "svbe", "-ssh", server.address(), "-ra", "stats@example.com", "-vea",
                 "a@example.com,b@example.com", "-vtsbe", "Pages", "-ves", "{CONFIG_NAME}: {VIEW_TO_SEND_BY_EMAIL}"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    // One MAIL, two RCPT and one DATA: both recipients are named in a single dialogue and share
    // one message.
    EXPECT_EQ(program_sandbox::read_file(spool + "/dialogue"),
              "HELO\nMAIL stats@example.com\nRCPT a@example.com\nRCPT b@example.com\nDATA\n");
    ASSERT_FALSE(fs::exists(spool + "/message2")) << "one message for both";
    std::string message = program_sandbox::read_file(spool + "/message1");
    // Drops everything up to and including the DATA mark, whose length is 5, so the checks below
    // see the message alone.
    message.erase(0, message.find("DATA\n") + 5);
    EXPECT_NE(message.find("Subject: site: Pages\r\n"), std::string::npos) << message.substr(0, 400);
    // The two header lines every message must have (RFC 5322), before the blank line that ends the head.
    const std::string head = message.substr(0, message.find("\r\n\r\n") + 2);
    EXPECT_TRUE(std::regex_search(
        head, std::regex("(^|\r\n)Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|"
                         "Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n")))
        << head;
    EXPECT_TRUE(std::regex_search(head, std::regex("(^|\r\n)Message-ID: <[0-9a-f]{32}@[A-Za-z0-9.-]+>\r\n"))) << head;
    EXPECT_NE(message.find("To: a@example.com,b@example.com\r\n"), std::string::npos);
    EXPECT_NE(message.find("Content-Type: multipart/related; boundary=\"==boundary-1\"\r\n"), std::string::npos);
    // The closing boundary is 16 characters, the 12 of the boundary with two dashes on either
    // side, and CR LF makes 18. Nothing may follow it.
    EXPECT_EQ(message.substr(message.size() - 18), "--==boundary-1--\r\n");
    EXPECT_NE(message.find(">/a.html<"), std::string::npos) << "the view's table is in the page";

    // Every picture the page names by content id comes once, in base64 lines of 72 characters.
    const std::vector<std::string> referenced = matches(message, std::regex("src=\"cid:([0-9a-f]{32})\""));
    ASSERT_FALSE(referenced.empty()) << message;
    const std::set<std::string> wanted(referenced.begin(), referenced.end());
    const std::vector<std::string> parts = matches(message, std::regex("Content-Id: <([0-9a-f]{32})>\r\n"));
    EXPECT_EQ(std::set<std::string>(parts.begin(), parts.end()), wanted);
    EXPECT_EQ(parts.size(), wanted.size()) << "each picture once";
    // Captures the text between the blank line after the part's headers and the next boundary,
    // without the line break that belongs to the boundary.
    const std::regex part("Content-Disposition: inline; filename=\"[^\"]+\"\r\n\r\n([A-Za-z0-9+/=\r\n]*?)\r\n--==");
    size_t encoded = 0;
    for (const std::string& body : matches(message, part)) {
        ++encoded;
        // The last line has no CR LF in the captured text, so its end is the size of the body and
        // the next start lies past it. As an example, a picture of 150 bytes gives 200 characters,
        // in lines of 72, 72 and 56.
        for (size_t start = 0; start <= body.size();) {
            size_t end = body.find("\r\n", start);
            if (end == std::string::npos) end = body.size();
            EXPECT_LE(end - start, 72u);
            if (end + 2 < body.size()) { EXPECT_EQ(end - start, 72u) << "only the last line is shorter"; }
            start = end + 2;
        }
    }
    // Ties the loop to the parts counted above; a part that the pattern did not match would
    // otherwise go unchecked.
    EXPECT_EQ(encoded, parts.size());
    EXPECT_FALSE(fs::exists(box.data_dir() + "/TempImages") && !fs::is_empty(box.data_dir() + "/TempImages"))
        << "the mail's own pictures are gone with it";
}

}  // namespace
