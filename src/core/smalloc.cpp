// The allocation layer over the program's heap back end.
#include "core/smalloc.h"

#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "platform/heap.h"
#include "platform/threads.h"

namespace {

// Gives the rest of the run room to report the error; only the first failure frees it.
void free_reserve_for_report() {
    thread_struct* master = master_context.load();
    if (!master || !master->globals) return;
    // The exchange hands the pointer to one caller only, so threads that run out of memory
    // together cannot free the reserve twice.
    void* reserve = master->globals->emergency_reserve.exchange(nullptr);
    if (reserve) heap_free(reserve);
}

}  // namespace

void raise_out_of_memory(thread_struct* t, size_t size, const char* purpose) {
    // Comes before RAISE so that building the error can already use the freed memory.
    free_reserve_for_report();
    RAISE(t, "{ERROR_OUT_OF_MEMORY2}", static_cast<uint64_t>(size), purpose);
}

void raise_out_of_memory(thread_struct* t, const char* purpose) {
    free_reserve_for_report();
    // The word "more" fills the parameter that holds the byte count in the other overload.
    RAISE(t, "{ERROR_OUT_OF_MEMORY2}", "more", purpose);
}

bool start_thread_or_raise(thread_struct* t, std::vector<std::thread>& threads, std::function<void()> routine) {
    if (start_joinable_thread(threads, std::move(routine))) return true;
    // The size reported is that of a thread's stack, the memory a new thread has to find.
    raise_out_of_memory(t, static_cast<size_t>(thread_stack_bytes()), "starting a thread");
    return false;
}

void* smalloc(thread_struct* t, size_t size, const char* purpose, const char* file, int line) {
    // Asking for at least one byte keeps null unambiguous: it means failure, not an empty block.
    void* block = heap_alloc(size == 0 ? 1 : size);
    if (!block) raise_out_of_memory(t, size, purpose);
    return block;
}

void* srealloc(thread_struct* t, void* block, size_t size, const char* purpose, const char* file, int line) {
    // On failure the caller still owns the old block, so the result belongs in a separate pointer
    // until it is checked.
    void* moved = heap_realloc(block, size == 0 ? 1 : size);
    if (!moved) raise_out_of_memory(t, size, purpose);
    return moved;
}

void sfree(void* block, const char* file, int line) {
    if (block) heap_free(block);
}

void allocate_emergency_reserve(thread_struct* master) {
    // A reserve already in place is kept; once a failed allocation has used it up, another call
    // puts in a new one.
    if (!master->globals || master->globals->emergency_reserve.load()) return;
    // If this allocation fails, null is stored and no error is raised: the run goes on without a
    // reserve.
    master->globals->emergency_reserve.store(heap_alloc(emergency_reserve_size));
}

void free_emergency_reserve(thread_struct* master) {
    if (!master->globals) return;
    // Taken by exchange, as in free_reserve_for_report, so whichever of the two comes first does
    // the freeing.
    void* reserve = master->globals->emergency_reserve.exchange(nullptr);
    if (reserve) heap_free(reserve);
}
