// The data directory search: once per process, in a fixed order, and only a directory that can be
// written is taken. Also the server-directory check that CGI requests pass through.
#include "webui/startup.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/preferences.h"
#include "control/services.h"
#include "core/directories.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/utilities.h"
#include "platform/files.h"
#include "platform/process.h"
#include "webui/webui_state.h"

namespace {

globals_struct* master_globals(thread_struct* t) {
    thread_struct* master = master_context.load();
    return master && master->globals ? master->globals : t->globals;
}

void settle(thread_struct* t, const sstring& directory, bool located) {
    set_vorivirezirevav_dir(directory);
    set_default_config_path(directory + "DefaultConfig");
    if (located) master_globals(t)->data_directory_located = true;
}

// The first 1000 bytes of a location file, or nothing.
bool read_location_file(const char* path, sstring& text) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return false;
    char buffer[1001];
    size_t n = std::fread(buffer, 1, 1000, file);
    std::fclose(file);
    text = sstring(buffer, static_cast<int32_t>(n));
    return true;
}

uint32_t directory_permissions(thread_struct* t) {
    return static_cast<uint32_t>(t->config->vorivirezirevav_directory_permissions);
}

// Makes each missing level of the path; 0, or the errno value of the level that failed.
int make_directory_levels(thread_struct* t, const sstring& path, uint32_t permissions) {
    std::string made;
    const std::string whole(path.view());
    for (size_t at = 0; at != std::string::npos;) {
        const size_t next = whole.find('/', at + 1);
        made = whole.substr(0, next);
        at = next;
        if (made.empty() || made == "/" || is_directory(t, made.c_str())) continue;
        if (!make_directory_path(t, made.c_str(), false, permissions)) {
            clear_error(t);
            const int error = directory_write_error(std::string_view(made).substr(0, made.rfind('/') + 1));
            return error ? error : ENOTDIR;
        }
    }
    return 0;
}

}  // namespace

std::string data_directory_problem(thread_struct* t, const sstring& directory) {
    const sstring path = normalize_local_path(t, directory);
    if (!is_directory(t, path.text())) {
        const int error = make_directory_levels(t, path, directory_permissions(t));
        if (error != 0) return "cannot be made (" + system_error_text(error) + ")";
        debug_output(t, OUTPUT_STATUS, "Made the data directory " + std::string(path.view()) + "\n");
    }
    const int error = directory_write_error(path.view());
    return error == 0 ? std::string() : "cannot be written (" + system_error_text(error) + ")";
}

void use_named_data_directory(thread_struct* t, const sstring& directory) {
    sstring path = normalize_local_path(t, directory);
    if (!path.ends_with_char('/')) path.append_char('/');
    const std::string problem = data_directory_problem(t, path);
    if (!problem.empty() && !is_directory(t, path.text())) {
        // Never another place instead: the data would be where nobody looks for it.
        RAISE(t, "The data directory " + std::string(path.view()) + " " + problem + ".");
        return;
    }
    if (!problem.empty()) {
        // Kept for what needs no writing (a view of a database); whatever writes there fails,
        // and a run that cannot do without writing (the web server) stops at its start.
        t->globals->data_directory_read_only = true;
        debug_output(t, OUTPUT_STATUS,
                     "The data directory " + std::string(path.view()) + " " + problem + "; what needs writing there fails.\n");
    }
    settle(t, path, true);
}

void locate_vorivirezirevav_directory(thread_struct* t, bool ask_user) {
    globals_struct* master = master_globals(t);
    if (master->data_directory_located) return;

    sstring directory("VorIvirezirEvav");
    // The directory's older name is taken over; a move that fails leaves it where it was, and the
    // wizard's move page says so.
    if (!is_directory(t, directory.text()) && is_directory(t, "VantrelInfo") &&
        try_rename_file("VantrelInfo", "VorIvirezirEvav") != 0)
        t->globals->webui->move_failed = true;
    if (auto named = environment_value("VORIVIREZIREVAVDIR"); named && !named->empty()) {
        use_named_data_directory(t, sstring(std::string_view(*named)));
        RETURN_IF_ERROR(t);
        return;
    }

    sstring read_only_directory;
    int read_only_error = 0;
    if (is_directory(t, directory.text())) {
        read_only_error = directory_write_error(directory.view());
        if (read_only_error == 0) {
            settle(t, normalize_local_path(t, directory), true);
            return;
        }
        t->globals->data_directory_read_only = true;
        read_only_directory = directory;
    }
    // A data directory that cannot be written is never passed over without a word: the run says
    // which one, why, and where it looks instead.
    const auto announce_passed_over = [&](const sstring& instead) {
        if (read_only_directory.empty()) return;
        std::string text = "The data directory " + std::string(normalize_local_path(t, read_only_directory).view()) +
                           " cannot be written (" + system_error_text(read_only_error) + ")";
        text += instead.empty() ? "; what needs writing there fails.\n"
                                : "; using " + std::string(instead.view()) + " instead.\n";
        debug_output(t, OUTPUT_STATUS, text);
    };

    sstring location;
    if (read_location_file("VorIvirezirEvavDirLoc", location) ||
        read_location_file("/etc/vantrel/VorIvirezirEvavDirLoc", location)) {
        sstring path = normalize_local_path(t, location);
        // A named directory that does not exist yet still gets its '/' before names are formed.
        if (!path.ends_with_char('/')) path.append_char('/');
        announce_passed_over(path);
        settle(t, path, true);
        make_directory_path(t, path.text(), false, directory_permissions(t));
        clear_error(t);
        return;
    }
    if (is_directory(t, "/etc/vantrel/VorIvirezirEvav")) {
        announce_passed_over(sstring("/etc/vantrel/VorIvirezirEvav"));
        settle(t, normalize_local_path(t, sstring("/etc/vantrel/VorIvirezirEvav")), true);
        return;
    }

    sstring fallback = normalize_local_path(t, sstring("VorIvirezirEvav/"));
    if (!fallback.ends_with_char('/')) fallback.append_char('/');
    bool made = false;
    if (!t->globals->data_directory_read_only) {
        const bool existed = is_directory(t, fallback.text());
        made = make_directory_path(t, fallback.text(), false, directory_permissions(t));
        clear_error(t);
        // Nobody named this place: say where the data now lives.
        if (made && !existed)
            debug_output(t, OUTPUT_STATUS, "Made the data directory " + current_directory() + "/" +
                                               std::string(fallback.view()) + "\n");
        // Settled for this run; the next search finds the new directory in the first step.
        if (made) announce_passed_over(fallback);
        if (made) settle(t, fallback, false);
    }
    if (!made && !read_only_directory.empty()) {
        // Nothing writable was found: the existing directory serves what needs no writing, and
        // whatever needs writing fails with the system's reason.
        announce_passed_over(sstring());
        settle(t, normalize_local_path(t, read_only_directory), true);
        return;
    }
    if ((t->globals->data_directory_read_only || !made) && ask_user) {
        set_string_option(t, "interview", 0, "chooseinfodir");
        RETURN_IF_ERROR(t);
        set_string_option(t, "interview_page", 0, "start");
        RETURN_IF_ERROR(t);
        run_interview(t);
        RETURN_IF_ERROR(t);
    }
}

void create_preferences_file_if_missing(thread_struct* t) {
    sstring path = get_default_config_path();
    if (path.empty() || file_exists(t, path.text())) return;
    save_preferences(t, path.text());
    RETURN_IF_ERROR(t);
}

void handle_server_directory_page(thread_struct* t) {
    globals_struct* g = t->globals;
    // The path browser choosing the directory, and the program's own web server (which serves
    // from its WebServerRoot), need nothing here.
    if (cgi_variable(t, "cgionly_browse_for_command") == "ssd") return;
    if (g->web_server_mode || g->server_paths) return;
    const sstring preferences = get_default_config_path();
    if (!preferences.empty() && file_exists(t, preferences.text())) {
        load_preferences(t);
        RETURN_IF_ERROR(t);
    }
    sstring interview = cgi_variable(t, "i");
    if (interview.empty()) interview = get_string_option(t, "interview", 0);
    RETURN_IF_ERROR(t);
    const bool page_submitted = interview == "chooseserverdir";
    const sstring directory(get_string_option(t, "statistics_server_directory", 0));
    RETURN_IF_ERROR(t);
    // Only the wizard's page "sd" and a missing server directory lead anywhere; every other
    // request goes on to its own code.
    if (page_submitted || directory.empty()) {
        apply_server_directory_page(t);
        RETURN_IF_ERROR(t);
    }
}
