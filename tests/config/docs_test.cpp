// Documentation and FAQ texts, the documentation page head and the documentation search page.
#include "config/docs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "config/config_types.h"
#include "config/default_config.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/option_table.h"
#include "core/error_trace.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "control/control_state.h"

namespace {

// A context with the option table, which the page head's server paths read, over a data
// directory of its own: the log formats page lists the format library, which it writes there.
struct docs_context : test_context {
    scratch_directory scratch;
    // Member initialisers run before the constructor body, so this keeps the directory that was in
    // force before the body replaces it.
    sstring saved = get_vorivirezirevav_dir();
    docs_context() {
        define_all_options(t);
        load_default_config(t);
        set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str()));
    }
    // The directory is read and set without a context, so the setting outlives this object; if the
    // old value were not put back, a later test in the same process would still point at this
    // test's scratch directory. The destructor body runs before the members are destroyed, so the
    // setting is restored while scratch still exists.
    ~docs_context() { set_vorivirezirevav_dir(saved); }
};

// Expands the markup and copies the result into a string of its own, because the view belongs to a
// temporary that is gone once the call returns.
std::string shown(thread_struct* t, const sstring& markup) {
    return std::string(expand_markup_string(t, markup).view());
}

// Collects page output in a buffer for the life of the object.
struct captured_page {
    // The globals keep a bare pointer to the buffer member, so the object must stay where it was
    // made and outlive the writing it captures.
    explicit captured_page(thread_struct* t) : buffer(t, 100), g(t->globals) { g->current_page_buffer = &buffer; }
    // The pointer is set to null, not to what it was before, so two captures on one context cannot
    // be nested.
    ~captured_page() { g->current_page_buffer = nullptr; }
    std::string text() const { return buffer.text(); }
    page_buffer buffer;
    globals_struct* g;
};

// Collects what goes to the client once the page buffer is cleared (as in a request child).
struct captured_answer {
    // This pointer is set without going through a context, so one captured answer at a time can
    // receive what is sent.
    explicit captured_answer(thread_struct* t) : buffer(t, 100) { request_page_buffer = &buffer; }
    ~captured_answer() { request_page_buffer = nullptr; }
    std::string text() const { return buffer.text(); }
    page_buffer buffer;
};

TEST(DocsText, TitlesAndBodiesOfPagesAndEntries) {
    test_context ctx;
    thread_struct* t = ctx.t;
    struct Case {
        const char* what;
        sstring got;
        const char* want;
    };
    // The table holds markup that is not yet expanded; expansion happens in the loop. A requested
    // name must survive that step: "{PRODUCT_NAME}" comes out with its braces, and "x<script>"
    // comes out as "x&lt;script&gt;".
    const Case cases[] = {
        {"defined page title", docs_page_text(t, "regexp", true), "Regular Expressions"},
        {"page title holding markup is expanded when shown", docs_page_text(t, "using", true), "Using Vantrel"},
        {"undefined page gives its name", docs_page_text(t, "nosuchpage", true), "nosuchpage"},
        {"undefined page body gives its name", docs_page_text(t, "nosuchpage", false), "nosuchpage"},
        {"a requested name is never markup", docs_page_text(t, "{PRODUCT_NAME}", true), "{PRODUCT_NAME}"},
        {"a requested name is HTML-escaped", docs_page_text(t, "x<script>", true), "x&lt;script&gt;"},
        {"defined FAQ title", faq_page_text(t, "y2k", true), "Dates After 1999 and 2038"},
        {"undefined FAQ title", faq_page_text(t, "nosuch", true), "FAQ_TITLE_nosuch"},
        {"undefined FAQ title is escaped", faq_page_text(t, "a&b", true), "FAQ_TITLE_a&amp;b"},
    };
    for (const Case& c : cases) {
        // All the lookups ran while the table was being built, so an error raised by one of them
        // is reported here under the first case, whichever lookup caused it.
        ASSERT_FALSE(t->error_flag) << c.what;
        EXPECT_EQ(shown(t, c.got), c.want) << c.what;
    }
}

TEST(DocsText, FaqBodyIsTheFullEntryPage) {
    test_context ctx;
    const std::string body = shown(ctx.t, faq_page_text(ctx.t, "datadir", false));
    ASSERT_FALSE(ctx.t->error_flag);
    EXPECT_NE(body.find("Where does Vantrel keep its configurations and databases?"), std::string::npos) << body;
    EXPECT_NE(body.find("In its data directory"), std::string::npos) << body;
    EXPECT_NE(body.find("VORIVIREZIREVAVDIR"), std::string::npos) << body;
    // Asking for an entry also leaves its name in this language variable, so the variable changes
    // with the next entry asked for.
    EXPECT_EQ(std::string(get_language_variable(ctx.t, "FAQPAGENAME").view()), "datadir");
}

// Every page of the built-in documentation that the contents link to has a body of its own.
TEST(DocsText, ContentsLinkOnlyToWrittenPages) {
    test_context ctx;
    for (const char* page : {"toc", "installation", "using", "commandline", "configfiles", "options", "faq"}) {
        const std::string body = shown(ctx.t, docs_page_text(ctx.t, page, false));
        // An undefined page gives back its own name as its body, so a body equal to the name means
        // that no text was written.
        EXPECT_NE(body, page) << page;
        // A brace left after expansion is a token that was not resolved.
        EXPECT_EQ(body.find('{'), std::string::npos) << page << ": " << body;
    }
}

// The visible words of an expanded page: tags dropped, white space folded.
std::string visible_text(const std::string& html) {
    // Tags leave no space behind, so "one<br>two" gives "onetwo", while "<p> Hi\n <b>you</b>"
    // gives "Hi you": the blank before Hi is dropped because nothing precedes it, and the line
    // break and blank after it fold into one.
    std::string out;
    bool in_tag = false;
    for (char c : html) {
        // The opening bracket sets the flag before the test below and the closing bracket clears
        // it after, so neither bracket reaches the output.
        if (c == '<') in_tag = true;
        if (!in_tag) {
            // The cast matters for bytes above 127: where char is signed they would be negative,
            // and isspace is undefined for those.
            const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
            if (!blank || (!out.empty() && out.back() != ' ')) out += blank ? ' ' : c;
        }
        if (c == '>') in_tag = false;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string lower(std::string text) {
    // The same cast as in visible_text keeps bytes above 127 within the range that tolower
    // accepts.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The names after `prefix` of the module's variables, in lower case.
std::vector<std::string> defined_names(thread_struct* t, const char* prefix) {
    std::vector<std::string> names;
    // The prefix is cut off by length, which relies on each listed name starting with it: for
    // "FAQ_TITLE_" ten characters go, so FAQ_TITLE_Y2K would give y2k. Lower case makes the names
    // comparable with the lists below.
    for (const sstring& name : language_variable_names(t, prefix))
        names.push_back(lower(std::string(name.view().substr(std::string_view(prefix).size()))));
    return names;
}

bool defined(thread_struct* t, const std::string& name) { return language_variable_exists(t, name.c_str()); }

// Pages that the contents, the help links of the option table and the report pages, and other
// pages name; each must be written.
const char* const linked_pages[] = {
    "toc",          "installation",  "adminmenu",  "configpage", "sdinfo",       "webservers",    "scheduling",
    "languagemodules", "using",      "poweruse",   "statspages", "commandline",  "troubleshooting", "configfiles",
    "multipleusers", "options",      "pathnames",  "filters",    "xref",         "hierarchies",   "database",
    "dbdetail",     "logfiles",      "regexp",     "security",   "resources",    "screeninfo",    "customformats",
    "logformats",   "handconfig",    "password",   "permissions", "rewriterules", "all",          "webstarv",
    "faq",          "credits",       "licenses",
};

// FAQ entries that the report pages link to from their tables, and entries named elsewhere.
const char* const linked_entries[] = {"visitorsums",  "dnslookup",   "zoomfarther", "pageparameters",
                                      "parenthesizedomitted", "datatypes", "y2k", "datadir"};

// Checks in both directions: each page in the link list must have a title, and each page with a
// title must have a real text.
TEST(DocsContent, EveryPageIsWritten) {
    docs_context ctx;
    thread_struct* t = ctx.t;
    const std::vector<std::string> pages = defined_names(t, "DOCS_PAGE_TITLE_");
    for (const char* page : linked_pages)
        EXPECT_NE(std::find(pages.begin(), pages.end(), page), pages.end()) << "no title for page " << page;
    // The loop follows the titles the module defines, not the list above, so a newly added page is
    // checked even when nobody lists it.
    for (const std::string& page : pages) {
        ASSERT_TRUE(defined(t, "DOCS_PAGE_CONTENTS_" + page)) << "page " << page << " has a title but no text";
        const std::string title = shown(t, docs_page_text(t, page.c_str(), true));
        const std::string body = shown(t, docs_page_text(t, page.c_str(), false));
        ASSERT_FALSE(t->error_flag) << page << ": " << error_message_text(t).text();
        // Measuring the visible words keeps tags from counting towards the minimum length below.
        const std::string text = visible_text(body);
        EXPECT_NE(lower(text), page) << "placeholder text of page " << page;
        EXPECT_NE(text, title) << "page " << page << " holds only its title";
        // A real page says something: a few sentences at least.
        EXPECT_GE(text.size(), 150u) << "page " << page << ": " << text;
        EXPECT_EQ(body.find('{'), std::string::npos) << page << ": unexpanded markup";
        // An undefined FAQ title is shown as FAQ_TITLE_ and the entry's name, so that prefix in
        // the visible text gives away a link to an entry that does not exist.
        EXPECT_EQ(text.find("FAQ_TITLE_"), std::string::npos) << page << ": a link to a missing FAQ entry";
    }
}

TEST(DocsContent, EveryFaqEntryIsWritten) {
    test_context ctx;
    thread_struct* t = ctx.t;
    const std::vector<std::string> entries = defined_names(t, "FAQ_TITLE_");
    for (const char* entry : linked_entries)
        EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << "no FAQ entry " << entry;
    // The parts are checked one by one before the assembled page, so a failure names the variable
    // at fault and not just the entry.
    for (const std::string& entry : entries) {
        for (const char* part : {"FAQ_QUESTION_", "FAQ_SHORT_ANSWER_", "FAQ_LONG_ANSWER_"}) {
            const std::string name = part + entry;
            ASSERT_TRUE(defined(t, name)) << name;
            const std::string text = visible_text(shown(t, get_language_variable(t, name.c_str())));
            ASSERT_FALSE(t->error_flag) << name << ": " << error_message_text(t).text();
            EXPECT_NE(lower(text), entry) << "placeholder " << name;
            // Two characters are enough for a question or a short answer, so that "No" passes; a
            // long answer needs 80.
            EXPECT_GE(text.size(), std::string_view(part) == "FAQ_LONG_ANSWER_" ? 80u : 2u) << name << ": " << text;
        }
        const std::string page = shown(t, faq_page_text(t, entry.c_str(), false));
        ASSERT_FALSE(t->error_flag) << entry << ": " << error_message_text(t).text();
        EXPECT_EQ(page.find('{'), std::string::npos) << entry;
        // A part that is not defined would leave its variable name in the page.
        EXPECT_EQ(page.find("FAQ_"), std::string::npos) << entry << ": " << page;
    }
}

// Every link in any text of the language modules names a page, an FAQ entry, a category or an
// option that exists: a broken one would show its raw name to the reader.
TEST(DocsContent, EveryLinkResolves) {
    docs_context ctx;
    thread_struct* t = ctx.t;
    // "all" is accepted in links although it is not among the numbered categories, so it is put in
    // by hand.
    std::set<std::string> categories = {"all"};
    // Categories are numbered from 1, and the count itself is the last valid number.
    for (int32_t i = 1; i <= option_category_count; ++i) categories.insert(option_category_word(i));
    size_t links = 0;
    for (const sstring& variable : language_variable_names(t, "")) {
        if (variable.view().find("_RULE_") != std::string_view::npos) continue;  // patterns, never shown
        if (variable.view() == "COMMAND_LINE_HELP") continue;  // the terminal's usage line: brackets as they stand
        // The raw value is searched, not the expanded text, because the links have to be found
        // while they are still in square brackets.
        const std::string value(get_language_variable(t, variable.text()).view());
        int braces = 0;  // square brackets inside a token are plain text
        for (size_t open = 0; open < value.size(); ++open) {
            // Counts how deep the position is inside tokens. In "{A [b]}[c]" the first bracket is
            // met at depth 1 and skipped, the closing brace brings the depth back to 0, and c is
            // taken as a link. A stray closing brace does not take the depth below 0.
            if (value[open] == '{') ++braces;
            if (value[open] == '}' && braces > 0) --braces;
            if (value[open] != '[' || braces > 0) continue;
            const size_t close = value.find(']', open);
            ASSERT_NE(close, std::string::npos) << variable.text() << ": unclosed link";
            // For "[docs-toc]" at position 0 the closing bracket is at 9, so 8 characters are
            // taken from position 1: "docs-toc". The branches below then cut the prefix, five
            // characters for "docs-" and four for "faq-" or "cat-".
            const std::string link = value.substr(open + 1, close - open - 1);
            if (link.find('{') != std::string::npos) continue;  // made when shown, such as an entry's own link
            ++links;
            const std::string where = std::string(variable.text()) + ": [" + link + "]";
            if (link.starts_with("docs-"))
                EXPECT_TRUE(defined(t, "DOCS_PAGE_CONTENTS_" + link.substr(5))) << where;
            else if (link.starts_with("faq-"))
                EXPECT_TRUE(defined(t, "FAQ_TITLE_" + link.substr(4))) << where;
            else if (link.starts_with("cat-"))
                EXPECT_TRUE(categories.count(link.substr(4))) << where;
            else
                EXPECT_TRUE(find_option(t, link.c_str()) || find_option_by_shortcut(t, link.c_str())) << where;
        }
    }
    // A scan that found no links would pass every check above, so a minimum number is required.
    EXPECT_GT(links, 100u);
}

// A search for a word that runs through the documentation finds several pages.
TEST(DocsContent, CommonWordsAreFoundOnSeveralPages) {
    for (const char* word : {"filter", "password", "DNS", "database"}) {
        // Each search ends with an error pending on the thread, so every word gets a fresh
        // context.
        docs_context ctx;
        ctx.globals.program_name = "vantrel6";
        captured_answer answer(ctx.t);
        docs_search_page(ctx.t, word);
        // A page that was sent in full ends by raising the quiet exit, so a pending error of that
        // kind is the sign of success here.
        ASSERT_TRUE(error_is_quiet_exit(ctx.t)) << word << ": " << error_message_text(ctx.t).text();
        const std::string page = answer.text();
        size_t pages = 0, entries = 0;
        // Counts links, not distinct pages. Moving one character on after a match keeps find from
        // returning the same place again.
        for (size_t at = 0; (at = page.find("?ho+docs-", at)) != std::string::npos; ++at) ++pages;
        for (size_t at = 0; (at = page.find("?ho+faq-", at)) != std::string::npos; ++at) ++entries;
        EXPECT_GE(pages, 3u) << word;
        EXPECT_GE(entries, 2u) << word;
    }
}

TEST(DocsHeader, TabFollowsHelpOn) {
    struct Case {
        const char* help_on;
        const char* want_tab;
    };
    const Case cases[] = {
        {"faq-y2k", "FAQ"},       {"docs-faq", "FAQ"},
        {"docs-regexp", "TOC"},   {"p", "previous"},  // an option keeps the tab it had
        {"cat-all", "previous"},
    };
    for (const Case& c : cases) {
        docs_context ctx;
        ctx.config.help_on = c.help_on;
        // A known starting value makes it visible when the header leaves the tab alone.
        set_language_variable(ctx.t, "DOCS_TAB", "previous");
        captured_page page(ctx.t);
        docs_page_header(ctx.t, sstring("Some Title"), true);
        ASSERT_FALSE(ctx.t->error_flag) << c.help_on << ": " << error_message_text(ctx.t).text();
        EXPECT_EQ(std::string(get_language_variable(ctx.t, "DOCS_TAB").view()), c.want_tab) << c.help_on;
        EXPECT_NE(page.text().find("<h1>Some Title</h1>"), std::string::npos) << page.text();
        EXPECT_NE(page.text().find("name=searchdocstext"), std::string::npos) << page.text();
        // A leftover DOCS_ name would be a template variable that was not resolved.
        EXPECT_EQ(page.text().find("DOCS_"), std::string::npos) << page.text();
    }
}

TEST(DocsHeader, ShortAndAllDocumentationForms) {
    docs_context ctx;
    {
        // The block ends this capture, which clears the context's page buffer pointer, before the
        // next capture sets it.
        captured_page page(ctx.t);
        // With the last argument false the title is not written at all, just the end of the form
        // and a paragraph.
        docs_page_header(ctx.t, sstring("T"), false);
        EXPECT_EQ(page.text(), "</form>\n<p>\n");
    }
    // When the whole documentation is written as one text, each page head shrinks to a rule and a
    // heading, without the search box. The title still goes through expansion.
    ctx.t->all_documentation = true;
    captured_page page(ctx.t);
    docs_page_header(ctx.t, sstring("Using {PRODUCT_NAME}"), true);
    EXPECT_EQ(page.text(), "<hr>\n<h1>Using Vantrel</h1>\n</form>\n<p>\n");
}

struct search_case {
    const char* what;
    const char* text;
    // Pieces that must occur in the answer, and pieces that must not.
    std::vector<const char*> present, absent;
};

TEST(DocsSearch, ResultsPage) {
    const search_case cases[] = {
        {"a phrase in a page and an FAQ entry, any case",
         "VORIVIREZIREVAVDIR",
         {"occurrences of \"VORIVIREZIREVAVDIR\"", "?ho+docs-installation\"", "?ho+faq-datadir\"",
          "<tr><th>Kind</th>"},
         {"No page mentions"}},
        {"nothing found, the text shown escaped",
         "zzqx \"quoted\"",
         {"No page mentions \"zzqx &quot;quoted&quot;\"."},
         {"<tr><th>"}},
        {"a text with braces is shown, never expanded",
         "{PRODUCT_NAME}zzqx",
         {"No page mentions \"{PRODUCT_NAME}zzqx\"."},
         {"Vantrelzzqx"}},
        {"a text with < is never shown",
         "<script>zzqx",
         {"No page mentions the text you searched for."},
         {"<script>", "&lt;script"}},
    };
    for (const search_case& c : cases) {
        docs_context ctx;
        ctx.globals.program_name = "vantrel6";
        captured_answer answer(ctx.t);
        docs_search_page(ctx.t, c.text);
        ASSERT_TRUE(error_is_quiet_exit(ctx.t)) << c.what << ": " << error_message_text(ctx.t).text();
        const std::string page = answer.text();
        for (const char* want : c.present) EXPECT_NE(page.find(want), std::string::npos) << c.what << ": " << want;
        for (const char* not_want : c.absent)
            EXPECT_EQ(page.find(not_want), std::string::npos) << c.what << ": " << not_want;
        // The table heading may appear once for the whole result, not once per row or per kind; a
        // search without results has none.
        size_t headings = 0;
        for (size_t at = 0; (at = page.find("<tr><th>", at)) != std::string::npos; ++at) ++headings;
        EXPECT_LE(headings, 1u) << c.what;
        // Both pointers must be cleared when the search ends, or later output through these
        // globals would go to a buffer that belongs to a finished search.
        EXPECT_EQ(ctx.globals.control->search_page_buffer, nullptr);
        EXPECT_EQ(ctx.globals.current_page_buffer, nullptr);
    }
}

// The page is built whole before anything is sent: a failure part-way sends nothing.
TEST(DocsSearch, FailurePartWaySendsNothing) {
    docs_context ctx;
    captured_answer answer(ctx.t);
    // A search row template that recurses forever makes the writers fail after the page head.
    set_language_markup_variable(ctx.t, "PAGE_TYPE", "{PAGE_TYPE}");
    // This word has results, as the test above shows, so rows are written and the broken template
    // is reached.
    docs_search_page(ctx.t, "vorivirezirevavdir");
    EXPECT_TRUE(ctx.t->error_flag);
    // The pending error must be the real failure, not the quiet exit that ends a finished page.
    EXPECT_FALSE(error_is_quiet_exit(ctx.t));
    EXPECT_EQ(answer.text(), "");
    // The buffer pointer is cleared on the failing path as well.
    EXPECT_EQ(ctx.globals.current_page_buffer, nullptr);
}

}  // namespace
