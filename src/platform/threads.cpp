// Threads, locks and semaphores over the C++ standard library.
#include "platform/threads.h"

#include <algorithm>
#include <system_error>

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

void sleep_milliseconds(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int32_t processor_count() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int32_t>(std::min<unsigned>(count, 0x7fffffff));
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
    if (holder_.load(std::memory_order_relaxed) != current_thread_id() || depth_ == 0) return;
    if (--depth_ == 0) holder_.store(0, std::memory_order_relaxed);
    mutex_.unlock();
}

void counting_semaphore::release(int64_t n) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        count_ = count_ + n > maximum_ ? maximum_ : count_ + n;
    }
    available_.notify_all();
}

void counting_semaphore::acquire() {
    std::unique_lock<std::mutex> guard(mutex_);
    available_.wait(guard, [this] { return count_ > 0; });
    --count_;
}

bool counting_semaphore::try_acquire_for(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!available_.wait_for(guard, wait, [this] { return count_ > 0; })) return false;
    --count_;
    return true;
}

int64_t counting_semaphore::count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_;
}
