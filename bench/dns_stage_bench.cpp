// The DNS stage against a DNS server on loopback: distinct IP numbers resolved through the
// stage (parked, queried up to maximum_simultaneous_dns_lookups at a time, answered, cached),
// reported as lookups per second; and the time-out path with a server that never answers.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../tests/sources/fake_dns_server.h"
#include "config/config_struct.h"
#include "config/language_module.h"
#include "control/progress_bar.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "logproc/dns_stage.h"
#include "logproc/process_log_data.h"
#include "sources/nslookup.h"

namespace {

struct host_data : entry_data {
    std::string host;
};

std::string ip_of(int64_t i) { return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256); }

// Looks up `count` distinct numbers through a fresh stage (fresh cache); the number finished.
int64_t resolve(fake_dns_server& server, int64_t count, int32_t timeout, int32_t simultaneous) {
    config_struct config;
    globals_struct globals(&config);
    thread_struct context(&globals, &config);
    thread_struct* t = &context;
    init_language_module(t);
    config.dns_server = "127.0.0.1";
    config.dns_timeout = timeout;
    config.maximum_simultaneous_dns_lookups = simultaneous;
    config.hash_table_expansion_factor = 2;
    dns_server_port = server.port();
    std::vector<pipeline_entry> entries(static_cast<size_t>(count));
    int64_t finished = 0;
    dns_stage::hooks hooks;
    hooks.host = [](thread_struct*, pipeline_entry& e) { return sstring(static_cast<host_data&>(*e.data).host); };
    hooks.set_host = [](thread_struct*, pipeline_entry& e, const char* h) { static_cast<host_data&>(*e.data).host = h; };
    hooks.resume = [&](thread_struct*, pipeline_entry&, filter_outcome) { ++finished; };
    dns_stage stage(t, hooks, false, progress_counters_of(&globals));
    for (int64_t i = 0; i < count; ++i) {
        auto data = std::make_unique<host_data>();
        data->host = ip_of(i);
        entries[static_cast<size_t>(i)].data = std::move(data);
        if (!stage.host_lookup(t, entries[static_cast<size_t>(i)], filter_outcome::accept_as_hit)) ++finished;
        stage.step(t, 0);
    }
    while (stage.step(t, 100) && !t->error_flag) {
    }
    return t->error_flag ? -1 : finished;
}

void BM_ResolveDistinctNumbers(benchmark::State& state) {
    fake_dns_server server;
    for (int i = 0; i < 10000; ++i) server.set_name(ip_of(i), "host" + std::to_string(i) + ".example.com");
    const int64_t count = state.range(0);
    for (auto _ : state) {
        const int64_t finished = resolve(server, count, 10, static_cast<int32_t>(state.range(1)));
        if (finished != count) state.SkipWithError("not every lookup finished");
    }
    state.counters["lookups_per_second"] =
        benchmark::Counter(static_cast<double>(count * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResolveDistinctNumbers)->Args({10000, 1000})->Args({10000, 100})->Unit(benchmark::kMillisecond)->UseRealTime();

// A server that never answers: every lookup ends by the time-out (1 second), all at once.
void BM_SilentServerTimesOut(benchmark::State& state) {
    fake_dns_server server;
    server.silent = true;
    for (auto _ : state) {
        const int64_t finished = resolve(server, state.range(0), 1, 1000);
        if (finished != state.range(0)) state.SkipWithError("not every lookup finished");
    }
}
BENCHMARK(BM_SilentServerTimesOut)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
