// The re-entrant lock of the task and the process (records the holding context), its block
// guard, thread starts under the process-wide multithreading switch, and the image lock.
//
// Which lock to take: a locked_mutex where the holder may come back to the same lock on its own
// thread through what it calls (markup, language texts, output, configuration reading, the
// error report), or where a task that one thread runs switches the lock off (set_disabled).
// A bare std::mutex where the holder never comes back to it: the lock of one object or stage
// (a queue, a filter, a table being loaded, a buffer set, the pipeline), the counting threads'
// locks on their hot path, and every lock a std::condition_variable waits on (a locked_mutex
// cannot be waited on). A section that only updates the fields it guards may take either; new
// code takes a std::mutex for it.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/threads.h"

struct thread_struct;

class locked_mutex {
public:
    void lock(thread_struct* t);
    void unlock(thread_struct* t);
    thread_struct* holder() const { return holder_; }
    recursive_lock& platform_lock() { return lock_; }
    // A disabled lock is not taken at all: for a task whose shared parts are used by one thread
    // only. Switch it before any thread uses the lock.
    void set_disabled(bool disabled) { disabled_.store(disabled); }
    bool disabled() const { return disabled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> disabled_{false};
    recursive_lock lock_;
    thread_struct* holder_ = nullptr;
};

class scoped_lock {
public:
    scoped_lock(thread_struct* t, locked_mutex& m) : context_(t), mutex_(&m) { mutex_->lock(t); }
    scoped_lock(const scoped_lock&) = delete;
    scoped_lock& operator=(const scoped_lock&) = delete;
    ~scoped_lock() { release(); }
    void release() {  // release_scoped_lock
        if (mutex_) mutex_->unlock(context_);
        mutex_ = nullptr;
    }

private:
    thread_struct* context_;
    locked_mutex* mutex_;
};

// Starts routine(data) on a detached thread; returns the thread's identifier, or 0 when
// multithreading is off or the platform refused (then the routine has not run and the caller
// does the work itself).
uint64_t create_thread(thread_struct* t, void (*routine)(void*), void* data);

// The image lock: held while a picture is generated or written. Re-entrant within one thread,
// released only by the thread that holds it.
// Seam: tests check the image lock.
void lock_image_generation(thread_struct* t);
void unlock_image_generation(thread_struct* t);
