// The administrator password: read at the start of every web request, chosen by the first user
// (only from this machine while none exists), and kept as a salted slow hash in AdminPassword.
#include <string>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "control/cgi_input.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "webui/access.h"
#include "webui/form_submission.h"
#include "webui/login_sessions.h"
#include "webui/password_hash.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

sstring admin_password_path() { return get_vorivirezirevav_dir() + "AdminPassword"; }

// A hand-written file may end in a line end or blanks: they are no part of the hash.
sstring trimmed_password_text(const sstring& text) {
    std::string_view view = text.view();
    while (!view.empty() && (view.back() == '\n' || view.back() == '\r' || view.back() == ' ' || view.back() == '\t'))
        view.remove_suffix(1);
    return sstring(view);
}

// Read from the option itself: this runs before the request's settings are copied.
bool authentication_by_command(thread_struct* t) {
    const sstring command(get_string_option(t, "authentication_command_line", 0));
    clear_error(t);
    return !command.empty();
}

}  // namespace

bool administrator_password_exists(thread_struct* t) {
    if (!t->webui->admin_password.empty() || !t->config->authentication_command_line.empty() ||
        authentication_by_command(t))
        return true;
    const sstring directory = get_vorivirezirevav_dir();
    return file_exists(t, admin_password_path().text()) || file_exists(t, (directory + "VantrelPassword").text());
}

void write_admin_password(thread_struct* t, std::string_view password) {
    if (password.empty() || authentication_by_command(t)) return;
    const sstring hashed = hash_password(password);
    if (hashed.empty()) {
        RAISE_INTERNAL(t);
        return;
    }
    atomic_file_writer writer;
    if (!writer.open(t, admin_password_path().text())) return TRACE_ERROR(t);
    // Only the program's own user may read it, whatever the old file allowed.
    writer.set_mode(0600);
    if (!writer.write_text(t, hashed.text()) || !writer.commit(t)) return TRACE_ERROR(t);
    t->webui->admin_password = hashed;
}

void load_admin_password(thread_struct* t) {
    if (cgi_variable(t, "cgionly_browse_for_command") == "ssd") return;
    if (authentication_by_command(t)) return;

    const sstring directory = get_vorivirezirevav_dir();
    const sstring path = admin_password_path();
    const sstring old_path = directory + "VantrelPassword";
    if (!file_exists(t, path.text()) && file_exists(t, old_path.text())) try_rename_file(old_path.text(), path.text());
    if (file_exists(t, path.text())) {
        sstring stored;
        if (!read_whole_file(t, stored, path.text())) {
            clear_error(t);
            RAISE(t, "{ERROR_READ_FILE}", path);
            return;
        }
        stored = trimmed_password_text(stored.length() > 1000 ? stored.substr(0, 1000) : stored);
        // A form that cannot be read back (the old substitution form, whose table is not known
        // here) matches no password: viewers go on, and the login page tells the administrator
        // what to do.
        t->webui->admin_password = stored;
        const stored_password_form form = password_form(stored.view());
        t->webui->admin_password_unreadable =
            form != stored_password_form::crypt_hash && form != stored_password_form::md5_digest;
        return;
    }

    // No password yet: whoever chooses it becomes the administrator, so only this machine may.
    if (!client_is_loopback(t)) {
        show_setup_refused_page(t);
        return;
    }
    // The path browser for the server directory, and the server-directory pages before their
    // check, work before a password exists.
    if (!cgi_variable(t, "browsefor_ssd").empty()) return;
    sstring interview = cgi_variable(t, "i");
    if (interview.empty()) interview = get_string_option(t, "interview", 0);
    RETURN_IF_ERROR(t);
    const sstring page(get_string_option(t, "interview_page", 0));
    RETURN_IF_ERROR(t);
    if (interview == "chooseserverdir" && page != "checksd") return;
    choose_admin_password(t);
    RETURN_IF_ERROR(t);
}

namespace {

// Stores the password typed twice (password1, password2) and ends every login of the old one,
// with the page's own session.
void store_typed_password(thread_struct* t, const sstring& password1) {
    if (!equal_in_constant_time(password1.view(), cgi_variable(t, "password2").view())) {
        RAISE(t, "{ERROR_PASSWORDS_DO_NOT_MATCH}");
        return;
    }
    write_admin_password(t, password1.view());
    RETURN_IF_ERROR(t);
    end_login_session(t);
    forget_all_login_sessions();
}

}  // namespace

void change_admin_password(thread_struct* t) {
    require_changing_form(t);
    RETURN_IF_ERROR(t);
    if (!password_confirmed_in_session(t)) {
        RAISE(t, "{ERROR_FORM_NOT_ACCEPTED}");
        return;
    }
    // Where a command decides the logins there is no password here to change: saying it was
    // changed would be false.
    if (authentication_by_command(t)) {
        RAISE(t, "{ERROR_PASSWORD_KEPT_BY_COMMAND}");
        return;
    }
    const sstring password1 = cgi_variable(t, "password1");
    if (password1.empty()) {
        RAISE(t, "{ERROR_NO_PASSWORD_CHOSEN}");
        return;
    }
    store_typed_password(t, password1);
    RETURN_IF_ERROR(t);
    // This browser goes on in a new session of its own.
    start_administrator_session(t);
    RETURN_IF_ERROR(t);
}

void choose_admin_password(thread_struct* t) {
    const sstring password1 = cgi_variable(t, "password1");
    if (!password1.empty()) {
        // Only the page this browser was given may set it: a page of another site cannot post
        // a password of its choosing through a browser on this machine.
        if (!form_token_valid(t)) {
            show_choose_password_page(t);
            return;
        }
        store_typed_password(t, password1);
        RETURN_IF_ERROR(t);
        // Whoever chose it is the administrator, in a session of this browser.
        start_administrator_session(t);
        RETURN_IF_ERROR(t);
        if (cgi_variable(t, "quickstart").empty()) {
            t->globals->webui->admin_password_just_chosen = true;
            return;
        }
        apply_internal_words(t, {{"i", "quickstart"}, {"ip", "start"}}, "(internal quickstart config)");
        RETURN_IF_ERROR(t);
        run_interview(t);
        RETURN_IF_ERROR(t);
        return;
    }
    if (cgi_variable(t, "i") == "choosepassword" &&
        (!cgi_variable(t, "finish").empty() ||
         (!cgi_variable(t, "quickstart").empty() && cgi_variable(t, "password").empty()))) {
        RAISE(t, "{ERROR_NO_PASSWORD_CHOSEN}");
        return;
    }
    show_choose_password_page(t);
}
