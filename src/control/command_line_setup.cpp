// The setup steps for a configuration given on the command line.
#include "control/command_line_setup.h"

#include <initializer_list>
#include <string_view>

#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/option_table.h"
#include "config/setup_structure.h"
#include "control/control_state.h"
#include "control/request_values.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"

namespace {

// Whether an option word of the run (an optional dash, then a name in any case) names one of
// the options.
bool words_name_option(thread_struct* t, std::initializer_list<const char*> long_names) {
    const std::vector<sstring>& words = t->globals->control->request.request_words;
    for (size_t i = 1; i < words.size(); ++i) {
        std::string_view word = words[i].view();
        if (!word.empty() && word.front() == '-') word.remove_prefix(1);
        const option_definition* option = find_option_definition(word);
        if (!option) continue;
        for (const char* name : long_names)
            if (std::string_view(option->long_name) == name) return true;
    }
    return false;
}

}  // namespace

void apply_command_line_setup(thread_struct* t) {
    // Read in every run, as every option is.
    const bool day_by_day = get_boolean_option(t, "track_all_fields_day_by_day", 0);
    RETURN_IF_ERROR(t);
    if (t->globals->cgi_mode) return;
    const bool format = words_name_option(
        t, {"log_file_format", "log_format_description_string", "apache_log_format_description_string"});
    const bool structure =
        words_name_option(t, {"count_visitors", "track_session_information", "track_all_fields_day_by_day"});
    if (!format && !structure) return;
    structure_choices choices;
    choices.load_format = format;
    choices.broken_links = true;
    // Every field counted per day, as the setup pages' box does: a database that can be expired.
    choices.day_by_day = day_by_day;
    apply_structure_step(t, choices);
    RETURN_IF_ERROR(t);
    // The naming step makes the default views again once its groups are in place, for what the
    // run counts now (sessions get their views, as in the setup pages).
    apply_naming_step(t, choices);
    RETURN_IF_ERROR(t);
}
