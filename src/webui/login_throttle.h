// Password guessing is slowed down, never locked out: failed password checks are counted per
// client address, and after a few each further try from that address must wait twice as long as
// the one before (a 429 page at once, no worker sleeps). Once many have failed from all addresses
// together, password checks take turns, a few at a time, and a browser that logged in recently
// goes first. Every failure is recorded in TaskLog.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/sstring.h"
#include "webui/services.h"

struct thread_struct;

// The one door of every password check. While the client must wait, answers 429 with a page
// saying when to try again and ends the run ("No error -- exit") without calling matches.
// Otherwise counts the try as a failure first (so that tries arriving together are checked one at
// a time once the free ones are used), waits for its turn when checks take turns, and calls
// matches: a failure is written to TaskLog (the address, the time and the user name, never the
// password) and counted for all addresses; a success clears the client's count and gives the
// browser its cookie of a recent login.
bool password_attempt(thread_struct* t, const sstring& user, const std::function<bool()>& matches);

// The cookie that marks a browser that logged in recently: its expiry and a signature of it made
// with the data directory's own key.
inline constexpr const char* known_browser_cookie = "authknown";
inline constexpr int64_t known_browser_seconds = 30 * 24 * 3600;
// Whether the cookie's value is one this data directory signed and has not expired.
bool known_browser(thread_struct* t, std::string_view cookie_value);
// The Set-Cookie value that marks the browser as known until expires (empty when no key can be
// kept). Exposed for tests.
std::string known_browser_value(thread_struct* t, int64_t expires);

// How long the client must still wait before its next password check (0: not at all).
// Seam: tests read the wait that password_attempt applies, without sending the wait page.
int64_t login_wait_seconds(thread_struct* t);

// What a client's failures are counted under: its address as one word, for the file and the log.
std::string login_client_key(std::string_view address);

// The wait that follows the nth failure in a row: none for the first few, then doubling up to a
// limit. Exposed for tests.
int64_t login_backoff_seconds(int64_t failures, int64_t free_failures, int64_t limit);
