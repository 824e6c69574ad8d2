// The per-configuration record: the option table as read from configuration text, the working
// settings copied from it (post_config.h), the derived settings and the lists that
// configuration text fills. Every context of a task points at the same record.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/core_settings.h"
#include "core/rgb_color.h"
#include "core/sstring.h"

struct thread_struct;
class config_option;
struct page_descriptor;
struct log_field_info;
struct log_filter;
struct log_source_info;
struct seen_data;
struct view;
struct statistics_font_table;

struct direction_vector {
    double x = 0, y = 0, z = 0;
};

// An object of another subsystem owned by the record: its creator supplies the deleter, so the
// record can release it without knowing the type.
template <class T>
using owned_object = std::unique_ptr<T, void (*)(T*)>;

using option_list = std::vector<std::unique_ptr<config_option>>;

// The settings the runtime reads are its core_settings part.
struct config_struct : core_settings {
    config_struct();   // config_struct_init
    ~config_struct();  // config_struct_destroy
    config_struct(const config_struct&) = delete;
    config_struct& operator=(const config_struct&) = delete;

    // The working settings equal the option values; cleared by every change of an option value.
    bool settings_copied = false;
    // A section of the text being parsed was in the version-5 layout; left to the first parse.
    bool version5_conversion_pending = false;
    // The text being parsed redefined the log fields, database fields, filters or cross-reference
    // groups, or read views of its own: at its end the default views are made unless it did both.
    bool definitions_redefined = false, views_read = false;

    int32_t max_resident_configurations = 0, maximum_number_of_threads = 0, automatically_update_when_older_than = 0;
    bool safe_updates = false;
    sstring ip_numbers_cache_file, smtp_server_hostname, return_address, actions_email_address, view_email_address,
        view_to_send_by_email, view_email_subject, logout_url;
    bool server_side_include_mode = false;
    sstring log_to_write_pathname, write_log_entry_for_page;
    bool generate_image = false;
    sstring config_name;
    bool look_up_ip_numbers = false;
    sstring dns_server, secondary_dns_server;
    bool use_tcp_for_dns = false;
    int32_t maximum_simultaneous_dns_lookups = 0;
    bool look_up_ip_numbers_before_filtering = false;
    int32_t dns_timeout = 0, log_entry_pool_size = 0;
    bool never_look_up_ip_numbers = false, only_look_up_log_ip_numbers = false, use_3d_graphs = false;
    direction_vector light_direction_vector;
    int32_t temporary_files_lifespan = 0;
    // How long a run waits for another run's database lock; 0: as long as it takes.
    int32_t database_lock_wait_seconds = 0;
    // Made on first use and released by the views code (report_parts/view.h).
    owned_object<std::vector<std::unique_ptr<view>>> views{nullptr, nullptr};
    // The measures counted (bits of the report parts' own) when the views were made as the
    // default set; -1 when they came from view text.
    int32_t default_views_counts = -1;
    // Made on first use and released by the report fonts code (report_parts/statistics_fonts.h).
    owned_object<statistics_font_table> statistics_fonts{nullptr, nullptr};
    bool web_server = false;
    sstring trusted_hosts, authentication_command_line;
    sstring server_hostname_aliases;  // more names the web server answers to, blank-separated
    bool show_full_operating_system_details_in_errors = false, show_logo_in_administrative_header = false;
    rgb_color administrative_bar_color;
    sstring log_field_separator;
    bool european_dates = false, parse_only_with_filters = false;
    int32_t collected_entry_lifespan = 0;
    bool share_bar_box_images = false;
    sstring language_module_pathname, support_email_address, expire_database_data, expanded_edit_limits_items, expanded_session_paths, master_process_id,
        generate_html_to_directory;
    int32_t generate_html_click_depth = 0, page_hits_link_cutoff = 0;
    bool require_password = false;
    sstring config_view_statistics_password, command_line_password;
    bool allow_viewers_to_rebuild = false;
    sstring database_directory;
    double maximum_visitor_memory_usage = 0;

    // Unix permission bits (default_permissions is the runtime's, core_settings). They start as
    // the options' defaults: a file or directory made before a configuration is read is never
    // writable by every user.
    int32_t database_file_permissions = 0644, database_directory_permissions = 01755,
            configuration_file_permissions = 0644, default_configuration_file_permissions = 0644,
            password_file_permissions = 0600, image_file_permissions = 0644, image_directory_permissions = 0755,
            server_directory_permissions = 0755;

    struct {
        bool on = false;  // first value
        sstring field;    // second value
    } print_subitems;
    sstring help_on, show_configuration_status;
    // The report filters of the current page, parsed from `filters`.
    owned_object<page_descriptor> report_page_descriptor{nullptr, nullptr};
    sstring filters, session_information_filters, page_paths_page;
    bool get_hits = false;
    sstring interview_page, interview;
    bool count_hits = false, count_page_views = false, count_bandwidth = false, count_visitors = false,
         track_session_information = false, tally_hits_on_directories_only = false,
         omit_ip_numbers_from_host_hierarchy = false;
    int32_t session_timeout = 0, max_session_duration = 0, database_freshness = 0;
    bool prompt_before_erasing_database = false, force_database_reload = false, allow_empty_log_source = false;
    sstring apparent_statistics_root;
    // The apparent roots of all reports, parsed from `apparent_statistics_root`.
    owned_object<page_descriptor> root_page_descriptor{nullptr, nullptr};
    int32_t hash_table_starting_size = 0, hash_table_surplus_factor = 0, hash_table_expansion_factor = 0,
            log_block_size = 0;
    bool hide_in_user_menu = false, show_docs_links_in_stats = false, generate_bookmark = false;
    sstring reject_entries_before;
    int64_t reject_before_time = 0;  // seconds since 1970
    sstring reject_entries_after;
    int64_t reject_after_time = 0;
    sstring read_from_config_file, write_to_config_file;
    int32_t skip_first_log_entries = 0;
    bool filter_before_skipping = false, skip_processed_filenames_on_update = false;
    bool compact_tables = false;
    int32_t progress_page_interval = 0;
    bool use_progress_bar = false, show_advanced_progress_info = false, use_multithreading = false;
    int32_t max_cpu_usage_percent = 0;
    bool multithread_log_reading = false;
    int32_t log_parsing_threads = 0, log_filtering_threads = 0, database_feeding_threads = 0,
            database_consolidating_threads = 0;
    bool generate_path_reference_icons = false, show_full_instructions = false,
         show_hide_menus_affect_all_views = false;
    sstring page_header, page_footer, page_header_file, page_footer_file, page_frame_command;
    bool preprocess_headers_and_footers = false, optimize = false, optimize_items = false;
    int32_t calendar_month_columns = 0, first_day_of_week = 0, max_table_item_length = 0, max_table_item_rows = 0,
            expand_paths_greater_than = 0, max_table_bar_length = 0, table_bar_height = 0;
    sstring bar_unit_image, left_bar_cap_image, right_bar_cap_image, hidden_views_url;
    rgb_color statistics_page_background_color, view_sidebar_background_color, bar_top_color, bar_middle_color,
        bar_bottom_color, html_table_bar_color, page_views_table_bar_color, bandwidth_table_bar_color,
        visitors_table_bar_color, sessions_information_color;
    bool place_view_menu_at_top = false;
    sstring active_category, active_statistics_view;
    bool show_statistics_credit_in_information_banner = false, show_only_remote_user_configurations = false;
    sstring administrative_remote_user;
    int32_t pie_chart_width = 0, pie_chart_height = 0, pie_chart_depth = 0, pie_chart_slice_minimum_degrees = 0;
    bool use_tables_for_legend_squares = false, use_tables_for_table_bars = false, make_graph_bars_clickable = false,
         stretch_bar_unit = false;
    int32_t ignore_last_points_for_equation = 0, date_line_graph_width = 0, date_line_graph_height = 0,
            date_bar_graph_height = 0;
    int32_t sample_time_units = 0;  // date/time buckets per sample of the 95th percentile
    rgb_color date_line_graph_outline_color, date_line_graph_equation_line_color, date_line_graph_background_color,
        date_line_graph_text_color;
    sstring date_offset;
    // -1 until the log processing computes it from `date_offset`.
    int32_t date_offset_seconds = -1;
    bool use_regular_expressions_for_log_source = false, process_log_source_subdirectories = false;
    sstring write_accepted_entries_to_log, server_root, vorivirezirevav_directory;
    sstring statistics_server_directory;
    sstring derived_statistics_server_directory;
    sstring derived_statistics_server_url;
    sstring security_mode;
    std::vector<owned_object<log_field_info>> log_fields;
    sstring log_file_format, log_data_type, log_file_format_regular_expression,
        log_format_autodetect_regular_expression, log_format_description_string,
        apache_log_format_description_string, detail_level;
    int32_t log_date_format_code = 0, log_time_format_code = 0;
    sstring global_date_regular_expression, global_date_filename_regular_expression, default_log_date_year;
    bool ignore_quotes = false, treat_brackets_as_quotes = false, allow_newlines_inside_quotes = false,
         common_log_format = false, ignore_format_lines = false;
    owned_object<seen_data> seen_data_table{nullptr, nullptr};
    int32_t max_pie_chart_slices = 0;
    uint8_t* pie_chart_colors = nullptr;  // from the allocation layer; replaced each time it is built
    std::vector<owned_object<log_filter>> log_filters;
    std::vector<owned_object<log_filter>> log_parsing_filters;
    // Null until define_all_options makes it; lookups scan it from the start.
    std::unique_ptr<option_list> option_table;
    std::vector<owned_object<log_source_info>> log_sources;
};

// Releases the task's database root-item array (when the task owns its database state) and the
// word pieces of the request.
void free_globals_caches(thread_struct* t);
