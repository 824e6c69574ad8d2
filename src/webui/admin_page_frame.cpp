// The one frame of the administrative pages: head, title bar, form, end and delivery.
#include "webui/admin_page_frame.h"

#include <memory>

#include "config/markup.h"
#include "control/progress_bar.h"
#include "control/server_util.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "webui/services.h"

namespace {

constexpr const char* admin_page_doctype = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n";

void write_framed_page(thread_struct* t, const admin_page_frame& frame, const std::function<void()>& body) {
    const sstring title(expand_markup(t, frame.title));
    RETURN_IF_ERROR(t);
    add_to_cgi(t, admin_page_doctype);
    add_to_cgi3(t, "<html>\n<head>\n<title>", html_escape(title.view()).text(), "</title>\n");
    add_to_cgi(t, frame.head);
    add_to_cgi3(t, "</head>\n<body ", frame.body_attributes, ">\n");
    RETURN_IF_ERROR(t);
    if (frame.bar_title) {
        write_admin_title_bar(t, frame.bar_title);
        RETURN_IF_ERROR(t);
    }
    if (*frame.before_form) {
        output_translated(t, frame.before_form);
        RETURN_IF_ERROR(t);
    }
    if (frame.form) {
        open_form(t, frame.form_attributes, frame.form_action_suffix);
        RETURN_IF_ERROR(t);
        for (const hidden_page_word& word : frame.page_words)
            add_to_cgi5(t, "<input type=\"hidden\" name=\"", word.name, "\" value=\"",
                        html_escape(word.value.view()).text(), "\">\n");
        RETURN_IF_ERROR(t);
    }
    body();
    RETURN_IF_ERROR(t);
    add_to_cgi(t, frame.end);
    RETURN_IF_ERROR(t);
}

}  // namespace

void write_admin_page(thread_struct* t, const admin_page_frame& frame, const std::function<void()>& body) {
    globals_struct* g = t->globals;
    if (g->current_page_buffer) {
        // The page goes into the buffer in force; a page that may be collected returns to the
        // caller that sends it (the menu after an action).
        write_framed_page(t, frame, body);
        RETURN_IF_ERROR(t);
        if (frame.collectable) return;
        send_http_head(t, frame.status, "text/html", -1, true);
        RETURN_IF_ERROR(t);
        finish_page(t, false);
        RETURN_IF_ERROR(t);
        RAISE(t, no_error_exit_text);
        return;
    }
    // The page is collected whole before anything is sent: a failing page leaves only its error.
    auto buffer = std::make_unique<page_buffer>(t, 100);
    RETURN_IF_ERROR(t);
    g->current_page_buffer = buffer.get();
    write_framed_page(t, frame, body);
    g->current_page_buffer = nullptr;
    RETURN_IF_ERROR(t);
    if (!g->progress_page_written || !frame.result_after_progress) {
        send_whole_page(t, buffer->text(), frame.status);
        return;
    }
    // After a progress page the page is the task's result, which the status request collects.
    send_task_result(t, buffer->text());
    RETURN_IF_ERROR(t);
    thread_struct* master = master_context.load();
    store_status_page_buffer(t, master ? master->globals : g, g, std::move(buffer));
    RETURN_IF_ERROR(t);
    finish_page(t, false);
    RETURN_IF_ERROR(t);
    RAISE(t, no_error_exit_text);
}
