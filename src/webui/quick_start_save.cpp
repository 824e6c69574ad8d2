// Saving what the wizard made, and its outcomes: the question before a configuration that exists
// is replaced, and after a Quick Start build that accepted no entry, the configuration it saved
// undone and the way back to the format choice.
#include <string>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "control/cgi_input.h"
#include "control/services.h"
#include "core/browsing_state.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

sstring quick_start_config_path(const sstring& name) { return get_vorivirezirevav_dir() + "Configs/" + name; }

void quick_start_hidden_field(thread_struct* t, const char* name, const sstring& value) {
    add_to_cgi3(t, "<input type=\"hidden\" name=\"", name, "\" value=\"");
    add_to_cgi2(t, html_escape(value).text(), "\">\n");
}

void quick_start_page_start(thread_struct* t, const char* title) {
    add_to_cgi(t, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n<title>");
    output_translated(t, title);
    add_to_cgi(t, "</title>\n</head>\n<body bgcolor=\"#ffffff\">\n");
    RETURN_IF_ERROR(t);
    write_admin_title_bar(t, title);
}

}  // namespace

bool ask_before_overwriting(thread_struct* t, const sstring& name) {
    if (cgi_variable(t, "cgionly_overwrite") == "t" || !file_exists(t, quick_start_config_path(name).text()))
        return false;
    const sstring flow = t->config->interview;
    send_html_ok_header(t);
    RETURN_IF_ERROR(t, true);
    quick_start_page_start(t, "{CONFIG_EXISTS_TITLE}");
    RETURN_IF_ERROR(t, true);
    open_form(t, "name=\"mainform\"");
    RETURN_IF_ERROR(t, true);
    // The form of the naming page again: the configuration under construction, the flow, the page
    // and the name (except where the name alone saves: Save As).
    quick_start_hidden_field(t, "rfcf", cgi_variable(t, "rfcf"));
    quick_start_hidden_field(t, "i", flow);
    quick_start_hidden_field(t, "ip", sstring("configname"));
    if (flow != "saveexisting") quick_start_hidden_field(t, "cn", name);
    quick_start_hidden_field(t, "cgionly_overwrite", sstring("t"));
    set_language_variable(t, "CONFIG_NAME", encode_plain_markup_value(html_escape(name).view()).text());
    output_translated(t, "<p>{CONFIG_EXISTS_TEXT}</p>\n<p><input type=\"submit\" name=\"recompute\" "
                         "value=\"{CHOOSE_ANOTHER_NAME_BUTTON}\">\n<input type=\"submit\" name=\"save\" "
                         "value=\"{OVERWRITE_CONFIG_BUTTON}\"></p>\n</form>\n</body>\n</html>\n");
    RETURN_IF_ERROR(t, true);
    finish_page(t, false);
    RETURN_IF_ERROR(t, true);
    RAISE(t, no_error_exit_text);
    return true;
}

void remember_quick_start_save(thread_struct* t, const sstring& name, bool database_erased) {
    t->globals->webui->quick_start_saved = name;
    t->globals->webui->quick_start_database_erased = database_erased;
}

bool forget_quick_start_configuration(thread_struct* t) {
    webui_state& state = *t->globals->webui;
    if (state.quick_start_saved.empty()) return false;
    delete_file(t, quick_start_config_path(state.quick_start_saved).text(), true);
    state.quick_start_saved = sstring();
    state.configuration_list.clear();
    state.configuration_list_loaded = false;
    RETURN_IF_ERROR(t, false);
    return state.quick_start_database_erased;
}

void write_format_choice_way_back(thread_struct* t) {
    // The run's own configuration (its log source and format) starts the wizard again, on its
    // format page with every format offered and the one that failed chosen.
    const sstring& configuration = t->globals->temporary_config_path;
    if (configuration.empty()) return;
    open_form(t, "name=\"formatchoice\"");
    RETURN_IF_ERROR(t);
    quick_start_hidden_field(t, "rfcf", browsing_state_link(configuration));
    quick_start_hidden_field(t, "i", sstring("quickstart"));
    quick_start_hidden_field(t, "ip", sstring("structure"));
    output_translated(t, "<p><button type=\"submit\" name=\"cgionly_changeformat\" value=\"t\">"
                         "{CHOOSE_FORMAT_AGAIN_BUTTON}</button></p>\n</form>\n");
    RETURN_IF_ERROR(t);
}
