// Salted slow hashes through libcrypt and random tokens.
#include "webui/password_hash.h"

#include VANTREL_CRYPT_H  // <crypt.h> of libcrypt

#include <cstdint>
#include <memory>
#include <string>

#include "core/constant_time.h"
#include "core/text_formats.h"
#include "platform/clock.h"
#include "webui/services.h"

// The other functions branch on this result. Just the prefix decides for a crypt hash, so a
// damaged "$6$" text still counts as one and fails later in crypt_text. Upper-case digits or a
// length other than 32 give unreadable.
stored_password_form password_form(std::string_view stored) {
    if (stored.empty()) return stored_password_form::none;
    if (stored.starts_with("$y$") || stored.starts_with("$6$")) return stored_password_form::crypt_hash;
    if (stored.size() == 32 && stored.find_first_not_of("0123456789abcdef") == std::string_view::npos)
        return stored_password_form::md5_digest;
    return stored_password_form::unreadable;
}

namespace {

// crypt_r over a text that holds no NUL (crypt would cut it there and accept a prefix).
sstring crypt_text(std::string_view password, const char* setting) {
    if (password.find('\0') != std::string_view::npos) return sstring();
    const std::string text(password);
    auto data = std::make_unique<crypt_data>();
    const char* hashed = crypt_r(text.c_str(), setting, data.get());
    // Failures give NULL or a text starting with '*'.
    if (!hashed || hashed[0] != '$') return sstring();
    return sstring(hashed);
}

}  // namespace

// A text already in crypt form is kept as it stands, since hashing it again would lock out the
// password behind it.
sstring stored_viewer_password(std::string_view password) {
    return password_form(password) == stored_password_form::crypt_hash ? sstring(password) : hash_password(password);
}

// Each pass draws its own salt. When libcrypt lacks the first method, either the setting or the
// hash fails and the loop goes on to "$6$". A password holding a NUL fails both passes and gives
// an empty result.
sstring hash_password(std::string_view password) {
    for (const char* prefix : {"$y$", "$6$"}) {
        unsigned char random[32];
        if (!secure_random_bytes(random, sizeof random)) return sstring();
        char setting[CRYPT_GENSALT_OUTPUT_SIZE];
        if (!crypt_gensalt_rn(prefix, 0, reinterpret_cast<const char*>(random), sizeof random, setting,
                              sizeof setting))
            continue;
        sstring hashed = crypt_text(password, setting);
        if (!hashed.empty()) return hashed;
    }
    return sstring();
}

bool password_matches(std::string_view stored, std::string_view entered) {
    switch (password_form(stored)) {
    case stored_password_form::crypt_hash: {
        // The stored hash serves as the setting: crypt reads method and salt from its front, so
        // the right password reproduces the whole text.
        const sstring hashed = crypt_text(entered, std::string(stored).c_str());
        return !hashed.empty() && equal_in_constant_time(hashed.view(), stored);
    }
    case stored_password_form::md5_digest: {
        const sstring digest = md5_hex(entered.data(), entered.size());
        return equal_in_constant_time(digest.view(), stored);
    }
    default:
        return false;
    }
}

sstring random_token() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    unsigned char random[32];
    if (!secure_random_bytes(random, sizeof random)) return sstring();
    // Six bits at a time: 256 bits make 43 characters.
    std::string token;
    uint32_t bits = 0;
    int held = 0;
    for (unsigned char byte : random) {
        bits = (bits << 8) | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            token.push_back(alphabet[(bits >> held) & 63]);
        }
    }
    // 32 bytes give 42 full groups (252 bits); the 4 bits left are shifted up by 2 to fill the
    // 43rd character.
    if (held > 0) token.push_back(alphabet[(bits << (6 - held)) & 63]);
    return sstring(std::string_view(token));
}
