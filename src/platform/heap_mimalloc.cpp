// Heap back end: the mimalloc heap.
#include <mimalloc.h>

#include "platform/heap.h"
#include "platform/heap_common.h"

// Passes each call on to mimalloc, but an allocation or reallocation first uses up one pending
// injected failure and then returns null without touching the block.
void* heap_alloc(size_t size) { return heap_detail::take_injected_failure() ? nullptr : mi_malloc(size); }
void* heap_realloc(void* block, size_t size) { return heap_detail::take_injected_failure() ? nullptr : mi_realloc(block, size); }
void heap_free(void* block) { mi_free(block); }
void heap_fail_next_allocations(int count) { heap_detail::failures_pending.store(count); }
