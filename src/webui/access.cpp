// The access decisions: outside CGI mode the user is the one who started the program, the
// administrator, with the use of every configuration; a web request is decided by the login
// pages.
#include "webui/access.h"

#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "webui/webui_state.h"
#include "webui/services.h"

namespace {
bool web_request(const thread_struct* t) { return t->globals && t->globals->cgi_mode; }
}  // namespace

void authenticate_user(thread_struct* t) {
    if (!web_request(t)) {
        t->webui->administrator = true;
        return;
    }
    authenticate_web_user(t);
    RETURN_IF_ERROR(t);
}

void require_authentication(thread_struct* t) {
    if (!web_request(t)) return;
    require_web_authentication(t);
    RETURN_IF_ERROR(t);
}

bool is_administrator(thread_struct* t) { return t->webui->administrator; }

bool may_change(thread_struct* t) {
    if (!web_request(t)) return true;
    return t->webui->administrator && form_token_valid(t);
}

bool user_may_access_configuration(thread_struct* t, const char* config_name) {
    if (!web_request(t)) return true;
    const bool allowed = web_user_may_access_configuration(t, config_name);
    RETURN_IF_ERROR(t, false);
    return allowed;
}
