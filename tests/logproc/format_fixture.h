// A task with the built-in default configuration over a data directory of its own, for the
// tests of log formats, header lines, description strings and derived fields.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/default_config.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/option_table.h"
#include "config/post_config.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "logproc/collected_entries.h"
#include "logproc/log_entry.h"
#include "logproc/logproc_state.h"
#include "logproc/scan_log_formats.h"
#include "logproc/services.h"

// A data directory of its own, made the process's while the test runs.
struct data_directory {
    scratch_directory scratch;
    sstring saved = get_vorivirezirevav_dir();
    data_directory() {
        set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str()));
        forget_language_modules();
    }
    ~data_directory() {
        set_vorivirezirevav_dir(saved);
        forget_language_modules();
    }
    std::string formats(const std::string& name = "") const { return scratch / ("LogFormats/" + name); }
};

// A task over that directory with the built-in default configuration.
struct format_task {
    test_context ctx;
    thread_struct* t = ctx.t;
    format_task() {
        EXPECT_TRUE(define_all_options(t)) << error_message_text(t);
        load_default_config(t);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        copy_config_to_settings(t);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
    }
    // Back to the default configuration with nothing detected or collected; the list of
    // formats the task read stays.
    void start_again() {
        load_default_config(t);
        ASSERT_FALSE(t->error_flag) << error_message_text(t);
        copy_config_to_settings(t);
        ASSERT_FALSE(t->error_flag) << error_message_text(t);
        // The default views of the last format named its page field; that belongs to its task.
        t->globals->language_variables.erase(sstring("FIELD_NAME_PAGE"));
        logproc_task(t).matching_log_formats.reset();
        logproc_task(t).matching_syslog_formats.reset();
        free_collected_entries(t);
    }
    std::string error() {
        std::string text = t->error_flag ? std::string(error_message_text(t).view()) : "";
        clear_error(t);
        return text;
    }
    std::string list() {
        const sstring html = scan_log_formats(t, log_format_scan::list);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        return std::string(html.view());
    }
    std::vector<std::string> detect(const char* line) {
        autodetect_log_format(t, line);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        std::vector<std::string> names;
        if (auto& found = logproc_task(t).matching_log_formats)
            for (const sstring& name : *found) names.emplace_back(name.view());
        return names;
    }
    std::vector<std::string> detected_syslog() {
        std::vector<std::string> names;
        if (auto& found = logproc_task(t).matching_syslog_formats)
            for (const sstring& name : *found) names.emplace_back(name.view());
        return names;
    }
    // Loads the named format as the configuration page does.
    void apply(const char* display_name) {
        set_string_option(t, "log_file_format", 0, display_name);
        copy_config_to_settings(t);
        ASSERT_FALSE(t->error_flag) << error_message_text(t);
        apply_log_file_format(t);
    }
    // Settles the configuration as a run does before its first line.
    void ready_to_parse() {
        copy_config_to_settings(t);
        ASSERT_FALSE(t->error_flag) << error_message_text(t);
        setup_log_date_time_formats(t);
        ASSERT_FALSE(t->error_flag) << error_message_text(t);
        add_derived_log_fields(t);
        ASSERT_FALSE(t->error_flag) << error_message_text(t);
        build_log_field_index_map(t);
        log_fields_changed(t);
        prepare_log_entries(t);
    }
    std::string value(log_entry& entry, const char* name) {
        const int32_t n = find_log_field_index(t, name);
        if (n < 0) return "(no field " + std::string(name) + ")";
        std::string text = entry.get_log_field_value(t, n);
        EXPECT_FALSE(t->error_flag) << name << ": " << error_message_text(t);
        return text;
    }
};

