// Log entries on combined-log lines: every field through the separator tokenizer, the same
// fields through the format expression, and the date and time conversion alone. Lines come
// from the file named by VANTREL_BENCH_LOG (a combined log, for example one million lines from
// shared/bench/make-log.py); without it a small built-in sample is repeated. Reports lines/s.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/default_config.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/config_types.h"
#include "control/init_program.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "logproc/log_date_time.h"
#include "logproc/log_entry.h"
#include "logproc/logproc_state.h"
#include "logproc/services.h"

#include "combined_log.h"

namespace {

const std::vector<std::string>& combined_lines() {
    static const std::vector<std::string> lines = load_combined_lines({
        R"x(66.249.66.1 - - [01/Jan/2026:00:00:03 +0000] "GET /docs/guide/index.html HTTP/1.1" 200 5123 "http://www.google.com/search?q=log+analyser" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/98.0.12.345 Safari/537.36")x",
        R"x(10.0.0.7 - - [01/Jan/2026:00:00:05 +0000] "GET /images/news12.png HTTP/1.1" 304 - "http://www.example.com/news/page12.html" "Mozilla/5.0 (X11; Linux x86_64; rv:91.0) Gecko/20100101 Firefox/91.7")x",
        R"x(192.0.2.44 - - [01/Jan/2026:00:00:09 +0000] "POST /shop/item77.php HTTP/1.1" 200 912 "-" "Googlebot/2.1 (+http://www.google.com/bot.html)")x",
    });
    return lines;
}

struct bench_context {
    config_struct config;
    globals_struct globals{&config};
    std::unique_ptr<thread_struct> owned = std::make_unique<thread_struct>(&globals, &config);
    thread_struct* t = owned.get();
    std::vector<int32_t> read_fields;  // the fields a run asks for on every line

    explicit bench_context(bool with_expression) {
        init_language_module(t);
        set_up_combined_log(t, with_expression);
        for (const combined_field& f : combined_log_fields) read_fields.push_back(find_log_field_index(t, f.name));
    }
};

void parse_all_fields(benchmark::State& state, bool with_expression) {
    bench_context ctx(with_expression);
    log_entry entry(ctx.t);
    const std::vector<std::string>& lines = combined_lines();
    size_t next = 0;
    for (auto _ : state) {
        const std::string& line = lines[next];
        next = next + 1 == lines.size() ? 0 : next + 1;
        entry.set_log_entry_line(ctx.t, line);
        if (with_expression) run_log_filters_on_entry(ctx.t, entry, true);
        for (int32_t n : ctx.read_fields) benchmark::DoNotOptimize(entry.get_log_field_value(ctx.t, n));
        if (ctx.t->error_flag) {
            state.SkipWithError("parsing failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void tokenizer_all_fields(benchmark::State& state) { parse_all_fields(state, false); }

// The same lines with every derived field of a web log asked for as well (date parts, country,
// search engine and phrase, file type, worm, browser, operating system, spider, screen, size
// range, domain and referrer descriptions). The search, spider and worm tables and the country
// database are written into a scratch data directory first.
void tokenizer_with_derived_fields(benchmark::State& state) {
    char pattern[] = "/tmp/vantrel-bench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const sstring saved = get_vorivirezirevav_dir();
    set_vorivirezirevav_dir(sstring((std::string(dir) + "/").c_str()));
    // The tables' readers are registered as at the program's start.
    register_config_file_kinds();
    {
        bench_context ctx(false);
        // The tables are read as configuration files, which needs the option table.
        define_all_options(ctx.t);
        load_default_config(ctx.t);
        for (const char* name : {"hour of day", "day of week", "day of year", "week of year", "country",
                                 "search phrase", "search engine", "file type", "worm", "web browser",
                                 "operating system", "spider", "screen dimensions", "screen depth", "size range",
                                 "domain description", "referrer description"})
            ctx.read_fields.push_back(find_log_field_index(ctx.t, name));
        log_entry entry(ctx.t);
        const std::vector<std::string>& lines = combined_lines();
        size_t next = 0;
        for (auto _ : state) {
            const std::string& line = lines[next];
            next = next + 1 == lines.size() ? 0 : next + 1;
            entry.set_log_entry_line(ctx.t, line);
            for (int32_t n : ctx.read_fields) benchmark::DoNotOptimize(entry.get_log_field_value(ctx.t, n));
            if (ctx.t->error_flag) {
                state.SkipWithError("parsing failed");
                break;
            }
        }
        state.SetItemsProcessed(state.iterations());
    }
    set_vorivirezirevav_dir(saved);
    std::filesystem::remove_all(dir);
}
void expression_all_fields(benchmark::State& state) { parse_all_fields(state, true); }

void date_and_time_conversion(benchmark::State& state) {
    const int code = log_date_format_code("dd/mmm/yyyy:hh:mm:ss");
    const std::string value = "10/Oct/2000:13:55:36 -0700";
    char date[log_date_text_size], time[log_time_text_size];
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert_date_value(value, code, "2002", date));
        benchmark::DoNotOptimize(convert_time_value(value, code, time));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(tokenizer_all_fields);
BENCHMARK(expression_all_fields);
BENCHMARK(tokenizer_with_derived_fields);
BENCHMARK(date_and_time_conversion);
