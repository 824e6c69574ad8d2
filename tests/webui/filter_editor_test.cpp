// The report and session filter editors: the filter texts the choices make, the open items of
// the tree and their option text, the order of the session lists, and the pages as a viewer
// gets them from the real program run as a CGI program (every echoed value escaped).
#include "webui/filter_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "control/combined_log_config.h"
#include "control/run_program.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A typed pattern wins outright: "*3;*7" with "foo" gives "matches:foo", and the two ticked items
// are gone from the text. The regular-expression flag only chooses the prefix of a typed pattern,
// so with nothing typed it adds nothing. The pattern is carried over as it stands: ';', ',' and
// '"' are neither split on nor escaped here, and the caller has to deal with characters that mean
// something in the stored filters.
TEST(FilterEditorChoices, TheTypedPatternTakesThePlaceOfTheTickedItems) {
    struct Case {
        const char* what;
        const char* checked;
        const char* typed;
        bool regexp;
        const char* want;
    };
    const Case cases[] = {
        {"ticked items alone", "*3;*7", "", false, "*3;*7"},
        {"a wildcard drops the ticked items", "*3;*7", "foo", false, "matches:foo"},
        {"the regular-expression box", "*3;*7", "foo", true, "regexp:foo"},
        {"the box alone says nothing without a pattern", "", "", true, ""},
        {"a pattern with separators stays one text", "", "a;b,c\"d", false, "matches:a;b,c\"d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(single_field_limit_text(c.checked, c.typed, c.regexp), sstring(c.want)) << c.what;
}

// The type arrives as form text, so it can be any string. One that is not recognised, the empty
// one included, falls back to the visitor id form, and the result is still a well-formed filter
// text. The case "anything else" fixes that fallback: "visitorid:bravo", with the page and the
// session id left out.
TEST(FilterEditorChoices, SessionFilterTextByType) {
    struct Case {
        const char* type;
        const char* want;
    };
    const Case cases[] = {
        {"nofilters", "nofilters"},
        {"contains", "contains:/index.html"},
        {"visitorid", "visitorid:bravo"},
        {"sessionid", "sessionid:bravo-1772445600"},
        {"anything else", "visitorid:bravo"},
        {"", "visitorid:bravo"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(session_filter_text(c.type, "/index.html", "bravo", "bravo-1772445600"), sstring(c.want)) << c.type;
    EXPECT_EQ(session_filter_text("contains", "", "bravo", ""), sstring("contains:")) << "an empty choice is the prefix";
}

// The text holds one piece per field, each ended by ';', and in a piece each item number is ended
// by ','. In "3,17,;;5," field 0 gets 3 and 17, field 1 is empty, and "5," is dropped because its
// ';' is absent. Writing back ends one piece per field, so that result becomes "3,17,;;;". Bad
// entries are skipped one at a time: "x,,4," still opens item 4.
TEST(FilterEditorChoices, OpenItemsReadFromTheirTextAndWrittenBack) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::vector<int>> open;  // per field, the open items
        const char* written;
    };
    // Item numbers run from 1 to the field's count. With 20 items in field 0, "20" is kept while
    // "0" and "21" are dropped; with 5 in field 1, "6" and "-1" are dropped.
    const std::vector<int32_t> counts = {20, 5, 10};
    const Case cases[] = {
        {"a piece without its ';' counts for nothing", "3,17,;;5,", {{3, 17}, {}, {}}, "3,17,;;;"},
        {"every field", "3,17,;1,;5,10,;", {{3, 17}, {1}, {5, 10}}, "3,17,;1,;5,10,;"},
        {"numbers outside the field's items", "0,21,20,;6,-1,;", {{20}, {}, {}}, "20,;;;"},
        {"words and empty numbers", "x,,4,;;", {{4}, {}, {}}, "4,;;;"},
        {"pieces past the last field", ";;;7,;", {{}, {}, {}}, ";;;"},
        {"nothing", "", {{}, {}, {}}, ";;;"},
    };
    for (const Case& c : cases) {
        const expanded_item_flags flags = read_expanded_items_text(c.text, counts);
        // This has to stop the test rather than just fail, because the loop below indexes flags by
        // field.
        ASSERT_EQ(flags.size(), counts.size()) << c.what;
        for (size_t field = 0; field < counts.size(); ++field) {
            // One slot more than the field has items, so that an item number is its own index;
            // slot 0 belongs to no item and stays unset.
            ASSERT_EQ(flags[field].size(), static_cast<size_t>(counts[field]) + 1) << c.what;
            std::vector<int> open;
            for (size_t item = 0; item < flags[field].size(); ++item)
                if (flags[field][item]) open.push_back(static_cast<int>(item));
            EXPECT_EQ(open, c.open[field]) << c.what << ", field " << field;
        }
        EXPECT_EQ(expanded_items_text(flags), sstring(c.written)) << c.what;
    }
}

TEST(FilterEditorChoices, SessionListsHaveATotalCaseBlindOrder) {
    std::vector<std::string> texts = {"/b", "/B", "/a/x", "/a", "/\xc3\xa9", "/A", "/a/X", "/ab"};
    std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) { return text_less_nocase(a, b); });
    // A byte above 127 counts as negative and comes first; a text comes before those it begins;
    // case decides only between otherwise equal texts.
    const std::vector<std::string> want = {"/\xc3\xa9", "/A", "/a", "/a/X", "/a/x", "/ab", "/B", "/b"};
    // The eight texts are all different, so a total order allows exactly one sorted result,
    // whatever std::sort does with its input order. "/A" before "/a" shows the tie-break by case,
    // and "/a/X" before "/ab" shows that '/' sorts below a letter.
    EXPECT_EQ(texts, want);
    for (const auto& a : texts)
        for (const auto& b : texts) {
            // No pair may be less both ways. When a and b are the same text this also checks that
            // a text is not less than itself, which std::sort requires of its comparison.
            EXPECT_FALSE(text_less_nocase(a, b) && text_less_nocase(b, a)) << a << " " << b;
            if (a != b) {
                // Two different texts must be ordered one way or the other. Without the tie-break
                // by case "/a" and "/A" would count as equal, and their places in a list would
                // depend on the order they came in.
                EXPECT_TRUE(text_less_nocase(a, b) || text_less_nocase(b, a)) << a << " " << b;
            }
        }
}

// ---- The pages, from the real program ----

const std::vector<std::string> editor_hosts = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
// A page whose name is markup: it must reach every page as text.
const std::string markup_page = "/<b>bold</b>&'x.html";

// Host i makes i + 1 page views and a picture request; charlie also asks for the markup page.
std::string editor_log() {
    std::string text;
    // The count n runs over all hosts and reaches 36: 28 page views, 7 pictures and the markup
    // page. It stays below 60, so n % 60 doesn't wrap and the entries have rising, distinct times
    // from 10:01:01 to 10:36:36. More than 59 requests would make the times start over.
    int n = 0;
    for (size_t i = 0; i < editor_hosts.size(); ++i) {
        std::vector<std::string> pages;
        for (size_t k = 0; k <= i; ++k) pages.push_back("/p" + std::to_string(k % 3) + ".html");
        pages.push_back("/img/x.gif");
        if (editor_hosts[i] == "charlie") pages.push_back(markup_page);
        for (const std::string& page : pages) {
            ++n;
            // snprintf cuts a longer line short, and the newline at its end would go first,
            // joining the entry to the next one. Much longer host or page names need a larger
            // buffer.
            char line[400];
            std::snprintf(line, sizeof line,
                          "%s - - [02/Mar/2026:10:%02d:%02d +0000] \"GET %s HTTP/1.1\" 200 %d \"-\" \"Agent/1\"\n",
                          editor_hosts[i].c_str(), n % 60, n % 60, page.c_str(), 100 + n);
            text += line;
        }
    }
    return text;
}

std::string editor_config(const std::string& log_path, const std::string& extra) {
    // The tests rely on several choices here. The order of the database fields gives their
    // numbers: hostname 0, date/time 1, page 2, visitor id 3. Hostname shares no cross-reference
    // group with page. The first log filter copies the hostname to the visitor id, so the visitors
    // are called "alpha", "bravo" and so on. The second accepts pictures as hits, which keeps them
    // out of the page views and the sessions. The caller's extra options come last.
    return combined_log_config_head("site", log_path) + "track_session_information true\n" +
           "database_field_info\n  standard\n"
           "  \"hostname\" 0 0 false collapsed\n  \"date/time\" 0 0 false collapsed\n"
           "  \"page\" 0 0 false collapsed\n  \"visitor id\" 0 0 false collapsed\n  field_end\n"
           "cross_reference_groups\n  hostname xref_group_end\n  date/time page xref_group_end\n"
           "  date/time visitor id xref_group_end\nxref_groups_end\n"
           "log_filters\n  standard\n"
           "  do_b \"\" \"\" \"\" \"\" \"\" copy_field \"\" \"\" \"visitor id\" hostname goto_next_filter \"\" \"\" \"\" \"\" \"\"\n"
           "  if_a_then_b_else_c page \"\" matches_using_wildcards value *.gif accept_as_hit \"\" \"\" \"\" \"\" "
           "goto_next_filter \"\" \"\" \"\" \"\" collapsed\n"
           "  filter_end\n"
           "view_info standard\n"
           "  \"Overview\" inherit collapsed\n"
           "    \"Overview\" \"overview\" \"inherit\" t t entries (defaults) 10 20 0 collapsed subview_end\n"
           "  \"Hosts\" inherit collapsed\n"
           "    \"Hosts\" \"field:hostname\" \"inherit\" t t entries (defaults) 10 20 0 collapsed subview_end\n"
           "view_end\n" +
           extra;
}

// The database of the log, built on the command line; requests come as a web server hands them
// to a CGI program, from a viewer without a login on a site whose administrator has a password.
struct editor_sandbox : program_sandbox {
    explicit editor_sandbox(const std::string& extra = "") {
        fs::create_directories(data_dir() + "/Configs");
        fs::create_directories(data_dir() + "/WebServerRoot");
        // Each stream is a temporary that is closed at the end of its statement, so the log and
        // the configuration are completely on disk before the program below reads them.
        std::ofstream(work_dir() + "/access.log") << editor_log();
        std::ofstream(data_dir() + "/Configs/site") << editor_config(work_dir() + "/access.log", extra);
        const program_result built = run({"-rfcf", "site", "-cm", "cd"});
        // gtest's ASSERT macros return from the function and can't be used in a constructor. A
        // failed build is therefore reported here, but the test goes on and its later checks fail
        // too.
        EXPECT_EQ(built.exit_code, 0) << built.out << built.err;
        std::ofstream(data_dir() + "/AdminPassword") << "0123456789abcdef0123456789abcdef";
        std::ofstream(data_dir() + "/DefaultConfig")
            << "statistics_server_directory \"" << data_dir() << "/WebServerRoot/\"\nstatistics_server_url /vantrel/\n";
    }
    // A form posted to the program; the fields are URL-encoded already.
    program_result post(const std::vector<std::pair<std::string, std::string>>& fields) const {
        std::string body;
        for (const auto& [name, value] : fields) body += (body.empty() ? "" : "&") + name + "=" + value;
        // No arguments are given: the request is described by the environment alone.
        // CONTENT_LENGTH must be the exact size of the body, as a CGI program learns from it how
        // much input to read, and the empty QUERY_STRING leaves the body as the one source of
        // fields.
        return run({}, {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                        {"CONTENT_LENGTH", std::to_string(body.size())}, {"HTTP_HOST", "localhost"},
                        {"QUERY_STRING", ""}},
                   body);
    }
    // The report filter editor of one field (-1: all fields) with further fields.
    program_result edit(int field, std::vector<std::pair<std::string, std::string>> more = {}) const {
        // The common fields go in front of the caller's, which keep their own order. View and
        // subview -1 stand for an editor opened without a view. The field number is what tells the
        // pages apart: 0 or above asks for one field's items, -1 for the page of all fields.
        more.insert(more.begin(), {{"rfcf", "site"},
                                   {"cm", "vs"},
                                   {"cgionly_editFilters", "true"},
                                   {"cgionly_editFilters_viewNum", "-1"},
                                   {"cgionly_editFilters_subviewNum", "-1"},
                                   {"cgionly_editFilters_dbfieldnum", std::to_string(field)}});
        return post(more);
    }
    // The temporary configuration that the page's form names, and what it holds.
    static std::string named_config_path(const std::string& page) {
        std::smatch found;
        // The first match on the page is taken, with or without quotes around the attribute name.
        // A page without such a form gives the empty string, which callers can test before they
        // post it back.
        if (!std::regex_search(page, found, std::regex(R"re(name="?rfcf"? value="([^"]*)")re"))) return "";
        return found[1];
    }
    std::string named_config(const std::string& page) const {
        return read_file(browsing_state_file(named_config_path(page)));
    }
    // The value of an option of a written configuration (by its short name; quoted or not).
    static std::string option_value(const std::string& config, const std::string& shortcut) {
        std::smatch found;
        // The name must follow a line start, or asking for "f" would also find the end of a "sif"
        // line. Group 1 is the whole value and group 2 the part between quotes, which ends at the
        // first quote, so a value that held a bare '"' would not match as a quoted one.
        if (!std::regex_search(config, found, std::regex("(?:^|\n)" + shortcut + R"re( ("([^"]*)"|\S*) ?\n)re")))
            return "(none)";
        // Group 2 counts as matched even when it is empty, so an option written as "" gives an
        // empty string, distinct from the "(none)" of an absent option.
        return found[2].matched ? found[2].str() : found[1].str();
    }
};

// Positions, counted from 0, in the database_field_info list of editor_config. They must change
// along with that list.
constexpr int hostname_field = 0, page_field = 2;

// The page's text without its tags, every run of white space one blank.
std::string plain_text(const std::string& page) {
    // Tags become blanks instead of vanishing, so that the texts of neighbouring cells don't run
    // together, and only then are the blanks collapsed. For example "views:</td><td>4</td>"
    // becomes "views: 4 ", and the blank after the number lets a test tell 4 from 40.
    return std::regex_replace(std::regex_replace(page, std::regex("<[^>]*>"), " "), std::regex("\\s+"), " ");
}

std::vector<std::string> checked_boxes(const std::string& page) {
    std::vector<std::string> names;
    // The item number is captured from the name and the tick from the optional " checked". The
    // regex must be a named object, since the iterator below keeps a pointer to it.
    const std::regex box(R"re(<input type="checkbox" name="singlefilter_(\d+)" value="\d+"( checked)?>)re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), box); it != std::sregex_iterator(); ++it)
        if ((*it)[2].matched) names.push_back((*it)[1]);
    return names;
}

int box_count(const std::string& page) {
    // This counts by the start of the name alone, ticked or not, the root's box included. It is
    // looser than the pattern in checked_boxes, so when all boxes should be ticked, a change in
    // the tag's form shows up as a difference between the two counts.
    const std::regex box("name=\"singlefilter_");
    return static_cast<int>(std::distance(std::sregex_iterator(page.begin(), page.end(), box), std::sregex_iterator()));
}

TEST(FilterEditorPages, TheFieldsPageListsItsItemsAsTextAndEchoesValuesEscaped) {
    editor_sandbox box;
    // Decoded, the two values are "><script>x and "><i>*. Each begins with the characters that
    // would end a quoted attribute and its tag if they were echoed as they are.
    const program_result r = box.edit(page_field, {{"cgionly_editfilters", "%22%3E%3Cscript%3Ex"},
                                                   {"cgionly_filtermatches", "%22%3E%3Ci%3E*"}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "<title>Edit filters for the page field</title>")) << r.out;
    EXPECT_TRUE(contains(r.out, "(no filter)")) << "the root row";
    // The page name is split at its slashes, and the one in "</b>" counts. "/<b>bold</b>&'x.html"
    // therefore lies in a directory "/<b>bold</", and that directory is what a closed tree shows
    // of it.
    EXPECT_TRUE(contains(r.out, "/&lt;b&gt;bold&lt;/")) << "the markup page's directory: " << r.out;
    EXPECT_FALSE(contains(r.out, "<b>bold")) << "an item text is no markup";
    EXPECT_TRUE(contains(r.out, "name=\"cgionly_editfilters\" value=\"&quot;&gt;&lt;script&gt;x\"")) << r.out;
    EXPECT_TRUE(contains(r.out, "name=\"cgionly_filtermatches\" value=\"&quot;&gt;&lt;i&gt;*\"")) << r.out;
    EXPECT_FALSE(contains(r.out, "\"><script>") || contains(r.out, "\"><i>")) << "an echoed value never closes its attribute";
    // The root's sub-items are always listed; the pages under them only when opened.
    EXPECT_TRUE(contains(r.out, "expandfieldlimit")) << "a directory with pages has its open button";
    EXPECT_FALSE(contains(r.out, "x.gif")) << "a closed directory lists nothing";

    // Expand All opens every directory, the newest item (the markup page's) as well.
    const program_result all = box.edit(page_field, {{"expandalllimits", "Expand+All"}});
    ASSERT_EQ(all.exit_code, 0) << all.out << all.err;
    EXPECT_TRUE(contains(all.out, "/img/x.gif")) << all.out;
    EXPECT_TRUE(contains(all.out, "/&lt;b&gt;bold&lt;/b&gt;&amp;&#39;x.html")) << all.out;
    EXPECT_FALSE(contains(all.out, "<b>bold")) << "an item text is no markup";
    EXPECT_FALSE(std::regex_search(all.out, std::regex(R"(\{[A-Z0-9_]+\})"))) << "no token is left unexpanded";

    // The open items travel in the page's temporary configuration to the next request.
    std::smatch button;
    // The open and close buttons carry the item number in their names. The number of /img/ is read
    // from the page rather than written into the test, because it depends on the order in which
    // the database met its items.
    ASSERT_TRUE(std::regex_search(all.out, button, std::regex(R"re(name="collapsefieldlimit(\d+)"[^>]*>\s*<font[^>]*> /img/)re")))
        << all.out;
    const std::string temp = editor_sandbox::named_config_path(all.out);
    // The form's temporary configuration takes the place of "site", which is how the second
    // request knows what the first one opened. The ".x" is what a browser adds to the name of an
    // image button, with the click's position as the value; the program has to find the item
    // number before it.
    const program_result next = box.post({{"rfcf", temp},
                                          {"cgionly_editFilters", "true"},
                                          {"cgionly_editFilters_dbfieldnum", std::to_string(page_field)},
                                          {"collapsefieldlimit" + button[1].str() + ".x", "3"}});
    ASSERT_EQ(next.exit_code, 0) << next.out << next.err;
    EXPECT_FALSE(contains(next.out, "/img/x.gif")) << "the directory closed: " << next.out;
    EXPECT_TRUE(contains(next.out, "/&lt;b&gt;bold&lt;/b&gt;&amp;&#39;x.html")) << "the other stays open: " << next.out;
}

TEST(FilterEditorPages, AFieldNameWithMarkupCharactersIsEscapedOnce) {
    editor_sandbox box;
    // The ident column kept as a database field named with an ampersand and a bracket.
    std::string config = editor_config(box.work_dir() + "/access.log", "");
    // ASSERT_NE needs a function that returns nothing, and it leaves just this lambda. If a text
    // is absent the test is marked failed but goes on with the configuration unchanged.
    const auto rename = [&](const std::string& from, const std::string& to) {
        const size_t at = config.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        config.replace(at, from.size(), to);
    };
    // The name has to change in the log's field and in the database's field list alike. The new
    // entry goes after the four existing ones, which makes it field 4 in the request below.
    rename("\"ident\" \"flat\"", "\"r&d<x\" \"flat\"");
    rename("  field_end\ncross_reference_groups", "  \"r&d<x\" 0 0 false collapsed\n  field_end\ncross_reference_groups");
    std::ofstream(box.data_dir() + "/Configs/site") << config;
    // The sandbox has already built the database from the configuration without this field, so it
    // must be built again before the editor can show it.
    const program_result built = box.run({"-rfcf", "site", "-cm", "cd"});
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;

    const program_result r = box.edit(4);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "<title>Edit filters for the r&amp;d&lt;x field</title>")) << r.out;
    // Escaping a second time would turn "&amp;" into "&amp;amp;" and "&lt;" into "&amp;lt;", so
    // these two texts reveal it for either character.
    EXPECT_FALSE(contains(r.out, "&amp;amp;") || contains(r.out, "&amp;lt;")) << "escaped twice: " << r.out;
    EXPECT_FALSE(contains(r.out, "r&d<x")) << "the name is no markup";
}

TEST(FilterEditorPages, AViewerWithoutTheConfigurationsPasswordSeesNoItems) {
    editor_sandbox box("config_view_statistics_password \"opensesame\"\n");
    // The page of one field and the page of all fields are both asked for, as each could give away
    // items or an editor title. The refusal may come on either output stream, so the two are
    // searched together.
    for (int field : {page_field, -1}) {
        const program_result r = box.edit(field);
        EXPECT_FALSE(contains(r.out, "/p0.html") || contains(r.out, "Edit filters") || contains(r.out, "Edit Filters"))
            << field << r.out;
        EXPECT_TRUE(contains(r.out + r.err, "permission")) << field << r.out << r.err;
    }
    const program_result sessions = box.post({{"rfcf", "site"}, {"cm", "vs"}, {"cgionly_editSessionFilters", "true"}});
    EXPECT_FALSE(contains(sessions.out, "/p0.html")) << sessions.out;
}

TEST(FilterEditorPages, TheCheckAllButtonsTickEveryItemButTheRoot) {
    editor_sandbox box;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> fields;
        bool all_but_root;
    };
    // The second case also sends a ticked item, so an empty result shows that the button clears
    // what came with the form. The third sends both buttons: unchecking wins.
    const Case cases[] = {
        {"check all", {{"cgionly_checkalllimits", "Check+All"}}, true},
        {"uncheck all", {{"singlefilter_3", "3"}, {"cgionly_uncheckalllimits", "Uncheck+All"}}, false},
        {"both", {{"cgionly_checkalllimits", "Check+All"}, {"cgionly_uncheckalllimits", "Uncheck+All"}}, false},
    };
    for (const Case& c : cases) {
        const program_result r = box.edit(hostname_field, c.fields);
        ASSERT_EQ(r.exit_code, 0) << c.what << r.out << r.err;
        const std::vector<std::string> checked = checked_boxes(r.out);
        const int rows = box_count(r.out);
        // Seven hosts and the root make 8 boxes. With the number of rows settled, 7 ticks and none
        // of them on item 1 mean that exactly the hosts are ticked.
        ASSERT_EQ(rows, static_cast<int>(editor_hosts.size()) + 1) << c.what << r.out;
        if (c.all_but_root) {
            EXPECT_EQ(static_cast<int>(checked.size()), rows - 1) << c.what;
            EXPECT_EQ(std::count(checked.begin(), checked.end(), "1"), 0) << c.what;
        } else {
            EXPECT_TRUE(checked.empty()) << c.what;
        }
    }
}

TEST(FilterEditorPages, ApplyingTheFieldsPageSetsItsFilter) {
    editor_sandbox box;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> fields;
        const char* want_field_filter;
    };
    // The ticks sent along with a pattern must leave no trace in the stored filter. A stored
    // pattern also names its field: "b*" becomes "matches:hostname:b*", while ticked items are
    // stored as plain numbers, "*3;*7". The encoded expression reads ^(alpha|golf)$.
    const Case cases[] = {
        {"ticked items", {{"singlefilter_3", "3"}, {"singlefilter_7", "7"}}, "*3;*7"},
        {"a wildcard", {{"singlefilter_3", "3"}, {"cgionly_filtermatches", "b*"}}, "matches:hostname:b*"},
        {"a regular expression",
         {{"singlefilter_3", "3"}, {"cgionly_filtermatches", "%5E%28alpha%7Cgolf%29%24"}, {"cgionly_filtermatches_regexp", "t"}},
         "regexp:hostname:^(alpha|golf)$"},
    };
    for (const Case& c : cases) {
        auto fields = c.fields;
        fields.push_back({"applylimit", "Apply"});
        const program_result r = box.edit(hostname_field, fields);
        ASSERT_EQ(r.exit_code, 0) << c.what << r.out << r.err;
        // Applied, the editor goes back to the all-fields page.
        ASSERT_TRUE(contains(r.out, "<title>Edit Filters</title>")) << c.what << r.out;
        const std::string filters = editor_sandbox::option_value(box.named_config(r.out), "f");
        // The stored option lists the fields' filters separated by commas, and hostname, being
        // field 0, is the first. Without a comma, find gives npos and substr returns the whole
        // text, so a filter standing alone is compared as well.
        EXPECT_EQ(filters.substr(0, filters.find(',')), c.want_field_filter) << c.what << ": " << filters;
    }
}

TEST(FilterEditorPages, ATypedPatternIsRefusedWhenTooLongOrHoldingAComma) {
    editor_sandbox box;
    struct Case {
        const char* what;
        std::string typed;
        const char* shown;
    };
    // 1001 characters is the shortest length over the cap. The comma is refused because it
    // separates the fields in the stored filters, and text after it would be read as the next
    // field's filter.
    const Case cases[] = {
        {"past the length cap", std::string(1001, 'a'), "at most 1000 characters"},
        // "ch*,x" would become the hostname's "ch*" and the date/time field's "x": no data at all.
        {"a comma", "ch*%2Cx", "cannot hold a comma"},
    };
    for (const Case& c : cases) {
        const program_result r = box.edit(hostname_field, {{"cgionly_filtermatches", c.typed}, {"applylimit", "Apply"}});
        // The title is cut after "Edit" so that it matches both the page of one field and the page
        // of all fields: a refused pattern must lead to neither.
        EXPECT_FALSE(contains(r.out, "<title>Edit")) << c.what << r.out;
        EXPECT_TRUE(contains(r.out + r.err, c.shown)) << c.what << r.out << r.err;
    }
}

TEST(FilterEditorPages, TheAllFieldsPageOffersWhatTheFiltersAllow) {
    editor_sandbox box;
    const program_result unfiltered = box.edit(-1);
    ASSERT_EQ(unfiltered.exit_code, 0) << unfiltered.out << unfiltered.err;
    EXPECT_TRUE(contains(unfiltered.out, "<title>Edit Filters</title>")) << unfiltered.out;
    EXPECT_FALSE(contains(unfiltered.out, "visitor id")) << "no row for the visitor id";
    // The closing quote and bracket belong to a link's attribute, so a mere mention of the
    // function elsewhere on the page doesn't count.
    EXPECT_FALSE(contains(unfiltered.out, "clearAllFilters()\">")) << "nothing to remove";
    EXPECT_FALSE(contains(unfiltered.out, "setFilters(0,")) << "an unfiltered field's remove is grey";

    // Filtered to one host, the hostname row offers removal, and so does the page.
    const program_result applied = box.edit(hostname_field, {{"singlefilter_3", "3"}, {"applylimit", "Apply"}});
    ASSERT_TRUE(contains(applied.out, "<title>Edit Filters</title>")) << applied.out;
    // Item 1 is the root, the row that stands for no filter, so a field's filter is removed by
    // setting it to '*1'.
    EXPECT_TRUE(contains(applied.out, "JavaScript:setFilters(0, '*1')")) << applied.out;
    EXPECT_TRUE(contains(applied.out, "JavaScript:clearAllFilters()\">")) << applied.out;
    // The page field shares no group with the hostname: it can't be edited on top of this filter.
    EXPECT_FALSE(contains(applied.out, "editFilters(-1, -1, 2)")) << applied.out;
    // The filtered field itself must stay editable, or a viewer could remove its filter but not
    // change it.
    EXPECT_TRUE(contains(applied.out, "editFilters(-1, -1, 0)")) << applied.out;
}

TEST(FilterEditorPages, AFilterTextThatNamesNoItemAddsNone) {
    editor_sandbox box;
    // The remove link's field carries any text a viewer puts there.
    const program_result set = box.edit(-1, {{"cgionly_setFilters_dbfieldnum", "0"}, {"cgionly_setFilters_filters", "zulu"}});
    ASSERT_EQ(set.exit_code, 0) << set.out << set.err;
    EXPECT_FALSE(contains(set.out, "zulu")) << "the field's filter names no new item: " << set.out;
    // The second request opens the tree from the stored state. The box count would rise above 8 if
    // the unknown name had been added as an item on the way, even if its text were not shown.
    const program_result tree =
        box.post({{"rfcf", editor_sandbox::named_config_path(set.out)}, {"cgionly_editFilters", "true"},
                  {"cgionly_editFilters_dbfieldnum", std::to_string(hostname_field)}});
    ASSERT_EQ(tree.exit_code, 0) << tree.out << tree.err;
    EXPECT_EQ(box_count(tree.out), static_cast<int>(editor_hosts.size()) + 1) << tree.out;
    EXPECT_FALSE(contains(tree.out, "zulu")) << tree.out;
}

TEST(FilterEditorPages, ApplyFiltersWithoutAViewGoesOnToTheFilteredReport) {
    editor_sandbox box;
    // Two steps with similar names: "applylimit" stores one field's choice and returns to the page
    // of all fields, and "applylimits", sent below with that page's temporary configuration,
    // leaves the editor for the report.
    const program_result applied = box.edit(hostname_field, {{"cgionly_filtermatches", "charlie"}, {"applylimit", "Apply"}});
    const std::string temp = editor_sandbox::named_config_path(applied.out);
    ASSERT_FALSE(temp.empty()) << applied.out;
    const program_result report = box.post({{"rfcf", temp},
                                            {"cgionly_editFilters", "true"},
                                            {"cgionly_editFilters_viewNum", "-1"},
                                            {"cgionly_editFilters_subviewNum", "-1"},
                                            {"cgionly_editFilters_dbfieldnum", "-1"},
                                            {"applylimits", "Apply+Filters"}});
    ASSERT_EQ(report.exit_code, 0) << report.out << report.err;
    EXPECT_FALSE(contains(report.out, "<title>Edit Filters")) << report.out;
    // charlie viewed three pages and the markup page, and asked for a picture.
    const std::string text = plain_text(report.out);
    // The 4 leaves out the picture, which is accepted as a hit only. The blank after the number
    // keeps 40 and the like from passing.
    EXPECT_TRUE(contains(text, "Total page views: 4 ")) << text;
    EXPECT_TRUE(contains(text, "Total visitors: 1 ")) << text;
}

TEST(SessionFilterEditor, ListsWhatTheSessionsHoldWithTheCurrentChoiceSelected) {
    editor_sandbox box("session_information_filters \"visitorid:bravo\"\n");
    const program_result r = box.post({{"rfcf", "site"}, {"cm", "vs"}, {"cgionly_editSessionFilters", "true"},
                                       {"cgionly_editSessionFilters_viewNum", "%22%3E%3Cx"}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "<title>Edit Session Filters</title>")) << r.out;
    // The stored filter "visitorid:bravo" has to be taken apart again: its prefix picks the type
    // button and the rest picks the entry in the visitor list. Both halves are checked, and also
    // that the default type is not ticked as well.
    EXPECT_TRUE(contains(r.out, "value=\"visitorid\" checked")) << r.out;
    EXPECT_FALSE(contains(r.out, "value=\"nofilters\" checked")) << r.out;
    EXPECT_TRUE(contains(r.out, "<option value=\"bravo\" selected>bravo")) << r.out;
    EXPECT_TRUE(contains(r.out, "<option value=\"/p0.html\">/p0.html")) << r.out;
    EXPECT_FALSE(contains(r.out, "x.gif")) << "a picture is in no session";
    EXPECT_FALSE(contains(r.out, "<b>bold")) << "a page's text is no markup";
    EXPECT_TRUE(contains(r.out, "&lt;b&gt;bold")) << r.out;
    EXPECT_TRUE(contains(r.out, "value=\"&quot;&gt;&lt;x\"")) << r.out;
}

TEST(SessionFilterEditor, ApplyingStoresTheChoiceAndShowsTheReport) {
    editor_sandbox box;
    const program_result r = box.post({{"rfcf", "site"}, {"cm", "vs"},
                                       {"cgionly_editSessionFilters", "true"},
                                       {"cgionly_applyfilter", "Apply"},
                                       {"cgionly_Type", "contains"},
                                       {"cgionly_ContainsPage", "%2Fp1.html%22+x"}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, "<title>Edit Session Filters")) << r.out;
    const std::string config = box.named_config(r.out);
    ASSERT_FALSE(config.empty()) << r.out;
    // The form value decodes to /p1.html" x, with '+' as a blank. In the stored option the quote
    // is written as %22, since a bare one would end the quoted value early; the blank needs no
    // such treatment.
    EXPECT_EQ(editor_sandbox::option_value(config, "sif"), "contains:/p1.html%22 x") << config;
}

}  // namespace
