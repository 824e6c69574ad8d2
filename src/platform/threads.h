// Threads and re-entrant locks that know their holder.
#pragma once
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A process-unique, never-zero identifier of the calling thread.
uint64_t current_thread_id();

// Starts a detached thread running the routine; returns its identifier, or 0 when the
// platform could not start it (the routine then has not run).
uint64_t start_detached_thread(std::function<void()> routine);
// Starts a thread running the routine and adds it to `threads`; false when the platform could
// not start one (no room for its stack under a limit on memory): the routine then has not run.
bool start_joinable_thread(std::vector<std::thread>& threads, std::function<void()> routine);
// Runs work(i) for every i below `count`, shared out among the calling thread and up to
// `threads - 1` more, each taking the next index; fewer where none can be started. Returns once
// every index is done.
void share_out(size_t count, size_t threads, const std::function<void(size_t)>& work);
// Frees each thread's block as the thread ends: set() hands it the calling thread's block. A
// thread key, not a thread_local object with a destructor: the C library ends the program when
// it cannot note such a destructor as memory runs out.
class thread_end_release {
public:
    explicit thread_end_release(void (*release)(void*));
    bool set(void* block);  // false when it cannot be kept (no key, or no memory for it)

private:
    pthread_key_t key_{};
    bool made_ = false;
};

// The bytes a new thread's stack takes.
int64_t thread_stack_bytes();

void sleep_milliseconds(int64_t ms);

// How many threads this process can run at once (the processors it may use); at least 1.
int32_t processor_count();

// The processor the calling thread runs on now; -1 where the platform cannot tell.
int32_t current_processor();
// Moves the calling thread to the processor `places` after `from` among those it may use
// (wrapping round), then lets it run on any of them again: the thread starts there and the
// scheduler moves it only as it would any other. Nothing where the platform cannot.
void move_to_processor_after(int32_t from, int32_t places);

// A mutual-exclusion lock the holding thread may enter again; records holder and depth.
class recursive_lock {
public:
    void lock();
    void unlock();            // only the holding thread may unlock; a stray unlock is ignored
    bool try_lock();
    uint64_t holder() const { return holder_.load(std::memory_order_relaxed); }
    int depth() const { return depth_; }

private:
    std::recursive_mutex mutex_;
    std::atomic<uint64_t> holder_{0};
    int depth_ = 0;
};
