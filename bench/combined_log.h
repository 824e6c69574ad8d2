// What the log-processing benchmarks share: combined-log lines (from the file named by
// VANTREL_BENCH_LOG, else a small sample repeated) and the configuration of the combined
// log's eleven fields.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/log_field_info.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "logproc/logproc_state.h"
#include "logproc/services.h"

inline std::vector<std::string> load_combined_lines(std::initializer_list<const char*> sample) {
    std::vector<std::string> read;
    if (const char* path = std::getenv("VANTREL_BENCH_LOG")) {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) read.push_back(line);
    }
    if (read.empty())
        for (int i = 0; i < 1000; ++i) read.emplace_back(*(sample.begin() + i % sample.size()));
    return read;
}

struct combined_field {
    const char* name;
    const char* type;
    int32_t index, subindex;
};

inline constexpr combined_field combined_log_fields[] = {
    {"hostname", "host", 1, 0},  {"ident", "flat", 2, 0},     {"authuser", "flat", 3, 0},
    {"date_time", "date/time", 4, 0}, {"method", "flat", 5, 1}, {"page", "page", 5, 2},
    {"protocol", "flat", 5, 3},  {"server_response", "response", 6, 0}, {"bytes", "size", 7, 0},
    {"referrer", "url", 8, 0},   {"agent", "agent", 9, 0}};

// Defines the fields (tokenized with brackets as quotes, or through the format expression),
// the derived fields, and prepares the entries.
inline void set_up_combined_log(thread_struct* t, bool with_expression) {
    config_struct& config = *t->config;
    for (const combined_field& f : combined_log_fields) {
        auto field = std::make_unique<log_field_info>(t->globals, &config);
        field->set_log_field(f.name, f.type, f.index, f.subindex, "/", true, true, false, false);
        append_log_field(t, std::move(field));
    }
    config.treat_brackets_as_quotes = true;
    config.common_log_format = true;
    config.log_date_format_code = log_date_format_code("dd/mmm/yyyy:hh:mm:ss");
    config.log_time_format_code = log_time_format_code("dd/mmm/yyyy:hh:mm:ss");
    if (with_expression)
        config.log_file_format_regular_expression =
            R"x(^([^ ]*) ([^ ]*) ([^ ]*) \[([^]]*)\] "([^ ]*) ([^ ]*) ([^"]*)" ([0-9]*) ([-0-9]*) "([^"]*)" "([^"]*)")x";
    add_derived_log_fields(t);
    build_log_field_index_map(t);
    prepare_log_entries(t);
}
