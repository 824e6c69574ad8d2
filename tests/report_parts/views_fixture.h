// A task with every option and the built-in defaults, a set of log fields and database fields on
// them (page, date/time, host, referrer, browser, size...), their roles recorded and, on request,
// their item tables made (the database counts as open).
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/default_config.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/config_types.h"
#include "config/option_table.h"
#include "config/post_config.h"
#include "config/read_config_file.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/scratch_directory.h"
#include "core/process_values.h"
#include "core/test_context.h"
#include "database/services.h"
#include "report_pages/report_pages_state.h"

struct views_fixture {
    // The test's own data directory, put back afterwards.
    struct data_directory_guard {
        scratch_directory scratch;
        sstring saved = get_vorivirezirevav_dir();
        data_directory_guard() { set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str())); }
        ~data_directory_guard() { set_vorivirezirevav_dir(saved); }
    } data;
    test_context ctx;
    thread_struct* t = ctx.t;
    config_struct& config = ctx.config;
    globals_struct& globals = ctx.globals;

    // The usual web log fields; database fields of the given names.
    explicit views_fixture(std::initializer_list<const char*> database_fields = {}, bool open = true) {
        EXPECT_TRUE(define_all_options(t)) << error_message_text(t);
        EXPECT_TRUE(load_default_config(t)) << error_message_text(t);
        copy_config_to_settings(t);
        for (auto [name, type] : {std::pair{"page", "page"}, {"date", "date"}, {"time", "time"}, {"hostname", "host"},
                                  {"referrer", "url"}, {"agent", "agent"}, {"bytes", "size"}, {"status", "response"},
                                  {"visitor id", "visitorid"}, {"country code", "flat"}})
            add_log_field(name, type);
        add_derived_log_fields(t);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        for (const char* name : database_fields) add_database_field(name);
        set_special_field_indices(t);
        if (open && database_fields.size() > 0) init_items(t);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        counting(true, true, false, false);
        set_options("tsi f");
        // Pictures a page names are written here, not into the working directory.
        globals.report_pages->image_directory = sstring((data.scratch.path + "/").c_str());
    }
    void add_log_field(const char* name, const char* type) {
        auto field = std::make_unique<log_field_info>(&globals, &config);
        field->set_log_field(name, type, 1, 0, "/", true, true, false, false);
        append_log_field(t, std::move(field));
    }
    void add_database_field(const char* name) {
        auto field = std::make_unique<database_field_info>(&globals, &config);
        field->name = name;
        append_database_field(t, std::move(field));
    }
    // What the configuration counts (the working settings).
    void counting(bool hits, bool page_views, bool bandwidth, bool visitors) {
        set_options(std::string("ch ") + (hits ? "t" : "f") + " cpv " + (page_views ? "t" : "f") + " cb " +
                    (bandwidth ? "t" : "f") + " cv " + (visitors ? "t" : "f"));
    }
    // Option words read as the program's own text, and the working settings copied.
    void set_options(const std::string& words) {
        parse_config_cstring(t, words.c_str(), "(test)", CONFIG_MODE_INTERNAL);
        copy_config_to_settings(t);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
    }
    // The raw token of the pending error ("" when none); clears it.
    std::string take_error() {
        std::string raised = t->error_flag ? t->error_stream.str() : std::string();
        clear_error(t);
        return raised;
    }
};
