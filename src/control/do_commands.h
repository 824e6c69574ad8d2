// The actions of a run: choosing the database action, locking the database for an action that
// changes it, the safe update, connecting and the database actions themselves, the queries
// printed on the console, the page and export actions, and the record of the last operation.
#pragma once
#include <string>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

// What the database steps of one run leave for its later steps.
struct action_run {
    bool safe_update_wanted = false;  // an update with safe_updates on, an expiry, or a build replacing a database
    bool safe_update_begun = false;   // the "__su" copy exists and the run works on it
    sstring database_directory;       // the database directory the copy stands in for
    sstring directory_option;         // `database_directory` as it was before the copy
    // The run was asked for a view (view_statistics, or a build started from a view): its page
    // comes after any build the view needed.
    bool view_asked = false;
    // A build of a database that was not there: its directory, and whether the build made it.
    sstring first_build_directory;
    bool first_build_made_directory = false;
    std::vector<std::string> first_build_found;  // the names in a directory that was there already
    // The build's lastoperation record is written: inside the database, before its one flush.
    bool operation_recorded = false;
};

// Chooses the action (an update without a database, a stale database shown, a build asked for
// by a form), locks the database for a changing action, begins the safe update under that lock,
// connects the database and runs the database action and the log processing.
void run_database_actions(thread_struct* t, action_run& run);
// print_subitems and get_hits, written to the console.
void run_console_queries(thread_struct* t);
// The view of a web request, the page and export actions, and the end of a safe update.
void run_page_actions(thread_struct* t, action_run& run);
// The lastoperation record of the actions that have one.
void record_last_operation(thread_struct* t);
// After a failure: a safe update that began in this run is given up (its copy removed, a
// half-done swap put back) so the database directory is whole. Runs with the error set aside.
void abandon_safe_update(thread_struct* t, action_run& run);
// After a cancel: a first build leaves no database behind (the directory it made goes; in a
// directory that was there already, what the build added goes, and the directory too when it
// then holds no more than a saved configuration's record of its last operation). Keeps the
// run's error.
void abandon_first_build(thread_struct* t, action_run& run);

// An action that changes the database: a build is asked for, or create, update or expire.
bool is_changing_action(thread_struct* t);
// Takes the configuration's database write lock ("IPC/<config_name>.wlock"), waiting while
// another process holds it; the context keeps it until the process ends. A configuration name
// that is not one path component is refused ("{ERROR_INVALID_CONFIG_NAME}").
void lock_database(thread_struct* t);
// Under the database lock: makes the database directory whole again after an interrupted safe
// update. A swap stopped halfway (the directory gone, its "__old" there) is put back; leftover
// "__old" and "__su" directories are removed, so every safe update starts from a fresh copy.
void recover_database_directory(thread_struct* t, const sstring& directory);
