// Database connection for an action and the delivery of a report view.
#include "control/control_state.h"
#include "control/progress_bar.h"
#include "control/view_output.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "config/read_config_file.h"
#include "control/task_log.h"
#include "core/debug_output.h"
#include "core/directories.h"
#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/pisocket.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "platform/files.h"
#include "report_pages/services.h"
#include "report_parts/services.h"
#include "sources/services.h"
#include "webui/services.h"

namespace {

using owned_descriptor = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;

// Used in the Content-Type header, before the HTML part and in the closing line. The picture parts
// arrive ready-made and must use the same text, or a mail client will not split them off.
constexpr const char* mail_boundary = "==boundary-1";

sstring with_closing_slash(const sstring& path) {
    if (path.empty() || path.ends_with_char('/')) return path;
    return path + "/";
}

// The length test keeps the root: "/data/" becomes "/data", but "/" stays "/". One slash is
// removed, so "/data//" becomes "/data/".
sstring without_closing_slash(const sstring& path) {
    if (path.length() > 1 && path.ends_with_char('/')) return path.substr(0, path.length() - 1);
    return path;
}

// The database directory of the task, ending in '/'.
sstring database_directory(thread_struct* t) {
    // The directory of the database state wins; the configuration's option is used when that is
    // empty.
    const sstring directory = database_state_directory(t);
    if (!directory.empty()) return directory;
    return with_closing_slash(t->config->database_directory);
}

// A fresh page buffer becomes the finished view page and the current page buffer.
void start_view_page(thread_struct* t) {
    // The shared pointer owns the page, and the two raw pointers just refer to it. They are set
    // together because replacing the owner can free the previous page, which would leave an old
    // raw pointer dangling.
    globals_struct* g = t->globals;
    auto page = std::make_shared<page_buffer>(t, 100);
    RETURN_IF_ERROR(t);
    g->finished_view_page_owner = page;
    g->finished_view_page = page.get();
    g->current_page_buffer = page.get();
    // Stays set until the page has been delivered. In view_statistics_command the delivery
    // branches clear it, except for export_view_table, which returns with it still set.
    set_view_page_in_progress(g, true);
}

// Writes the table of the view as a CSV file under the server directory and tells the browser to
// fetch it; the page itself is generated afresh afterwards.
void export_view_table(thread_struct* t, page_descriptor* descriptor) {
    config_struct* c = t->config;
    {
        // While the holder lives, its buffer is the context's table export buffer, and generating
        // the report fills it. The block ends before the fresh page is started, which unregisters
        // the buffer. Otherwise view_statistics_command would find it at the end and send CSV in
        // place of the page.
        export_buffer_holder holder(t);
        RETURN_IF_ERROR(t);
        generate_report_page(t, descriptor);
        RETURN_IF_ERROR(t);
        setup_server_paths(t);
        RETURN_IF_ERROR(t);
        // The name becomes a file name: it must stay one path component.
        check_config_name(t, c->config_name.view());
        RETURN_IF_ERROR(t);
        const sstring directory = c->derived_statistics_server_directory + "Exports";
        const sstring export_path = directory + "/" + c->config_name + ".csv";
        make_directory_path(t, directory.text(), true, static_cast<uint32_t>(c->temporary_config_file_permissions));
        RETURN_IF_ERROR(t);
        // The file is written before the Refresh line is added, so the browser is not sent to a
        // file that could not be made.
        write_text_file(t, export_path.text(), holder.buffer->text());
        RETURN_IF_ERROR(t);
        // The file on disk keeps the plain configuration name; just the link needs the escaped
        // form.
        const sstring link_name = url_escape(t, c->config_name.text(), true);
        // Added to the request's header lines, which send_http_head writes, so this has to happen
        // before the page's head goes out. The 0 makes the browser load the CSV file without
        // waiting.
        t->control->request.response_header_lines += sstring("Refresh: 0; URL=") + c->derived_statistics_server_url + "Exports/" +
                                    link_name + ".csv\r\n";
    }
    // The export word is cleared both as an option and in the record, so the code that generates
    // the page afterwards does not find it in either place.
    set_string_option(t, "internal_scratch_option", 0, "");
    RETURN_IF_ERROR(t);
    c->internal_scratch_option = "";
    // The page filled during the export is dropped, and the caller goes on with an empty one.
    start_view_page(t);
    RETURN_IF_ERROR(t);
}

// The picture the date-graph writer made last, with its head lines; a picture that cannot be
// read is answered as not found.
void send_picture(thread_struct* t) {
    globals_struct* g = t->globals;
    os_file file;
    file_status status;
    const sstring path = last_date_graph_path(t);
    // The order matters: the status is asked of a file that is open, and the kind is looked at
    // once the status is filled. A directory under that name is answered as not found too.
    if (path.empty() || file.open_read(path.text()) != 0 || file.status(status) != 0 ||
        status.kind != file_kind::regular) {
        add_to_cgi(t, "Status: 404 Not Found\nContent-type: text/plain\n\n");
        RETURN_IF_ERROR(t);
        output_translated(t, "{ERROR_PICTURE_NOT_FOUND}\n");
        RETURN_IF_ERROR(t);
        set_view_page_in_progress(g, false);
        return;
    }
    const std::string head = "Content-Length: " + std::to_string(status.size) + "\nContent-type: image/gif\n\n";
    add_to_cgi(t, head.c_str());
    RETURN_IF_ERROR(t);
    char block[1000];
    int error = 0;
    int64_t count;
    // Ends on a count of zero or below. By then the head has been sent, so a read that fails here
    // can no longer become the 404 answer above.
    while ((count = file.read_some(block, sizeof block, error)) > 0) {
        // The picture does not go through add_to_cgi, which takes text without a length: image
        // data can hold zero bytes, and the text would end at the first one.
        if (g->web_server_mode && t->client_connection) {
            t->client_connection->write_all(block, static_cast<size_t>(count));
        } else {
            std::fwrite(block, 1, static_cast<size_t>(count), stdout);
        }
    }
    if (!(g->web_server_mode && t->client_connection)) std::fflush(stdout);
    set_view_page_in_progress(g, false);
}

bool has_line_break(const sstring& text) { return text.contains_char('\r') || text.contains_char('\n'); }

void send_view_email(thread_struct* t) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    // A run without a finished page or without pictures passes empty text for the missing part.
    const sstring message =
        view_email_message(t, g->finished_view_page ? g->finished_view_page->text() : "",
                           g->mailed_pictures ? g->mailed_pictures->text() : "");
    RETURN_IF_ERROR(t);
    send_smtp_message(t, c->view_email_address.text(), message.text());
    RETURN_IF_ERROR(t);
    set_view_page_in_progress(g, false);
}

}  // namespace

export_buffer_holder::export_buffer_holder(thread_struct* context)
    : t(context), buffer(std::make_unique<page_buffer>(context, 100)) {
    // The context gets a bare pointer and the holder keeps the ownership, so the buffer must not
    // be used through the context after the holder is gone.
    set_table_export_buffer(t, buffer.get());
}

export_buffer_holder::~export_buffer_holder() {
    // Clears the registration just when it still points to this buffer. If other code has
    // registered another buffer or cleared it, as view_statistics_command does after sending, that
    // state is left alone.
    if (table_export_buffer(t) == buffer.get()) set_table_export_buffer(t, nullptr);
}

// ---- Translated page output ----

void output_translated(thread_struct* t, const char* text) {
    const char* expanded = expand_markup(t, text);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, expanded);
    RETURN_IF_ERROR(t);
}

void output_translated_string(thread_struct* t, const sstring& text) {
    output_translated(t, text.text());
    RETURN_IF_ERROR(t);
}

// ---- Filters ----

void apply_configuration_filters(thread_struct* t, page_descriptor* descriptor) {
    // Without a root descriptor the configuration sets no limits, and the descriptor stays as it
    // was.
    const page_descriptor* root = t->config->root_page_descriptor.get();
    if (!root || !descriptor) return;
    // The smallest of the three counts keeps the field index valid in both descriptors, even when
    // one was made with fewer fields.
    const int32_t count = std::min({num_database_fields(t->globals), page_descriptor_field_count(root),
                                    page_descriptor_field_count(descriptor)});
    for (int32_t field = 0; field < count; ++field) {
        const field_limit* allowed = page_descriptor_limit(root, field);
        const field_limit* requested = page_descriptor_limit(descriptor, field);
        if (!allowed) continue;
        const bool inside = !requested || field_limit_contains(allowed, requested);
        RETURN_IF_ERROR(t);
        // A requested limit that is not contained in the allowed one is replaced as a whole, not
        // cut down to the overlap: with A and B allowed and B and C requested, the field ends up
        // with A and B. The descriptor gets its own copy, so the root keeps its limit.
        if (!inside) set_page_descriptor_limit(descriptor, field, init_field_limit_copy(allowed));
    }
}

// ---- Connecting the database ----

void connect_database(thread_struct* t) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    // Connecting changes no option, so nothing is copied: only the steps the database needs.
    setup_server_paths(t);
    RETURN_IF_ERROR(t);
    post_config_setup(t);
    RETURN_IF_ERROR(t);
    setup_xref_groups(t);
    RETURN_IF_ERROR(t);
    ensure_xref_groups(t);
    RETURN_IF_ERROR(t);
    setup_log_date_time_formats(t);
    RETURN_IF_ERROR(t);

    const sstring directory = database_directory(t);
    if (debug_stream(t, OUTPUT_DATABASE_IO)) {
        set_language_variable(t, "PARAM1", directory.text());
        const sstring text = sstring(expand_markup(t, "{MSG_CONNECTING_TO_DATABASE}")) + "\n";
        RETURN_IF_ERROR(t);
        debug_output(t, OUTPUT_DATABASE_IO, text.view());
    }
    // Checked before a directory is made or a database erased, so a configuration without fields
    // leaves the disk untouched.
    if (num_database_fields(g) == 0) {
        RAISE(t, "{ERROR_NO_DATABASE_FIELDS}");
        return;
    }
    const bool create = c->configuration_mode == "create_database";
    const sstring bare_directory = without_closing_slash(directory);
    file_status status;
    // Asked without the closing slash, because a plain file looked up as "name/" is reported as an
    // error and would be missed. A path that does not exist passes and is made further down.
    if (get_file_status(bare_directory.text(), status) == 0 && status.kind != file_kind::directory) {
        RAISE(t, create ? "{ERROR_DATABASE_IS_FILE_CREATE}" : "{ERROR_DATABASE_IS_FILE}", bare_directory);
        return;
    }
    if (!database_items_loaded(t)) {
        init_items(t);
        RETURN_IF_ERROR(t);
    }
    const uint32_t permissions = static_cast<uint32_t>(c->database_directory_permissions);
    const sstring databases = get_vorivirezirevav_dir() + "Databases";
    make_directory_path(t, databases.text(), true, permissions);
    RETURN_IF_ERROR(t);

    // Creating erases first and reopens the segments, while other actions open what is there with
    // open_database near the end. The question to the user has to come before the erase.
    if (create) {
        if (g->cgi_mode && c->prompt_before_erasing_database &&
            (!g->database_build || c->internal_scratch_option == "view_next")) {
            // A rebuild works on a copy that starts without the database: ask about the one it replaces.
            const sstring config_file = normalize_local_path(t, database_directory_of_copy(directory) + "config");
            RETURN_IF_ERROR(t);
            // A "config" file shows that there is something to lose. The second test lets the run
            // through once its flow is the question itself; without it the user would be asked
            // again instead of getting the new database.
            if (file_exists(t, config_file.text()) && current_interview_flow(t) != "verifydbdelete") {
                // The wizard asks before anything is erased; its page ends the run.
                apply_internal_words(t, {{"i", "verifydbdelete"}, {"ip", "start"}}, "(internal config)");
                RETURN_IF_ERROR(t);
                copy_config_to_settings(t);
                RETURN_IF_ERROR(t);
                run_interview(t);
                RETURN_IF_ERROR(t);
                // Even when the wizard comes back without an error, this return keeps the erase
                // below from running.
                return;
            }
        }
        erase_database(t, true);
        RETURN_IF_ERROR(t);
        reopen_database_segments(t);
        RETURN_IF_ERROR(t);
    }
    // Tested after the erase, so the directory is also made again if it is missing by then.
    if (!is_directory(t, bare_directory.text())) {
        make_directory_path(t, bare_directory.text(), true, permissions);
        RETURN_IF_ERROR(t);
    }
    const sstring sessions = directory + "RawSessionData";
    make_directory_path(t, sessions.text(), true, permissions);
    RETURN_IF_ERROR(t);
    // The group count is read here, after the group set-up at the top, since the directories are
    // made from it.
    const int32_t groups = xref_group_count(t);
    for (int32_t group = 0; group < groups; ++group) {
        const sstring group_path = group_directory(t, group);
        RETURN_IF_ERROR(t);
        make_directory_path(t, group_path.text(), true, permissions);
        RETURN_IF_ERROR(t);
    }
    if (!create) {
        open_database(t);
        RETURN_IF_ERROR(t);
    }
    // Reached when the steps above have succeeded. The time is set first, so the use is noted with
    // the new value.
    touch_activity_time();
    note_database_use(g, activity_time.load());
}

// ---- Generating and delivering a view ----

void prepare_offline_view(thread_struct* t) {
    setup_pie_chart_colors(t);
    RETURN_IF_ERROR(t);
    init_page_descriptors(t);
    RETURN_IF_ERROR(t);
    // Has to come before the second set-up below, which depends on it.
    t->globals->interactive = false;
    // Derived once the run is no longer interactive, so the picture directory is left as it is.
    post_config_setup(t);
    RETURN_IF_ERROR(t);
}

void view_statistics_of_all_data(thread_struct* t) {
    // The owned descriptor is freed on the error returns as well.
    const owned_descriptor page(init_page_descriptor(t), free_page_descriptor);
    RETURN_IF_ERROR(t);
    view_statistics_command(t, page.get());
    RETURN_IF_ERROR(t);
}

void view_statistics_command(thread_struct* t, page_descriptor* descriptor) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    // The filters are applied to a copy, so the caller's descriptor keeps the limits it came with.
    owned_descriptor copy(copy_page_descriptor(descriptor), free_page_descriptor);

    apply_configuration_filters(t, copy.get());
    RETURN_IF_ERROR(t);
    // Set after the filters, so code that asks for the current descriptor sees the restricted one.
    set_current_page_descriptor(t, copy.get());

    // A page written on the console names its pictures as files in the shared picture directory:
    // each configuration, view and set of filters (all given by the words of the run) gets names
    // of its own, so that a saved page keeps showing its own charts.
    if (!g->cgi_mode && !g->server_paths && c->configuration_mode == "view_statistics") {
        // The line feeds keep the words apart: the arguments "ab" and "c" give another digest than
        // "a" and "bc", which would look the same if simply joined.
        std::string words(c->config_name.view());
        for (const sstring& argument : g->arguments) {
            words += '\n';
            words += argument.view();
        }
        const sstring digest = md5_hex_string(sstring(std::string_view(words)));
        // Sixteen of the 32 hex digits are used, which makes a prefix of 20 characters. The same
        // words give the same prefix, so a repeated run uses the same names again.
        set_report_page_file_prefix(t, sstring("vs_") + digest.substr(0, 16) + "_");
    }

    start_view_page(t);
    RETURN_IF_ERROR(t);
    if (!database_items_loaded(t)) {
        init_items(t);
        RETURN_IF_ERROR(t);
    }
    // The page's export links write a file to fetch; the export action prints its own rows.
    if ((c->internal_scratch_option == "exportvisible" || c->internal_scratch_option == "exportall") &&
        c->configuration_mode != "export_view_table") {
        // The normal page is still generated after this, and the Refresh line added here goes out
        // with its head.
        export_view_table(t, copy.get());
        RETURN_IF_ERROR(t);
    }

    write_page_header(t, copy.get());
    RETURN_IF_ERROR(t);
    generate_report_page(t, copy.get());
    RETURN_IF_ERROR(t);
    write_page_footer(t, copy.get());
    RETURN_IF_ERROR(t);
    // Collecting ends here. While a current page buffer is set, send_http_head writes no head, so
    // it must be cleared before the page is delivered.
    g->current_page_buffer = nullptr;

    const sstring& action = c->configuration_mode;
    if (action == "export_view_table") return;  // the action writes the export itself
    // The first branch that matches wins, so a picture request is answered with the picture before
    // the mail, file and console cases are looked at.
    if (c->generate_image) {
        send_picture(t);
        RETURN_IF_ERROR(t);
        return;
    }
    if (action == "send_view_by_email") {
        send_view_email(t);
        RETURN_IF_ERROR(t);
        return;
    }
    if (action == "generate_html_files") {
        set_view_page_in_progress(g, false);  // the static generator takes the finished page
        return;
    }
    if (!g->cgi_mode) {
        // The page is what the user asked for: it goes to standard output, not the run's log.
        if (g->finished_view_page) std::fwrite(g->finished_view_page->text(), 1, g->finished_view_page->length(), stdout);
        std::fflush(stdout);
        set_view_page_in_progress(g, false);
        return;
    }
    // A registered export buffer takes the place of the HTML page and is sent as CSV.
    // finished_view_page then points to a buffer that finished_view_page_owner does not hold, so
    // it is valid just as long as the buffer's real owner keeps it.
    if (page_buffer* exported = table_export_buffer(t)) {
        g->finished_view_page = exported;
        g->finished_view_page->content_type = "text/csv";
    }
    send_task_result(t, g->finished_view_page ? g->finished_view_page->text() : "");
    // Both resets stand before the error check, so they also happen when sending failed.
    set_table_export_buffer(t, nullptr);
    set_view_page_in_progress(g, false);
    RETURN_IF_ERROR(t);
}

sstring view_email_message(thread_struct* t, const char* page_text, const char* picture_parts) {
    config_struct* c = t->config;
    // The addresses and the subject become header lines: nothing may break them.
    if (is_placeholder_return_address(c->return_address) || !is_plain_mail_address(c->return_address)) {
        // From here on a refusal returns an empty string with the error set; send_view_email
        // checks the error and sends nothing.
        RAISE(t, "{ERROR_INVALID_MAIL_ADDRESS}", c->return_address);
        return sstring();
    }
    if (!check_mail_recipients(t, c->view_email_address)) {
        TRACE_ERROR(t);
        return sstring();
    }
    // The subject option names the configuration and the view through these variables.
    set_language_variable(t, "CONFIG_NAME", c->config_name.text());
    set_language_variable(t, "VIEW_TO_SEND_BY_EMAIL", c->view_to_send_by_email.text());
    // The configured subject and the fallback text are both expanded, so either can use the
    // variables set above.
    const sstring subject(
        expand_markup(t, c->view_email_subject.empty() ? "{VIEW_EMAIL_SUBJECT}" : c->view_email_subject.text()));
    RETURN_IF_ERROR(t, sstring());
    // Checked after the expansion, because a variable's value can bring in a line break that the
    // option itself does not have.
    if (has_line_break(subject)) {
        RAISE(t, "{ERROR_MAIL_HEADER_LINE_BREAK}", subject);
        return sstring();
    }
    sstring message;
    message += sstring("Subject: ") + subject + "\n";
    message += sstring("From: ") + c->return_address + "\n";
    message += sstring("Reply-to: ") + c->return_address + "\n";
    message += sstring("To: ") + c->view_email_address + "\n";
    message += "MIME-Version: 1.0\n";
    // The second line feed makes the empty line that ends the mail's headers. The sentence that
    // follows stands before the first boundary, where MIME clients ignore it.
    message += sstring("Content-Type: multipart/related; boundary=\"") + mail_boundary + "\"\n\n";
    message += "This is a MIME-encoded HTML message; you need a MIME-compliant mail client to read it. (2)\n\n";
    message += sstring("--") + mail_boundary + "\n";
    message += "Content-Type: text/html\n";
    message += "Content-Transfer-Encoding: 7bit\n\n";
    message += page_text ? page_text : "";
    message += "\n";
    // Added as it is: the text must bring its own boundary lines and part headers, and end with a
    // line feed so that the closing boundary starts on a new line.
    message += picture_parts ? picture_parts : "";
    // The two dashes after the boundary mark the end of the last part.
    message += sstring("--") + mail_boundary + "--\n";
    return message;
}
