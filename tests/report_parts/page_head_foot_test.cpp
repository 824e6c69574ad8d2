// The head of report pages: the plain prologue byte for byte, configured header texts and
// files, and the page frame cut from an outside command's output (run without a shell, once
// per task).
#include "report_parts/page_head_foot.h"

#include "core/text_formats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/scratch_directory.h"
#include "report_fixture.h"
#include "report_pages/report_pages_state.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/services.h"

namespace {

// Expected byte for byte, line ends included. The plain prologue has it just before the closing
// head tag, while a page frame gets the same block in front of its opening head tag.
const std::string page_script =
    "<script type=\"text/javascript\">\n"
    "<!--\n"
    "function editFilters() {\n"
    "  document.pageForm.cgionly_editFilters.value = true;\n"
    "  document.pageForm.cgionly_scriptsubmit.value = true;\n"
    "  document.pageForm.submit();\n"
    "}\n"
    "function clearAllFilters() {\n"
    "  document.pageForm.cgionly_clearAllFilters.value = true;\n"
    "  document.pageForm.cgionly_scriptsubmit.value = true;\n"
    "  document.pageForm.submit();\n"
    "}\n"
    "function editSessionFilters() {\n"
    "  document.pageForm.cgionly_editSessionFilters.value = true;\n"
    "  document.pageForm.cgionly_scriptsubmit.value = true;\n"
    "  document.pageForm.submit();\n"
    "}\n"
    "function clearAllSessionFilters() {\n"
    "  document.pageForm.cgionly_clearAllSessionFilters.value = true;\n"
    "  document.pageForm.cgionly_scriptsubmit.value = true;\n"
    "  document.pageForm.submit();\n"
    "}\n"
    "function docsLink(url) {\n"
    "  w = window.open(url, 'vantrel_docs');\n"
    "  w.focus();\n"
    "}\n"
    "//-->\n"
    "</script>\n";

// The last piece write_page_header puts out, after any configured header. Its absence therefore
// shows that the head was broken off early.
const std::string link_style =
    "<style type=\"text/css\">\n<!--\na{text-decoration:none}\n//-->\n</style>\n";

// Gives each test its own scratch directory, so the run counter of one frame script cannot leak
// into another test or table row.
struct head_fixture : report_fixture {
    scratch_directory scratch;
    head_fixture() {
        c.config_name = "site";
        c.statistics_page_background_color = rgb_color{255, 255, 255};
    }
    // A frame command: a small script that counts its runs and prints the given output.
    void frame_script(const std::string& output) {
        // The first script line appends one line to the runs file. The second prints through the
        // %s format, so percent signs and backslashes in the output survive and no line end is
        // added. The output sits between single quotes and must not contain one itself.
        put_file(scratch / "frame.sh", "echo run >> '" + (scratch / "runs") + "'\nprintf '%s' '" + output + "'\n");
        c.page_frame_command = sstring(std::string_view("/bin/sh " + (scratch / "frame.sh")));
    }
    // Each run appended exactly one line, so the number of line ends is the number of runs.
    int runs() {
        const std::string text = file_bytes(scratch / "runs");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST(PageHead, PlainPrologueIsWrittenExactly) {
    head_fixture f;
    write_page_header(f.t, nullptr);
    ASSERT_FALSE(f.t->error_flag) << f.take_error();
    // With neither a frame command nor a header configured, the whole page is compared: document
    // type, title, script, body tag and link style, in that order.
    EXPECT_EQ(f.take_page(),
              "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n"
              "<title>Vantrel Statistics: site</title>\n" +
                  page_script + "</head>\n<body bgcolor=\"#ffffff\">\n" + link_style);
}

TEST(PageHead, BackgroundColourAndEscapedConfigurationName) {
    head_fixture f;
    f.c.config_name = "a<b>&\"c";
    // The blue part is below 0x10 on purpose: it must come out as 0f, since a dropped leading zero
    // would give a five-digit colour.
    f.c.statistics_page_background_color = rgb_color{0x12, 0xab, 0x0f};
    write_page_header(f.t, nullptr);
    const std::string page = f.take_page();
    EXPECT_NE(page.find("<title>Vantrel Statistics: a&lt;b&gt;&amp;&quot;c</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<body bgcolor=\"#12ab0f\">\n"), std::string::npos) << page;
}

TEST(PageHead, HeaderTextAndFileExpandedOnlyWhenAsked) {
    struct Case {
        const char* what;
        bool expand;
        const char* want;
    };
    const Case cases[] = {
        {"as written", false, "<b>{PRODUCT_NAME}</b>\nfile {PRODUCT_NAME}\n"},
        {"expanded", true, "<b>Vantrel</b>\nfile Vantrel\n"},
    };
    for (const Case& each : cases) {
        head_fixture f;
        // The same placeholder stands in the header text and in the header file, so one setting is
        // seen to govern both.
        put_file(f.scratch / "head.html", "file {PRODUCT_NAME}\n");
        f.c.page_header = "<b>{PRODUCT_NAME}</b>\n";
        f.c.page_header_file = sstring(std::string_view(f.scratch / "head.html"));
        f.c.preprocess_headers_and_footers = each.expand;
        write_page_header(f.t, nullptr);
        ASSERT_FALSE(f.t->error_flag) << each.what << f.take_error();
        const std::string page = f.take_page();
        const std::string after_body = page.substr(page.find("<body"));
        // Skips to the line after the body tag. From there the configured text comes first, then
        // the file, then the link style that closes the head.
        EXPECT_EQ(after_body.substr(after_body.find('\n') + 1), std::string(each.want) + link_style) << each.what;
    }
}

TEST(PageHead, UnreadableHeaderFileEndsTheHead) {
    head_fixture f;
    f.c.page_header_file = sstring(std::string_view(f.scratch / "missing.html"));
    write_page_header(f.t, nullptr);
    EXPECT_TRUE(f.t->error_flag);
    // The error must stop the writer at the failed file. What was already written before it may
    // remain in the page, so only the missing style is checked.
    EXPECT_EQ(f.take_page().find("<style"), std::string::npos) << "nothing after the failed file";
}

TEST(PageFrame, OutputIsCutAtHeadTagAndTokenAndTheCommandRunsOncePerTask) {
    head_fixture f;
    f.frame_script("<html><HEAD><title>T</title>[[[STATISTICS]]]<p>foot</p></html>");
    f.c.page_header = "<p>own header</p>";
    write_page_header(f.t, nullptr);
    ASSERT_FALSE(f.t->error_flag) << f.take_error();
    // The script goes in front of the head tag, which is found in capitals too. The token is
    // replaced by the configured header and the link style, and what follows the token is kept as
    // the footer instead of being written now.
    const std::string want = "<html>" + page_script + "<HEAD><title>T</title><p>own header</p>" + link_style;
    EXPECT_EQ(f.take_page(), want);
    EXPECT_EQ(f.ctx.globals.report_parts->page_frame_footer, "<p>foot</p></html>");

    // The first call left the cut sections in the task's state, so this one writes the same head
    // while the run count stays at 1.
    write_page_header(f.t, nullptr);
    EXPECT_EQ(f.take_page(), want) << "the second page reuses the sections";
    EXPECT_EQ(f.runs(), 1);
}

TEST(PageFrame, BadOutputIsRefusedAndTriedAgainNextTime) {
    struct Case {
        const char* what;
        const char* output;
        const char* error;
    };
    // An empty error means the output is accepted. The head tag is recognised in all small letters
    // or all capitals but not in mixed case, and it must come before the token, because the middle
    // section is the text between the two.
    const Case cases[] = {
        {"no token", "<html><head></head></html>", "{ERROR_NO_PAGE_FRAME_TOKEN}"},
        {"other token form accepted", "<head>[[[VANTREL-STATISTICS]]]", ""},
        {"head tag in mixed case", "<hEaD>[[[STATISTICS]]]", "{ERROR_NO_PAGE_FRAME_HEAD_TAG}"},
        {"token before the head tag", "[[[STATISTICS]]]<head>", "{ERROR_INTERNAL_MISC}"},
    };
    for (const Case& each : cases) {
        head_fixture f;
        f.frame_script(each.output);
        run_page_frame_command(f.t);
        EXPECT_EQ(f.take_error(), each.error) << each.what;
        // The first character of an empty string is the terminating zero, so the frame must count
        // as made exactly in the rows without an error.
        EXPECT_EQ(f.ctx.globals.report_parts->page_frame_made, *each.error == 0) << each.what;
        // The direct call above was the first run. As the failure left page_frame_made false, the
        // next head starts the command again, which makes two.
        if (*each.error) {
            write_page_header(f.t, nullptr);
            f.take_error();
            EXPECT_EQ(f.runs(), 2) << each.what << ": a failed frame is made again by the next head";
        }
    }
}

TEST(PageFrame, LongOutputArrivesWhole) {
    head_fixture f;
    const std::string filler(20000, 'x');
    f.frame_script("<head>" + filler + "[[[STATISTICS]]]end");
    run_page_frame_command(f.t);
    ASSERT_FALSE(f.t->error_flag) << f.take_error();
    // The middle section starts with the head tag itself and ends just before the token. All 20000
    // filler characters have to be in it, so losing a part of the output at any point shows up
    // here.
    EXPECT_EQ(f.ctx.globals.report_parts->page_frame_middle, "<head>" + filler);
    EXPECT_EQ(f.ctx.globals.report_parts->page_frame_footer, "end");
}

TEST(PageFrame, CommandRunsWithoutAShell) {
    head_fixture f;
    const std::string marker = f.scratch / "made-by-shell";
    // A shell would end the echo command at the semicolon and run touch. Split into plain words,
    // everything after echo is an argument that it prints back, so the text after the token, with
    // the line end echo adds, becomes the footer and the marker file never appears.
    f.c.page_frame_command = sstring(std::string_view("echo <head>[[[STATISTICS]]] ; touch " + marker));
    run_page_frame_command(f.t);
    ASSERT_FALSE(f.t->error_flag) << f.take_error();
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(f.ctx.globals.report_parts->page_frame_footer, " ; touch " + marker + "\n");
}

TEST(PageFrame, MissingProgramRaisesExecuteError) {
    head_fixture f;
    // The program does not exist, so starting it fails before there is any output to cut. The
    // frame stays unmade.
    f.c.page_frame_command = sstring(std::string_view(f.scratch / "no-such-program"));
    run_page_frame_command(f.t);
    EXPECT_EQ(f.take_error(), "{ERROR_EXECUTE_COMMAND}");
    EXPECT_FALSE(f.ctx.globals.report_parts->page_frame_made);
}

TEST(PageFrame, CommandWordsHonourQuotes) {
    struct Case {
        const char* command;
        std::vector<std::string> want;
    };
    // Runs of blanks separate words, and quotes group them without becoming part of them. A
    // backslash keeps a blank in its word and, between double quotes, a quote or a backslash.
    // Adjoining pieces join, so x""y is xy, while '' alone is an empty word. Shell operators are
    // ordinary characters, and an empty command has no words.
    const Case cases[] = {
        {"  a  b\tc ", {"a", "b", "c"}},
        {"prog \"two words\" 'single \"kept\"'", {"prog", "two words", "single \"kept\""}},
        {"a\\ b \"q\\\"x\\\\\"", {"a b", "q\"x\\"}},
        {"x\"\"y ''", {"xy", ""}},
        {"; | $(rm) `x`", {";", "|", "$(rm)", "`x`"}},
        {"", {}},
    };
    for (const Case& each : cases) EXPECT_EQ(split_command_words(each.command), each.want) << each.command;
}

}  // namespace
