// Saving what the wizard made, and its outcomes: the question before a configuration that exists
// is replaced, and after a Quick Start build that accepted no entry, the configuration it saved
// undone and the way back to the format choice.
#include <string>
#include <utility>
#include <vector>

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
#include "webui/admin_page_frame.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

sstring quick_start_config_path(const sstring& name) { return get_vorivirezirevav_dir() + "Configs/" + name; }

void quick_start_hidden_field(thread_struct* t, const char* name, const sstring& value) {
    add_to_cgi3(t, "<input type=\"hidden\" name=\"", name, "\" value=\"");
    add_to_cgi2(t, html_escape(value).text(), "\">\n");
}

}  // namespace

bool ask_before_overwriting(thread_struct* t, const sstring& name) {
    if (cgi_variable(t, "cgionly_overwrite") == "t" || !file_exists(t, quick_start_config_path(name).text()))
        return false;
    const sstring flow = t->config->interview;
    // The form of the naming page again: the configuration under construction, the flow, the page
    // and the name (except where the name alone saves: Save As).
    std::vector<hidden_page_word> page_words = {
        {"rfcf", cgi_variable(t, "rfcf")}, {"i", flow}, {"ip", sstring("configname")}};
    if (flow != "saveexisting") page_words.push_back({"cn", name});
    page_words.push_back({"cgionly_overwrite", sstring("t")});
    set_language_variable(t, "CONFIG_NAME", encode_plain_markup_value(html_escape(name).view()).text());
    write_admin_page(t,
                     {.title = "{CONFIG_EXISTS_TITLE}",
                      .bar_title = "{CONFIG_EXISTS_TITLE}",
                      .form_attributes = "name=\"mainform\"",
                      .page_words = std::move(page_words)},
                     [&] {
                         output_translated(t, "<p>{CONFIG_EXISTS_TEXT}</p>\n<p><input type=\"submit\" name=\"recompute\" "
                                              "value=\"{CHOOSE_ANOTHER_NAME_BUTTON}\">\n<input type=\"submit\" name=\"save\" "
                                              "value=\"{OVERWRITE_CONFIG_BUTTON}\"></p>\n");
                     });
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
