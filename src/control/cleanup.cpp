// Clean-up of temporary files and stale task files, release of a task state's holdings, and the
// supervised server's periodic checks.
#include "control/cleanup.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "core/debug_output.h"
#include "core/directories.h"
#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/task_files.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "sources/services.h"
#include "webui/services.h"

namespace {

// The leading decimal digits of the text as a number; 0 when there are none.
int64_t leading_number(const char* text) {
    int64_t value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
    return value;
}


// The server has been told to stop, or lost its supervisor: end at once, leaving the task files
// to the next clean-up.
[[noreturn]] void end_server_process(thread_struct* t) {
    // The debug log is written unbuffered: nothing to flush.
    std::quick_exit(0);
}

void check_terminate_file(thread_struct* t) {
    if (!ipc_file_exists(t, "Terminate")) return;
    delete_ipc_file(t, "Terminate");
    put_ipc_file(t, "Killed", "Killed");
    if (t->error_flag) report_error(t);  // the server stops all the same
    end_server_process(t);
}

void check_supervisor(thread_struct* t) {
    thread_struct* master = master_context.load();
    const config_struct* config = master && master->config ? master->config : t->config;
    const int64_t supervisor = std::strtoll(config->master_process_id.text(), nullptr, 10);
    if (supervisor != 0 && !process_alive(supervisor)) end_server_process(t);
}

// One task's files in the IPC directory.
struct task_files_seen {
    std::vector<std::string> names;
    int64_t newest = 0;  // latest modification time among them
};

}  // namespace

void housekeeping(thread_struct* t, bool server_checks) {
    touch_activity_time();
    const int64_t now = activity_time.load();
    globals_struct* globals = t->globals;
    if (globals && (globals->last_cleanup_time == 0 || now - globals->last_cleanup_time > 3600)) {
        clean_temporary_files(t);
        RETURN_IF_ERROR(t);
        globals->last_cleanup_time = now;
    }
    if (!server_checks) return;
    check_terminate_file(t);
    RETURN_IF_ERROR(t);
    check_supervisor(t);
}

void clean_temporary_files(thread_struct* t) {
    clean_temporary_directory(t, (get_vorivirezirevav_dir() + "TempConfigs").text());
    RETURN_IF_ERROR(t);
    setup_server_paths(t);
    RETURN_IF_ERROR(t);
    sstring images = t->config->derived_statistics_server_directory;
    if (!images.view().ends_with('/')) images = images + '/';
    clean_temporary_directory(t, (images + "TempImages").text());
    RETURN_IF_ERROR(t);
}

void clean_temporary_directory(thread_struct* t, const char* directory) {
    if (std::string_view(directory).size() < 2) return;
    std::unique_ptr<directory_listing> listing = open_directory_listing(directory);
    if (!listing) return;
    touch_activity_time();
    const int64_t now = activity_time.load();
    const uint64_t lifespan = static_cast<uint64_t>(std::max<int32_t>(t->config->temporary_files_lifespan, 0));
    std::vector<sstring> expired;
    while (const char* path = next_directory_entry(t, listing.get(), directory, true)) {
        const sstring entry(path);
        const int64_t created = leading_number(file_name_of_path(entry).text());
        // Unsigned, so a name dated in the future counts as old as well.
        if (static_cast<uint64_t>(now - created) > lifespan) expired.push_back(entry);
    }
    close_directory_listing(listing);
    for (const sstring& path : expired) {
        delete_directory_tree(t, path.text(), true, false);
        if (t->error_flag) clear_error(t);
    }
}

void delete_stale_task_files(thread_struct* t) {
    const sstring directory = ipc_directory();
    std::vector<std::string> names;
    if (list_directory_names(directory.text(), names) != 0) return;
    const int64_t now = current_time_seconds();

    std::map<int64_t, task_files_seen> tasks;
    std::vector<int64_t> order;  // task numbers in listing order
    for (const std::string& name : names) {
        if (!name.starts_with("Task-")) continue;
        file_status status;
        if (get_file_status((directory + "/" + name.c_str()).text(), status, false) != 0) continue;
        const int64_t number = leading_number(name.c_str() + 5);
        auto [seen, added] = tasks.try_emplace(number);
        if (added) order.push_back(number);
        seen->second.names.push_back(name);
        seen->second.newest = std::max(seen->second.newest, status.modified);
    }

    for (int64_t number : order) {
        const task_files_seen& seen = tasks[number];
        if (now - seen.newest < stale_task_grace_seconds) continue;
        // The process named by the task's Owner file keeps its files while it lives.
        const sstring owner_path = directory + "/" + task_file_prefix(number) + "Owner";
        sstring owner_file;
        if (file_exists(t, owner_path.text()) && !read_whole_file(t, owner_file, owner_path.text())) clear_error(t);
        const int64_t owner = std::strtoll(owner_file.text(), nullptr, 10);
        if (owner != 0 && process_alive(owner)) continue;
        for (const std::string& name : seen.names) {
            debug_log_line(t, "Deleting " + name);
            remove_file((directory + "/" + name.c_str()).text());
        }
    }
}

void cleanup_program_state(thread_struct* t, bool release_database) {
    globals_struct* globals = t->globals;
    if (!globals) return;
    // The configuration's views and report fonts are released with the report views' code.
    if (release_database && owns_database_state(t)) {
        close_database(t, globals);
        if (t->error_flag) TRACE_ERROR(t);
    }
    // The clean-ups report their errors after the releases below have run.
    if (t == master_context.load() && !t->error_flag) {
        clean_temporary_files(t);
        if (!t->error_flag) delete_stale_task_files(t);
        if (t->error_flag) TRACE_ERROR(t);
    }
    free_ip_number_cache(globals);
    free_configuration_list(globals);
    free_globals_caches(t);
    globals->debug_log.reset();
}
