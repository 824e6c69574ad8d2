// A context with log fields and database fields of the same names, and their item tables.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/database_field_info.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "core/error_trace.h"
#include "core/test_context.h"
#include "database/services.h"

struct field_spec {
    const char* name;
    const char* type;
    int32_t suppress_bottom = 0;
    const char* dividers = "/?";
    bool left_to_right = true;
};

using field_list = std::vector<field_spec>;

struct field_fixture {
    test_context ctx;
    thread_struct* t = ctx.t;

    // Adds a log field and a database field for each spec, in order, and makes the item tables.
    explicit field_fixture(const std::vector<field_spec>& fields = {}) {
        for (const field_spec& spec : fields) add_field(spec);
        if (!fields.empty()) {
            init_items(t);
            EXPECT_FALSE(t->error_flag) << error_message_text(t);
        }
    }

    void add_field(const field_spec& spec) {
        auto log_field = std::make_unique<log_field_info>(&ctx.globals, &ctx.config);
        log_field->set_log_field(spec.name, spec.type, 0, 0, spec.dividers, spec.left_to_right, true, false, false);
        append_log_field(t, std::move(log_field));
        auto database_field = std::make_unique<database_field_info>(&ctx.globals, &ctx.config);
        database_field->name = spec.name;
        database_field->suppressBottom = spec.suppress_bottom;
        append_database_field(t, std::move(database_field));
    }

    int32_t item(int32_t field, const char* text) { return item_number(t, field, text); }

    // The raw message of the pending error (the token as raised, "" when none); clears it.
    std::string take_error() {
        std::string raised = t->error_flag ? t->error_stream.str() : std::string();
        clear_error(t);
        return raised;
    }
    std::string param(int n) { return std::string(get_language_variable(t, ("PARAM" + std::to_string(n)).c_str()).view()); }
};

