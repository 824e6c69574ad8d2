// Resident configurations: the master context's list of task states kept after their runs, the
// take-over of a resident database state, and the eviction of idle ones.
#include "config/resident_configs.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "config/read_config_file.h"
#include "config/write_config.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "platform/files.h"

namespace {

using resident_list = std::vector<globals_struct*>;

// A modification time of 0: none recorded, or no such file.
constexpr int64_t no_time = 0;

int64_t modification_time(const sstring& path) {
    file_status status;
    if (get_file_status(path.text(), status) != 0 || status.kind != file_kind::regular) return no_time;
    return status.modified;
}

sstring join_path(const sstring& directory, const char* name) {
    if (directory.empty() || directory.ends_with_char('/')) return directory + name;
    return directory + "/" + name;
}

// The newest entry of that name: an older one that could not be unloaded while busy is shadowed.
globals_struct* find_in(const resident_list& list, const sstring& name) {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->config && (*it)->config->config_name == name) return *it;
    return nullptr;
}

bool on_list(const resident_list& list, const globals_struct* g) {
    return std::find(list.begin(), list.end(), g) != list.end();
}

// Whether nothing uses the task state: its own run has ended and no other context took over its
// database state. One without a database state holds nothing worth keeping.
bool idle(globals_struct* g) {
    return !globals_in_use(g) && !database_state_shared(g);
}

int64_t last_use(const globals_struct* g) { return database_last_use(g); }

// Whether the resident configuration may serve this run; a configuration file changed on disk is
// read again. False after an error too.
bool still_valid(thread_struct* t, globals_struct* found, bool& valid) {
    config_struct* c = t->config;
    int64_t config_read_time = no_time, config_update_time = no_time;
    const bool state = database_config_times(found, config_read_time, config_update_time);
    valid = !c->force_database_reload;
    if (valid && state && config_read_time != no_time &&
        config_read_time != modification_time(join_path(found->config->database_directory, "config")))
        valid = false;
    if (state && config_update_time != no_time && is_valid_config_name(c->config_name.view())) {
        const int64_t changed = modification_time(get_vorivirezirevav_dir() + "Configs/" + c->config_name);
        if (changed != no_time && changed != config_update_time) {
            const sstring text = sstring("rfcf ") + config_value_word(t, c->config_name.text(), false) + " fdr f";
            RETURN_IF_ERROR(t, false);
            parse_config_string(t, text, "(internal config rfcf/fdr)", CONFIG_MODE_INTERNAL);
            RETURN_IF_ERROR(t, false);
            valid = false;
        }
    }
    return true;
}

bool is_database_action(const sstring& action) {
    return action == "create_database" || action == "update_database" || action == "expire_database";
}

// Steps 4 and 5 of loading, under the resident lock: true in `served` when a resident task
// state now serves the context.
bool take_or_add(thread_struct* t, thread_struct* master, bool& served) {
    served = false;
    resident_list& list = master->globals->resident_configurations;
    globals_struct* g = t->globals;
    if (on_list(list, g)) {
        served = true;  // loaded already
        return true;
    }
    if (globals_struct* found = find_in(list, t->config->config_name)) {
        bool valid = false;
        if (!still_valid(t, found, valid)) return TRACE_ERROR(t), false;
        normalise_command_name(t);
        RETURN_IF_ERROR(t, false);
        if (valid && !is_database_action(t->config->configuration_mode)) {
            use_resident_config(t, found);
            RETURN_IF_ERROR(t, false);
            served = true;
            return true;
        }
        // A busy one cannot go now; the new entry shadows it until it is idle and evicted.
        if (idle(found)) unload_resident_config(found);
        apply_internal_words(t, {{"fdr", "f"}}, "(internal config fdr)");
        RETURN_IF_ERROR(t, false);
    }
    evict_resident_configs(master, master->config->max_resident_configurations - 1);
    list.push_back(g);
    return true;
}

}  // namespace

globals_struct* find_resident_config(thread_struct* t, const char* name) {
    thread_struct* master = master_context.load();
    if (!master || !name) return nullptr;
    scoped_lock hold(master, master->globals->resident_configuration_lock);
    return find_in(master->globals->resident_configurations, sstring(name));
}

void load_resident_config(thread_struct* t) {
    setup_server_paths(t);
    RETURN_IF_ERROR(t);
    const config_struct* c = t->config;
    if (c->config_name.empty() || !c->show_configuration_status.empty()) return;

    globals_struct* g = t->globals;
    thread_struct* master = master_context.load();
    // The master's own task state lives as long as the process: it is never listed or freed.
    if (master && master->globals != g) {
        scoped_lock hold(master, master->globals->resident_configuration_lock);
        if (master->config->max_resident_configurations > 0) {
            bool served = false;
            take_or_add(t, master, served);
            RETURN_IF_ERROR(t);
        }
    }
    set_globals_in_use(g, true);
}

void use_resident_config(thread_struct* t, globals_struct* resident) {
    globals_struct* g = t->globals;
    {
        thread_struct* master = master_context.load();
        scoped_lock hold(master ? master : t, (master ? master->globals : g)->resident_configuration_lock);
        use_resident_database(g, resident, activity_time.load());
    }
    // Only the database changed: no copy, only the steps that read the database state.
    post_config_setup(t);
    RETURN_IF_ERROR(t);
    setup_log_date_time_formats(t);
    RETURN_IF_ERROR(t);
    read_database_config(t);
    RETURN_IF_ERROR(t);
}

bool release_resident_config(thread_struct* t) {
    globals_struct* g = t->globals;
    thread_struct* master = master_context.load();
    if (!master) {
        set_globals_in_use(g, false);
        return false;
    }
    scoped_lock hold(master, master->globals->resident_configuration_lock);
    drop_borrowed_database(g);
    set_globals_in_use(g, false);
    return master->globals != g && on_list(master->globals->resident_configurations, g);
}

void unload_resident_config(globals_struct* g) {
    thread_struct* master = master_context.load();
    if (!g || (master && master->globals == g)) return;
    if (master) {
        resident_list& list = master->globals->resident_configurations;
        list.erase(std::remove(list.begin(), list.end(), g), list.end());
    }
    // Destroyed after the clean-up context, the task state before its record.
    std::unique_ptr<config_struct> record(g->config);
    std::unique_ptr<globals_struct> task(g);
    thread_struct context(g, g->config);
    cleanup_program_state(&context);
    // Nobody is left to hear about a failed clean-up of a task state that goes away.
    clear_error(&context);
    // Its own database state goes with the task state; a borrowed one loses a user.
    drop_borrowed_database(g);
}

void unload_current_resident_config(thread_struct* t) {
    globals_struct* g = t->globals;
    thread_struct* master = master_context.load();
    if (!master || master->globals == g) {
        release_resident_config(t);
        return;
    }
    scoped_lock hold(master, master->globals->resident_configuration_lock);
    drop_borrowed_database(g);
    set_globals_in_use(g, false);
    if (database_state_shared(g)) {
        // Others still read its database: it stays resident until they are done.
        resident_list& list = master->globals->resident_configurations;
        if (!on_list(list, g)) list.push_back(g);
    } else {
        unload_resident_config(g);
    }
    t->globals = nullptr;
    t->config = nullptr;
}

void evict_resident_configs(thread_struct* master, int32_t limit) {
    scoped_lock hold(master, master->globals->resident_configuration_lock);
    resident_list& list = master->globals->resident_configurations;
    const int64_t now = activity_time.load();
    while (static_cast<int64_t>(list.size()) > limit) {
        globals_struct* oldest = nullptr;
        for (globals_struct* g : list)
            if (idle(g) && last_use(g) < now && (!oldest || last_use(g) < last_use(oldest))) oldest = g;
        if (!oldest) return;
        unload_resident_config(oldest);
    }
}
