// The start pages of the administrative interface: the main menu (for anyone but the
// administrator only the choice of a configuration to view), the page that asks which
// configuration to act on, the browse page, and logging out.
#include <memory>
#include <string>

#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "config/get_from_config.h"
#include "config/markup.h"
#include "control/progress_bar.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/files.h"
#include "webui/admin_page_frame.h"
#include "webui/config_pages.h"
#include "webui/form_submission.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

// One row of the main menu. The entry word goes to write_menu_entry as it stands and again,
// prefixed with cgionly_, as the picture name; label is a markup token, not finished text. Rows
// with needs_configurations set are dropped while Configs is empty.
struct menu_entry {
    const char* entry;
    const char* label;
    bool needs_configurations;
};

// The rows appear in this order. With nothing in Configs, viewstats, openconfig and deleteconfig
// are left out and the other nine remain.
constexpr menu_entry main_menu_entries[] = {
    {"viewstats", "{VIEW_STATISTICS_FOR_BUTTON}", true},
    {"quickstart", "{QUICK_START_BUTTON}", false},
    {"createconfig", "{CREATE_NEW_CONFIGURATION_BUTTON}", false},
    {"createmanyconfigs", "{CREATE_MANY_CONFIGURATIONS_BUTTON}", false},
    {"openconfig", "{OPEN_CONFIGURATION_BUTTON}", true},
    {"deleteconfig", "{DELETE_CONFIGURATION_BUTTON}", true},
    {"modifyprefs", "{MODIFY_PREFERENCES_BUTTON}", false},
    {"modifydefaultconfig", "{DEFAULT_CONFIG_BUTTON}", false},
    {"scheduling", "{SCHEDULING_BUTTON}", false},
    {"admin", "{ADMINISTRATION_BUTTON}", false},
    {"viewdocs", "{VIEW_DOCUMENTATION_BUTTON}", false},
    {"logout", "{LOGOUT_BUTTON}", false},
};

// Entries of Configs, whatever they are: the menu offers the configuration rows when there is
// anything there at all.
int32_t configs_directory_entries() {
    std::vector<std::string> names;
    // A directory that cannot be listed counts as empty, so the menu still appears, just without
    // the configuration rows.
    if (list_directory_names((get_vorivirezirevav_dir() + "Configs").text(), names, true) != 0) return 0;
    int32_t count = 0;
    // Names starting with a dot are not counted, which also covers the entries . and .. of the
    // directory itself: a listing of .., .old and site gives 1.
    for (const std::string& name : names)
        if (!name.empty() && name[0] != '.') ++count;
    return count;
}


// A text from the configuration into a response head: only a single line.
bool header_safe(const sstring& text) {
    // A carriage return or line feed would end the header line, and the rest of the text would be
    // read as further headers. An empty text passes, so the caller has to test for that itself.
    for (char ch : text.view())
        if (ch == '\r' || ch == '\n' || ch == '\0') return false;
    return true;
}

}  // namespace

// The limited flag can be turned on here but never off: the caller, the browse_only mode or a user
// who is not the administrator is each enough to get the selection page instead of the menu. The
// administrator test comes after authenticate_user, because it depends on who that call found.
void generate_main_menu(thread_struct* t, bool limited) {
    const sstring security_mode(get_string_option(t, "security_mode", 0));
    RETURN_IF_ERROR(t);
    if (security_mode == "browse_only") limited = true;
    authenticate_user(t);
    RETURN_IF_ERROR(t);
    if (!is_administrator(t)) limited = true;
    if (limited) {
        // Viewer mode is passed because the user was authenticated above, so the selection page
        // need not demand it again. The button carries the same name, cgionly_viewstats, as the
        // picture of the viewstats row.
        generate_select_configuration_page(t, "cgionly_viewstats", "{SELECT_CONFIG_TO_VIEW}", "{VIEW_BUTTON}", true);
        return TRACE_ERROR(t);
    }
    const int32_t configurations = configs_directory_entries();
    // Both setups run before the page is begun, so an error in either one returns before any of
    // the menu has been written.
    setup_server_paths(t);
    RETURN_IF_ERROR(t);
    setup_pie_chart_colors(t);
    RETURN_IF_ERROR(t);
    // The script, the form name and the hidden words belong together: menuClick looks up menuForm
    // and sets cgionly_adminmenuoption and cgionly_scriptsubmit by name before it submits.
    // Renaming a field in one place alone breaks the script. Until a choice is made, the option
    // reads none and the submit word is empty.
    write_admin_page(t,
                     {.title = "{MAIN_MENU_TITLE}",
                      .bar_title = "{MAIN_MENU_TITLE}",
                      .head = "<script type=\"text/javascript\">\n<!--\nfunction menuClick(menuOption) {\n"
                              "  document.menuForm.cgionly_adminmenuoption.value = menuOption;\n"
                              "  document.menuForm.cgionly_scriptsubmit.value = 'true';\n"
                              "  document.menuForm.submit();\n}\n//-->\n</script>\n"
                              "<style type=\"text/css\">\n<!--\na{text-decoration:none}\n//-->\n</style>\n",
                      .body_attributes = "bgcolor=\"#ffffff\" link=\"#000000\" vlink=\"#000000\" alink=\"#000000\"",
                      .form_attributes = "name=\"menuForm\"",
                      .page_words = {{"cgionly_scriptsubmit", sstring()}, {"cgionly_adminmenuoption", sstring("none")}},
                      .end = "</table>\n</form>\n</body>\n</html>\n"},
                     [&] {
                         // This table is closed by the end text given to the frame above, so the
                         // two must change together.
                         add_to_cgi(t,
                                    "<p>\n<table align=\"center\" border=\"0\" cellspacing=\"2\" cellpadding=\"0\">\n");
                         RETURN_IF_ERROR(t);
                         for (const menu_entry& entry : main_menu_entries) {
                             if (entry.needs_configurations && configurations == 0) continue;
                             const std::string picture_name = std::string("cgionly_") + entry.entry;
                             write_menu_entry(t, entry.entry, picture_name.c_str(), entry.label);
                             RETURN_IF_ERROR(t);
                         }
                     });
    RETURN_IF_ERROR(t);
}

// Asks for one configuration and sends it back as rfcf together with the word of the button.
// Outside viewer mode the page insists on a login itself; in viewer mode the caller is answerable
// for that.
void generate_select_configuration_page(thread_struct* t, const char* button_name, const char* title_token,
                                        const char* button_label_token, bool viewer_mode) {
    if (!viewer_mode) {
        require_authentication(t);
        RETURN_IF_ERROR(t);
    }
    // The list is loaded before the frame is written, so a failure here leaves no half-finished
    // page.
    load_configuration_list(t, false);
    RETURN_IF_ERROR(t);
    write_admin_page(
        t,
        {.title = title_token,
         .bar_title = title_token,
         .form_attributes = "name=\"configsform\"",
         .end = "</body></html>\n"},
        [&] {
            add_to_cgi(t, "<br><table border=\"0\" align=\"center\"><tr><td align=\"center\">\n");
            RETURN_IF_ERROR(t);
            write_configuration_select(t, "rfcf", "", false, false, true, false, viewer_mode);
            RETURN_IF_ERROR(t);
            const sstring label(expand_markup(t, button_label_token));
            RETURN_IF_ERROR(t);
            // The label is expanded first and escaped afterwards, since the translated text may
            // hold quotes that would end the value attribute.
            const std::string escaped_label(html_escape(label.view()).text());
            // The hidden field repeats the button's name and value because a form submitted by a
            // script leaves the button out. The request then names the action either way.
            const std::string buttons =
                std::string("</td><td valign=\"center\">\n&nbsp;&nbsp;<input type=\"submit\" name=\"") + button_name +
                "\" value=\"" + escaped_label + "\"><input type=\"hidden\" name=\"" + button_name + "\" value=\"" +
                escaped_label + "\"></td></tr></table>\n";
            add_to_cgi(t, buttons.c_str());
            RETURN_IF_ERROR(t);
            if (is_administrator(t)) {
                output_translated(
                    t,
                    "<hr>\n<table align=\"center\" border=\"0\">\n<tr>\n<td><input type=\"submit\" "
                    "name=\"cgionly_adminmenu\" value=\"{BACK_TO_ADMIN_MENU_BUTTON}\"></td>\n</tr>\n</table>\n");
                RETURN_IF_ERROR(t);
            }
            // The form is closed here and not in the frame's end text, because the logout button
            // below needs a form of its own and forms cannot be nested.
            add_to_cgi(t, "</form>\n");
            // The default_viewer user gets no logout button, and the administrator has the way
            // back to the menu instead.
            if (t->webui->user_name != "default_viewer" && !is_administrator(t)) {
                add_to_cgi(t, "<p><center>");
                open_form(t, "", "?logout");
                output_translated(t, "<input type=\"submit\" value=\"{LOGOUT_BUTTON}\"></form></center>");
                RETURN_IF_ERROR(t);
            }
        });
    RETURN_IF_ERROR(t);
}

void generate_browse_statistics_page(thread_struct* t, int32_t mode) {
    const std::vector<sstring>& words = task_request(t).request_words;
    // The size is tested before the second word is read. A request without that word, or one
    // outside CGI mode, gets the browse wording.
    const bool open = t->globals->cgi_mode && words.size() == 2 && words[1] == "open";
    write_admin_page(t,
                     {.title = "{PRODUCT_NAME}: {BROWSE_CONFIG_TITLE}",
                      .bar_title = open ? "{OPEN_CONFIG_TITLE}" : "{BROWSE_CONFIG_TITLE}",
                      .body_attributes = "bgcolor=#ffffff",
                      .before_form = open ? "<table align=center width=100% border=0 cellspacing=5 cellpadding=5>\n"
                                            "<tr><td align=center>\n{OPEN_CONFIG_LABEL}<p>\n"
                                          : "<table align=center width=100% border=0 cellspacing=5 cellpadding=5>\n"
                                            "<tr><td align=center>\n{BROWSE_CONFIG_LABEL}<p>\n",
                      .end = "</form>\n</td></tr></table>\n</body>\n</html>\n"},
                     [&] {
                         // The typed name travels in the same field, rfcf, that the selection page
                         // uses for its list; the name of the submit button tells opening from
                         // browsing.
                         add_to_cgi(t, "<input name=\"rfcf\" type=\"text\">\n");
                         output_translated(
                             t, open ? "<input type=submit name=cgionly_openconfig value=\"{OPEN_CONFIG_BUTTON}\">"
                                     : "<input type=submit name=cgionly_browse_submit value=\"{BROWSE_CONFIG_BUTTON}\">");
                         RETURN_IF_ERROR(t);
                     });
}

// Order matters here: the session ends first, then the browser's cookies and this run's own state
// are cleared, and the page is written last, once the header lines are complete. If ending the
// session fails, nothing after it is touched.
void log_out(thread_struct* t) {
    // Only the session's own form ends it: a link on another site cannot log the user out.
    if (t->globals->cgi_mode && !form_token(t).empty() && !form_token_valid(t)) {
        RAISE(t, "{ERROR_FORM_NOT_ACCEPTED}");
        return;
    }
    end_login_session(t);
    RETURN_IF_ERROR(t);
    sstring& head = thread_request(t).response_header_lines;
    // An empty value with Max-Age=0 makes the browser drop the cookie. The path is part of a
    // cookie's identity, so it has to match the one the cookie was set with.
    for (const char* name : {"authusername", "authpassword", "adminpass"})
        head += sstring("Set-Cookie: ") + name + "=; path=/; Max-Age=0\r\n";
    webui_thread_state& user = *t->webui;
    // The rest of this run must also see a logged-out user, so the flags are reset and the login
    // cookies are taken out of the request already read.
    user.authenticated = false;
    user.administrator = false;
    user.logged_out = true;
    thread_request(t).request_cookies.erase(sstring("authusername"));
    thread_request(t).request_cookies.erase(sstring("authpassword"));

    const sstring logout_url = t->config->logout_url;
    // A logout address that is empty or spans several lines is passed over, and the ordinary
    // logged-out page follows.
    if (!logout_url.empty() && header_safe(logout_url)) {
        head += sstring("Refresh: 0; URL=") + logout_url + "\r\n";
        write_admin_page(t, {.title = "Logged out", .bar_title = nullptr, .form = false, .end = "</body>\n</html>\n"},
                         [] {});
        return;
    }
    // Back to the configuration the user came from, which asks for a login where it needs one.
    const std::vector<sstring>& words = task_request(t).request_words;
    std::string again = std::string(program_url_name(t).view());
    // With three request words, the last is taken as the configuration's name; otherwise the link
    // leads to the bare program address.
    if (words.size() == 3) {
        // The word arrives escaped for links, perhaps in quotes of its own.
        std::string name(words[2].view());
        for (const char* quote : {"%22", "\""}) {
            const std::string q(quote);
            // The length test keeps a lone quote from counting as both the opening and the closing
            // one. For %22abc%22, nine characters, the three at each end go and abc remains; the
            // link then ends in ?view+%22abc%22.
            if (name.size() >= 2 * q.size() && name.starts_with(q) && name.ends_with(q))
                name = name.substr(q.size(), name.size() - 2 * q.size());
        }
        again += "?view+%22" + std::string(url_escape(t, name.c_str(), true).view()) + "%22";
    }
    write_admin_page(t,
                     {.title = "{LOGGED_OUT_TITLE}",
                      .bar_title = "{LOGGED_OUT_TITLE}",
                      .form = false,
                      .end = "</body>\n</html>\n"},
                     [&] {
                         output_translated(t, "<p><center>{LOGGED_OUT_TEXT}</center></p>\n");
                         RETURN_IF_ERROR(t);
                         // The address is escaped once more, for HTML this time, because it stands
                         // inside the href attribute.
                         add_to_cgi3(t, "<p><center><a href=\"", html_escape(again).text(), "\">");
                         output_translated(t, "{LOG_IN_AGAIN}</a></center></p>\n");
                         RETURN_IF_ERROR(t);
                     });
}
