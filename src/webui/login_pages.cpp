// The pages of logging in and of choosing the administrator password, each a complete page that
// ends the run. Their bodies are the setup wizard's pages "authenticate" and "choosepassword";
// the frame around them is the least a wizard page needs (head, title bar, form, one button), so
// the wizard driver can take the bodies over as they stand.
#include <string>

#include "config/config_struct.h"
#include "control/cgi_input.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "webui/access.h"
#include "webui/login_sessions.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

void write_login_hidden_field(thread_struct* t, const char* name, const sstring& value) {
    add_to_cgi3(t, "<input type=\"hidden\" name=\"", name, "\" value=\"");
    add_to_cgi3(t, html_escape(value).text(), "\">\n", "");
}

sstring request_cookie_value(thread_struct* t, const char* name) {
    const auto& cookies = thread_request(t).request_cookies;
    const auto found = cookies.find(sstring(name));
    return found == cookies.end() ? sstring() : found->second;
}

}  // namespace

// The wizard page body of the login page.
void write_authenticate_body(thread_struct* t) {
    const config_struct* c = t->config;
    output_translated(t, "<center>\n{INTERVIEW_PAGE_CONTENTS_authenticate}<p>\n");
    if (t->webui->logged_out) output_translated(t, "{INTERVIEW_PAGE_CONTENTS_authenticate_loggedout}<p>\n");
    add_to_cgi(t, "<input value=\"false\" type=\"hidden\" name=\"cgionly_savepasswordcookie\">\n");
    // The configuration to open once logged in travels along.
    const std::vector<sstring>& words = task_request(t).request_words;
    if (t->globals->cgi_mode && words.size() == 3 && words[1] == "open") {
        sstring name = words[2];
        if (name.length() >= 2 && name.view().front() == '"' && name.view().back() == '"')
            name = name.substr(1, name.length() - 2);
        write_login_hidden_field(t, "rfcf", name);
        add_to_cgi(t, "<input type=\"hidden\" name=\"cgionly_openconfig\" value=\"true\">\n");
    } else if (!cgi_variable(t, "cgionly_openconfig").empty()) {
        write_login_hidden_field(t, "rfcf", cgi_variable(t, "rfcf"));
        add_to_cgi(t, "<input type=\"hidden\" name=\"cgionly_openconfig\" value=\"true\">\n");
    }
    add_to_cgi(t, "<table align=\"center\" border=\"0\">\n");
    if (t->webui->admin_password_unreadable && c->authentication_command_line.empty())
        output_translated(t, "<tr><td></td><td><font color=\"#ff0000\">{ADMIN_PASSWORD_UNREADABLE}</font></td></tr>\n");
    if (t->webui->failed_login)
        output_translated(t, "<tr><td></td><td><font color=\"#ff0000\"><b>{AUTHENTICATION_FAILED}</b></font></td></tr>\n");
    if (!c->authentication_command_line.empty()) {
        // Only the user name is ever remembered; a password field is never filled in.
        output_translated(t, "<tr><td>{USERNAME_PROMPT}:</td><td><input type=\"text\" name=\"cgionly_authentication_username\"");
        const sstring saved = request_cookie_value(t, "loganalyzersavedusername");
        if (!saved.empty()) add_to_cgi3(t, " value=\"", html_escape(saved).text(), "\"");
        add_to_cgi(t, "></td></tr>\n");
    } else {
        output_translated(t, "<tr><td>{USERNAME_PROMPT}:</td><td>{ADMINISTRATOR}<input type=\"hidden\" "
                             "name=\"cgionly_authentication_username\" value=\"default_admin\"></td></tr>\n");
    }
    output_translated(t, "<tr><td>{PASSWORD_PROMPT}:</td>\n"
                         "<td><input type=\"password\" name=\"cgionly_authentication_password\"></td></tr>\n");
    if (!c->authentication_command_line.empty()) {
        add_to_cgi(t, "<tr><td></td><td><input value=\"true\" type=\"checkbox\" name=\"cgionly_savepasswordcookie\"");
        if (!request_cookie_value(t, "loganalyzersavedusername").empty()) add_to_cgi(t, " checked");
        output_translated(t, "> {AUTOLOGON_CHECKBOX}</td></tr>\n");
    }
    add_to_cgi(t, "</table>\n</center>\n");
    RETURN_IF_ERROR(t);
}

// The wizard page body that asks for the new administrator password. The fields are never
// filled in again: a password does not travel back into a page.
void write_choose_password_body(thread_struct* t, bool flow_fields, bool quick_start_note) {
    if (flow_fields)
        add_to_cgi(t, "<input type=\"hidden\" name=\"i\" value=\"choosepassword\">\n"
                      "<input type=\"hidden\" name=\"ip\" value=\"choosepassword\">\n");
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_choosepassword}<p>\n<center><table border=\"0\"><tr>\n"
                         "<td>{CHOOSE_PASSWORD_LABEL}: </td><td>\n"
                         "<input tabindex=\"1\" type=\"password\" name=\"password1\" autocomplete=\"new-password\"></td></tr>\n"
                         "<tr><td>{RETYPE_PASSWORD_LABEL}: </td><td>\n"
                         "<input tabindex=\"2\" type=\"password\" name=\"password2\" autocomplete=\"new-password\"></td></tr>"
                         "</table></center>\n");
    // Only where its button is offered.
    if (quick_start_note) output_translated(t, "<p><hr>{CHOOSE_PASSWORD_QUICK_START_LABEL}<p>\n");
    RETURN_IF_ERROR(t);
}

namespace {

// Head, title bar and the form's opening; `focus` names the field that gets the cursor.
void write_login_page_head(thread_struct* t, const char* title_token, const char* focus) {
    send_html_ok_header(t);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n<title>\n");
    output_translated(t, title_token);
    add_to_cgi(t, "</title>\n</head>\n<body bgcolor=\"#ffffff\" OnLoad=\"SetKeyboardFocus();\">\n"
                  "<script type=\"text/javascript\">\n<!--\nfunction SetKeyboardFocus() {\n");
    add_to_cgi3(t, "document.mainform.", focus, ".select();\n");
    add_to_cgi(t, "}\n//-->\n</script>\n");
    write_admin_title_bar(t, title_token);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<p>\n");
    open_form(t, "name=\"mainform\"");
    RETURN_IF_ERROR(t);
}

// The button bar with its one button, the page's end, and the run's end.
void write_login_page_foot(thread_struct* t, const char* button) {
    add_to_cgi(t, "<p>\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\">\n"
                  "<tr><td align=\"center\">");
    output_translated(t, button);
    add_to_cgi(t, "</td></tr>\n</table>\n</form>\n</body>\n</html>\n");
    RETURN_IF_ERROR(t);
    finish_page(t, false);
    RETURN_IF_ERROR(t);
    RAISE(t, no_error_exit_text);
}

}  // namespace

void show_login_page(thread_struct* t) {
    write_login_page_head(t, "{INTERVIEW_PAGE_NAME_authenticate}", "cgionly_authentication_password");
    RETURN_IF_ERROR(t);
    write_authenticate_body(t);
    RETURN_IF_ERROR(t);
    write_login_page_foot(t, "<input type=\"submit\" name=\"finish\" value=\"{LOGIN_BUTTON}\">");
}

void show_choose_password_page(thread_struct* t) {
    // The page's own session: its form token is what lets the answer set the password. A
    // browser that has one keeps it.
    sstring token = form_token(t);
    if (token.empty()) {
        login_session session;
        session.user_name = "setup";
        start_login_session(t, session);
        RETURN_IF_ERROR(t);
        token = session.form_token;
    }
    write_login_page_head(t, "{INTERVIEW_PAGE_NAME_choosepassword}", "password1");
    RETURN_IF_ERROR(t);
    if (form_token(t).empty())
        add_to_cgi3(t, "<input type=\"hidden\" name=\"csrf_token\" value=\"", html_escape(token).text(), "\">\n");
    write_choose_password_body(t, true, true);
    RETURN_IF_ERROR(t);
    // Quick Start chooses the password and goes straight on to the first configuration.
    write_login_page_foot(t, "<input type=\"submit\" name=\"quickstart\" value=\"{QUICK_START_BUTTON}\">&nbsp;"
                             "<input type=\"submit\" name=\"finish\" value=\"{ADMIN_MENU_BUTTON}\">");
}

void show_setup_refused_page(thread_struct* t) {
    send_html_ok_header(t);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n<title>");
    output_translated(t, "{SETUP_REFUSED_TITLE}");
    add_to_cgi(t, "</title>\n</head>\n<body bgcolor=\"#ffffff\">\n");
    write_admin_title_bar(t, "{SETUP_REFUSED_TITLE}");
    RETURN_IF_ERROR(t);
    output_translated(t, "<p>{SETUP_REFUSED_TEXT}</p>\n");
    add_to_cgi(t, "</body>\n</html>\n");
    RETURN_IF_ERROR(t);
    finish_page(t, false);
    RETURN_IF_ERROR(t);
    RAISE(t, no_error_exit_text);
}
