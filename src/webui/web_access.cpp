// Who the user of a web request is. A login (the administrator's password, a viewer password, an
// authentication command) starts a login session whose random token the browser keeps in a
// cookie; later requests are recognised by it. Trusted hosts are matched by address. Viewers of
// configurations without a password need no login.
#include <map>
#include <string>

#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "control/cgi_input.h"
#include "control/http_request.h"
#include "control/own_names.h"
#include "control/services.h"
#include "core/ascii.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "webui/access.h"
#include "webui/login_sessions.h"
#include "webui/login_throttle.h"
#include "webui/password_hash.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

sstring first_non_empty(const sstring& a, const sstring& b) { return a.empty() ? b : a; }

// What a viewer without a login may ask for: to see statistics, or to rebuild them where the
// administrator allows viewers to.
bool viewer_request(thread_struct* t) {
    const config_struct* c = t->config;
    const sstring& action = c->configuration_mode;
    if (action == "view_statistics") return true;
    if ((action == "update_database" || action == "create_database") && c->allow_viewers_to_rebuild) return true;
    return !cgi_variable(t, "cgionly_browse_submit").empty() || !cgi_variable(t, "cgionly_viewstats").empty();
}

// The query "user", or "user" and a name prefix: the viewers' menu.
bool user_menu_words(thread_struct* t) {
    const std::vector<sstring>& words = task_request(t).request_words;
    return (words.size() == 2 || words.size() == 3) && words[1] == "user";
}

bool by_command(thread_struct* t) { return !t->config->authentication_command_line.empty(); }

// The session the request's cookie names, looked up once per request.
login_session* request_session(thread_struct* t) {
    webui_thread_state* w = t->webui.get();
    if (!w->session_looked_up) {
        w->session_looked_up = true;
        const sstring token = request_cookie(t, login_session_cookie);
        if (!token.empty() && find_login_session(t, token, w->session)) w->session_token = token;
    }
    return w->session_token.empty() ? nullptr : &w->session;
}

void use_session_facts(thread_struct* t, const login_session& session) {
    webui_thread_state* w = t->webui.get();
    w->administrator = session.administrator;
    w->user_name = session.user_name;
    w->permitted_configurations = session.permitted_configurations;
}

// A login that succeeded: a new session replaces whatever the request carried. A trusted
// address's session is kept by its token alone (see start_unrecorded_session).
void start_session(thread_struct* t, const sstring& user, bool administrator, const sstring& configuration,
                   bool trusted_address = false) {
    webui_thread_state* w = t->webui.get();
    if (!w->session_token.empty()) forget_login_session(w->session_token);
    login_session session;
    session.user_name = user;
    session.administrator = administrator;
    if (!configuration.empty()) session.permitted_configurations.push_back(configuration);
    const sstring token = trusted_address ? start_unrecorded_session(t, unrecorded_session::trusted_address, session)
                                          : start_login_session(t, session);
    RETURN_IF_ERROR(t);
    w->session_looked_up = true;
    w->session_token = token;
    w->session = session;
    use_session_facts(t, session);
}

// The configuration may now be used in this session (its viewer password was given).
void permit_configuration(thread_struct* t, const sstring& name, const sstring& user) {
    webui_thread_state* w = t->webui.get();
    login_session* session = request_session(t);
    if (!session || session->user_name != user) {
        start_session(t, user, false, name);
        return;
    }
    for (const sstring& each : session->permitted_configurations)
        if (each == name) return;
    session->permitted_configurations.push_back(name);
    save_login_session(t, w->session_token, *session);
    RETURN_IF_ERROR(t);
    use_session_facts(t, *session);
}

// An administrator password that matched: the session starts, and a digest of an older version
// gives way to a salted hash now that the password is at hand.
void administrator_login(thread_struct* t, const sstring& entered) {
    if (password_form(t->webui->admin_password.view()) == stored_password_form::md5_digest) {
        write_admin_password(t, entered.view());
        RETURN_IF_ERROR(t);
    }
    start_session(t, sstring("default_admin"), true, sstring());
    RETURN_IF_ERROR(t);
}

bool admin_password_matches(thread_struct* t, const sstring& entered) {
    return !entered.empty() && password_matches(t->webui->admin_password.view(), entered.view());
}

// The configuration's viewer password: stored as a hash where the configuration holds one, else
// as the administrator wrote it; compared in constant time either way.
bool viewer_password_matches(thread_struct* t, const sstring& entered) {
    const sstring& stored = t->config->config_view_statistics_password;
    if (stored.empty() || entered.empty()) return false;
    if (password_form(stored.view()) == stored_password_form::crypt_hash)
        return password_matches(stored.view(), entered.view());
    return equal_in_constant_time(stored.view(), entered.view());
}

// What a password given with a login matched.
enum class login_match { none, administrator, viewer };

// The checks of a password that arrived with a login (and its user name, perhaps empty): the
// administrator's password whatever the name, a viewer's for "default_viewer"; false when the
// login page is due.
bool check_credentials(thread_struct* t, const sstring& user, const sstring& password) {
    if (!by_command(t)) {
        login_match match = login_match::none;
        const sstring& given_viewer_password = t->config->command_line_password;
        password_attempt(t, user, [&] {
            if (admin_password_matches(t, password)) match = login_match::administrator;
            else if (user == "default_viewer" && (viewer_password_matches(t, password) ||
                                                  viewer_password_matches(t, given_viewer_password)))
                match = login_match::viewer;
            return match != login_match::none;
        });
        RETURN_IF_ERROR(t, false);
        if (match == login_match::administrator) administrator_login(t, password);
        else if (match == login_match::viewer) permit_configuration(t, t->config->config_name, user);
        return match != login_match::none && !t->error_flag;
    }
    if (user.empty()) return false;
    sstring configuration;
    command_verdict verdict = command_verdict::failed;
    password_attempt(t, user, [&] {
        verdict = run_authentication_command(t, t->config->authentication_command_line, user, password, configuration);
        return !t->error_flag && verdict != command_verdict::failed && !user.contains_char('\n') &&
               !user.contains_char('\r');
    });
    RETURN_IF_ERROR(t, false);
    if (verdict == command_verdict::failed || user.contains_char('\n') || user.contains_char('\r')) return false;
    start_session(t, user, verdict == command_verdict::administrator,
                  verdict == command_verdict::configuration ? configuration : sstring());
    return !t->error_flag;
}

// The decision itself; true when the request goes on, false when the login page is due.
bool decide_user(thread_struct* t) {
    webui_thread_state* w = t->webui.get();
    if (is_trusted_host(t)) {
        // A session all the same: its forms need their token.
        const login_session* session = request_session(t);
        if (session && session->administrator) use_session_facts(t, *session);
        else start_session(t, sstring("default_admin"), true, sstring(), true);
        return !t->error_flag;
    }
    const sstring entered = cgi_variable(t, "cgionly_authentication_password");
    const sstring user = first_non_empty(cgi_variable(t, "cgionly_authentication_username"),
                                         cgi_variable(t, "cgionly_authusername"));
    if (!by_command(t) && !entered.empty()) {
        if (!user.empty()) return check_credentials(t, user, entered);
        // Without a name only the administrator's password counts; another is no login.
        const bool matched = password_attempt(t, user, [&] { return admin_password_matches(t, entered); });
        RETURN_IF_ERROR(t, false);
        if (matched) {
            administrator_login(t, entered);
            return !t->error_flag;
        }
    }
    if (!by_command(t) && user_menu_words(t)) {
        w->administrator = false;
        w->user_name = "default_viewer";
        if (const login_session* session = request_session(t); session && session->user_name == w->user_name)
            use_session_facts(t, *session);
        return true;
    }
    const sstring password = first_non_empty(entered, cgi_variable(t, "cgionly_authpassword"));
    if (!user.empty() && !password.empty()) return check_credentials(t, user, password);
    if (const login_session* session = request_session(t); session && session->user_name != setup_session_user) {
        use_session_facts(t, *session);
        return true;
    }
    if (by_command(t)) return false;
    if (viewer_request(t)) {
        // A viewer of a configuration without a password.
        w->administrator = false;
        w->user_name = "default_viewer";
        return true;
    }
    return false;
}

}  // namespace

bool form_is_login_try(const std::map<sstring, sstring>& fields) {
    const auto value = [&](const char* name) {
        const auto found = fields.find(sstring(name));
        return found == fields.end() ? sstring() : found->second;
    };
    const auto set = [&](const char* name) { return !value(name).empty(); };
    // The fields decide_user and web_user_may_access_configuration check; the last password
    // only counts with a user name.
    if (set("cgionly_authentication_password") || set("entered_config_password")) return true;
    if (set("cgionly_authpassword") && (set("cgionly_authentication_username") || set("cgionly_authusername")))
        return true;
    // A page that asks for the administrator's password again (to delete, to change it).
    return set("password") && value("check_password") == "t" && !set("cgionly_back");
}

void authenticate_web_user(thread_struct* t) {
    webui_thread_state* w = t->webui.get();
    if (w->authenticated) return;
    normalise_command_name(t);
    RETURN_IF_ERROR(t);
    const bool goes_on = decide_user(t);
    RETURN_IF_ERROR(t);
    if (!goes_on) {
        show_login_page(t);
        return;
    }
    w->authenticated = true;
}

void require_web_authentication(thread_struct* t) {
    authenticate_web_user(t);
    if (t->error_flag || t->webui->administrator) return;
    show_login_page(t);
}

bool web_user_may_access_configuration(thread_struct* t, const char* config_name) {
    authenticate_web_user(t);
    if (t->error_flag) return false;
    if (!config_name || !*config_name) return true;
    webui_thread_state* w = t->webui.get();
    const sstring name(config_name);
    if (!by_command(t) && w->user_name == "default_viewer") {
        if (user_menu_words(t)) return true;
        if (viewer_request(t)) {
            const config_struct* c = t->config;
            if (c->config_view_statistics_password.empty()) return true;
            for (const sstring& each : w->permitted_configurations)
                if (each == name) return true;
            const sstring entered = cgi_variable(t, "entered_config_password");
            if (!c->command_line_password.empty() || !entered.empty()) {
                login_match match = login_match::none;
                password_attempt(t, w->user_name, [&] {
                    if (viewer_password_matches(t, c->command_line_password) || viewer_password_matches(t, entered))
                        match = login_match::viewer;
                    else if (admin_password_matches(t, entered))
                        match = login_match::administrator;
                    return match != login_match::none;
                });
                if (t->error_flag) return false;
                if (match == login_match::viewer) {
                    permit_configuration(t, name, w->user_name);
                    return !t->error_flag;
                }
                if (match == login_match::administrator) {
                    administrator_login(t, entered);
                    return !t->error_flag;
                }
            }
        }
    }
    if (w->administrator) return true;
    for (const sstring& each : w->permitted_configurations)
        if (each == name) return true;
    return false;
}

bool administrator_password_confirmed(thread_struct* t, const sstring& entered) {
    const bool confirmed = password_attempt(t, t->webui->user_name, [&] {
        if (entered.empty()) return false;
        if (!by_command(t)) return admin_password_matches(t, entered);
        sstring configuration;
        const command_verdict verdict = run_authentication_command(
            t, t->config->authentication_command_line, t->webui->user_name, entered, configuration);
        return !t->error_flag && verdict == command_verdict::administrator;
    });
    RETURN_IF_ERROR(t, false);
    return confirmed;
}

void confirm_password_in_session(thread_struct* t) {
    login_session* session = request_session(t);
    if (!session || !session->administrator) {
        RAISE(t, "{ERROR_FORM_NOT_ACCEPTED}");
        return;
    }
    session->password_confirmed_until = current_time_seconds() + password_confirmation_seconds;
    save_login_session(t, t->webui->session_token, *session);
    RETURN_IF_ERROR(t);
}

bool password_confirmed_in_session(thread_struct* t) {
    const login_session* session = request_session(t);
    return session && session->administrator && session->password_confirmed_until > current_time_seconds();
}

void start_administrator_session(thread_struct* t) {
    start_session(t, sstring("default_admin"), true, sstring());
    RETURN_IF_ERROR(t);
}

void start_setup_session(thread_struct* t) {
    if (request_session(t)) return;
    login_session session;
    // Kept by its token alone: a page asked for again and again leaves no record behind.
    const sstring token = start_unrecorded_session(t, unrecorded_session::setup, session);
    RETURN_IF_ERROR(t);
    webui_thread_state* w = t->webui.get();
    w->session_token = token;
    w->session = session;
}

sstring form_token(thread_struct* t) {
    const login_session* session = request_session(t);
    return session ? session->form_token : sstring();
}

bool request_from_own_pages(thread_struct* t) {
    const request_values& request = task_request(t);
    // What the browser says of the page that sent it, where it says anything.
    if (!request.fetch_site.empty() && request.fetch_site != "same-origin") return false;
    if (request.origin.empty()) return true;
    const std::string_view origin = request.origin.view();
    const size_t scheme_end = origin.find("://");
    if (scheme_end == std::string_view::npos || request.host.empty()) return false;
    // The page's name and port as the browser addressed this request (a page of another port of
    // this machine is another site)...
    const std::string_view authority = origin.substr(scheme_end + 3);
    if (!equal_ignoring_case(authority, request.host.view())) return false;
    // ... and a name of this program's own: a foreign name pointed at this machine names itself
    // in Host and Origin alike. Under another web server that server owns the names: its
    // SERVER_NAME must be the name the browser used.
    if (!request.cgi_server_name.empty())
        return equal_ignoring_case(authority_name(authority), request.cgi_server_name.view());
    return authority_named_one_of(authority, own_host_names(t));
}

bool form_token_valid(thread_struct* t) {
    if (task_request(t).request_method != "POST" || !request_from_own_pages(t)) return false;
    const login_session* session = request_session(t);
    if (!session) return false;
    const sstring sent = cgi_variable(t, "csrf_token");
    return !sent.empty() && equal_in_constant_time(sent.view(), session->form_token.view());
}

void end_login_session(thread_struct* t) {
    webui_thread_state* w = t->webui.get();
    request_session(t);
    if (!w->session_token.empty()) forget_login_session(w->session_token);
    // Whatever the browser sent stays unusable for the rest of this request too.
    const sstring sent = request_cookie(t, login_session_cookie);
    if (!sent.empty()) forget_login_session(sent);
    thread_request(t).request_cookies.erase(sstring(login_session_cookie));
    w->session_token = sstring();
    w->session = login_session();
    w->session_looked_up = true;
    thread_request(t).response_header_lines += expired_session_cookie_line(t);
}

sstring form_opening(thread_struct* t, const char* attributes, const char* action_suffix) {
    sstring text = sstring("<form action=\"") + html_escape(program_url_name(t) + action_suffix) + "\" method=\"POST\"";
    if (attributes && *attributes) text += sstring(" ") + attributes;
    text += ">\n";
    // A thread without a request of its own (a progress page's writer) has no session to name.
    const sstring token = t->webui && t->globals && t->globals->cgi_mode ? form_token(t) : sstring();
    if (!token.empty()) text += sstring("<input type=\"hidden\" name=\"csrf_token\" value=\"") + html_escape(token) + "\">\n";
    return text;
}

void open_form(thread_struct* t, const char* attributes, const char* action_suffix) {
    add_to_cgi(t, form_opening(t, attributes, action_suffix).text());
}
