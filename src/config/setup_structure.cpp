// The structure and naming steps of the setup, through the configuration's own sections: the
// field and group lists are rewritten as configuration text and read back, so every derived
// list (special fields, cross-reference matrix, item tables) follows as after reading a file.
#include "config/setup_structure.h"

#include <algorithm>
#include <string>
#include <vector>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/post_config.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/services.h"
#include "logproc/services.h"
#include "report_parts/services.h"

namespace {

constexpr const char* groups_end = "xref_groups_end";

// The cross_reference_groups text without its end word, so groups can be added to it.
std::string open_groups_text(thread_struct* t) {
    const sstring written = write_xref_groups(t, false);
    std::string text(written.view());
    const size_t end = text.rfind(groups_end);
    if (end != std::string::npos) text.erase(end);
    return text;
}

void read_groups_text(thread_struct* t, std::string text, const char* source) {
    text += groups_end;
    text += "\n";
    parse_config_cstring(t, text.c_str(), source, CONFIG_MODE_INTERNAL);
    RETURN_IF_ERROR(t);
}

std::string group_line(thread_struct* t, int32_t a, int32_t b) {
    const database_field_info* first = database_field_at(t, a);
    const database_field_info* second = database_field_at(t, b);
    return "  " + std::string(config_word(first->name).view()) + " " + std::string(config_word(second->name).view()) +
           " xref_group_end\n";
}

// Day by day: the date/time field joins every group, so that each field is counted per day
// (the calendar) and every group can be expired.
void add_date_time_to_every_group(thread_struct* t, int32_t date_time) {
    std::string text = "cross_reference_groups\n";
    for (std::vector<int32_t> fields : xref_group_fields(t)) {
        if (std::find(fields.begin(), fields.end(), date_time) == fields.end()) fields.insert(fields.begin(), date_time);
        text += " ";
        for (int32_t field : fields) text += " " + std::string(config_word(database_field_at(t, field)->name).view());
        text += " xref_group_end\n";
    }
    read_groups_text(t, text, "(internal config adding date/time to the xrefs)");
    RETURN_IF_ERROR(t);
}

}  // namespace

void add_visitor_id_database_field(thread_struct* t) {
    const bool present = has_visitor_id_database_field(t);
    RETURN_IF_ERROR(t);
    if (present) return;
    ensure_language_module(t);
    RETURN_IF_ERROR(t);
    // Reading the fields clears the groups: they are read again afterwards.
    const std::string groups = open_groups_text(t);
    const sstring fields = write_database_field_info_text(t, false);
    std::string text(fields.view());
    const std::string layout = "  standard\n";
    const size_t at = text.find(layout);
    if (at == std::string::npos) {
        RAISE_INTERNAL(t);
        return;
    }
    const sstring name = config_word(sstring(get_language_variable(t, "FIELD_NAME_visitor id")));
    text.insert(at + layout.size(), "  " + std::string(name.view()) + " 0 0 false collapsed\n");
    parse_config_cstring(t, text.c_str(), "(internal config adding the visitor id field)", CONFIG_MODE_INTERNAL);
    RETURN_IF_ERROR(t);
    read_groups_text(t, groups, "(internal config restoring xrefs)");
    RETURN_IF_ERROR(t);
}

void apply_structure_step(thread_struct* t, const structure_choices& choices) {
    config_struct* c = t->config;
    if (choices.database_segments > 0) {
        apply_internal_words(t, {{"nds", sstring(std::to_string(choices.database_segments).c_str())}},
                             "(internal config setting nds)");
        RETURN_IF_ERROR(t);
    }
    if (choices.load_format) {
        apply_chosen_log_format(t, choices.syslog_format);
        RETURN_IF_ERROR(t);
    }
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    if (c->count_visitors || c->track_session_information) {
        add_visitor_id_database_field(t);
        RETURN_IF_ERROR(t);
    }
    if (!has_size_type_log_field(t)) {
        apply_internal_words(t, {{"cb", "f"}}, "(internal config turning off cb)");
        RETURN_IF_ERROR(t);
    }
    const bool visitor_id = has_visitor_id_database_field(t);
    RETURN_IF_ERROR(t);
    if (!visitor_id) {
        apply_internal_words(t, {{"cv", "f"}}, "(internal config turning off cv)");
        RETURN_IF_ERROR(t);
    }
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
}

void apply_naming_step(thread_struct* t, const structure_choices& choices) {
    const int32_t* special = t->globals->special_field_indices;
    const int32_t date_time = special[special_field::date_time], page = special[special_field::page],
                  response = special[special_field::server_response];
    std::string added;
    if (choices.broken_links && page >= 0 && response >= 0) added += group_line(t, page, response);

    if (!added.empty()) {
        read_groups_text(t, open_groups_text(t) + added, "(internal config adding xrefs)");
        RETURN_IF_ERROR(t);
    }
    if (choices.day_by_day && date_time >= 0) {
        add_date_time_to_every_group(t, date_time);
        RETURN_IF_ERROR(t);
    }
    // Made once every group is in place: a view that needs a group (broken links needs page by
    // server response) is there on every route. Views someone chose are left alone.
    if (!t->config->views || t->config->views->empty() || t->config->default_views_counts >= 0) {
        create_default_views(t);
        RETURN_IF_ERROR(t);
    }
}
