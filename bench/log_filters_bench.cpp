// The log filters of a typical web configuration (page views by extension, worm and spider
// rejection, a few regular expressions: 15 filters) over combined-log lines, on 1 and 4 threads
// that share the filters, as filter threads do. Lines come from VANTREL_BENCH_LOG when it names
// a combined log; otherwise a small built-in sample is repeated. Reports entries/s.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "logproc/log_entry.h"
#include "logproc/log_filter.h"
#include "logproc/logproc_state.h"
#include "logproc/services.h"

#include "combined_log.h"

namespace {

// Runs one prepared set of filters over log lines from one or more benchmark threads. The lines
// and the shared configuration are function-local statics, built once on first use and then kept
// for all cases. Each filter starts as a list of attributes, is copied into a filter object and
// appended, and the whole set is prepared before shared() hands the configuration out. Each thread
// brings its own context and log entry, so what the threads have in common is the configuration,
// its globals and the lines.
const std::vector<std::string>& combined_lines() {
    static const std::vector<std::string> lines = load_combined_lines({
        R"x(66.249.66.1 - - [01/Jan/2026:00:00:03 +0000] "GET /docs/guide/index.html HTTP/1.1" 200 5123 "http://www.google.com/search?q=log+analyser" "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/98.0.12.345 Safari/537.36")x",
        R"x(10.0.0.7 - - [01/Jan/2026:00:00:05 +0000] "GET /images/news12.png HTTP/1.1" 304 - "http://www.example.com/news/page12.html" "Mozilla/5.0 (X11; Linux x86_64; rv:91.0) Gecko/20100101 Firefox/91.7")x",
        R"x(192.0.2.44 - - [01/Jan/2026:00:00:09 +0000] "POST /shop/item77.php?sessionid=12 HTTP/1.1" 200 912 "-" "Googlebot/2.1 (+http://www.google.com/bot.html)")x",
        R"x(203.0.113.9 - - [01/Jan/2026:00:00:11 +0000] "GET /scripts/root.exe?/c+dir HTTP/1.0" 404 312 "-" "-")x",
    });
    return lines;
}

using attributes = std::vector<std::pair<filter_attribute, const char*>>;

// Builds the attributes of a conditional filter: when("page", "contains", "root.exe", "reject")
// means that a page containing root.exe is rejected. The list keeps the pointers it is given, so
// the texts must outlive it; the callers here pass literals.
attributes when(const char* field, const char* op, const char* value, const char* then_statement) {
    return {{attr_type, "if_a_then_b_c"}, {attr_left_type, field},     {attr_operator, op},
            {attr_right_type, "value"},   {attr_right_value, value}, {attr_then_type, then_statement}};
}

// The configuration every thread shares; its filters are resolved before any thread runs one.
struct shared_configuration {
    config_struct config;
    globals_struct globals{&config};
    std::unique_ptr<thread_struct> owned = std::make_unique<thread_struct>(&globals, &config);
    thread_struct* t = owned.get();

    shared_configuration() {
        init_language_module(t);
        // The fields come first, as the filters below refer to them by name. The false selects the
        // tokenizer instead of the format expression.
        set_up_combined_log(t, false);

        const attributes filters[] = {
            // Worms and unwanted paths.
            when("page", "contains", "root.exe", "reject"),
            when("page", "contains", "cmd.exe", "reject"),
            when("page", "contains", "default.ida", "reject"),
            when("page", "matches_using_regexp", "^/(admin|private)/", "reject"),
            // Spiders.
            when("agent", "matches_using_regexp", "(bot|crawl|spider|slurp)", "reject"),
            when("hostname", "starts_with", "66.249.", "reject"),
            // Session ids and case.
            {{attr_then_type, "replace_after"}, {attr_then_param1, "?"}, {attr_then_param3, "page"}},
            {{attr_then_type, "convert_to_lowercase"}, {attr_then_param3, "page"}},
            when("server_response", "greater_than_or_equal", "400", "reject"),
            // Hits that are no page views.
            when("page", "ends_with", ".gif", "accept_as_hit"),
            when("page", "ends_with", ".png", "accept_as_hit"),
            when("page", "ends_with", ".css", "accept_as_hit"),
            when("page", "matches_using_wildcards", "*.js", "accept_as_hit"),
            when("page", "matches_using_wildcards", "/images/*", "accept_as_hit"),
            {{attr_then_type, "accept_as_page_view"}},
        };
        for (const attributes& list : filters) {
            auto filter = log_filter_construct();
            for (const auto& [key, value] : list) filter->attributes[key] = value;
            append_log_filter(t, std::move(filter), false);
        }
        // Called once, after the last append, so that the set is complete when it is prepared.
        prepare_log_filters(t);
    }
};

shared_configuration& shared() {
    // The first thread to arrive runs the constructor while others wait, so none sees a half-built
    // set of filters. The 4-thread case reuses the configuration of the 1-thread case.
    static shared_configuration configuration;
    return configuration;
}

void typical_web_filters(benchmark::State& state) {
    shared_configuration& s = shared();
    // A context for each thread keeps its error_flag apart from those of the others.
    thread_struct context(&s.globals, &s.config);
    log_entry entry(&context);
    const std::vector<std::string>& lines = combined_lines();
    size_t next = static_cast<size_t>(state.thread_index()) * 7 % lines.size();
    for (auto _ : state) {
        entry.set_log_entry_line(&context, lines[next]);
        next = next + 1 == lines.size() ? 0 : next + 1;
        benchmark::DoNotOptimize(run_log_filters_on_entry(&context, entry, false));
        if (context.error_flag) {
            state.SkipWithError("filtering failed");
            break;
        }
    }
    // Each thread reports its own iterations and the library adds them up, so the rate is that of
    // all threads together.
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Real time makes the rates of 1 and 4 threads comparable as throughput by the clock on the wall.
BENCHMARK(typical_web_filters)->Threads(1)->Threads(4)->UseRealTime();
