// The error report as the program assembles it: the task log line, the expanded message on the
// console, the error page of a web request, the error mail, the bug-report pages, and the run's
// output file, in a temporary data directory.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "control/control_state.h"
#include "control/error_page.h"
#include "control/run_output.h"
#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/error_report_fixture.h"
#include "core/test_context.h"
#include "webui/webui_state.h"

namespace {

// RAISE records an error on the task and report_error both shows it and clears it. The test
// follows one error to the console and to the IPC/Errors file and checks that the token was
// replaced by its text, with the file name filled in.
TEST(ErrorReport, TheConsoleIsStandardErrorWithTheExpandedMessageAndTrace) {
    data_directory data;
    test_context ctx;
    captured_stream out(std::cout), err(std::cerr);
    RAISE(ctx.t, "{ERROR_READ_FILE}", "/no/such/file");
    report_error(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
    const std::string shown = err.text();
    EXPECT_NE(shown.find("Unable to read file /no/such/file"), std::string::npos) << shown;
    // The second search starts one character after the first match, so npos means that the message
    // occurs once. Were it also repeated within the trace, this would find it.
    EXPECT_EQ(shown.find("Unable to read file", shown.find("Unable to read file") + 1), std::string::npos)
        << "the message once: " << shown;
    EXPECT_EQ(shown.find("{ERROR_READ_FILE}"), std::string::npos);
    EXPECT_NE(shown.find("error_report_test.cpp:"), std::string::npos) << shown;
    EXPECT_EQ(out.text(), "") << "standard output carries only what a run was asked for";
    // The file has to begin with the message as a line of its own: a match anywhere but at
    // position 0 does not count.
    EXPECT_EQ(data.file("IPC/Errors").rfind("Unable to read file /no/such/file\n", 0), 0u);
}

// The values set on the context before the error are the ones the log line has to contain,
// separated by tabs: action, configuration, client, source file, line and the quoted message.
TEST(ErrorReport, TaskLogGetsAnErrorLineWithTheActionConfigurationPlaceAndMessage) {
    data_directory data;
    test_context ctx;
    captured_stream out(std::cout), err(std::cerr);
    ctx.config.configuration_mode = "update_database";
    ctx.config.config_name = "site1";
    ctx.globals.control->request.client_host = "10.0.0.7";
    // This line and the next have to stay next to each other: the expected number is taken as
    // __LINE__ - 1, so anything put between them, even a comment, makes the test look for the
    // wrong line.
    RAISE(ctx.t, "{ERROR_READ_FILE}", "/logs/a.log");
    const std::string line = std::to_string(__LINE__ - 1);
    report_error(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
    const std::string log = data.file("TaskLog");
    const std::string fields = "\tERROR\tupdate_database\tsite1\t10.0.0.7\t../../../src/error_report_test.cpp\t" + line +
                               "\t\"Unable to read file /logs/a.log\"\t\n";
    EXPECT_NE(log.find(fields), std::string::npos) << log;
    // One error gives one line. A second newline would mean another entry or a message broken over
    // two lines.
    EXPECT_EQ(count_of(log, "\n"), 1u);
}

// A mail is tried when there is an action, an address to send to, and the action is not viewing.
// Each of the other cases lacks one of these conditions, so a failure points to the condition that
// was not observed.
TEST(ErrorReport, FailedActionIsMailedUnlessItIsViewingStatistics) {
    struct Case {
        const char* name;
        const char* action;
        const char* mail_to;
        bool want_mail;
    };
    const Case cases[] = {
        {"update with an address", "update_database", "admin@example.com", true},
        {"viewing statistics", "view_statistics", "admin@example.com", false},
        {"no address", "update_database", "", false},
        {"no action", "", "admin@example.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data_directory data;
        test_context ctx;
        captured_stream out(std::cout), err(std::cerr);
        ctx.config.configuration_mode = c.action;
        ctx.config.actions_email_address = c.mail_to;
        RAISE(ctx.t, "the action failed");
        // No mail server is set, and the test uses this to see the attempt: an error left after
        // the report means that a mail was tried, while no error means that none was.
        report_error(ctx.t);
        // Without a mail server the mail itself fails, and that failure stays pending.
        EXPECT_EQ(static_cast<bool>(ctx.t->error_flag), c.want_mail);
        if (c.want_mail) {
            // The pending error has to be about the mail. Finding the first message here would
            // mean that the original error had not been cleared before the mail was tried.
            std::string message(error_message_text(ctx.t).view());
            EXPECT_EQ(message.find("the action failed"), std::string::npos) << message;
        }
        // The error itself was reported before the mail was tried.
        EXPECT_NE(err.text().find("the action failed"), std::string::npos);
    }
}

// The request fails while half a page is already written. The error page has to be built in a
// buffer of its own, or the answer would start with the unfinished page, and afterwards both
// pointers have to lead to the old buffer again.
TEST(ErrorReport, WebRequestBuildsThePageAsideAndPutsThePreviousPageBack) {
    data_directory data;
    test_context ctx;
    captured_stream out(std::cout), err(std::cerr);
    ctx.globals.cgi_mode = true;
    // The number is part of the result's file name, IPC/Task-7-Result, which is read below.
    ctx.t->task_number = 7;
    page_buffer previous(ctx.t, 100);
    previous.append("half a page");
    // Both pointers refer to the same buffer here and are checked separately afterwards: restoring
    // just one would leave later output going to the wrong page.
    ctx.globals.current_page_buffer = &previous;
    ctx.globals.task_page_buffer = &previous;
    RAISE(ctx.t, "request failed");
    report_error(ctx.t);
    EXPECT_EQ(ctx.globals.current_page_buffer, &previous);
    EXPECT_EQ(ctx.globals.task_page_buffer, &previous);
    // The pointers alone do not prove that the buffer was left in peace; its text must not have
    // grown by the error page either.
    EXPECT_STREQ(previous.text(), "half a page");
    EXPECT_EQ(data.file("IPC/Errors").rfind("request failed\n", 0), 0u);
    EXPECT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    // The page is the task's result (for the web server) and the answer itself, never a console
    // message.
    const std::string result = data.file("IPC/Task-7-Result");
    EXPECT_NE(result.find("Content-length: "), std::string::npos) << result;
    EXPECT_NE(result.find("request failed"), std::string::npos) << result;
    EXPECT_FALSE(data.exists("IPC/Task-7-Result-out"));
    EXPECT_EQ(out.text().find("\n    Error occurred at"), std::string::npos) << "a web error is not a console error";
    // With cgi_mode on, standard output is the answer to the browser, so the page belongs there,
    // in contrast to the console case, where it has to stay empty.
    EXPECT_NE(out.text().find("<html"), std::string::npos);
}

// The three cases combine the login with the mail server. The trace is for the administrator, and
// the offer to send a report needs both the administrator and a server.
TEST(ErrorPage, EscapesEveryValueItShows) {
    struct Case {
        const char* name;
        bool administrator;
        const char* smtp_server;
        bool want_report_offer;
    };
    const Case cases[] = {
        {"administrator with a mail server", true, "mail.example.com", true},
        {"administrator without a mail server", true, "", false},
        {"viewer with a mail server", false, "mail.example.com", false},
    };
    // The message holds the five characters that matter in HTML: <, >, &, and both kinds of
    // quotes. The quotes count because the values also stand inside attributes.
    const sstring message("<b>\"x\" & 'y'</b>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        ctx.t->webui->administrator = c.administrator;
        ctx.config.smtp_server_hostname = c.smtp_server;
        page_buffer page(ctx.t, 100);
        ctx.globals.current_page_buffer = &page;
        write_error_page(ctx.t, message, sstring("\n    at <script>\n"));
        ASSERT_FALSE(ctx.t->error_flag);
        const std::string html = page.text();
        EXPECT_NE(html.find("&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;"), std::string::npos) << html;
        // The quotation mark is part of the search: a plain <b> could come from the page's own
        // markup, but <b>" is the beginning of the raw message.
        EXPECT_EQ(html.find("<b>\""), std::string::npos);
        EXPECT_EQ(html.find("<script>"), std::string::npos);
        // The hidden fields carry the message and, for an administrator only, the trace percent-encoded.
        EXPECT_NE(html.find("name=\"cgionly_bugreporterror\" value=\"%3C%62%3E"), std::string::npos) << html;
        // The trace given above begins with a newline, so for an administrator the encoded value
        // starts with %0A. For a viewer the field is still there, but its closing quote follows at
        // once: the trace is left out, not merely hidden.
        const std::string trace_field = "name=\"cgionly_bugreporttraceback\" value=\"";
        EXPECT_EQ(html.find(trace_field + "%0A") != std::string::npos, c.administrator) << html;
        if (!c.administrator) {
            EXPECT_NE(html.find(trace_field + "\""), std::string::npos) << html;
        }
        EXPECT_EQ(html.find("cgionly_reportbug") != std::string::npos, c.want_report_offer);
        // Message tokens are written in braces, as in {ERROR_READ_FILE}, so a brace left in the
        // page means that one was not expanded.
        EXPECT_EQ(html.find('{'), std::string::npos) << "unexpanded token in " << html;
        // "</html>\n" is 8 characters long, so its last occurrence at size - 8 means that the page
        // ends with it and nothing was added after it.
        EXPECT_EQ(html.rfind("</html>\n"), html.size() - 8);
    }
}

// The fields arrive percent-encoded, as the hidden fields of the error page carry them. They have
// to be decoded first and escaped second: in the other order %3C would pass the escaping unchanged
// and then turn into a live "<".
TEST(BugReport, FormShowsTheDecodedFieldsEscaped) {
    test_context ctx;
    ctx.globals.control->request.cgi_variables[sstring("cgionly_bugreporterror")] = "%3C/textarea%3E%3Cscript%3Ealert(1)%3C/script%3E";
    ctx.globals.control->request.cgi_variables[sstring("cgionly_bugreporttraceback")] = "at%20%22here%22";
    page_buffer page(ctx.t, 100);
    ctx.globals.current_page_buffer = &page;
    write_bug_report_form(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag);
    const std::string html = page.text();
    // The single closing tag is the form's own. The one inside the message would end the text area
    // early and let the rest of the message be read as markup.
    EXPECT_EQ(count_of(html, "</textarea>"), 1u) << html;
    EXPECT_NE(html.find("Error message: &lt;/textarea&gt;&lt;script&gt;alert(1)&lt;/script&gt;\n\n"), std::string::npos)
        << html;
    EXPECT_NE(html.find("Traceback: at &quot;here&quot;\n\n"), std::string::npos) << html;
    EXPECT_NE(html.find("Platform: "), std::string::npos);
    EXPECT_EQ(html.find('{'), std::string::npos) << "unexpanded token in " << html;
}

// No case here can succeed, so the reason in the message is what tells them apart. The first two
// are stopped by the login and the missing server, the next three by the sender's address, and the
// last gets as far as the connection.
TEST(BugReport, IsSentOnlyByAnAdministratorThroughTheConfiguredServerFromAPlainAddress) {
    struct Case {
        const char* name;
        bool administrator;
        const char* smtp_server;
        const char* sender;
        const char* want_in_message;
    };
    const Case cases[] = {
        {"viewer", false, "mail.example.com", "me@example.com", "only by the administrator"},
        {"no mail server", true, "", "me@example.com", "only by the administrator"},
        {"header injection", true, "mail.example.com", "me@example.com\r\nRCPT TO:<x@y>", "not a plain e-mail"},
        {"two addresses", true, "mail.example.com", "a@b.c,d@e.f", "not a plain e-mail"},
        {"no address", true, "mail.example.com", "", "not a plain e-mail"},
        // Nothing listens on port 1 of the loopback address: the send fails, never pretends success.
        {"plain address", true, "127.0.0.1:1", "me@example.com", "refused the connection (port 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_context ctx;
        ctx.t->webui->administrator = c.administrator;
        ctx.config.smtp_server_hostname = c.smtp_server;
        ctx.config.support_email_address = "support@example.com";
        // The sender has to be a single plain address: a line break in it would start a new line
        // in the mail protocol, and a comma would make two addresses of it.
        ctx.globals.control->request.cgi_variables[sstring("cgionly_sendbugemail")] = c.sender;
        ctx.globals.control->request.cgi_variables[sstring("cgionly_bugreporttext")] = "it broke";
        send_bug_report(ctx.t);
        ASSERT_TRUE(ctx.t->error_flag);
        const std::string message(error_message_text(ctx.t).view());
        EXPECT_NE(message.find(c.want_in_message), std::string::npos) << message;
        EXPECT_EQ(message.find(no_error_exit_text), std::string::npos);
    }
}

// The configuration's name becomes part of a file name, so a name with a path in it or with a
// leading dot is refused with an error and no stream. A status run writes to a file of its own and
// leaves the other output alone.
TEST(RunOutput, OpensTheOutputFileNamedByTheConfiguration) {
    struct Case {
        const char* name;
        const char* status;
        const char* want_file;  // below the data directory; null: refused
    };
    const Case cases[] = {
        {"site1", "", "Output/Output-site1"},
        {"site1", "t", "Output/Output-site1-status"},
        {"../escape", "", nullptr},
        {".hidden", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data_directory data;
        test_context ctx;
        ctx.config.config_name = c.name;
        ctx.config.show_configuration_status = c.status;
        std::ostream* out = open_output_stream(ctx.t);
        if (!c.want_file) {
            EXPECT_EQ(out, nullptr);
            EXPECT_TRUE(ctx.t->error_flag);
            EXPECT_FALSE(data.exists("escape"));
            EXPECT_FALSE(data.exists("Output/Output-.hidden"));
            // The refused case ends here, since the steps below write through the stream, which is
            // null in this case.
            continue;
        }
        ASSERT_NE(out, nullptr);
        ASSERT_FALSE(ctx.t->error_flag);
        *out << "progress\n";
        // flush_run_output is given only the task and finds the stream through the globals.
        // Without this assignment the text could still be in the stream's buffer when the file is
        // read.
        ctx.globals.run_output = out;
        flush_run_output(ctx.t);
        EXPECT_EQ(data.file(c.want_file), "progress\n");
        // A second run starts the file afresh.
        std::ostream* again = open_output_stream(ctx.t);
        ASSERT_NE(again, nullptr);
        // The flush has nothing to write; the file is empty because opening it again cut it to
        // zero length, so "progress" must not have survived.
        again->flush();
        EXPECT_EQ(data.file(c.want_file), "");
        ctx.globals.run_output = nullptr;
    }
}

}  // namespace
