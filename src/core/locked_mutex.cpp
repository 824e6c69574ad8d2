// Locks, thread starts and the image lock.
#include "core/locked_mutex.h"

#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/thread_struct.h"

void locked_mutex::lock(thread_struct* t) {
    if (disabled()) return;
    lock_.lock();
    holder_ = t;
}

void locked_mutex::unlock(thread_struct* t) {
    if (disabled()) return;
    if (lock_.holder() != current_thread_id()) return;
    if (lock_.depth() == 1) holder_ = nullptr;
    lock_.unlock();
}

uint64_t create_thread(thread_struct* t, void (*routine)(void*), void* data) {
    if (!multithreading_enabled.load()) return 0;
    return start_detached_thread([routine, data] { routine(data); });
}

void lock_image_generation(thread_struct* t) {
    // Nested picture writers of one thread take the lock once; another thread waits.
    if (graphics_lock.platform_lock().holder() == current_thread_id()) return;
    graphics_lock.lock(t);
}

void unlock_image_generation(thread_struct* t) {
    recursive_lock& lock = graphics_lock.platform_lock();
    while (lock.holder() == current_thread_id()) graphics_lock.unlock(t);
}
