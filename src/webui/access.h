// Who may do what: the access decisions of webui/services.h decide the command-line case here
// and hand a web request's case to these (the login pages).
#pragma once
#include <cstdint>
#include <string_view>

#include "core/sstring.h"

struct thread_struct;

// Sets the context's administrator flag for the web user; may show the login page.
void authenticate_web_user(thread_struct* t);
// Returns only for the web administrator; otherwise shows the login page, which ends the run.
void require_web_authentication(thread_struct* t);
// True when the web user may use the named configuration.
bool web_user_may_access_configuration(thread_struct* t, const char* config_name);
// The pages that choose the administrator password while none is stored; may end the run.
void choose_admin_password(thread_struct* t);
// Whether the administrator can log in: a password is stored, or a command decides the logins.
bool administrator_password_exists(thread_struct* t);
// Replaces AdminPassword (mode 0600, atomically) with a salted hash of the password; nothing
// when an authentication command decides the logins.
void write_admin_password(thread_struct* t, std::string_view password);

// Whether the numeric address lies in one of the blank-separated words of trusted: each an exact
// address or a CIDR block ("192.0.2.7", "10.0.0.0/8", "2001:db8::/32"). A host name never matches.
bool address_is_trusted(std::string_view address, std::string_view trusted);
// True when the client's address matches the option trusted_hosts.
bool is_trusted_host(thread_struct* t);
// Whether the client's address is this machine's own (127.0.0.0/8, ::1).
bool client_is_loopback(thread_struct* t);

// What an authentication command said of a user.
enum class command_verdict { failed, administrator, configuration };
// Runs the command line (its words, no shell) with the user name and the password as two lines
// on standard input and reads one answer line within the time limit: "*ADMIN*", "*FAILED*", or
// a configuration name (returned in configuration). A command that cannot be started raises
// "{ERROR_EXECUTE_COMMAND}"; one that fails, says nothing or overruns gives failed.
command_verdict run_authentication_command(thread_struct* t, const sstring& command_line, const sstring& user,
                                           const sstring& password, sstring& configuration);
// How long the authentication command may take to answer.
extern int32_t authentication_command_limit_ms;

// The login page (the wizard's flow "authenticate"), the page that chooses the administrator
// password (flow "choosepassword"), and the answer to a client that may not choose it: each ends
// the run.
void show_login_page(thread_struct* t);
void show_choose_password_page(thread_struct* t);
void show_setup_refused_page(thread_struct* t);

// The bodies of those two pages, which the wizard frames as its pages "authenticate" and
// "choosepassword"; with flow_fields the body carries the hidden flow and page fields itself.
void write_authenticate_body(thread_struct* t);
// With quick_start_note the text that points to the Quick Start button.
void write_choose_password_body(thread_struct* t, bool flow_fields, bool quick_start_note);
// Whether a password typed to confirm an action is the administrator's (through the
// authentication command where one decides the logins). It is a password check like a login's
// (login_throttle.h): counted, and refused with a 429 page while the client must wait.
bool administrator_password_confirmed(thread_struct* t, const sstring& entered);
// How long a password typed again stands confirmed in its login session.
inline constexpr int64_t password_confirmation_seconds = 600;
// Marks the request's administrator session: its password was just typed again and matched.
// Raises "{ERROR_FORM_NOT_ACCEPTED}" without such a session.
void confirm_password_in_session(thread_struct* t);
// Whether the request's administrator session has its password confirmed and not yet expired.
bool password_confirmed_in_session(thread_struct* t);
// A new administrator session for this browser (its cookie goes out with the answer).
void start_administrator_session(thread_struct* t);
// A session for a browser setting up a new installation, whose forms then carry its token; a
// browser that has a session keeps it.
void start_setup_session(thread_struct* t);
// Leaving the preferences flow's page that chooses the new administrator password: the
// administrator's own form, in a session whose current password was confirmed on the page
// before, with the same new password twice. Stores it as choosing one does and ends every other
// login; raises "{ERROR_FORM_NOT_ACCEPTED}", "{ERROR_PASSWORD_KEPT_BY_COMMAND}" (an authentication
// command decides the logins), "{ERROR_NO_PASSWORD_CHOSEN}" or "{ERROR_PASSWORDS_DO_NOT_MATCH}"
// and changes nothing otherwise.
void change_admin_password(thread_struct* t);
