// A small database built in memory for the report elements: a date/time field, a search-phrase
// field, a visitor field and a size field, counted as the log processing counts its entries.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/derived_fields.h"
#include "core/output.h"
#include "database/add_entry.h"
#include "database/consolidation.h"
#include "database/page_descriptor.h"
#include "database/storage_fixture.h"

enum dated_field : int32_t { date_field, phrase_field, visitor_field, size_field };

struct dated_entry : counted_entry {
    std::vector<std::string> values;
    explicit dated_entry(std::vector<std::string> v) : values(std::move(v)) {}
    const char* database_field_value(thread_struct*, int32_t field) override { return values.at(field).c_str(); }
    const char* log_field_value(thread_struct*, int32_t field) override { return values.at(field).c_str(); }
    int64_t date_time(thread_struct*) override { return 0; }
};

struct dated_database : storage_fixture {
    page_buffer page{t, 1000};

    // with_phrases false leaves the search-phrase field without its role.
    explicit dated_database(bool with_phrases = true)
        : storage_fixture({{"date/time", "date/time"}, {"search phrase", "flat"}, {"visitor", "flat"}, {"size", "flat"}},
                          {{date_field, visitor_field}, {phrase_field}, {date_field, phrase_field}}) {
        globals_struct& g = f.ctx.globals;
        g.special_field_indices[special_field::date_time] = date_field;
        g.special_field_indices[special_field::search_phrase] = with_phrases ? phrase_field : -1;
        g.special_field_indices[special_field::visitor_id] = visitor_field;
        g.field_type_codes[log_field_role::size] = size_field;
        config_struct& c = f.ctx.config;
        c.count_hits = c.count_page_views = c.count_bandwidth = c.count_visitors = true;
        g.current_page_buffer = &page;
    }
    ~dated_database() { f.ctx.globals.current_page_buffer = nullptr; }

    // Adds `hits` entries at the date/time ("dd/Mon/yyyy hh:mm:ss"), each of `bytes`.
    void add(const char* when, int hits = 1, const char* phrase = "(no search phrase)", uint64_t bytes = 100,
             const char* visitor = "v1") {
        for (int i = 0; i < hits; ++i) {
            dated_entry entry({when, phrase, visitor, std::to_string(bytes)});
            add_entry_hits(t, entry, true, filter_outcome::accept_as_page_view);
            ASSERT_FALSE(t->error_flag) << error();
        }
    }
    // Writes what was added into the database files that tallies read.
    void finish() {
        write_database_files(t, false);
        ASSERT_FALSE(t->error_flag) << error();
    }

    using descriptor_ptr = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;
    // A descriptor of all data, or with the date/time field limited to that item text.
    descriptor_ptr descriptor(const char* date_item = nullptr) {
        descriptor_ptr d(init_page_descriptor_ctx(t, 4), free_page_descriptor);
        if (date_item) {
            EXPECT_TRUE(item_exists(t, date_field, date_item)) << date_item;
            const std::string limit = "*" + std::to_string(item_number(t, date_field, date_item));
            set_page_descriptor_limit_text(t, d.get(), date_field, limit.c_str());
        }
        return d;
    }

    std::string take_page() {
        std::string text(page.text(), page.length());
        page.free();
        return text;
    }
};
