// Heap back end: the standard heap.
#include <malloc.h>

#include <cstdlib>

#include "platform/heap.h"
#include "platform/heap_common.h"

namespace {

// glibc gives each thread that allocates an arena of its own, and what one thread frees stays
// in its arena for that arena's next allocations: with the log pipeline's threads (and the
// final merge's) the peak memory grew with the number of threads. Two arenas serve them all:
// one made every thread wait on its lock (7% more CPU on 8 cores), each more adds 1 to 2 MB of
// peak memory; each thread's cache of small blocks keeps most allocations off the locks.
const bool two_arenas = [] { return mallopt(M_ARENA_MAX, 2) == 1; }();

}  // namespace

void* heap_alloc(size_t size) { return heap_detail::take_injected_failure() ? nullptr : std::malloc(size); }
void* heap_realloc(void* block, size_t size) { return heap_detail::take_injected_failure() ? nullptr : std::realloc(block, size); }
void heap_free(void* block) { std::free(block); }
void heap_fail_next_allocations(int count) { heap_detail::failures_pending.store(count); }
