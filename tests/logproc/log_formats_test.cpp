// The log format library: writing the definitions into the data directory, scanning, listing,
// detecting and applying them, and every built-in definition against a sample line of its log.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/default_config.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/option_table.h"
#include "config/post_config.h"
#include "config/markup.h"
#include "core/embedded_data.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "logproc/collected_entries.h"
#include "logproc/log_entry.h"
#include "logproc/log_filter.h"
#include "logproc/log_format_files.h"
#include "logproc/logproc_state.h"
#include "logproc/scan_log_formats.h"
#include "logproc/services.h"
#include "format_fixture.h"
#include "logproc/log_format_description.h"
#include "logproc/log_header_line.h"
#include "report_parts/view.h"

namespace fs = std::filesystem;

namespace {

// Tests of the log format library, driven through a scratch data directory and a format task that
// each test creates for itself. The early tests look at the definition files on disk after a
// listing, the next ones write small definitions of their own next to them and scan again with a
// new task. The sample tests share one table, in which each row names a definition, a line that
// reveals it and the values expected from a data line. A row goes through detection, applying, an
// optional description or header line, parsing and the log filters, in that order, because the
// later steps work on the fields the earlier ones set up.
std::string read_file(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk, with no newline translation, so a result
    // can be compared with text written in binary mode. A file that cannot be opened yields an
    // empty string and no error, which is why callers check the text for emptiness or look for
    // expected content in it.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The search is literal and case sensitive, so braces, brackets and dots in the part need no
// escaping as they would in a regular expression. An empty part is found in any text.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The expected names come from the data built into the program and not from the directory under
// test, so a definition that was never written shows up as a missing file. The order is that of
// the embedded list.
std::vector<std::string> builtin_names() {
    std::vector<std::string> names;
    for (const embedded_file& file : embedded_files()) {
        // The view avoids a copy of each embedded name while most of the work is only a prefix
        // test.
        std::string_view name(file.name);
        // The prefix "logformats/" is 11 characters long, so "logformats/CommonAccess" becomes
        // "CommonAccess"; a changed prefix needs a changed number. The remainder is a string view,
        // which converts to std::string only explicitly: emplace_back can do that, push_back could
        // not.
        if (name.starts_with("logformats/")) names.emplace_back(name.substr(11));
    }
    return names;
}

// A combined line has two quoted strings after the size, the referrer and the agent, and this one
// also has a user name and a query string. Tests rely on these parts: "alice" is expected as the
// user, 2326 as the size, and the filters are expected to cut "lang=en" from the page.
const char* combined_line =
    "192.0.2.7 - alice [10/Oct/2004:13:55:36 -0700] \"GET /docs/index.html?lang=en HTTP/1.1\" 200 2326 "
    "\"http://www.example.com/start.html\" \"Mozilla/4.08 [en] (Win98; I ;Nav)\"";
// The counterpart without referrer and agent. It has no user, its size is "-" as is usual with a
// 304 answer, and it asks for a picture, so the filter test expects a hit and not a page view from
// it.
const char* common_line = "192.0.2.7 - - [10/Oct/2004:13:55:36 -0700] \"GET /a/b.gif HTTP/1.0\" 304 -";

// ---- The library in the data directory ----

TEST(LogFormatLibrary, FirstListingWritesEveryDefinitionExpanded) {
    // The directory is declared before the task in each test. Locals are destroyed in reverse
    // order, so the task is gone before the directory object it works with.
    data_directory dir;
    format_task task;
    // The listing is what puts the files in place: nothing has been written before this call, and
    // the reads below depend on it.
    task.list();
    const std::vector<std::string> names = builtin_names();
    // With no names the loop below would run zero times and the test would pass without having
    // looked at a single file.
    ASSERT_FALSE(names.empty());
    // The loop goes by the embedded names, so each built-in definition has to be found on disk
    // under its own name, without its directory prefix.
    for (const std::string& name : names) {
        const std::string text = read_file(dir.formats(name));
        // An empty text stands both for a file that is missing and for one written without
        // content, because the reader does not tell them apart. The test stops here, since the
        // negative checks that follow would hold for an empty text.
        ASSERT_FALSE(text.empty()) << name;
        // Markup is expanded and %XX decoded: no token and no encoded quote survives.
        EXPECT_FALSE(contains(text, "{QUOTE:") || contains(text, "_COMMENT}") || contains(text, "_FILTER}"))
            << name << " keeps markup:\n" << text;
        // "%22" is the percent-encoded double quote. Left in a definition, it would be read as
        // three ordinary characters and not as the quote that delimits a value.
        EXPECT_FALSE(contains(text, "%22")) << name;
        // A phrase expected in the text of each definition. Together with the negative checks it
        // shows that the expansion kept the ordinary text and did not merely drop the markup.
        EXPECT_TRUE(contains(text, "log format description file")) << name;
    }
    // One definition is compared in detail, because the general checks above cannot tell whether
    // an expression came through with its backslashes and quotes in the right places.
    const std::string common = read_file(dir.formats("CommonAccess"));
    // The C++ escapes stand for a single backslash and a plain quote in the file. The end of the
    // expression matters most: after the status comes a size of digits or "-", then only spaces up
    // to the end of the line. So the common sample ending in "304 -" matches, while a combined
    // line, which goes on with quoted strings, does not.
    EXPECT_TRUE(contains(common, "log_format_autodetect_regular_expression '^[^ ]* [^ ]* .* "
                                 "\\[../.../....:..:..:...*\\] \"[A-Z]* /[^ ]* HTTP[^\"]*\" [0-9]* [-0-9]* *$'"))
        << common;
}

// Writing the library is a repair of what is missing, not a refresh: a definition that is gone is
// restored, while one that exists keeps its bytes, even where they differ from the built-in text.
TEST(LogFormatLibrary, DeletedDefinitionComesBackEditedOneStays) {
    data_directory dir;
    {
        // The first task lives in its own block, so it is destroyed before the files are changed.
        // What it has read of the directory cannot reach the second listing.
        format_task task;
        task.list();
    }
    // This file is removed and the other one is changed, so a single later listing shows both
    // behaviours side by side.
    fs::remove(dir.formats("CommonAccess"));
    // The edit is a line appended to the real text, so the file stays a valid definition and the
    // later scan can read it without an error.
    const std::string edited = read_file(dir.formats("ApacheCombined")) + "# edited by the site\n";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next scan opens it. Binary mode matters here, because the text is later
    // compared byte for byte with what the reader returns.
    std::ofstream(dir.formats("ApacheCombined"), std::ios::binary) << edited;

    // A new task starts with no list of formats, so its listing has to look at the directory
    // again.
    format_task later;
    later.list();
    // Existence is enough here, as the content of freshly written definitions is checked by the
    // test before this one.
    EXPECT_TRUE(fs::exists(dir.formats("CommonAccess")));
    // Full equality, not just a search for the added line: a library that rewrote the file and
    // then added the line again, or one that changed anything else in it, would fail.
    EXPECT_EQ(read_file(dir.formats("ApacheCombined")), edited);
}

// The failure is provoked with a plain file in the place of the directory. This does not depend on
// permissions, so the test gives the same result for a user who may write everywhere.
TEST(LogFormatLibrary, AnUnwritableDirectoryIsReported) {
    data_directory dir;
    // A file where the directory should be.
    std::ofstream(dir.formats().substr(0, dir.formats().size() - 1)) << "not a directory";
    format_task task;
    // The scan is called directly, because its failure is the result the test wants to see.
    scan_log_formats(task.t, log_format_scan::list);
    // The message is taken from the task into a string, so that it can be both examined and
    // printed if the check fails.
    const std::string error = task.error();
    // The first definition that cannot be written there is named.
    EXPECT_EQ(error.rfind("Unable to create file " + dir.formats(), 0), 0u) << error;
}

// The library's definitions by kind of log data: a user's first listing writes them all.
TEST(LogFormatLibrary, FirstListingWritesTheWholeLibraryOnce) {
    // The directory starts without any definitions, so whatever is counted below was put there by
    // this one listing.
    data_directory dir;
    format_task task;
    task.list();
    // A missing key starts at 0 when it is first used, so a kind needs no preparation before it is
    // counted.
    std::map<std::string, int> kinds;
    // Files are counted apart from the kinds. The total shows a missing or an extra file, the
    // counts by kind show a definition that changed its type.
    int files = 0;
    // The order of a directory iteration is unspecified and it does not descend into
    // subdirectories. Nothing below depends on the order, as the results are only summed.
    for (const auto& entry : fs::directory_iterator(dir.formats())) {
        ++files;
        const std::string text = read_file(entry.path().string());
        const std::string name = entry.path().filename().string();
        // No token of the shared texts is left unexpanded.
        EXPECT_FALSE(std::regex_search(text, std::regex("\\{[A-Z_]+\\}"))) << name;
        std::smatch kind;
        // The line breaks on both sides make sure that the option stands on a line of its own,
        // with one space and one word. The match object refers to positions inside the text, which
        // therefore has to stay alive and unchanged until the kind has been counted. Without a
        // match there would be no group to read, hence the assertion.
        ASSERT_TRUE(std::regex_search(text, kind, std::regex("\nlog_data_type ([a-z_0-9]+)\n"))) << name;
        // Group 1 is the word after the option's name, so "log_data_type ftp" counts under "ftp".
        ++kinds[kind[1]];
    }
    // The total equals the sum of the counts by kind below: 46 web access formats, 61 firewalls,
    // 48 generic ones and the rest add up to 243. A new definition changes this number and one of
    // the counts.
    EXPECT_EQ(files, 243);
    // The keys are the type words as they stand in the definitions. Adding a firewall format, for
    // instance, means raising "firewall" from 61 to 62 and the total from 243 to 244.
    const std::map<std::string, int> want = {
        {"http_access", 46}, {"http_server", 3},  {"http_referrer", 1}, {"apache_custom", 1}, {"generic_w3c", 1},
        {"orvenkade_custom", 1}, {"error", 10},   {"ftp", 17},          {"mail_server", 20}, {"mail_smtp", 3},
        {"mail_pop", 1},      {"firewall", 61},   {"network", 15},      {"generic", 48},     {"syslog", 8},
        {"syslog_required", 7}};
    // Whole maps are compared, so a kind that is not listed, such as one from a misspelt type,
    // fails the test just as a wrong count does.
    EXPECT_EQ(kinds, want);
    // The full-URL definition is written once, whole.
    const std::string full = read_file(dir.formats("CommonAccessWithFullURLs"));
    // The first and the last position of the option are the same only if there is no second one
    // behind the first. A definition that was written twice into the same file would have two.
    EXPECT_EQ(full.find("log_file_format \""), full.rfind("log_file_format \""));
    // The shared filter and view texts reach the definitions that name them.
    const std::string gnat = read_file(dir.formats("GNATBox"));
    size_t collects = 0;
    // Each search starts one character after the previous find, so the same place is not counted
    // twice and the loop ends when nothing more is found.
    for (size_t at = gnat.find("collect_multiple_fields_regexp"); at != std::string::npos;
         at = gnat.find("collect_multiple_fields_regexp", at + 1))
        ++collects;
    // Its own filter for the line prefix, then the eleven shared ones.
    EXPECT_EQ(collects, 12u);
    // Collecting alone hands no entry on; the definition also needs the filter that accepts what
    // was collected.
    EXPECT_TRUE(contains(gnat, "accept_collected_entry_regexp"));
    // The section name and the word below it are matched with their line breaks and the
    // indentation, so a longer name or a token that was left in place would not pass.
    EXPECT_TRUE(contains(read_file(dir.formats("OrvenkadeCustom")), "\nview_info\n  standard\n"));
}

// The custom Orvenkade format brings its report views; a view of a field the configuration
// lacks keeps no subview.
TEST(LogFormatLibrary, OrvenkadeCustomBringsItsViews) {
    // No listing is asked for in this test: applying a format in an empty directory has to find
    // the library by itself.
    data_directory dir;
    format_task task;
    // Formats are applied by their display name, the text that follows log_file_format, and not by
    // the name of the file that holds them.
    task.apply("Orvenkade Custom Log Format");
    // The error text is printed with the failure. Going on with a format that was not applied
    // would only produce misleading failures in the counts below.
    ASSERT_FALSE(task.t->error_flag) << task.error();
    // The views are keyed by name, so two views with the same name would share one entry. Looking
    // up an absent name with the index operator adds it with 0.
    std::map<std::string, size_t> subviews;
    // Only the number of subviews is kept. That is enough to see which parts of a view were
    // dropped because their field does not exist in this configuration.
    for (const auto& v : configuration_views(task.t->config)) subviews[std::string(v->name.view())] = v->subviews.size();
    EXPECT_EQ(subviews["Calendar"], 1u);
    EXPECT_EQ(subviews["Overview"], 1u);
    // The summaries gather many subviews in a single view, so their counts are the most sensitive
    // to a subview that was lost or added.
    EXPECT_EQ(subviews["Security summary"], 9u);
    EXPECT_EQ(subviews["Single-page summary"], 16u);
    // Two subviews, in line with the two ways of counting that the view's name announces.
    EXPECT_EQ(subviews["Weekdays (computed and averaged)"], 2u);
    EXPECT_EQ(subviews["MIME types"], 1u);
    EXPECT_EQ(subviews["Peer statuses"], 0u);
    // The number of distinct view names, which changes when a view is added to the format or taken
    // away from it.
    EXPECT_EQ(subviews.size(), 20u);
}

// ---- Scanning ----

TEST(LogFormatScan, CombinedLineIsDetectedAsCombinedNotCommon) {
    // This test starts without a listing as well: detection on an empty directory has to provide
    // the definitions before it can try them.
    data_directory dir;
    format_task task;
    // Detection returns the display names of the formats that claim the line. There may be
    // several, so the checks look for one name and do not compare the whole result.
    const std::vector<std::string> found = task.detect(combined_line);
    // A find that does not reach the end means that the name is in the result; the position does
    // not matter.
    EXPECT_NE(std::find(found.begin(), found.end(), "Apache/NCSA Combined Log Format"), found.end());
    // The common format has the same columns at the start of the line. It is kept out by the end
    // of its expression, which allows only spaces after the size, where this line goes on with the
    // quoted referrer.
    EXPECT_EQ(std::find(found.begin(), found.end(), "Common Access Log Format"), found.end());
}

// Three small definitions with overlapping expressions show the rules of collecting: a name
// appears once however often it matches, the names of earlier lines stay, and syslog formats go
// into a separate list.
TEST(LogFormatScan, DetectionCollectsEachNameOnceAndSyslogApart) {
    data_directory dir;
    format_task task;
    // The listing creates the directory. An output stream does not create missing directories, so
    // without this call the three files below would silently not be written.
    task.list();
    // The name of the file and the name of the format are deliberately different, so the result
    // shows that detection reports the latter. The expression needs the whole word "both" at the
    // start of the line.
    std::ofstream(dir.formats("ZSecond")) << "log_file_format \"Second\"\nlog_data_type generic\n"
                                             "log_format_autodetect_regular_expression '^both'\n";
    // A shorter expression, which matches the start of "both" as well as "bo" alone. This is what
    // makes the second call below hit one format and not the other.
    std::ofstream(dir.formats("AFirst")) << "log_file_format \"First\"\nlog_data_type generic\n"
                                            "log_format_autodetect_regular_expression '^bo'\n";
    // Its type is syslog, and its expression has no anchor: "th" is found in the middle or at the
    // end of a line, here at the end of "both".
    std::ofstream(dir.formats("Sys")) << "log_file_format \"Sys\"\nlog_data_type syslog\n"
                                         "log_format_autodetect_regular_expression 'th'\n";
    // The definitions were added after the first task had read the directory, so a new task is
    // needed to see them.
    format_task later;
    // All three expressions match "both", yet only the two generic formats are returned. The exact
    // comparison also shows that none of the built-in definitions claims such a line.
    EXPECT_EQ(later.detect("both"), (std::vector<std::string>{"First", "Second"}));
    // "bo" matches only the expression of "First". "Second" is still in the result because the
    // names gathered from the previous line are kept, and "First" is not entered a second time.
    EXPECT_EQ(later.detect("bo"), (std::vector<std::string>{"First", "Second"}));
    // The syslog format was found with the first line and not with the second, so this list is
    // kept across calls too.
    EXPECT_EQ(later.detected_syslog(), (std::vector<std::string>{"Sys"}));
}

// Definitions are full configuration texts, with their own format name and fields. Reading one to
// try its expression must not leave any of that behind in the configuration the user is working
// on.
TEST(LogFormatScan, DetectionLeavesTheConfigurationAsItWas) {
    data_directory dir;
    format_task task;
    // A name that no definition has, so any value written by the scan would be seen as a change.
    set_string_option(task.t, "log_file_format", 0, "Mine");
    // The whole field list is taken as text before detection. That covers the number, the order
    // and the properties of the fields with a single comparison.
    const sstring fields = write_log_field_info_text(task.t, false);
    // The result is of no interest here; the call is made for its side effects on the
    // configuration. The line is one that a built-in format does match, so the path of a
    // successful detection is taken.
    task.detect(combined_line);
    // The option comes back as a C string, so its characters have to be compared and not the
    // pointers.
    EXPECT_STREQ(get_string_option(task.t, "log_file_format", 0), "Mine");
    // Written again with the same arguments, so a difference can only come from the detection in
    // between.
    EXPECT_EQ(write_log_field_info_text(task.t, false), fields);
}

// A name that is not in the library has to end in an error that quotes it, so the user can see a
// misspelling.
TEST(LogFormatScan, ApplyingAnUnknownNameSaysSo) {
    data_directory dir;
    format_task task;
    // Display names are looked up as a whole. The directory is filled with the built-in
    // definitions at this point, but none of them has this name.
    task.apply("Nope");
    // The text is copied so that its first line can be cut out.
    const std::string message = task.error();
    // Only the first line is compared, since more text may follow it. Where there is no line
    // break, the search result is the largest possible length and the whole message is taken.
    EXPECT_EQ(message.substr(0, message.find('\n')), "Unknown log file format: \"Nope\"");
}

// An incomplete definition makes the scan fail as a whole, with a message that leads to the file.
// The failure must not leave a half-filled list, which later calls in the same task would take for
// the complete one.
TEST(LogFormatScan, DefinitionWithoutExpressionStopsTheScanAndIsReadAgainLater) {
    data_directory dir;
    format_task task;
    // Needed for the directory to exist before a file is put into it.
    task.list();
    // The name and the type are there, only the expression is missing, so the error can have no
    // other cause.
    std::ofstream(dir.formats("Broken")) << "log_file_format \"Broken\"\nlog_data_type generic\n";
    // The first task has already read the directory without this file, so the failure has to be
    // provoked with a new one.
    format_task later;
    // Called directly, as in the test of the directory that cannot be written, because the scan is
    // expected to fail.
    scan_log_formats(later.t, log_format_scan::list);
    const std::string message = later.error();
    // The message names the option that is missing, so the user knows which line to add.
    EXPECT_TRUE(contains(message, "has no log_format_autodetect_regular_expression")) << message;
    // The name alone is searched for, since the file and the format are both called "Broken" and
    // either would lead the user to the right place.
    EXPECT_TRUE(contains(message, "Broken")) << message;
    // No partial list is kept: once the file is mended the same task reads the directory again.
    std::ofstream(dir.formats("Broken"), std::ios::app) << "log_format_autodetect_regular_expression '^x'\n";
    // The same task is used on purpose: it would not find the format if the failed scan had left a
    // list behind. The item shows the display name first and the file name in parentheses.
    EXPECT_TRUE(contains(later.list(), "<li>Broken (file <tt>Broken</tt>)\n"));
}

// The list is meant for a page and read by people: names are ordered without regard to case, and
// characters with a meaning in HTML are replaced in both the format name and the file name.
TEST(LogFormatScan, ListIsSortedIgnoringCaseAndEscaped) {
    data_directory dir;
    format_task task;
    task.list();
    // The name starts with a small letter, so it lands in a different place depending on whether
    // case is respected. The expression "x" stands without quotes, which is allowed for a plain
    // word.
    std::ofstream(dir.formats("Lower")) << "log_file_format \"apache lower\"\nlog_data_type generic\n"
                                           "log_format_autodetect_regular_expression x\n";
    // A file name is outside text as much as the name it holds.
    std::ofstream(dir.formats("Zed&co")) << "log_file_format \"<b>Zed & co</b>\"\nlog_data_type generic\n"
                                            "log_format_autodetect_regular_expression x\n";
    format_task later;
    // The text is kept because several checks look at different places of it.
    const std::string html = later.list();
    // The list's opening tag with its line break is 5 characters long.
    EXPECT_EQ(html.substr(0, 5), "<ul>\n");
    // The closing part is 9 characters: 5 for the list's end tag, 3 for the paragraph tag and 1
    // for the line break. The text is longer than that as soon as the list has a single item, so
    // the subtraction cannot go below zero.
    EXPECT_EQ(html.substr(html.size() - 9), "</ul><p>\n");
    // For the added format the whole item is searched, for the built-in one only its start,
    // because just the position of the item is needed.
    const size_t lower = html.find("<li>apache lower (file <tt>Lower</tt>)\n"), combined = html.find("<li>Apache/NCSA Combined");
    // The position of something not found is the largest value of its type. Without these two
    // assertions, a missing built-in item would make the comparison below succeed.
    ASSERT_NE(lower, std::string::npos);
    ASSERT_NE(combined, std::string::npos);
    // Byte-wise "Apache/..." would come first; ignoring case, "apache " sorts before "apache/".
    EXPECT_LT(lower, combined);
    // The angle brackets and the ampersand are replaced one by one, so "<b>Zed & co</b>" is shown
    // as text. The same goes for the ampersand in the file name.
    EXPECT_TRUE(contains(html, "<li>&lt;b&gt;Zed &amp; co&lt;/b&gt; (file <tt>Zed&amp;co</tt>)\n")) << html;
    // The check above shows that the escaped form is present; this one shows that the raw tag is
    // not present anywhere else in the list.
    EXPECT_FALSE(contains(html, "<b>"));
}

// The documentation pages contain a directive that is replaced by the list. It has to work in a
// task that has not listed or scanned anything yet.
TEST(LogFormatScan, TheDocumentationDirectiveShowsTheList) {
    data_directory dir;
    format_task task;
    // A tag stands in front of the directive so that the test can see that the surrounding text is
    // kept and the list follows without anything in between.
    const std::string page = expand_markup(task.t, "<p>{LOGFORMATS}");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    // 3 characters of the page's own tag and 5 of the list's opening tag with its line break make
    // 8.
    EXPECT_EQ(page.substr(0, 8), "<p><ul>\n");
    // One complete item shows that the directive brings the display name together with the name of
    // the file, just as the listing itself does.
    EXPECT_TRUE(contains(page, "<li>Apache/NCSA Combined Log Format (file <tt>ApacheCombined</tt>)\n")) << page;
    // The apostrophe in the name arrives as a numeric character reference. This also shows that
    // the list is not escaped a second time when it is put into the page, which would have turned
    // the ampersand into a reference of its own.
    EXPECT_TRUE(contains(page, "<li>O&#39;Reilly WebSite Log Format (windows) (file <tt>OReilly</tt>)\n")) << page;
}

// The comparison serves as an order for sorting, so it has to be a strict one: for two names that
// are equal without regard to case it must say "not less" in either direction.
TEST(LogFormatScan, NamesCompareIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        // The expected answer to "does a come before b", not a general result of comparison: false
        // covers both "equal" and "greater".
        bool less;
    };
    // The first pair would be the other way round byte by byte, as capitals come before small
    // letters. "IIS" and "iis" are equal, so neither is less. A name that is the beginning of
    // another comes first. "\xe9" has the code 233 and must sort after "Z"; taken as a signed
    // character it would be negative and come first.
    const Case cases[] = {{"apple", "Banana", true}, {"Banana", "apple", false}, {"IIS", "iis", false},
                          {"ab", "abc", true},       {"abc", "AB", false},        {"Z", "\xe9", true}};
    // The failures are not fatal, so a wrong order shows its result for each of the pairs and not
    // just for the first one that fails.
    for (const Case& c : cases)
        EXPECT_EQ(compare_log_format_names(sstring(c.a), sstring(c.b)), c.less) << c.a << " < " << c.b;
}

// A device that logs through a syslog server needs two definitions, one for the line prefix and
// one for the message. The second must add its fields to those of the first and not replace them.
TEST(LogFormatScan, SyslogRequiredFormatAddsToTheFieldsAlreadyThere) {
    data_directory dir;
    format_task task;
    // The two files below need the directory that this listing creates.
    task.list();
    // This one plays the syslog server: a type of its own and a single field. The expressions of
    // both definitions do not matter here, since the formats are applied by name and not detected.
    std::ofstream(dir.formats("Base")) << "log_file_format \"Base\"\nlog_data_type syslog\n"
                                          "log_format_autodetect_regular_expression x\n"
                                          "log_field_info standard device flat 0 0 \"\" f f f \"\" field_end\n";
    // This type marks a format that depends on a syslog format. That mark is what makes the field
    // list grow, where a format of another type would bring its own list.
    std::ofstream(dir.formats("Device")) << "log_file_format \"Device\"\nlog_data_type syslog_required\n"
                                            "log_format_autodetect_regular_expression y\n"
                                            "log_field_info standard action flat 0 0 \"\" f f f \"\" field_end\n";
    // A new task, as the first one has read the directory before the two definitions were there.
    format_task later;
    // The syslog format has to come first, since it lays the ground to which the device's fields
    // are added.
    later.apply("Base");
    ASSERT_FALSE(later.t->error_flag) << later.error();
    // Applied to the same task without a reset in between, which is how the sample test below
    // combines a device with its syslog server.
    later.apply("Device");
    ASSERT_FALSE(later.t->error_flag) << later.error();
    // Index 0 is a valid place, so the check is for "not negative". This is the field of the first
    // format, the one that would be lost if the second replaced the list.
    EXPECT_GE(find_log_field_index(later.t, "device"), 0);
    // The field of the second format, which shows that it was really applied and did not just
    // leave the first one in place.
    EXPECT_GE(find_log_field_index(later.t, "action"), 0);
}

// ---- Every built-in definition against a sample of its log ----

// One sample: the line detection sees, the header line that positions the fields (if any), a
// description string that supplies them (if any), a data line, and the values it parses into.
// Formats read only through parsing filters take several lines (one per line end); the values
// are those of the entry the filters hand on.
struct sample_case {
    // This is the name by which the check for complete coverage finds the definition, so it is
    // written as in the library, without the directory. Several rows may name the same file, as
    // the rows for the network daemons do, to cover different shapes of a line.
    const char* file;     // the definition's file name
    // Formats are applied by this text and looked up by it in the detection result, so it has to
    // agree with the definition to the letter.
    const char* display;  // its display name
    // Often the same as the data line, but for logs with a header it is the line that identifies
    // the product, such as "#Software: QTSS/5.5". Null is used for the custom formats and for
    // further rows of a definition whose detection another row already covers.
    const char* detect;   // a line detected as this format; null: never detected
    // May hold several lines separated by line breaks. They are taken apart only for formats that
    // are read through parsing filters; other formats get the text as a single line.
    const char* line;     // a data line
    // Pairs of a field name and the value expected in it. The list need not be complete: fields
    // that are not named here are not checked. A field that is there but has no content is
    // expected as "(empty)".
    std::vector<std::pair<const char*, const char*>> fields;
    // This and the members below have defaults, so a row can stop after its fields. A row that
    // needs one of the later members has to fill in those before it, if only with null.
    const char* header = nullptr;  // a header line of the kind below, applied before the data line
    // Tells the parser which convention the header follows, since the fields are named differently
    // in each. It is used only together with a header.
    log_header_kind kind = log_header_kind::none;
    // Field codes in the style of Apache's LogFormat, such as "%h %l %u". The definition of a
    // custom format does not know its columns, so they have to be supplied this way before
    // anything is parsed.
    const char* apache_description = nullptr;
    // The same idea for the other custom format, with codes of its own and a function of its own
    // to apply them. A row has at most one of the two.
    const char* proxy_description = nullptr;
    // A device log read through a syslog server: that syslog format is applied first, and the
    // sample line carries its prefix.
    const char* syslog = nullptr;
};

// These are macros and not constants because the rows rely on the joining of adjacent string
// literals, which works only with literals. The brackets belong to the text, as they do in a web
// server's log.
#define CLF_DATE "[10/Oct/2004:13:55:36 -0700]"
// A field name and its value, usable as one element in the list of a row. The date and the time
// are brought to a common form, and the offset is not applied: 13:55:36 -0700 stays 13:55:36.
#define SAMPLE_DATE_TIME {"date/time", "10/Oct/2004 13:55:36"}
// Day 5 and month 1 differ, so a definition that mixed them up would give 01/May. Samples write
// this moment in many ways: 01/05/2004 where the month comes first, 05/01/2004 where the day does,
// or 1073298030 as seconds since 1970, which is 10:20:30 in UTC.
#define JAN_DATE_TIME {"date/time", "05/Jan/2004 10:20:30"}
// The quotes around the request are part of the text. The protocol is separated from the page by a
// space, and the status and the size follow outside the quotes.
#define REQ "\"GET /a.html HTTP/1.1\" 200 512"
// Starts with a space, so it can follow the request directly in a row. The agent contains spaces,
// semicolons and parentheses, which only the quotes around it hold together.
#define COMBINED_TAIL " \"http://www.example.com/\" \"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\""
// The names give the columns of the data line in their order. The definition has no fixed columns
// of its own for these, so the order in this line decides which value goes into which field.
#define W3C_FIELDS "#Fields: date time c-ip cs-method cs-username cs-uri-stem sc-status sc-bytes cs(User-Agent) cs(Referer)"
// One value for each of the ten names above, in the same order. A "-" stands for an absent value,
// here for the user name and the referrer, and the agent is written with plus signs because a
// space would start a new column.
#define W3C_LINE "2004-01-05 10:20:30 192.0.2.7 GET - /a.html 200 512 Mozilla/4.0+(compatible) -"
// Here the client address comes before the date, unlike in the web line above, so a parser with a
// fixed column order would put the values in the wrong fields. The status is the client's and is
// called c-status.
#define MEDIA_FIELDS "#Fields: c-ip date time cs-uri-stem c-status sc-bytes x-duration cs(User-Agent)"
// Eight values for the eight names above. 50000 is in the place of sc-bytes and is expected as
// "size"; the 35 behind it is the duration.
#define MEDIA_LINE "192.0.2.7 2004-01-05 10:20:30 /video.wmv 200 50000 35 NSPlayer/9.0"

const std::vector<std::pair<const char*, const char*>> a_html = {
    {"hostname", "192.0.2.7"}, {"page", "/a.html"}, {"server response", "200"}, SAMPLE_DATE_TIME};
// Shared by the rows whose sample asks for the page "/a.html" at the January moment. What differs
// between them is the layout of the line, and the point is that each layout leads to the same four
// values.
const std::vector<std::pair<const char*, const char*>> a_html_jan = {
    {"hostname", "192.0.2.7"}, {"page", "/a.html"}, {"server response", "200"}, JAN_DATE_TIME};
// For the streaming servers, which are given the same header and data line. Each of those rows
// differs only in the line by which its product is recognised. The size is included because it
// stands in a different column than in the web samples.
const std::vector<std::pair<const char*, const char*>> media = {
    {"hostname", "192.0.2.7"}, {"page", "/video.wmv"}, {"server response", "200"}, {"size", "50000"}, JAN_DATE_TIME};

// Three tests go through these rows: one compares their names with the library, one detects and
// parses them, and one uses all of their lines to see that the custom formats stay silent. The
// order has no meaning for the checks. A new built-in definition needs at least one row here, or
// the coverage test fails.
const std::vector<sample_case>& samples() {
    // Built at the first call, when the shared value lists above are already constructed, and then
    // kept. Similar rows differ where their definitions do: "1/5/04" is expected as 05/Jan/2004
    // with month first dates and as 01/May/2004 with day first dates, and for two of the proxy
    // formats the values 300 and 2048 swap between "size" and "bytes sent". Mail samples hold
    // several lines, joined by a message id, and expect values from more than one of them.
    static const std::vector<sample_case> cases = {
        {"CommonAccess", "Common Access Log Format", common_line, common_line,
         {{"hostname", "192.0.2.7"}, SAMPLE_DATE_TIME, {"operation", "GET"}, {"page", "/a/b.gif"},
          {"protocol", "HTTP/1.0"}, {"server response", "304"}}},
        {"Tomcat", "Tomcat Access Log Format", common_line, common_line,
         {{"hostname", "192.0.2.7"}, SAMPLE_DATE_TIME, {"page", "/a/b.gif"}, {"server response", "304"}}},
        {"CommonAccessClaranet", "Common Access Log Format (Claranet, server domain first)",
         "www.example.com 192.0.2.7 - - " CLF_DATE " " REQ, "www.example.com 192.0.2.7 - - " CLF_DATE " " REQ,
         {{"server domain", "www.example.com"}, {"hostname", "192.0.2.7"}, {"page", "/a.html"}, SAMPLE_DATE_TIME}},
        {"CommonAccessWebSTAR", "Common Access Log Format (WebSTAR)", "!!LOG_FORMAT COMMON_LOG_FORMAT", common_line,
         {{"hostname", "192.0.2.7"}, {"page", "/a/b.gif"}, {"server response", "304"}, SAMPLE_DATE_TIME},
         "!!LOG_FORMAT COMMON_LOG_FORMAT", log_header_kind::webstar},
        {"CommonAccessWithFullURLs", "Common Access Log Format (full URLs)",
         "192.0.2.7 - - " CLF_DATE " \"GET http://www.example.com/a.html HTTP/1.0\" 200 512",
         "192.0.2.7 - - " CLF_DATE " \"GET http://www.example.com/a.html HTTP/1.0\" 200 512",
         {{"page", "http://www.example.com/a.html"}, SAMPLE_DATE_TIME}},
        {"Netscape", "Netscape/iPlanet Web Server Log Format",
         "format=%Ses->client.ip% - %Req->vars.auth-user% [%SYSDATE%] \"%Req->reqpb.clf-request%\" "
         "%Req->srvhdrs.clf-status% %Req->srvhdrs.content-length%",
         "192.0.2.7 - bob " CLF_DATE " " REQ,
         {{"hostname", "192.0.2.7"}, {"authenticated user", "bob"}, {"page", "/a.html"}, {"size", "512"},
          SAMPLE_DATE_TIME},
         "format=%Ses->client.ip% - %Req->vars.auth-user% [%SYSDATE%] \"%Req->reqpb.clf-request%\" "
         "%Req->srvhdrs.clf-status% %Req->srvhdrs.content-length%",
         log_header_kind::netscape},
        {"CentrinityFirstClassMMDDYYYY", "Centrinity FirstClass Web Log Format (mm/dd/yyyy)",
         "01/05/2004 10:20:30 FCWS 192.0.2.7 GET /a.html 200 1024", "01/05/2004 10:20:30 FCWS 192.0.2.7 GET /a.html 200 1024",
         a_html_jan},
        {"CentrinityFirstClass", "Centrinity FirstClass Web Log Format",
         "2004/01/05 10:20:30 FCWS 192.0.2.7 GET /a.html 200 1024", "2004/01/05 10:20:30 FCWS 192.0.2.7 GET /a.html 200 1024",
         a_html_jan},
        {"ApacheCombined", "Apache/NCSA Combined Log Format", combined_line, combined_line,
         {{"hostname", "192.0.2.7"}, {"authenticated user", "alice"}, SAMPLE_DATE_TIME,
          {"page", "/docs/index.html?lang=en"}, {"server response", "200"}, {"size", "2326"},
          {"referrer", "http://www.example.com/start.html"}}},
        {"ApacheCombinedSDAfterHost", "Apache Combined Log Format (server domain after host)",
         "192.0.2.7 www.example.com - bob " CLF_DATE " " REQ COMBINED_TAIL,
         "192.0.2.7 www.example.com - bob " CLF_DATE " " REQ COMBINED_TAIL,
         {{"server domain", "www.example.com"}, {"authenticated user", "bob"}, {"hostname", "192.0.2.7"},
          {"page", "/a.html"}, {"referrer", "http://www.example.com/"}, SAMPLE_DATE_TIME}},
        {"ApacheCombinedSDBeforeHost", "Apache Combined Log Format (server domain before host)",
         "www.example.com 192.0.2.7 - bob " CLF_DATE " " REQ COMBINED_TAIL,
         "www.example.com 192.0.2.7 - bob " CLF_DATE " " REQ COMBINED_TAIL,
         {{"server domain", "www.example.com"}, {"hostname", "192.0.2.7"}, {"page", "/a.html"}, SAMPLE_DATE_TIME}},
        {"ApacheCombinedSDAfterAgent", "Apache Combined Log Format (server domain after agent)",
         "192.0.2.7 - bob " CLF_DATE " " REQ COMBINED_TAIL " www.example.com",
         "192.0.2.7 - bob " CLF_DATE " " REQ COMBINED_TAIL " www.example.com",
         {{"server domain", "www.example.com"}, {"hostname", "192.0.2.7"}, {"page", "/a.html"}, SAMPLE_DATE_TIME}},
        {"ApacheCombinedSDAfterDate", "Apache Combined Log Format (server domain after date)",
         "192.0.2.7 - bob " CLF_DATE " www.example.com " REQ COMBINED_TAIL,
         "192.0.2.7 - bob " CLF_DATE " www.example.com " REQ COMBINED_TAIL,
         {{"server domain", "www.example.com"}, {"page", "/a.html"}, {"size", "512"}, SAMPLE_DATE_TIME}},
        {"ApacheCombinedSDAfterSize", "Apache Combined Log Format (server domain after size)",
         "192.0.2.7 - bob " CLF_DATE " " REQ " www.example.com" COMBINED_TAIL,
         "192.0.2.7 - bob " CLF_DATE " " REQ " www.example.com" COMBINED_TAIL,
         {{"server domain", "www.example.com"}, {"page", "/a.html"}, {"referrer", "http://www.example.com/"}}},
        {"HostingService", "Hosting Service Log Format (fields separated by |)",
         "192.0.2.7 | 10/Oct/2004:13:55:36 | GET /a.html HTTP/1.1 | 200 | 512 | http://www.example.com/ | Lynx/2.8",
         "192.0.2.7 | 10/Oct/2004:13:55:36 | GET /a.html HTTP/1.1 | 200 | 512 | http://www.example.com/ | Lynx/2.8",
         {{"hostname", "192.0.2.7"}, {"page", "/a.html"}, {"size", "512"}, {"referrer", "http://www.example.com/"},
          SAMPLE_DATE_TIME}},
        {"ApacheCombinedWithVisCookie", "Apache Combined Log Format (with visitor cookie)",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " \"Apache=192.0.2.7.1234\"",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " \"Apache=192.0.2.7.1234\"",
         {{"cookie", "Apache=192.0.2.7.1234"}, {"page", "/a.html"}}},
        {"ApacheCombinedWithCookieLast", "Apache Combined Log Format (with cookie last)",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " \"session=abc\"",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " \"session=abc\"", {{"cookie", "session=abc"}}},
        {"ApacheCombinedWithWTCookie", "Apache Combined Log Format (with WebTrends cookie)",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " \"WEBTRENDS_ID=192.0.2.7-1234\"",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " \"WEBTRENDS_ID=192.0.2.7-1234\"",
         {{"cookie", "WEBTRENDS_ID=192.0.2.7-1234"}}},
        {"FastHosts", "FastHosts Log Format (server domain and port first)",
         "www.example.com:80 192.0.2.7 - - " CLF_DATE " " REQ, "www.example.com:80 192.0.2.7 - - " CLF_DATE " " REQ,
         {{"server domain", "www.example.com:80"}, {"hostname", "192.0.2.7"}, {"page", "/a.html"}}},
        {"IceCast", "Icecast Access Log Format", "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " 3600",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " 3600", {{"duration", "3600"}, {"page", "/a.html"}}},
        {"PleskWeb", "Plesk Web Log Format", "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " www.example.com:80",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " www.example.com:80",
         {{"server domain", "www.example.com:80"}, {"page", "/a.html"}}},
        {"IISWeb", "IIS Extended (W3C) Web Server Log Format", "#Software: Microsoft Internet Information Services 6.0",
         W3C_LINE, {{"hostname", "192.0.2.7"}, {"page", "/a.html"}, {"server response", "200"}, JAN_DATE_TIME},
         W3C_FIELDS, log_header_kind::w3c},
        {"Welcome", "Welcome Web Server Log Format", "05/01/2004\t10:20:30\t192.0.2.7\tGET\t/a.html\t200\t512\t-\tLynx/2",
         "05/01/2004\t10:20:30\t192.0.2.7\tGET\t/a.html\t200\t512\t-\tLynx/2", a_html_jan},
        {"MicrosoftMediaServer", "Microsoft Windows Media Server Log Format", "#Software: Windows Media Services 9.0",
         MEDIA_LINE, media, MEDIA_FIELDS, log_header_kind::w3c},
        {"QTSS", "QuickTime/Darwin Streaming Server Access Log Format", "#Software: QTSS/5.5", MEDIA_LINE, media,
         MEDIA_FIELDS, log_header_kind::w3c},
        {"Filemaker", "FileMaker Web Companion Log Format",
         "192.0.2.7 - - " CLF_DATE " \"GET /FMPro?-db=x HTTP/1.0\" 200 512",
         "192.0.2.7 - - " CLF_DATE " \"GET /FMPro?-db=x HTTP/1.0\" 200 512", {{"page", "/FMPro?-db=x"}}},
        {"WebSTAR", "WebSTAR Log Format", "!!LOG_FORMAT DATE TIME RESULT HOSTNAME URL BYTES_SENT AGENT",
         "01/05/04\t10:20:30\tOK\t192.0.2.7\t/a.html\t512\tLynx/2",
         {{"hostname", "192.0.2.7"}, {"page", "/a.html"}, {"server response", "OK"}, {"size", "512"}, JAN_DATE_TIME},
         "!!LOG_FORMAT DATE TIME RESULT HOSTNAME URL BYTES_SENT AGENT", log_header_kind::webstar},
        {"OrvenkadeWindowsMedia", "Orvenkade Windows Media Log Format", "#Software: Orvenkade Windows Media 1.0",
         MEDIA_LINE, media, MEDIA_FIELDS, log_header_kind::w3c},
        {"OrvenkadeRealMedia", "Orvenkade RealMedia Log Format", "#Software: Orvenkade RealMedia 1.0", MEDIA_LINE,
         media, MEDIA_FIELDS, log_header_kind::w3c},
        {"RealServer", "RealServer Access Log Format",
         "192.0.2.7 - - " CLF_DATE " \"GET /a.rm RTSP/1.0\" 200 50000 [WinNT_5.1_6.0.12_play32]",
         "192.0.2.7 - - " CLF_DATE " \"GET /a.rm RTSP/1.0\" 200 50000 [WinNT_5.1_6.0.12_play32]",
         {{"page", "/a.rm"}, {"size", "50000"}, SAMPLE_DATE_TIME}},
        {"RealServerAlt", "RealServer Access Log Format (with statistics)",
         "192.0.2.7 - - " CLF_DATE " \"GET /a.rm RTSP/1.0\" 200 50000 [WinNT_5.1] [Stat1: 1 2 3]",
         "192.0.2.7 - - " CLF_DATE " \"GET /a.rm RTSP/1.0\" 200 50000 [WinNT_5.1] [Stat1: 1 2 3]",
         {{"page", "/a.rm"}, {"size", "50000"}, SAMPLE_DATE_TIME}},
        {"IIS", "IIS Log Format",
         "192.0.2.7, -, 01/05/04, 10:20:30, W3SVC1, WEB1, 10.0.0.1, 15, 300, 512, 200, 0, GET, /a.html, -,",
         "192.0.2.7, -, 01/05/04, 10:20:30, W3SVC1, WEB1, 10.0.0.1, 15, 300, 512, 200, 0, GET, /a.html, -,", a_html_jan},
        {"IISDDMMYY", "IIS Log Format (dd/mm/yy dates)",
         "192.0.2.7, -, 05/01/04, 10:20:30, W3SVC1, WEB1, 10.0.0.1, 15, 300, 512, 200, 0, GET, /a.html, -,",
         "192.0.2.7, -, 05/01/04, 10:20:30, W3SVC1, WEB1, 10.0.0.1, 15, 300, 512, 200, 0, GET, /a.html, -,", a_html_jan},
        {"IISDDMMYYYY", "IIS Log Format (dd/mm/yyyy dates)",
         "192.0.2.7, -, 05/01/2004, 10:20:30, W3SVC1, WEB1, 10.0.0.1, 15, 300, 512, 200, 0, GET, /a.html, -,",
         "192.0.2.7, -, 05/01/2004, 10:20:30, W3SVC1, WEB1, 10.0.0.1, 15, 300, 512, 200, 0, GET, /a.html, -,", a_html_jan},
        {"IISExtended", "IIS Extended Log Format (fixed fields, no header)",
         "2004-01-05 10:20:30 192.0.2.7 - 10.0.0.1 80 GET /a.html - 200 Lynx/2",
         "2004-01-05 10:20:30 192.0.2.7 - 10.0.0.1 80 GET /a.html - 200 Lynx/2", a_html_jan},
        {"W3SVC64", "IIS 6 W3C Log Format (W3SVC site names, fixed fields)",
         "2004-01-05 10:20:30 W3SVC1 10.0.0.1 GET /a.html - 80 - 192.0.2.7 Lynx/2 200",
         "2004-01-05 10:20:30 W3SVC1 10.0.0.1 GET /a.html - 80 - 192.0.2.7 Lynx/2 200", a_html_jan},
        {"AppleShareIP", "AppleShare IP Web Log Format", "!!LOG_FORMAT DATE TIME RESULT HOSTNAME URL BYTES_SENT REFERER AGENT",
         "01/05/04\t10:20:30\tOK\t192.0.2.7\t/a.html\t512\t-\tLynx/2",
         {{"hostname", "192.0.2.7"}, {"page", "/a.html"}, {"size", "512"}, JAN_DATE_TIME},
         "!!LOG_FORMAT DATE TIME RESULT HOSTNAME URL BYTES_SENT REFERER AGENT", log_header_kind::webstar},
        {"NetPresenz", "NetPresenz Web Log Format", "1/5/04 10:20:30 AM 192.0.2.7 GET /a.html 200 512",
         "1/5/04 10:20:30 AM 192.0.2.7 GET /a.html 200 512", a_html_jan},
        {"NetPresenzDMY", "NetPresenz Web Log Format (d/m/y dates)", "5/1/04 10:20:30 AM 192.0.2.7 GET /a.html 200 512",
         "5/1/04 10:20:30 AM 192.0.2.7 GET /a.html 200 512", a_html_jan},
        {"NetPresenzDMY24", "NetPresenz Web Log Format (d/m/y dates, 24 hour times)",
         "5/1/04 10:20:30 192.0.2.7 GET /a.html 200 512", "5/1/04 10:20:30 192.0.2.7 GET /a.html 200 512", a_html_jan},
        {"Rumpus", "Rumpus Web Log Format", "2004-01-05 10:20:30 Rumpus 192.0.2.7 bob GET /a.html 200 512",
         "2004-01-05 10:20:30 Rumpus 192.0.2.7 bob GET /a.html 200 512", a_html_jan},
        {"ZeusExtended", "Zeus Extended Log Format", "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " www.example.com",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " www.example.com", {{"server domain", "www.example.com"}}},
        {"ZeusAlt", "Zeus Log Format (alternate, server domain first)",
         "www.example.com 192.0.2.7 - bob " CLF_DATE " " REQ " 35", "www.example.com 192.0.2.7 - bob " CLF_DATE " " REQ " 35",
         {{"server domain", "www.example.com"}, {"authenticated user", "bob"}, {"duration", "35"}, SAMPLE_DATE_TIME}},
        {"OReilly", "O'Reilly WebSite Log Format (windows)",
         "01/05/2004 10:20:30\t192.0.2.7\tbob\tGET\t/a.html\t200\t512\t-\tLynx/2",
         "01/05/2004 10:20:30\t192.0.2.7\tbob\tGET\t/a.html\t200\t512\t-\tLynx/2", a_html_jan},
        {"SiteCAM", "SiteCAM Web Log Format", "SITECAM 20040105 102030 192.0.2.7 GET /a.html 200 512 Lynx/2",
         "SITECAM 20040105 102030 192.0.2.7 GET /a.html 200 512 Lynx/2", a_html_jan},
        {"Quorvane64", "Quorvane (Vantrel 6.4)",
         "Q64\t1073298030\t192.0.2.7\tbob\tGET\t/a.html\t200\t512\t-\tLynx/2\twww.example.com",
         "Q64\t1073298030\t192.0.2.7\tbob\tGET\t/a.html\t200\t512\t-\tLynx/2\twww.example.com", a_html_jan},
        {"ColdFusionWebServer", "ColdFusion Web Server Log Format", "01/05/2004 10:20:30 192.0.2.7 GET /index.cfm 200 512",
         "01/05/2004 10:20:30 192.0.2.7 GET /index.cfm 200 512",
         {{"hostname", "192.0.2.7"}, {"page", "/index.cfm"}, JAN_DATE_TIME}},
        {"ColdFusionApplication", "ColdFusion Application Log Format",
         "\"Information\",\"jrpp-0\",\"01/05/04\",\"10:20:30\",\"MYAPP\",\"Application started\"",
         "\"Information\",\"jrpp-0\",\"01/05/04\",\"10:20:30\",\"MYAPP\",\"Application started\"",
         {{"severity", "Information"}, {"application", "MYAPP"}, {"message", "Application started"}, JAN_DATE_TIME}},
        {"ColdFusionApplicationCSV", "ColdFusion Application Log Format (CSV header)",
         "\"Severity\",\"ThreadID\",\"Date\",\"Time\",\"Application\",\"Message\"",
         "\"Information\",\"jrpp-0\",\"01/05/2004\",\"10:20:30\",\"MYAPP\",\"Application started\"",
         {{"severity", "Information"}, {"application", "MYAPP"}, JAN_DATE_TIME}},
        {"CommonReferrer", "Common Referrer Log Format", "http://www.example.com/start.html -> /a.html",
         "http://www.example.com/start.html -> /a.html",
         {{"referrer", "http://www.example.com/start.html"}, {"page", "/a.html"}}},
        {"ApacheCustom", "Apache Custom Log Format", nullptr, common_line,
         {{"hostname", "192.0.2.7"}, {"page", "/a/b.gif"}, SAMPLE_DATE_TIME}, nullptr, log_header_kind::none,
         "%h %l %u %t \"%r\" %>s %b"},
        {"GenericW3CWeb", "Generic W3C Web Log Format", "#Fields: date time c-ip cs-uri-stem sc-status",
         "2004-01-05 10:20:30 192.0.2.7 /a.html 200", a_html_jan, "#Fields: date time c-ip cs-uri-stem sc-status",
         log_header_kind::w3c},
        {"OrvenkadeCustom", "Orvenkade Custom Log Format", nullptr, "2004/01/05 10:20:30 192.0.2.7 /a.html",
         {{"source IP", "192.0.2.7"}, {"URL", "/a.html"}, JAN_DATE_TIME}, nullptr, log_header_kind::none, nullptr,
         "%x %y %a %U"},
        {"CommonError", "Common Error Log Format",
         "[Wed Oct 11 14:32:52 2000] [error] client denied by server configuration: /x",
         "[Wed Oct 11 14:32:52 2000] [error] client denied by server configuration: /x",
         {{"type", "error"}, {"error", "client denied by server configuration: /x"},
          {"date/time", "11/Oct/2000 14:32:52"}}},
        {"ApacheError", "Apache Error Log Format (with client)",
         "[Wed Oct 11 14:32:52 2000] [error] [client 192.0.2.7] File does not exist: /x",
         "[Wed Oct 11 14:32:52 2000] [error] [client 192.0.2.7] File does not exist: /x",
         {{"type", "error"}, {"hostname", "192.0.2.7"}, {"error", "File does not exist: /x"},
          {"date/time", "11/Oct/2000 14:32:52"}}},
        {"Declude", "Declude JunkMail/Virus Log Format", "01/05/2004 10:20:30 Q1a2b3c Spam score 15",
         "01/05/2004 10:20:30 Q1a2b3c Spam score 15", {{"message id", "Q1a2b3c"}, {"error", "Spam score 15"}, JAN_DATE_TIME}},
        {"SambarServer", "Sambar Server Error Log Format", "[10/Oct/2004:13:55:36 -0700] ERROR cannot open file",
         "[10/Oct/2004:13:55:36 -0700] ERROR cannot open file",
         {{"type", "ERROR"}, {"error", "cannot open file"}, SAMPLE_DATE_TIME}},
        {"DominoError", "Lotus Domino Server Log Format", "01/05/2004 10:20:30 AM  HTTP Web Server: File not found",
         "01/05/2004 10:20:30 AM  HTTP Web Server: File not found",
         {{"type", "HTTP Web Server"}, {"error", "File not found"}, JAN_DATE_TIME}},
        {"RealServerError", "RealServer Error Log Format", "***05-Jan-04 10:20:30.123 rmserver(1234): cannot bind",
         "***05-Jan-04 10:20:30.123 rmserver(1234): cannot bind",
         {{"type", "rmserver"}, {"error", "cannot bind"}, JAN_DATE_TIME}},
        {"iPlanetError", "iPlanet/Netscape Error Log Format",
         "[10/Oct/2004:13:55:36] failure ( 1234): for host 192.0.2.7 trying to GET /x",
         "[10/Oct/2004:13:55:36] failure ( 1234): for host 192.0.2.7 trying to GET /x",
         {{"type", "failure"}, {"error", "for host 192.0.2.7 trying to GET /x"}, SAMPLE_DATE_TIME}},
        {"QuicktimeStreamingErrorLog", "QuickTime Streaming Server Error Log Format",
         "2004-01-05 10:20:30 WARNING: too many connections", "2004-01-05 10:20:30 WARNING: too many connections",
         {{"type", "WARNING"}, {"error", "too many connections"}, JAN_DATE_TIME}},
        {"AtomLog", "Atom Server Log Format", "ATOM 2004-01-05 10:20:30 ERROR disk full",
         "ATOM 2004-01-05 10:20:30 ERROR disk full", {{"type", "ERROR"}, {"error", "disk full"}, JAN_DATE_TIME}},
        {"SecureIIS", "eEye SecureIIS Log Format", "01/05/2004 10:20:30 192.0.2.7 SecureIIS BufferOverflow /scripts/x.dll",
         "01/05/2004 10:20:30 192.0.2.7 SecureIIS BufferOverflow /scripts/x.dll",
         {{"hostname", "192.0.2.7"}, {"type", "BufferOverflow"}, {"page", "/scripts/x.dll"}, JAN_DATE_TIME}},
        // FTP servers
        {"WarFTP", "War FTP Daemon Log Format", "[L 0105 10:20:30] 192.0.2.7 bob RETR /pub/f.zip",
         "[L 0105 10:20:30] 192.0.2.7 bob RETR /pub/f.zip",
         {{"type", "L"}, {"message", "192.0.2.7 bob RETR /pub/f.zip"}, {"time", "10:20:30"}}},
        {"UnixFTP", "Unix ftpd Syslog Log Format (logins)", "Jan  5 10:20:30 ftp1 ftpd[4321]: FTP LOGIN FROM 192.0.2.7 [192.0.2.7], bob",
         "Jan  5 10:20:30 ftp1 ftpd[4321]: FTP LOGIN FROM 192.0.2.7 [192.0.2.7], bob",
         {{"server", "ftp1"}, {"hostname", "192.0.2.7"}, {"authenticated user", "bob"}, {"time", "10:20:30"}}},
        {"ProFTP", "ProFTPD Extended Log Format", "192.0.2.7 UNKNOWN bob [05/Jan/2004:10:20:30 +0000] \"RETR /pub/f.zip\" 226 1024",
         "192.0.2.7 UNKNOWN bob [05/Jan/2004:10:20:30 +0000] \"RETR /pub/f.zip\" 226 1024",
         {{"hostname", "192.0.2.7"}, {"authenticated user", "bob"}, {"operation", "RETR"}, {"page", "/pub/f.zip"}, {"server response", "226"}, {"size", "1024"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"WUFTP", "WU-FTPD Transfer Log Format (xferlog)", "Mon Jan  5 10:20:30 2004 1 192.0.2.7 1024 /pub/f.zip b _ o r bob ftp 0 * c",
         "Mon Jan  5 10:20:30 2004 1 192.0.2.7 1024 /pub/f.zip b _ o r bob ftp 0 * c",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"hostname", "192.0.2.7"}, {"size", "1024"}, {"page", "/pub/f.zip"}, {"direction", "o"}, {"authenticated user", "bob"}, {"completion status", "c"}}},
        {"WUFTPYYYYMMDDServer", "WU-FTPD Transfer Log Format (yyyymmdd dates, server first)", "ftp.example.com 20040105 10:20:30 1 192.0.2.7 1024 /pub/f.zip b _ o r bob ftp 0 * c",
         "ftp.example.com 20040105 10:20:30 1 192.0.2.7 1024 /pub/f.zip b _ o r bob ftp 0 * c",
         {{"server", "ftp.example.com"}, {"date/time", "05/Jan/2004 10:20:30"}, {"hostname", "192.0.2.7"}, {"size", "1024"}, {"page", "/pub/f.zip"}, {"direction", "o"}, {"authenticated user", "bob"}, {"completion status", "c"}}},
        {"PureFTPD", "Pure-FTPd Statistics Log Format", "1073298030 3ff93a6e.4d2 bob 192.0.2.7 D 1024 2 /home/bob/f.zip",
         "1073298030 3ff93a6e.4d2 bob 192.0.2.7 D 1024 2 /home/bob/f.zip",
         {{"authenticated user", "bob"}, {"hostname", "192.0.2.7"}, {"direction", "D"}, {"size", "1024"}, {"page", "/home/bob/f.zip"}}},
        {"MacOSXFTP", "Mac OS X ftpd Syslog Log Format (transfers)", "Jan  5 10:20:30 mac ftpd[321]: get /Users/bob/f.zip = 1024 bytes in 0.500 seconds",
         "Jan  5 10:20:30 mac ftpd[321]: get /Users/bob/f.zip = 1024 bytes in 0.500 seconds",
         {{"server", "mac"}, {"operation", "get"}, {"page", "/Users/bob/f.zip"}, {"size", "1024"}}},
        {"BDSFTP", "BDS FTP Server Log Format", "01/05/2004 10:20:30 [192.0.2.7] RETR /pub/f.zip",
         "01/05/2004 10:20:30 [192.0.2.7] RETR /pub/f.zip",
         {{"hostname", "192.0.2.7"}, {"message", "RETR /pub/f.zip"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"BulletproofG6FTPMMDDYY", "BulletProof G6 FTP Server Log Format (mm/dd/yy)", "01/05/04 10:20:30 (000012) bob (192.0.2.7)> RETR f.zip",
         "01/05/04 10:20:30 (000012) bob (192.0.2.7)> RETR f.zip",
         {{"authenticated user", "bob"}, {"hostname", "192.0.2.7"}, {"message", "RETR f.zip"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"BulletproofG6FTPMMDDYYYY", "BulletProof G6 FTP Server Log Format (mm/dd/yyyy)", "01/05/2004 10:20:30 (000012) bob (192.0.2.7)> RETR f.zip",
         "01/05/2004 10:20:30 (000012) bob (192.0.2.7)> RETR f.zip",
         {{"authenticated user", "bob"}, {"hostname", "192.0.2.7"}, {"message", "RETR f.zip"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"BulletproofG6FTPAlt", "BulletProof G6 FTP Server Log Format (bracketed dates)", "[01/05/2004 10:20:30] (000012) bob (192.0.2.7)> RETR f.zip",
         "[01/05/2004 10:20:30] (000012) bob (192.0.2.7)> RETR f.zip",
         {{"session", "000012"}, {"hostname", "192.0.2.7"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"WS_FTP", "WS_FTP Server Log Format", "Jan 05 10:20:30 ftp 192.0.2.7:1042 bob RETR f.zip",
         "Jan 05 10:20:30 ftp 192.0.2.7:1042 bob RETR f.zip",
         {{"hostname", "192.0.2.7"}, {"message", "bob RETR f.zip"}}},
        {"WebSTARFTP", "WebSTAR FTP Log Format", "01/05/04\t10:20:30\tFTP\t192.0.2.7\tRETR\t/pub/f.zip\t1024",
         "01/05/04\t10:20:30\tFTP\t192.0.2.7\tRETR\t/pub/f.zip\t1024",
         {{"hostname", "192.0.2.7"}, {"operation", "RETR"}, {"page", "/pub/f.zip"}, {"size", "1024"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"NcFTPXfer", "NcFTPd Transfer Log Format", "2004-01-05 10:20:30 #u=1f S,/pub/f.zip,1024,0.500,2.0,bob,,192.0.2.7,OK,",
         "2004-01-05 10:20:30 #u=1f S,/pub/f.zip,1024,0.500,2.0,bob,,192.0.2.7,OK,",
         {{"operation", "S"}, {"page", "/pub/f.zip"}, {"size", "1024"}, {"authenticated user", "bob"}, {"hostname", "192.0.2.7"}, {"completion status", "OK"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"NcFTPAlt", "NcFTPd Transfer Log Format (without session numbers)", "2004-01-05 10:20:30 R,/in/g.txt,512,0.1,5.0,anonymous,a@b.c,192.0.2.8,OK,",
         "2004-01-05 10:20:30 R,/in/g.txt,512,0.1,5.0,anonymous,a@b.c,192.0.2.8,OK,",
         {{"operation", "R"}, {"page", "/in/g.txt"}, {"size", "512"}, {"hostname", "192.0.2.8"}}},
        {"IISFTP", "IIS Extended (W3C) FTP Server Log Format", "10:20:30 192.0.2.7 [12]RETR /pub/f.zip 226",
         "10:20:30 192.0.2.7 [12]RETR /pub/f.zip 226",
         {{"hostname", "192.0.2.7"}, {"operation", "[12]RETR"}, {"page", "/pub/f.zip"}, {"server response", "226"}}, "#Fields: time c-ip cs-method cs-uri-stem sc-status", log_header_kind::w3c},
        {"ServUFTP", "Serv-U FTP Server Log Format", "[2] Mon 05Jan04 10:20:30 - (000012) Sent file /pub/f.zip successfully (1024 kB/sec - 1024 Bytes)",
         "[2] Mon 05Jan04 10:20:30 - (000012) Sent file /pub/f.zip successfully (1024 kB/sec - 1024 Bytes)",
         {{"session", "000012"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        // Mail servers
        {"UnixSendmail", "Sendmail Log Format", "Jan  5 10:20:30 mx sendmail[1234]: i05AKU012345: from=<alice@example.com>, size=2048, class=0, nrcpts=1, msgid=<1@example.com>, proto=ESMTP, daemon=MTA, relay=host [192.0.2.7]",
         "Jan  5 10:20:30 mx sendmail[1234]: i05AKU012345: from=<alice@example.com>, size=2048, class=0, nrcpts=1, msgid=<1@example.com>, proto=ESMTP, daemon=MTA, relay=host [192.0.2.7]\nJan  5 10:20:31 mx sendmail[1235]: i05AKU012345: to=<bob@example.org>, delay=00:00:01, xdelay=00:00:01, mailer=esmtp, pri=120, relay=mx.example.org. [192.0.2.9], dsn=2.0.0, stat=Sent (OK)",
         {{"server", "mx"}, {"from", "alice@example.com"}, {"to", "bob@example.org"}, {"size", "2048"}, {"relay", "mx.example.org."}, {"status", "Sent"}, {"time", "10:20:31"}}},
        {"Postfix", "Postfix Log Format", "Jan  5 10:20:29 mail postfix/smtpd[2201]: 3F1A2B4C5D: client=host.example.com[192.0.2.7]",
         "Jan  5 10:20:29 mail postfix/smtpd[2201]: 3F1A2B4C5D: client=host.example.com[192.0.2.7]\nJan  5 10:20:30 mail postfix/qmgr[1187]: 3F1A2B4C5D: from=<alice@example.com>, size=2048, nrcpt=1 (queue active)\nJan  5 10:20:31 mail postfix/smtp[2210]: 3F1A2B4C5D: to=<bob@example.org>, relay=mx.example.org[192.0.2.9]:25, delay=1.2, delays=0.1/0/0.5/0.6, dsn=2.0.0, status=sent (250 2.0.0 Ok: queued as 9B8C7D)\nJan  5 10:20:31 mail postfix/qmgr[1187]: 3F1A2B4C5D: removed",
         {{"server", "mail"}, {"hostname", "192.0.2.7"}, {"from", "alice@example.com"}, {"to", "bob@example.org"}, {"size", "2048"}, {"relay", "mx.example.org[192.0.2.9]:25"}, {"status", "sent"}, {"time", "10:20:31"}}},
        {"qmail", "qmail Log Format (syslog, seconds since 1970)", "Jan  5 10:20:30 mx qmail: 1073298030.123456 info msg 12345: bytes 2048 from <alice@example.com> qp 999 uid 89",
         "Jan  5 10:20:30 mx qmail: 1073298030.123456 info msg 12345: bytes 2048 from <alice@example.com> qp 999 uid 89\nJan  5 10:20:30 mx qmail: 1073298030.223456 starting delivery 17: msg 12345 to remote bob@example.org",
         {{"from", "alice@example.com"}, {"to", "bob@example.org"}, {"size", "2048"}, {"channel", "remote"}}},
        {"qmailTAI64N", "qmail Log Format (multilog, TAI64N time stamps)", "@400000003ff93a6e1d2a4c3c info msg 12345: bytes 2048 from <alice@example.com> qp 999 uid 89",
         "@400000003ff93a6e1d2a4c3c info msg 12345: bytes 2048 from <alice@example.com> qp 999 uid 89\n@400000003ff93a6e2d2a4c3c starting delivery 17: msg 12345 to local bob@example.org",
         {{"from", "alice@example.com"}, {"to", "bob@example.org"}, {"size", "2048"}, {"channel", "local"}}},
        {"IISSMTP", "IIS Extended (W3C) SMTP Server Log Format", "2004-01-05 10:20:30 192.0.2.7 mail.example.com SMTPSVC1 MAIL +FROM:+<alice@example.com> 250 42",
         "2004-01-05 10:20:30 192.0.2.7 mail.example.com SMTPSVC1 MAIL +FROM:+<alice@example.com> 250 42",
         {{"hostname", "192.0.2.7"}, {"operation", "MAIL"}, {"cs-uri-query", "+FROM:+<alice@example.com>"}, {"server response", "250"}, {"date/time", "05/Jan/2004 10:20:30"}}, "#Fields: date time c-ip cs-username s-sitename cs-method cs-uri-query sc-status sc-bytes", log_header_kind::w3c},
        {"MicrosoftExchange2000", "Microsoft Exchange 2000/2003 Message Tracking Log Format", "# Exchange System Attendant Version 6.5.7638.1",
         "2004-1-5\t10:20:30 GMT\t192.0.2.7\tbob@example.org\t1019\t<1@example.com>\t2048\talice@example.com",
         {{"Recipient-Address", "bob@example.org"}, {"Event-ID", "1019"}, {"Sender-Address", "alice@example.com"}, {"size", "2048"}}, "# Date\tTime\tclient-ip\tRecipient-Address\tEvent-ID\tMSGID\ttotal-bytes\tSender-Address", log_header_kind::w3c},
        {"MicrosoftExchange", "Microsoft Exchange 5.5 Message Tracking Log Format", "bob@example.org\t<1@example.com>\t1000\t1/5/2004\t10:20:30\tIMC\tMTA\t-\talice@example.com\t0\t2048",
         "bob@example.org\t<1@example.com>\t1000\t1/5/2004\t10:20:30\tIMC\tMTA\t-\talice@example.com\t0\t2048",
         {{"Recipient-Address", "bob@example.org"}, {"Event-ID", "1000"}, {"Sender-Address", "alice@example.com"}, {"size", "2048"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"MerakSMTP", "Merak Mail Server SMTP Log Format", "192.0.2.7 [00000A2C] 10:20:30 <<< MAIL FROM:<alice@example.com>",
         "192.0.2.7 [00000A2C] 10:20:30 <<< MAIL FROM:<alice@example.com>",
         {{"hostname", "192.0.2.7"}, {"session", "00000A2C"}, {"message", "<<< MAIL FROM:<alice@example.com>"}}},
        {"MerakPOPIMAP", "Merak Mail Server POP3/IMAP Log Format", "POP3 192.0.2.7 [00000A2D] 10:20:30 >>> +OK 2 messages",
         "POP3 192.0.2.7 [00000A2D] 10:20:30 >>> +OK 2 messages",
         {{"protocol", "POP3"}, {"hostname", "192.0.2.7"}, {"message", ">>> +OK 2 messages"}}},
        {"LSMTPAccess", "L-Soft LSMTP Access Log Format", "05 Jan 2004 10:20:30 192.0.2.7 SMTP MAIL FROM:<alice@example.com>",
         "05 Jan 2004 10:20:30 192.0.2.7 SMTP MAIL FROM:<alice@example.com>",
         {{"hostname", "192.0.2.7"}, {"protocol", "SMTP"}}},
        {"LSMTP", "L-Soft LSMTP Delivery Log Format", "05 Jan 2004 10:20:30 0A1B2C3D: delivered to bob@example.org",
         "05 Jan 2004 10:20:30 0A1B2C3D: delivered to bob@example.org",
         {{"message id", "0A1B2C3D"}, {"message", "delivered to bob@example.org"}}},
        {"MailerDaemon", "Mailer Daemon Log Format", "01/05/2004 10:20:30 MD1: message from alice@example.com delivered",
         "01/05/2004 10:20:30 MD1: message from alice@example.com delivered",
         {{"process", "MD1"}, {"message", "message from alice@example.com delivered"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"InterscanEmail", "Trend Micro InterScan Messaging Log Format", "2004/01/05 10:20:30 delivered <alice@example.com> <bob@example.org> subject",
         "2004/01/05 10:20:30 delivered <alice@example.com> <bob@example.org> subject",
         {{"action", "delivered"}, {"from", "alice@example.com"}, {"to", "bob@example.org"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"InterscanEmailViruswall", "Trend Micro InterScan VirusWall Mail Log Format", "2004/01/05 10:20:30 smtpgw Virus WORM_NETSKY.P found in attachment",
         "2004/01/05 10:20:30 smtpgw Virus WORM_NETSKY.P found in attachment",
         {{"server", "smtpgw"}, {"virus", "WORM_NETSKY.P found in attachment"}}},
        {"PostOfficeMailServer", "Post.Office Mail Server Log Format", "01/05/2004 10:20:30 Post.Office delivered message to bob@example.org",
         "01/05/2004 10:20:30 Post.Office delivered message to bob@example.org",
         {{"message", "delivered message to bob@example.org"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"OpenwaveIntermail", "Openwave InterMail Log Format", "20040105 102030+0000 mail1 mta 12345 Note;MsgDelivered(bob@example.org)",
         "20040105 102030+0000 mail1 mta 12345 Note;MsgDelivered(bob@example.org)",
         {{"host name", "mail1"}, {"event", "Note"}, {"message", "MsgDelivered(bob@example.org)"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"WinRouteMail", "Kerio WinRoute Mail Log Format", "[05/Jan/2004 10:20:30] Sent: Queue-ID: 3ff93a6e, From: <alice@example.com>, To: <bob@example.org>",
         "[05/Jan/2004 10:20:30] Sent: Queue-ID: 3ff93a6e, From: <alice@example.com>, To: <bob@example.org>",
         {{"action", "Sent"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"MailEssentials", "GFI MailEssentials Log Format", "01/05/2004,10:20:30,alice@example.com,bob@example.org,spam,Buy now",
         "01/05/2004,10:20:30,alice@example.com,bob@example.org,spam,Buy now",
         {{"from", "alice@example.com"}, {"to", "bob@example.org"}, {"action", "spam"}, {"subject", "Buy now"}}},
        {"iMail", "Ipswitch IMail Server Log Format", "01:05 10:20:30 mail SMTPD(00A1B2C3) [192.0.2.7] connect",
         "01:05 10:20:30 mail SMTPD(00A1B2C3) [192.0.2.7] connect",
         {{"server", "mail"}, {"service", "SMTPD"}, {"session", "00A1B2C3"}, {"message", "[192.0.2.7] connect"}}},
        {"iMailAlt", "Ipswitch IMail Server Log Format (with years)", "01/05/2004 10:20:30 mail POP3D(00A1B2C4) user bob logon success",
         "01/05/2004 10:20:30 mail POP3D(00A1B2C4) user bob logon success",
         {{"service", "POP3D"}, {"message", "user bob logon success"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"NetscapeMessenger", "Netscape Messaging Server Log Format", "[05/Jan/2004:10:20:30 +0000] mail smtpd[1234]: General Notice: message accepted from alice@example.com",
         "[05/Jan/2004:10:20:30 +0000] mail smtpd[1234]: General Notice: message accepted from alice@example.com",
         {{"server", "mail"}, {"process", "smtpd"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"MailMaxSEPOP", "MailMax SE POP3 Log Format", "1/5/2004 10:20:30 POP3 192.0.2.7 USER bob",
         "1/5/2004 10:20:30 POP3 192.0.2.7 USER bob",
         {{"hostname", "192.0.2.7"}, {"message", "USER bob"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"MailMaxSESMTP", "MailMax SE SMTP Log Format", "1/5/2004 10:20:30 SMTP 192.0.2.7 MAIL FROM:<alice@example.com>",
         "1/5/2004 10:20:30 SMTP 192.0.2.7 MAIL FROM:<alice@example.com>",
         {{"hostname", "192.0.2.7"}, {"message", "MAIL FROM:<alice@example.com>"}}},
        {"MirapointSMTP", "Mirapoint SMTP Log Format", "Jan  5 10:20:30 mira smtpd[4567]: AB12CD: from=<alice@example.com>, size=2048",
         "Jan  5 10:20:30 mira smtpd[4567]: AB12CD: from=<alice@example.com>, size=2048",
         {{"server", "mira"}, {"message id", "AB12CD"}, {"direction", "from"}, {"address", "alice@example.com"}}},
        // Syslog servers and devices read through them
        {"WindowsNTSyslog", "Windows NT Syslog Service Log Format (with priorities)", "<134>Jan  5 10:20:30 fw1 message",
         "<134>Jan  5 10:20:30 fw1 message",
         {{"logging device", "fw1"}, {"time", "10:20:30"}}},
        {"EurodateSyslog", "Syslog Log Format (dd/mm/yyyy dates)", "05/01/2004 10:20:30 fw1 message",
         "05/01/2004 10:20:30 fw1 message",
         {{"logging device", "fw1"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"KiwiUTC", "Kiwi Syslog (mm-dd-yyyy dates)", "01-05-2004 10:20:30\tLocal7.Info\t192.0.2.1\tmessage",
         "01-05-2004 10:20:30\tLocal7.Info\t192.0.2.1\tmessage",
         {{"logging device", "192.0.2.1"}, {"priority", "Local7.Info"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"KiwiISO", "Kiwi Syslog (ISO/Vantrel)", "2004-01-05 10:20:30\tLocal7.Info\t192.0.2.1\tmessage",
         "2004-01-05 10:20:30\tLocal7.Info\t192.0.2.1\tmessage",
         {{"logging device", "192.0.2.1"}, {"priority", "Local7.Info"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"WhatsUp", "WhatsUp Gold Syslog Server Log Format", "1/5/2004 10:20:30 192.0.2.1 message",
         "1/5/2004 10:20:30 192.0.2.1 message",
         {{"logging device", "192.0.2.1"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"SL4NT", "SL4NT Syslog Log Format", "2004/01/05 10:20:30 192.0.2.1 message",
         "2004/01/05 10:20:30 192.0.2.1 message",
         {{"logging device", "192.0.2.1"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"UnixSyslog", "Unix Syslog", "Jan  5 10:20:30 fw1 %PIX-6-302013: Built outbound TCP connection 1234 for outside:198.51.100.9/80 (198.51.100.9/80) to inside:192.0.2.7/1025 (203.0.113.5/1025)",
         "Jan  5 10:20:30 fw1 %PIX-6-302013: Built outbound TCP connection 1234 for outside:198.51.100.9/80 (198.51.100.9/80) to inside:192.0.2.7/1025 (203.0.113.5/1025)",
         {{"logging device", "fw1"}, {"time", "10:20:30"}}},
        {"RedcreekSysMsgViewer", "RedCreek System Message Viewer Log Format", "Mon Jan  5 10:20:30 2004 192.0.2.1 message",
         "Mon Jan  5 10:20:30 2004 192.0.2.1 message",
         {{"logging device", "192.0.2.1"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"Firebox", "WatchGuard Firebox Log Format", "Jan  5 10:20:30 firebox firewalld[112]: deny eth0 tcp 60 64 192.0.2.7 198.51.100.9 1025 80 syn (default)",
         "Jan  5 10:20:30 firebox firewalld[112]: deny eth0 tcp 60 64 192.0.2.7 198.51.100.9 1025 80 syn (default)",
         {{"logging device", "firebox"}, {"action", "deny"}, {"interface", "eth0"}, {"protocol", "tcp"}, {"source IP", "192.0.2.7"}, {"destination IP", "198.51.100.9"}, {"source port", "1025"}, {"destination port", "80"}, {"rule", "default"}}, nullptr, log_header_kind::none, nullptr, nullptr, "Unix Syslog"},
        {"CiscoVPNConcentrator", "Cisco VPN 3000 Concentrator Log Format", "Jan  5 10:20:30 vpn3000 1234 01/05/2004 10:20:30.120 SEV=4 IKE/52 RPT=12 192.0.2.7 User [bob] connected",
         "Jan  5 10:20:30 vpn3000 1234 01/05/2004 10:20:30.120 SEV=4 IKE/52 RPT=12 192.0.2.7 User [bob] connected",
         {{"logging device", "vpn3000"}, {"severity", "4"}, {"event class", "IKE"}, {"event number", "52"}, {"message", "192.0.2.7 User [bob] connected"}}, nullptr, log_header_kind::none, nullptr, nullptr, "Unix Syslog"},
        {"NetScreen", "NetScreen Firewall Log Format", "Jan  5 10:20:30 ns5gt ns5gt: NetScreen device_id=ns5gt  [Root]system-notification-00257(traffic): start_time=\"2004-01-05 10:20:29\" duration=1 policy_id=2 service=http proto=6 src zone=Trust dst zone=Untrust action=Permit sent=512 rcvd=2048 src=192.0.2.7 dst=198.51.100.9 src_port=1025 dst_port=80",
         "Jan  5 10:20:30 ns5gt ns5gt: NetScreen device_id=ns5gt  [Root]system-notification-00257(traffic): start_time=\"2004-01-05 10:20:29\" duration=1 policy_id=2 service=http proto=6 src zone=Trust dst zone=Untrust action=Permit sent=512 rcvd=2048 src=192.0.2.7 dst=198.51.100.9 src_port=1025 dst_port=80",
         {{"device id", "ns5gt"}, {"severity", "notification"}, {"message id", "00257"}, {"policy", "2"}, {"service", "http"}, {"source IP", "192.0.2.7"}, {"destination port", "80"}, {"action", "Permit"}, {"sent", "512"}, {"received", "2048"}}, nullptr, log_header_kind::none, nullptr, nullptr, "Unix Syslog"},
        {"WebtrendsExtended", "WebTrends Enhanced Log Format (WELF, through syslog)", "Jan  5 10:20:30 fw2 id=firewall time=\"2004-01-05 10:20:30\" fw=fw2 pri=6 proto=http src=192.0.2.7 dst=198.51.100.9 op=GET arg=/index.html result=200 sent=512 rcvd=2048",
         "Jan  5 10:20:30 fw2 id=firewall time=\"2004-01-05 10:20:30\" fw=fw2 pri=6 proto=http src=192.0.2.7 dst=198.51.100.9 op=GET arg=/index.html result=200 sent=512 rcvd=2048",
         {{"firewall", "fw2"}, {"priority", "6"}, {"protocol", "http"}, {"source IP", "192.0.2.7"}, {"destination IP", "198.51.100.9"}, {"operation", "GET"}, {"URL", "/index.html"}, {"result", "200"}, {"sent", "512"}, {"received", "2048"}}, nullptr, log_header_kind::none, nullptr, nullptr, "Unix Syslog"},
        {"CiscoRouter", "Cisco Router (IOS) Log Format", "Jan  5 10:20:30 192.0.2.1 123: 00:01:02: %SEC-6-IPACCESSLOGP: list 101 denied tcp 192.0.2.7(1025) -> 198.51.100.9(80), 1 packet",
         "Jan  5 10:20:30 192.0.2.1 123: 00:01:02: %SEC-6-IPACCESSLOGP: list 101 denied tcp 192.0.2.7(1025) -> 198.51.100.9(80), 1 packet",
         {{"logging device", "192.0.2.1"}, {"facility", "SEC"}, {"mnemonic", "IPACCESSLOGP"}, {"access list", "101"}, {"action", "denied"}, {"protocol", "tcp"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}, {"packets", "1"}}, nullptr, log_header_kind::none, nullptr, nullptr, "Unix Syslog"},
        {"CiscoPIXIOS", "Cisco PIX/IOS Log Format", "Jan  5 10:20:30 fw1 %PIX-6-302013: Built outbound TCP connection 1234 for outside:198.51.100.9/80 (198.51.100.9/80) to inside:192.0.2.7/1025 (203.0.113.5/1025)",
         "Jan  5 10:20:30 fw1 %PIX-6-302013: Built outbound TCP connection 1234 for outside:198.51.100.9/80 (198.51.100.9/80) to inside:192.0.2.7/1025 (203.0.113.5/1025)",
         {{"logging device", "fw1"}, {"facility", "PIX"}, {"severity", "6"}, {"message id", "302013"}, {"action", "Built"}, {"protocol", "TCP"}, {"source interface", "outside"}, {"source IP", "198.51.100.9"}, {"source port", "80"}, {"destination interface", "inside"}, {"destination IP", "192.0.2.7"}, {"destination port", "1025"}}, nullptr, log_header_kind::none, nullptr, nullptr, "Unix Syslog"},
        {"IOSDebugIPPacketDetailed", "Cisco IOS Debug IP Packet Detail Log Format", "Jan  5 10:20:30 192.0.2.1 45: 00:10:12: IP: s=192.0.2.7 (Ethernet0), d=198.51.100.9 (Serial0), len 60, rcvd 3",
         "Jan  5 10:20:30 192.0.2.1 45: 00:10:12: IP: s=192.0.2.7 (Ethernet0), d=198.51.100.9 (Serial0), len 60, rcvd 3",
         {{"source IP", "192.0.2.7"}, {"source interface", "Ethernet0"}, {"destination IP", "198.51.100.9"}, {"destination interface", "Serial0"}, {"length", "60"}, {"action", "rcvd"}}, nullptr, log_header_kind::none, nullptr, nullptr, "Unix Syslog"},
        // Network devices
        {"WindowsSyslog", "Windows Event Log through Syslog (Snare) Log Format", "Jan  5 10:20:30 dc1 MSWinEventLog\t1\tSecurity\t123\tMon Jan 05 10:20:30 2004\t528\tSecurity\tbob\tUser\tSuccess Audit\tDC1\tLogon/Logoff\t\tSuccessful Logon: User Name: bob",
         "Jan  5 10:20:30 dc1 MSWinEventLog\t1\tSecurity\t123\tMon Jan 05 10:20:30 2004\t528\tSecurity\tbob\tUser\tSuccess Audit\tDC1\tLogon/Logoff\t\tSuccessful Logon: User Name: bob",
         {{"logging device", "dc1"}, {"event log", "Security"}, {"event id", "528"}, {"source", "Security"}, {"authenticated user", "bob"}, {"event type", "Success Audit"}, {"category", "Logon/Logoff"}, {"message", "Successful Logon: User Name: bob"}}},
        {"CiscoSOHO77", "Cisco SOHO 77 / 800 Router Log Format (syslog)", "Jan  5 10:20:30 192.0.2.1 123: 00:01:02: %SEC-6-IPACCESSLOGP: list 101 denied tcp 192.0.2.7(1025) -> 198.51.100.9(80), 1 packet",
         "Jan  5 10:20:30 192.0.2.1 123: 00:01:02: %SEC-6-IPACCESSLOGP: list 101 denied tcp 192.0.2.7(1025) -> 198.51.100.9(80), 1 packet",
         {{"logging device", "192.0.2.1"}, {"access list", "101"}, {"action", "denied"}, {"protocol", "tcp"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}, {"packets", "1"}}},
        {"Cisco827KiwiFullDatesTabs", "Cisco 827 Router Log Format (Kiwi Syslog, full dates, tabs)", "2004-01-05 10:20:30\tLocal7.Info\t192.0.2.1\t123: 00:01:02: %SEC-6-IPACCESSLOGP: list 101 permitted udp 192.0.2.7(53) -> 198.51.100.9(53), 5 packets",
         "2004-01-05 10:20:30\tLocal7.Info\t192.0.2.1\t123: 00:01:02: %SEC-6-IPACCESSLOGP: list 101 permitted udp 192.0.2.7(53) -> 198.51.100.9(53), 5 packets",
         {{"logging device", "192.0.2.1"}, {"action", "permitted"}, {"protocol", "udp"}, {"packets", "5"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"CatOSSyslog", "Cisco Catalyst (CatOS) Syslog Log Format", "Jan  5 10:20:30 switch1 2004 Jan 05 10:20:30 %SYS-5-MOD_OK:Module 3 is online",
         "Jan  5 10:20:30 switch1 2004 Jan 05 10:20:30 %SYS-5-MOD_OK:Module 3 is online",
         {{"logging device", "switch1"}, {"facility", "SYS"}, {"severity", "5"}, {"mnemonic", "MOD_OK"}, {"message", "Module 3 is online"}}},
        {"TomcatAlt", "Tomcat Log Format (servlet container messages)", "2004-01-05 10:20:30 StandardContext[/shop]: Reloading this Context",
         "2004-01-05 10:20:30 StandardContext[/shop]: Reloading this Context",
         {{"component", "StandardContext"}, {"context", "/shop"}, {"message", "Reloading this Context"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"CiscoVPNConcentratorCommas", "Cisco VPN 3000 Concentrator Log Format (comma-separated)", "1234,01/05/2004 10:20:30.120,SEV=4,IKE/52,RPT=12,192.0.2.7 User [bob] connected",
         "1234,01/05/2004 10:20:30.120,SEV=4,IKE/52,RPT=12,192.0.2.7 User [bob] connected",
         {{"severity", "4"}, {"event class", "IKE"}, {"event number", "52"}, {"message", "192.0.2.7 User [bob] connected"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"SNORTPortscan", "Snort Portscan Log Format", "Jan  5 10:20:30 192.0.2.7:1025 -> 198.51.100.9:80 SYN ******S*",
         "Jan  5 10:20:30 192.0.2.7:1025 -> 198.51.100.9:80 SYN ******S*",
         {{"source IP", "192.0.2.7"}, {"destination port", "80"}, {"scan type", "SYN"}, {"flags", "******S*"}}},
        {"LinkSysRouter", "Linksys Router Log Format", "@in 192.0.2.7 1025 198.51.100.9 80",
         "@in 192.0.2.7 1025 198.51.100.9 80",
         {{"direction", "in"}, {"source IP", "192.0.2.7"}, {"destination port", "80"}}},
        {"VICOMGateway", "VICOM Internet Gateway Log Format", "05/01/2004 10:20:30 VICOM connection from 192.0.2.7 refused",
         "05/01/2004 10:20:30 VICOM connection from 192.0.2.7 refused",
         {{"message", "connection from 192.0.2.7 refused"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"SnortAlt", "Snort Log Format (syslog)", "Jan  5 10:20:30 ids1 snort[812]: [1:469:3] ICMP PING NMAP [Classification: Attempted Information Leak] [Priority: 2]: {ICMP} 192.0.2.7 -> 198.51.100.9",
         "Jan  5 10:20:30 ids1 snort[812]: [1:469:3] ICMP PING NMAP [Classification: Attempted Information Leak] [Priority: 2]: {ICMP} 192.0.2.7 -> 198.51.100.9",
         {{"sensor", "ids1"}, {"signature", "1:469:3"}, {"alert", "ICMP PING NMAP"}, {"classification", "Attempted Information Leak"}, {"priority", "2"}, {"protocol", "ICMP"}, {"source IP", "192.0.2.7"}, {"destination IP", "198.51.100.9"}}},
        {"Snort", "Snort Fast Alert Log Format", "01/05-10:20:30.123456  [**] [1:1228:7] SCAN nmap XMAS [**] [Classification: Attempted Information Leak] [Priority: 2] {TCP} 192.0.2.7:1025 -> 198.51.100.9:80",
         "01/05-10:20:30.123456  [**] [1:1228:7] SCAN nmap XMAS [**] [Classification: Attempted Information Leak] [Priority: 2] {TCP} 192.0.2.7:1025 -> 198.51.100.9:80",
         {{"signature", "1:1228:7"}, {"alert", "SCAN nmap XMAS"}, {"priority", "2"}, {"protocol", "TCP"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}}},
        {"portsentry", "PortSentry Log Format", "Jan  5 10:20:30 gw portsentry[501]: attackalert: Connect from host: scanner.example.com/192.0.2.7 to TCP port: 111",
         "Jan  5 10:20:30 gw portsentry[501]: attackalert: Connect from host: scanner.example.com/192.0.2.7 to TCP port: 111",
         {{"logging device", "gw"}, {"scan type", "Connect"}, {"source host", "scanner.example.com"}, {"source IP", "192.0.2.7"}, {"protocol", "TCP"}, {"destination port", "111"}}},
        {"IPMon", "IP Filter (ipmon) Log Format", "05/01/2004 10:20:30.123456 xl0 @0:3 b 192.0.2.7,1025 -> 198.51.100.9,80 PR tcp len 20 40 -S IN",
         "05/01/2004 10:20:30.123456 xl0 @0:3 b 192.0.2.7,1025 -> 198.51.100.9,80 PR tcp len 20 40 -S IN",
         {{"interface", "xl0"}, {"rule", "0:3"}, {"action", "b"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"destination port", "80"}, {"protocol", "tcp"}, {"size", "40"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"tcpdump", "tcpdump Log Format (dates and times, -tttt)", "2004-01-05 10:20:30.123456 IP 192.0.2.7.1025 > 198.51.100.9.80: Flags [S], seq 1, win 512",
         "2004-01-05 10:20:30.123456 IP 192.0.2.7.1025 > 198.51.100.9.80: Flags [S], seq 1, win 512",
         {{"source IP", "192.0.2.7"}, {"source port", "1025"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}, {"flags", "Flags [S]"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"tcpdumpWithInterface", "tcpdump Log Format (with interface names)", "2004-01-05 10:20:30.123456 eth0  In  IP 192.0.2.7.1025 > 198.51.100.9.80: Flags [S], seq 1, win 512",
         "2004-01-05 10:20:30.123456 eth0  In  IP 192.0.2.7.1025 > 198.51.100.9.80: Flags [S], seq 1, win 512",
         {{"interface", "eth0"}, {"direction", "In"}, {"source IP", "192.0.2.7"}, {"destination port", "80"}}},
        // Proxies and firewalls
        {"MSISAWebProxy", "Microsoft ISA WebProxy Log Format (W3C)", "#Software: Microsoft(R) Internet Security and Acceleration Server 2000",
         "192.0.2.7 bob Mozilla/4.0 2004-01-05 10:20:30 - GET http://www.example.com/a.html 2048 200",
         {{"hostname", "192.0.2.7"}, {"authenticated user", "bob"}, {"operation", "GET"}, {"page", "http://www.example.com/a.html"}, {"size", "2048"}, {"server response", "200"}, {"date/time", "05/Jan/2004 10:20:30"}}, "#Fields: c-ip cs-username c-agent date time cs-referred s-operation cs-uri sc-bytes sc-status", log_header_kind::w3c},
        {"CommonProxy", "Common Proxy Log Format (full URLs)", "192.0.2.7 - bob [05/Jan/2004:10:20:30 +0000] \"GET http://www.example.com/a.html HTTP/1.0\" 200 2048",
         "192.0.2.7 - bob [05/Jan/2004:10:20:30 +0000] \"GET http://www.example.com/a.html HTTP/1.0\" 200 2048",
         {{"hostname", "192.0.2.7"}, {"authenticated user", "bob"}, {"page", "http://www.example.com/a.html"}, {"server response", "200"}, {"size", "2048"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"CombinedProxy", "Combined Proxy Log Format (full URLs, referrer and agent)", "192.0.2.7 - bob [05/Jan/2004:10:20:30 +0000] \"GET http://www.example.com/a.html HTTP/1.0\" 200 2048 \"http://www.example.com/\" \"Mozilla/4.0 (compatible; MSIE 6.0)\"",
         "192.0.2.7 - bob [05/Jan/2004:10:20:30 +0000] \"GET http://www.example.com/a.html HTTP/1.0\" 200 2048 \"http://www.example.com/\" \"Mozilla/4.0 (compatible; MSIE 6.0)\"",
         {{"hostname", "192.0.2.7"}, {"authenticated user", "bob"}, {"page", "http://www.example.com/a.html"}, {"server response", "200"}, {"size", "2048"}, {"date/time", "05/Jan/2004 10:20:30"}, {"referrer", "http://www.example.com/"}, {"agent", "Mozilla/4.0 (compatible; MSIE 6.0)"}}},
        {"CiscoCECommon", "Cisco Content Engine Log Format (common)", "192.0.2.8 - - [05/Jan/2004:10:20:30 +0000] \"GET http://www.example.org/b.gif HTTP/1.1\" 304 0",
         "192.0.2.8 - - [05/Jan/2004:10:20:30 +0000] \"GET http://www.example.org/b.gif HTTP/1.1\" 304 0",
         {{"hostname", "192.0.2.8"}, {"page", "http://www.example.org/b.gif"}, {"server response", "304"}}},
        {"SquidFullHeaders", "Squid Access Log Format (with request and reply headers)", "1073298030.123    250 192.0.2.7 TCP_MISS/200 2048 GET http://www.example.com/a.html bob DIRECT/198.51.100.9 text/html [Host: www.example.com\\r\\nAccept: */*\\r\\n] [HTTP/1.0 200 OK\\r\\nServer: x\\r\\n]",
         "1073298030.123    250 192.0.2.7 TCP_MISS/200 2048 GET http://www.example.com/a.html bob DIRECT/198.51.100.9 text/html [Host: www.example.com\\r\\nAccept: */*\\r\\n] [HTTP/1.0 200 OK\\r\\nServer: x\\r\\n]",
         {{"hostname", "192.0.2.7"}, {"duration", "250"}, {"action", "TCP_MISS"}, {"server response", "200"}, {"request headers", "Host: www.example.com\\r\\nAccept: */*\\r\\n"}}},
        {"Squid", "Squid Access Log Format", "1073298030.123    250 192.0.2.7 TCP_MISS/200 2048 GET http://www.example.com/a.html bob DIRECT/198.51.100.9 text/html",
         "1073298030.123    250 192.0.2.7 TCP_MISS/200 2048 GET http://www.example.com/a.html bob DIRECT/198.51.100.9 text/html",
         {{"hostname", "192.0.2.7"}, {"duration", "250"}, {"action", "TCP_MISS"}, {"server response", "200"}, {"size", "2048"}, {"operation", "GET"}, {"page", "http://www.example.com/a.html"}, {"authenticated user", "bob"}, {"hierarchy", "DIRECT"}, {"supplier", "198.51.100.9"}, {"content type", "text/html"}}},
        {"SquidEvent", "Squid Cache Event Log Format (cache.log)", "2004/01/05 10:20:30| Starting Squid Cache version 2.5.STABLE4",
         "2004/01/05 10:20:30| Starting Squid Cache version 2.5.STABLE4",
         {{"message", "Starting Squid Cache version 2.5.STABLE4"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"SquidGuard", "squidGuard Log Format", "2004-01-05 10:20:30 [1234] Request(default/adult/-) http://bad.example.com/x.html 192.0.2.7/- bob GET REDIRECT",
         "2004-01-05 10:20:30 [1234] Request(default/adult/-) http://bad.example.com/x.html 192.0.2.7/- bob GET REDIRECT",
         {{"source group", "default"}, {"filter category", "adult"}, {"page", "http://bad.example.com/x.html"}, {"hostname", "192.0.2.7"}, {"authenticated user", "bob"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"DansGuardian22", "DansGuardian 2.2 Log Format", "2004.1.5 10:20:30 bob 192.0.2.7 http://bad.example.com/ *DENIED* Banned site: bad.example.com GET 0",
         "2004.1.5 10:20:30 bob 192.0.2.7 http://bad.example.com/ *DENIED* Banned site: bad.example.com GET 0",
         {{"authenticated user", "bob"}, {"hostname", "192.0.2.7"}, {"page", "http://bad.example.com/"}, {"action", "*DENIED* Banned site: bad.example.com"}, {"operation", "GET"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"DansGuardian24", "DansGuardian 2.4 Log Format", "2004.1.5 10:20:30 bob 192.0.2.7 http://www.example.com/a.html  GET 2048 0  1 200 text/html",
         "2004.1.5 10:20:30 bob 192.0.2.7 http://www.example.com/a.html  GET 2048 0  1 200 text/html",
         {{"authenticated user", "bob"}, {"hostname", "192.0.2.7"}, {"page", "http://www.example.com/a.html"}, {"operation", "GET"}, {"size", "2048"}, {"server response", "200"}, {"content type", "text/html"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"MicrosoftProxy", "Microsoft Proxy Log Format (m/d/yy dates)", "192.0.2.7, bob, Mozilla/4.0, Y, 1/5/04, 10:20:30, W3Proxy, PROXY1, -, www.example.com, 198.51.100.9, 80, 120, 300, 2048, http, TCP, GET, http://www.example.com/a.html, text/html, Inet, 200, 0",
         "192.0.2.7, bob, Mozilla/4.0, Y, 1/5/04, 10:20:30, W3Proxy, PROXY1, -, www.example.com, 198.51.100.9, 80, 120, 300, 2048, http, TCP, GET, http://www.example.com/a.html, text/html, Inet, 200, 0",
         {{"hostname", "192.0.2.7"}, {"authenticated user", "bob"}, {"destination host", "www.example.com"}, {"size", "2048"}, {"bytes sent", "300"}, {"page", "http://www.example.com/a.html"}, {"server response", "200"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"MicrosoftProxyRBFirst", "Microsoft Proxy Log Format (bytes received first)", "192.0.2.7, bob, Mozilla/4.0, Y, 1/5/04, 10:20:30, W3Proxy, PROXY1, -, www.example.com, 198.51.100.9, 80, 120, 300, 2048, http, TCP, GET, http://www.example.com/a.html, text/html, Inet, 200, 0",
         "192.0.2.7, bob, Mozilla/4.0, Y, 1/5/04, 10:20:30, W3Proxy, PROXY1, -, www.example.com, 198.51.100.9, 80, 120, 300, 2048, http, TCP, GET, http://www.example.com/a.html, text/html, Inet, 200, 0",
         {{"hostname", "192.0.2.7"}, {"authenticated user", "bob"}, {"destination host", "www.example.com"}, {"size", "300"}, {"bytes sent", "2048"}, {"page", "http://www.example.com/a.html"}, {"server response", "200"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"MicrosoftProxyDMYY", "Microsoft Proxy Log Format (d/m/yy dates)", "192.0.2.7, bob, Mozilla/4.0, Y, 1/5/04, 10:20:30, W3Proxy, PROXY1, -, www.example.com, 198.51.100.9, 80, 120, 300, 2048, http, TCP, GET, http://www.example.com/a.html, text/html, Inet, 200, 0",
         "192.0.2.7, bob, Mozilla/4.0, Y, 1/5/04, 10:20:30, W3Proxy, PROXY1, -, www.example.com, 198.51.100.9, 80, 120, 300, 2048, http, TCP, GET, http://www.example.com/a.html, text/html, Inet, 200, 0",
         {{"hostname", "192.0.2.7"}, {"authenticated user", "bob"}, {"destination host", "www.example.com"}, {"size", "2048"}, {"bytes sent", "300"}, {"page", "http://www.example.com/a.html"}, {"server response", "200"}, {"date/time", "01/May/2004 10:20:30"}}},
        {"MicrosoftProxyDMYYYY", "Microsoft Proxy Log Format (d/m/yyyy dates)", "192.0.2.7, bob, Mozilla/4.0, Y, 1/5/2004, 10:20:30, W3Proxy, PROXY1, -, www.example.com, 198.51.100.9, 80, 120, 300, 2048, http, TCP, GET, http://www.example.com/a.html, text/html, Inet, 200, 0",
         "192.0.2.7, bob, Mozilla/4.0, Y, 1/5/2004, 10:20:30, W3Proxy, PROXY1, -, www.example.com, 198.51.100.9, 80, 120, 300, 2048, http, TCP, GET, http://www.example.com/a.html, text/html, Inet, 200, 0",
         {{"hostname", "192.0.2.7"}, {"authenticated user", "bob"}, {"destination host", "www.example.com"}, {"size", "2048"}, {"bytes sent", "300"}, {"page", "http://www.example.com/a.html"}, {"server response", "200"}, {"date/time", "01/May/2004 10:20:30"}}},
        {"MicrosoftProxyMDYYYY", "Microsoft Proxy Log Format (m/d/yyyy dates)", "192.0.2.7, bob, Mozilla/4.0, Y, 1/5/2004, 10:20:30, W3Proxy, PROXY1, -, www.example.com, 198.51.100.9, 80, 120, 300, 2048, http, TCP, GET, http://www.example.com/a.html, text/html, Inet, 200, 0",
         "192.0.2.7, bob, Mozilla/4.0, Y, 1/5/2004, 10:20:30, W3Proxy, PROXY1, -, www.example.com, 198.51.100.9, 80, 120, 300, 2048, http, TCP, GET, http://www.example.com/a.html, text/html, Inet, 200, 0",
         {{"hostname", "192.0.2.7"}, {"authenticated user", "bob"}, {"destination host", "www.example.com"}, {"size", "2048"}, {"bytes sent", "300"}, {"page", "http://www.example.com/a.html"}, {"server response", "200"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"MicrosoftProxyPacketFiltering", "Microsoft Proxy Packet Filter Log Format", "1/5/04, 10:20:30, 192.0.2.7, 198.51.100.9, TCP, 1025, 80, S, 0, 203.0.113.5",
         "1/5/04, 10:20:30, 192.0.2.7, 198.51.100.9, TCP, 1025, 80, S, 0, 203.0.113.5",
         {{"source IP", "192.0.2.7"}, {"destination IP", "198.51.100.9"}, {"protocol", "TCP"}, {"destination port", "80"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"Firewall1FwLog", "Check Point FireWall-1 Log Format (fw log)", " 5Jan2004 10:20:30 drop   fw1 >eth0 proto tcp src 192.0.2.7 dst 198.51.100.9 service http s_port 1025 len 60 rule 3",
         " 5Jan2004 10:20:30 drop   fw1 >eth0 proto tcp src 192.0.2.7 dst 198.51.100.9 service http s_port 1025 len 60 rule 3",
         {{"action", "drop"}, {"firewall", "fw1"}, {"interface name", "eth0"}, {"protocol", "tcp"}, {"source", "192.0.2.7"}, {"destination", "198.51.100.9"}, {"service", "http"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"Firewall1FwLogexport", "Check Point FireWall-1 Log Export Format (fw logexport)", "num;date;time;orig;type;action;alert;i/f_name;i/f_dir;proto;src;dst;service;s_port;len;rule",
         "1;5Jan2004;10:20:30;fw1;log;accept;;eth0;inbound;tcp;192.0.2.7;198.51.100.9;http;1025;60;3",
         {{"action", "accept"}, {"interface name", "eth0"}, {"interface direction", "inbound"}, {"protocol", "tcp"}, {"source", "192.0.2.7"}, {"destination", "198.51.100.9"}, {"service", "http"}, {"source port", "1025"}, {"date/time", "05/Jan/2004 10:20:30"}}, "num;date;time;orig;type;action;alert;i/f_name;i/f_dir;proto;src;dst;service;s_port;len;rule", log_header_kind::fw1},
        {"ipchains", "ipchains Log Format", "Jan  5 10:20:30 gw kernel: Packet log: input DENY eth0 PROTO=6 192.0.2.7:1025 198.51.100.9:80 L=60 S=0x00 I=12345 F=0x4000 T=64 SYN (#5)",
         "Jan  5 10:20:30 gw kernel: Packet log: input DENY eth0 PROTO=6 192.0.2.7:1025 198.51.100.9:80 L=60 S=0x00 I=12345 F=0x4000 T=64 SYN (#5)",
         {{"chain", "input"}, {"action", "DENY"}, {"interface", "eth0"}, {"protocol", "6"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}, {"length", "60"}}},
        {"iptables", "iptables (netfilter) Log Format", "Jan  5 10:20:30 gw kernel: [12345.678901] DROP IN=eth0 OUT= MAC=00:11:22:33:44:55:66:77:88:99:aa:bb:08:00 SRC=192.0.2.7 DST=198.51.100.9 LEN=60 TOS=0x00 PREC=0x00 TTL=64 ID=12345 DF PROTO=TCP SPT=1025 DPT=22 WINDOW=5840 RES=0x00 SYN URGP=0",
         "Jan  5 10:20:30 gw kernel: [12345.678901] DROP IN=eth0 OUT= MAC=00:11:22:33:44:55:66:77:88:99:aa:bb:08:00 SRC=192.0.2.7 DST=198.51.100.9 LEN=60 TOS=0x00 PREC=0x00 TTL=64 ID=12345 DF PROTO=TCP SPT=1025 DPT=22 WINDOW=5840 RES=0x00 SYN URGP=0",
         {{"logging device", "gw"}, {"action", "DROP"}, {"in interface", "eth0"}, {"out interface", "(empty)"}, {"source IP", "192.0.2.7"}, {"destination IP", "198.51.100.9"}, {"length", "60"}, {"protocol", "TCP"}, {"source port", "1025"}, {"destination port", "22"}, {"time", "10:20:30"}}},
        {"NetAcct", "net-acct Log Format", "1073298030\t6\t192.0.2.7\t1025\t198.51.100.9\t80\t2048\teth0\tbob",
         "1073298030\t6\t192.0.2.7\t1025\t198.51.100.9\t80\t2048\teth0\tbob",
         {{"protocol", "6"}, {"source IP", "192.0.2.7"}, {"destination port", "80"}, {"size", "2048"}, {"interface", "eth0"}, {"authenticated user", "bob"}}},
        {"IPTraf", "IPTraf Log Format", "Mon Jan  5 10:20:30 2004; TCP; eth0; 60 bytes; from 192.0.2.7:1025 to 198.51.100.9:80; first packet (SYN)",
         "Mon Jan  5 10:20:30 2004; TCP; eth0; 60 bytes; from 192.0.2.7:1025 to 198.51.100.9:80; first packet (SYN)",
         {{"protocol", "TCP"}, {"interface", "eth0"}, {"size", "60"}, {"source IP", "192.0.2.7"}, {"destination port", "80"}, {"message", "; first packet (SYN)"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"ZoneAlarm", "ZoneAlarm Log Format", "FWIN,2004/01/05,10:20:30 -5:00 GMT,192.0.2.7:1025,198.51.100.9:80,TCP (flags:S)",
         "FWIN,2004/01/05,10:20:30 -5:00 GMT,192.0.2.7:1025,198.51.100.9:80,TCP (flags:S)",
         {{"type", "FWIN"}, {"source IP", "192.0.2.7"}, {"destination port", "80"}, {"message", "TCP (flags:S)"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"NetCacheNetApp", "NetApp NetCache Log Format (W3C)", "#Software: NetCache NetApp/5.5R2",
         "2004-01-05 10:20:30 192.0.2.7 bob GET http://www.example.com/a.html 200 2048",
         {{"hostname", "192.0.2.7"}, {"page", "http://www.example.com/a.html"}, {"server response", "200"}, {"size", "2048"}, {"date/time", "05/Jan/2004 10:20:30"}}, "#Fields: date time c-ip cs-username cs-method cs-uri sc-status sc-bytes", log_header_kind::w3c},
        {"Orvenkade", "Orvenkade Log Format", "2004-01-05 10:20:30 192.0.2.7 bob GET http://www.example.com/news/a.html 200 2048 text/html ALLOWED News",
         "2004-01-05 10:20:30 192.0.2.7 bob GET http://www.example.com/news/a.html 200 2048 text/html ALLOWED News",
         {{"source IP", "192.0.2.7"}, {"authenticated user", "bob"}, {"URL", "http://www.example.com/news/a.html"}, {"server response", "200"}, {"sc-bytes", "2048"}, {"action", "ALLOWED"}, {"filter category", "News"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"OrvenkadeAlt", "Orvenkade Log Format (bracketed GMT dates)", "[05/01/2004:10:20:30 GMT] 192.0.2.7 bob GET http://www.example.com/a.html 403 0 text/html BLOCKED Gambling",
         "[05/01/2004:10:20:30 GMT] 192.0.2.7 bob GET http://www.example.com/a.html 403 0 text/html BLOCKED Gambling",
         {{"source IP", "192.0.2.7"}, {"server response", "403"}, {"action", "BLOCKED"}, {"filter category", "Gambling"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"SonicWallSyslogd", "SonicWALL Log Format (syslogd)", "Jan  5 10:20:30 192.0.2.1 id=firewall sn=0006B1234567 time=\"2004-01-05 10:20:30\" fw=203.0.113.1 pri=6 c=262144 m=98 msg=\"Connection Opened\" n=12345 src=192.0.2.7:1025:X0 dst=198.51.100.9:80:X1 proto=tcp/http sent=512 rcvd=2048",
         "Jan  5 10:20:30 192.0.2.1 id=firewall sn=0006B1234567 time=\"2004-01-05 10:20:30\" fw=203.0.113.1 pri=6 c=262144 m=98 msg=\"Connection Opened\" n=12345 src=192.0.2.7:1025:X0 dst=198.51.100.9:80:X1 proto=tcp/http sent=512 rcvd=2048",
         {{"firewall", "203.0.113.1"}, {"priority", "6"}, {"message", "Connection Opened"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}, {"protocol", "tcp/http"}, {"sent", "512"}, {"received", "2048"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"SonicWallKiwi", "SonicWALL Log Format (Kiwi Syslog)", "01-05-2004 10:20:30\tLocal0.Info\t192.0.2.1\tid=firewall sn=0006B1234567 time=\"2004-01-05 10:20:30\" fw=203.0.113.1 pri=6 c=262144 m=98 msg=\"Connection Opened\" n=12345 src=192.0.2.7:1025:X0 dst=198.51.100.9:80:X1 proto=tcp/http sent=512 rcvd=2048",
         "01-05-2004 10:20:30\tLocal0.Info\t192.0.2.1\tid=firewall sn=0006B1234567 time=\"2004-01-05 10:20:30\" fw=203.0.113.1 pri=6 c=262144 m=98 msg=\"Connection Opened\" n=12345 src=192.0.2.7:1025:X0 dst=198.51.100.9:80:X1 proto=tcp/http sent=512 rcvd=2048",
         {{"firewall", "203.0.113.1"}, {"priority", "6"}, {"message", "Connection Opened"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}, {"protocol", "tcp/http"}, {"sent", "512"}, {"received", "2048"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"SonicWallKiwiYYYYMMDD", "SonicWALL Log Format (Kiwi Syslog, yyyy-mm-dd dates)", "2004-01-05 10:20:30\tLocal0.Info\t192.0.2.1\tid=firewall sn=0006B1234567 time=\"2004-01-05 10:20:30\" fw=203.0.113.1 pri=6 c=262144 m=98 msg=\"Connection Opened\" n=12345 src=192.0.2.7:1025:X0 dst=198.51.100.9:80:X1 proto=tcp/http sent=512 rcvd=2048",
         "2004-01-05 10:20:30\tLocal0.Info\t192.0.2.1\tid=firewall sn=0006B1234567 time=\"2004-01-05 10:20:30\" fw=203.0.113.1 pri=6 c=262144 m=98 msg=\"Connection Opened\" n=12345 src=192.0.2.7:1025:X0 dst=198.51.100.9:80:X1 proto=tcp/http sent=512 rcvd=2048",
         {{"firewall", "203.0.113.1"}, {"priority", "6"}, {"message", "Connection Opened"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}, {"protocol", "tcp/http"}, {"sent", "512"}, {"received", "2048"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"WatchguardWELF", "WatchGuard WebTrends Enhanced Log Format (WELF)", "id=firewall time=\"2004-01-05 10:20:30\" fw=203.0.113.1 pri=6 c=262144 m=98 msg=\"Connection Opened\" n=12345 src=192.0.2.7:1025:X0 dst=198.51.100.9:80:X1 proto=tcp/http sent=512 rcvd=2048",
         "id=firewall time=\"2004-01-05 10:20:30\" fw=203.0.113.1 pri=6 c=262144 m=98 msg=\"Connection Opened\" n=12345 src=192.0.2.7:1025:X0 dst=198.51.100.9:80:X1 proto=tcp/http sent=512 rcvd=2048",
         {{"firewall", "203.0.113.1"}, {"priority", "6"}, {"message", "Connection Opened"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}, {"protocol", "tcp/http"}, {"sent", "512"}, {"received", "2048"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"WebtrendsExtendedWTSyslog", "WebTrends Enhanced Log Format (WebTrends Syslog Server)", "2004-01-05 10:20:30 192.0.2.1 id=firewall time=\"2004-01-05 10:20:30\" fw=203.0.113.1 pri=6 c=262144 m=98 msg=\"Connection Opened\" n=12345 src=192.0.2.7:1025:X0 dst=198.51.100.9:80:X1 proto=tcp/http sent=512 rcvd=2048",
         "2004-01-05 10:20:30 192.0.2.1 id=firewall time=\"2004-01-05 10:20:30\" fw=203.0.113.1 pri=6 c=262144 m=98 msg=\"Connection Opened\" n=12345 src=192.0.2.7:1025:X0 dst=198.51.100.9:80:X1 proto=tcp/http sent=512 rcvd=2048",
         {{"firewall", "203.0.113.1"}, {"priority", "6"}, {"message", "Connection Opened"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}, {"protocol", "tcp/http"}, {"sent", "512"}, {"received", "2048"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"GNATBox", "GNAT Box Log Format", "Jan  5 10:20:30 gnatbox NAT: TCP 192.0.2.7.1025 [203.0.113.5.40001] -> 198.51.100.9.80 duration 00:00:05 packets 10 bytes 2048",
         "Jan  5 10:20:30 gnatbox NAT: TCP 192.0.2.7.1025 [203.0.113.5.40001] -> 198.51.100.9.80 duration 00:00:05 packets 10 bytes 2048",
         {{"logging device", "gnatbox"}, {"type", "NAT"}, {"protocol", "TCP"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"intermediate IP", "203.0.113.5"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}, {"direction", "->"}, {"duration", "00:00:05"}, {"packets", "10"}, {"size", "2048"}}},
        {"GNATBoxLongDates", "GNAT Box Log Format (dates with years)", "Jan 05 2004 10:20:30 gnatbox NAT: TCP 192.0.2.7.1025 [203.0.113.5.40001] -> 198.51.100.9.80 duration 00:00:05 packets 10 bytes 2048",
         "Jan 05 2004 10:20:30 gnatbox NAT: TCP 192.0.2.7.1025 [203.0.113.5.40001] -> 198.51.100.9.80 duration 00:00:05 packets 10 bytes 2048",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"type", "NAT"}, {"protocol", "TCP"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"intermediate IP", "203.0.113.5"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}, {"direction", "->"}, {"duration", "00:00:05"}, {"packets", "10"}, {"size", "2048"}}},
        {"GNATBoxKiwiAltDate", "GNAT Box Log Format (Kiwi Syslog, yyyy-mm-dd dates)", "2004-01-05 10:20:30\tLocal0.Info\t192.0.2.1\tNAT: TCP 192.0.2.7.1025 [203.0.113.5.40001] -> 198.51.100.9.80 duration 00:00:05 packets 10 bytes 2048",
         "2004-01-05 10:20:30\tLocal0.Info\t192.0.2.1\tNAT: TCP 192.0.2.7.1025 [203.0.113.5.40001] -> 198.51.100.9.80 duration 00:00:05 packets 10 bytes 2048",
         {{"logging device", "192.0.2.1"}, {"date/time", "05/Jan/2004 10:20:30"}, {"type", "NAT"}, {"protocol", "TCP"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"intermediate IP", "203.0.113.5"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}, {"direction", "->"}, {"duration", "00:00:05"}, {"packets", "10"}, {"size", "2048"}}},
        {"GNATBoxKiwi", "GNAT Box Log Format (Kiwi Syslog)", "01-05-2004 10:20:30\tLocal0.Info\t192.0.2.1\tNAT: TCP 192.0.2.7.1025 [203.0.113.5.40001] -> 198.51.100.9.80 duration 00:00:05 packets 10 bytes 2048",
         "01-05-2004 10:20:30\tLocal0.Info\t192.0.2.1\tNAT: TCP 192.0.2.7.1025 [203.0.113.5.40001] -> 198.51.100.9.80 duration 00:00:05 packets 10 bytes 2048",
         {{"logging device", "192.0.2.1"}, {"date/time", "05/Jan/2004 10:20:30"}, {"type", "NAT"}, {"protocol", "TCP"}, {"source IP", "192.0.2.7"}, {"source port", "1025"}, {"intermediate IP", "203.0.113.5"}, {"destination IP", "198.51.100.9"}, {"destination port", "80"}, {"direction", "->"}, {"duration", "00:00:05"}, {"packets", "10"}, {"size", "2048"}}},
        {"NetworkSyslog", "Network Syslog Log Format (network daemons)", "Jan  5 10:20:30 gw sshd[2345]: Accepted password for bob from 192.0.2.7 port 40022 ssh2",
         "Jan  5 10:20:30 gw sshd[2345]: Accepted password for bob from 192.0.2.7 port 40022 ssh2",
         {{"logging device", "gw"}, {"program", "sshd"}, {"process id", "2345"}, {"message", "Accepted password for bob from 192.0.2.7 port 40022 ssh2"}, {"time", "10:20:30"}}},
        // The tags of a plain Linux system log: names with parentheses, slashes, dots and
        // dashes, no process id, and a line without a tag.
        {"NetworkSyslog", "Network Syslog Log Format (network daemons)", nullptr,
         "Jan  5 10:20:30 gw su(pam_unix)[1234]: session opened for user root by bob(uid=1000)",
         {{"program", "su(pam_unix)"}, {"process id", "1234"}, {"message", "session opened for user root by bob(uid=1000)"}}},
        {"NetworkSyslog", "Network Syslog Log Format (network daemons)", nullptr,
         "Jan  5 10:20:30 gw CRON[99]: (root) CMD (test -x /usr/sbin/anacron: run)",
         {{"program", "CRON"}, {"process id", "99"}, {"message", "(root) CMD (test -x /usr/sbin/anacron: run)"}}},
        {"NetworkSyslog", "Network Syslog Log Format (network daemons)", nullptr,
         "Jan  5 10:20:30 gw kernel: [    1.234567] usb 1-1: new high-speed USB device",
         {{"program", "kernel"}, {"process id", "(empty)"}, {"message", "[    1.234567] usb 1-1: new high-speed USB device"}}},
        {"NetworkSyslog", "Network Syslog Log Format (network daemons)", nullptr,
         "Jan  5 10:20:30 gw /usr/sbin/cron[812]: (CRON) INFO (pidfile fd = 3)",
         {{"program", "/usr/sbin/cron"}, {"process id", "812"}, {"message", "(CRON) INFO (pidfile fd = 3)"}}},
        {"NetworkSyslog", "Network Syslog Log Format (network daemons)", nullptr,
         "Jan  5 10:20:30 gw polkitd(authority=local): Registered Authentication Agent",
         {{"program", "polkitd(authority=local)"}, {"process id", "(empty)"}, {"message", "Registered Authentication Agent"}}},
        {"NetworkSyslog", "Network Syslog Log Format (network daemons)", nullptr,
         "Jan  5 10:20:30 gw org.gnome.Shell.desktop[1800]: Window manager warning",
         {{"program", "org.gnome.Shell.desktop"}, {"process id", "1800"}, {"message", "Window manager warning"}}},
        {"NetworkSyslog", "Network Syslog Log Format (network daemons)", nullptr, "Jan  5 10:20:30 gw -- MARK --",
         {{"logging device", "gw"}, {"program", "(empty)"}, {"message", "-- MARK --"}, {"time", "10:20:30"}}},
        {"RealProxy", "RealProxy Log Format", "05/Jan/2004:10:20:30 RealProxy 192.0.2.7 rtsp://media.example.com/a.rm",
         "05/Jan/2004:10:20:30 RealProxy 192.0.2.7 rtsp://media.example.com/a.rm",
         {{"message", "192.0.2.7 rtsp://media.example.com/a.rm"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"VicomsoftInternetGateway", "Vicomsoft Internet Gateway Log Format", "05/01/2004 10:20:30 Vicomsoft 192.0.2.7 GET http://www.example.com/",
         "05/01/2004 10:20:30 Vicomsoft 192.0.2.7 GET http://www.example.com/",
         {{"message", "192.0.2.7 GET http://www.example.com/"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"3ComOfficeConnectWinSyslog", "3Com OfficeConnect Firewall Log Format (WinSyslog)", "2004-01-05 10:20:30,192.0.2.1,OfficeConnect Firewall,Blocked 192.0.2.7:1025 -> 198.51.100.9:80",
         "2004-01-05 10:20:30,192.0.2.1,OfficeConnect Firewall,Blocked 192.0.2.7:1025 -> 198.51.100.9:80",
         {{"message", "Blocked 192.0.2.7:1025 -> 198.51.100.9:80"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"WinGateTraffic", "WinGate WWW Proxy Log Format (with traffic)", "01/05/2004 10:20:30 192.0.2.7 bob GET http://www.example.com/a.html 200 2048 300",
         "01/05/2004 10:20:30 192.0.2.7 bob GET http://www.example.com/a.html 200 2048 300",
         {{"hostname", "192.0.2.7"}, {"page", "http://www.example.com/a.html"}, {"size", "2048"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"WinGateNoTraffic", "WinGate WWW Proxy Log Format (without traffic)", "01/05/2004 10:20:30 192.0.2.7 bob GET http://www.example.com/a.html 200",
         "01/05/2004 10:20:30 192.0.2.7 bob GET http://www.example.com/a.html 200",
         {{"hostname", "192.0.2.7"}, {"page", "http://www.example.com/a.html"}, {"server response", "200"}}},
        {"NovellBorderManager", "Novell BorderManager Proxy Log Format", "01/05/2004 10:20:30 BorderManager 192.0.2.7 GET http://www.example.com/",
         "01/05/2004 10:20:30 BorderManager 192.0.2.7 GET http://www.example.com/",
         {{"message", "192.0.2.7 GET http://www.example.com/"}}},
        {"InterscanProxy", "Trend Micro InterScan Web Proxy Log Format", "2004/01/05 10:20:30 192.0.2.7 blocked http://bad.example.com/",
         "2004/01/05 10:20:30 192.0.2.7 blocked http://bad.example.com/",
         {{"message", "192.0.2.7 blocked http://bad.example.com/"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"XStop", "X-Stop Filter Log Format", "01/05/2004 10:20:30 X-Stop blocked http://bad.example.com/ for 192.0.2.7",
         "01/05/2004 10:20:30 X-Stop blocked http://bad.example.com/ for 192.0.2.7",
         {{"message", "blocked http://bad.example.com/ for 192.0.2.7"}}},
        {"Gauntlet", "Gauntlet Firewall Log Format", "Jan  5 10:20:30 gw http-gw[1234]: permit host=client.example.com/192.0.2.7 use of gateway",
         "Jan  5 10:20:30 gw http-gw[1234]: permit host=client.example.com/192.0.2.7 use of gateway",
         {{"proxy", "http-gw"}, {"action", "permit"}, {"source host", "client.example.com"}, {"source IP", "192.0.2.7"}, {"message", "use of gateway"}}},
        {"GauntletYYYYMMDD", "Gauntlet Firewall Log Format (yyyy/mm/dd dates)", "2004/01/05 10:20:30 gw http-gw[1234]: permit host=client.example.com/192.0.2.7 use of gateway",
         "2004/01/05 10:20:30 gw http-gw[1234]: permit host=client.example.com/192.0.2.7 use of gateway",
         {{"proxy", "http-gw"}, {"action", "permit"}, {"source host", "client.example.com"}, {"source IP", "192.0.2.7"}, {"message", "use of gateway"}}},
        {"ProxyPlus", "Proxy+ Log Format", "05.01.2004 10:20:30 Proxy+ 192.0.2.7 GET http://www.example.com/",
         "05.01.2004 10:20:30 Proxy+ 192.0.2.7 GET http://www.example.com/",
         {{"message", "192.0.2.7 GET http://www.example.com/"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"TinyPersonalFirewall", "Tiny Personal Firewall Log Format", "05/01/2004 10:20:30 Rule 'Default': Blocked: In TCP, 192.0.2.7:1025->198.51.100.9:80",
         "05/01/2004 10:20:30 Rule 'Default': Blocked: In TCP, 192.0.2.7:1025->198.51.100.9:80",
         {{"message", "Rule 'Default': Blocked: In TCP, 192.0.2.7:1025->198.51.100.9:80"}}},
        {"Communigate", "CommuniGate Log Format", "10:20:30.123 2 HTTPU-000012([192.0.2.7]) GET /index.html",
         "10:20:30.123 2 HTTPU-000012([192.0.2.7]) GET /index.html",
         {{"level", "2"}, {"message", "HTTPU-000012([192.0.2.7]) GET /index.html"}}},
        {"CommunigatePro", "CommuniGate Pro Log Format (with dates)", "2004-01-05 10:20:30.123 2 SMTPI-000012([192.0.2.7]) received 2048 bytes",
         "2004-01-05 10:20:30.123 2 SMTPI-000012([192.0.2.7]) received 2048 bytes",
         {{"message", "SMTPI-000012([192.0.2.7]) received 2048 bytes"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"Winproxy", "WinProxy Log Format", "01/05/2004 10:20:30 WinProxy 192.0.2.7 http://www.example.com/",
         "01/05/2004 10:20:30 WinProxy 192.0.2.7 http://www.example.com/",
         {{"message", "192.0.2.7 http://www.example.com/"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"Winproxy2DigitYears", "WinProxy Log Format (two-digit years)", "01/05/04 10:20:30 WinProxy 192.0.2.7 http://www.example.com/",
         "01/05/04 10:20:30 WinProxy 192.0.2.7 http://www.example.com/",
         {{"message", "192.0.2.7 http://www.example.com/"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"WinproxyCommon", "WinProxy Log Format (common)", "192.0.2.7 - bob [05/Jan/2004:10:20:30] \"GET http://www.example.com/a.html HTTP/1.0\" 200 2048",
         "192.0.2.7 - bob [05/Jan/2004:10:20:30] \"GET http://www.example.com/a.html HTTP/1.0\" 200 2048",
         {{"hostname", "192.0.2.7"}, {"page", "http://www.example.com/a.html"}, {"size", "2048"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"Raptor", "Raptor Firewall Log Format", "Jan  5 10:20:30 raptor httpd[123]: 121 Statistics: src=192.0.2.7/1025 dst=198.51.100.9/80",
         "Jan  5 10:20:30 raptor httpd[123]: 121 Statistics: src=192.0.2.7/1025 dst=198.51.100.9/80",
         {{"service", "httpd"}, {"message", "src=192.0.2.7/1025 dst=198.51.100.9/80"}}},
        {"RaptorException", "Raptor Firewall Log Format (exceptions)", "Jan  5 10:20:30 raptor httpd[123]: 347 Exception: src=192.0.2.7/1025 dst=198.51.100.9/80",
         "Jan  5 10:20:30 raptor httpd[123]: 347 Exception: src=192.0.2.7/1025 dst=198.51.100.9/80",
         {{"service", "httpd"}, {"message", "src=192.0.2.7/1025 dst=198.51.100.9/80"}}},
        {"ZyxelKiwi", "ZyXEL Router Log Format (Kiwi Syslog)", "01-05-2004 10:20:30\tLocal0.Info\t192.0.2.1\tZyXEL src=\"192.0.2.7:1025\" dst=\"198.51.100.9:80\"",
         "01-05-2004 10:20:30\tLocal0.Info\t192.0.2.1\tZyXEL src=\"192.0.2.7:1025\" dst=\"198.51.100.9:80\"",
         {{"logging device", "192.0.2.1"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"CiscoVoiceRouterKiwi", "Cisco Voice Router Log Format (Kiwi Syslog)", "01-05-2004 10:20:30\tLocal0.Info\t192.0.2.1\t12: %VOIPAAA-5-VOIP_CALL_HISTORY: CallLegType 1",
         "01-05-2004 10:20:30\tLocal0.Info\t192.0.2.1\t12: %VOIPAAA-5-VOIP_CALL_HISTORY: CallLegType 1",
         {{"logging device", "192.0.2.1"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"Checkpoint", "Check Point Log Format (LEA export)", "loc=12|time= 5Jan2004 10:20:30|action=drop|orig=fw1|src=192.0.2.7|dst=198.51.100.9|service=http",
         "loc=12|time= 5Jan2004 10:20:30|action=drop|orig=fw1|src=192.0.2.7|dst=198.51.100.9|service=http",
         {{"message", "action=drop|orig=fw1|src=192.0.2.7|dst=198.51.100.9|service=http"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"ShareWayIP", "ShareWay IP Log Format", "01/05/04 10:20:30 ShareWay 192.0.2.7 GET /a.html",
         "01/05/04 10:20:30 ShareWay 192.0.2.7 GET /a.html",
         {{"message", "192.0.2.7 GET /a.html"}}},
        {"Software602", "Software602 Firewall Log Format", "05.01.2004 10:20:30 602LAN SUITE blocked 192.0.2.7",
         "05.01.2004 10:20:30 602LAN SUITE blocked 192.0.2.7",
         {{"message", "602LAN SUITE blocked 192.0.2.7"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        {"Sidewinder", "Sidewinder Firewall Log Format", "Jan  5 10:20:30 2004 CST f_ping_proxy a_proxy t_nettraffic p_major pid: 123",
         "Jan  5 10:20:30 2004 CST f_ping_proxy a_proxy t_nettraffic p_major pid: 123",
         {{"zone", "CST"}, {"facility", "f_ping_proxy"}, {"date/time", "05/Jan/2004 10:20:30"}}},
        // Generic formats
        {"QuorvanePerformanceMetrics", "Quorvane Performance Metrics Log Format", "2004/01/05 10:20:28 request 192.0.2.7 /a.html 250 2048",
         "2004/01/05 10:20:28 request 192.0.2.7 /a.html 250 2048\n2004/01/05 10:20:29 query db1.example.com 120\n2004/01/05 10:20:30 cache /a.html hit",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"metric", "cache"}, {"URL", "/a.html"}, {"cache result", "hit"}}},
        {"WindowsEventLog", "Windows Event Log Format (saved as comma-delimited text)", "1/5/2004,10:20:30 AM,Service Control Manager,Information,None,7036,N/A,SERVER1,The Print Spooler service entered the running state.",
         "1/5/2004,10:20:30 AM,Service Control Manager,Information,None,7036,N/A,SERVER1,The Print Spooler service entered the running state.",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"source", "Service Control Manager"}, {"type", "Information"}, {"event id", "7036"}, {"computer", "SERVER1"}, {"description", "The Print Spooler service entered the running state."}}},
        {"DominoAgent", "Lotus Domino Agent Manager Log Format", "01/05/2004 10:20:30 AM  AMgr: Start executing agent 'Archive' in 'mail/bob.nsf' by Executive '1'",
         "01/05/2004 10:20:30 AM  AMgr: Start executing agent 'Archive' in 'mail/bob.nsf' by Executive '1'",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"agent name", "Archive"}, {"database", "mail/bob.nsf"}, {"message", "Start executing agent 'Archive' in 'mail/bob.nsf' by Executive '1'"}}},
        {"IceCastAlternate", "Icecast 1.x Log Format (client departures)", "[05/Jan/2004:10:20:30] Kicking client 12 [192.0.2.7] [Client signed off] [Mountpoint: /live], connected for 1 hour, 2 minutes and 3 seconds, 4567890 bytes transfered. 0 clients connected",
         "[05/Jan/2004:10:20:30] Kicking client 12 [192.0.2.7] [Client signed off] [Mountpoint: /live], connected for 1 hour, 2 minutes and 3 seconds, 4567890 bytes transfered. 0 clients connected",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"hostname", "192.0.2.7"}, {"reason", "Client signed off"}, {"page", "/live"}, {"connected", "1 hour, 2 minutes and 3 seconds"}, {"size", "4567890"}}},
        {"IAS", "IAS Log Format", "192.0.2.1,EXAMPLE\\bob,01/05/2004,10:20:30,IAS,SERVER1,25,311 1 192.0.2.1 01/01/2004 08:00:00 1,4,192.0.2.1,40,1,44,0000001,4108,192.0.2.1,4128,vpn,4136,4,4142,0",
         "192.0.2.1,EXAMPLE\\bob,01/05/2004,10:20:30,IAS,SERVER1,25,311 1 192.0.2.1 01/01/2004 08:00:00 1,4,192.0.2.1,40,1,44,0000001,4108,192.0.2.1,4128,vpn,4136,4,4142,0",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"NAS IP", "192.0.2.1"}, {"authenticated user", "EXAMPLE\\bob"}, {"computer", "SERVER1"}, {"attributes", "25,311 1 192.0.2.1 01/01/2004 08:00:00 1,4,192.0.2.1,40,1,44,0000001,4108,192.0.2.1,4128,vpn,4136,4,4142,0"}}},
        {"Shoutcast16", "SHOUTcast 1.6 Log Format", "<01/05/04@10:20:30> [dest: 192.0.2.7] connection closed (3600 seconds) (UID: 12)[L: 0]",
         "<01/05/04@10:20:30> [dest: 192.0.2.7] connection closed (3600 seconds) (UID: 12)[L: 0]",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"hostname", "192.0.2.7"}, {"duration", "3600"}, {"client id", "12"}}},
        {"Shoutcast18", "SHOUTcast 1.8 Log Format (with bytes sent)", "<01/05/04@10:20:30> [dest: 192.0.2.7] connection closed (3600 seconds) (UID: 12)[L: 0]{Bytes: 57600000}(P: 0)",
         "<01/05/04@10:20:30> [dest: 192.0.2.7] connection closed (3600 seconds) (UID: 12)[L: 0]{Bytes: 57600000}(P: 0)",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"hostname", "192.0.2.7"}, {"duration", "3600"}, {"size", "57600000"}}},
        {"WebSEALWarning", "WebSEAL Message Log Format (warnings and errors)", "2004-01-05-10:20:30.123+00:00I----- 0x38CF0424 webseald WARNING wwa server /project/amweb/src/wand.c 1234 0x00000001 Junction server is not responding",
         "2004-01-05-10:20:30.123+00:00I----- 0x38CF0424 webseald WARNING wwa server /project/amweb/src/wand.c 1234 0x00000001 Junction server is not responding",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message id", "0x38CF0424"}, {"process", "webseald"}, {"severity", "WARNING"}, {"component", "wwa"}, {"message", "server /project/amweb/src/wand.c 1234 0x00000001 Junction server is not responding"}}},
        {"WebSEALSecurityManager", "Access Manager Policy Server Message Log Format", "2004-01-05-10:20:30.456+00:00I----- 0x1354A0C0 pdmgrd NOTICE ivc general /project/ivmgrd/src/mgr.c 210 0x00000002 Server started",
         "2004-01-05-10:20:30.456+00:00I----- 0x1354A0C0 pdmgrd NOTICE ivc general /project/ivmgrd/src/mgr.c 210 0x00000002 Server started",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"process", "pdmgrd"}, {"severity", "NOTICE"}, {"component", "ivc"}, {"message", "general /project/ivmgrd/src/mgr.c 210 0x00000002 Server started"}}},
        {"PolicyDirectorSecAuditTrail", "Policy Director Security Audit Trail Log Format (XML events)", "<event rev=\"1.2\">",
         "<event rev=\"1.2\">\n <date>2004-01-05-10:20:30.123+00:00I-----</date>\n <outcome status=\"0\" reason=\"\">0</outcome>\n <originator blade=\"webseald\">\n  <component rev=\"1.2\">authn</component>\n  <action>0</action>\n  <location>www1.example.com</location>\n </originator>\n <accessor name=\"\">\n  <principal auth=\"IV_LDAP_V3.0\" domain=\"Default\">bob</principal>\n </accessor>\n <target resource=\"5\">\n  <object>/junction/a.html</object>\n </target>\n</event>",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"outcome", "0"}, {"blade", "webseald"}, {"component", "authn"}, {"location", "www1.example.com"}, {"authenticated user", "bob"}, {"resource", "/junction/a.html"}}},
        {"WebSEALWandAudit", "WebSEAL Authorization Audit Log Format", "2004-01-05 10:20:30 WAND azn bob GET /junction/a.html permit",
         "2004-01-05 10:20:30 WAND azn bob GET /junction/a.html permit",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "azn bob GET /junction/a.html permit"}}},
        {"WebSEALAudit", "WebSEAL Audit Log Format", "2004-01-05 10:20:30 AUDIT authn bob login success",
         "2004-01-05 10:20:30 AUDIT authn bob login success",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "authn bob login success"}}},
        {"PolicyDirectorAudit", "Policy Director Audit Log Format", "2004-01-05 10:20:30 PDAUDIT authn bob login success",
         "2004-01-05 10:20:30 PDAUDIT authn bob login success",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "authn bob login success"}}},
        {"AppleFileService", "Apple File Service Access Log Format", "IP 192.0.2.7 - - [05/Jan/2004:10:20:30 0000] \"OpenFork Projects/report.doc\" 0 16384 0",
         "IP 192.0.2.7 - - [05/Jan/2004:10:20:30 0000] \"OpenFork Projects/report.doc\" 0 16384 0",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"hostname", "192.0.2.7"}, {"operation", "OpenFork"}, {"page", "Projects/report.doc"}, {"result", "0"}, {"size", "16384"}}},
        {"BindQuery", "BIND 9 Query Log Format (syslog)", "Jan  5 10:20:30 ns1 named[812]: client 192.0.2.7#1025: query: www.example.com IN A +",
         "Jan  5 10:20:30 ns1 named[812]: client 192.0.2.7#1025: query: www.example.com IN A +",
         {{"time", "10:20:30"}, {"logging device", "ns1"}, {"hostname", "192.0.2.7"}, {"query", "www.example.com"}, {"class", "IN"}, {"query type", "A"}, {"flags", "+"}}},
        {"BindQueryWithTimestamp", "BIND 9 Query Log Format (file channel with timestamps)", "05-Jan-2004 10:20:30.123 client 192.0.2.7#1025: query: mail.example.com IN MX -E",
         "05-Jan-2004 10:20:30.123 client 192.0.2.7#1025: query: mail.example.com IN MX -E",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"hostname", "192.0.2.7"}, {"source port", "1025"}, {"query", "mail.example.com"}, {"query type", "MX"}, {"flags", "-E"}}},
        {"BindResponseChecks", "BIND Response Checks Log Format (syslog)", "Jan  5 10:20:30 ns1 named[812]: unrelated additional info 'ns.other.example' type A from [192.0.2.9].53",
         "Jan  5 10:20:30 ns1 named[812]: unrelated additional info 'ns.other.example' type A from [192.0.2.9].53",
         {{"logging device", "ns1"}, {"message", "unrelated additional info 'ns.other.example' type A"}, {"server IP", "192.0.2.9"}, {"server port", "53"}}},
        {"BindSecurity", "BIND 9 Security Log Format (syslog)", "Jan  5 10:20:30 ns1 named[812]: client 192.0.2.7#1025: zone transfer 'example.com/IN' denied",
         "Jan  5 10:20:30 ns1 named[812]: client 192.0.2.7#1025: zone transfer 'example.com/IN' denied",
         {{"logging device", "ns1"}, {"hostname", "192.0.2.7"}, {"request", "zone transfer"}, {"zone", "example.com/IN"}, {"result", "denied"}}},
        {"LISTSERV", "LISTSERV Log Format", "05 Jan 2004 10:20:30 From bob@example.com: SUBSCRIBE NEWS-L Bob Smith",
         "05 Jan 2004 10:20:30 From bob@example.com: SUBSCRIBE NEWS-L Bob Smith",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"from", "bob@example.com"}, {"command", "SUBSCRIBE"}, {"arguments", "NEWS-L Bob Smith"}}},
        {"SIMS", "Sun Internet Mail Server Log Format", "05-Jan-2004 10:20:30.12 tcp_local ims-ms E 3 alice@example.com rfc822;bob@example.org bob@ims-ms-daemon",
         "05-Jan-2004 10:20:30.12 tcp_local ims-ms E 3 alice@example.com rfc822;bob@example.org bob@ims-ms-daemon",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"source channel", "tcp_local"}, {"destination channel", "ims-ms"}, {"action", "E"}, {"blocks", "3"}, {"from", "alice@example.com"}, {"to", "rfc822;bob@example.org"}, {"recipient", "bob@ims-ms-daemon"}}},
        {"MicrosoftSQLProfiler", "Microsoft SQL Profiler Trace Log Format (comma separated)", "SQL:BatchCompleted,select * from orders where id = 12,SQL Query Analyzer,bob,EXAMPLE\\bob,16,120,0,35,2804,52,2004-01-05 10:20:30.123",
         "SQL:BatchCompleted,select * from orders where id = 12,SQL Query Analyzer,bob,EXAMPLE\\bob,16,120,0,35,2804,52,2004-01-05 10:20:30.123",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"event class", "SQL:BatchCompleted"}, {"text data", "select * from orders where id = 12"}, {"application", "SQL Query Analyzer"}, {"login", "EXAMPLE\\bob"}, {"reads", "120"}, {"duration", "35"}, {"spid", "52"}}},
        {"GroupWiseIAAYY", "GroupWise Internet Agent Log Format (mm/dd/yy dates)", "01/05/04 10:20:30 GWIA MSG 1234 Sender: bob@example.com",
         "01/05/04 10:20:30 GWIA MSG 1234 Sender: bob@example.com",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "MSG 1234 Sender: bob@example.com"}}},
        {"GroupWiseIAAYYYY", "GroupWise Internet Agent Log Format (mm/dd/yyyy dates)", "01/05/2004 10:20:30 GWIA MSG 1234 Sender: bob@example.com",
         "01/05/2004 10:20:30 GWIA MSG 1234 Sender: bob@example.com",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "MSG 1234 Sender: bob@example.com"}}},
        {"GroupwiseWeb", "GroupWise WebAccess Log Format", "2004-01-05 10:20:30 WebAccess User bob logged in from 192.0.2.7",
         "2004-01-05 10:20:30 WebAccess User bob logged in from 192.0.2.7",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "User bob logged in from 192.0.2.7"}}},
        {"INNNews", "INN News Log Format", "Jan  5 10:20:30.123 + news.example.net <abc123@example.com> peer1 peer2",
         "Jan  5 10:20:30.123 + news.example.net <abc123@example.com> peer1 peer2",
         {{"time", "10:20:30"}, {"status", "+"}, {"feed", "news.example.net"}, {"message id", "<abc123@example.com>"}, {"sites", "peer1 peer2"}}},
        {"INNNewsAlt", "INN News Log Format (with article sizes)", "Jan  5 10:20:30.123 + news.example.net <abc123@example.com> 2345 peer1 peer2",
         "Jan  5 10:20:30.123 + news.example.net <abc123@example.com> 2345 peer1 peer2",
         {{"time", "10:20:30"}, {"status", "+"}, {"message id", "<abc123@example.com>"}, {"size", "2345"}, {"sites", "peer1 peer2"}}},
        {"FedExTracking", "FedEx Tracking Log Format", "2004-01-05 10:20:30 FEDEX track 123456789012 delivered",
         "2004-01-05 10:20:30 FEDEX track 123456789012 delivered",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "track 123456789012 delivered"}}},
        {"MivaAccess", "Miva Access Log Format", "2004-01-05 10:20:30 MIVA 192.0.2.7 /merchant.mv?Screen=PROD",
         "2004-01-05 10:20:30 MIVA 192.0.2.7 /merchant.mv?Screen=PROD",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "192.0.2.7 /merchant.mv?Screen=PROD"}}},
        {"JavaBeanApplicationServer", "JavaBean Application Server Log Format", "2004-01-05 10:20:30 JBAS bean OrderBean created",
         "2004-01-05 10:20:30 JBAS bean OrderBean created",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "bean OrderBean created"}}},
        {"WiproWebsecureAudit", "Wipro WebSecure Audit Log Format", "2004-01-05 10:20:30 WSAUDIT bob access /portal/a.html granted",
         "2004-01-05 10:20:30 WSAUDIT bob access /portal/a.html granted",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "bob access /portal/a.html granted"}}},
        {"WiproWebsecureDebug", "Wipro WebSecure Debug Log Format", "2004-01-05 10:20:30 WSDEBUG session 12 cache refreshed",
         "2004-01-05 10:20:30 WSDEBUG session 12 cache refreshed",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "session 12 cache refreshed"}}},
        {"WiproWebsecureAuth", "Wipro WebSecure Authentication Log Format", "2004-01-05 10:20:30 WSAUTH bob login success",
         "2004-01-05 10:20:30 WSAUTH bob login success",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "bob login success"}}},
        {"WiproWebsecureAuthAltDates", "Wipro WebSecure Authentication Log Format (mm/dd/yyyy dates)", "01/05/2004 10:20:30 WSAUTH bob login success",
         "01/05/2004 10:20:30 WSAUTH bob login success",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "bob login success"}}},
        {"Order", "Order Log Format", "2004-01-05 10:20:30 ORDER 10045 bob 3 items 59.90",
         "2004-01-05 10:20:30 ORDER 10045 bob 3 items 59.90",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "10045 bob 3 items 59.90"}}},
        {"PlanetShareInterFax", "PlanetShare InterFax Log Format", "2004-01-05 10:20:30 INTERFAX fax to 5551234 sent 3 pages",
         "2004-01-05 10:20:30 INTERFAX fax to 5551234 sent 3 pages",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "fax to 5551234 sent 3 pages"}}},
        {"McAfeeWebShield", "McAfee WebShield Log Format", "2004-01-05 10:20:30 WebShield virus found in mail from alice@example.com",
         "2004-01-05 10:20:30 WebShield virus found in mail from alice@example.com",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "virus found in mail from alice@example.com"}}},
        {"IST", "IST Log Format", "2004-01-05 10:20:30 IST session 12 opened",
         "2004-01-05 10:20:30 IST session 12 opened",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "session 12 opened"}}},
        {"SymantecWebSecurity", "Symantec Web Security Log Format", "2004-01-05 10:20:30 SWS 192.0.2.7 http://www.example.com/ blocked",
         "2004-01-05 10:20:30 SWS 192.0.2.7 http://www.example.com/ blocked",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "192.0.2.7 http://www.example.com/ blocked"}}},
        {"NetegritySiteMinderEvent", "Netegrity SiteMinder Event Log Format", "2004-01-05 10:20:30 SMEVENT policy store refreshed",
         "2004-01-05 10:20:30 SMEVENT policy store refreshed",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "policy store refreshed"}}},
        {"SiteKiosk", "SiteKiosk Log Format", "20 2004-01-05 10:20:30 +0100 [SiteKiosk] Navigation: http://www.example.com/",
         "20 2004-01-05 10:20:30 +0100 [SiteKiosk] Navigation: http://www.example.com/",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"code", "20"}, {"module", "SiteKiosk"}, {"message", "Navigation: http://www.example.com/"}}},
        {"RadiusACT", "RADIUS Accounting Detail Log Format", "Mon Jan  5 10:20:30 2004",
         "Mon Jan  5 10:20:30 2004\n\tAcct-Session-Id = \"0000001A\"\n\tUser-Name = \"bob\"\n\tNAS-IP-Address = 192.0.2.1\n\tCalling-Station-Id = \"5551234\"\n\tAcct-Status-Type = Stop\n\tAcct-Session-Time = 3600\n\tAcct-Input-Octets = 12345\n\tAcct-Output-Octets = 67890\n\tFramed-IP-Address = 192.0.2.7\n\tTimestamp = 1073298030",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"authenticated user", "bob"}, {"NAS IP", "192.0.2.1"}, {"status type", "Stop"}, {"session time", "3600"}, {"bytes received", "12345"}, {"bytes sent", "67890"}, {"source IP", "192.0.2.7"}, {"calling station", "5551234"}}},
        {"SteelBeltedRadiusACT", "Steel-Belted Radius Accounting Log Format", "\"Date\",\"Time\",\"RAS-Client\",\"Record-Type\",\"Full-Name\",\"Auth-Type\",\"User-Name\",\"NAS-IP-Address\"",
         "\"01/05/2004\",\"10:20:30\",\"nas1\",\"Stop\",\"Bob Smith\",\"1\",\"bob\",\"192.0.2.1\",\"3600\"",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"RAS client", "nas1"}, {"record type", "Stop"}, {"full name", "Bob Smith"}, {"authenticated user", "bob"}}},
        {"OracleListener", "Oracle Listener Log Format", "05-JAN-2004 10:20:30 * (CONNECT_DATA=(SID=orcl)(CID=(PROGRAM=sqlplus)(HOST=client1)(USER=bob))) * (ADDRESS=(PROTOCOL=tcp)(HOST=192.0.2.7)(PORT=1025)) * establish * orcl * 0",
         "05-JAN-2004 10:20:30 * (CONNECT_DATA=(SID=orcl)(CID=(PROGRAM=sqlplus)(HOST=client1)(USER=bob))) * (ADDRESS=(PROTOCOL=tcp)(HOST=192.0.2.7)(PORT=1025)) * establish * orcl * 0",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"connect data", "(CONNECT_DATA=(SID=orcl)(CID=(PROGRAM=sqlplus)(HOST=client1)(USER=bob)))"}, {"client address", "(ADDRESS=(PROTOCOL=tcp)(HOST=192.0.2.7)(PORT=1025))"}, {"event", "establish"}, {"service", "orcl"}, {"return code", "0"}}},
        {"NetegritySiteMinderAccess", "Netegrity SiteMinder Access Log Format", "[05/Jan/2004:10:20:30 -0500] \"192.0.2.7 uid=bob,ou=People,o=example.com\" \"AzAccept\" \"webagent1\" \"/protected/a.html\"",
         "[05/Jan/2004:10:20:30 -0500] \"192.0.2.7 uid=bob,ou=People,o=example.com\" \"AzAccept\" \"webagent1\" \"/protected/a.html\"",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"hostname", "192.0.2.7"}, {"user", "uid=bob,ou=People,o=example.com"}, {"event", "AzAccept"}, {"agent name", "webagent1"}, {"page", "/protected/a.html"}}},
        {"URLScan", "URLScan Log Format", "[01-05-2004 - 10:20:30] Client at 192.0.2.7: URL contains sequence '..', which is disallowed. Request will be rejected.  Site Instance='1', Raw URL='/scripts/../cmd.exe'",
         "[01-05-2004 - 10:20:30] Client at 192.0.2.7: URL contains sequence '..', which is disallowed. Request will be rejected.  Site Instance='1', Raw URL='/scripts/../cmd.exe'",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"hostname", "192.0.2.7"}, {"page", "/scripts/../cmd.exe"}, {"message", "URL contains sequence '..', which is disallowed. Request will be rejected.  Site Instance='1', Raw URL='/scripts/../cmd.exe'"}}},
        {"NetscapeDirectoryServer", "Netscape Directory Server Access Log Format", "[05/Jan/2004:10:20:30 -0500] conn=12 op=3 msgId=4 - SRCH base=\"dc=example,dc=com\" scope=2 filter=\"(uid=bob)\" attrs=ALL",
         "[05/Jan/2004:10:20:30 -0500] conn=12 op=3 msgId=4 - SRCH base=\"dc=example,dc=com\" scope=2 filter=\"(uid=bob)\" attrs=ALL",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"connection", "12"}, {"operation number", "3"}, {"operation", "SRCH"}, {"details", "base=\"dc=example,dc=com\" scope=2 filter=\"(uid=bob)\" attrs=ALL"}}},
        {"MonitorWare", "MonitorWare Agent Log Format", "2004-01-05 10:20:30 MonitorWare 192.0.2.1 Local0.Info sshd: session opened",
         "2004-01-05 10:20:30 MonitorWare 192.0.2.1 Local0.Info sshd: session opened",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "192.0.2.1 Local0.Info sshd: session opened"}}},
        {"MonitorWareAlt", "MonitorWare Agent Log Format (mm/dd/yyyy dates)", "01/05/2004 10:20:30 MonitorWare 192.0.2.1 Local0.Info sshd: session opened",
         "01/05/2004 10:20:30 MonitorWare 192.0.2.1 Local0.Info sshd: session opened",
         {{"date/time", "05/Jan/2004 10:20:30"}, {"message", "192.0.2.1 Local0.Info sshd: session opened"}}},
    };
    // Returned by reference, so the loops over the rows do not copy the table. The pointers in it
    // refer to string literals and stay valid for the whole run.
    return cases;
}

// Keeps the library and the table together: a definition that is added without a sample would
// otherwise go untested without anyone noticing.
TEST(LogFormatSamples, EveryDefinitionHasASample) {
    // The names are gathered first and reported together, so one run shows the full list of what
    // is still to be written.
    std::vector<std::string> missing;
    // The loop runs over the library and not over the samples, since the question is which
    // definitions have none.
    for (const std::string& name : builtin_names()) {
        // Starts anew for each definition; one matching row is enough, and further rows for the
        // same file do no harm.
        bool found = false;
        // The row's file name is a C string, but the other side is a std::string, so the
        // characters are compared and not the addresses.
        for (const sample_case& c : samples()) found = found || name == c.file;
        if (!found) missing.push_back(name);
    }
    // On failure the names are printed as a list, in the form in which they have to appear in the
    // first column of a row.
    EXPECT_TRUE(missing.empty()) << "no sample for " << ::testing::PrintToString(missing);
}

// The entry a format reads from the sample's lines: the line's own, or for formats read only
// through parsing filters the last collected entry the filters handed on. A syslog server's
// format alone hands nothing on: its entry is the one it collected under the empty key.
std::unique_ptr<log_entry> read_sample(format_task& task, const char* lines) {
    // The flag belongs to the format that was applied last, so this function can be called only
    // after applying. Where it is not set, the columns of the line are parsed directly and no
    // filter is needed to get at the values.
    if (!task.t->config->parse_only_with_filters) {
        auto entry = std::make_unique<log_entry>(task.t);
        // The text goes in whole, without being split at line breaks. This suits the formats on
        // this path, whose samples consist of one line.
        entry->set_log_entry_line(task.t, lines);
        return entry;
    }
    // Stays null until a filter hands an entry on, and null is also what the caller gets if none
    // ever does.
    std::unique_ptr<log_entry> accepted;
    // The sample is read like a small log file, line by line, because these filters put an entry
    // together from several lines. The sendmail row, for instance, has the sender and the size in
    // its first line and the recipient and the status in its second.
    std::istringstream in(lines);
    // Line breaks are removed by the reading, and the last line needs none. The order has to be
    // kept, since later lines complete what earlier ones collected.
    for (std::string line; std::getline(in, line);) {
        // A new entry for each line, so nothing of one line's values is left over in the next.
        // What has to survive between lines is kept by the filters with the task.
        log_entry entry(task.t);
        entry.set_log_entry_line(task.t, line.c_str());
        // The third argument selects the parsing filters. "Reject" is the expected outcome for
        // each line: the raw line itself is not an entry, and a finished one comes through the
        // separate list read below. The check is not fatal because this function returns a value,
        // which the fatal kind does not allow.
        EXPECT_EQ(run_log_filters_on_entry(task.t, entry, true), filter_outcome::reject) << line;
        // Checked after each line, so a filter that fails is reported while it is still clear
        // which line was being read.
        EXPECT_FALSE(task.t->error_flag) << task.error();
        // The finished entries are fetched after each line. Only the last one is kept and an
        // earlier one is released by the assignment, so the values in a row are those of the
        // sample's last entry. That is why the mail rows expect the time of the line in which the
        // message was sent.
        for (auto& handed : take_handed_over_entries(task.t)) accepted = std::move(handed);
    }
    // This is tried only when nothing was handed on and the format is a plain syslog one, so an
    // entry accepted by a device's format is not replaced. A device format without a result still
    // returns null and fails in the caller.
    if (!accepted && task.t->config->log_data_type == "syslog") accepted = find_collected_entry(task.t, "", true);
    // The caller owns the entry. It has to check for null before using it.
    return accepted;
}

// The main test of the library. The order of the steps follows that of real use: detect, apply the
// syslog format and then the device's, supply the columns, get ready to parse, read the header,
// read the lines, run the filters. A fatal failure ends the whole test, so rows behind it are not
// looked at until it is mended.
TEST(LogFormatSamples, EachSampleIsDetectedAndParses) {
    data_directory dir;
    // One task reads the library once; each sample starts from the default configuration with
    // nothing detected or collected yet.
    format_task task;
    for (const sample_case& c : samples()) {
        // Adds the name of the definition to each failure inside this round, including those
        // raised in the function that reads the sample, where the row is not known.
        SCOPED_TRACE(c.file);
        // The fields, the filters and the detected names of the previous row would otherwise still
        // be there. In particular, detection keeps the names of earlier lines, so a format could
        // pass with what another row had found.
        task.start_again();
        // Rows without such a line skip detection but are applied and parsed like the others.
        if (c.detect) {
            // Not constant, because the syslog names are added to it further down.
            std::vector<std::string> found = task.detect(c.detect);
            // Syslog formats are reported apart from the others. They have to be fetched after
            // detection, which is what fills the list.
            const std::vector<std::string> syslog = task.detected_syslog();
            // For a device behind a syslog server, the line carries the server's prefix, so the
            // same line must also reveal the server's format.
            if (c.syslog)
                EXPECT_NE(std::find(syslog.begin(), syslog.end(), c.syslog), syslog.end())
                    << "syslog formats detected: " << ::testing::PrintToString(syslog);
            // The two lists are joined because the row's own format may be in either of them: a
            // row for a syslog server itself, such as the Kiwi ones, is found only in the second.
            found.insert(found.end(), syslog.begin(), syslog.end());
            // Other names are allowed in the result. Several formats can share a line, as the
            // common one and Tomcat's do in their rows, and the user then chooses.
            EXPECT_NE(std::find(found.begin(), found.end(), c.display), found.end())
                << "detected as " << ::testing::PrintToString(found);
        }
        // The server's format has to be applied before the device's, because the device's fields
        // are added to those already in the configuration. The other way round, the fields of the
        // prefix would not be there to build on.
        if (c.syslog) {
            task.apply(c.syslog);
            ASSERT_FALSE(task.t->error_flag) << task.error();
        }
        // For most rows this is the only format that is applied, and the fields come from the
        // definition alone.
        task.apply(c.display);
        ASSERT_FALSE(task.t->error_flag) << task.error();
        // A description replaces the fields, so it comes after the definition has been applied and
        // before anything is made ready for parsing.
        if (c.apache_description) apply_apache_log_format_description_string(task.t, c.apache_description);
        if (c.proxy_description) apply_log_format_description_string(task.t, c.proxy_description);
        // One check covers both kinds of description; with neither, it merely repeats the check
        // made after applying.
        ASSERT_FALSE(task.t->error_flag) << task.error();
        // This has to wait until the definition and the description have settled the fields, since
        // it works with what they have set up.
        task.ready_to_parse();
        // The header is treated last, as it is in a real log, where it is met while the file is
        // already being read.
        if (c.header) {
            // For "#Fields: time c-ip cs-method", for instance, the columns of the following data
            // line are taken to be these three in this order. The kind comes from the row, as the
            // header text by itself is not examined here for its convention.
            parse_log_header_line(task.t, c.header, c.kind);
            ASSERT_FALSE(task.t->error_flag) << task.error();
            // The header has changed the fields after the preparation above, so entries have to be
            // prepared again; otherwise they would still be laid out for the fields from before
            // the header.
            prepare_log_entries(task.t);
        }
        // The function chooses between parsing the line directly and sending it through the
        // parsing filters, so this loop need not know which kind of format it has.
        std::unique_ptr<log_entry> entry = read_sample(task, c.line);
        // The entry is dereferenced right below, so a null result has to end the test here.
        ASSERT_TRUE(entry) << "no entry accepted";
        // A mismatch does not stop the loop, so one run shows all the wrong fields of a row, each
        // with its name. The values are read before the log filters run, which may change them.
        for (const auto& [name, want] : c.fields) EXPECT_EQ(task.value(*entry, name), want) << name;
        // The definition's own log filters resolve and run on its entry.
        run_log_filters_on_entry(task.t, *entry, false);
        // A filter that refers to a field the definition lacks would set the error flag, even if
        // it made no difference to this entry.
        EXPECT_FALSE(task.t->error_flag) << "log filters: " << task.error();
    }
}

// What the log filters of a web definition make of one line: the visitor id from the host, the
// placeholders for no user and no referrer, the parameters cut off, pictures counted as hits.
TEST(LogFormatSamples, WebDefinitionFiltersShapeTheEntry) {
    // A single task serves all the cases, as in the test above, and is reset for each of them.
    data_directory dir;
    format_task task;
    // A smaller row than that of the sample table: there is no detection here, but an expected
    // outcome of the filters.
    struct filter_case {
        const char* display;
        // Null for formats with fixed columns. The cases that have one are W3C logs, so the kind
        // need not be stored.
        const char* header;
        const char* line;
        // The filters decide between a page view and a mere hit, which is how pictures are kept
        // out of the number of pages seen.
        filter_outcome result;
        // The values as they are after the filters, so they may differ from what stands in the
        // line.
        std::vector<std::pair<const char*, const char*>> fields;
        // Needed for the custom format only, whose columns are not known from its definition.
        const char* proxy_description = nullptr;
    };
    // In the first case "?lang=en" becomes "?(parameters)", so pages are not counted apart for
    // each query. A "-" is turned into a readable placeholder for the user and the referrer. W3C
    // logs keep the query in a column of its own: "/a.asp" with "id=4" gives
    // "/a.asp?(parameters)", but with "-" the page stays "/a.asp", without a question mark. The
    // request for root.exe is gathered under "(worm)" and counts as a page view although its
    // status is 404.
    const filter_case cases[] = {
        {"Apache/NCSA Combined Log Format", nullptr, combined_line, filter_outcome::accept_as_page_view,
         {{"visitor id", "192.0.2.7"}, {"authenticated user", "alice"}, {"page", "/docs/index.html?(parameters)"},
          {"referrer", "http://www.example.com/start.html"}}},
        {"Apache/NCSA Combined Log Format", nullptr,
         "192.0.2.8 - - " CLF_DATE " \"GET /logo.png HTTP/1.1\" 200 10 \"-\" \"Lynx/2.8\"",
         filter_outcome::accept_as_hit,
         {{"visitor id", "192.0.2.8"}, {"authenticated user", "(not authenticated)"}, {"referrer", "(no referrer)"}}},
        {"Common Access Log Format", nullptr, common_line, filter_outcome::accept_as_hit,
         {{"visitor id", "192.0.2.7"}, {"authenticated user", "(not authenticated)"}, {"page", "/a/b.gif"}}},
        {"Apache/NCSA Combined Log Format", nullptr,
         "192.0.2.9 - - " CLF_DATE " \"GET /scripts/root.exe?/c+dir HTTP/1.0\" 404 0 \"-\" \"-\"",
         filter_outcome::accept_as_page_view, {{"page", "(worm)"}}},
        {"IIS Extended (W3C) Web Server Log Format", "#Fields: date time c-ip cs-method cs-uri-stem cs-uri-query sc-status cs(Referer)",
         "2004-01-05 10:20:30 192.0.2.7 GET /a.asp id=4 200 -", filter_outcome::accept_as_page_view,
         {{"visitor id", "192.0.2.7"}, {"page", "/a.asp?(parameters)"}, {"referrer", "(no referrer)"}}},
        {"IIS Extended (W3C) Web Server Log Format", "#Fields: date time c-ip cs-method cs-uri-stem cs-uri-query sc-status",
         "2004-01-05 10:20:30 192.0.2.7 GET /a.asp - 200", filter_outcome::accept_as_page_view,
         {{"cs-uri-query", "(empty)"}, {"page", "/a.asp"}}},
        {"Orvenkade Custom Log Format", nullptr, "2004/01/05 10:20:30 192.0.2.7 http://www.example.com/p.cgi?x=1",
         filter_outcome::accept_as_page_view,
         {{"visitor id", "192.0.2.7"}, {"URL", "http://www.example.com/p.cgi?(parameters)"}}, "%x %y %a %U"},
        {"Orvenkade Custom Log Format", nullptr, "2004/01/05 10:20:30 192.0.2.7 http://www.example.com/i.jpg",
         filter_outcome::accept_as_hit, {{"URL", "http://www.example.com/i.jpg"}}, "%x %y %a %U"},
    };
    for (const filter_case& c : cases) {
        // The line identifies the case better than the format's name, which several cases share.
        SCOPED_TRACE(c.line);
        // The filters and the fields come with the definition, so a case must not start with those
        // of the case before it.
        task.start_again();
        // Applying brings both the fields and the filters whose effect is tested here.
        task.apply(c.display);
        ASSERT_FALSE(task.t->error_flag) << task.error();
        // Has to come before the preparation below, for the same reason as in the sample test: it
        // rebuilds the fields.
        if (c.proxy_description) apply_log_format_description_string(task.t, c.proxy_description);
        ASSERT_FALSE(task.t->error_flag) << task.error();
        // From here on the fields are settled, unless a header line follows.
        task.ready_to_parse();
        if (c.header) {
            // The two W3C cases differ just in the last column, the referrer. The filters have to
            // cope with a log that does not have it.
            parse_log_header_line(task.t, c.header, log_header_kind::w3c);
            ASSERT_FALSE(task.t->error_flag) << task.error();
            // Repeated after the header, because the header has just defined the columns anew.
            prepare_log_entries(task.t);
        }
        // The entry is made after all the steps that change the fields, so it has the layout that
        // the line will be parsed into.
        log_entry entry(task.t);
        // The formats of these cases have their columns parsed directly, so the entry has its
        // values after this call and no parsing filter is needed.
        entry.set_log_entry_line(task.t, c.line);
        // The filters change the entry in place, which is why the same object is examined
        // afterwards. The outcome is compared first and does not stop the test, so the fields are
        // still shown when it is wrong.
        EXPECT_EQ(run_log_filters_on_entry(task.t, entry, false), c.result);
        // Values left by filters that had failed halfway would say little, so the test ends here
        // in that case.
        ASSERT_FALSE(task.t->error_flag) << task.error();
        // Only the fields named in the case are looked at, and all their differences are reported.
        for (const auto& [name, want] : c.fields) EXPECT_EQ(task.value(entry, name), want) << name;
    }
}

// A header line or a description string rebuilds the fields under filters that were already
// resolved (a header line arrives while the log is read): the filters follow the new fields.
TEST(LogFormatSamples, FiltersAreResolvedAgainAfterTheFieldsChange) {
    // The order of calls is the subject of this test: the filters are prepared, then the fields
    // are replaced, and then the filters run.
    data_directory dir;
    format_task task;
    // This format is the natural choice, since its columns come from a description that can be
    // supplied at a later time.
    task.apply("Apache Custom Log Format");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    // Makes the task ready with the fields of the bare definition, the state in which a
    // description or a header line would find it.
    task.ready_to_parse();
    // Ties the filters to the present fields ahead of time. Without this call they would be
    // resolved for the first time after the change, and the test would show nothing.
    prepare_log_filters(task.t);
    ASSERT_FALSE(task.t->error_flag) << task.error();
    // Replaces the fields. Whatever the filters have remembered about the old ones, such as their
    // places, no longer holds after this.
    apply_apache_log_format_description_string(task.t, "%h %l %u %t \"%r\" %>s %b");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    // The entries have to be prepared for the new fields. The filters are not prepared again here
    // by the test; that they follow the change is what is being examined.
    task.ready_to_parse();
    // Created after the change, so the entry itself has the new layout and a wrong result can only
    // come from the filters.
    log_entry entry(task.t);
    // The line has no user and has a query string, so three different filters leave a visible
    // trace in it.
    entry.set_log_entry_line(task.t, "192.0.2.7 - - " CLF_DATE " \"GET /a.html?b=1 HTTP/1.0\" 200 512");
    // With a filter still tied to an old field, the page would not be recognised as one and the
    // outcome could differ.
    EXPECT_EQ(run_log_filters_on_entry(task.t, entry, false), filter_outcome::accept_as_page_view);
    ASSERT_FALSE(task.t->error_flag) << task.error();
    // Copied from the host, so the filter has read one new field and written another.
    EXPECT_EQ(task.value(entry, "visitor id"), "192.0.2.7");
    // The placeholder replaces the "-" of the line, which shows that the right column was
    // examined.
    EXPECT_EQ(task.value(entry, "authenticated user"), "(not authenticated)");
    // The query "b=1" is cut off and its place marked, while the path before it is left alone.
    EXPECT_EQ(task.value(entry, "page"), "/a.html?(parameters)");
}

// A format and its variant with one more column: each line is detected as its own only.
TEST(LogFormatSamples, VariantsWithAnExtraColumnAreToldApart) {
    data_directory dir;
    format_task task;
    // Each line is tested against two names, so the check works in both directions when the pair
    // appears twice with the names exchanged.
    struct Case {
        const char* line;
        // The format the line belongs to, which has to be in the result.
        const char* own;
        // The sibling, which must not be in the result even though most of the line looks the same
        // to it.
        const char* other;
    };
    // The news lines differ by the number 2345 between the message id and the sites, the streaming
    // lines by the part with the bytes at the end. An expression that is too loose in that place
    // would claim both lines, and the user would be offered a format that puts the size among the
    // sites or drops it.
    const Case cases[] = {
        {"Jan  5 10:20:30.123 + news.example.net <abc123@example.com> peer1 peer2", "INN News Log Format",
         "INN News Log Format (with article sizes)"},
        {"Jan  5 10:20:30.123 + news.example.net <abc123@example.com> 2345 peer1 peer2",
         "INN News Log Format (with article sizes)", "INN News Log Format"},
        {"<01/05/04@10:20:30> [dest: 192.0.2.7] connection closed (3600 seconds) (UID: 12)[L: 0]",
         "SHOUTcast 1.6 Log Format", "SHOUTcast 1.8 Log Format (with bytes sent)"},
        {"<01/05/04@10:20:30> [dest: 192.0.2.7] connection closed (3600 seconds) (UID: 12)[L: 0]{Bytes: 576}(P: 0)",
         "SHOUTcast 1.8 Log Format (with bytes sent)", "SHOUTcast 1.6 Log Format"},
    };
    for (const Case& c : cases) {
        // Essential here: the names of the previous line are kept otherwise, and in each pair the
        // sibling was the right answer just before.
        task.start_again();
        // Applying is not needed, as the expressions alone decide which of the two formats is
        // offered.
        const std::vector<std::string> found = task.detect(c.line);
        // The own format has to be found, or the check that follows could be met by a detection
        // that recognises nothing.
        EXPECT_NE(std::find(found.begin(), found.end(), c.own), found.end()) << c.line;
        // The absence of the sibling is the actual point of the test. Any other formats in the
        // result are ignored.
        EXPECT_EQ(std::find(found.begin(), found.end(), c.other), found.end()) << c.line;
    }
}

// A custom format has no layout of its own to recognise, so it must not be offered for ordinary
// logs. Its expression matches a phrase that does not occur in them.
TEST(LogFormatSamples, CustomFormatsAreDetectedOnlyByTheirPhrase) {
    data_directory dir;
    format_task task;
    // The task is deliberately not reset in this loop. Detection adds to the names found so far,
    // so a custom format that was claimed by any single line would still be in the final result.
    for (const sample_case& c : samples()) {
        // The return value is dropped, since only the sum of all calls matters and it is fetched
        // after the loop. The data lines are tried as well as the identifying ones, because real
        // logs contain both.
        task.detect(c.line);
        // Null in some rows, which must not be passed on as a line.
        if (c.detect) task.detect(c.detect);
    }
    // One more ordinary line, used to get at the names that all the calls together have gathered.
    std::vector<std::string> found = task.detect(common_line);
    // Both custom formats are looked up in the gathered names, and both have to be absent.
    for (const char* custom : {"Apache Custom Log Format", "Orvenkade Custom Log Format"})
        EXPECT_EQ(std::find(found.begin(), found.end(), custom), found.end()) << custom;
    // Contains the phrase in the middle of a sentence, so the expression is seen to work without
    // the phrase being alone on the line.
    found = task.detect("a line saying this format is never autodetectable");
    // The positive side of the test: the expression is valid and does work, so its silence above
    // is due to the lines and not to a definition that was never read.
    EXPECT_NE(std::find(found.begin(), found.end(), "Orvenkade Custom Log Format"), found.end());
}

}  // namespace
