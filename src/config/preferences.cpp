// Loading and saving the preferences.
#include "config/preferences.h"

#include <cstdio>
#include <string>

#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/read_config_file.h"
#include "config/write_config.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/utilities.h"
#include "webui/services.h"

namespace {

// One line of at most 999 bytes without its line end; false at the end of the file.
bool read_line(std::FILE* file, sstring& line) {
    char buffer[1000];
    if (!std::fgets(buffer, sizeof buffer, file)) return false;
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    line = sstring(std::string_view(text));
    return true;
}

}  // namespace

void load_preferences(thread_struct* t) {
    locate_vorivirezirevav_directory(t, true);
    RETURN_IF_ERROR(t);
    sstring path = get_default_config_path();
    if (!path.empty() && !file_exists(t, path.text())) {
        sstring older = path;
        older.replace_all(t, "DefaultConfig", "VantrelDefaultConfig");
        RETURN_IF_ERROR(t);
        if (file_exists(t, older.text())) try_rename_file(older.text(), path.text());
    }
    t->config->language_module_pathname = get_string_option(t, "language_module_pathname", 0);
    RETURN_IF_ERROR(t);

    if (!path.empty() && file_exists(t, path.text())) {
        read_named_config(t, path, CONFIG_MODE_DEFAULTS);
        RETURN_IF_ERROR(t);
    } else if (file_exists(t, "VantrelPrefs")) {
        read_old_preferences(t, "VantrelPrefs");
        RETURN_IF_ERROR(t);
    } else if (file_exists(t, "ccsecurity")) {
        read_old_preferences(t, "ccsecurity");
        RETURN_IF_ERROR(t);
    } else if (!path.empty()) {
        save_preferences(t, path.text());
        RETURN_IF_ERROR(t);
    }
    // A stored preferences file never leaves an action, a wizard flow or a page behind.
    parse_config_cstring(t, "cm \"\" i \"\" ip \"\" ", "(internal default config)", CONFIG_MODE_DEFAULTS);
    RETURN_IF_ERROR(t);
    t->config->derived_statistics_server_directory = get_string_option(t, "statistics_server_directory", 0);
    RETURN_IF_ERROR(t);
    t->config->derived_statistics_server_url = get_string_option(t, "statistics_server_url", 0);
    RETURN_IF_ERROR(t);
}

// The file writer gives the file the mode of its kind (0600 when it holds a password); nothing
// here loosens it afterwards.
bool save_preferences(thread_struct* t, const char* path) {
    // Probed beside the file, never by truncating it: a failed write must keep the old preferences.
    const std::string_view whole(path);
    const size_t slash = whole.rfind('/');
    if (whole.empty() || !directory_writable(slash == std::string_view::npos ? "." : whole.substr(0, slash + 1)))
        return true;
    init_language_module(t);
    RETURN_IF_ERROR(t, false);
    write_config_file(t, path);
    RETURN_IF_ERROR(t, false);
    return false;
}

void read_old_preferences(thread_struct* t, const char* file_name) {
    std::FILE* file = std::fopen(file_name, "r");
    if (!file) {
        RAISE(t, "{ERROR_READ_FILE}", file_name);
        return;
    }
    sstring data_directory, unused, server_directory, server_url;
    bool complete = read_line(file, data_directory) && read_line(file, unused);
    if (complete) complete = read_line(file, server_directory);
    if (complete) read_line(file, server_url);
    std::fclose(file);
    if (!complete) {
        RAISE_INTERNAL(t);
        return;
    }
    // The file's own data directory wins over whatever was derived before it was read.
    data_directory = normalize_local_path(t, data_directory);
    set_vorivirezirevav_dir(data_directory);
    t->config->derived_statistics_server_directory = server_directory;
    t->config->derived_statistics_server_url = server_url;
    sstring text = sstring("vnid \"") + url_escape(t, data_directory.text(), false) + "\" ssd \"" +
                   url_escape(t, server_directory.text(), false) + "\" ssu \"" + url_escape(t, server_url.text(), false) + "\"";
    parse_config_string(t, text, "(internal global config)", CONFIG_MODE_INTERNAL);
    RETURN_IF_ERROR(t);
}
