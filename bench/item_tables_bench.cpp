// Item numbering, the hot path of every build: numbering distinct page texts into a fresh table
// (new items, the table and pool growing as they go), then looking every one up again (repeated
// items), in the order they were added and in a shuffled order, as a log's hosts and visitors
// come (each lookup then misses the cache at its slot, its text and its record). Reports ns per
// operation and the table's bytes per item (pool, records, hash slots).
// A threaded case has four threads look up the repeated items of one table at once and reports
// ns per operation per thread: with lookups taking no shared lock it stays near the one-thread
// figure (run it on four cores).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/database_state.h"
#include "database/item_tables.h"
#include "database/services.h"

namespace {

struct item_database {
    config_struct config;
    globals_struct globals{&config};
    std::unique_ptr<thread_struct> owned = std::make_unique<thread_struct>(&globals, &config);
    thread_struct* t = owned.get();

    item_database() {
        init_language_module(t);
        config.hash_table_expansion_factor = 2;
        config.hash_table_surplus_factor = 2;
        auto log_field = std::make_unique<log_field_info>(&globals, &config);
        log_field->set_log_field("page", "page", 0, 0, "/?", true, true, false, false);
        append_log_field(t, std::move(log_field));
        auto database_field = std::make_unique<database_field_info>(&globals, &config);
        database_field->name = "page";
        append_database_field(t, std::move(database_field));
        init_items(t);
    }
    int64_t table_bytes() const { return static_cast<int64_t>(item_table_bytes(t, 0)); }
};

// Distinct page texts of a site, 20 to 30 bytes each.
std::vector<std::string> page_texts(int64_t count) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(count));
    for (int64_t n = 0; n < count; ++n)
        texts.push_back("/dir" + std::to_string(n % 97) + "/sub" + std::to_string(n % 13) + "/page" + std::to_string(n) +
                        ".html");
    return texts;
}

// One pass numbers every text (new), a second looks each up again (repeated); each timed alone.
// The second argument 1 switches item_table_lock off, as a build whose pipeline has no threads of
// its own does: adding then takes no lock either.
void item_numbering(benchmark::State& state) {
    const int64_t count = state.range(0);
    const bool one_thread = state.range(1) != 0;
    const std::vector<std::string> texts = page_texts(count);
    std::vector<const std::string*> shuffled;
    for (const std::string& text : texts) shuffled.push_back(&text);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(1));
    double new_ns = 0, repeated_ns = 0, shuffled_ns = 0, bytes_per_item = 0;
    for (auto _ : state) {
        item_database db;
        db.globals.database->item_table_lock.set_disabled(one_thread);
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        for (const std::string& text : texts) benchmark::DoNotOptimize(item_number(db.t, 0, std::string_view(text)));
        const auto numbered = clock::now();
        for (const std::string& text : texts) benchmark::DoNotOptimize(item_number(db.t, 0, std::string_view(text)));
        const auto repeated = clock::now();
        for (const std::string* text : shuffled) benchmark::DoNotOptimize(item_number(db.t, 0, std::string_view(*text)));
        const auto repeated_shuffled = clock::now();
        if (db.t->error_flag) {
            state.SkipWithError("numbering failed");
            return;
        }
        new_ns += std::chrono::duration<double, std::nano>(numbered - start).count();
        repeated_ns += std::chrono::duration<double, std::nano>(repeated - numbered).count();
        shuffled_ns += std::chrono::duration<double, std::nano>(repeated_shuffled - repeated).count();
        bytes_per_item = static_cast<double>(db.table_bytes()) / static_cast<double>(count);
        state.SetIterationTime(std::chrono::duration<double>(repeated_shuffled - start).count());
    }
    const double runs = static_cast<double>(state.iterations()) * static_cast<double>(count);
    state.counters["new_ns"] = new_ns / runs;
    state.counters["repeated_ns"] = repeated_ns / runs;
    state.counters["shuffled_ns"] = shuffled_ns / runs;
    state.counters["bytes_per_item"] = bytes_per_item;
    state.SetItemsProcessed(state.iterations() * count * 3);
}
BENCHMARK(item_numbering)->Args({10000, 0})->Args({10000, 1})->UseManualTime()->Iterations(50)
    ->Unit(benchmark::kMillisecond);
// Doubling the count should roughly double the time (1M against 2M).
BENCHMARK(item_numbering)->Args({1000000, 0})->Args({1000000, 1})->Args({2000000, 0})->Args({10000000, 0})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Four threads, each with its own context, look up every text of a numbered table, each from its
// own starting point; the figure is each thread's time per lookup, averaged over the threads.
void repeated_items_four_threads(benchmark::State& state) {
    constexpr int threads = 4;
    const int64_t count = state.range(0);
    const std::vector<std::string> texts = page_texts(count);
    item_database db;
    for (const std::string& text : texts) item_number(db.t, 0, std::string_view(text));
    double per_thread_ns = 0;
    for (auto _ : state) {
        std::vector<double> elapsed(threads, 0);
        std::vector<std::thread> running;
        for (int n = 0; n < threads; ++n)
            running.emplace_back([&, n] {
                thread_struct own(&db.globals, &db.config);
                const auto start = std::chrono::steady_clock::now();
                const size_t from = static_cast<size_t>(count) * static_cast<size_t>(n) / threads;
                for (size_t i = 0; i < texts.size(); ++i)
                    benchmark::DoNotOptimize(item_number(&own, 0, std::string_view(texts[(from + i) % texts.size()])));
                elapsed[n] = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
            });
        double longest = 0;
        for (int n = 0; n < threads; ++n) {
            running[n].join();
            per_thread_ns += elapsed[n] / static_cast<double>(count) / threads;
            longest = std::max(longest, elapsed[n]);
        }
        state.SetIterationTime(longest / 1e9);
    }
    state.counters["ns_per_lookup_per_thread"] = per_thread_ns / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * count * threads);
}
BENCHMARK(repeated_items_four_threads)->Arg(10000)->Arg(1000000)->UseManualTime()->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
