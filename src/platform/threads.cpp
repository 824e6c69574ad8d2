// Threads and locks over the C++ standard library.
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <vector>

// Numbers threads, starts them, shares indexed work among them and moves a thread between
// processors; a thread the system refuses to start shows up as a return value. The re-entrant lock
// builds on the thread numbers: it stores the holder's number while held and 0 when free, so
// numbering has to start at 1. share_out builds on start_joinable_thread and carries on with fewer
// helpers when one fails.
uint64_t current_thread_id() {
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t id = next.fetch_add(1);
    return id;
}

uint64_t start_detached_thread(std::function<void()> routine) {
    static std::atomic<uint64_t> next{1};
    try {
        std::thread thread(std::move(routine));
        thread.detach();
    } catch (const std::system_error&) {
        return 0;
    }
    return next.fetch_add(1);
}

bool start_joinable_thread(std::vector<std::thread>& threads, std::function<void()> routine) {
    try {
        threads.emplace_back(std::move(routine));
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void share_out(size_t count, size_t threads, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    auto share = [&] {
        // fetch_add gives each index to one thread only. Relaxed order is enough for that; the
        // joins below make the finished work visible to the caller.
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
    };
    std::vector<std::thread> helpers;
    // Starts at 1 because the caller takes a share too: 3 indexes and 8 threads give 2 helpers.
    for (size_t i = 1; i < std::min(count, threads); ++i)
        if (!start_joinable_thread(helpers, share)) break;  // fewer helpers: the rest is done here
    share();
    // The helpers use next and work by reference, so they must end before this returns.
    for (std::thread& helper : helpers) helper.join();
}

thread_end_release::thread_end_release(void (*release)(void*)) : made_(pthread_key_create(&key_, release) == 0) {}

bool thread_end_release::set(void* block) { return made_ && pthread_setspecific(key_, block) == 0; }

int64_t thread_stack_bytes() {
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_default_np(&attributes) != 0) return 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return static_cast<int64_t>(size);
}

void sleep_milliseconds(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int32_t processor_count() {
    // The processors this process may run on (taskset, a container's CPU set), not the machine's.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return count;
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int32_t>(std::min<unsigned>(count, 0x7fffffff));
}

int32_t current_processor() { return sched_getcpu(); }

void move_to_processor_after(int32_t from, int32_t places) {
    cpu_set_t allowed;
    if (from < 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    std::vector<int> processors;
    int at = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        if (cpu == from) at = static_cast<int>(processors.size());
        processors.push_back(cpu);
    }
    if (at < 0 || processors.size() < 2) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    // With processors 0, 2 and 5 allowed, from 5 and places 1, at is 2 and (2 + 1) % 3 picks
    // processor 0.
    CPU_SET(processors[(static_cast<size_t>(at) + static_cast<size_t>(places)) % processors.size()], &one);
    // Narrowing the mask to one processor forces the move; restoring it lifts the restriction
    // without moving the thread back.
    if (sched_setaffinity(0, sizeof one, &one) == 0) sched_setaffinity(0, sizeof allowed, &allowed);
}

void recursive_lock::lock() {
    mutex_.lock();
    holder_.store(current_thread_id(), std::memory_order_relaxed);
    ++depth_;
}

bool recursive_lock::try_lock() {
    if (!mutex_.try_lock()) return false;
    holder_.store(current_thread_id(), std::memory_order_relaxed);
    ++depth_;
    return true;
}

void recursive_lock::unlock() {
    // Another thread may change holder_ meanwhile, but it can equal the caller's number only if
    // the caller stored it. That test comes first because depth_ is a plain int, to be read under
    // the lock.
    if (holder_.load(std::memory_order_relaxed) != current_thread_id() || depth_ == 0) return;
    // Cleared before the mutex is released; afterwards it could wipe out the next holder's number.
    if (--depth_ == 0) holder_.store(0, std::memory_order_relaxed);
    mutex_.unlock();
}
