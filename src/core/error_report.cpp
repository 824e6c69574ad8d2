// Error reporting at the top of a run: the Errors file and the console here, the task log,
// the error page and the error mail through the hooks program control installs.
#include "core/error_report.h"

#include <iostream>
#include <string>

#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/runtime_hooks.h"
#include "core/task_files.h"
#include "core/thread_struct.h"
#include "platform/system_info.h"

namespace {

constexpr const char* errors_file_name = "Errors";
constexpr const char* errors_separator = "-------------------------------------------------------------\n";

void show_on_console(thread_struct* t, const sstring& message, const sstring& trace) {
    debug_output(t, OUTPUT_ERRORS, message.view());
    debug_output(t, OUTPUT_ERRORS, "\n");
    debug_output(t, OUTPUT_ERRORS, trace.view());
    debug_output(t, OUTPUT_ERRORS, "\n");
    // The console is standard error: the plain copy is written only where the blocks were not.
    if ((!t->globals || !t->globals->run_output) && !debug_stream(t, OUTPUT_ERRORS)) std::cerr << message << '\n';
}

// The Errors file of IPC: a separator before every report but the first. Its writes raise nothing.
void record_in_errors_file(thread_struct* t, const sstring& message, const sstring& trace) {
    if (ipc_file_exists(t, errors_file_name)) write_ipc_file(t, errors_file_name, errors_separator, true, true);
    write_ipc_file(t, errors_file_name, message.text(), true, true);
    write_ipc_file(t, errors_file_name, trace.text(), true, true);
    clear_error(t);
}

}  // namespace

// ---- Reporting ----

void report_error(thread_struct* t) {
    if (!t->error_flag) return;
    if (t->error_message.empty()) collect_error_message(t);
    if (t->error_message.starts_with(no_error_exit_text)) {
        clear_error(t);
        return;
    }
    // The message was expanded once when it was collected; it may hold outside text, so it is
    // never expanded again.
    reported_error error;
    error.raised = sstring(t->error_stream.str());
    error.message = t->error_message;
    error.trace = t->error_trace;
    error.origin_file = t->error_origin_file;
    error.origin_line = t->error_origin_line;
    globals_struct* g = t->globals;
    clear_error(t);
    const runtime_hooks hooks = installed_runtime_hooks();

    if (hooks.log_error) {
        hooks.log_error(t, error);
        // The task log raises nothing of its own; nothing there may hide this report.
        clear_error(t);
    }

    if (t == master_context.load()) record_in_errors_file(t, error.message, error.trace);
    if (g->page_started && hooks.finish_page) {
        hooks.finish_page(t);
        RETURN_IF_ERROR(t);
    }

    // Without a page writer the error goes to the console, wherever the task runs.
    const bool console = !g->cgi_mode || (g->web_server_mode && !t->client_connection) || !hooks.send_error_page;
    if (console) {
        show_on_console(t, error.message, error.trace);
    } else {
        hooks.send_error_page(t, error);
        RETURN_IF_ERROR(t);
    }

    if (hooks.mail_error) {
        hooks.mail_error(t, error);
        RETURN_IF_ERROR(t);
    }
    flush_run_output(t);
}

// ---- Bug reports ----

bool is_plain_mail_address(const sstring& address) {
    int32_t at = address.find_char('@');
    if (at <= 0 || at != address.rfind_char('@') || at == address.length() - 1) return false;
    for (int32_t i = 0; i < address.length(); ++i) {
        unsigned char c = static_cast<unsigned char>(address.char_at(i));
        if (c <= ' ' || c == 0x7f) return false;
        switch (c) {
        case '<': case '>': case ',': case ';': case '"': case '\'': case '\\': case '(': case ')': return false;
        default: break;
        }
    }
    return true;
}

sstring os_version_name() { return sstring(operating_system_name()); }

sstring platform_name() { return os_version_name(); }

void flush_run_output(thread_struct* t) {
    if (t->globals && t->globals->run_output) t->globals->run_output->flush();
}
