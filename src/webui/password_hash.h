// Passwords as the server keeps them: salted slow hashes through the system's crypt, compared
// with equal_in_constant_time (core/constant_time.h).
#pragma once
#include <string_view>

#include "core/constant_time.h"
#include "core/sstring.h"

// The forms a stored password can take.
enum class stored_password_form {
    none,        // nothing stored
    crypt_hash,  // "$y$…" (yescrypt) or "$6$…" (SHA-512-crypt): the form written now
    md5_digest,  // 32 lower-case hexadecimal digits of an older version: accepted until the next login
    unreadable,  // anything else
};
stored_password_form password_form(std::string_view stored);

// A new salted hash of the password (yescrypt, or SHA-512-crypt where yescrypt is missing), with
// a salt from the kernel's random source; empty when none could be made.
sstring hash_password(std::string_view password);
// Whether the entered password is the stored one, in either readable form; the comparison of
// the results takes the same time wherever they differ.
bool password_matches(std::string_view stored, std::string_view entered);
// A fresh random text for a session or form token: 43 characters from [A-Za-z0-9_-] (256 bits);
// empty when the random source fails.
sstring random_token();
