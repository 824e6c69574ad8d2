// The pages of logging in and of choosing the administrator password, each a complete page that
// ends the run. Their bodies are the setup wizard's pages "authenticate" and "choosepassword",
// written here in the administrative page frame with one button bar.
#include <functional>
#include <string>
#include <vector>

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
#include "webui/admin_page_frame.h"
#include "webui/interview.h"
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

// Both pages in the wizard's frame: the cursor starts in `focus`; the button bar with `buttons`
// closes the body.
void write_login_page(thread_struct* t, const char* title_token, const char* focus,
                      std::vector<hidden_page_word> page_words, const char* buttons,
                      const std::function<void()>& body) {
    const std::string script = wizard_page_script(focus);
    write_admin_page(t, wizard_page_frame(title_token, title_token, script, std::move(page_words)),
                     [&] {
                         body();
                         RETURN_IF_ERROR(t);
                         add_to_cgi(t, "<p>\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\">\n"
                                       "<tr><td align=\"center\">");
                         output_translated(t, buttons);
                         add_to_cgi(t, "</td></tr>\n</table>\n");
                         RETURN_IF_ERROR(t);
                     });
}

}  // namespace

void show_login_page(thread_struct* t) {
    write_login_page(t, "{INTERVIEW_PAGE_NAME_authenticate}", "cgionly_authentication_password", {},
                     "<input type=\"submit\" name=\"finish\" value=\"{LOGIN_BUTTON}\">",
                     [&] { write_authenticate_body(t); });
}

void show_choose_password_page(thread_struct* t) {
    // The page's own session: its form token is what lets the answer set the password. A
    // browser that has one keeps it.
    sstring token = form_token(t);
    if (token.empty()) {
        // Kept by its token alone: a page asked for again and again leaves no record behind.
        login_session session;
        start_unrecorded_session(t, unrecorded_session::setup, session);
        RETURN_IF_ERROR(t);
        token = session.form_token;
    }
    // Without a session before this request, the form carries the new one's token itself.
    std::vector<hidden_page_word> page_words;
    if (form_token(t).empty()) page_words.push_back({"csrf_token", token});
    // Quick Start chooses the password and goes straight on to the first configuration.
    write_login_page(t, "{INTERVIEW_PAGE_NAME_choosepassword}", "password1", std::move(page_words),
                     "<input type=\"submit\" name=\"quickstart\" value=\"{QUICK_START_BUTTON}\">&nbsp;"
                     "<input type=\"submit\" name=\"finish\" value=\"{ADMIN_MENU_BUTTON}\">",
                     [&] { write_choose_password_body(t, true, true); });
}

void show_setup_refused_page(thread_struct* t) {
    write_admin_page(t,
                     {.title = "{SETUP_REFUSED_TITLE}",
                      .bar_title = "{SETUP_REFUSED_TITLE}",
                      .form = false,
                      .end = "</body>\n</html>\n"},
                     [&] { output_translated(t, "<p>{SETUP_REFUSED_TEXT}</p>\n"); });
}
