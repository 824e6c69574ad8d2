// The error page of a web request, the bug-report pages, and the hooks through which the
// runtime's error report reaches the task log, the page and the error mail.
#include "control/error_page.h"

#include <cstring>
#include <memory>
#include <string>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "control/control_state.h"
#include "control/progress_bar.h"
#include "control/server_util.h"
#include "control/services.h"
#include "control/task_log.h"
#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/runtime_hooks.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "sources/services.h"
#include "webui/services.h"

namespace {

constexpr const char* doctype = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n";

// ---- Small helpers ----

// Our own language texts (never outside text) expanded and sent.
void output_text(thread_struct* t, const char* markup) {
    sstring expanded = expand_markup_string(t, markup);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, expanded.text());
    RETURN_IF_ERROR(t);
}

// A hidden field's percent-encoded value, decoded again.
sstring decoded_form_field(thread_struct* t, const char* name) {
    sstring value = cgi_variable(t, name);
    value.unescape(t);
    return value;
}

sstring bug_report_recipient(thread_struct* t) {
    if (!t->config->support_email_address.empty()) return t->config->support_email_address;
    return get_language_variable(t, "SUPPORT_EMAIL");
}

// Makes a fresh page buffer the task's page while the error page is built, and puts the
// previous one back on every way out.
class error_page_buffer {
public:
    explicit error_page_buffer(thread_struct* t)
        : globals_(t->globals),
          saved_current_(globals_->current_page_buffer),
          saved_task_(globals_->task_page_buffer),
          buffer_(std::make_unique<page_buffer>(t, 100)) {
        globals_->current_page_buffer = buffer_.get();
        globals_->task_page_buffer = buffer_.get();
    }
    ~error_page_buffer() {
        globals_->current_page_buffer = saved_current_;
        globals_->task_page_buffer = saved_task_;
    }
    page_buffer& buffer() { return *buffer_; }
    // The page leaves the task state (add_to_cgi then reaches the client) for the status-page map.
    std::unique_ptr<page_buffer> stop_collecting() {
        globals_->current_page_buffer = nullptr;
        globals_->task_page_buffer = nullptr;
        return std::move(buffer_);
    }

private:
    globals_struct* globals_;
    page_buffer* saved_current_;
    page_buffer* saved_task_;
    std::unique_ptr<page_buffer> buffer_;
};

// The errors that are the request's own fault, and the status each is answered with (as raised:
// a token, or the start of a text), and the server's own failures that a client or proxy should
// see as such; any other error is answered with 200 as before.
constexpr struct {
    const char* raised;
    const char* status;
} request_error_statuses[] = {
    {"{ERROR_CONFIG_FILE_DOES_NOT_EXIST}", "404 Not Found"},
    {"{ERROR_NOT_A_CONFIGURATION}", "404 Not Found"},
    {"You do not have permission to use the ", "403 Forbidden"},
    {"{ERROR_FORM_NOT_ACCEPTED}", "403 Forbidden"},
    {"{ERROR_VIEWER_MAY_NOT_REBUILD}", "403 Forbidden"},
    {"{ERROR_LOG_SOURCE_PATH_REFUSED}", "403 Forbidden"},
    {"{ERROR_DIR_DIVIDER_IN_CGI}", "400 Bad Request"},
    {"{ERROR_INVALID_CONFIG_NAME}", "400 Bad Request"},
    {"{ERROR_CONFIG_NAME_TOO_LONG}", "400 Bad Request"},
    {"{ERROR_CONFIG_NAME_CONTAINS_BRACKETS}", "400 Bad Request"},
    {"{ERROR_CONFIG_NAME_CONTAINS_DIVIDER}", "400 Bad Request"},
    {"{ERROR_CONFIG_NAME_ENDS_IN_SPACE}", "400 Bad Request"},
    {"{ERROR_NO_CONFIG_NAME}", "400 Bad Request"},
    {"{ERROR_UNEXPECTED_CONFIG_TOKEN}", "400 Bad Request"},
    {"{ERROR_UNEXPECTED_VALUE_CGI}", "400 Bad Request"},
    {"{ERROR_OUT_OF_SEQUENCE}", "400 Bad Request"},
    {"{ERROR_UNKNOWN_CONFIG_COMMAND}", "400 Bad Request"},
    {"{ERROR_EXPIRE_DATABASE_DATA}", "400 Bad Request"},
    {"{ERROR_CREATE_DIRECTORY", "500 Internal Server Error"},  // with or without the system's reason
};

// The error page, sent as the task's result, kept as the task's status page and sent to the client.
void send_error_page(thread_struct* t, const sstring& message, const sstring& trace, const sstring& raised) {
    const char* status = error_page_status(raised);
    if (std::strcmp(status, "200 OK") != 0) {
        // The status goes first among the answer's head lines: an outer web server and the
        // built-in one both take it from there.
        sstring& head = thread_request(t).response_header_lines;
        head = sstring("Status: ") + status + "\r\n" + head;
    }
    error_page_buffer page(t);
    RETURN_IF_ERROR(t);
    write_error_page(t, message, trace);
    RETURN_IF_ERROR(t);
    send_task_result(t, page.buffer().text());
    RETURN_IF_ERROR(t);
    // The page is kept as the task's status page, so that later status queries show the error.
    thread_struct* master = master_context.load();
    globals_struct* holder = master ? master->globals : t->globals;
    store_status_page_buffer(t, holder, t->globals, page.stop_collecting());
    RETURN_IF_ERROR(t);
    send_http_head(t, status, "text/html", -1, true);
    RETURN_IF_ERROR(t);
    sstring stored, content_type;
    copy_status_page_buffer(t, holder, t->globals, stored, content_type);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, stored.text());
    RETURN_IF_ERROR(t);
    finish_page(t, true);
    RETURN_IF_ERROR(t);
}

}  // namespace

const char* error_page_status(const sstring& raised) {
    for (const auto& row : request_error_statuses)
        if (raised.starts_with(row.raised)) return row.status;
    return "200 OK";
}

void write_error_page(thread_struct* t, const sstring& message, const sstring& trace) {
    const sstring encoded_message(url_encode(t, message.text()));
    RETURN_IF_ERROR(t);
    // The trace names source files and lines: only an administrator's page carries it (for the bug
    // report); other clients see the message alone.
    const sstring encoded_trace = is_administrator(t) ? sstring(url_encode(t, trace.text())) : sstring();
    RETURN_IF_ERROR(t);
    add_to_cgi(t, doctype);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<html>\n");
    RETURN_IF_ERROR(t);
    output_text(t, "<head><title>{ERROR_TITLE}</title></head>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<body bgcolor=\"#ffffff\">\n");
    RETURN_IF_ERROR(t);
    open_form(t);
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "<input type=\"hidden\" name=\"cgionly_bugreporterror\" value=\"", html_escape(encoded_message).text(),
                "\"><p>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "<input type=\"hidden\" name=\"cgionly_bugreporttraceback\" value=\"",
                html_escape(encoded_trace).text(), "\"><p>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<table cellspacing=\"10\" cellpadding=\"10\" border=\"0\" width=\"100%\">\n");
    RETURN_IF_ERROR(t);
    output_text(t, "<tr><td bgcolor=\"#ff6060\"><font size=\"+2\"><b>{ERROR_TITLE}</b></font></td></tr>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "<tr><td bgcolor=\"#e0e0e0\"><br><font size=\"+2\">", html_escape(message).text(),
                "</font><br><br></td></tr><p>\n");
    RETURN_IF_ERROR(t);
    if (bug_reports_available(t)) {
        add_to_cgi(t, "<tr><td bgcolor=\"#f0f0f0\">\n");
        RETURN_IF_ERROR(t);
        output_text(t, "{REPORT_BUG}");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td></tr>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "<tr><td bgcolor=#ffffff>\n");
    RETURN_IF_ERROR(t);
    output_text(t, "{ERROR_IF_CORRECTED}\n<p>");
    RETURN_IF_ERROR(t);
    // A way on from here for everyone: the program's first page.
    add_to_cgi3(t, "<a href=\"", html_escape(program_url_name(t)).text(), "\">");
    output_text(t, "{ERROR_BACK_TO_START_LINK}</a>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi4(t, "</td></tr></table><p>\n", "</form>\n", "</body>\n", "</html>\n");
    RETURN_IF_ERROR(t);
}

// ---- Bug reports ----

bool bug_reports_available(thread_struct* t) {
    return is_administrator(t) && t->config && !t->config->smtp_server_hostname.empty();
}

static bool check_bug_reports_available(thread_struct* t) {
    if (bug_reports_available(t)) return true;
    RAISE(t, "{ERROR_BUG_REPORT_NOT_AVAILABLE}");
    return false;
}

// The document start with the bug-report title.
static void write_bug_report_head(thread_struct* t) {
    add_to_cgi3(t, doctype, "<html>\n", "<head>\n");
    RETURN_IF_ERROR(t);
    output_text(t, "<title>{SEND_BUG_REPORT}</title>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi2(t, "</head>\n", "<body bgcolor=\"#ffffff\">\n");
    RETURN_IF_ERROR(t);
}

void write_bug_report_form(thread_struct* t) {
    write_bug_report_head(t);
    RETURN_IF_ERROR(t);
    open_form(t);
    RETURN_IF_ERROR(t);
    set_language_variable(t, "PARAM1", html_escape(bug_report_recipient(t)).text());
    output_text(t, "{REPORT_BUG_PAGE}<p>\n");
    RETURN_IF_ERROR(t);
    output_text(t, "{REPORT_BUG_EMAIL}: \n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<input type=\"text\" size=\"40\" name=\"cgionly_sendbugemail\" value=\"\"><p>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<textarea name=\"cgionly_bugreporttext\" rows=\"15\" cols=\"80\" wrap=\"on\">");
    RETURN_IF_ERROR(t);
    output_text(t, "{BUG_REPORT_TEMPLATE}\n");
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "Platform: ", html_escape(platform_name()).text(), "\n\n");
    RETURN_IF_ERROR(t);
    const sstring error = decoded_form_field(t, "cgionly_bugreporterror");
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "Error message: ", html_escape(error).text(), "\n\n");
    RETURN_IF_ERROR(t);
    const sstring traceback = decoded_form_field(t, "cgionly_bugreporttraceback");
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "Traceback: ", html_escape(traceback).text(), "\n\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</textarea><p>\n");
    RETURN_IF_ERROR(t);
    const sstring button = expand_markup_string(t, "{SEND_BUG_REPORT}");
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "<input type=\"submit\" name=\"cgionly_sendbugreport\" value=\"", html_escape(button).text(),
                "\"><p>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "</form>\n", "</body>\n", "</html>\n");
    RETURN_IF_ERROR(t);
}

void bug_report_page(thread_struct* t) {
    if (!check_bug_reports_available(t)) return TRACE_ERROR(t);
    send_html_ok_header(t);
    RETURN_IF_ERROR(t);
    write_bug_report_form(t);
    RETURN_IF_ERROR(t);
    finish_page(t, true);
    RETURN_IF_ERROR(t);
    RAISE(t, no_error_exit_text);
}

void send_bug_report(thread_struct* t) {
    if (!check_bug_reports_available(t)) return TRACE_ERROR(t);
    const sstring recipient = bug_report_recipient(t);
    const sstring sender = cgi_variable(t, "cgionly_sendbugemail");
    if (!is_plain_mail_address(sender)) {
        RAISE(t, "{ERROR_BUG_REPORT_ADDRESS}", sender);
        return;
    }
    if (!is_plain_mail_address(recipient)) {
        RAISE(t, "{ERROR_BUG_REPORT_ADDRESS}", recipient);
        return;
    }
    sstring mail("Subject: Bug Report\n");
    mail += "From: ";
    mail += sender;
    mail += "\nTo: ";
    mail += recipient;
    mail += "\n\n";
    mail += cgi_variable(t, "cgionly_bugreporttext");
    // The report goes out through the configured server, from the reporter's address.
    const sstring return_address = t->config->return_address;
    t->config->return_address = sender;
    send_smtp_message(t, recipient.text(), mail.text());
    t->config->return_address = return_address;
    RETURN_IF_ERROR(t);

    send_html_ok_header(t);
    RETURN_IF_ERROR(t);
    write_bug_report_head(t);
    RETURN_IF_ERROR(t);
    set_language_variable(t, "PARAM1", html_escape(recipient).text());
    output_text(t, "{REPORTED_BUG_PAGE}<p>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi2(t, "</body>\n", "</html>\n");
    RETURN_IF_ERROR(t);
    finish_page(t, true);
    RETURN_IF_ERROR(t);
    RAISE(t, no_error_exit_text);
}

// ---- The runtime's error report ----

namespace {

void log_reported_error(thread_struct* t, const reported_error& error) {
    const config_struct* c = t->config;
    const sstring origin_line(std::to_string(error.origin_line));
    write_task_log(t, "ERROR", c->configuration_mode.text(), c->config_name.text(), t->globals->control->request.client_host.text(),
                   error.origin_file.text(), origin_line.text(), error.message.text());
}

void finish_reported_page(thread_struct* t) { finish_page(t, true); }

void send_reported_error_page(thread_struct* t, const reported_error& error) {
    send_error_page(t, error.message, error.trace, error.raised);
}

void mail_reported_error(thread_struct* t, const reported_error& error) {
    const config_struct* c = t->config;
    if (c->configuration_mode.empty() || c->configuration_mode == "view_statistics" || c->actions_email_address.empty())
        return;
    // The mail quotes the message and trace of the error being reported.
    t->error_message = error.message;
    t->error_trace = error.trace;
    send_action_error_email(t);
    t->error_message = sstring();  // a failure of the mail is collected afresh
}

}  // namespace

void install_error_report_hooks() {
    runtime_hooks hooks;
    hooks.log_error = log_reported_error;
    hooks.finish_page = finish_reported_page;
    hooks.send_error_page = send_reported_error_page;
    hooks.mail_error = mail_reported_error;
    install_runtime_hooks(hooks);
}
