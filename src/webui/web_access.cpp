// Who the user of a web request is: a viewer of statistics who gave no login at all. Every login
// (the administrator's password, trusted hosts, viewer passwords, an authentication command, the
// login page) is not built yet and says so.
#include "config/config_struct.h"
#include "control/cgi_input.h"
#include "control/services.h"
#include "core/globals_struct.h"
#include "core/not_built.h"
#include "core/thread_struct.h"
#include "webui/access.h"
#include "webui/webui_state.h"

namespace {

constexpr const char* subsystem = "Administrative web interface";

sstring cookie(thread_struct* t, const char* name) {
    const auto found = thread_request(t).request_cookies.find(sstring(name));
    return found == thread_request(t).request_cookies.end() ? sstring() : found->second;
}

sstring first_non_empty(const sstring& a, const sstring& b, const sstring& c) {
    if (!a.empty()) return a;
    return b.empty() ? c : b;
}

// What a viewer without a login may ask for: to see statistics, or to rebuild them where the
// administrator allows viewers to.
bool viewer_request(thread_struct* t) {
    const config_struct* c = t->config;
    const sstring& action = c->configuration_mode;
    if (action == "view_statistics") return true;
    if ((action == "update_database" || action == "create_database") && c->allow_viewers_to_rebuild) return true;
    return !cgi_variable(t, "cgionly_browse_submit").empty() || !cgi_variable(t, "cgionly_viewstats").empty();
}

// Any sign that the request logs in or is trusted: those checks belong to the login pages.
bool offers_login(thread_struct* t) {
    const config_struct* c = t->config;
    if (!c->trusted_hosts.empty() || !c->authentication_command_line.empty()) return true;
    if (!cgi_variable(t, "password1").empty()) return true;
    if (!cgi_variable(t, "cgionly_authentication_password").empty()) return true;
    const std::vector<sstring>& words = task_request(t).request_words;
    if (!words.empty() && words[0] == "user" && words.size() <= 2) return true;
    const sstring name = first_non_empty(cgi_variable(t, "cgionly_authentication_username"), cookie(t, "authusername"),
                                         cgi_variable(t, "cgionly_authusername"));
    const sstring password = first_non_empty(cgi_variable(t, "cgionly_authentication_password"),
                                             cookie(t, "authpassword"), cgi_variable(t, "cgionly_authpassword"));
    return !name.empty() && !password.empty();
}

}  // namespace

void authenticate_web_user(thread_struct* t) {
    if (t->webui->authenticated) return;
    if (offers_login(t) || !viewer_request(t)) {
        RAISE_NOT_BUILT(t, "authenticate_user", subsystem);
        return;
    }
    // A viewer of statistics without a login. No cookie is set: it would only carry a login.
    t->webui->administrator = false;
    t->webui->user_name = "default_viewer";
    t->webui->password = sstring();
    t->webui->authenticated = true;
}

void require_web_authentication(thread_struct* t) {
    authenticate_web_user(t);
    if (t->error_flag || t->webui->administrator) return;
    RAISE_NOT_BUILT(t, "require_authentication", subsystem);  // the login page
}

bool web_user_may_access_configuration(thread_struct* t, const char* config_name) {
    authenticate_web_user(t);
    if (t->error_flag) return false;
    if (!config_name || !*config_name) return true;
    if (t->webui->administrator) return true;
    if (t->webui->user_name == "default_viewer" && viewer_request(t)) {
        if (t->config->config_view_statistics_password.empty()) return true;
        RAISE_NOT_BUILT(t, "user_may_access_configuration", subsystem);  // the viewer password
        return false;
    }
    for (const sstring& name : t->webui->permitted_configurations)
        if (name == config_name) return true;
    return false;
}
