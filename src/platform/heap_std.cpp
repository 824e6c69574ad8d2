// Heap back end: the standard heap.
#include <cstdlib>

#include "platform/heap.h"
#include "platform/heap_common.h"

void* heap_alloc(size_t size) { return heap_detail::take_injected_failure() ? nullptr : std::malloc(size); }
void* heap_realloc(void* block, size_t size) { return heap_detail::take_injected_failure() ? nullptr : std::realloc(block, size); }
void heap_free(void* block) { std::free(block); }
void heap_fail_next_allocations(int count) { heap_detail::failures_pending.store(count); }
