// Copying the option values into the working settings. Each step is a table of the options it
// reads, in order; a member named after an option takes that option's first value.
#include "config/post_config.h"

#include <cstring>
#include <span>
#include <vector>
#include <variant>

#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "config/get_from_config.h"
#include "control/services.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "report_parts/services.h"

namespace {
using C = config_struct;
using buffers = decltype(globals_struct::database_buffers);

// The smallest block in which log data is read.
constexpr int32_t minimum_log_block_size = 65536;

// Copies option values into typed settings, driven by tables rather than by code for each option.
// A row names an option, the kind that decides how it is read and converted, and the member that
// takes it; copy_rows walks a table and copy_one handles one row. copy_config_to_settings runs the
// four tables in a fixed order and sets settings_copied when all have succeeded. An error stays on
// the thread and ends the walk, while rows already copied keep their new values.
// copy_option_to_settings sends the rows of a single option down the same path.
enum class copy_kind : uint8_t {
    boolean,
    integer,
    permissions,
    size,
    text,
    color,             // values 0..2 as integers, the low byte of each
    light_vector,      // values 0..2 as integers, made doubles
    print_subitems,    // a boolean and a text
    log_block_size,    // an integer raised to the smallest block size
    verbose,           // a text converted to the output-type mask at the end of the step
    database_integer,  // into the task's database buffer settings
    database_size,
};

// `member` must hold the alternative that copy_one asks for under `kind`: on a mismatch std::get
// throws std::bad_variant_access at run time, and the compiler does not notice. An int32_t C::*
// serves integer, permissions and log_block_size alike. Kinds that write a fixed place, such as
// print_subitems, leave the member as std::monostate.
struct copy_row {
    const char* option;
    copy_kind kind;
    std::variant<std::monostate, bool C::*, int32_t C::*, double C::*, sstring C::*, rgb_color C::*,
                 int32_t buffers::*, double buffers::*>
        member;
};

// #m makes the member's name the option's name, so the two must be spelled alike. Renaming a
// member here also changes which option the row asks for.
#define BOOLEAN(m) copy_row{#m, copy_kind::boolean, &C::m}
#define INTEGER(m) copy_row{#m, copy_kind::integer, &C::m}
// The member type is the same as for INTEGER and the kind alone picks the getter, so using the
// wrong one of the two macros still compiles.
#define PERMISSIONS(m) copy_row{#m, copy_kind::permissions, &C::m}
#define SIZE(m) copy_row{#m, copy_kind::size, &C::m}
#define TEXT(m) copy_row{#m, copy_kind::text, &C::m}
#define COLOR(m) copy_row{#m, copy_kind::color, &C::m}
// The buffer settings name their members differently from the options, so both names are given:
// the option num_database_segments fills segment_count.
#define DATABASE_INTEGER(option, m) copy_row{option, copy_kind::database_integer, &buffers::m}
#define DATABASE_SIZE(option, m) copy_row{option, copy_kind::database_size, &buffers::m}

// Rows are read from top to bottom, and the first failure ends the step with the rows above it
// already copied. Values go to t->config, except those of the DATABASE_ rows, which go to
// t->globals->database_buffers.
const copy_row general_rows[] = {
    TEXT(vorivirezirevav_directory),
    TEXT(statistics_server_directory),
    TEXT(statistics_server_url),
    TEXT(server_hostname),
    INTEGER(max_resident_configurations),
    INTEGER(maximum_number_of_threads),
    INTEGER(automatically_update_when_older_than),
    BOOLEAN(safe_updates),
    BOOLEAN(never_look_up_ip_numbers),
    INTEGER(dns_timeout),
    INTEGER(log_entry_pool_size),
    INTEGER(temporary_files_lifespan),
    INTEGER(database_lock_wait_seconds),
    BOOLEAN(only_look_up_log_ip_numbers),
    TEXT(security_mode),
    TEXT(configuration_mode),
    BOOLEAN(use_multithreading),
    INTEGER(max_cpu_usage_percent),
    BOOLEAN(multithread_log_reading),
    INTEGER(log_parsing_threads),
    INTEGER(log_filtering_threads),
    INTEGER(database_feeding_threads),
    INTEGER(database_consolidating_threads),
    BOOLEAN(web_server),
    INTEGER(web_server_port),
    TEXT(trusted_hosts),
    TEXT(server_hostname_aliases),
    BOOLEAN(show_full_operating_system_details_in_errors),
    BOOLEAN(show_logo_in_administrative_header),
    TEXT(authentication_command_line),
    COLOR(administrative_bar_color),
    TEXT(cgi_directory),
    BOOLEAN(look_up_ip_numbers),
    TEXT(dns_server),
    TEXT(secondary_dns_server),
    BOOLEAN(use_tcp_for_dns),
    INTEGER(maximum_simultaneous_dns_lookups),
    BOOLEAN(look_up_ip_numbers_before_filtering),
    TEXT(ip_numbers_cache_file),
    TEXT(smtp_server_hostname),
    TEXT(return_address),
    TEXT(actions_email_address),
    TEXT(view_email_address),
    TEXT(view_to_send_by_email),
    TEXT(view_email_subject),
    TEXT(running_statistics_url),
    TEXT(logout_url),
    BOOLEAN(require_password),
    TEXT(config_view_statistics_password),
    TEXT(command_line_password),
    BOOLEAN(allow_viewers_to_rebuild),
    BOOLEAN(share_bar_box_images),
    PERMISSIONS(default_permissions),
    PERMISSIONS(database_file_permissions),
    PERMISSIONS(database_directory_permissions),
    PERMISSIONS(configuration_file_permissions),
    PERMISSIONS(configuration_directory_permissions),
    PERMISSIONS(temporary_config_file_permissions),
    PERMISSIONS(default_configuration_file_permissions),
    PERMISSIONS(password_file_permissions),
    PERMISSIONS(image_file_permissions),
    PERMISSIONS(image_directory_permissions),
    PERMISSIONS(server_directory_permissions),
    PERMISSIONS(vorivirezirevav_directory_permissions),
    TEXT(entry_name),
    TEXT(number_thousands_divider),
    TEXT(language_module_pathname),
    TEXT(support_email_address),
    TEXT(expanded_edit_limits_items),
    TEXT(expanded_session_paths),
    TEXT(master_process_id),
    TEXT(generate_html_to_directory),
    INTEGER(generate_html_click_depth),
    INTEGER(page_hits_link_cutoff),
    TEXT(config_name),
    TEXT(database_directory),
    TEXT(server_root),
    TEXT(write_accepted_entries_to_log),
    BOOLEAN(use_regular_expressions_for_log_source),
    BOOLEAN(process_log_source_subdirectories),
    BOOLEAN(server_side_include_mode),
    BOOLEAN(generate_image),
    TEXT(log_to_write_pathname),
    TEXT(write_log_entry_for_page),
    TEXT(help_on),
    TEXT(show_configuration_status),
    TEXT(interview),
    TEXT(interview_page),
    TEXT(read_from_config_file),
    TEXT(write_to_config_file),
    copy_row{"print_subitems", copy_kind::print_subitems, {}},
    DATABASE_INTEGER("database_access_chunk_size", access_chunk_size),
    INTEGER(database_freshness),
    INTEGER(hash_table_starting_size),
    INTEGER(hash_table_expansion_factor),
    INTEGER(hash_table_surplus_factor),
    DATABASE_INTEGER("num_database_segments", segment_count),
    DATABASE_SIZE("database_write_buffer_size", write_buffer_size),
    SIZE(maximum_visitor_memory_usage),
    DATABASE_SIZE("maximum_session_memory_usage", session_memory_limit),
    DATABASE_SIZE("database_disk_write_buffer_size", disk_write_buffer_size),
    DATABASE_INTEGER("database_read_cache_size", read_cache_size),
    TEXT(filters),
    TEXT(session_information_filters),
    TEXT(page_paths_page),
    copy_row{"log_block_size", copy_kind::log_block_size, &C::log_block_size},
    BOOLEAN(get_hits),
    BOOLEAN(hide_in_user_menu),
    BOOLEAN(show_docs_links_in_stats),
};

// These rows use just the boolean, integer and text kinds, which read an option's first value and
// store it without adjusting it.
const copy_row database_and_page_rows[] = {
    BOOLEAN(generate_bookmark),
    TEXT(apparent_statistics_root),
    BOOLEAN(count_hits),
    BOOLEAN(count_page_views),
    BOOLEAN(count_bandwidth),
    BOOLEAN(count_visitors),
    BOOLEAN(track_session_information),
    BOOLEAN(tally_hits_on_directories_only),
    BOOLEAN(omit_ip_numbers_from_host_hierarchy),
    INTEGER(session_timeout),
    INTEGER(max_session_duration),
    BOOLEAN(prompt_before_erasing_database),
    BOOLEAN(force_database_reload),
    BOOLEAN(allow_empty_log_source),
    BOOLEAN(place_view_menu_at_top),
    TEXT(active_category),
    TEXT(active_statistics_view),
    BOOLEAN(optimize),
    BOOLEAN(optimize_items),
    TEXT(page_header),
    TEXT(page_footer),
    TEXT(page_header_file),
    TEXT(page_footer_file),
    TEXT(page_frame_command),
    BOOLEAN(preprocess_headers_and_footers),
    TEXT(expire_database_data),
    TEXT(internal_scratch_option),
    BOOLEAN(show_full_instructions),
    BOOLEAN(show_hide_menus_affect_all_views),
    BOOLEAN(show_statistics_credit_in_information_banner),
    BOOLEAN(show_only_remote_user_configurations),
    TEXT(administrative_remote_user),
    INTEGER(ignore_last_points_for_equation),
    INTEGER(pie_chart_slice_minimum_degrees),
    TEXT(date_offset),
};

// light_direction_vector and verbose carry no member: copy_one writes the first to its fixed place
// and hands the second back as text. The place of verbose among the rows has no effect on the
// mask, which is worked out after the last row.
const copy_row log_format_rows[] = {
    BOOLEAN(generate_path_reference_icons),
    BOOLEAN(use_3d_graphs),
    BOOLEAN(compact_tables),
    INTEGER(max_pie_chart_slices),
    copy_row{"light_direction_vector", copy_kind::light_vector, {}},
    BOOLEAN(use_progress_bar),
    BOOLEAN(show_advanced_progress_info),
    INTEGER(progress_page_interval),
    copy_row{"verbose", copy_kind::verbose, {}},
    BOOLEAN(all_output_to_master_config),
    TEXT(log_field_separator),
    BOOLEAN(european_dates),
    BOOLEAN(treat_brackets_as_quotes),
    BOOLEAN(ignore_quotes),
    BOOLEAN(allow_newlines_inside_quotes),
    BOOLEAN(common_log_format),
    BOOLEAN(ignore_format_lines),
    BOOLEAN(parse_only_with_filters),
    INTEGER(collected_entry_lifespan),
    TEXT(log_file_format),
    TEXT(log_data_type),
    TEXT(detail_level),
    TEXT(log_file_format_regular_expression),
    TEXT(global_date_regular_expression),
    TEXT(default_log_date_year),
    TEXT(global_date_filename_regular_expression),
    TEXT(log_format_autodetect_regular_expression),
    TEXT(log_format_description_string),
    TEXT(apache_log_format_description_string),
};

// A COLOR row reads values 0, 1 and 2 of its option, so that option has to supply three integers;
// the other rows here read value 0 alone.
const copy_row graph_and_color_rows[] = {
    INTEGER(date_line_graph_height),
    INTEGER(date_bar_graph_height),
    INTEGER(date_line_graph_width),
    COLOR(date_line_graph_equation_line_color),
    COLOR(date_line_graph_background_color),
    COLOR(date_line_graph_outline_color),
    COLOR(date_line_graph_text_color),
    INTEGER(skip_log_entries),
    BOOLEAN(skip_processed_filenames_on_update),
    TEXT(reject_entries_before),
    TEXT(reject_entries_after),
    INTEGER(skip_first_log_entries),
    BOOLEAN(filter_before_skipping),
    BOOLEAN(use_tables_for_legend_squares),
    BOOLEAN(use_tables_for_table_bars),
    BOOLEAN(make_graph_bars_clickable),
    BOOLEAN(stretch_bar_unit),
    INTEGER(pie_chart_height),
    INTEGER(pie_chart_width),
    INTEGER(pie_chart_depth),
    INTEGER(calendar_month_columns),
    INTEGER(first_day_of_week),
    INTEGER(max_table_bar_length),
    INTEGER(table_bar_height),
    INTEGER(max_table_item_length),
    INTEGER(max_table_item_rows),
    INTEGER(expand_paths_greater_than),
    TEXT(bar_unit_image),
    TEXT(left_bar_cap_image),
    TEXT(right_bar_cap_image),
    TEXT(hidden_views_url),
    // Read by the bandwidth percentile of the date graphs; copied here so that a run reads it
    // whether or not the configuration text names it.
    INTEGER(sample_time_units),
    COLOR(statistics_page_background_color),
    COLOR(view_sidebar_background_color),
    COLOR(bar_top_color),
    COLOR(bar_middle_color),
    COLOR(bar_bottom_color),
    COLOR(html_table_bar_color),
    COLOR(page_views_table_bar_color),
    COLOR(bandwidth_table_bar_color),
    COLOR(visitors_table_bar_color),
    COLOR(sessions_information_color),
};

#undef BOOLEAN
#undef INTEGER
#undef PERMISSIONS
#undef SIZE
#undef TEXT
#undef COLOR
#undef DATABASE_INTEGER
#undef DATABASE_SIZE

// Reads one row's option into its member; false after an error (trace extended).
bool copy_one(thread_struct* t, const copy_row& row, sstring& verbose_text) {
    // Both t->config and t->globals must be set before a copy starts, since the database kinds
    // write through the second.
    config_struct* c = t->config;
    const char* name = row.option;
    // Each case that writes a setting reads into locals first and tests for an error before it
    // stores, so a failed read leaves the old value in place. The getters return plain values,
    // which means a failure shows on t and not in the result.
    switch (row.kind) {
        case copy_kind::boolean: {
            bool v = get_boolean_option(t, name, 0);
            RETURN_IF_ERROR(t, false);
            c->*std::get<bool C::*>(row.member) = v;
            break;
        }
        case copy_kind::integer:
        case copy_kind::log_block_size: {
            int32_t v = get_integer_option(t, name, 0);
            RETURN_IF_ERROR(t, false);
            // A value of 1000 becomes 65536, as does zero or a negative one, while 100000 is kept.
            // The plain integer kind shares this code but has no lower bound.
            if (row.kind == copy_kind::log_block_size && v < minimum_log_block_size) v = minimum_log_block_size;
            c->*std::get<int32_t C::*>(row.member) = v;
            break;
        }
        case copy_kind::permissions: {
            int32_t v = get_permissions_option(t, name, 0);
            RETURN_IF_ERROR(t, false);
            c->*std::get<int32_t C::*>(row.member) = v;
            break;
        }
        case copy_kind::size: {
            // Sizes are held as doubles because they can exceed int32_t: 4294967296 bytes is past
            // its largest value, 2147483647, yet a double holds it exactly.
            double v = get_size_option(t, name, 0);
            RETURN_IF_ERROR(t, false);
            c->*std::get<double C::*>(row.member) = v;
            break;
        }
        case copy_kind::text: {
            const char* v = get_string_option(t, name, 0);
            RETURN_IF_ERROR(t, false);
            c->*std::get<sstring C::*>(row.member) = v;
            break;
        }
        case copy_kind::color: {
            // All three parts are read before the colour is touched, so a failure on the second or
            // third does not leave a mix of old and new parts.
            int32_t part[3];
            for (int i = 0; i < 3; ++i) {
                part[i] = get_integer_option(t, name, i);
                RETURN_IF_ERROR(t, false);
            }
            rgb_color& color = c->*std::get<rgb_color C::*>(row.member);
            // Just the low byte is kept, so out-of-range values wrap instead of being clamped: 256
            // becomes 0, 300 becomes 44 and -1 becomes 255.
            color.red = static_cast<uint8_t>(part[0] & 0xff);
            color.green = static_cast<uint8_t>(part[1] & 0xff);
            color.blue = static_cast<uint8_t>(part[2] & 0xff);
            break;
        }
        case copy_kind::light_vector: {
            // The option holds integers, but scaling the vector yields fractions, so the parts are
            // doubles from the start.
            double part[3];
            for (int i = 0; i < 3; ++i) {
                part[i] = get_integer_option(t, name, i);
                RETURN_IF_ERROR(t, false);
            }
            // Scaled here, where every copy of the settings gets it: views made when a page is
            // shown shade with it before the pie colours are set up.
            normalize_vector3(part[0], part[1], part[2]);
            c->light_direction_vector = {part[0], part[1], part[2]};
            break;
        }
        case copy_kind::print_subitems: {
            // Value 0 is the switch and value 1 the field. Both are read before either is stored,
            // so a failure on the second cannot pair a new switch with the old field.
            bool on = get_boolean_option(t, name, 0);
            RETURN_IF_ERROR(t, false);
            const char* field = get_string_option(t, name, 1);
            RETURN_IF_ERROR(t, false);
            c->print_subitems.on = on;
            c->print_subitems.field = field;
            break;
        }
        case copy_kind::verbose: {
            // Assigned before the error test, unlike the settings, because this is the caller's
            // local text: after a failure copy_rows returns without using it.
            verbose_text = get_string_option(t, name, 0);
            RETURN_IF_ERROR(t, false);
            break;
        }
        case copy_kind::database_integer: {
            int32_t v = get_integer_option(t, name, 0);
            RETURN_IF_ERROR(t, false);
            // This bypasses the config_struct. The value lands in the globals that t points to, so
            // whatever shares them sees the change at once, even if a later row fails.
            t->globals->database_buffers.*std::get<int32_t buffers::*>(row.member) = v;
            break;
        }
        case copy_kind::database_size: {
            double v = get_size_option(t, name, 0);
            RETURN_IF_ERROR(t, false);
            t->globals->database_buffers.*std::get<double buffers::*>(row.member) = v;
            break;
        }
    }
    return true;
}

// Copies the rows in order, stopping at the first error; a `verbose` row is converted last.
bool copy_rows(thread_struct* t, std::span<const copy_row> rows) {
    sstring verbose_text;
    // A flag is needed because the text itself may be empty. Without it, a table that has no
    // verbose row would replace the mask with one made from an empty text.
    bool has_verbose = false;
    for (const copy_row& row : rows) {
        if (!copy_one(t, row, verbose_text)) {
            TRACE_ERROR(t);
            // Leaves before the conversion below, so a failure in any row keeps the old mask, even
            // when the verbose row had been read.
            return false;
        }
        has_verbose = has_verbose || row.kind == copy_kind::verbose;
    }
    if (has_verbose) {
        uint32_t mask = verbose_mask(t, verbose_text.text());
        RETURN_IF_ERROR(t, false);  // the mask stays as it was
        t->config->output_type_mask = mask;
    }
    return true;
}
}  // namespace

// Like the other steps, this returns nothing: a failure is left on t, and the caller has to test
// for it there.
void copy_general_settings(thread_struct* t) {
    if (!copy_rows(t, general_rows)) return;
    // A form that carried log-source passwords has remade the sources: give them their flags.
    auto passwords = task_request(t).cgi_variables.find(sstring("cgionly_passwords"));
    // A missing variable and one with an empty value are treated alike, and the flags are then
    // left alone. The comparison with end() has to come first, since the iterator may not be
    // followed otherwise.
    if (passwords != task_request(t).cgi_variables.end() && !passwords->second.empty()) {
        // Placed after the rows, so it runs with the general settings already copied and is not
        // reached when one of them failed.
        apply_log_source_flags(t);
        RETURN_IF_ERROR(t);
    }
}

// The result of copy_rows can be dropped because the error also stays on t, where
// copy_config_to_settings looks for it.
void copy_database_and_page_settings(thread_struct* t) { copy_rows(t, database_and_page_rows); }

// Of the four steps this is the one that sets output_type_mask, through its verbose row.
void copy_log_format_settings(thread_struct* t) { copy_rows(t, log_format_rows); }

// Failure is per row, not per step: if the second part of a colour cannot be read, that colour is
// unchanged but the settings above it are already replaced.
void copy_graph_and_color_settings(thread_struct* t) { copy_rows(t, graph_and_color_rows); }

void copy_config_to_settings(thread_struct* t) {
    // Cleared first, so that a failure halfway does not leave the flag of an earlier complete copy
    // standing over a mixture of old and new values.
    t->config->settings_copied = false;
    // The error test after each step is needed because the steps return nothing. If one were left
    // out, the next step would start with the error still pending, and its first row would stop at
    // it after a read.
    copy_general_settings(t);
    RETURN_IF_ERROR(t);
    copy_database_and_page_settings(t);
    RETURN_IF_ERROR(t);
    copy_log_format_settings(t);
    RETURN_IF_ERROR(t);
    copy_graph_and_color_settings(t);
    RETURN_IF_ERROR(t);
    // Reached when all four steps have succeeded. After a failure nothing is rolled back, so this
    // flag is what tells complete settings from partly copied ones.
    t->config->settings_copied = true;
}

// The name must be the full option name in exact case, as a shortcut matches no row. For a name
// that is in none of the tables the list stays empty and nothing is copied, without an error.
// settings_copied is left as it is, and the log-source flags that copy_general_settings may apply
// are not touched.
void copy_option_to_settings(thread_struct* t, const char* long_name) {
    // Rows are collected and then handed to copy_rows, not passed to copy_one directly, because
    // the verbose text becomes a mask in copy_rows and would otherwise be lost.
    std::vector<copy_row> rows;
    // The search goes on after a match, so an option listed in several rows reaches each of its
    // members. A new table has to be added here as well as to copy_config_to_settings, or a change
    // to one of its options alone would have no effect on the settings.
    for (std::span<const copy_row> table :
         {std::span<const copy_row>(general_rows), std::span<const copy_row>(database_and_page_rows),
          std::span<const copy_row>(log_format_rows), std::span<const copy_row>(graph_and_color_rows)})
        for (const copy_row& row : table)
            if (std::strcmp(row.option, long_name) == 0) rows.push_back(row);
    // An error is left on t for the caller, as in the full copy.
    copy_rows(t, rows);
}
