// The one blocking queue: producers push, consumers wait on a condition variable (never poll),
// and close() ends every wait so threads can stop. Optionally bounded for back-pressure.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

template <typename T>
class blocking_queue {
public:
    // capacity 0: unbounded; otherwise push waits while that many items are queued.
    explicit blocking_queue(size_t capacity = 0) : capacity_(capacity) {}
    blocking_queue(const blocking_queue&) = delete;
    blocking_queue& operator=(const blocking_queue&) = delete;

    // Queues the item; false once the queue is closed, and then the item is left with the
    // caller (not moved from), so an owning pointer is not lost.
    bool push(T&& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        not_full_.wait(lock, [&] { return closed_ || !full(); });
        if (closed_) return false;
        items_.push_back(std::move(item));
        lock.unlock();
        not_empty_.notify_one();
        return true;
    }
    bool push(const T& item) {
        T copy(item);
        return push(std::move(copy));
    }

    // Waits for the oldest item; none once the queue is closed and drained.
    std::optional<T> pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        not_empty_.wait(lock, [&] { return closed_ || !items_.empty(); });
        return take(lock);
    }

    // As pop, but gives up after the wait: none on time-out too (closed() tells the two apart).
    // Seam: tests wait with a time limit.
    std::optional<T> pop_for(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        not_empty_.wait_for(lock, wait, [&] { return closed_ || !items_.empty(); });
        return take(lock);
    }

    std::optional<T> try_pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        return take(lock);
    }

    // Refuses further pushes and wakes every waiter; queued items can still be popped.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        not_empty_.notify_all();
        not_full_.notify_all();
    }

    bool closed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }
    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }

private:
    bool full() const { return capacity_ != 0 && items_.size() >= capacity_; }

    std::optional<T> take(std::unique_lock<std::mutex>& lock) {
        if (items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        lock.unlock();
        not_full_.notify_one();
        return item;
    }

    mutable std::mutex mutex_;
    std::condition_variable not_empty_, not_full_;
    std::deque<T> items_;
    const size_t capacity_;
    bool closed_ = false;
};
