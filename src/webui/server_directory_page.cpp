// The setup wizard's server-directory page as CGI under another web server meets it: the
// directory and URL from which that server serves the statistics pages and pictures are checked,
// the directory made, and both stored in the preferences; until they are known, CGI requests are
// led to the page that asks for them.
#include <string>

#include "config/apply_internal_words.h"
#include "config/check_config_error.h"
#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "config/get_from_config.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "config/preferences.h"
#include "control/cgi_input.h"
#include "control/services.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "webui/access.h"
#include "webui/form_submission.h"
#include "webui/services.h"
#include "webui/startup.h"

namespace {

sstring form_or_option(thread_struct* t, const char* field, const char* option) {
    sstring value = cgi_variable(t, field);
    if (value.empty()) value = sstring(get_string_option(t, option, 0));
    return value;
}

// Whether the request asks for the path browser rather than submitting the page.
bool browse_requested(thread_struct* t) {
    if (!path_browser_request(t).empty() || !cgi_variable(t, "browsefor_ssd").empty()) return true;
    for (const auto& [name, value] : task_request(t).cgi_variables)
        if ((name.starts_with("browsefor_") || name.starts_with("browsefos_")) && !value.empty()) return true;
    return false;
}

// Until an administrator password exists only this machine may set the server up, with the
// form its page gave (the token of its session, from its own origin); afterwards only the
// administrator's own form may change it.
bool may_store_server_directory(thread_struct* t) {
    if (administrator_password_exists(t)) {
        require_changing_form(t);
        return !t->error_flag;
    }
    if (!client_is_loopback(t)) {
        show_setup_refused_page(t);
        return false;
    }
    if (!form_token_valid(t)) {
        RAISE(t, "{ERROR_FORM_NOT_ACCEPTED}");
        return false;
    }
    return true;
}

// The wizard's page for a new installation: its form carries the token of a setup session.
void run_setup_page(thread_struct* t) {
    if (!administrator_password_exists(t) && client_is_loopback(t)) {
        start_setup_session(t);
        RETURN_IF_ERROR(t);
    }
    run_interview(t);
    RETURN_IF_ERROR(t);
}

void store_server_directory(thread_struct* t, const sstring& interview, const sstring& page) {
    if (!may_store_server_directory(t)) return;
    sstring directory = cgi_variable(t, "ssd");
    const sstring url = cgi_variable(t, "ssu");
    if (file_exists(t, directory.text()) && !is_directory(t, directory.text())) {
        // The path is the user's text: shown as it stands, never read as markup.
        RAISE(t, std::string("The directory you specified (") +
                     std::string(encode_plain_markup_value(directory.view()).view()) +
                     " is a file.  You need to specify a directory");
        return;
    }
    if (!file_exists(t, directory.text())) {
        make_directory_path(t, directory.text(), true, static_cast<uint32_t>(t->config->server_directory_permissions));
        RETURN_IF_ERROR(t);
    }
    if (!directory.ends_with_char('/')) directory.append_char('/');
    // Each value goes in as one quoted word, whatever the form held.
    apply_internal_words(t, {{"i", interview}, {"ip", page}, {"ssd", directory}, {"ssu", url}},
                         "(internal server directory config)");
    RETURN_IF_ERROR(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    setup_server_paths(t);
    RETURN_IF_ERROR(t);
    const sstring preferences = get_default_config_path();
    if (!preferences.empty() && save_preferences(t, preferences.text())) {
        RAISE(t, "{ERROR_CREATE_FILE}", preferences);
        return;
    }
    RETURN_IF_ERROR(t);
    terminate_server_paths(t);
    run_setup_page(t);
    RETURN_IF_ERROR(t);
}

}  // namespace

void apply_server_directory_page(thread_struct* t) {
    const sstring interview = form_or_option(t, "i", "interview");
    RETURN_IF_ERROR(t);
    if (interview == "chooseserverdir") {
        const sstring page = form_or_option(t, "ip", "interview_page");
        RETURN_IF_ERROR(t);
        if (page == "sd") {
            if (browse_requested(t)) return;
            store_server_directory(t, interview, page);
            RETURN_IF_ERROR(t);
        }
    }
    const sstring directory(get_string_option(t, "statistics_server_directory", 0));
    RETURN_IF_ERROR(t);
    if (!directory.empty()) return;
    apply_internal_words(t, {{"i", "chooseserverdir"}, {"ip", "start"}}, "(internal server directory config)");
    RETURN_IF_ERROR(t);
    run_setup_page(t);
    RETURN_IF_ERROR(t);
}
