// Who may do what: the access decisions of webui/services.h decide the command-line case here
// and hand a web request's case to these (the login pages).
#pragma once

struct thread_struct;

// Sets the context's administrator flag for the web user; may show the login page.
void authenticate_web_user(thread_struct* t);
// Returns only for the web administrator; otherwise shows the login page, which ends the run.
void require_web_authentication(thread_struct* t);
// True when the web user may use the named configuration.
bool web_user_may_access_configuration(thread_struct* t, const char* config_name);
// The pages that choose the administrator password while none is stored; may end the run.
void choose_admin_password(thread_struct* t);
