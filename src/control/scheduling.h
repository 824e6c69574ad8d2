// The scheduler: the list of scheduled actions kept in the data directory's "schedule" file, the
// once-a-minute check of which are due, and the child processes that run a due action for each
// of its configurations. The actions are objects of the tree editor.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "config/config_tokens.h"
#include "config/tree_object.h"
#include "core/sstring.h"

struct thread_struct;

struct scheduled_action : tree_object {
    int32_t month = -1;         // 1..12, -1 = any
    int32_t weekday = -1;       // 1 (Sunday)..7, -1 = any
    int32_t day_of_month = -1;  // 1..31, -1 = any
    int32_t hour = 0;           // 0..23, -1 = any
    int32_t minute = 0;         // 0..59, -1 = any
    sstring configuration{"*"};  // "*", "pattern:" + wildcard pattern, or one configuration name
    sstring action{"update_database"};
    sstring extra_options;
    std::atomic<bool> running{false};  // while its processes run it is not started again

    void write_editor_html(thread_struct* t, const char* list_name, int32_t object_number) override;
    void set_attribute(thread_struct* t, const char* attribute, const char* value, int32_t second_number) override;
    // A copy of the fields; the copy is not running.
    std::unique_ptr<tree_object> duplicate() const override;
};

// One line of the schedule file: "scheduled", configuration, action, month, weekday, day of
// month, hour and minute ("*" = -1), "expanded" or "collapsed", and optional extra options.
struct schedule_entry {
    int32_t month = -1, weekday = -1, day_of_month = -1, hour = 0, minute = 0;
    sstring configuration, action, extra_options;
    bool expanded = false;
};
// Reads the entry that starts at `position` and leaves it on the entry's last token. Raises
// "{ERROR_EXPECTED_SCHEDULE_FILE_END}" when the entry ends early.
bool parse_schedule_entry(thread_struct* t, config_token_position& position, config_token_position end,
                          schedule_entry& entry);
// Registers the reader of the schedule file with the configuration reader; at start.
void register_schedule_file_kind();

using scheduled_action_list_type = std::vector<std::shared_ptr<scheduled_action>>;

// The master context's list (made empty when missing).
scheduled_action_list_type& scheduled_actions(thread_struct* t);
// Appends an action made from one line of the schedule file (the configuration reader's step).
void append_scheduled_action(thread_struct* t, const schedule_entry& entry);

// One line of the schedule file, line feed included.
sstring schedule_file_line(thread_struct* t, const scheduled_action& action);
// Replaces the data directory's schedule file with the master context's list, atomically.
void write_schedule_file(thread_struct* t);
// Re-reads the schedule file when its modification time changed (a missing file is an empty list).
void reload_schedule_if_changed(thread_struct* t);

// Whether every time field of the action is -1 or equal to the local time's.
bool scheduled_action_due(const scheduled_action& action, const std::tm& now);
// Runs every action due in the current minute (activity_time), once per minute: one thread per
// due action, or on this thread in the scheduler program.
void scheduler_tick(thread_struct* t);

// The configurations the action runs for, in the order of the list of all configurations given:
// every one for "*", those matching the wildcard for "pattern:", else just the named one.
// "{ERROR_COMPILING_REGEXP}" for a pattern that does not compile.
bool scheduled_configuration_names(thread_struct* t, const sstring& configuration,
                                   const std::vector<sstring>& all_names, std::vector<sstring>& names);
// The child's argument vector for one configuration: program, -rfcf name, -cm action, -v 0,
// -upb f, -iso scheduled, then the extra options cut into words. Each word reaches the child's
// option reader as exactly one word ('+' and '%' encoded), and the name and action as values
// (a leading '-' encoded too). A name with quotes or control characters is refused
// ("{ERROR_SCHEDULED_CONFIGURATION_NAME}").
bool scheduled_child_arguments(thread_struct* t, const scheduled_action& action, const sstring& name,
                               std::vector<std::string>& arguments);
// Runs the action's child processes one after the other, waiting for each, and clears its
// running flag at the end, also after an error (raised on the context).
void run_scheduled_task(thread_struct* t, const std::shared_ptr<scheduled_action>& action);

// The scheduler page (administrator only): applies its form, then writes the page with the
// schedule's editor, saves the schedule and ends the run; the "back" button saves and shows
// the main menu instead.
void scheduling_page(thread_struct* t);
// The page's form: with "cgionly_admin" the main menu, otherwise the editor's form.
void apply_schedule_form(thread_struct* t);
