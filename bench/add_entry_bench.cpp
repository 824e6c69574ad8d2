// Adding entries: synthetic accepted entries counted into a fresh database (page, host, date/time
// and response fields; each field a group of its own plus date/time x page), then the final
// merge. Reports entries per second, the peak resident size and the bytes the database holds.
// With threads > 1 each thread adds into its own buffers, as database feeding threads do, so the
// shared item tables (item_table_lock) and the regular-expression-free level splitting are what
// the threads contend on.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <memory>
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
#include "database/add_entry.h"
#include "database/consolidation.h"
#include "database/database_state.h"
#include "database/services.h"

namespace {

// Times a whole cycle for each case: set up a database in a scratch directory, feed it numbered
// entries, write it out, delete it. The table below fixes the field numbers: a field's position is
// its index as log field, as database field and in an entry's values. Feeding threads each own a
// context and an entry and share one bench_database through its globals. They must be joined
// before the files are written, and the size on disk is read after that, while the directory still
// exists.
struct field { const char* name; const char* type; const char* dividers; };
const field fields[] = {{"page", "page", "/?"}, {"hostname", "host", "."}, {"date/time", "date/time", "/"},
                        {"response", "flat", "/"}};

struct synthetic_entry : counted_entry {
    std::string values[4];
    void set(uint64_t n) {
        values[0] = "/dir" + std::to_string(n % 50) + "/sub" + std::to_string(n % 7) + "/page" + std::to_string(n % 2000) + ".html";
        values[1] = "10." + std::to_string(n % 13) + "." + std::to_string((n / 13) % 250) + "." + std::to_string(n % 97);
        values[2] = std::to_string(1 + n % 28) + "/Jan/2024 " + std::to_string(n % 24) + ":" + std::to_string((n / 24) % 60) + ":00";
        values[3] = n % 10 ? "200" : "404";
    }
    // The pointer leads into values and holds only until the next set.
    const char* database_field_value(thread_struct*, int32_t f) override { return values[f].c_str(); }
    const char* log_field_value(thread_struct*, int32_t f) override { return values[f].c_str(); }
    // One fixed moment for every entry, whatever day and time values[2] spells out.
    int64_t date_time(thread_struct*) override { return 1700000000; }
};

struct bench_database {
    // The order of these members matters: globals takes the address of config, and the context
    // takes both.
    config_struct config;
    globals_struct globals{&config};
    std::unique_ptr<thread_struct> owned = std::make_unique<thread_struct>(&globals, &config);
    thread_struct* t = owned.get();
    std::string directory;

    explicit bench_database(bool threaded) {
        init_language_module(t);
        // The process number keeps simultaneous runs apart, but every bench_database of one
        // process gets the same path, so only one may exist at a time.
        directory = (std::filesystem::temp_directory_path() / ("vantrel-bench-" + std::to_string(::getpid()))).string();
        // Files left by an earlier run under the same number would be counted by bytes_on_disk.
        std::filesystem::remove_all(directory);
        config.count_hits = config.count_page_views = true;
        config.hash_table_surplus_factor = 2;
        config.hash_table_expansion_factor = 2;
        config.maximum_visitor_memory_usage = 10e6;
        config.configuration_mode = "create_database";
        config.multithread_log_reading = threaded;
        config.use_multithreading = threaded;
        for (const field& f : fields) {
            auto log_field = std::make_unique<log_field_info>(&globals, &config);
            log_field->set_log_field(f.name, f.type, 0, 0, f.dividers, true, true, false, false);
            append_log_field(t, std::move(log_field));
            auto database_field = std::make_unique<database_field_info>(&globals, &config);
            database_field->name = f.name;
            append_database_field(t, std::move(database_field));
        }
        database_state* state = globals.database;
        state->directory = sstring(std::string_view(directory + "/"));
        state->segment_count = 10;
        // The segment count and the write buffer size are each set in two places, the state and
        // database_buffers; change both together.
        globals.database_buffers.segment_count = 10;
        state->write_buffer_size = 100e6;
        globals.database_buffers.write_buffer_size = 100e6;
        state->disk_write_buffer_size = 200e6;
        // Groups name fields by index, so {2, 0} is date/time with page. The five groups get the
        // directories hits_xrefgroup0 to hits_xrefgroup4 below.
        for (std::vector<int32_t> group : {std::vector<int32_t>{0}, {1}, {2}, {3}, {2, 0}}) {
            xref_group made;
            made.fields = group;
            state->xref_groups.push_back(made);
        }
        for (size_t g = 0; g < state->xref_groups.size(); ++g)
            std::filesystem::create_directories(directory + "/hits_xrefgroup" + std::to_string(g));
        init_items(t);
    }
    ~bench_database() { std::filesystem::remove_all(directory); }

    int64_t bytes_on_disk() const {
        int64_t total = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
            if (entry.is_regular_file()) total += static_cast<int64_t>(entry.file_size());
        return total;
    }
};

double peak_rss_megabytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. It is the peak of the whole process and never falls, so
    // a later case can show the peak of an earlier one.
    return usage.ru_maxrss / 1024.0;
}

void add_entries(benchmark::State& state) {
    const int64_t count = state.range(0);
    const int threads = static_cast<int>(state.range(1));
    const bool threaded_names = state.range(2) != 0;  // -mlr t
    for (auto _ : state) {
        // Built inside the timed loop, so the setup and the removal of the directory count in the
        // time as well.
        bench_database db(threaded_names);
        std::vector<std::unique_ptr<thread_struct>> feeders;
        for (int i = 0; i < threads; ++i) {
            feeders.push_back(std::make_unique<thread_struct>(&db.globals, &db.config));
            feeders.back()->thread_number = i + 1;
            db.globals.worker_contexts.push_back(feeders.back().get());
        }
        std::atomic<bool> failed{false};
        std::vector<std::thread> running;
        for (int i = 0; i < threads; ++i)
            running.emplace_back([&, i] {
                thread_struct* t = feeders[i].get();
                synthetic_entry entry;
                // Each thread strides by the number of threads: with 4, thread 1 adds entries 1,
                // 5, 9 and so on, so each entry is added once without a shared counter. An error
                // in one thread stops the others at their next check.
                for (int64_t n = i; n < count && !failed; n += threads) {
                    entry.set(static_cast<uint64_t>(n));
                    add_entry_hits(t, entry, true, filter_outcome::accept_as_page_view);
                    if (t->error_flag) failed = true;
                }
            });
        for (std::thread& thread : running) thread.join();
        if (failed) {
            state.SkipWithError("adding failed");
            return;
        }
        write_database_files(db.t, false);
        if (db.t->error_flag) {
            state.SkipWithError("writing failed");
            return;
        }
        state.counters["disk_MB"] = static_cast<double>(db.bytes_on_disk()) / 1e6;
        // These are raw pointers to contexts that feeders owns. As feeders is declared after db it
        // is destroyed first, so the list is emptied while they still exist.
        db.globals.worker_contexts.clear();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["entries_per_s"] = benchmark::Counter(static_cast<double>(count) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_RSS_MB"] = peak_rss_megabytes();
}
// Arguments: entries, feeding threads, multithread_log_reading.
BENCHMARK(add_entries)
    ->Args({1000000, 1, 0})
    ->Args({1000000, 1, 1})
    ->Args({1000000, 2, 1})
    ->Args({1000000, 4, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
