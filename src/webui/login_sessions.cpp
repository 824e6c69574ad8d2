// Login session records on disk: every request is its own process, so the server's memory of a
// login is a file. The file name is a digest of the token, so reading the directory gives no
// usable token. Sessions that requests without a cookie would start again and again carry
// themselves in a signed token instead, so that such requests leave no file behind.
#include "webui/login_sessions.h"

#include <sha2.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <string>
#include <string_view>

#include "control/services.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "webui/access.h"
#include "webui/password_hash.h"

namespace {

sstring sessions_directory() { return get_vorivirezirevav_dir() + "LoginSessions/"; }

bool plausible_token(const sstring& token) {
    if (token.length() != 43) return false;
    for (char c : token.view())
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    return true;
}

// ---- the data directory's signing key ----

constexpr size_t key_hex_digits = 64;

// The key, made when missing and make is set; empty when there is none.
std::string signing_key(thread_struct* t, bool make) {
    const sstring path = get_vorivirezirevav_dir() + "LoginCookieKey";
    sstring text;
    if (file_exists(t, path.text()) && read_whole_file(t, text, path.text()) && text.length() == key_hex_digits)
        return std::string(text.view());
    clear_error(t);
    if (!make || file_exists(t, path.text())) return std::string();
    uint8_t random[key_hex_digits / 2];
    if (!secure_random_bytes(random, sizeof random)) return std::string();
    const std::string key = hex_text(random, sizeof random);
    // Written whole before it takes its name: a reader never sees half a key.
    atomic_file_writer writer;
    if (!writer.open(t, path.text(), false) || writer.set_mode(0600) != 0 || !writer.write(t, key.data(), key.size()) ||
        !writer.commit(t)) {
        clear_error(t);
        return std::string();
    }
    return key;
}

std::string hmac_sha256(const std::string& key, std::string_view message) {
    uint8_t block[64] = {}, pad[64], inner[SHA256_DIGEST_LENGTH], outer[SHA256_DIGEST_LENGTH];
    std::copy(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(std::min(key.size(), sizeof block)), block);
    SHA2_CTX context;
    for (size_t i = 0; i < sizeof pad; ++i) pad[i] = block[i] ^ 0x36;
    SHA256Init(&context);
    SHA256Update(&context, pad, sizeof pad);
    SHA256Update(&context, reinterpret_cast<const uint8_t*>(message.data()), message.size());
    SHA256Final(inner, &context);
    for (size_t i = 0; i < sizeof pad; ++i) pad[i] = block[i] ^ 0x5c;
    SHA256Init(&context);
    SHA256Update(&context, pad, sizeof pad);
    SHA256Update(&context, inner, sizeof inner);
    SHA256Final(outer, &context);
    return hex_text(outer, sizeof outer);
}

// ---- sessions kept by their token alone ----

// "<kind>.<expiry>.<random token>.<signature>"; kind 's' the setup page's, 'a' a trusted
// address's administrator's.
bool unrecorded_token(const sstring& token) {
    const std::string_view text = token.view();
    if (text.size() < 4 || text.size() > 200 || (text[0] != 's' && text[0] != 'a') || text[1] != '.') return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

// What the signature covers besides the token's text: the address a trusted address's session
// is good for.
std::string signed_part(thread_struct* t, std::string_view unsigned_token) {
    std::string text = "session " + std::string(unsigned_token);
    if (unsigned_token[0] == 'a') text += " from " + std::string(task_request(t).client_host.view());
    return text;
}

bool read_unrecorded_session(thread_struct* t, const sstring& token, login_session& session) {
    const std::string_view text = token.view();
    const size_t last = text.rfind('.'), second = text.find('.', 2);
    if (second == std::string_view::npos || second >= last) return false;
    const std::string signature = data_directory_signature(t, signed_part(t, text.substr(0, last)), false);
    if (signature.empty() || !equal_in_constant_time(text.substr(last + 1), signature)) return false;
    const std::string expiry(text.substr(2, second - 2));
    session.expires = std::strtoll(expiry.c_str(), nullptr, 10);
    if (session.expires <= current_time_seconds()) return false;
    if (text[0] == 's') {
        // The setup page's session ends with the choice of a password.
        if (file_exists(t, (get_vorivirezirevav_dir() + "AdminPassword").text())) return false;
        session.user_name = "setup";
        session.administrator = false;
    } else {
        if (!is_trusted_host(t)) return false;
        session.user_name = "default_admin";
        session.administrator = true;
    }
    clear_error(t);
    session.form_token = sstring(data_directory_signature(t, "form of " + std::string(text), false));
    session.permitted_configurations.clear();
    session.password_confirmed_until = 0;
    return !session.form_token.empty();
}

sstring session_file(const sstring& token) {
    char digest[SHA256_DIGEST_STRING_LENGTH];
    SHA256Data(reinterpret_cast<const uint8_t*>(token.text()), static_cast<size_t>(token.length()), digest);
    return sessions_directory() + digest;
}

// One value per line: expiry (and, after a blank, until when the password stands confirmed),
// administrator flag, form token, user name, then the configurations. Names with a line end
// never get this far (a session is refused for them).
std::string session_text(const login_session& session) {
    std::string first = std::to_string(session.expires);
    if (session.password_confirmed_until > 0) first += " " + std::to_string(session.password_confirmed_until);
    std::string text = first + "\n" + (session.administrator ? "1" : "0") + "\n" +
                       std::string(session.form_token.view()) + "\n" + std::string(session.user_name.view()) + "\n";
    for (const sstring& name : session.permitted_configurations) text += std::string(name.view()) + "\n";
    return text;
}

bool parse_session(std::string_view text, login_session& session) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return false;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (lines.size() < 4) return false;
    const std::string first(lines[0]);
    char* rest = nullptr;
    session.expires = std::strtoll(first.c_str(), &rest, 10);
    session.password_confirmed_until = rest && *rest == ' ' ? std::strtoll(rest + 1, nullptr, 10) : 0;
    session.administrator = lines[1] == "1";
    session.form_token = sstring(lines[2]);
    session.user_name = sstring(lines[3]);
    session.permitted_configurations.clear();
    for (size_t i = 4; i < lines.size(); ++i) session.permitted_configurations.emplace_back(lines[i]);
    return session.expires > 0 && !session.form_token.empty();
}

bool valid_session_values(const login_session& session) {
    auto clean = [](const sstring& text) { return text.find_char('\n') < 0 && text.find_char('\r') < 0; };
    if (!clean(session.user_name)) return false;
    for (const sstring& name : session.permitted_configurations)
        if (!clean(name) || name.empty()) return false;
    return true;
}

void write_session(thread_struct* t, const sstring& token, const login_session& session) {
    if (!valid_session_values(session)) {
        RAISE_INTERNAL(t);
        return;
    }
    const std::string text = session_text(session);
    atomic_file_writer writer;
    if (!writer.open(t, session_file(token).text())) return TRACE_ERROR(t);
    writer.set_mode(0600);
    if (!writer.write(t, text.data(), text.size()) || !writer.commit(t)) return TRACE_ERROR(t);
}

// Expired records go when a new session starts: nothing else needs to sweep.
void remove_expired_sessions(thread_struct* t) {
    std::vector<std::string> names;
    const sstring directory = sessions_directory();
    if (list_directory_names(directory.text(), names, true) != 0) return;
    const int64_t now = current_time_seconds();
    for (const std::string& name : names) {
        const sstring path = directory + name.c_str();
        sstring text;
        if (!read_whole_file(t, text, path.text())) {
            clear_error(t);
            continue;
        }
        login_session session;
        if (!parse_session(text.view(), session) || session.expires <= now) remove_file(path.text());
    }
}

}  // namespace

bool find_login_session(thread_struct* t, const sstring& token, login_session& session) {
    const bool unrecorded = unrecorded_token(token);
    if (!plausible_token(token) && !unrecorded) return false;
    // An unrecorded session gets a record when something in it changes; its token must still hold.
    if (unrecorded && !read_unrecorded_session(t, token, session)) return false;
    const sstring path = session_file(token);
    if (!file_exists(t, path.text())) return unrecorded;
    sstring text;
    if (!read_whole_file(t, text, path.text())) {
        clear_error(t);
        return false;
    }
    if (!parse_session(text.view(), session)) return false;
    if (session.expires <= current_time_seconds()) {
        remove_file(path.text());
        return false;
    }
    return true;
}

sstring start_login_session(thread_struct* t, login_session& session) {
    const sstring directory = sessions_directory();
    make_directory_path(t, directory.text(), true, 0700);
    RETURN_IF_ERROR(t, sstring());
    remove_expired_sessions(t);
    const sstring token = random_token();
    session.form_token = random_token();
    if (token.empty() || session.form_token.empty()) {
        RAISE_INTERNAL(t);
        return sstring();
    }
    session.expires = current_time_seconds() + login_session_seconds;
    write_session(t, token, session);
    RETURN_IF_ERROR(t, sstring());
    thread_request(t).response_header_lines +=
        sstring("Set-Cookie: ") + login_session_cookie + "=" + token + cookie_attributes(t) + "\r\n";
    return token;
}

void save_login_session(thread_struct* t, const sstring& token, const login_session& session) {
    write_session(t, token, session);
    RETURN_IF_ERROR(t);
}

sstring start_unrecorded_session(thread_struct* t, unrecorded_session kind, login_session& session) {
    session.user_name = kind == unrecorded_session::setup ? "setup" : "default_admin";
    session.administrator = kind == unrecorded_session::trusted_address;
    session.expires = current_time_seconds() + login_session_seconds;
    const std::string unsigned_token = std::string(kind == unrecorded_session::setup ? "s." : "a.") +
                                       std::to_string(session.expires) + "." + std::string(random_token().view());
    const std::string signature = data_directory_signature(t, signed_part(t, unsigned_token), true);
    const sstring token(std::string_view(unsigned_token + "." + signature));
    if (signature.empty() || !read_unrecorded_session(t, token, session)) {
        // No key can be kept: a session of the usual kind, with its record.
        clear_error(t);
        return start_login_session(t, session);
    }
    thread_request(t).response_header_lines +=
        sstring("Set-Cookie: ") + login_session_cookie + "=" + token + cookie_attributes(t) + "\r\n";
    return token;
}

std::string data_directory_signature(thread_struct* t, std::string_view text, bool make_key) {
    const std::string key = signing_key(t, make_key);
    return key.empty() ? std::string() : hmac_sha256(key, text);
}

void forget_login_session(const sstring& token) {
    if (plausible_token(token) || unrecorded_token(token)) remove_file(session_file(token).text());
}

void forget_all_login_sessions() {
    std::vector<std::string> names;
    const sstring directory = sessions_directory();
    if (list_directory_names(directory.text(), names, true) != 0) return;
    for (const std::string& name : names) remove_file((directory + name.c_str()).text());
}

sstring expired_session_cookie_line(thread_struct* t) {
    return sstring("Set-Cookie: ") + login_session_cookie + "=; expires=Thu, 01-Jan-1970 00:00:00 GMT" +
           cookie_attributes(t) + "\r\n";
}
