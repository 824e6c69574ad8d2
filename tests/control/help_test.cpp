// Help pages: the command-line help of options, categories and the whole documentation as a user
// runs it, and the option pages and search rows of the web interface.
#include "control/help_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_types.h"
#include "config/default_config.h"
#include "config/docs.h"
#include "config/language_module.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "control/run_program.h"
#include "core/test_context.h"

namespace {

// Counts matches that do not overlap: each hit moves the search on by the needle's length, so "aa"
// is found twice in "aaaa", not three times. The needle must not be empty, because the step would
// then be zero and the loop would not end.
size_t count_of(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size()) ++count;
    return count;
}

// The page is the same for the four spellings, so what is expected is fixed text and does not
// depend on the word typed.
TEST(HelpCommandLine, OptionHelpPrintsItsFourBlocks) {
    program_sandbox box;
    // Shortcut, long name, other case and a leading hyphen all name the option.
    for (const char* word : {"ho", "help_on", "HELP_ON", "-ho"}) {
        const program_result result = box.run({"-ho", word});
        EXPECT_EQ(result.exit_code, 0) << word << result.out << result.err;
        EXPECT_NE(result.out.find("Command:  help_on\n"), std::string::npos) << word << result.out;
        EXPECT_NE(result.out.find("Shortcut: ho\n"), std::string::npos) << word << result.out;
        // Checked only up to the opening brace, so the list of values that follows can change
        // without breaking the test.
        EXPECT_NE(result.out.find("Format:   help_on {"), std::string::npos) << word << result.out;
        // The newline in front of the word pins it to the start of a line, so the same text in the
        // middle of another line does not count.
        EXPECT_NE(result.out.find("\nPurpose:  The documentation to show: docs- and a page name"), std::string::npos)
            << word << result.out;
        EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << word << result.out;
    }
}

// What a user types first answers on standard output and succeeds.
TEST(HelpCommandLine, HelpAndVersionAnswerOnStandardOutput) {
    program_sandbox box;
    struct Case {
        const char* word;
        bool usage;
    };
    const Case cases[] = {{"-h", true}, {"--help", true}, {"--version", false}};
    for (const Case& c : cases) {
        const program_result result = box.run({c.word});
        EXPECT_EQ(result.exit_code, 0) << c.word << result.out << result.err;
        // A backward search from position 0 can match only at position 0, so this asks whether the
        // output starts with the product name, not whether it contains it.
        EXPECT_EQ(result.out.rfind("Vantrel ", 0), 0u) << c.word << result.out;
        // Comparing two truth values checks both directions: the two help words must show the
        // usage line and the version word must not.
        EXPECT_EQ(result.out.find("Usage: ") != std::string::npos, c.usage) << c.word << result.out;
        EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << c.word << result.out;
        EXPECT_EQ(result.err.find("ERROR"), std::string::npos) << c.word << result.err;
    }
    const std::string help = box.run({"--help"}).out;
    EXPECT_NE(help.find("-rfcf NAME"), std::string::npos);
    // The usage line reads as typed: no markup left over from the language text.
    EXPECT_NE(help.find("Usage: vantrel6 -rfcf CONFIGURATION -cm ACTION"), std::string::npos) << help;
    EXPECT_EQ(help.find("\"\""), std::string::npos) << help;
}

TEST(HelpCommandLine, UnknownWordsAreErrorsShownAsTyped) {
    program_sandbox box;
    // One unknown word for each kind of name: an option, a category, a documentation page and a
    // question. The last one carries angle brackets, so a message that escaped them as HTML would
    // no longer contain the word as typed and the test would fail.
    for (const char* word : {"nosuchoption", "cat-nosuchcategory", "docs-nosuch", "faq-nosuch", "docs-x<b>"}) {
        const program_result result = box.run({"-ho", word});
        EXPECT_NE(result.exit_code, 0) << word;
        EXPECT_NE(result.err.find(std::string("There is no help page, category or option named ") + word),
                  std::string::npos)
            << word << result.out << result.err;
        // The error has to be noticed before output starts; even the head of a page on standard
        // output would fail here.
        EXPECT_EQ(result.out, "") << word << ": no page";
    }
}

TEST(HelpCommandLine, TheFaqPageLinksEachQuestionToItsAnswerBelow) {
    program_sandbox box;
    const program_result result = box.run({"-ho", "docs-faq"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string& page = result.out;
    EXPECT_NE(page.find("<li><a href=\"#faq-whatis\">What Vantrel Is</a></li>"), std::string::npos) << page.substr(0, 2000);
    size_t links = 0;
    // The position is moved in the body and the links are counted in the loop's own step. Adding
    // 7, the length of the searched text, puts the position on the first letter of the target,
    // which runs up to the next quotation mark. For href="#faq-whatis" the target is faq-whatis.
    for (size_t at = 0; (at = page.find("href=\"#", at)) != std::string::npos; ++links) {
        at += 7;
        const std::string target = page.substr(at, page.find('"', at) - at);
        // The anchor is searched from the start of the page, since the position reached so far
        // belongs to the links.
        const size_t anchor = page.find("<a name=\"" + target + "\">");
        EXPECT_NE(anchor, std::string::npos) << target << " has no answer in the page";
        if (anchor != std::string::npos) {
            // An anchor alone is not enough: a heading has to follow it, or the link would lead to
            // a place without an answer.
            EXPECT_NE(page.find("<h1>", anchor), std::string::npos) << target;
        }
    }
    // Without this the loop would pass on a page that has no links at all.
    EXPECT_GT(links, 20u);
    EXPECT_EQ(page.find("<li>\""), std::string::npos) << "a question without its link";
}

TEST(HelpCommandLine, AllCategoriesListEveryOptionButTheObsolete) {
    program_sandbox box;
    const program_result result = box.run({"-ho", "cat-all"});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    const std::string& out = result.out;
    // Category numbers run from 1 to 25 and 25 is the obsolete one, so 24 headings remain. A new
    // category changes this number here and in the test of the whole documentation.
    EXPECT_EQ(count_of(out, "<h2>"), 24u) << out.substr(0, 2000);
    for (const char* heading : {"<h2>Server</h2>", "<h2>Command Line</h2>", "<h2>Internal</h2>"})
        EXPECT_NE(out.find(heading), std::string::npos) << heading;
    EXPECT_EQ(out.find("<h2>Obsolete</h2>"), std::string::npos);
    // The link carries the option's shortcut while its text is the label, so the two are looked up
    // separately and both must be right.
    EXPECT_NE(out.find("?ho+ho\">Help On</a>"), std::string::npos);
    EXPECT_NE(out.find("<td valign=top>-ho {"), std::string::npos);
    // These are the beginnings of language variable names. One of them in the output means that a
    // name was printed where its text belongs.
    EXPECT_EQ(out.find("OPTION_SHORT_DESCRIPTION_"), std::string::npos);
    EXPECT_EQ(out.find("CATEGORY_NAME_"), std::string::npos);
}

TEST(HelpCommandLine, OneCategory) {
    program_sandbox box;
    const program_result result = box.run({"-ho", "cat-commandline"});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    // A category shown alone has its name as the page's main heading; the second-level headings
    // belong to the list of categories, which is why none may appear below.
    EXPECT_NE(result.out.find("<h1>Command Line</h1>"), std::string::npos) << result.out.substr(0, 2000);
    EXPECT_NE(result.out.find("Help On"), std::string::npos);
    EXPECT_EQ(result.out.find("<h2>"), std::string::npos);
}

TEST(HelpCommandLine, AllDocumentationIsOneDocument) {
    program_sandbox box;
    const program_result result = box.run({"-ho", "docs-all"});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    const std::string& out = result.out;
    EXPECT_NE(out.find("<html>\n<head>\n<title>All Documentation</title>"), std::string::npos) << out.substr(0, 300);
    // Each documentation page and FAQ entry under its own heading, their texts expanded.
    for (const char* want : {"<h1>Table of Contents</h1>", "<h1>The Command Line</h1>", "<h1>Using Vantrel</h1>",
                             "<h1>Dates After 1999 and 2038</h1>", "Does Vantrel handle dates after the year 2000",
                             "vantrel6 -ho cat-all", "<h2>Command Line</h2>"})
        EXPECT_NE(out.find(want), std::string::npos) << want;
    EXPECT_EQ(count_of(out, "<h1>Table of Contents</h1>"), 1u);
    // The same 24 category sections as in the list of categories, so the whole documentation
    // contains that list once.
    EXPECT_EQ(count_of(out, "<h2>"), 24u);
    // The one document has no page frames of its own.
    EXPECT_EQ(out.find("searchdocstext"), std::string::npos);
    for (const char* unexpanded : {"{PRODUCT_NAME}", "FAQ_QUESTION_", "FAQ_PAGE", "CATEGORY_NAME_", "DOCS_"})
        EXPECT_EQ(out.find(unexpanded), std::string::npos) << unexpanded;
}

TEST(HelpCommandLine, SinglePagesAndEntries) {
    program_sandbox box;
    struct Case {
        const char* value;
        const char* want;
    };
    const Case cases[] = {
        {"docs-commandline", "<h1>The Command Line</h1>"},
        {"faq-y2k", "Does Vantrel handle dates after the year 2000, and after 2038?"},
    };
    for (const Case& c : cases) {
        const program_result result = box.run({"-ho", c.value});
        EXPECT_EQ(result.exit_code, 0) << c.value << result.err;
        EXPECT_NE(result.out.find(c.want), std::string::npos) << c.value << result.out.substr(0, 1500);
        // The closing tags come last, so finding them shows that the page was written to its end
        // and did not stop after the text looked for.
        EXPECT_NE(result.out.find("</body></html>"), std::string::npos) << c.value;
    }
}

// Web interface: the pages are written through the task's page buffer.
// A request's context over a data directory of its own: the log formats page lists the format
// library, which it writes there.
struct web_context {
    // The order of these members matters. They are initialized from top to bottom, and the buffer
    // needs the task of the context above it.
    test_context ctx;
    page_buffer buffer{ctx.t, 100};
    scratch_directory scratch;
    // Read here, before the constructor's body sets another directory. The setting takes no task,
    // so it is shared by the process and would otherwise reach the tests that run later.
    sstring saved = get_vorivirezirevav_dir();
    web_context() {
        define_all_options(ctx.t);
        load_default_config(ctx.t);
        set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str()));
        ctx.globals.cgi_mode = true;
        ctx.globals.program_name = "vantrel6";
        // From here on page output of this task collects in the buffer, where text() reads it.
        ctx.globals.current_page_buffer = &buffer;
    }
    // This body runs before the members are destroyed, so the page pointer is cleared while the
    // buffer still exists, and the old data directory is back in place before the scratch
    // directory goes away.
    ~web_context() {
        ctx.globals.current_page_buffer = nullptr;
        set_vorivirezirevav_dir(saved);
    }
    std::string text() const { return buffer.text(); }
};

TEST(HelpWeb, OptionPageEndsTheRunQuietly) {
    web_context web;
    help_page(web.ctx.t, "HO");
    // Finishing a page early uses the same error state as a real failure. The flag alone therefore
    // cannot tell them apart, and the message is printed in case it was a failure.
    EXPECT_TRUE(error_is_quiet_exit(web.ctx.t)) << error_message_text(web.ctx.t).text();
    const std::string page = web.text();
    for (const char* want : {"<h1>Help On</h1>", "Name:</b></td><td>help_on</td>", "<td>ho</td>",
                             "<td>Command Line</td>", "Secure:</b></td><td>no</td>", "?ho+cat-commandline\"",
                             "A command-line option"})
        EXPECT_NE(page.find(want), std::string::npos) << want << "\n" << page;
    EXPECT_EQ(page.find("OPTION_"), std::string::npos) << page;
}

TEST(HelpWeb, UnlabelledOptionIsTitledByItsNames) {
    web_context web;
    config_option* option = find_option(web.ctx.t, "help_on");
    ASSERT_NE(option, nullptr);
    // An empty label makes the option count as unlabelled. It is set after the defaults are
    // loaded, which would otherwise supply "Help On".
    set_language_variable(web.ctx.t, "OPTION_LABEL_ho", "");
    // Called directly rather than through help_page, so it returns to the test with the error flag
    // clear instead of ending the run.
    write_option_help(web.ctx.t, option, false);
    ASSERT_FALSE(web.ctx.t->error_flag) << error_message_text(web.ctx.t).text();
    EXPECT_NE(web.text().find("<h1>help_on (ho)</h1>"), std::string::npos) << web.text();
    EXPECT_EQ(web.text().find("{HELP_COMMAND_LINE_NAME}"), std::string::npos);
    EXPECT_EQ(web.text().find("<b>Name:"), std::string::npos) << web.text();
}

TEST(HelpWeb, UnknownOptionIsAnError) {
    web_context web;
    help_page(web.ctx.t, "<nosuch>");
    ASSERT_TRUE(web.ctx.t->error_flag);
    // Needed beside the flag check, because a page that was shown normally would set the flag as
    // well.
    EXPECT_FALSE(error_is_quiet_exit(web.ctx.t));
}

// A search over docs-all gives one row per matching page, entry, option and category, under one
// heading row.
TEST(HelpWeb, SearchRowsForEveryKind) {
    web_context web;
    // The rows go to a buffer of their own, apart from the one that receives pages. That
    // separation lets the test see that the pages stay unwritten.
    page_buffer results(web.ctx.t, 100);
    // The order is fixed: name the buffer for the rows, start the search, ask for the pages, read
    // the number of matches, and only then end the search.
    set_docs_search_results(web.ctx.t, &results);
    start_docs_search(web.ctx.t, "help_on");
    help_page(web.ctx.t, "docs-all");
    const int32_t matches = docs_search_matches(web.ctx.t);
    end_docs_search(web.ctx.t);
    // Unlike the option page above, this call leaves no quiet exit behind while a search is
    // running.
    ASSERT_FALSE(web.ctx.t->error_flag) << error_message_text(web.ctx.t).text();
    const std::string rows = results.text();
    EXPECT_EQ(count_of(rows, "<tr><th>"), 1u) << rows;
    EXPECT_NE(rows.find("?ho+ho\">Help On</a>"), std::string::npos) << rows;
    EXPECT_NE(rows.find("?ho+cat-commandline\">Command Line</a>"), std::string::npos) << rows;
    // A category that does not match must be left out, or the search would merely list everything.
    EXPECT_EQ(rows.find("?ho+cat-global_server\""), std::string::npos) << rows;
    // Each result row opens with a linked cell, so counting those cells gives the number of rows,
    // which must agree with the number the search reports.
    EXPECT_EQ(matches, static_cast<int32_t>(count_of(rows, "<td><a href=")));
    // Nothing of the pages themselves is written while searching.
    EXPECT_EQ(web.text().find("<h1>"), std::string::npos) << web.text().substr(0, 500);
}

}  // namespace
