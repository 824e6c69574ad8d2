// Login session records on disk: every request is its own process, so the server's memory of a
// login is a file. The file name is a digest of the token, so reading the directory gives no
// usable token.
#include "webui/login_sessions.h"

#include <sha2.h>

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
#include "webui/password_hash.h"

namespace {

sstring sessions_directory() { return get_vorivirezirevav_dir() + "LoginSessions/"; }

bool plausible_token(const sstring& token) {
    if (token.length() != 43) return false;
    for (char c : token.view())
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    return true;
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
    if (!plausible_token(token)) return false;
    const sstring path = session_file(token);
    if (!file_exists(t, path.text())) return false;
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

void forget_login_session(const sstring& token) {
    if (plausible_token(token)) remove_file(session_file(token).text());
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
