// Integer lists: inserting members in ascending and random order, and walking a list.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "config/config_struct.h"
#include "core/globals_struct.h"
#include "core/integer_lists.h"
#include "core/thread_struct.h"

namespace {

struct bench_context {
    config_struct config;
    globals_struct globals{&config};
    std::unique_ptr<thread_struct> owned = std::make_unique<thread_struct>(&globals, &config);
    thread_struct* t = owned.get();
};

// Item numbers arrive mostly ascending in a hierarchy built from sorted input.
void ascending_inserts(benchmark::State& state) {
    bench_context ctx;
    const int32_t n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        integer_lists lists;
        lists.construct(ctx.t, false);
        for (int32_t v = 1; v <= n; ++v) lists.add_to_integer_list(ctx.t, 1, v + v / 7);
        benchmark::DoNotOptimize(lists.length(1));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(ascending_inserts)->Arg(100000);

void random_inserts(benchmark::State& state) {
    bench_context ctx;
    const int32_t n = static_cast<int32_t>(state.range(0));
    std::mt19937 random(5);
    std::vector<int32_t> values(static_cast<size_t>(n));
    for (int32_t& v : values) v = static_cast<int32_t>(random() % (4u * static_cast<uint32_t>(n)) + 1);
    for (auto _ : state) {
        integer_lists lists;
        lists.construct(ctx.t, false);
        for (int32_t v : values) lists.add_to_integer_list(ctx.t, 1, v);
        benchmark::DoNotOptimize(lists.length(1));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(random_inserts)->Arg(10000)->Arg(30000);

void membership_walk(benchmark::State& state) {
    bench_context ctx;
    integer_lists lists;
    lists.construct(ctx.t, false);
    std::mt19937 random(7);
    for (int i = 0; i < 100000; ++i) lists.add_to_integer_list(ctx.t, 1, static_cast<int32_t>(random() % 300000 + 1));
    for (auto _ : state) {
        integer_list_iterator it;
        int64_t sum = 0;
        for (int32_t v = lists.integer_list_first(1, it); v != 0; v = integer_list_next(it)) sum += v;
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(lists.integer_list_count(ctx.t, 1));
    }
}
BENCHMARK(membership_walk);

}  // namespace
