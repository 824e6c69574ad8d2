// The configurations of the data directory's Configs, as the menus list them: read once per task
// state, sorted regardless of case, and offered in a drop-down list of those the user may use.
#include <algorithm>
#include <string>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/post_config.h"
#include "config/read_config_file.h"
#include "control/services.h"
#include "core/ascii.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/files.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

// Files of earlier versions and scratch files that share the directory with configurations.
bool not_a_listed_configuration(const std::string& name) {
    // These names are compared whole and with case, so debugcc is skipped but debugcc2 is not. The
    // last one really ends in a carriage return.
    static constexpr const char* skipped[] = {"debugcc",      "VantrelPrefs", "ccpasswd",  "VantrelPassword",
                                              "IPNumberCache", "ccsecurity",  "interview", "preconfig",
                                              "VantrelErrors", "Icon\r"};
    if (name.find('^') != std::string::npos) return true;
    for (const char* each : skipped)
        if (name == each) return true;
    // Endings also match a name that consists of nothing else: site~, site.in2 and hidden are all
    // skipped, while hidden-site is listed.
    for (const char* ending : {"~", ".in2", ".IN2", "hidden"})
        if (name.ends_with(ending)) return true;
    return false;
}

bool request_words_are(thread_struct* t, const char* word, size_t count) {
    // The size is compared first, which keeps the access to the second word in bounds as long as
    // count is at least 2.
    const std::vector<sstring>& words = task_request(t).request_words;
    return words.size() == count && words[1] == word;
}

}  // namespace

bool check_new_configuration_name(thread_struct* t, std::string_view name) {
    // The general check raises its own error, so only the trace is added here. It has to come
    // first, because the next test reads the first character.
    if (!check_config_name(t, name)) return TRACE_ERROR(t), false;
    if (name.front() == '-') {
        RAISE(t, "{ERROR_CONFIG_NAME_STARTS_WITH_DASH}", name);
        return false;
    }
    // Names that the list leaves out are refused for new configurations too; otherwise one could
    // be created that no menu would ever show.
    if (is_data_directory_entry_name(name) || not_a_listed_configuration(std::string(name))) {
        RAISE(t, "{ERROR_CONFIG_NAME_RESERVED}", name);
        return false;
    }
    return true;
}

// Returns the number of entries, and 0 on failure as well as for an empty directory, so callers
// have to test the error state to tell the two apart.
int32_t load_configuration_list(thread_struct* t, bool names_only) {
    webui_state& state = *t->globals->webui;
    const sstring data = get_vorivirezirevav_dir();
    if (data.length() < 2) {
        RAISE_INTERNAL(t);
        return 0;
    }
    // The first load decides what the entries hold: a later call with another names_only gets the
    // same list, until free_configuration_list discards it.
    if (state.configuration_list_loaded) return static_cast<int32_t>(state.configuration_list.size());
    const sstring directory = data + "Configs";
    const int32_t permissions = get_permissions_option(t, "configuration_directory_permissions", 0);
    RETURN_IF_ERROR(t, 0);
    // The directory is created before it is read, so a new installation yields an empty list and
    // not a read error.
    make_directory_path(t, directory.text(), true, static_cast<uint32_t>(permissions));
    RETURN_IF_ERROR(t, 0);
    std::vector<std::string> names;
    if (list_directory_names(directory.text(), names, true) != 0) {
        RAISE(t, "{ERROR_READ_DIR_CONTENTS}", directory);
        return 0;
    }
    const sstring web_user = task_request(t).remote_user;
    for (const std::string& name : names) {
        // The leading dot also excludes the directory's own entries for itself and its parent.
        // Unsuitable names are passed over silently, since a stray file should not keep the menu
        // from appearing.
        if (name.empty() || name[0] == '.' || not_a_listed_configuration(name)) continue;
        if (!is_valid_config_name(name)) continue;
        if (is_directory(t, (directory + "/" + name.c_str()).text())) continue;
        configuration_list_entry entry{sstring(name.c_str())};
        if (!names_only) {
            // A file without these options neither requires a password nor is hidden.
            apply_internal_words(t, {{"rp", "f"}, {"hium", "f"}}, "(internal config resetting to build menu)");
            RETURN_IF_ERROR(t, 0);
            // Each file is read into the working configuration, so a full load overwrites what was
            // there. Callers must not expect their configuration's options to survive it;
            // names_only avoids the reading.
            read_named_config(t, entry.name, CONFIG_MODE_CONFIG_LIST);
            // A configuration that can't be read is dropped from the list and its error cleared,
            // so one damaged file does not hide the others.
            if (t->error_flag) {
                clear_error(t);
                continue;
            }
            copy_config_to_settings(t);
            RETURN_IF_ERROR(t, 0);
            const config_struct* c = t->config;
            // With this option on, the web user anna sees anna-site but not annab-site, because
            // the dash is part of the prefix. The administrative remote user sees them all.
            if (c->show_only_remote_user_configurations && !name.starts_with(std::string(web_user.view()) + "-") &&
                web_user != c->administrative_remote_user)
                continue;
            entry.require_password = c->require_password;
            entry.hide_in_user_menu = c->hide_in_user_menu;
        }
        state.configuration_list.push_back(std::move(entry));
    }
    state.configuration_list_loaded = true;
    if (!names_only) {
        // The working configuration still carries the name of the last file read; emptying it
        // keeps that file from passing for the chosen configuration.
        apply_internal_words(t, {{"cn", ""}}, "(internal reset config name)");
        RETURN_IF_ERROR(t, 0);
    }
    return static_cast<int32_t>(state.configuration_list.size());
}

std::vector<sstring> configuration_list_names(thread_struct* t) {
    std::vector<sstring> names;
    // This only copies what has been loaded and reads nothing itself, so before
    // load_configuration_list the result is empty.
    for (const configuration_list_entry& entry : t->globals->webui->configuration_list) names.push_back(entry.name);
    return names;
}

void free_configuration_list(globals_struct* globals) {
    if (!globals || !globals->webui) return;
    // The list and its flag are reset together, so the next load reads the directory again and
    // picks up added or removed configurations.
    globals->webui->configuration_list.clear();
    globals->webui->configuration_list_loaded = false;
}

bool config_name_less_nocase(const sstring& a, const sstring& b) {
    // Only ASCII letters are folded, so alpha sorts before Beta. Names that differ only in case
    // count as equal, and the stable sort keeps them in their loaded order.
    return ascii_lowercase(std::string(a.view())) < ascii_lowercase(std::string(b.view()));
}

void write_configuration_select(thread_struct* t, const char* select_name, const char* selected_name,
                                bool all_and_some, bool no_size, bool include_password_protected,
                                bool empty_first_entry, bool viewer_filter) {
    // A copy is sorted, which leaves the shared list's order alone. The pointers in shown refer
    // into this copy, so it must not change after the sort.
    std::vector<configuration_list_entry> list = t->globals->webui->configuration_list;
    const sstring selected(selected_name ? selected_name : "");
    // A request of exactly three words whose second is user limits the list to names that begin
    // with the third.
    const bool by_prefix = request_words_are(t, "user", 3);
    const sstring prefix = by_prefix ? task_request(t).request_words[2] : sstring();
    std::vector<const configuration_list_entry*> shown;
    std::stable_sort(list.begin(), list.end(), [](const configuration_list_entry& a, const configuration_list_entry& b) {
        return config_name_less_nocase(a.name, b.name);
    });
    for (const configuration_list_entry& entry : list) {
        // The simple tests come before the access check, which is then made only for names that
        // could be shown. An error in it returns before anything is written.
        if (entry.require_password && !include_password_protected) continue;
        if (viewer_filter && entry.hide_in_user_menu) continue;
        if (by_prefix && !entry.name.starts_with(prefix.text())) continue;
        const bool allowed = user_may_access_configuration(t, entry.name.text());
        RETURN_IF_ERROR(t);
        if (allowed) shown.push_back(&entry);
    }
    std::string text = "<select ";
    // The box is as tall as the list but at most 20 lines: 5 names give 5 lines, 50 give 20 and a
    // scroll bar. Without a size the browser shows a drop-down list.
    if (!no_size) text += "size=" + std::to_string(std::min<size_t>(shown.size(), 20)) + " ";
    text += std::string("name=\"") + html_escape(std::string_view(select_name ? select_name : "")).text() + "\"\n";
    // A double click submits the form named configsform, so a page that wants this has to give its
    // form that name.
    text += " onDblClick=\"document.configsform.submit();\">";
    if (empty_first_entry) text += "  <option selected>\n";
    // The values of these two entries are the translated texts themselves, so the selected name
    // has to match in the current language. A stored choice that starts with pattern: selects the
    // second entry.
    if (all_and_some) {
        const sstring all = get_language_variable(t, "ALL_CONFIGURATIONS");
        const sstring some = get_language_variable(t, "SOME_CONFIGURATIONS");
        text += std::string("  <option value=\"") + html_escape(all.view()).text() + "\"" +
                (selected == all ? " selected" : "") + ">" + html_escape(all.view()).text() + "\n";
        text += std::string("  <option value=\"") + html_escape(some.view()).text() + "\"" +
                (selected.starts_with("pattern:") ? " selected" : "") + ">" + html_escape(some.view()).text() + "\n";
    }
    // The value attribute carries the name exactly, whatever the browser makes of the shown text.
    for (const configuration_list_entry* entry : shown) {
        const std::string name(html_escape(entry->name.view()).text());
        text += "  <option value=\"" + name + "\"" + (entry->name == selected ? " selected" : "") + ">" + name + "\n";
    }
    text += "</select>";
    add_to_cgi(t, text.c_str());
}

void write_configuration_select(thread_struct* t, const char* field_name, const char* current_value,
                                const char* further_options) {
    // The scheduler keeps "all configurations" as "*".
    const sstring all = get_language_variable(t, "ALL_CONFIGURATIONS");
    // The star is replaced by the translated text, because that is what the other overload
    // compares with when it marks the selected entry. A null value passes through and selects
    // nothing by name.
    const bool everything = current_value && std::string_view(current_value) == "*";
    write_configuration_select(t, field_name, everything ? all.text() : current_value, true, true, true, false, false);
}
