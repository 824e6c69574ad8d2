// The derived-settings steps: paths, host name, security mode, format codes, page descriptors,
// pie-chart colours and the action name, each from the working settings.
#include "config/derived_settings.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/derived_fields.h"
#include "config/database_field_info.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "config/report_filters.h"
#include "control/services.h"
#include "core/date_convert.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "report_pages/services.h"
#include "report_parts/services.h"
#include "report_parts/services.h"
#include "sources/services.h"
#include "webui/services.h"

namespace {

struct format_name {
    const char* name;
    int code;
};

// The names of log date formats and the codes the log date parser reads.
constexpr format_name log_date_formats[] = {
    {"dd/mmm/yyyy:hh:mm:ss", 17},
    {"www mmm dd hh:mm:ss GMT-hh:mm yyyy", 19},
    {"mm/dd/yyyy:hh:mm:ss", 18},
    {"mm/dd/yy", 0},
    {"mm/dd/yyyy", 1},
    {"dd/mm/yy", 4},
    {"dd/mm/yyyy", 5},
    {"ddmmmyy", 6},
    {"dd/mmm/yy", 7},
    {"dmmmyyyy", 8},
    {"ddmmmyyyy", 8},
    {"dd/mmm/yyyy", 10},
    {"mmm/dd/yyyy", 9},
    {"yyyy-mm-dd", 29},
    {"yyyy/m/d", 30},
    {"yyyy/mm/dd", 31},
    {"yyyymmdd", 32},
    {"TAI64N", 42},
    {"yyyymmddhhmmss", 38},
    {"yymmdd-hhmmss", 39},
    {"m/d/yy h:mm", 40},
    {"m/d/yy", 11},
    {"m/d/y", 12},
    {"m/d/yyyy", 2},
    {"d/m/yyyy", 3},
    {"d/m/yy", 13},
    {"d/m/y", 14},
    {"mmdd", 15},
    {"mm/dd", 16},
    {"mmm dd", 34},
    {"mmm/dd", 34},
    {"mmm dd yyyy", 36},
    {"yyyy/mmm/dd", 37},
    {"mmmmm/dd/yyyy", 35},
    {"seconds_since_jan1_1970", 41},
    {"mmm dd hh:mm:ss yyyy", 33},
};

// The names of log time formats; the combined date-and-time names have their date codes.
constexpr format_name log_time_formats[] = {
    {"dd/mmm/yyyy:hh:mm:ss", 17},
    {"www mmm dd hh:mm:ss GMT-hh:mm yyyy", 19},
    {"mm/dd/yyyy:hh:mm:ss", 18},
    {"yyyymmddhhmmss", 38},
    {"yymmdd-hhmmss", 39},
    {"m/d/yy h:mm", 40},
    {"hh:mm:ss", 20},
    {"hhmmss", 22},
    {"h:mm:ss", 23},
    {"h:m:s", 24},
    {"hhmm", 25},
    {"h:mm", 28},
    {"h:mm:ss AM/PM", 26},
    {"h:mm:ss GMT", 21},
    {"h:mm AM/PM", 27},
    {"seconds_since_jan1_1970", 41},
    {"TAI64N", 42},
    {"mmm dd hh:mm:ss yyyy", 33},
};

template <size_t N>
int find_format_code(const format_name (&table)[N], const char* name) {
    const std::string_view wanted(name ? name : "");
    for (const format_name& f : table)
        if (wanted == f.name) return f.code;
    return -1;
}

// The actions a run can perform, and the other words accepted for them.
constexpr const char* action_names[] = {"create_database",     "update_database",    "expire_database",
                                        "convert_61_database", "view_statistics",    "generate_html_files",
                                        "send_view_by_email",  "export_view_table"};
struct action_alias {
    const char* alias;
    const char* action;
};
constexpr action_alias action_aliases[] = {
    {"createdatabase", "create_database"},
    {"cd", "create_database"},
    {"updatedatabase", "update_database"},
    {"ud", "update_database"},
    {"ed", "expire_database"},
    {"expiredatabase", "expire_database"},
    {"c61d", "convert_61_database"},
    {"convert61database", "convert_61_database"},
    {"vs", "view_statistics"},
    {"viewstatistics", "view_statistics"},
    {"browsedatabase", "view_statistics"},
    {"browselog", "view_statistics"},
    {"ghf", "generate_html_files"},
    {"generatehtmlfiles", "generate_html_files"},
    {"svbe", "send_view_by_email"},
    {"evt", "export_view_table"},
};

// The option group that ties together the instances of `pie_chart_slice_color`.
constexpr int32_t pie_chart_slice_color_group = 11;

// The task state owns (made) its database state.
bool is_main_task_state(thread_struct* t) {
    return owns_database_state(t);
}

// Reads a text option's first value into a member of the record.
bool reread_text_option(thread_struct* t, const char* name, sstring& member) {
    const char* value = get_string_option(t, name, 0);
    RETURN_IF_ERROR(t, false);
    member = value;
    return true;
}

sstring with_closing_slash(sstring path) {
    if (!path.empty() && !path.ends_with_char('/')) path += '/';
    return path;
}

// Seconds since 1970 of a date/time text as options hold it (%XX-encoded); 0 for an empty text
// or a time before 1970.
int64_t reject_time(thread_struct* t, const sstring& option_text) {
    if (option_text.empty()) return 0;
    std::string text(option_text.view());
    text.resize(static_cast<size_t>(url_decode_in_place(text.data())));
    const int64_t seconds = date_time_string_to_seconds(t, text.c_str());
    return seconds < 0 ? 0 : seconds;
}

}  // namespace

int log_date_format_code(const char* name) { return find_format_code(log_date_formats, name); }
int log_time_format_code(const char* name) { return find_format_code(log_time_formats, name); }

void setup_server_paths(thread_struct* t) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    if (!reread_text_option(t, "statistics_server_directory", c->statistics_server_directory) ||
        !reread_text_option(t, "statistics_server_url", c->statistics_server_url) ||
        !reread_text_option(t, "vorivirezirevav_directory", c->vorivirezirevav_directory)) {
        TRACE_ERROR(t);
        return;
    }
    c->derived_statistics_server_directory = normalize_local_path(t, c->statistics_server_directory);
    if (!c->statistics_server_url.empty()) c->derived_statistics_server_url = with_closing_slash(c->statistics_server_url);

    const sstring data_directory = get_vorivirezirevav_dir();
    if (g->server_paths) {
        c->derived_statistics_server_url = "/";
        c->derived_statistics_server_directory = data_directory + "WebServerRoot/";
    }
    if (c->derived_statistics_server_directory.empty())
        c->derived_statistics_server_directory = data_directory + "WebServerRoot/";
    if (c->cgi_directory.empty()) c->cgi_directory = "/cgi-bin/";

    if (c->database_directory.empty() && !c->config_name.empty()) {
        // A configuration read from or written to a path is named by its file; the name comes
        // from the command line or a request, so it must stay one path component.
        const sstring name = file_name_of_path(c->config_name);
        if (!check_config_name(t, name.view())) {
            TRACE_ERROR(t);
            return;
        }
        c->database_directory = data_directory + "Databases/" + name;
    }
    set_database_state_directory(t, with_closing_slash(c->database_directory));

    if (!c->server_root.empty() && c->server_root != "http:/" && c->server_root.ends_with_char('/'))
        c->server_root = c->server_root.substr(0, c->server_root.length() - 1);

    // The next picture writer prepares the image directories again.
    reset_report_image_directories(t);
    if (g->interactive) {
        const sstring image_directory = c->derived_statistics_server_directory + "picts/";
        sstring image_url = c->derived_statistics_server_url + "picts/";
        // A page written on the command line, with nothing said about where its pictures are
        // served, is read from a file: it names them where they are written.
        const bool page_file = !g->server_paths && !g->cgi_mode && c->statistics_server_directory.empty() &&
                               c->statistics_server_url.empty();
        if (page_file && image_directory.starts_with_char('/')) image_url = "file://" + image_directory;
        set_report_image_directory(t, image_directory, image_url);
        // Not reported here: the picture writers report a directory they cannot use.
        const auto permissions = static_cast<uint32_t>(c->server_directory_permissions);
        make_directory_path(t, c->derived_statistics_server_directory.text(), false, permissions);
        make_directory_path(t, image_directory.text(), false, permissions);
    }
}

void apply_use_multithreading(thread_struct* t) {
    if (!t->config->use_multithreading) multithreading_enabled = false;
}

void setup_server_hostname(thread_struct* t, bool look_up) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    if (!c->server_hostname.empty()) {
        g->server_host_name = c->server_hostname;
    } else if (look_up && (g->server_host_name.empty() || g->server_host_name == "(uncomputed)")) {
        const char* address = server_ip_address(t);
        RETURN_IF_ERROR(t);
        g->server_host_name = address;
    }
    if (environment_value("HTTP_USER_AGENT")) c->web_server_port = 0;
}

void copy_interview_options(thread_struct* t) {
    if (!reread_text_option(t, "interview", t->config->interview) ||
        !reread_text_option(t, "interview_page", t->config->interview_page))
        TRACE_ERROR(t);
}

void setup_xref_groups(thread_struct* t) {
    if (!is_main_task_state(t) || !xref_form_selection(t)) return;
    rebuild_xref_groups(t);
    RETURN_IF_ERROR(t);
}

void empty_post_config_setup_step(thread_struct* t) {}

void reset_output_stream(thread_struct* t) {
    globals_struct* g = t->globals;
    // The default is no stream of the task's own: console output goes to standard output.
    if (g->run_output && g->run_output != &std::cout && g->run_output == g->run_output_file.get())
        g->run_output_file.reset();
    g->run_output = nullptr;
}

void init_page_descriptors(thread_struct* t) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    if (!database_items_loaded(t)) {
        init_items(t);
        RETURN_IF_ERROR(t);
    }
    const int32_t count = num_database_fields(g);

    c->root_page_descriptor.reset();
    c->root_page_descriptor = owned_object<page_descriptor>(init_page_descriptor_ctx(t, count), free_page_descriptor);
    RETURN_IF_ERROR(t);
    parse_report_filters(t, c->root_page_descriptor.get(), c->apparent_statistics_root.text());
    RETURN_IF_ERROR(t);

    c->report_page_descriptor.reset();
    c->report_page_descriptor = owned_object<page_descriptor>(init_page_descriptor_ctx(t, count), free_page_descriptor);
    RETURN_IF_ERROR(t);
    parse_report_filters(t, c->report_page_descriptor.get(), c->filters.text());
    RETURN_IF_ERROR(t);

    if (task_request(g).starting_item.empty()) return;
    for (int32_t field = 0; field < count; ++field) {
        const bool found = item_exists(t, field, task_request(g).starting_item.text());
        RETURN_IF_ERROR(t);
        if (!found) continue;
        const int32_t item = item_number(t, field, task_request(g).starting_item.text());
        RETURN_IF_ERROR(t);
        field_limit* limit = init_field_limit_item(t, field, item);
        RETURN_IF_ERROR(t);
        set_page_descriptor_limit(c->report_page_descriptor.get(), field, limit);
        // The view of the field follows, in the option too.
        const std::string view = std::to_string(field + 1);
        apply_internal_words(t, {{"asv", view.c_str()}}, "setting asv from limit");
        RETURN_IF_ERROR(t);
    }
}

void setup_pie_chart_colors(thread_struct* t) {
    config_struct* c = t->config;
    direction_vector& light = c->light_direction_vector;
    normalize_vector3(light.x, light.y, light.z);

    if (c->pie_chart_colors) SFREE(c->pie_chart_colors);
    c->pie_chart_colors = nullptr;
    const int32_t slices = std::max(c->max_pie_chart_slices, 0);
    const size_t size = (static_cast<size_t>(slices) + 1) * 3;
    auto* colors = static_cast<uint8_t*>(SMALLOC(t, size, "adding new pie chart color"));
    RETURN_IF_ERROR(t);
    // Slices without a colour of their own read as black rather than as leftover bytes.
    std::memset(colors, 0, size);
    c->pie_chart_colors = colors;
    if (!c->option_table) return;

    std::vector<bool> given(static_cast<size_t>(slices) + 1, false);
    for (const auto& option : *c->option_table) {
        if (!option || option->group() != pie_chart_slice_color_group || !option->holds_values() ||
            option->values.size() < 4)
            continue;
        config_value* slice_value = option->values[0].get();
        slice_value->used = true;
        const int64_t slice = slice_value->as_integer();
        if (slice < 1 || slice > slices) continue;
        for (size_t part = 0; part < 3; ++part) {
            config_value* value = option->values[part + 1].get();
            value->used = true;
            colors[3 * (slice - 1) + static_cast<int64_t>(part)] = static_cast<uint8_t>(value->as_integer() & 0xff);
        }
        given[static_cast<size_t>(slice - 1)] = true;
    }
    // Slices past the configured colours repeat them in turn, so neighbouring slices differ.
    constexpr int32_t configured = 20;
    for (int32_t slice = configured; slice <= slices; ++slice) {
        if (given[static_cast<size_t>(slice)]) continue;
        std::memcpy(colors + 3 * slice, colors + 3 * (slice % configured), 3);
    }
}

void apply_log_source_flags(thread_struct* t) {
    const config_struct* c = t->config;
    const bool regexp = c->use_regular_expressions_for_log_source;
    const bool recurse = c->process_log_source_subdirectories;
    if (!regexp && !recurse) return;
    for (const auto& source : c->log_sources) {
        if (!source) continue;
        set_log_source_flags(t, source.get(), regexp, recurse);
        RETURN_IF_ERROR(t);
    }
}

void check_security_mode(thread_struct* t) {
    const sstring& mode = t->config->security_mode;
    if (mode != "browse_and_modify" && mode != "browse_and_modify_limited" && mode != "browse_only")
        RAISE(t, "{ERROR_SECURITY_MODE}", mode);
}

namespace {

uint64_t language_generation(thread_struct* t) {
    return t->globals->language_generation.load(std::memory_order_relaxed);
}

// The last naming of the log fields on this thread: for which context, and the language
// generation right after it.
struct fields_naming {
    const thread_struct* t = nullptr;
    uint64_t generation = 0;
};
thread_local fields_naming last_fields_naming;

// The formats, paths and reject times; with `name_fields` also the log fields' shown names and
// descriptions.
void setup_formats(thread_struct* t, bool name_fields) {
    config_struct* c = t->config;
    setup_server_paths(t);
    RETURN_IF_ERROR(t);

    const char* date_format = get_string_option(t, "log_date_format", 0);
    RETURN_IF_ERROR(t);
    const int date_code = log_date_format_code(date_format);
    if (date_code < 0) {
        RAISE(t, "{ERROR_LOG_DATE_FORMAT}", date_format);
        return;
    }
    c->log_date_format_code = date_code;
    const char* time_format = get_string_option(t, "log_time_format", 0);
    RETURN_IF_ERROR(t);
    const int time_code = log_time_format_code(time_format);
    if (time_code < 0) {
        RAISE(t, "{ERROR_LOG_TIME_FORMAT}", time_format);
        return;
    }
    c->log_time_format_code = time_code;

    // Every log field gets a shown name and a description. Field names are configuration text:
    // the description is capitalised here and stored as it stands, never as markup.
    for (int32_t n = 0; name_fields && n < num_log_fields(t); ++n) {
        const log_field_info* field = log_field_at(t, n);
        if (!field) continue;
        const sstring name_variable = sstring("FIELD_NAME_") + field->name;
        if (!language_variable_exists(t, name_variable.text())) set_language_variable(t, name_variable.text(), field->name.text());
        RETURN_IF_ERROR(t);
        const sstring description_variable = sstring("FIELD_DESCRIPTION_") + field->name;
        if (!language_variable_exists(t, description_variable.text())) {
            RETURN_IF_ERROR(t);
            const sstring description(apply_markup_rules(t, "CAPITALIZE", field->name.text()));
            RETURN_IF_ERROR(t);
            set_language_variable(t, description_variable.text(), description.text());
        }
        RETURN_IF_ERROR(t);
    }
    if (name_fields) last_fields_naming = {t, language_generation(t)};

    c->reject_before_time = reject_time(t, c->reject_entries_before);
    RETURN_IF_ERROR(t);
    c->reject_after_time = reject_time(t, c->reject_entries_after);
    RETURN_IF_ERROR(t);
}

}  // namespace

void setup_log_date_time_formats(thread_struct* t) { setup_formats(t, true); }

void post_config_setup(thread_struct* t) {
    if (!is_main_task_state(t)) return;
    setup_xref_groups(t);
    RETURN_IF_ERROR(t);
    setup_log_date_time_formats(t);
    RETURN_IF_ERROR(t);

    globals_struct* g = t->globals;
    const auto track = task_request(g).cgi_variables.find(sstring("cgionly_track_individual_hosts"));
    if (track == task_request(g).cgi_variables.end() || track->second != "t") return;
    set_special_field_indices(t);
    RETURN_IF_ERROR(t);
    // Every host is kept as an item of its own.
    database_field_info* host = database_field_at(t, g->special_field_indices[special_field::host]);
    if (!host) return;
    host->suppressTop = 99;
    host->suppressBottom = 99;
    host->includeBottom = true;
}

void settle_settings(thread_struct* t) {
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    copy_interview_options(t);
    RETURN_IF_ERROR(t);
    derive_working_settings(t);
    RETURN_IF_ERROR(t);
}

void derive_working_settings(thread_struct* t) {
    setup_pie_chart_colors(t);
    RETURN_IF_ERROR(t);
    // The main task's post_config_setup names the log fields: with no language text changed since,
    // naming them again would find every name there.
    last_fields_naming = {};
    post_config_setup(t);
    RETURN_IF_ERROR(t);
    const bool named = last_fields_naming.t == t && last_fields_naming.generation == language_generation(t);
    setup_formats(t, !named);
    RETURN_IF_ERROR(t);
    reset_output_stream(t);
}

sstring action_of_word(const sstring& word) {
    for (const action_alias& a : action_aliases)
        if (word == a.alias) return a.action;
    return word;
}

void normalise_command_name(thread_struct* t) {
    config_struct* c = t->config;
    const sstring original = c->configuration_mode;
    const sstring action = action_of_word(original);
    const bool known = action.empty() || std::any_of(std::begin(action_names), std::end(action_names),
                                                     [&](const char* name) { return action == name; });
    if (!known) {
        RAISE(t, "{ERROR_CONFIG_MODE}", action);
        return;
    }
    if (action == original) return;
    apply_internal_words(t, {{"cm", action}}, "updating configuration_mode");
    RETURN_IF_ERROR(t);
}

bool pipeline_reading(const config_struct* c) { return pipeline_reading(c, processor_count()); }

bool pipeline_reading(const config_struct* c, int32_t processors) {
    if (!c->multithread_log_reading || !multithreading_enabled.load()) return false;
    const bool stated = c->log_parsing_threads != 0 || c->log_filtering_threads != 0 ||
                        c->database_feeding_threads != 0 || c->database_consolidating_threads != 0;
    return stated || processors >= 2;
}

int32_t counting_threads(const config_struct* c) {
    const int32_t processors = processor_count();
    return pipeline_reading(c, processors) ? pipeline_threads(c, processors).counting() : 1;
}

pipeline_thread_counts pipeline_threads(const config_struct* c) { return pipeline_threads(c, processor_count()); }

pipeline_thread_counts pipeline_threads(const config_struct* c, int32_t processors) {
    processors = std::max(1, processors);
    const int32_t workers = std::max(1, processors - 1);
    pipeline_thread_counts counts;
    counts.feeding = std::max(1, (workers + 1) / 2);
    counts.filter = std::max(1, (2 * (workers - counts.feeding) + 1) / 3);
    counts.parse = std::max(1, workers - counts.feeding - counts.filter);
    counts.consolidating = std::max(1, processors / 4);
    // More threads than processors only add buffers and files.
    const auto chosen = [processors](int32_t configured, int32_t automatic) {
        return configured == 0 ? automatic : std::clamp(configured, 1, processors);
    };
    counts.parse = chosen(c->log_parsing_threads, counts.parse);
    counts.filter = chosen(c->log_filtering_threads, counts.filter);
    counts.feeding = chosen(c->database_feeding_threads, counts.feeding);
    counts.consolidating = chosen(c->database_consolidating_threads, counts.consolidating);
    counts.final_merging = c->database_consolidating_threads == 0 ? processors : counts.consolidating;
    if (c->log_parsing_threads == 0 && c->log_filtering_threads == 0 && c->database_feeding_threads == 0) {
        counts.whole_entries = true;
        // The reader is light (a quarter of a processor on eight): it shares one with a worker
        // of its own. On two processors that is faster than one thread (one worker is not); on
        // four a fourth worker took 10-15% off the wall time for at most 2% more CPU, and a
        // fifth (more workers than processors) added 8% again.
        counts.parse = processors;
        counts.filter = counts.feeding = 0;
    }
    return counts;
}
