// Documentation and FAQ texts, the documentation page head and the documentation search page.
#include "config/docs.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config_types.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "core/error_trace.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/test_context.h"
#include "webui/webui_state.h"

namespace {

// A context with the option table, which the page head's server paths read.
struct docs_context : test_context {
    docs_context() { define_all_options(t); }
};

std::string shown(thread_struct* t, const sstring& markup) {
    return std::string(expand_markup_string(t, markup).view());
}

// Collects page output in a buffer for the life of the object.
struct captured_page {
    explicit captured_page(thread_struct* t) : buffer(t, 100), g(t->globals) { g->current_page_buffer = &buffer; }
    ~captured_page() { g->current_page_buffer = nullptr; }
    std::string text() const { return buffer.text(); }
    page_buffer buffer;
    globals_struct* g;
};

// Collects what goes to the client once the page buffer is cleared (as in a request child).
struct captured_answer {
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
    EXPECT_EQ(std::string(get_language_variable(ctx.t, "FAQPAGENAME").view()), "datadir");
}

// Every page of the built-in documentation that the contents link to has a body of its own.
TEST(DocsText, ContentsLinkOnlyToWrittenPages) {
    test_context ctx;
    for (const char* page : {"toc", "installation", "using", "commandline", "configfiles", "options", "faq"}) {
        const std::string body = shown(ctx.t, docs_page_text(ctx.t, page, false));
        EXPECT_NE(body, page) << page;
        EXPECT_EQ(body.find('{'), std::string::npos) << page << ": " << body;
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
        set_language_variable(ctx.t, "DOCS_TAB", "previous");
        captured_page page(ctx.t);
        docs_page_header(ctx.t, sstring("Some Title"), true);
        ASSERT_FALSE(ctx.t->error_flag) << c.help_on << ": " << error_message_text(ctx.t).text();
        EXPECT_EQ(std::string(get_language_variable(ctx.t, "DOCS_TAB").view()), c.want_tab) << c.help_on;
        EXPECT_NE(page.text().find("<h1>Some Title</h1>"), std::string::npos) << page.text();
        EXPECT_NE(page.text().find("name=searchdocstext"), std::string::npos) << page.text();
        EXPECT_EQ(page.text().find("DOCS_"), std::string::npos) << page.text();
    }
}

TEST(DocsHeader, ShortAndAllDocumentationForms) {
    docs_context ctx;
    {
        captured_page page(ctx.t);
        docs_page_header(ctx.t, sstring("T"), false);
        EXPECT_EQ(page.text(), "</form>\n<p>\n");
    }
    ctx.t->all_documentation = true;
    captured_page page(ctx.t);
    docs_page_header(ctx.t, sstring("Using {PRODUCT_NAME}"), true);
    EXPECT_EQ(page.text(), "<hr>\n<h1>Using Vantrel</h1>\n</form>\n<p>\n");
}

struct search_case {
    const char* what;
    const char* text;
    std::vector<const char*> present, absent;
};

TEST(DocsSearch, ResultsPage) {
    const search_case cases[] = {
        {"a phrase in a page and an FAQ entry, any case",
         "VORIVIREZIREVAVDIR",
         {"Found 2 occurrences of \"VORIVIREZIREVAVDIR\"", "?ho+docs-installation\"", "?ho+faq-datadir\"",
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
        size_t headings = 0;
        for (size_t at = 0; (at = page.find("<tr><th>", at)) != std::string::npos; ++at) ++headings;
        EXPECT_LE(headings, 1u) << c.what;
        EXPECT_EQ(ctx.globals.webui->search_page_buffer, nullptr);
        EXPECT_EQ(ctx.globals.current_page_buffer, nullptr);
    }
}

// The page is built whole before anything is sent: a failure part-way sends nothing.
TEST(DocsSearch, FailurePartWaySendsNothing) {
    docs_context ctx;
    captured_answer answer(ctx.t);
    // A search row template that recurses forever makes the writers fail after the page head.
    set_language_markup_variable(ctx.t, "PAGE_TYPE", "{PAGE_TYPE}");
    docs_search_page(ctx.t, "vorivirezirevavdir");
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_FALSE(error_is_quiet_exit(ctx.t));
    EXPECT_EQ(answer.text(), "");
    EXPECT_EQ(ctx.globals.current_page_buffer, nullptr);
}

}  // namespace
