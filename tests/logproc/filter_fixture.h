// A configuration with the fields of the common log format, ready to run log filters on its
// lines, and helpers to build filters from their attributes or from configuration text.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "config/config_types.h"
#include "config/default_config.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/log_field_info.h"
#include "config/read_config_file.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "config/derived_fields.h"
#include "logproc/entry_rules.h"
#include "logproc/log_date_time.h"
#include "logproc/log_entry.h"
#include "logproc/log_filter.h"
#include "logproc/log_filter_run.h"
#include "logproc/logproc_state.h"
#include "logproc/services.h"

struct filter_fixture {
    test_context ctx;
    thread_struct* t = ctx.t;

    filter_fixture() {
        EXPECT_TRUE(define_all_options(t)) << error_message_text(t);
        load_default_config(t);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        // The fields of this log alone.
        clear_log_fields(t);
        clear_log_filter_list(t, false);
        clear_log_filter_list(t, true);
        const struct {
            const char *name, *type;
            int32_t index, subindex;
        } specs[] = {{"hostname", "host", 1, 0},     {"ident", "flat", 2, 0},     {"authuser", "flat", 3, 0},
                     {"date_time", "date/time", 4, 0}, {"method", "flat", 5, 1},    {"page", "page", 5, 2},
                     {"protocol", "flat", 5, 3},     {"server_response", "response", 6, 0},
                     {"bytes", "size", 7, 0}};
        for (const auto& f : specs) {
            auto field = std::make_unique<log_field_info>(&ctx.globals, &ctx.config);
            field->set_log_field(f.name, f.type, f.index, f.subindex, "/", true, true, false, false);
            append_log_field(t, std::move(field));
        }
    }
    // Settles the fields as a run does before its first line (the log's own fields only).
    void ready() {
        ctx.config.treat_brackets_as_quotes = true;
        ctx.config.common_log_format = true;
        ctx.config.ignore_quotes = false;
        ctx.config.log_field_separator = "";
        ctx.config.log_file_format_regular_expression = "";
        ctx.config.log_date_format_code = log_date_format_code("dd/mmm/yyyy:hh:mm:ss");
        ctx.config.log_time_format_code = log_time_format_code("dd/mmm/yyyy:hh:mm:ss");
        // The roles of the fields (the derived fields themselves are left out).
        ctx.globals.reset_field_type_codes();
        ctx.globals.field_type_codes[log_field_role::host] = 0;
        ctx.globals.field_type_codes[log_field_role::date_time] = 3;
        ctx.globals.field_type_codes[log_field_role::page] = 5;
        ctx.globals.field_type_codes[log_field_role::server_response] = 7;
        ctx.globals.field_type_codes[log_field_role::size] = 8;
        ctx.globals.date_time_computed = false;
        build_log_field_index_map(t);
        prepare_log_entries(t);
    }
    // A filter of the given attributes (key, value), appended to a list.
    log_filter* add(std::initializer_list<std::pair<filter_attribute, const char*>> attributes, bool parsing = false) {
        auto filter = log_filter_construct();
        for (const auto& [key, value] : attributes) filter->attributes[key] = value;
        log_filter* made = filter.get();
        append_log_filter(t, std::move(filter), parsing);
        return made;
    }
    // A common-log line with these values.
    static std::string line(const std::string& host, const std::string& page, const std::string& status = "200",
                            const std::string& date = "10/Oct/2000:13:55:36") {
        return host + " - - [" + date + " -0700] \"GET " + page + " HTTP/1.0\" " + status + " 2326";
    }
    std::unique_ptr<log_entry> entry(const std::string& text) {
        auto made = std::make_unique<log_entry>(t);
        made->set_log_entry_line(t, text);
        return made;
    }
    std::string value(log_entry& e, const char* name) {
        const int32_t n = find_log_field_index(t, name);
        EXPECT_GE(n, 0) << name;
        std::string text = e.get_log_field_value(t, n);
        EXPECT_FALSE(t->error_flag) << name << ": " << error_message_text(t);
        return text;
    }
    // The pending error's message ("" when none); the error is cleared.
    std::string take_error() {
        if (!t->error_flag) return "";
        std::string message(error_message_text(t).view());
        clear_error(t);
        return message;
    }
    std::string parse(const std::string& text, config_mode mode = CONFIG_MODE_FILE) {
        parse_config_cstring(t, text.c_str(), "(test)", mode);
        return take_error();
    }
};

// The data directory of a test, made the process's while it lives.
struct data_directory_guard {
    scratch_directory scratch;
    sstring saved = get_vorivirezirevav_dir();
    data_directory_guard() {
        set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str()));
        for (const char* d : {"Configs", "Bookmarks", "RewriteRules"}) std::filesystem::create_directory(scratch / d);
    }
    ~data_directory_guard() { set_vorivirezirevav_dir(saved); }
};
