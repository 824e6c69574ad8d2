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
#include "webui/tree_editor.h"
#include "webui/webui_state.h"

namespace {

constexpr const char* cancel_prefix = "cancel_id_";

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
    if (form_field_set(t, "rfcf")) {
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

// Handlers of the form actions: each runs after its row's gate and words.

enum class form_step { go_on, done };  // done: the dispatch ends here

template <void (*handler)(thread_struct*)>
form_step then_go_on(thread_struct* t) {
    handler(t);
    return form_step::go_on;
}

void show_docs_contents(thread_struct* t) {
    help_page(t, "docs-toc");
    RETURN_IF_ERROR(t);
    RAISE(t, no_error_exit_text);
}

form_step stop_without_fields(thread_struct* t) {
    return task_request(t).cgi_variables.empty() ? form_step::done : form_step::go_on;
}

void search_docs(thread_struct* t) { docs_search_page(t, cgi_variable(t, "searchdocstext").text()); }

void delete_named_configuration(thread_struct* t) {
    if (form_field_set(t, "rfcf")) {
        require_changing_form(t);
        RETURN_IF_ERROR(t);
        delete_configuration(t, cgi_variable(t, "rfcf"));
        RETURN_IF_ERROR(t);
        generate_main_menu(t, false);
        RETURN_IF_ERROR(t);
    }
    generate_select_configuration_page(t, "cgionly_deleteconfig", "{SELECT_CONFIG_TO_DELETE}:", "{DELETE_BUTTON}", false);
}

void handle_form_variables(thread_struct* t) {
    t->globals->webui->single_filter_text = sstring();
    task_request(t).form_text = sstring();
    // The map is ordered by name, byte-wise: the order the variables are handled in.
    for (const auto& [name, value] : task_request(t).cgi_variables) {
        handle_form_variable(t, name, value);
        RETURN_IF_ERROR(t);
    }
}

// A "browsefo" button opens the path browser for the field its name carries.
form_step open_path_browser(thread_struct* t) {
    for (const auto& [name, value] : task_request(t).cgi_variables) {
        if (!name.starts_with("browsefo") || value.empty()) continue;
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t, form_step::done);
        t->globals->webui->path_browser_request = name.length() > 10 ? name.substr_from(10) : sstring();
        return form_step::done;
    }
    return form_step::go_on;
}

form_step view_statistics_of_form(thread_struct* t) {
    return handle_view_statistics(t, "cgionly_viewstats") ? form_step::done : form_step::go_on;
}

form_step browse_statistics_of_form(thread_struct* t) {
    if (handle_view_statistics(t, nullptr)) return form_step::done;
    generate_browse_statistics_page(t, 1);
    return form_step::go_on;
}

void return_from_path_browser(thread_struct* t) {
    t->globals->webui->path_browser_request = cgi_variable(t, "cgionly_browse_for_command");
    // The option page the browser was opened from shows the choice (the configuration the
    // browser's form names carries no page words of its own).
    const sstring page_word = cgi_variable(t, "ip");
    if (is_option_page_word(page_word) && cgi_variable(t, "i") == page_word) {
        std::vector<internal_word> words{{"i", page_word}, {"ip", page_word}};
        if (form_field_set(t, "ac")) words.push_back({"ac", cgi_variable(t, "ac")});
        words_then_copy(t, std::span<const internal_word>(words), "(internal config returning from the path browser)");
        RETURN_IF_ERROR(t);
    }
}

form_step open_configuration(thread_struct* t) {
    if (form_field_set(t, "rfcf")) {
        words_then_copy(t, {{"i", "configpage"}, {"ip", "configpage"}}, "(internal config handling Open)");
        RETURN_IF_ERROR(t, form_step::done);
        return form_step::done;
    }
    generate_select_configuration_page(t, "cgionly_openconfig", "{SELECT_CONFIG_TO_OPEN}:", "{OPEN_BUTTON}", false);
    return form_step::go_on;
}

void read_interview_configuration(thread_struct* t) { read_named_config(t, sstring("interview"), CONFIG_MODE_FILE); }

// The option words the variables gave, read as one form text.
void apply_form_text(thread_struct* t) {
    const sstring commands = task_request(t).form_text;
    if (!commands.empty() && form_field_set(t, "csrf_token")) {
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
}

void write_configuration(thread_struct* t) {
    const sstring name = t->config->config_name;
    check_config_name(t, name.view());
    RETURN_IF_ERROR(t);
    words_then_copy(t, {{"i", ""}, {"ip", ""}, {"so", "f"}, {"cn", name}, {"rfcf", name}, {"wtcf", ""}},
                    "(internal config before writing config file)");
    RETURN_IF_ERROR(t);
    write_config_file(t, name.text());
    RETURN_IF_ERROR(t);
}

void save_changes(thread_struct* t) {
    config_struct* c = t->config;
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

bool save_asked(thread_struct* t) { return form_field_set(t, "save") || (form_equals(t, "i", "saveexisting") && form_field_set(t, "cn")); }

void make_data_available_for_administrator(thread_struct* t) {
    // The box offers the rebuild to the administrator only; anyone else's press does nothing.
    if (!is_administrator(t)) return;
    require_changing_form(t);
    RETURN_IF_ERROR(t);
    make_data_available(t);
}

// A scan reads the log source, which may run the source's command: the administrator's.
void ask_for_log_source_scan(thread_struct* t) { t->globals->webui->log_source_scan = std::make_unique<log_source_summary>(); }

void back_to_main_menu(thread_struct* t) {
    if (!t->globals->webui->selected_category.empty()) {
        apply_internal_words(t, {{"rfcf", ""}, {"i", ""}, {"ip", ""}}, "(internal handling mainmenu)");
        RETURN_IF_ERROR(t);
    }
    generate_main_menu(t, false);
}

bool config_page_asked(thread_struct* t) {
    return t->globals->webui->selected_category.empty() && !form_field_set(t, "cgionly_scriptsubmit");
}

bool not_main_menu_button(thread_struct* t) { return !form_field_set(t, "cgionly_adminmenu"); }
bool no_script_submit(thread_struct* t) { return !form_field_set(t, "cgionly_scriptsubmit"); }
bool interview_configuration_named(thread_struct* t) { return form_equals(t, "rfcf", "interview"); }

bool tree_editor_form(thread_struct* t) {
    for (const auto& [name, value] : task_request(t).cgi_variables)
        if (is_tree_editor_field(name.view())) return true;
    return false;
}

// The tree editor changes the configuration's lists (log sources and filters run commands).
void apply_tree_editor_forms(thread_struct* t) {
    for (const char* type : {"view", "dbfield", "logfield", "logfilter", "logparsingfilter", "logsource"}) {
        handle_tree_editor_form(t, type);
        RETURN_IF_ERROR(t);
    }
}

void copy_form_settings(thread_struct* t) { copy_config_to_settings(t); }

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

namespace {

struct form_variable;
using form_variable_handler = void (*)(thread_struct* t, const form_variable& row, const sstring& name,
                                       const sstring& value);

// What one submitted field means. A row matches the field's name exactly, or its start with
// `prefix`, or by the test `named`; `only_empty` rows match an empty value alone. The first row
// that matches handles the field; a row without a handler takes the field and does nothing.
struct form_variable {
    const char* name = nullptr;
    bool prefix = false;
    bool (*named)(std::string_view name) = nullptr;
    bool only_empty = false;
    form_variable_handler handle = nullptr;
    const char* words = nullptr;  // option words the field adds to the form text
    bool viewers_may = false;     // a viewer too may press it (where the configuration lets viewers rebuild)
};

// Buttons that start a database action: the administrator's; a build also a viewer's where the
// configuration lets viewers rebuild (the run checks that before it starts one).
void database_action_button(thread_struct* t, const form_variable& row, const sstring&, const sstring&) {
    authenticate_user(t);
    RETURN_IF_ERROR(t);
    if (is_administrator(t) || !row.viewers_may) {
        require_changing_form(t);
        RETURN_IF_ERROR(t);
    }
    task_request(t).form_text += row.words;
}

// "gotocat<category>.x": the tab's picture was pressed (its ".y" half changes nothing).
void category_picture(thread_struct* t, const form_variable&, const sstring& name, const sstring&) {
    if (name.ends_with(".x") && name.length() > 9) t->globals->webui->selected_category = name.substr(7, name.length() - 9);
}

void category_chosen(thread_struct* t, const form_variable&, const sstring&, const sstring& value) {
    if (value != "none") t->globals->webui->selected_category = value;
}

// The task's own session alone may cancel it (checked by cancel_task).
void cancel_button(thread_struct* t, const form_variable& row, const sstring& name, const sstring&) {
    cancel_task(t, number_after_prefix(name, std::strlen(row.name)));
}

void checked_limit_item(thread_struct* t, const form_variable& row, const sstring& name, const sstring&) {
    t->globals->webui->checked_items += sstring("*") + name.substr_from(static_cast<int32_t>(std::strlen(row.name))) + ";";
}

void expand_field_limit(thread_struct* t, const form_variable& row, const sstring& name, const sstring&) {
    t->globals->webui->expand_field_limit = number_after_prefix(name, std::strlen(row.name));
}

void collapse_field_limit(thread_struct* t, const form_variable& row, const sstring& name, const sstring&) {
    t->globals->webui->collapse_field_limit = number_after_prefix(name, std::strlen(row.name));
}

void expand_all_limits(thread_struct* t, const form_variable&, const sstring&, const sstring&) {
    t->globals->webui->expand_all_limits = true;
}

void collapse_all_limits(thread_struct* t, const form_variable&, const sstring&, const sstring&) {
    t->globals->webui->collapse_all_limits = true;
}

void xref_chosen(thread_struct* t, const form_variable&, const sstring& name, const sstring&) {
    auto& selection = t->globals->webui->xref_selection;
    if (!selection) selection = std::make_unique<std::vector<sstring>>();
    selection->push_back(name);
}

void finish_button(thread_struct* t, const form_variable&, const sstring&, const sstring&) {
    // The preferences flow finishes in the wizard, which stores the new password; the run then
    // shows the main menu.
    if (cgi_variable(t, "i") == "preferences") return;
    generate_main_menu(t, false);
}

// Fields of the pages' own machinery: never option words.
bool reserved_field(std::string_view name) {
    static constexpr std::string_view reserved[] = {
        "recompute", "read", "write", "savechanges", "saveas", "save", "writeover", "expand", "collapse", "kill",
        "moreinfo", "usedbdefaults", "applylimit", "applylimits", "entered_password_checksum", "password",
        "password1", "password2", "authpassword", "authusername", "entered_config_password", "check_password",
        "server_directory_url", "securitymode", "movevorivirezirevav", "startup", "vorivirezirevav_directory",
        "bringfront", "server_directory", "showmatches", "scheduling", "searchdocs", "searchdocstext", "lst_menu",
        "createdirname", "quickstart", "viewdocs", "csrf_token"};
    for (std::string_view word : reserved)
        if (name == word) return true;
    return false;
}

void single_filter(thread_struct* t, const form_variable&, const sstring&, const sstring& value) {
    sstring& text = t->globals->webui->single_filter_text;
    text += (text.empty() ? "*" : ";*");
    text += value;
}

void configuration_named(thread_struct* t, const form_variable&, const sstring&, const sstring& value) {
    if (!check_cgi_config_path(t, value)) {
        TRACE_ERROR(t);
        return;
    }
    read_named_config(t, value, CONFIG_MODE_FILE);
}

// Any other field is an option: its value goes in as exactly one word, and the reader refuses
// protected options to anyone but the administrator.
void option_field(thread_struct* t, const form_variable&, const sstring& name, const sstring& value) {
    cgi_variable_to_config(t, name, value);
}

bool any_field(std::string_view) { return true; }

// Walked in order for every submitted field: the order is the behaviour.
constexpr form_variable form_variables[] = {
    {.name = "createdatabase", .handle = database_action_button, .words = "cm createdatabase ", .viewers_may = true},
    {.name = "updatedatabase", .handle = database_action_button, .words = "cm updatedatabase ", .viewers_may = true},
    {.name = "generatehtml", .handle = database_action_button, .words = "cm generate_html_files "},
    {.name = "browselog", .handle = database_action_button, .words = "cm browselog "},
    {.name = "gotocat", .prefix = true, .handle = category_picture},
    {.name = "cgionly_newcategory", .handle = category_chosen},
    {.name = cancel_prefix, .prefix = true, .handle = cancel_button},
    {.name = "cgionly_checkedlimititem_", .prefix = true, .handle = checked_limit_item},
    {.named = is_tree_button},
    {.name = "expandfieldlimit", .prefix = true, .handle = expand_field_limit},
    {.name = "collapsefieldlimit", .prefix = true, .handle = collapse_field_limit},
    {.name = "expandalllimits", .prefix = true, .handle = expand_all_limits},
    {.name = "collapsealllimits", .prefix = true, .handle = collapse_all_limits},
    {.name = "xref", .prefix = true, .handle = xref_chosen},
    {.name = "finish", .handle = finish_button},
    {.named = reserved_field},
    {.name = "cgionly_", .prefix = true},
    {.name = "browsefo", .prefix = true},
    {.name = "viewinfo_", .prefix = true},
    {.name = tree_field_prefix, .prefix = true},
    {.name = "toggleviewelement_", .prefix = true},
    {.name = "singlefilter", .prefix = true, .handle = single_filter},
    {.name = "rfcf", .handle = configuration_named},
    // The option pages never send a stored password back: its empty field leaves it unchanged.
    {.name = "cvsp", .only_empty = true},
    {.name = "lsfp", .only_empty = true},
    {.name = "config_view_statistics_password", .only_empty = true},
    {.name = "log_source_ftp_password", .only_empty = true},
    {.named = any_field, .handle = option_field},
};

bool names_field(const form_variable& row, const sstring& name, const sstring& value) {
    if (row.only_empty && !value.empty()) return false;
    if (row.named) return row.named(name.view());
    return row.prefix ? name.starts_with(row.name) : name == row.name;
}

}  // namespace

void handle_form_variable(thread_struct* t, const sstring& name, const sstring& value) {
    for (const form_variable& row : form_variables) {
        if (!names_field(row, name, value)) continue;
        if (row.handle) {
            row.handle(t, row, name, value);
            RETURN_IF_ERROR(t);
        }
        return;
    }
}

namespace {

// Who may ask for a form action; checked before its words and handler.
enum class form_gate {
    anyone,
    identified,  // authenticate_user: the handler decides by who sent the form
    logged_in,   // require_authentication: the administrator, anyone else the login page
    changing,    // require_changing_form: the administrator's own POST with the session's token
};

struct form_word {
    const char* option = nullptr;
    const char* value = nullptr;
};

// One action a submitted form may ask for. A field set (non-empty) or a menu value chosen asks
// for it, when `when` also holds; a row with neither field nor menu is asked for by `when`
// alone, and a row with nothing of the three by every form.
struct form_action {
    const char* fields[2] = {};
    const char* admin_menu = nullptr;   // a value of "cgionly_adminmenuoption"
    const char* config_menu = nullptr;  // a value of "cgionly_configmenuoption"
    bool (*when)(thread_struct*) = nullptr;
    form_gate gate = form_gate::anyone;
    form_word words[6] = {};  // option words applied after the gate, under `source`
    const char* source = nullptr;
    bool copy_settings = false;  // the working settings are copied from the options after the words
    form_step (*handler)(thread_struct*) = nullptr;
};

// Walked in order for every submitted form: the order is the behaviour.
constexpr form_action form_actions[] = {
    {.fields = {"using_scheduler"}, .gate = form_gate::changing, .handler = then_go_on<scheduling_page>},
    {.handler = then_go_on<handle_saved_login>},
    {.fields = {"cgionly_viewdocs"}, .admin_menu = "viewdocs", .handler = then_go_on<show_docs_contents>},
    {.handler = stop_without_fields},
    {.fields = {"searchdocstext", "searchdocs"}, .handler = then_go_on<search_docs>},
    {.fields = {"cgionly_admin.x"}, .admin_menu = "admin", .gate = form_gate::logged_in,
     .words = {{"i", "admin"}, {"ip", "start"}}, .source = "(internal config starting admin)", .copy_settings = true,
     .handler = then_go_on<run_interview>},
    {.fields = {"cgionly_deleteconfig.x", "cgionly_deleteconfig"}, .admin_menu = "deleteconfig",
     .when = not_main_menu_button, .handler = then_go_on<delete_named_configuration>},
    {.fields = {"kill"}, .gate = form_gate::changing, .handler = then_go_on<stop_server>},
    {.handler = then_go_on<handle_form_variables>},
    {.when = no_script_submit, .handler = open_path_browser},
    {.fields = {"cgionly_viewstats.x", "cgionly_viewstats"}, .admin_menu = "viewstats", .config_menu = "viewstats",
     .when = not_main_menu_button, .handler = view_statistics_of_form},
    {.fields = {"cgionly_browse_submit"}, .handler = browse_statistics_of_form},
    {.fields = {"cgionly_browse_for_command"}, .handler = then_go_on<return_from_path_browser>},
    {.fields = {"cgionly_openconfig.x", "cgionly_openconfig"}, .admin_menu = "openconfig",
     .when = not_main_menu_button, .handler = open_configuration},
    {.fields = {"cgionly_quickstart.x"}, .admin_menu = "quickstart", .words = {{"i", "quickstart"}, {"ip", "start"}},
     .source = "(internal config starting quickstart)"},
    {.fields = {"cgionly_createconfig.x"}, .admin_menu = "createconfig",
     .words = {{"i", "createconfig"}, {"ip", "start"}}, .source = "(internal config starting createconfig)"},
    {.fields = {"cgionly_createmanyconfigs.x"}, .admin_menu = "createmanyconfigs",
     .words = {{"i", "createmanyconfigs"}, {"ip", "start"}}, .source = "(internal config starting createmanyconfigs)"},
    // The administrator's page: who sent the form decides whether it is offered.
    {.fields = {"cgionly_reportbug"}, .gate = form_gate::identified, .handler = then_go_on<bug_report_page>},
    {.fields = {"cgionly_sendbugreport"}, .gate = form_gate::changing, .handler = then_go_on<send_bug_report>},
    {.when = interview_configuration_named, .handler = then_go_on<read_interview_configuration>},
    {.handler = then_go_on<apply_form_text>},
    // The menus that start a flow or a page: option words, nothing changed yet (the pages they
    // lead to ask for the administrator themselves).
    {.config_menu = "addlogdata", .words = {{"i", "addlogdata"}, {"ip", "start"}},
     .source = "(internal config starting addlogdata)", .copy_settings = true},
    {.config_menu = "editoptions", .words = {{"i", "editoptions"}, {"ip", "editoptions"}},
     .source = "(internal config editing options)", .copy_settings = true},
    {.config_menu = "databaseinfo", .words = {{"i", "databaseinfo"}, {"ip", "databaseinfo"}},
     .source = "(internal config showing database information)", .copy_settings = true},
    {.fields = {"cgionly_addlogfinish"}, .gate = form_gate::changing, .words = {{"i", ""}, {"ip", ""}, {"cm", "ud"}},
     .source = "(internal config handling addlogfinish)"},
    {.fields = {"cgionly_modifyprefs.x"}, .admin_menu = "modifyprefs",
     .words = {{"i", "preferences"}, {"ip", "preferences"}, {"ac", "global_server"}},
     .source = "(internal config starting prefs)", .copy_settings = true},
    {.fields = {"cgionly_modifydefaultconfig.x"}, .admin_menu = "modifydefaultconfig",
     .words = {{"i", "defaultconfig"}, {"ip", "defaultconfig"}, {"ac", "logsource"}},
     .source = "(internal config starting defaultconfig)", .copy_settings = true},
    {.fields = {"write"}, .gate = form_gate::changing, .handler = then_go_on<write_configuration>},
    {.fields = {"savechanges"}, .gate = form_gate::changing, .handler = then_go_on<save_changes>},
    {.config_menu = "saveas", .words = {{"i", "saveexisting"}, {"ip", "start"}, {"rfcf", ""}, {"wtcf", ""}},
     .source = "(internal config before saving config file)", .copy_settings = true},
    {.when = save_asked, .gate = form_gate::changing, .handler = then_go_on<save_new_configuration>},
    // Menu options that start an action on the server: the administrator's.
    {.config_menu = "rebuilddb", .gate = form_gate::changing, .words = {{"i", ""}, {"ip", ""}, {"cm", "createdatabase"}},
     .source = "(internal handling rebuilddb)"},
    {.fields = {"cgionly_makedataavailable"}, .gate = form_gate::identified,
     .handler = then_go_on<make_data_available_for_administrator>},
    {.config_menu = "updatedb", .gate = form_gate::changing, .words = {{"i", ""}, {"ip", ""}, {"cm", "updatedatabase"}},
     .source = "(internal handling updatedb)"},
    {.config_menu = "expiredatabase", .gate = form_gate::changing, .words = {{"i", ""}, {"ip", ""}, {"cm", "expire_database"}},
     .source = "(internal handling expire)"},
    {.config_menu = "convertdatabase", .gate = form_gate::changing,
     .words = {{"i", ""}, {"ip", ""}, {"cm", "convert_61_database"}},
     .source = "(internal handling convertdatabase)"},
    {.config_menu = "generatehtml", .gate = form_gate::changing,
     .words = {{"i", ""}, {"ip", ""}, {"cm", "generate_html_files"}}, .source = "(internal handling generate html)"},
    {.config_menu = "sendviewbyemail", .gate = form_gate::changing,
     .words = {{"i", ""}, {"ip", ""}, {"cm", "send_view_by_email"}}, .source = "(internal handling send view by email)"},
    {.fields = {"cgionly_scanlogsource"}, .gate = form_gate::changing, .handler = then_go_on<ask_for_log_source_scan>},
    {.fields = {"cgionly_adminmenu"}, .handler = then_go_on<back_to_main_menu>},
    {.fields = {"cgionly_scheduling.x"}, .admin_menu = "scheduling", .words = {{"i", "scheduling"}, {"ip", "scheduling"}},
     .source = "(internal handling scheduling)"},
    {.fields = {"cgionly_logout.x"}, .admin_menu = "logout", .handler = then_go_on<log_out>},
    {.fields = {"cgionly_configpage"}, .when = config_page_asked, .words = {{"i", "configpage"}, {"ip", "configpage"}},
     .source = "(internal config handling configpage)"},
    {.when = tree_editor_form, .gate = form_gate::changing, .handler = then_go_on<apply_tree_editor_forms>},
    {.handler = then_go_on<copy_form_settings>},
};

bool asks_for(thread_struct* t, const form_action& action) {
    bool triggered = false, has_trigger = false;
    for (const char* field : action.fields) {
        if (!field) continue;
        has_trigger = true;
        triggered = triggered || form_field_set(t, field);
    }
    if (action.admin_menu) {
        has_trigger = true;
        triggered = triggered || admin_option(t, action.admin_menu);
    }
    if (action.config_menu) {
        has_trigger = true;
        triggered = triggered || menu_option(t, action.config_menu);
    }
    if (has_trigger && !triggered) return false;
    return !action.when || action.when(t);
}

void pass_gate(thread_struct* t, form_gate gate) {
    switch (gate) {
        case form_gate::anyone: return;
        case form_gate::identified: authenticate_user(t); return;
        case form_gate::logged_in: require_authentication(t); return;
        case form_gate::changing: require_changing_form(t); return;
    }
}

// The gate, the words, then the handler; done when the dispatch ends here.
form_step run_form_action(thread_struct* t, const form_action& action) {
    pass_gate(t, action.gate);
    RETURN_IF_ERROR(t, form_step::done);
    std::vector<internal_word> words;
    for (const form_word& word : action.words)
        if (word.option) words.push_back({word.option, sstring(word.value)});
    if (!words.empty()) {
        apply_internal_words(t, std::span<const internal_word>(words), action.source);
        RETURN_IF_ERROR(t, form_step::done);
    }
    if (action.copy_settings) {
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t, form_step::done);
    }
    if (!action.handler) return form_step::go_on;
    const form_step step = action.handler(t);
    RETURN_IF_ERROR(t, form_step::done);
    return step;
}

}  // namespace

void dispatch_form_submission(thread_struct* t) {
    request_values& request = task_request(t);
    request.form_part_base = request.form_part_value = sstring();
    request.form_part_number = 0;
    for (const form_action& action : form_actions) {
        if (!asks_for(t, action)) continue;
        if (run_form_action(t, action) == form_step::done) {
            RETURN_IF_ERROR(t);
            return;
        }
    }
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
    check_new_configuration_name(t, name.view());
    RETURN_IF_ERROR(t);
    // The name as the form sent it too: the configuration text it went through ends it at a NUL.
    if (const sstring sent = cgi_variable(t, "cn"); !sent.empty()) {
        check_new_configuration_name(t, sent.view());
        RETURN_IF_ERROR(t);
    }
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
