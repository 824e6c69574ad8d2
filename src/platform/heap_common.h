// Shared by the heap back ends: the failure injection that tests use.
#pragma once
#include <atomic>

namespace heap_detail {
inline std::atomic<int> failures_pending{0};

inline bool take_injected_failure() {
    int pending = failures_pending.load(std::memory_order_relaxed);
    while (pending > 0)
        if (failures_pending.compare_exchange_weak(pending, pending - 1)) return true;
    return false;
}
}  // namespace heap_detail
