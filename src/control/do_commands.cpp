// The database, query, page and export actions of a run.
#include "control/do_commands.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
#include "control/control_state.h"
#include "control/progress_bar.h"
#include "control/services.h"
#include "control/task_log.h"
#include "control/view_output.h"
#include "core/debug_output.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/lock_file.h"
#include "core/process_values.h"
#include "core/task_files.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "logproc/services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "report_pages/services.h"
#include "sources/services.h"

namespace {

sstring without_closing_slash(const sstring& path) {
    if (path.length() > 1 && path.ends_with_char('/')) return path.substr(0, path.length() - 1);
    return path;
}

bool action_is(thread_struct* t, const char* name) { return t->config->configuration_mode == name; }

// Changes the action the way a run changes any setting: through the option, and the working
// setting follows.
void set_action(thread_struct* t, const char* action, const char* source) {
    apply_internal_words(t, {{"cm", action}}, source);
    RETURN_IF_ERROR(t);
}

// Whether the request is one that shows statistics (which may first bring a stale database up to date).
bool request_asks_for_statistics(thread_struct* t) {
    globals_struct* g = t->globals;
    if (!cgi_variable(t, "cgionly_viewstats.x").empty() || !cgi_variable(t, "cgionly_viewstats").empty() ||
        cgi_variable(t, "cgionly_configmenuoption") == "viewstats")
        return true;
    return g->cgi_mode && g->control->request.request_words.size() >= 3 && g->control->request.request_words[1] == "view";
}

sstring database_directory_path(thread_struct* t) { return without_closing_slash(t->config->database_directory); }

bool database_config_exists(thread_struct* t) {
    const sstring path = database_directory_path(t) + "/config";
    return file_exists(t, path.text());
}

// A swap of a safe update that stopped halfway leaves the database directory missing and its
// "__old" in place. Such a directory is put back under the lock before the action is chosen,
// so an update never mistakes it for a missing database.
void recover_interrupted_swap(thread_struct* t) {
    const sstring directory = database_directory_path(t);
    if (directory.empty() || file_exists(t, directory.text())) return;
    const std::string swapped_at = safe_update_location(std::string(directory.view()));
    if (!is_directory(t, (swapped_at + "__old").c_str())) return;
    lock_database(t);
    RETURN_IF_ERROR(t);
    recover_database_directory(t, directory);
    RETURN_IF_ERROR(t);
}

// The update a view asks for when the database is older than the configured age.
void update_stale_database(thread_struct* t) {
    config_struct* c = t->config;
    file_status status;
    const sstring path = database_directory_path(t) + "/config";
    if (get_file_status(path.text(), status) != 0) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "do_commands:" + std::to_string(__LINE__));
        return;
    }
    if (current_time_seconds() - status.modified > c->automatically_update_when_older_than) {
        t->globals->database_build = true;
        set_action(t, "update_database", "(internal config setting cm ud)");
        RETURN_IF_ERROR(t);
    }
}

bool connects_database(thread_struct* t) {
    config_struct* c = t->config;
    const sstring& action = c->configuration_mode;
    if (action == "view_statistics" || action == "generate_html_files" || action == "send_view_by_email" ||
        action == "export_view_table")
        return true;
    if (action.empty() && num_database_fields(t->globals) > 0 && (c->get_hits || c->print_subitems.on)) return true;
    return is_changing_action(t);
}

// Starts the safe update under the lock, once the directory has been made whole: the copy is
// always fresh.
void begin_safe_update_locked(thread_struct* t, action_run& run) {
    run.database_directory = database_directory_path(t);
    run.directory_option = get_string_option(t, "database_directory", 0);
    RETURN_IF_ERROR(t);
    // Marked before the copy starts, so that a copy that fails halfway is removed as well.
    run.safe_update_begun = true;
    begin_safe_update(t, !action_is(t, "create_database"));
    RETURN_IF_ERROR(t);
}

// Two blocks of the always-shown output: the label, then ": ", the number and a line end.
void print_total(thread_struct* t, const char* label, const std::string& number) {
    const sstring text(expand_markup(t, label));
    RETURN_IF_ERROR(t);
    debug_output(t, OUTPUT_ALWAYS, text.view());
    debug_output(t, OUTPUT_ALWAYS, ": " + number + "\n");
}

}  // namespace

bool is_changing_action(thread_struct* t) {
    return t->globals->database_build || action_is(t, "create_database") || action_is(t, "update_database") ||
           action_is(t, "expire_database");
}

void lock_database(thread_struct* t) {
    config_struct* c = t->config;
    if (!t->database_lock_file) {
        // The name becomes a file name in IPC: it must stay one path component.
        check_config_name(t, c->config_name.view());
        RETURN_IF_ERROR(t);
        const sstring ipc = ipc_directory();
        // Only this user may enter IPC/: nobody else can open the lock to hold it.
        make_directory_path(t, ipc.text(), false, 0700);
        set_context_lock_file(t, 1, ipc + "/" + c->config_name + ".wlock");
    }
    pi_lock_file* lock = t->database_lock_file;
    bool granted = false;
    lock->try_lock(t, granted);
    RETURN_IF_ERROR(t);
    if (!granted) {
        // Another run changes this database: say who, so a waiting run (from cron, say) does not
        // look hung, then wait for it or give up after the time asked for.
        const std::string holder = lock->holder_note();
        const int64_t limit = c->database_lock_wait_seconds;
        debug_output(t, OUTPUT_STATUS,
                     "Waiting for the database of " + std::string(c->config_name.view()) + ": it is held by " +
                         (holder.empty() ? std::string("another run") : holder) +
                         (limit > 0 ? " (giving up after " + std::to_string(limit) + " seconds)" : std::string()) +
                         "\n");
        if (limit > 0)
            lock->lock_within(t, limit, granted);
        else
            granted = lock->lock(t);
        RETURN_IF_ERROR(t);
        if (!granted) {
            RAISE(t, "Gave up waiting for the database lock {PARAM1} after {PARAM2} seconds; it is held by {PARAM3}",
                  lock->path(), std::to_string(limit), holder.empty() ? std::string("another run") : holder);
            return;
        }
    }
    lock->record_holder("task " + std::to_string(t->task_number) + " (" + std::string(c->configuration_mode.view()) +
                        ", process " + std::to_string(current_process_id()) + ") since " +
                        format_local_time(current_time_seconds(), "%d/%b/%Y %H:%M:%S") + "\n");
}

void recover_database_directory(thread_struct* t, const sstring& link_or_directory) {
    const sstring directory(std::string_view(safe_update_location(std::string(link_or_directory.view()))));
    const sstring old_directory = directory + "__old";
    const sstring copy = directory + "__su";
    // A previous database being removed in the background has a hidden name of its own: "__old"
    // here is always a leftover.
    if (!file_exists(t, directory.text()) && is_directory(t, old_directory.text())) {
        const int error = try_rename_file(old_directory.text(), directory.text());
        if (error) {
            RAISE(t, "{ERROR_RENAME_FILE}", old_directory, directory, system_error_text(error));
            return;
        }
    }
    for (const sstring* leftover : {&old_directory, &copy}) {
        if (!file_exists(t, leftover->text())) continue;
        delete_directory_tree(t, leftover->text(), true, false);
        RETURN_IF_ERROR(t);
    }
}

void run_database_actions(thread_struct* t, action_run& run) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    normalise_command_name(t);
    RETURN_IF_ERROR(t);
    run.view_asked = action_is(t, "view_statistics") || c->internal_scratch_option == "view_next";
    // A value that means no date is refused before the database is locked or copied.
    if (action_is(t, "expire_database")) {
        expiry_cutoff(t, c->expire_database_data.text(), current_time_seconds());
        RETURN_IF_ERROR(t);
    }
    if (g->database_build) {
        set_action(t, "create_database", "(internal config setting cm cd)");
        RETURN_IF_ERROR(t);
    }
    if (action_is(t, "update_database")) {
        setup_server_paths(t);
        RETURN_IF_ERROR(t);
        recover_interrupted_swap(t);
        RETURN_IF_ERROR(t);
        if (!database_config_exists(t)) {
            g->database_build = true;
            set_action(t, "create_database", "(internal config setting cm cd)");
            RETURN_IF_ERROR(t);
        }
    }
    // Begun below, once the lock is held: a copy made before it could be overwritten by
    // another updater's. Expiry empties segments as it goes, so it always works on the copy.
    const bool expiring = action_is(t, "expire_database") && !c->expire_database_data.empty();
    run.safe_update_wanted = (action_is(t, "update_database") && c->safe_updates) || expiring;
    deferred_sync_scope syncs;
    if (action_is(t, "view_statistics")) {
        setup_server_paths(t);
        RETURN_IF_ERROR(t);
        recover_interrupted_swap(t);
        RETURN_IF_ERROR(t);
        if (!database_config_exists(t)) {
            g->database_build = true;
            set_action(t, "create_database", "(internal config setting cm cd)");
            RETURN_IF_ERROR(t);
        } else if (c->automatically_update_when_older_than != 0 && request_asks_for_statistics(t)) {
            update_stale_database(t);
            RETURN_IF_ERROR(t);
        }
    }
    if (c->internal_scratch_option == "view_next") g->database_build = true;

    // A conversion connects its new database itself, once the old one has been checked.
    if (is_changing_action(t) || action_is(t, "convert_61_database")) {
        // On the command line Ctrl-C cancels as the progress page's Cancel does: at the next
        // redraw, with the database left whole (or, for a first build, none left).
        if (!g->cgi_mode) catch_interrupt();
        setup_server_paths(t);
        RETURN_IF_ERROR(t);
        // Locked before anything is made or copied: a half-swapped directory is put back first.
        lock_database(t);
        RETURN_IF_ERROR(t);
        const sstring directory = database_directory_path(t);
        if (!directory.empty()) {
            recover_database_directory(t, directory);
            RETURN_IF_ERROR(t);
        }
        const uint32_t permissions = static_cast<uint32_t>(c->database_directory_permissions);
        const sstring databases = get_vorivirezirevav_dir() + "Databases";
        make_directory_path(t, databases.text(), true, permissions);
        RETURN_IF_ERROR(t);
        const bool directory_existed = !directory.empty() && is_directory(t, directory.text());
        if (!directory.empty()) {
            make_directory_path(t, directory.text(), true, permissions);
            RETURN_IF_ERROR(t);
        }
        // A build replacing a database works beside it, as the safe update does: one that fails
        // (a log gone or empty) leaves the old database in place.
        if (action_is(t, "create_database") && database_config_exists(t)) {
            run.safe_update_wanted = true;
        } else if (action_is(t, "create_database") && !directory.empty()) {
            run.first_build_directory = directory;
            run.first_build_made_directory = !directory_existed;
            // A save may have made the directory already (with its record of the last operation).
            if (directory_existed) list_directory_names(directory.text(), run.first_build_found);
        }
        if (run.safe_update_wanted) {
            begin_safe_update_locked(t, run);
            RETURN_IF_ERROR(t);
        }
        // A database written beside the one in use, or a first one, is flushed to disk once,
        // when it is whole (before it is put in place), not file by file.
        if (run.safe_update_begun || action_is(t, "create_database")) syncs.begin(t, database_directory_path(t).view());
    }

    if (connects_database(t)) {
        connect_database(t);
        RETURN_IF_ERROR(t);
        init_page_descriptors(t);
        RETURN_IF_ERROR(t);
    }
    if (action_is(t, "convert_61_database")) {
        convert_61_database_run(t);
        RETURN_IF_ERROR(t);
    }
    if (action_is(t, "expire_database") && !c->expire_database_data.empty()) {
        expire_database_run(t);
        RETURN_IF_ERROR(t);
        // In the database it describes, as a build's record is: the menu shows the expiry's result.
        record_last_operation(t);
        RETURN_IF_ERROR(t);
        run.operation_recorded = true;
    }
    if (g->database_build || action_is(t, "create_database") || action_is(t, "update_database")) {
        // Only a create starts from nothing: any other build (one a view started) adds what is new,
        // never data the database already holds.
        process_log_data(t, true, false, !action_is(t, "create_database"));
        RETURN_IF_ERROR(t);
        // Written with the database it describes: the flush below takes it to disk too, where a
        // record written after the swap would need syncs of its own.
        record_last_operation(t);
        RETURN_IF_ERROR(t);
        run.operation_recorded = true;
    }
    syncs.finish(t);
    RETURN_IF_ERROR(t);
}

void run_console_queries(thread_struct* t) {
    config_struct* c = t->config;
    if (c->print_subitems.on) {
        const int32_t field = find_database_field_index(t, c->print_subitems.field.text());
        RETURN_IF_ERROR(t);
        if (field < 0) {
            RAISE(t, "{ERROR_UNKNOWN_PRINT_SUBITEMS_FIELD}", c->print_subitems.field);
            return;
        }
        dump_subitems_hierarchy(t, field);
        RETURN_IF_ERROR(t);
    }
    if (num_database_fields(t->globals) == 0 || !c->get_hits) return;
    post_config_setup(t);
    RETURN_IF_ERROR(t);
    if (!database_items_loaded(t)) {
        init_items(t);
        RETURN_IF_ERROR(t);
    }
    init_page_descriptors(t);
    RETURN_IF_ERROR(t);
    const report_totals totals = tally_hits(t, c->report_page_descriptor.get());
    RETURN_IF_ERROR(t);
    std::ostringstream bytes;
    bytes << totals.bytes;  // six significant digits, the stream's default
    const struct {
        bool wanted;
        const char* label;
        std::string number;
    } counts[] = {
        {c->count_hits, "{GET_HITS_HITS}", std::to_string(totals.hits)},
        {c->count_page_views, "{GET_HITS_PAGE_VIEWS}", std::to_string(totals.page_views)},
        {c->count_bandwidth, "{GET_HITS_BYTES}", bytes.str()},
        {c->count_visitors, "{GET_HITS_VISITORS}", std::to_string(totals.visitors)},
    };
    for (const auto& count : counts) {
        if (!count.wanted) continue;
        print_total(t, count.label, count.number);
        RETURN_IF_ERROR(t);
    }
}

void run_page_actions(thread_struct* t, action_run& run) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    normalise_command_name(t);
    RETURN_IF_ERROR(t);
    // On the command line the page of the view goes to the run's output, also after a build
    // the view needed.
    const bool console_view = !g->cgi_mode && (action_is(t, "view_statistics") || run.view_asked);
    if (console_view || (g->cgi_mode && (action_is(t, "view_statistics") || g->database_build) &&
                         (!g->progress_page_written || g->database_build))) {
        // No copy: the page is made with the settings the action ran with.
        setup_pie_chart_colors(t);
        RETURN_IF_ERROR(t);
        setup_log_date_time_formats(t);
        RETURN_IF_ERROR(t);
        init_page_descriptors(t);
        RETURN_IF_ERROR(t);
        view_statistics_command(t, c->report_page_descriptor.get());
        RETURN_IF_ERROR(t);
        set_view_page_in_progress(g, false);
    }
    if (action_is(t, "generate_html_files")) {
        generate_html_files(t);
        RETURN_IF_ERROR(t);
    }
    if (action_is(t, "send_view_by_email")) {
        send_view_by_email_command(t);
        RETURN_IF_ERROR(t);
    }
    if (action_is(t, "export_view_table")) {
        export_view_table_to_console(t);
        RETURN_IF_ERROR(t);
    }
    if (run.safe_update_begun) {
        finish_safe_update(t);
        RETURN_IF_ERROR(t);
        run.safe_update_begun = false;
    }
}

void record_last_operation(thread_struct* t) {
    const char* description = nullptr;
    if (action_is(t, "create_database") || action_is(t, "update_database")) {
        set_language_variable(t, "LOG_SOURCE_DESCRIPTION", processed_log_source_description(t).text());
        set_language_variable(t, "NUM_LOG_ENTRIES", std::to_string(processed_log_entries(t)).c_str());
        set_language_variable(t, "DURATION", std::to_string(current_time_seconds() - log_processing_start_time(t)).c_str());
        description = "{CREATE_UPDATE_DATABASE_LOG_DESCRIPTION}";
    } else if (action_is(t, "expire_database")) {
        description = "{EXPIRED_DATABASE_DESCRIPTION}";  // its figures set by expire_database_run
    } else if (action_is(t, "convert_61_database")) {
        description = "{CONVERTED_61_DATABASE_DESCRIPTION}";
    } else if (action_is(t, "generate_html_files")) {
        set_language_variable(t, "PARAM1", html_output_directory(t).text());
        description = "{GENERATED_HTML_FILES_DESCRIPTION}";
    } else {
        return;
    }
    const sstring text(expand_markup(t, description));
    RETURN_IF_ERROR(t);
    write_last_operation(t, text.text());
    RETURN_IF_ERROR(t);
}

void abandon_first_build(thread_struct* t, action_run& run) {
    if (run.first_build_directory.empty()) return;
    const sstring directory = run.first_build_directory;
    run.first_build_directory = sstring();
    error_set_aside keep(t);
    if (owns_database_state(t)) close_database(t, t->globals);
    clear_error(t);
    if (run.first_build_made_directory) {
        delete_directory_tree(t, directory.text(), true, false);
        clear_error(t);
        return;
    }
    std::vector<std::string> names;
    list_directory_names(directory.text(), names);
    for (const std::string& name : names) {
        if (std::find(run.first_build_found.begin(), run.first_build_found.end(), name) != run.first_build_found.end())
            continue;
        const sstring path = directory + "/" + name.c_str();
        if (is_directory(t, path.text()))
            delete_directory_tree(t, path.text(), true, false);
        else
            delete_file(t, path.text(), false);
        clear_error(t);
    }
    // Left with no more than what a save wrote, the directory is no database: it goes too (a
    // link to it stays, as the place the user chose).
    names.clear();
    list_directory_names(directory.text(), names, true);
    const bool only_saved = names.empty() || (names.size() == 1 && names[0] == "lastoperation");
    file_status status;
    if (only_saved && get_file_status(directory.text(), status, false) == 0 && status.kind == file_kind::directory)
        delete_directory_tree(t, directory.text(), true, false);
    clear_error(t);
}

void abandon_safe_update(thread_struct* t, action_run& run) {
    if (!run.safe_update_begun) return;
    run.safe_update_begun = false;
    // The failure being reported stays the run's error; trouble while cleaning up cannot hide it.
    error_set_aside keep(t);
    apply_internal_words(t, {{"dd", run.directory_option}}, "(internal config after a failed safe update)");
    // The option gets back its own text; the working setting the directory derived from it.
    if (!t->error_flag) t->config->database_directory = run.database_directory;
    clear_error(t);
    recover_database_directory(t, run.database_directory);
}
