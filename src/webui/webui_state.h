// The web interface's own state: the interview flow of a run, the configuration pages' form
// values, and what each thread keeps while it edits a list.
// Held through the task and thread records.
//
// Threads: the web interface runs on the one thread that answers a request: webui_state is
// written and read by it alone, webui_thread_state is per thread. No lock.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/sstring.h"
#include "logproc/process_log_data.h"
#include "logproc/scan_log_formats.h"
#include "webui/login_sessions.h"


// One configuration of the configuration list, with the two options its file set.
struct configuration_list_entry {
    sstring name;
    bool require_password = false, hide_in_user_menu = false;
};

struct webui_state {
    bool admin_password_just_chosen = false;  // set by the web interface's password step
    // The "xref" form variables of the configuration pages, made when the first one arrives;
    // while it exists the cross-reference groups are rebuilt from the configuration.
    std::unique_ptr<std::vector<sstring>> xref_selection;
    sstring current_flow;  // `interview` as the run found it
    sstring path_browser_request;
    // Pages may refer to picture files; the path browser and the wizard's server-directory page
    // switch it off.
    bool pictures_allowed = true;

    // What the submitted form asked of the pages that follow it (set by the form dispatch).
    sstring selected_category;   // the category tab pressed; empty: none
    sstring single_filter_text;  // "*" value, joined by ";"
    sstring checked_items;       // "*" item ";" for each ticked row of a report table
    int32_t expand_field_limit = -1, collapse_field_limit = -1;
    bool expand_all_limits = false, collapse_all_limits = false;
    // Made empty when "Scan and Summarize Log Source" was pressed; the database information
    // page has the scan fill it and shows it.
    std::unique_ptr<log_source_summary> log_source_scan;
    // Which inner table the option list has open (webui/option_annotation.h).
    int32_t option_table_state = 7;

    // What the wizard's format detection found in this request (none until it ran); the format
    // page offers it and discards it.
    std::unique_ptr<detected_log_formats> detected_formats;
    // The format detection chose by itself in this request (shown on the next page, to change).
    sstring detected_format;
    // The user asked to change the detected format: every format is offered, that one chosen.
    bool changing_format = false;
    bool move_failed = false;  // moving the data directory failed
    // The configuration this request's Quick Start saved before its first build (empty: none),
    // and whether it erased the database at its place then (what is there is the build's).
    sstring quick_start_saved;
    bool quick_start_database_erased = false;

    // The configurations of Configs, read once per task state; loaded even when empty.
    std::vector<configuration_list_entry> configuration_list;
    bool configuration_list_loaded = false;
};

struct webui_thread_state {
    // The login of the request this thread answers: who, with what password, the stored
    // administrator password, and which configurations the user may see.
    sstring user_name, password, admin_password;
    bool administrator = false;  // the request's user is the administrator
    bool logged_out = false, authenticated = false;
    std::vector<sstring> permitted_configurations;
    bool failed_login = false;  // a password was given and refused: the login page says so
    bool admin_password_unreadable = false;  // AdminPassword holds no form this version reads
    // The request's login session (looked up once), and its token; empty without one.
    bool session_looked_up = false;
    sstring session_token;
    login_session session;
    // The tree editor's target (the object the last button other than delete concerned, and its
    // subview or -1) and whether any of its buttons was pressed in this request.
    int32_t tree_target_index = -1, tree_target_subindex = -1;
    bool tree_button_pressed = false;
    // The administrator's password was typed again for the action of this request and matched.
    bool action_password_confirmed = false;
};
