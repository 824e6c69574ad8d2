// Password guessing is slowed down: failed password checks are counted per client address and
// in all, and after a few each further try must wait twice as long as the one before. A client
// that must wait gets a 429 page at once (no worker sleeps); every failure is recorded in TaskLog.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/sstring.h"
#include "webui/services.h"

struct thread_struct;

// The one door of every password check. While the client (or everyone) must wait, answers 429
// with a page saying when to try again and ends the run ("No error -- exit") without calling
// matches. Otherwise calls matches: a failure is counted and written to TaskLog (the address, the
// time and the user name, never the password), a success clears the client's count.
bool password_attempt(thread_struct* t, const sstring& user, const std::function<bool()>& matches);

// How long the client must still wait before its next password check (0: not at all).
// Seam: tests read the wait that password_attempt applies, without sending the wait page.
int64_t login_wait_seconds(thread_struct* t);

// What a client's failures are counted under: its address as one word, for the file and the log.
std::string login_client_key(std::string_view address);

// The wait that follows the nth failure in a row: none for the first few, then doubling up to a
// limit. Exposed for tests.
int64_t login_backoff_seconds(int64_t failures, int64_t free_failures, int64_t limit);
