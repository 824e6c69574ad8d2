// Static report generation: every report page reachable from the first view offline is written
// as an HTML file named after its page descriptor and view, its pictures under "picts/", and an
// index.html that forwards to the first page.
#include <memory>
#include <string>
#include <string_view>

#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "control/progress_bar.h"
#include "control/view_output.h"
#include "core/debug_output.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "platform/files.h"
#include "report_pages/page_driver.h"
#include "report_pages/report_pages_state.h"
#include "report_pages/services.h"
#include "report_parts/make_link.h"
#include "report_parts/services.h"
#include "report_parts/view.h"

namespace {

// The output type of the page-file messages (no `verbose` letter sets it).
constexpr uint32_t output_html_files = 0x8000;

sstring with_closing_slash(const sstring& path) {
    if (path.empty() || path.ends_with_char('/')) return path;
    return path + "/";
}

bool starts_with_page_digits(std::string_view name) {
    if (name.size() < 20) return false;
    for (size_t i = 0; i < 20; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Only files of the generated form are old output: 20 lower-case hexadecimal digits and ".html",
// or a page's picture (the page's digits, then the picture's name).
bool generated_page_name(std::string_view name) {
    return starts_with_page_digits(name) && ((name.size() == 25 && name.ends_with(".html")) || name.ends_with(".gif"));
}

void remove_old_files(thread_struct* t, const sstring& directory) {
    std::vector<std::string> names;
    if (list_directory_names(directory.text(), names, true) != 0) return;
    for (const std::string& name : names) {
        if (!generated_page_name(name)) continue;
        // A file that cannot be deleted stays; the run goes on.
        delete_file(t, (directory + name.c_str()).text(), false);
    }
}

// The pages of an earlier run, and the graphs and pies they had in "picts/".
void remove_old_pages(thread_struct* t, const sstring& directory) {
    remove_old_files(t, directory);
    remove_old_files(t, directory + "picts/");
}

// Writes diagnostic output of that type with the parameter, unless the process is quiet.
void diagnostic(thread_struct* t, uint32_t type, const char* token, const sstring& param) {
    if (subordinate_flag || !debug_stream(t, type)) return;
    set_language_variable(t, "PARAM1", param.text());
    const sstring text = sstring(expand_markup(t, token)) + "\n";
    RETURN_IF_ERROR(t);
    debug_output(t, type, text.view());
}

// "(" + the summary of every limited field (or "all the log data") + ")  (view: <name>)".
sstring page_description(thread_struct* t, const page_descriptor* descriptor, const view& shown) {
    sstring limits;
    const int32_t fields = num_database_fields(t->globals);
    for (int32_t field = 0; field < fields; ++field) {
        const field_limit* limit = page_descriptor_limit(descriptor, field);
        if (!field_limit_is_set(limit, true)) continue;
        sstring summary = field_limit_summary(limit);
        if (summary.starts_with(" ")) summary = summary.substr_from(1);
        if (!limits.empty()) limits += ",\n";
        limits += summary;
    }
    if (limits.empty()) {
        limits = expand_markup(t, "{LIMITS_ALL_LOG_DATA}");
        RETURN_IF_ERROR(t, sstring());
    }
    return "(" + limits + ")  (view: " + shown.name + ")";
}

// A file of the report set: replaced whole, never written through a link planted at its name.
void write_report_file(thread_struct* t, const sstring& path, const char* text) {
    atomic_file_writer writer;
    if (!writer.open(t, path.text(), false, "{ERROR_CREATE_FILE}", t->config->database_file_permissions))
        return TRACE_ERROR(t);
    if (!writer.write_text(t, text) || !writer.commit(t)) return TRACE_ERROR(t);
}

// The picture directory of the set: made when missing; one that is not a directory of its own
// (a link to elsewhere) would let pictures land outside the output directory.
void prepare_picture_directory(thread_struct* t, const sstring& output_directory) {
    report_pages_state& state = *t->globals->report_pages;
    const sstring pictures = output_directory + "picts";
    make_directory_path(t, pictures.text(), false, static_cast<uint32_t>(t->config->server_directory_permissions));
    file_status status;
    if (get_file_status(pictures.text(), status, false) == 0 && status.kind != file_kind::directory) {
        RAISE(t, "{ERROR_CREATE_DIRECTORY}", pictures);
        return;
    }
    state.image_directory = state.shared_image_directory = pictures + "/";
    state.image_url = "picts/";
    state.image_directories_done = true;
}

// The option and the working setting, so that the pages' own settings copies keep it.
void set_output_directory(thread_struct* t, const sstring& directory) {
    set_string_option(t, "generate_html_to_directory", 0, directory.text());
    RETURN_IF_ERROR(t);
    t->config->generate_html_to_directory = directory;
}

void write_pending_page(thread_struct* t, const pending_page& page) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    reset_temp_strings(t);
    setup_pie_chart_colors(t);
    RETURN_IF_ERROR(t);
    init_page_descriptors(t);
    RETURN_IF_ERROR(t);
    const std::vector<std::unique_ptr<view>>& views = configuration_views(c);
    if (page.view_number < 0 || page.view_number >= static_cast<int32_t>(views.size())) return RAISE_INTERNAL(t);
    const view& shown = *views[static_cast<size_t>(page.view_number)];

    const sstring description = page_description(t, page.descriptor.get(), shown);
    RETURN_IF_ERROR(t);
    diagnostic(t, OUTPUT_STATISTICS, "{MSG_GENERATING_PAGE}", description);
    RETURN_IF_ERROR(t);
    set_progress_sub_status(t, description.text());
    update_progress(t, -1);
    RETURN_IF_ERROR(t);

    const sstring& directory = g->report_pages->html_output_directory;
    const sstring file_name = static_page_file_name(page.descriptor.get(), page.view_number);
    const sstring path = directory + file_name;
    g->report_pages->page_file_prefix = file_name.substr(0, file_name.length() - 5);
    diagnostic(t, output_html_files, "{MSG_GENERATING_HTML_TO_FILE}", path);
    RETURN_IF_ERROR(t);

    g->interactive = false;
    set_link_depth(t, page.depth);
    c->statistics_server_directory = directory;
    c->statistics_server_url = "";
    prepare_picture_directory(t, directory);
    RETURN_IF_ERROR(t);
    post_config_setup(t);
    RETURN_IF_ERROR(t);

    // By number (two views may share a name), in the option: the settings are copied from the
    // options again while the page is made.
    const std::string view_number = std::to_string(page.view_number);
    set_string_option(t, "active_statistics_view", 0, view_number.c_str());
    RETURN_IF_ERROR(t);
    c->active_statistics_view = view_number.c_str();
    if (c->report_page_descriptor) copy_page_descriptor_from(c->report_page_descriptor.get(), page.descriptor.get());
    apply_current_filters(t);
    RETURN_IF_ERROR(t);

    view_statistics_command(t, page.descriptor.get());
    RETURN_IF_ERROR(t);
    const bool advanced = c->show_advanced_progress_info;
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    c->show_advanced_progress_info = advanced;

    const char* text = g->finished_view_page ? g->finished_view_page->text() : "";
    g->report_pages->page_file_prefix = sstring();
    write_report_file(t, path, text);
    RETURN_IF_ERROR(t);
    g->finished_view_page = nullptr;
    g->finished_view_page_owner.reset();
}

void write_pending_pages(thread_struct* t) {
    while (has_pending_page(t)) {
        const std::unique_ptr<pending_page> page = take_pending_page(t);
        write_pending_page(t, *page);
        RETURN_IF_ERROR(t);
    }
}

// The first page: the first view, in the profile's order, with an element shown offline.
int32_t first_offline_view(thread_struct* t) {
    const std::vector<std::unique_ptr<view>>& views = configuration_views(t->config);
    for (size_t n = 0; n < views.size(); ++n)
        if (view_has_visible_subview(views[n].get())) return static_cast<int32_t>(n);
    return -1;
}

void write_index_page(thread_struct* t, const sstring& directory, const sstring& first_page) {
    set_language_variable(t, "CONFIG_NAME", html_escape(t->config->config_name).text());
    std::string text = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n";
    text += expand_markup(t, "<title>{STATISTICS_REPORT_TITLE}</title>\n");
    RETURN_IF_ERROR(t);
    text += "<meta http-equiv=\"Refresh\" content=\"0; URL=" + std::string(first_page.view()) + "\">\n";
    text += "</head>\n<body bgcolor=#ffffff>\n<font size=\"+1\"><center><br><br>\n";
    text += expand_markup(t, "{OFFLINE_REPORT_LABEL}<p>\n");
    RETURN_IF_ERROR(t);
    text += "<a href=\"" + std::string(first_page.view()) + "\">";
    text += expand_markup(t, "{OFFLINE_VIEW_STATISTICS}</a>.</center></font><p>\n");
    RETURN_IF_ERROR(t);
    text += "</body>\n</html>\n";
    write_report_file(t, directory + "index.html", text.c_str());
    RETURN_IF_ERROR(t);
}

}  // namespace

void generate_html_files(thread_struct* t) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    if (c->generate_html_to_directory.empty()) {
        // The name becomes a directory name: it must stay one path component inside "Offline".
        check_config_name(t, c->config_name.view());
        RETURN_IF_ERROR(t);
        const sstring offline = get_vorivirezirevav_dir() + "Offline";
        make_directory_path(t, offline.text(), true, static_cast<uint32_t>(c->vorivirezirevav_directory_permissions));
        RETURN_IF_ERROR(t);
        set_output_directory(t, offline + "/" + c->config_name + "/");
        RETURN_IF_ERROR(t);
    }
    set_progress_status(t, "", 0);
    RETURN_IF_ERROR(t);
    make_directory_path(t, c->generate_html_to_directory.text(), true,
                        static_cast<uint32_t>(c->vorivirezirevav_directory_permissions));
    RETURN_IF_ERROR(t);
    const sstring normalised = normalize_local_path(t, c->generate_html_to_directory);
    RETURN_IF_ERROR(t);
    set_output_directory(t, with_closing_slash(normalised));
    RETURN_IF_ERROR(t);
    const sstring directory = c->generate_html_to_directory;
    g->report_pages->html_output_directory = directory;
    remove_old_pages(t, directory);

    clear_pending_pages(t);
    g->interactive = false;
    if (configuration_views(c).empty()) {
        // A configuration that names no views shows the standard ones.
        create_default_views(t);
        RETURN_IF_ERROR(t);
    }
    const int32_t first_view = first_offline_view(t);
    sstring first_page;
    if (first_view >= 0) {
        queue_pending_page(t, c->report_page_descriptor.get(), 0, first_view);
        RETURN_IF_ERROR(t);
        first_page = static_page_file_name(c->report_page_descriptor.get(), first_view);
    } else {
        // Nothing is shown offline: the link names the page the report would start with.
        first_page = static_page_file_name(c->root_page_descriptor.get(), 0);
    }
    write_pending_pages(t);
    RETURN_IF_ERROR(t);
    g->interactive = true;
    finish_progress(t);
    clear_pending_pages(t);

    write_index_page(t, directory, first_page);
    RETURN_IF_ERROR(t);
}
