// Sending a report view by e-mail: the server and addresses are checked first, then the view is
// rendered with its offline settings and mailed with its pictures as one multipart message.
#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/option_table.h"
#include "control/server_util.h"
#include "control/task_log.h"
#include "control/view_output.h"
#include "core/directories.h"
#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "report_pages/report_pages_state.h"
#include "sources/services.h"
#include "webui/services.h"

namespace {

// The recipients as the default configuration gives them: not an address anyone chose.
bool is_placeholder_recipient(std::string_view address) {
    const option_definition* definition = find_option_definition("view_email_address");
    const bool is_default = definition && definition->default_count > 0 && address == definition->default_values[0];
    return is_default || is_placeholder_return_address(sstring(address));
}

bool has_placeholder_recipient(const sstring& recipients) {
    if (is_placeholder_recipient(recipients.view())) return true;
    std::vector<sstring> addresses;
    split_string(recipients, ",", addresses);
    for (const sstring& address : addresses) {
        std::string_view view = address.view();
        while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
        while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
        if (!view.empty() && is_placeholder_recipient(view)) return true;
    }
    return false;
}

// The view's pictures are made in a directory of this run alone, removed when the mail is gone:
// two mailings at once never send each other's graphs.
class mail_picture_directory {
public:
    explicit mail_picture_directory(thread_struct* t) : t_(t) {
        const sstring images = get_vorivirezirevav_dir() + "TempImages";
        make_directory_path(t, images.text(), false, static_cast<uint32_t>(t->config->image_directory_permissions));
        for (int attempt = 0; attempt < 10 && path_.empty(); ++attempt) {
            const sstring candidate =
                images + "/mail-" + std::to_string(secure_random_between(1, 0x7fffffff)).c_str();
            if (make_one_directory(candidate.text(), 0700) == 0) path_ = candidate + "/";
        }
        if (path_.empty()) {
            RAISE(t, "{ERROR_CREATE_DIRECTORY}", images);
            return;
        }
        report_pages_state& state = *t->globals->report_pages;
        state.image_directory = state.shared_image_directory = path_;
        state.image_url = "";
        state.image_directories_done = true;
    }
    ~mail_picture_directory() {
        if (path_.empty()) return;
        error_set_aside keep(t_);
        delete_directory_tree(t_, path_.text(), true, false);
        t_->globals->report_pages->image_directories_done = false;
    }
    mail_picture_directory(const mail_picture_directory&) = delete;
    mail_picture_directory& operator=(const mail_picture_directory&) = delete;

private:
    thread_struct* t_;
    sstring path_;
};

// The picture parts collected while the page is written; the task state refers to them only
// while they exist.
struct mail_parts_holder {
    explicit mail_parts_holder(thread_struct* context) : t(context), parts(std::make_unique<page_buffer>(context, 100)) {
        t->globals->mailed_pictures = parts.get();
    }
    ~mail_parts_holder() {
        if (t->globals->mailed_pictures == parts.get()) t->globals->mailed_pictures = nullptr;
    }
    thread_struct* t;
    std::unique_ptr<page_buffer> parts;
};

void write_confirmation_page(thread_struct* t) {
    globals_struct* g = t->globals;
    g->interactive = true;
    set_language_variable(t, "VIEW_TO_SEND_BY_EMAIL", html_escape(t->config->view_to_send_by_email).text());
    set_language_variable(t, "VIEW_EMAIL_ADDRESS", html_escape(t->config->view_email_address).text());
    send_html_ok_header(t);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n");
    RETURN_IF_ERROR(t);
    output_translated(t, "<html><head><title>{SEND_VIEW_BY_EMAIL_TITLE}</title>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<body bgcolor=#ffffff>\n");
    RETURN_IF_ERROR(t);
    write_admin_title_bar(t, "{SEND_VIEW_BY_EMAIL_TITLE}");
    RETURN_IF_ERROR(t);
    output_translated(t, "{SEND_VIEW_BY_EMAIL_TEXT}\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</body></html>\n");
    RETURN_IF_ERROR(t);
    finish_page(t, false);
    RETURN_IF_ERROR(t);
}

}  // namespace

void send_view_by_email_command(thread_struct* t) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    if (c->smtp_server_hostname.empty()) {
        RAISE(t, "{ERROR_NO_SMTP_SERVER}");
        return;
    }
    if (c->view_email_address.empty() || has_placeholder_recipient(c->view_email_address)) {
        RAISE(t, "{ERROR_NO_ADDRESS_FOR_SVBE}");
        return;
    }
    if (is_placeholder_return_address(c->return_address)) {
        RAISE(t, "{ERROR_NO_RETURN_ADDRESS_FOR_SVBE}");
        return;
    }
    // The addresses go into the dialogue and the header lines: plain addresses only, refused
    // before anything is rendered or sent.
    if (!is_plain_mail_address(c->return_address)) {
        RAISE(t, "{ERROR_INVALID_MAIL_ADDRESS}", c->return_address);
        return;
    }
    if (!check_mail_recipients(t, c->view_email_address)) return TRACE_ERROR(t);

    prepare_offline_view(t);
    RETURN_IF_ERROR(t);
    c->active_statistics_view = c->view_to_send_by_email;
    {
        const mail_picture_directory pictures(t);
        RETURN_IF_ERROR(t);
        const mail_parts_holder parts(t);
        RETURN_IF_ERROR(t);
        // Composes the message from the page and the picture parts and sends it.
        view_statistics_of_all_data(t);
        RETURN_IF_ERROR(t);
    }
    if (!g->cgi_mode) return;
    // The request does nothing more: the confirmation page is its answer.
    c->configuration_mode = "";
    write_confirmation_page(t);
    RETURN_IF_ERROR(t);
    RAISE(t, no_error_exit_text);
}
