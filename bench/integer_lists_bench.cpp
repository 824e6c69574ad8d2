// Integer lists: inserting members in ascending and random order, one by one and batched;
// merging whole lists; walking a list.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "config/config_struct.h"
#include "core/globals_struct.h"
#include "core/integer_lists.h"
#include "core/thread_struct.h"

namespace {

// Gives each benchmark its own configuration and context, then drives integer_lists through them.
// The insert and merge benchmarks construct a fresh target list in every iteration, so the growth
// from empty is part of the time, while random input is drawn before the loop. The walk instead
// builds one list beforehand and only reads it. Generators have fixed seeds, so runs see the same
// numbers, and members start at 1 because a walk ends at 0.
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
        // The term v / 7 leaves gaps in the ascending run: 6 stays 6, 7 becomes 8 and 14 becomes
        // 16, so 7 and 15 are skipped.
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
    // Values lie in 1 to 4n, so for n = 10000 they reach 40000 and some are drawn twice; about
    // 8850 distinct ones are to be expected.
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

// Random visitors spread over many lists: (list, visitor) pairs of the build's visitor lists.
std::vector<std::pair<int32_t, int32_t>> random_additions(int32_t n, int32_t lists_used) {
    // The fixed seed gives the batched and the direct benchmark identical pairs for equal
    // arguments, which makes their figures comparable.
    std::mt19937 random(5);
    std::vector<std::pair<int32_t, int32_t>> additions(static_cast<size_t>(n));
    for (auto& [list, value] : additions) {
        // Lists are numbered from 0 here. With lists_used = 1 every pair goes to list 0, the one
        // whose length is read at the end.
        list = static_cast<int32_t>(random() % static_cast<uint32_t>(lists_used));
        value = static_cast<int32_t>(random() % (4u * static_cast<uint32_t>(n)) + 1);
    }
    return additions;
}

// The build's visitor lists: the additions held in a batch and folded (batched), or one by one.
template <bool batched>
void random_inserts_over_lists(benchmark::State& state) {
    bench_context ctx;
    const auto additions =
        random_additions(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        integer_lists lists;
        lists.construct(ctx.t, true);
        for (auto [list, value] : additions) {
            if (batched)
                lists.add_to_integer_list_later(ctx.t, list, value);
            else
                lists.add_to_integer_list(ctx.t, list, value);
        }
        // Folding stays inside the timed loop, so the batched figure includes the work that was
        // put off.
        if (batched) lists.fold_pending_members(ctx.t);
        benchmark::DoNotOptimize(lists.length(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void random_inserts_batched(benchmark::State& state) { random_inserts_over_lists<true>(state); }
void random_inserts_direct(benchmark::State& state) { random_inserts_over_lists<false>(state); }
// Only the case of 1000000 additions over 1000 lists, about 1000 to a list, runs in both ways.
BENCHMARK(random_inserts_batched)->Args({10000, 1})->Args({30000, 1})->Args({1000000, 1000});
BENCHMARK(random_inserts_direct)->Args({1000000, 1000});

// Consolidation: a list of random members merged into a larger one, as a whole.
void merge_union(benchmark::State& state) {
    bench_context ctx;
    const int32_t n = static_cast<int32_t>(state.range(0));
    integer_lists big, small;
    big.construct(ctx.t, false);
    small.construct(ctx.t, false);
    std::mt19937 random(9);
    // Both sources draw from 1 to 8n, 800000 for n = 100000, so their ranges overlap fully. The
    // same generator goes on into the smaller list, which therefore gets different draws.
    for (int32_t i = 0; i < n; ++i) big.add_to_integer_list(ctx.t, 1, static_cast<int32_t>(random() % (8u * n) + 1));
    for (int32_t i = 0; i < n / 10; ++i)
        small.add_to_integer_list(ctx.t, 1, static_cast<int32_t>(random() % (8u * n) + 1));
    for (auto _ : state) {
        integer_lists target;
        target.construct(ctx.t, false);
        // The first merge fills an empty target from big, the second brings in small. Both are
        // timed, and neither source is rebuilt between iterations.
        target.merge_integer_list(ctx.t, 1, big, 1);
        target.merge_integer_list(ctx.t, 1, small, 1);
        benchmark::DoNotOptimize(target.length(1));
    }
    // Counts the lengths the source lists report, not the number of draws.
    state.SetItemsProcessed(state.iterations() * (big.length(1) + small.length(1)));
}
BENCHMARK(merge_union)->Arg(100000);

void membership_walk(benchmark::State& state) {
    bench_context ctx;
    integer_lists lists;
    lists.construct(ctx.t, false);
    std::mt19937 random(7);
    for (int i = 0; i < 100000; ++i) lists.add_to_integer_list(ctx.t, 1, static_cast<int32_t>(random() % 300000 + 1));
    for (auto _ : state) {
        integer_list_iterator it;
        // 100000 members of up to 300000 can add up to 30000000000, more than 32 bits hold.
        int64_t sum = 0;
        for (int32_t v = lists.integer_list_first(1, it); v != 0; v = integer_list_next(it)) sum += v;
        benchmark::DoNotOptimize(sum);
        // The count is taken inside the loop too, so the figure covers the walk and the count
        // together.
        benchmark::DoNotOptimize(lists.integer_list_count(ctx.t, 1));
    }
}
BENCHMARK(membership_walk);

}  // namespace
