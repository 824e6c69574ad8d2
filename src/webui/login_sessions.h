// Login sessions: what the server remembers of a login between requests. The browser holds only
// a random token in an HttpOnly, SameSite=Strict cookie; the record lives in the data
// directory's "LoginSessions" (mode 0700), in a file named by the token's SHA-256, and expires
// on the server whatever the browser keeps.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

// The cookie that carries the session token.
inline constexpr const char* login_session_cookie = "authsession";
// The user of a session that only carries the form token of a new installation's setup pages:
// nobody has logged in.
inline constexpr const char* setup_session_user = "setup";
// How long a session lasts after its login.
inline constexpr int64_t login_session_seconds = 8 * 3600;

struct login_session {
    sstring user_name;
    bool administrator = false;
    // Configurations the user may use besides what viewers may: those whose viewer password was
    // given, or that the authentication command named.
    std::vector<sstring> permitted_configurations;
    sstring form_token;  // what the session's forms carry in "csrf_token"
    int64_t expires = 0;
    // Until when the administrator's password, typed again in this session, stands confirmed
    // for an action that needs it (0: not confirmed).
    int64_t password_confirmed_until = 0;
};

// The session of that token when it exists and has not expired (an expired one is removed).
// A session that needs no record (see start_unrecorded_session) is read from its signed token
// until something in it changes.
bool find_login_session(thread_struct* t, const sstring& token, login_session& session);
// A session for a request that may come without a cookie again and again, kept by no file: the
// setup page's, valid while no administrator password exists, and a trusted address's
// administrator's, valid from that address while it is trusted. Its token is signed with the
// data directory's key; the Set-Cookie line goes out with the answer.
enum class unrecorded_session { setup, trusted_address };
sstring start_unrecorded_session(thread_struct* t, unrecorded_session kind, login_session& session);
// A signature of the text with the data directory's own key (HMAC-SHA256 as hex), readable by
// this user alone; the key is made when missing and make_key is set. Empty without a key.
std::string data_directory_signature(thread_struct* t, std::string_view text, bool make_key);
// Stores a new session (a fresh form token and expiry are filled in) and returns its token;
// appends the Set-Cookie line to the response. Raises when the record cannot be written.
sstring start_login_session(thread_struct* t, login_session& session);
// Rewrites the record of an existing session (its configurations changed).
void save_login_session(thread_struct* t, const sstring& token, const login_session& session);
// Removes the session's record; a missing one is no error.
void forget_login_session(const sstring& token);
// Removes every session record (a new administrator password ends every login).
void forget_all_login_sessions();
// The Set-Cookie line that makes the browser drop the session cookie.
sstring expired_session_cookie_line(thread_struct* t);
