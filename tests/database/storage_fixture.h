// A context with database fields, cross-reference groups and a database directory in a scratch
// directory, for the tests of segments, buffer files, adding entries and the directory files.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/field_fixture.h"
#include "core/error_trace.h"
#include "core/scratch_directory.h"
#include "database/database_segment.h"
#include "database/database_state.h"

struct storage_fixture {
    scratch_directory scratch;
    field_fixture f;
    thread_struct* t = f.t;
    database_state* state = f.ctx.globals.database;
    std::string directory = scratch / "db";

    // Fields as in field_fixture; each group lists field numbers.
    storage_fixture(const std::vector<field_spec>& fields, const std::vector<std::vector<int32_t>>& groups,
                    int32_t segments = 1)
        : f(fields) {
        config_struct& c = f.ctx.config;
        c.hash_table_surplus_factor = 2;
        c.hash_table_expansion_factor = 2;
        c.count_hits = c.count_page_views = true;
        c.maximum_visitor_memory_usage = 1e6;
        state->directory = sstring(std::string_view(directory + "/"));
        state->segment_count = segments;
        f.ctx.globals.database_buffers.segment_count = segments;
        state->write_buffer_size = 1e7;
        for (const auto& group : groups) {
            xref_group made;
            made.fields = group;
            state->xref_groups.push_back(made);
        }
        for (size_t g = 0; g < groups.size(); ++g)
            std::filesystem::create_directories(directory + "/hits_xrefgroup" + std::to_string(g));
        std::filesystem::create_directories(directory + "/RawSessionData");
    }

    std::string group_path(int group) const { return directory + "/hits_xrefgroup" + std::to_string(group); }

    std::string error() { return f.take_error(); }
};
