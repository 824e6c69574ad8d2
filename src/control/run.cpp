// One run of a configuration: settings from the words of the run, the information files, the
// pages that need no action, the rights check, then the action between the BEGIN_TASK and
// END_TASK lines of the task log.
#include "control/control_state.h"
#include "control/progress_bar.h"
#include "control/run.h"

#include <memory>
#include <string>
#include <vector>

#include "config/admin_page_table.h"
#include "config/apply_internal_words.h"
#include "config/check_config_error.h"
#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "config/read_command_line_config.h"
#include "config/resident_configs.h"
#include "config/write_config.h"
#include "control/access_log.h"
#include "control/command_line_setup.h"
#include "control/do_commands.h"
#include "control/help_pages.h"
#include "control/run_output.h"
#include "control/scheduling.h"
#include "control/server.h"
#include "control/server_util.h"
#include "control/services.h"
#include "control/task_log.h"
#include "control/view_output.h"
#include "core/browsing_state.h"
#include "core/debug_output.h"
#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/task_files.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "logproc/services.h"
#include "report_pages/services.h"
#include "webui/services.h"

namespace {

// What the steps of one run share.
struct run_state {
    action_run actions;
    bool resident_loaded = false;
    bool task_begun = false;  // its BEGIN_TASK line is written: an END_TASK line must follow
};

bool action_in(const sstring& action, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (action == name) return true;
    return false;
}

// Steps 1-5: settings, language, banner, information files and the derived settings.
// Not settle_settings whole: the command line comes in between two copies, and the language,
// the multithreading switch and the command line's setup come before the derived half.
void prepare_settings(thread_struct* t) {
    globals_struct* g = t->globals;
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    check_security_mode(t);
    RETURN_IF_ERROR(t);
    // Only a run that answers the web shows pages that name this machine without asking for the
    // name themselves: elsewhere the resolver (a DNS query where the hosts file lacks the name)
    // is left to the page writers that need it.
    setup_server_hostname(t, g->cgi_mode || g->web_server_mode || g->server_paths);
    RETURN_IF_ERROR(t);
    command_line_to_config(t);
    RETURN_IF_ERROR(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    ensure_language_module(t);
    RETURN_IF_ERROR(t);
    set_directory_word_variable(t);

    // An exported table, or a view's page, is data on standard output: nothing else goes there.
    const sstring action = action_of_word(t->config->configuration_mode);
    const bool console_data = action == "export_view_table" || action == "view_statistics";
    if (!g->cgi_mode && !g->server_paths && !subordinate_flag && !console_data) {
        const sstring banner(expand_markup(t, "{BANNER_MESSAGE}\n"));
        RETURN_IF_ERROR(t);
        debug_output(t, OUTPUT_BANNER, banner.view());
    }
    const struct {
        const char* file;
        const char* text;
    } information_files[] = {
        {"Version", "{COMPLETE_VERSION}\n"},
        {"CloseWindowMessage", "{MSG_CLOSING_WINDOW}\n"},
        {"CloseWindowTitle", "{MSG_CLOSING_WINDOW_TITLE}\n"},
    };
    for (const auto& file : information_files) {
        const sstring text(expand_markup(t, file.text));
        RETURN_IF_ERROR(t);
        // Written only when they change, and only for others to read: a full disk or a read-only
        // data directory does not stop a run that needs to write nothing else.
        if (ipc_file_exists(t, file.file) && read_ipc_file(t, file.file) == text + "\n") continue;
        clear_error(t);
        write_ipc_file(t, file.file, text.text(), false, true);
    }
    set_language_variable(t, "PRODUCTEXE", g->program_name.text());

    apply_use_multithreading(t);
    RETURN_IF_ERROR(t);
    locate_vorivirezirevav_directory(t, false);
    RETURN_IF_ERROR(t);
    copy_interview_options(t);
    RETURN_IF_ERROR(t);
    apply_command_line_setup(t);
    RETURN_IF_ERROR(t);
    derive_working_settings(t);
    RETURN_IF_ERROR(t);
}

// Step 13: the configuration named by write_to_config_file is written, with the settings of this run.
void write_named_config(thread_struct* t) {
    config_struct* c = t->config;
    // Writing a configuration is the administrator's own checked form's, whatever the form carried.
    require_authentication(t);
    RETURN_IF_ERROR(t);
    if (!may_change(t)) {
        RAISE(t, "{ERROR_FORM_NOT_ACCEPTED}");
        return;
    }
    const sstring name = c->write_to_config_file;
    const sstring interview = c->interview, interview_page = c->interview_page;
    // A command line may name a path: the configuration is known by the file's own name, so the
    // file written to Configs/<name> runs as <name>.
    const size_t slash = name.view().rfind('/');
    const sstring config_name = slash == std::string_view::npos ? name : sstring(name.view().substr(slash + 1));
    apply_internal_words(t, {{"i", ""}, {"ip", ""}, {"cn", config_name}, {"rfcf", name}, {"wtcf", ""}},
                         "(internal config before writing config file)");
    RETURN_IF_ERROR(t);
    write_config_file(t, name.text());
    RETURN_IF_ERROR(t);
    apply_internal_words(t, {{"i", interview}, {"ip", interview_page}}, "(internal config after writing config file)");
    RETURN_IF_ERROR(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
}

// Step 16: the pages named by interview_page, then the wizard.
void show_interview_page(thread_struct* t) {
    write_page_named(t, page_word_source::interview_page, t->config->interview_page.view());
    RETURN_IF_ERROR(t);
    copy_interview_options(t);
    RETURN_IF_ERROR(t);
    run_interview(t);
    RETURN_IF_ERROR(t);
}

// Steps 6-17: forms, the output file, status queries and the pages that need no action.
void answer_pages(thread_struct* t) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    if (g->cgi_mode && !c->server_side_include_mode) {
        dispatch_form_submission(t);
        RETURN_IF_ERROR(t);
    }
    if (!g->run_output_file) {
        std::ostream* output = open_output_stream(t);
        RETURN_IF_ERROR(t);
        g->run_output = output;
    }
    if (!c->show_configuration_status.empty()) {
        const bool sent = handle_progress_request(t);
        RETURN_IF_ERROR(t);
        if (sent) {
            RAISE(t, no_error_exit_text);
            return;
        }
    }
    if (c->server_side_include_mode) {
        log_server_side_include_hit(t, false);
        RETURN_IF_ERROR(t);
        RAISE(t, no_error_exit_text);
        return;
    }
    if (!g->cgi_mode && g->arguments.size() <= 1 && !c->web_server) {
        std::vector<internal_word> words{{"ws", "t"}};
        if (c->server_hostname.empty()) words.push_back({"sh", "localhost"});
        apply_internal_words(t, words, "(internal config starting the web server)");
        RETURN_IF_ERROR(t);
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t);
    }
    thread_struct* master = master_context.load();
    const bool master_serves = master && master->globals && master->globals->web_server_mode;
    if (!g->cgi_mode && c->web_server && !master_serves) {
        run_web_server(t);
        RETURN_IF_ERROR(t);
    }
    if (!c->help_on.empty()) {
        help_page(t, c->help_on.text());
        RETURN_IF_ERROR(t);
    }
    if (!c->write_to_config_file.empty() &&
        (c->interview.empty() || (c->interview_page == "configname" && !cgi_variable(t, "cgionly_next").empty() &&
                                  cgi_variable(t, "recompute").empty()))) {
        write_named_config(t);
        RETURN_IF_ERROR(t);
    }
    if (!path_browser_request(t).empty()) {
        write_page_named(t, page_word_source::run, "browsepathname");
        RETURN_IF_ERROR(t);
    }
    if (!cgi_variable(t, "cgionly_editFilters").empty()) {
        write_page_named(t, page_word_source::run, "editfilters");
        RETURN_IF_ERROR(t);
    }
    if (!cgi_variable(t, "cgionly_editSessionFilters").empty()) {
        write_page_named(t, page_word_source::run, "editsessionfilters");
        RETURN_IF_ERROR(t);
    }
    if (!c->interview_page.empty()) {
        show_interview_page(t);
        RETURN_IF_ERROR(t);
    }
    if (c->interview == "startup" || c->interview == "preferences") {
        write_page_named(t, page_word_source::run, "mainmenu");
        RETURN_IF_ERROR(t);
    }
}

// Every action but showing a view or its table changes something (the database, files, mail).
bool changing_action(const sstring& action) {
    return !action.empty() && !action_in(action, {"view_statistics", "export_view_table"});
}

bool asks_for_build(thread_struct* t) {
    const config_struct* c = t->config;
    return c->internal_scratch_option == "view_next" || t->globals->database_build ||
           action_in(c->configuration_mode, {"create_database", "update_database", "expire_database",
                                             "convert_61_database"});
}

// Steps 18-19: the option check, the action's name and the user's rights.
void check_rights(thread_struct* t) {
    config_struct* c = t->config;
    set_current_interview_flow(t, c->interview);
    check_unused_options(t);
    RETURN_IF_ERROR(t);
    normalise_command_name(t);
    RETURN_IF_ERROR(t);
    authenticate_user(t);
    RETURN_IF_ERROR(t);
    // A viewer may only view: a build (asked for by the action or by a view's "view_next") is the
    // administrator's, or a viewer's where the configuration lets viewers rebuild.
    if (t->globals->cgi_mode && !is_administrator(t) && !c->allow_viewers_to_rebuild && asks_for_build(t)) {
        RAISE(t, "{ERROR_VIEWER_MAY_NOT_REBUILD}");
        return;
    }
    // Words in a URL may only view: any other action comes by POST, and the administrator's only
    // from the administrator's own checked form (a viewer's rebuild needs no token: it gives no
    // more than anyone may ask for).
    if (t->globals->cgi_mode && (changing_action(c->configuration_mode) || asks_for_build(t))) {
        const bool posted = task_request(t).request_method == "POST";
        if (is_administrator(t) ? !may_change(t) : !posted) {
            RAISE(t, "{ERROR_FORM_NOT_ACCEPTED}");
            return;
        }
    }
    const bool allowed = user_may_access_configuration(t, c->config_name.text());
    RETURN_IF_ERROR(t);
    if (allowed) return;
    if (c->authentication_command_line.empty() && c->configuration_mode == "view_statistics") {
        // A viewer may still give the configuration's password.
        apply_internal_words(t, {{"i", "requireconfigpasswordc"}, {"ip", "start"}}, "(internal config)");
        RETURN_IF_ERROR(t);
        // Only the copy: the derived settings stand, and the output stream stays open for the page.
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t);
        copy_interview_options(t);
        RETURN_IF_ERROR(t);
        run_interview(t);
        RETURN_IF_ERROR(t);
        return;
    }
    // The name is outside text: shown as it stands, never read as markup.
    const std::string message = "You do not have permission to use the " +
                                std::string(encode_plain_markup_value(c->config_name.view()).view()) + " configuration";
    RAISE(t, message);
}

// Steps 22-23: a web request's configuration as a temporary file that later pages can name.
void write_temporary_config(thread_struct* t) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    if (g->temporary_config_path.empty()) {
        if (c->config_name.empty()) {
            apply_internal_words(t, {{"cn", "interview"}}, "(internal config)");
            RETURN_IF_ERROR(t);
        }
        temporary_config_path(t, t->globals->control->request.client_host, file_name_of_path(c->config_name).text());
        RETURN_IF_ERROR(t);
    }
    const sstring path = g->temporary_config_path;
    const sstring action = c->configuration_mode;
    apply_internal_words(t,
                         {{"cm", "vs"},
                          {"fdr", "f"},
                          {"rp", "f"},
                          {"cp", ""},
                          {"scs", ""},
                          {"rfcf", browsing_state_link(path)},
                          {"wtcf", ""},
                          {"ip", ""},
                          {"i", ""}},
                         "(internal config for temp config)");
    RETURN_IF_ERROR(t);
    setup_log_date_time_formats(t);
    RETURN_IF_ERROR(t);
    write_config_file(t, path.text());
    RETURN_IF_ERROR(t);
    apply_internal_words(t, {{"cm", action}}, "(internal config after temp config)");
    RETURN_IF_ERROR(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
}

// Step 42: after a database action in the web interface, the configuration's menu page.
void show_config_menu_after_action(thread_struct* t) {
    globals_struct* g = t->globals;
    apply_internal_words(t, {{"cm", "vs"}, {"scs", ""}}, "(internal config showing configpage)");
    RETURN_IF_ERROR(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    auto buffer = std::make_unique<page_buffer>(t, 100);
    RETURN_IF_ERROR(t);
    g->current_page_buffer = buffer.get();
    write_page_named(t, page_word_source::run, "configmenu");
    if (t->error_flag) {
        g->current_page_buffer = nullptr;
        TRACE_ERROR(t);
        return;
    }
    send_task_result(t, buffer->text());
    g->current_page_buffer = nullptr;
    RETURN_IF_ERROR(t);
    thread_struct* master = master_context.load();
    globals_struct* holder = master ? master->globals : g;
    store_status_page_buffer(t, holder, g, std::move(buffer));
    RETURN_IF_ERROR(t);
    send_html_ok_header(t);
    RETURN_IF_ERROR(t);
    sstring page, content_type;
    copy_status_page_buffer(t, holder, g, page, content_type);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, page.text());
    RETURN_IF_ERROR(t);
    finish_page(t, false);
    RETURN_IF_ERROR(t);
}

void run_steps(thread_struct* t, run_state& state) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    prepare_settings(t);
    RETURN_IF_ERROR(t);
    answer_pages(t);
    RETURN_IF_ERROR(t);
    check_rights(t);
    RETURN_IF_ERROR(t);

    write_task_log(t, "BEGIN_TASK", c->configuration_mode.text(), c->config_name.text(), g->control->request.client_host.text(), "",
                   "", "");
    state.task_begun = true;
    // The task files tell other processes about the run. A run that only reads goes on without
    // them where the data directory cannot take them (full, or read-only).
    const bool only_reads = !g->cgi_mode && !is_changing_action(t) &&
                            !action_in(c->configuration_mode, {"convert_61_database", "generate_html_files"});
    claim_task_number(t);
    if (t->error_flag && only_reads) clear_error(t);
    RETURN_IF_ERROR(t);
    if (t->task_number != 0) {
        const sstring task_config_file = task_file_prefix(t->task_number) + "Config";
        write_ipc_file(t, task_config_file.text(), c->config_name.text(), false, only_reads);
        RETURN_IF_ERROR(t);
    }
    load_resident_config(t);
    state.resident_loaded = true;
    RETURN_IF_ERROR(t);

    if (g->cgi_mode && cgi_variable(t, "cgionly_addlogfinish").empty() &&
        cgi_variable(t, "cgionly_sendviewbyemail.x").empty() &&
        (c->interview_page != "done" || !cgi_variable(t, "entered_config_password").empty())) {
        write_temporary_config(t);
        RETURN_IF_ERROR(t);
    }

    if (c->configuration_mode == "send_view_by_email") set_send_view_config_name(t, c->config_name);
    // A resident configuration serves the database from memory: no database action here.
    const bool borrowed_database = database_state_borrowed(t);
    if (!borrowed_database) {
        run_database_actions(t, state.actions);
        RETURN_IF_ERROR(t);
    }
    run_console_queries(t);
    RETURN_IF_ERROR(t);
    run_page_actions(t, state.actions);
    RETURN_IF_ERROR(t);

    if (!state.actions.operation_recorded) {
        record_last_operation(t);
        RETURN_IF_ERROR(t);
    }
    state.task_begun = false;
    write_task_log(t, "END_TASK", c->configuration_mode.text(), c->config_name.text(), g->control->request.client_host.text(), "", "",
                   "");
    const sstring action = c->configuration_mode;
    if (!action.empty() && action != "view_statistics" && !c->actions_email_address.empty()) {
        send_action_email(t);
        RETURN_IF_ERROR(t);
    }

    if (g->cgi_mode && !g->database_build &&
        action_in(action, {"create_database", "update_database", "convert_61_database", "expire_database",
                           "generate_html_files"})) {
        show_config_menu_after_action(t);
        RETURN_IF_ERROR(t);
    }
    if (g->cgi_mode && !g->result_sent) {
        write_page_named(t, page_word_source::run, "mainmenu");
        RETURN_IF_ERROR(t);
    }
}

// A run that ends early once its task began still ends the task in TaskLog ("failed" unless it
// ended quietly with its answer given). A first build that Quick Start saved a configuration for
// and that accepted no entry leaves neither: the failure page leads back to the format choice.
void end_task_after_failure(thread_struct* t, action_run& actions) {
    const bool accepted_nothing = log_processing_accepted_nothing(t);
    const bool failed = accepted_nothing || !error_is_quiet_exit(t);
    error_set_aside keep(t);
    if (accepted_nothing && forget_quick_start_configuration(t)) {
        // The save emptied the database's place (and recorded its last operation there): all of it goes.
        actions.first_build_made_directory = true;
        abandon_first_build(t, actions);
    }
    clear_error(t);
    const config_struct* c = t->config;
    write_task_log(t, "END_TASK", c->configuration_mode.text(), c->config_name.text(),
                   t->globals->control->request.client_host.text(), failed ? "failed" : "", "", "");
}

}  // namespace

void run_config(thread_struct* t) {
    run_state state;
    run_steps(t, state);
    if (t->error_flag) {
        // The database directory is left whole whatever step failed.
        abandon_safe_update(t, state.actions);
        if (task_cancelled) {
            // A cancelled first build leaves no database that would read as an empty one.
            abandon_first_build(t, state.actions);
            error_set_aside keep(t);
            const config_struct* c = t->config;
            write_task_log(t, "END_TASK", c->configuration_mode.text(), c->config_name.text(),
                           t->globals->control->request.client_host.text(), "cancelled", "", "");
        } else if (state.task_begun) {
            end_task_after_failure(t, state.actions);
        }
    }
    if (state.resident_loaded) release_resident_config(t);
    RETURN_IF_ERROR(t);
}
