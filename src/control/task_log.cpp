// The TaskLog, the lastoperation record and the action e-mails.
#include "control/task_log.h"

#include <string>

#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/option_table.h"
#include "control/control_state.h"
#include "core/directories.h"
#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sources/services.h"

namespace {

// An address of an earlier default that named the product; refused like the current default.
constexpr const char* older_placeholder_address = "vantrel@your.domain";

// An empty path stays empty: adding the slash would turn it into the root directory.
sstring with_closing_slash(const sstring& path) {
    if (path.empty() || path.ends_with_char('/')) return path;
    return path + "/";
}

bool has_line_break(const char* text) {
    for (const char* p = text; *p; ++p)
        if (*p == '\r' || *p == '\n') return true;
    return false;
}

// The checks every action mail passes before it is sent.
bool check_action_mail(thread_struct* t, const char* subject) {
    // The checks run in a fixed order and the first that fails decides the error: server, return
    // address, recipients, subject. With neither a server nor a return address set, the missing
    // server is what gets reported.
    config_struct* c = t->config;
    if (c->smtp_server_hostname.empty()) {
        RAISE(t, "{ERROR_NO_SMTP_SERVER_ACTION}");
        return false;
    }
    if (is_placeholder_return_address(c->return_address)) {
        RAISE(t, "{ERROR_NO_RETURN_ADDRESS_FOR_ACTION}");
        return false;
    }
    if (!is_plain_mail_address(c->return_address)) {
        RAISE(t, "{ERROR_INVALID_MAIL_ADDRESS}", c->return_address);
        return false;
    }
    // check_mail_recipients has already raised the error that names the bad address, so this place
    // just adds to the trace.
    if (!check_mail_recipients(t, c->actions_email_address)) {
        TRACE_ERROR(t);
        return false;
    }
    // The subject is pasted into the "Subject: " line. A line break would end that header there,
    // and the rest would be read as more headers or as the body.
    if (has_line_break(subject)) {
        RAISE(t, "{ERROR_MAIL_HEADER_LINE_BREAK}", subject);
        return false;
    }
    return true;
}

}  // namespace

// ---- TaskLog ----

sstring task_log_line(thread_struct* t, int64_t when, const char* event, const char* const values[6]) {
    // A line has nine fields, each ended by a tab: date, time, event and six values. Null and ""
    // both become "-", so a missing value keeps its column and later ones do not move left.
    sstring line(std::string_view(format_local_time(when, "%Y/%m/%d\t%H:%M:%S")));
    line += '\t';
    auto add_field = [&](const char* value) {
        if (!value || !*value)
            line += "-";
        else
            line += quote_config_value(t, sstring(value));
        line += '\t';
    };
    add_field(event);
    for (int i = 0; i < 6; ++i) add_field(values[i]);
    line += '\n';
    return line;
}

void write_task_log(thread_struct* t, const char* event, const char* value1, const char* value2,
                    const char* value3, const char* value4, const char* value5, const char* value6) {
    const char* const values[6] = {value1, value2, value3, value4, value5, value6};
    const sstring line = task_log_line(t, current_time_seconds(), event, values);
    const sstring path = get_vorivirezirevav_dir() + "TaskLog";
    os_file file;
    // A failed open returns without raising an error, so a log that cannot be written does not
    // stop the action being logged.
    if (file.open_append(path.text(), new_file_mode(t)) != 0) return;
    // One write of the whole line: O_APPEND keeps lines of different processes whole.
    file.write_all(line.text(), static_cast<size_t>(line.length()));
}

// ---- lastoperation ----

void write_last_operation(thread_struct* t, const char* description) {
    config_struct* c = t->config;
    // Stored before the steps that can fail, so build_action_mail can still name the operation
    // when the directories or the file cannot be made.
    t->last_operation = description;
    setup_server_paths(t);
    RETURN_IF_ERROR(t);
    const sstring directory = with_closing_slash(normalize_local_path(t, c->database_directory));
    RETURN_IF_ERROR(t);
    const sstring path = directory + "lastoperation";
    const sstring databases = get_vorivirezirevav_dir() + "Databases";
    // The two directories are made by separate calls because their permissions come from different
    // options.
    make_directory_path(t, databases.text(), true, static_cast<uint32_t>(c->vorivirezirevav_directory_permissions));
    RETURN_IF_ERROR(t);
    make_directory_path(t, directory.text(), true, static_cast<uint32_t>(c->database_directory_permissions));
    RETURN_IF_ERROR(t);

    const std::string when = format_local_time(current_time_seconds(), "%d/%b/%Y %H:%M:%S");
    const sstring text = sstring("<b>") + when.c_str() + ":</b> " + description;
    // Replaced whole so a reader never sees half a record; a file that cannot be written is skipped.
    if (!replace_file_atomically(t, path.text(), text.text(), static_cast<size_t>(text.length()), true,
                                 c->database_file_permissions))
        clear_error(t);

    // Reached also when the file above could not be replaced, since that error was cleared. The
    // two empty values are written as "-", which keeps the description in the last column.
    write_task_log(t, "RESULT", c->configuration_mode.text(), c->config_name.text(), t->globals->control->request.client_host.text(),
                   "", "", description);
}

// ---- Action e-mails ----

bool is_placeholder_return_address(const sstring& address) {
    // The current default is read from the option table, so a new default there is refused here
    // without a change. If the option has no definition or no default value, just the empty
    // address and the older placeholder are refused.
    if (address.empty() || address == older_placeholder_address) return true;
    const option_definition* definition = find_option_definition("return_address");
    return definition && definition->default_count > 0 && address == definition->default_values[0];
}

// Empty entries are skipped but do not count. A list like "A, ,B" with two plain addresses passes
// with plain = 2, while " , " ends with plain = 0 and is refused with the whole list as the
// parameter.
bool check_mail_recipients(thread_struct* t, const sstring& recipients) {
    std::vector<sstring> addresses;
    split_string(recipients, ",", addresses);
    size_t plain = 0;
    for (sstring& address : addresses) {
        // The view points into the vector's string and is narrowed from both ends, so the blanks
        // are dropped without changing the entry. Spaces are trimmed, tabs are not.
        std::string_view view = address.view();
        while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
        while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
        if (view.empty()) continue;
        if (!is_plain_mail_address(sstring(view))) {
            RAISE(t, "{ERROR_INVALID_MAIL_ADDRESS}", view);
            return false;
        }
        ++plain;
    }
    if (plain == 0) {
        RAISE(t, "{ERROR_INVALID_MAIL_ADDRESS}", recipients);
        return false;
    }
    return true;
}

namespace {

struct action_mail {
    sstring subject, message;
};

// The PARAM variables are set before the expansions, which read them. When an expansion fails, the
// mail comes back with an empty message, so callers must check the error before using it.
action_mail build_action_mail(thread_struct* t) {
    config_struct* c = t->config;
    set_language_variable(t, "PARAM1", c->configuration_mode.text());
    set_language_variable(t, "PARAM2", c->config_name.text());
    set_language_variable(t, "PARAM3", t->last_operation.text());
    action_mail mail;
    mail.subject = sstring(expand_markup(t, "{ACTION_EMAIL_SUBJECT}"));
    RETURN_IF_ERROR(t, mail);
    const sstring contents(expand_markup(t, "{ACTION_EMAIL_CONTENTS}"));
    RETURN_IF_ERROR(t, mail);
    mail.message = sstring("Subject: ") + mail.subject + "\n\n" + contents + "\n";
    return mail;
}

// Sets no PARAM3: what went wrong is carried by the context's error message and trace, added after
// the expanded contents.
action_mail build_action_error_mail(thread_struct* t) {
    config_struct* c = t->config;
    set_language_variable(t, "PARAM1", c->configuration_mode.text());
    set_language_variable(t, "PARAM2", c->config_name.text());
    action_mail mail;
    mail.subject = sstring(expand_markup(t, "{ACTION_ERROR_EMAIL_SUBJECT}"));
    RETURN_IF_ERROR(t, mail);
    const sstring contents(expand_markup(t, "{ACTION_ERROR_EMAIL_CONTENTS}"));
    RETURN_IF_ERROR(t, mail);
    mail.message = sstring("Subject: ") + mail.subject + "\r\n\r\n" + contents + "\r\n\r\n" + t->error_message +
                   "\r\n\r\n" + t->error_trace + "\r\n\r\n";
    return mail;
}

// The subject is passed to the checks on its own, because in the finished message it can no longer
// be told apart from the line breaks around it.
void send_mail(thread_struct* t, const action_mail& mail) {
    if (!check_action_mail(t, mail.subject.text())) {
        TRACE_ERROR(t);
        return;
    }
    send_smtp_message(t, t->config->actions_email_address.text(), mail.message.text());
    RETURN_IF_ERROR(t);
}

}  // namespace

// Builds the text without the address and server checks, so it works with no mail settings.
sstring action_email_message(thread_struct* t) { return build_action_mail(t).message; }

void send_action_email(thread_struct* t) {
    // Built before the checks, because the line break check needs the expanded subject.
    const action_mail mail = build_action_mail(t);
    RETURN_IF_ERROR(t);
    send_mail(t, mail);
    RETURN_IF_ERROR(t);
}

sstring action_error_email_message(thread_struct* t) { return build_action_error_mail(t).message; }

void send_action_error_email(thread_struct* t) {
    const sstring& action = t->config->configuration_mode;
    // Tested before the mail is built, so a failed view does not also need valid mail settings.
    // Both words for the action are compared.
    if (action == "vs" || action == "view_statistics") return;
    const action_mail mail = build_action_error_mail(t);
    RETURN_IF_ERROR(t);
    send_mail(t, mail);
    RETURN_IF_ERROR(t);
}
