// Saving what the wizard made, and its outcomes: after a Quick Start build that accepted no entry,
// the configuration it saved undone and the way back to the format choice.
#include <string>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "control/cgi_input.h"
#include "control/services.h"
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

sstring saved_configuration_path(const sstring& name) { return get_vorivirezirevav_dir() + "Configs/" + name; }

void write_hidden_field(thread_struct* t, const char* name, const sstring& value) {
    add_to_cgi3(t, "<input type=\"hidden\" name=\"", name, "\" value=\"");
    add_to_cgi2(t, html_escape(value).text(), "\">\n");
}

}  // namespace

void remember_quick_start_save(thread_struct* t, const sstring& name, bool database_erased) {
    t->globals->webui->quick_start_saved = name;
    t->globals->webui->quick_start_database_erased = database_erased;
}

bool forget_quick_start_configuration(thread_struct* t) {
    webui_state& state = *t->globals->webui;
    if (state.quick_start_saved.empty()) return false;
    delete_file(t, saved_configuration_path(state.quick_start_saved).text(), true);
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
    write_hidden_field(t, "rfcf", configuration);
    write_hidden_field(t, "i", sstring("quickstart"));
    write_hidden_field(t, "ip", sstring("structure"));
    output_translated(t, "<p><button type=\"submit\" name=\"cgionly_changeformat\" value=\"t\">"
                         "{CHOOSE_FORMAT_AGAIN_BUTTON}</button></p>\n</form>\n");
    RETURN_IF_ERROR(t);
}
