// What a submitted form asks of the run: a page that answers it at once, or option words that
// steer the rest of the run. A form that changes anything on the server (files, the database,
// the server process) is the administrator's alone and must come by POST with the token of the
// administrator's login session; a viewer's form only steers the report page and its temporary
// configuration.
#include "webui/form_submission.h"

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "config/docs.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "config/preferences.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
#include "config/write_config.h"
#include "control/cgi_input.h"
#include "control/error_page.h"
#include "control/progress_bar.h"
#include "control/scheduling.h"
#include "control/services.h"
#include "control/task_log.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/task_files.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "report_pages/services.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

constexpr const char* cancel_prefix = "cancel_id_";

bool form_set(thread_struct* t, const char* name) { return !cgi_variable(t, name).empty(); }
bool form_equals(thread_struct* t, const char* name, const char* value) { return cgi_variable(t, name) == value; }
bool admin_option(thread_struct* t, const char* value) { return form_equals(t, "cgionly_adminmenuoption", value); }
bool menu_option(thread_struct* t, const char* value) { return form_equals(t, "cgionly_configmenuoption", value); }

int32_t number_after_prefix(const sstring& name, size_t prefix_length) {
    return static_cast<int32_t>(std::strtol(name.text() + prefix_length, nullptr, 10));
}

void words_then_copy(thread_struct* t, std::span<const internal_word> words, const char* source) {
    apply_internal_words(t, words, source);
    RETURN_IF_ERROR(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
}

void words_then_copy(thread_struct* t, std::initializer_list<internal_word> words, const char* source) {
    words_then_copy(t, std::span<const internal_word>(words.begin(), words.size()), source);
}

// Remembering the login: the user name only, never the password, in a cookie the browser keeps
// for a year; a name that cannot stand in a cookie is not remembered.
void handle_saved_login(thread_struct* t) {
    const sstring choice = cgi_variable(t, "cgionly_savepasswordcookie");
    sstring& head = thread_request(t).response_header_lines;
    if (choice == "true") {
        const sstring name = cgi_variable(t, "cgionly_authentication_username");
        if (name.empty() || name.view().find_first_of("\r\n;, \t\"\\") != std::string_view::npos) return;
        for (char ch : name.view())
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return;
        head += sstring("Set-Cookie: loganalyzersavedusername=") + name + "; Max-Age=31536000" + cookie_attributes(t) +
                "\r\n";
    } else if (choice == "false") {
        const auto& cookies = thread_request(t).request_cookies;
        const bool saved = cookies.contains(sstring("loganalyzersavedusername")) ||
                           cookies.contains(sstring("loganalyzersavedpassword"));
        if (!saved) return;
        head += "Set-Cookie: loganalyzersavedpassword=; path=/; Max-Age=0\r\n";
        head += "Set-Cookie: loganalyzersavedusername=; path=/; Max-Age=0\r\n";
    }
}

// The "(edit)"-style image buttons of the tree editor pages, and their fields.
bool tree_editor_form(thread_struct* t) {
    static constexpr const char* prefixes[] = {"treevar_",         "delete this ",     "delete+this+",
                                               "lower this ",      "lower+this+",      "duplicate this ",
                                               "duplicate+this+",  "expand this ",     "expand+this+",
                                               "collapse this ",   "collapse+this+",   "expand every ",
                                               "expand+every+",    "collapse every ",  "collapse+every+"};
    for (const auto& [name, value] : task_request(t).cgi_variables)
        for (const char* prefix : prefixes)
            if (name.starts_with(prefix)) return true;
    return false;
}

// The page words of the menus that start a flow or a page: option words, nothing changed yet
// (the pages they lead to ask for the administrator themselves).
struct menu_words {
    const char* option;  // cgionly_configmenuoption value
    internal_word words[2];
    const char* source;
};

// Menu options that start an action on the server: the administrator's, with a valid token.
struct menu_action_words {
    const char* option;
    const char* action;
    const char* source;
};

void handle_remaining_buttons(thread_struct* t) {
    config_struct* c = t->config;
    webui_state& state = *t->globals->webui;

    static const menu_words pages[] = {
        {"addlogdata", {{"i", "addlogdata"}, {"ip", "start"}}, "(internal config starting addlogdata)"},
        {"editoptions", {{"i", "editoptions"}, {"ip", "editoptions"}}, "(internal config editing options)"},
        {"databaseinfo", {{"i", "databaseinfo"}, {"ip", "databaseinfo"}}, "(internal config showing database information)"},
    };
    for (const menu_words& page : pages) {
        if (!menu_option(t, page.option)) continue;
        apply_internal_words(t, std::span<const internal_word>(page.words, 2), page.source);
        RETURN_IF_ERROR(t);
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "cgionly_addlogfinish")) {
        require_changing_form(t);
        RETURN_IF_ERROR(t);
        apply_internal_words(t, {{"i", ""}, {"ip", ""}, {"cm", "ud"}}, "(internal config handling addlogfinish)");
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "cgionly_modifyprefs.x") || admin_option(t, "modifyprefs")) {
        words_then_copy(t, {{"i", "preferences"}, {"ip", "preferences"}, {"ac", "global_server"}},
                        "(internal config starting prefs)");
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "cgionly_modifydefaultconfig.x") || admin_option(t, "modifydefaultconfig")) {
        words_then_copy(t, {{"i", "defaultconfig"}, {"ip", "defaultconfig"}, {"ac", "logsource"}},
                        "(internal config starting defaultconfig)");
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "write")) {
        require_changing_form(t);
        RETURN_IF_ERROR(t);
        const sstring name = c->config_name;
        check_config_name(t, name.view());
        RETURN_IF_ERROR(t);
        words_then_copy(t, {{"i", ""}, {"ip", ""}, {"so", "f"}, {"cn", name}, {"rfcf", name}, {"wtcf", ""}},
                        "(internal config before writing config file)");
        RETURN_IF_ERROR(t);
        write_config_file(t, name.text());
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "savechanges")) {
        require_changing_form(t);
        RETURN_IF_ERROR(t);
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t);
        if (c->interview == "preferences") {
            apply_internal_words(t, {{"i", ""}, {"ip", ""}}, "(internal config before writing preferences)");
            RETURN_IF_ERROR(t);
            save_preferences(t, get_default_config_path().text());
            RETURN_IF_ERROR(t);
            apply_internal_words(t, {{"i", "preferences"}, {"ip", "preferences"}}, "(internal setting preferences)");
            RETURN_IF_ERROR(t);
        } else {
            const sstring name = c->config_name;
            check_config_name(t, name.view());
            RETURN_IF_ERROR(t);
            words_then_copy(t, {{"i", ""}, {"ip", ""}, {"rfcf", ""}, {"wtcf", ""}},
                            "(internal config before writing config file)");
            RETURN_IF_ERROR(t);
            write_config_file(t, name.text());
            RETURN_IF_ERROR(t);
            apply_internal_words(t, {{"i", "configpage"}, {"ip", "configpage"}}, "(internal setting configpage)");
            RETURN_IF_ERROR(t);
        }
    }
    if (menu_option(t, "saveas")) {
        words_then_copy(t, {{"i", "saveexisting"}, {"ip", "start"}, {"rfcf", ""}, {"wtcf", ""}},
                        "(internal config before saving config file)");
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "save") || (form_equals(t, "i", "saveexisting") && form_set(t, "cn"))) {
        require_changing_form(t);
        RETURN_IF_ERROR(t);
        save_new_configuration(t);
        RETURN_IF_ERROR(t);
    }
    if (menu_option(t, "rebuilddb")) {
        require_changing_form(t);
        RETURN_IF_ERROR(t);
        apply_internal_words(t, {{"i", ""}, {"ip", ""}, {"cm", "createdatabase"}}, "(internal handling rebuilddb)");
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "cgionly_makedataavailable")) {
        // The box offers the rebuild to the administrator only; anyone else's press does nothing.
        authenticate_user(t);
        RETURN_IF_ERROR(t);
        if (is_administrator(t)) {
            require_changing_form(t);
            RETURN_IF_ERROR(t);
            make_data_available(t);
            RETURN_IF_ERROR(t);
        }
    }
    static constexpr menu_action_words actions[] = {
        {"updatedb", "updatedatabase", "(internal handling rebuilddb)"},
        {"expiredatabase", "expire_database", "(internal handling expire)"},
        {"convertdatabase", "convert_61_database", "(internal handling expire)"},
        {"generatehtml", "generate_html_files", "(internal handling generate html)"},
        {"sendviewbyemail", "send_view_by_email", "(internal handling send view by email)"},
    };
    for (const menu_action_words& action : actions) {
        if (!menu_option(t, action.option)) continue;
        require_changing_form(t);
        RETURN_IF_ERROR(t);
        apply_internal_words(t, {{"i", ""}, {"ip", ""}, {"cm", action.action}}, action.source);
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "cgionly_scanlogsource")) {
        // A scan reads the log source, which may run the source's command: the administrator's.
        require_changing_form(t);
        RETURN_IF_ERROR(t);
        state.log_source_scan = std::make_unique<log_source_summary>();
    }
    if (form_set(t, "cgionly_adminmenu")) {
        if (!state.selected_category.empty()) {
            apply_internal_words(t, {{"rfcf", ""}, {"i", ""}, {"ip", ""}}, "(internal handling mainmenu)");
            RETURN_IF_ERROR(t);
        }
        generate_main_menu(t, false);
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "cgionly_scheduling.x") || admin_option(t, "scheduling")) {
        apply_internal_words(t, {{"i", "scheduling"}, {"ip", "scheduling"}}, "(internal handling scheduling)");
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "cgionly_logout.x") || admin_option(t, "logout")) {
        log_out(t);
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "cgionly_configpage") && state.selected_category.empty() && !form_set(t, "cgionly_scriptsubmit")) {
        apply_internal_words(t, {{"i", "configpage"}, {"ip", "configpage"}}, "(internal config handling configpage)");
        RETURN_IF_ERROR(t);
    }
}

// A configuration named by a form to act on: a valid name of a file the configuration list holds.
void check_listed_configuration(thread_struct* t, const sstring& name) {
    check_config_name(t, name.view());
    RETURN_IF_ERROR(t);
    load_configuration_list(t, true);
    RETURN_IF_ERROR(t);
    for (const sstring& listed : configuration_list_names(t))
        if (listed == name) return;
    RAISE(t, "{ERROR_NOT_A_CONFIGURATION}", name);
}

// Views statistics of the configuration the form names, or asks which one.
bool handle_view_statistics(thread_struct* t, const char* button) {
    if (form_set(t, "rfcf")) {
        words_then_copy(t, {{"i", ""}, {"ip", ""}, {"cm", "vs"}}, "(internal config handling viewstats)");
        RETURN_IF_ERROR(t, true);
        return true;
    }
    if (!button) return false;
    authenticate_user(t);
    RETURN_IF_ERROR(t, true);
    const bool viewer = !is_administrator(t) && t->webui->user_name == "default_viewer";
    generate_select_configuration_page(t, button, "{SELECT_CONFIG_TO_VIEW}:", "{VIEW_BUTTON}", viewer);
    return true;
}

}  // namespace

void require_changing_form(thread_struct* t) {
    // A user who is not the administrator gets the login page here, which ends the run.
    require_authentication(t);
    RETURN_IF_ERROR(t);
    if (!may_change(t)) {
        RAISE(t, "{ERROR_FORM_NOT_ACCEPTED}");
        return;
    }
}

void delete_configuration(thread_struct* t, const sstring& name) {
    check_listed_configuration(t, name);
    RETURN_IF_ERROR(t);
    const sstring path = get_vorivirezirevav_dir() + "Configs/" + name;
    read_named_config(t, name, CONFIG_MODE_FILE);
    RETURN_IF_ERROR(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    setup_server_paths(t);
    RETURN_IF_ERROR(t);
    erase_database(t);
    RETURN_IF_ERROR(t);
    delete_file(t, path.text(), true);
    RETURN_IF_ERROR(t);
    // The list was read before the file went.
    t->globals->webui->configuration_list.clear();
    t->globals->webui->configuration_list_loaded = false;
}

void stop_server(thread_struct* t) {
    send_html_ok_header(t);
    RETURN_IF_ERROR(t);
    add_to_cgi(t,
               "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n"
               "<HTML><HEAD><TITLE>Server killed</TITLE></HEAD>\n"
               "<BODY BGCOLOR=\"#ffffff\">\n"
               "<br><br><br><br><center><b>The Vantrel process has been terminated.</b></center></body>\n"
               "</html>\n");
    RETURN_IF_ERROR(t);
    finish_page(t, false);
    RETURN_IF_ERROR(t);
    write_ipc_file(t, "Killed", "Killed", false, false);
    RETURN_IF_ERROR(t);
    write_ipc_file(t, "DieServer", "Die", false, false);
    RETURN_IF_ERROR(t);
}

void handle_form_variable(thread_struct* t, const sstring& name, const sstring& value) {
    webui_state& state = *t->globals->webui;
    sstring& commands = task_request(t).form_text;
    // Buttons that start a database action: the administrator's; a build also a viewer's where
    // the configuration lets viewers rebuild (the run checks that before it starts one).
    static constexpr struct {
        const char* field;
        const char* words;
        bool viewers_may;
    } commands_of_buttons[] = {{"createdatabase", "cm createdatabase ", true},
                               {"updatedatabase", "cm updatedatabase ", true},
                               {"generatehtml", "cm generate_html_files ", false},
                               {"browselog", "cm browselog ", false}};
    for (const auto& button : commands_of_buttons) {
        if (name != button.field) continue;
        authenticate_user(t);
        RETURN_IF_ERROR(t);
        if (is_administrator(t) || !button.viewers_may) {
            require_changing_form(t);
            RETURN_IF_ERROR(t);
        }
        commands += button.words;
        return;
    }
    if (name.starts_with("gotocat")) {
        if (name.ends_with(".x") && name.length() > 9) state.selected_category = name.substr(7, name.length() - 9);
        return;
    }
    if (name == "cgionly_newcategory" && value != "none") {
        state.selected_category = value;
        return;
    }
    if (name.starts_with(cancel_prefix)) {
        // The task's own session alone may cancel it (checked by cancel_task).
        cancel_task(t, number_after_prefix(name, std::strlen(cancel_prefix)));
        RETURN_IF_ERROR(t);
        return;
    }
    static constexpr const char* checked_prefix = "cgionly_checkedlimititem_";
    if (name.starts_with(checked_prefix)) {
        state.checked_items += sstring("*") + name.substr_from(static_cast<int32_t>(std::strlen(checked_prefix))) + ";";
        return;
    }
    static constexpr const char* tree_buttons[] = {"delete this ",     "delete+this+",    "lower this ",
                                                   "lower+this+",      "duplicate this ", "duplicate+this+",
                                                   "expand this ",     "expand+this+",    "collapse this ",
                                                   "collapse+this+",   "expand every ",   "expand+every+",
                                                   "collapse every ",  "collapse+every+"};
    for (const char* prefix : tree_buttons)
        if (name.starts_with(prefix)) return;
    if (name.starts_with("expandfieldlimit")) {
        state.expand_field_limit = number_after_prefix(name, 16);
        return;
    }
    if (name.starts_with("collapsefieldlimit")) {
        state.collapse_field_limit = number_after_prefix(name, 18);
        return;
    }
    if (name.starts_with("expandalllimits")) {
        state.expand_all_limits = true;
        return;
    }
    if (name.starts_with("collapsealllimits")) {
        state.collapse_all_limits = true;
        return;
    }
    if (name.starts_with("xref")) {
        auto& selection = t->globals->webui->xref_selection;
        if (!selection) selection = std::make_unique<std::vector<sstring>>();
        selection->push_back(name);
        return;
    }
    if (name == "finish") {
        // The preferences flow finishes in the wizard, which stores the new password; the run
        // then shows the main menu.
        if (cgi_variable(t, "i") == "preferences") return;
        generate_main_menu(t, false);
        RETURN_IF_ERROR(t);
        return;
    }
    static constexpr const char* reserved[] = {
        "recompute", "read", "write", "savechanges", "saveas", "save", "writeover", "expand", "collapse", "kill",
        "moreinfo", "usedbdefaults", "applylimit", "applylimits", "entered_password_checksum", "password",
        "password1", "password2", "authpassword", "authusername", "entered_config_password", "check_password",
        "server_directory_url", "securitymode", "movevorivirezirevav", "startup", "vorivirezirevav_directory",
        "bringfront", "server_directory", "showmatches", "scheduling", "searchdocs", "searchdocstext", "lst_menu",
        "createdirname", "quickstart", "viewdocs", "csrf_token"};
    for (const char* word : reserved)
        if (name == word) return;
    static constexpr const char* reserved_prefixes[] = {"cgionly_", "browsefo", "viewinfo_", "treevar_",
                                                        "toggleviewelement_"};
    for (const char* prefix : reserved_prefixes)
        if (name.starts_with(prefix)) return;
    if (name.starts_with("singlefilter")) {
        state.single_filter_text += (state.single_filter_text.empty() ? "*" : ";*");
        state.single_filter_text += value;
        return;
    }
    if (name == "rfcf") {
        if (!check_cgi_config_path(t, value)) {
            TRACE_ERROR(t);
            return;
        }
        read_named_config(t, value, CONFIG_MODE_FILE);
        RETURN_IF_ERROR(t);
        return;
    }
    // The option pages never send a stored password back: its empty field leaves it unchanged.
    if (value.empty() && (name == "cvsp" || name == "lsfp" || name == "config_view_statistics_password" ||
                          name == "log_source_ftp_password"))
        return;
    // Any other field is an option: its value goes in as exactly one word, and the reader refuses
    // protected options to anyone but the administrator.
    cgi_variable_to_config(t, name, value);
    RETURN_IF_ERROR(t);
}

void dispatch_form_submission(thread_struct* t) {
    webui_state& state = *t->globals->webui;
    request_values& request = task_request(t);
    request.form_part_base = request.form_part_value = sstring();
    request.form_part_number = 0;

    if (form_set(t, "using_scheduler")) {
        require_changing_form(t);
        RETURN_IF_ERROR(t);
        scheduling_page(t);
        RETURN_IF_ERROR(t);
    }
    handle_saved_login(t);
    if (form_set(t, "cgionly_viewdocs") || admin_option(t, "viewdocs")) {
        help_page(t, "docs-toc");
        RETURN_IF_ERROR(t);
        RAISE(t, no_error_exit_text);
        return;
    }
    const auto& fields = request.cgi_variables;
    if (fields.empty()) return;
    if (form_set(t, "searchdocstext") || form_set(t, "searchdocs")) {
        docs_search_page(t, cgi_variable(t, "searchdocstext").text());
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "cgionly_admin.x") || admin_option(t, "admin")) {
        require_authentication(t);
        RETURN_IF_ERROR(t);
        words_then_copy(t, {{"i", "admin"}, {"ip", "start"}}, "(internal config starting admin)");
        RETURN_IF_ERROR(t);
        run_interview(t);
        RETURN_IF_ERROR(t);
    }
    const bool main_menu_button = form_set(t, "cgionly_adminmenu");
    if ((form_set(t, "cgionly_deleteconfig.x") || form_set(t, "cgionly_deleteconfig") || admin_option(t, "deleteconfig")) &&
        !main_menu_button) {
        if (form_set(t, "rfcf")) {
            require_changing_form(t);
            RETURN_IF_ERROR(t);
            delete_configuration(t, cgi_variable(t, "rfcf"));
            RETURN_IF_ERROR(t);
            generate_main_menu(t, false);
            RETURN_IF_ERROR(t);
        }
        generate_select_configuration_page(t, "cgionly_deleteconfig", "{SELECT_CONFIG_TO_DELETE}:", "{DELETE_BUTTON}",
                                           false);
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "kill")) {
        require_changing_form(t);
        RETURN_IF_ERROR(t);
        stop_server(t);
        RETURN_IF_ERROR(t);
    }

    state.single_filter_text = sstring();
    request.form_text = sstring();
    // The map is ordered by name, byte-wise: the order the variables are handled in.
    for (const auto& [name, value] : fields) {
        handle_form_variable(t, name, value);
        RETURN_IF_ERROR(t);
    }

    if (!form_set(t, "cgionly_scriptsubmit")) {
        for (const auto& [name, value] : fields) {
            if (!name.starts_with("browsefo") || value.empty()) continue;
            copy_config_to_settings(t);
            RETURN_IF_ERROR(t);
            t->globals->webui->path_browser_request = name.length() > 10 ? name.substr_from(10) : sstring();
            copy_config_to_settings(t);
            RETURN_IF_ERROR(t);
            return;
        }
    }
    if ((form_set(t, "cgionly_viewstats.x") || form_set(t, "cgionly_viewstats") || menu_option(t, "viewstats") ||
         admin_option(t, "viewstats")) &&
        !main_menu_button) {
        if (handle_view_statistics(t, "cgionly_viewstats")) return;
    }
    if (form_set(t, "cgionly_browse_submit")) {
        if (handle_view_statistics(t, nullptr)) return;
        generate_browse_statistics_page(t, 1);
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "cgionly_browse_for_command")) {
        t->globals->webui->path_browser_request = cgi_variable(t, "cgionly_browse_for_command");
        // The option page the browser was opened from shows the choice (the configuration the
        // browser's form names carries no page words of its own).
        const sstring page_word = cgi_variable(t, "ip");
        if (is_option_page_word(page_word) && cgi_variable(t, "i") == page_word) {
            std::vector<internal_word> words{{"i", page_word}, {"ip", page_word}};
            if (form_set(t, "ac")) words.push_back({"ac", cgi_variable(t, "ac")});
            words_then_copy(t, std::span<const internal_word>(words), "(internal config returning from the path browser)");
            RETURN_IF_ERROR(t);
        }
    }
    if ((form_set(t, "cgionly_openconfig.x") || form_set(t, "cgionly_openconfig") || admin_option(t, "openconfig")) &&
        !main_menu_button) {
        if (form_set(t, "rfcf")) {
            words_then_copy(t, {{"i", "configpage"}, {"ip", "configpage"}}, "(internal config handling Open)");
            RETURN_IF_ERROR(t);
            return;
        }
        generate_select_configuration_page(t, "cgionly_openconfig", "{SELECT_CONFIG_TO_OPEN}:", "{OPEN_BUTTON}", false);
        RETURN_IF_ERROR(t);
    }
    static constexpr struct {
        const char* button;
        const char* flow;
        const char* source;
    } starters[] = {{"quickstart", "quickstart", "(internal config starting quickstart)"},
                    {"createconfig", "createconfig", "(internal config starting createconfig)"},
                    {"createmanyconfigs", "createmanyconfigs", "(internal config starting createmanyconfigs)"}};
    for (const auto& starter : starters) {
        const std::string image = std::string("cgionly_") + starter.button + ".x";
        if (!form_set(t, image.c_str()) && !admin_option(t, starter.button)) continue;
        apply_internal_words(t, {{"i", starter.flow}, {"ip", "start"}}, starter.source);
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "cgionly_reportbug")) {
        // The administrator's page: who sent the form decides whether it is offered.
        authenticate_user(t);
        RETURN_IF_ERROR(t);
        bug_report_page(t);
        RETURN_IF_ERROR(t);
    }
    if (form_set(t, "cgionly_sendbugreport")) {
        require_changing_form(t);
        RETURN_IF_ERROR(t);
        send_bug_report(t);
        RETURN_IF_ERROR(t);
    }
    if (form_equals(t, "rfcf", "interview")) {
        read_named_config(t, sstring("interview"), CONFIG_MODE_FILE);
        RETURN_IF_ERROR(t);
    }
    const sstring commands = request.form_text;
    if (!commands.empty() && form_set(t, "csrf_token")) {
        // A form of a login session: who sent it decides which of its options may change.
        authenticate_user(t);
        RETURN_IF_ERROR(t);
    }
    parse_config_string(t, commands, "(internal CGI form config)", CONFIG_MODE_FORM);
    RETURN_IF_ERROR(t);

    const sstring checks = cgi_variable(t, "cgionly_doChecksOptionNum");
    static constexpr std::string_view switch_prefix = "limit_to_checked_and_switch_to_view_";
    if (checks != "limit_to_checked" && checks.starts_with(switch_prefix.data())) {
        apply_internal_words(t, {{"asv", checks.substr_from(static_cast<int32_t>(switch_prefix.size()))}},
                             "(internal config processing check boxes)");
        RETURN_IF_ERROR(t);
    }
    handle_remaining_buttons(t);
    RETURN_IF_ERROR(t);

    if (tree_editor_form(t)) {
        // The tree editor changes the configuration's lists (log sources and filters run commands).
        require_changing_form(t);
        RETURN_IF_ERROR(t);
        for (const char* type : {"view", "dbfield", "logfield", "logfilter", "logparsingfilter", "logsource"}) {
            handle_tree_editor_form(t, type);
            RETURN_IF_ERROR(t);
        }
    }
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
}

void save_new_configuration(thread_struct* t) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    const sstring name = c->config_name;
    if (name.length() >= 221) {
        RAISE(t, "{ERROR_CONFIG_NAME_TOO_LONG}", "220");
        return;
    }
    if (name.contains("[") || name.contains("]")) {
        RAISE(t, "{ERROR_CONFIG_NAME_CONTAINS_BRACKETS}");
        return;
    }
    if (name.contains("\\") || name.contains("/")) {
        RAISE(t, "{ERROR_CONFIG_NAME_CONTAINS_DIVIDER}", name.contains("/") ? "/" : "\\");
        return;
    }
    check_config_name(t, name.view());
    RETURN_IF_ERROR(t);
    if (ask_before_overwriting(t, name)) return TRACE_ERROR(t);
    const bool quick_start = c->interview == "quickstart";
    words_then_copy(t, {{"i", ""}, {"ip", ""}, {"rfcf", ""}, {"wtcf", ""}}, "(internal config before writing config file)");
    RETURN_IF_ERROR(t);
    write_config_file(t, name.text());
    RETURN_IF_ERROR(t);
    if (g->temporary_config_path.empty()) {
        const sstring path = temporary_config_path(t, task_request(t).client_host, file_name_of_path(name).text());
        RETURN_IF_ERROR(t);
        write_config_file(t, path.text());
        RETURN_IF_ERROR(t);
    }
    // Asked before the server paths fill it in with the default place.
    const bool database_erased = c->database_directory.empty();
    setup_server_paths(t);
    RETURN_IF_ERROR(t);
    if (database_erased) {
        // A database an older configuration of this name left at the default place goes.
        erase_database(t);
        RETURN_IF_ERROR(t);
    }
    set_language_variable(t, "CONFIG_NAME", encode_plain_markup_value(name.view()).text());
    const sstring description(expand_markup(t, "{CREATED_CONFIG_DESCRIPTION}"));
    RETURN_IF_ERROR(t);
    write_last_operation(t, description.text());
    RETURN_IF_ERROR(t);
    if (quick_start) {
        remember_quick_start_save(t, name, database_erased);
        apply_internal_words(t, {{"cm", "create_database"}}, "(internal creating database)");
        RETURN_IF_ERROR(t);
        return;
    }
    generate_config_menu(t);
    RETURN_IF_ERROR(t);
}

sstring checked_limit_items(thread_struct* t) { return t->globals->webui->checked_items; }
