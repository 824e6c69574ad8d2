// Heap back end: the standard heap.
#include <malloc.h>

#include <cstdlib>

#include "platform/heap.h"
#include "platform/heap_common.h"
#include "platform/threads.h"

namespace {

// glibc gives each thread that allocates an arena of its own, and what one thread frees stays
// in its arena for that arena's next allocations: with the log pipeline's threads (and the
// final merge's) the peak memory grew with the number of threads. Each thread's cache of small
// blocks keeps most allocations off the arenas' locks, not all. Two arenas serve two processors
// (a third gained nothing there and held 1 to 2 MB more); on more, threads that share an arena
// wait on its lock (one arena: 7% more CPU on 8 cores), and three gave 8 processors 5% less wall
// time for 0.3 MB more at the peak (four, no faster, held 1 MB more).
const bool arenas_capped = [] { return mallopt(M_ARENA_MAX, processor_count() > 2 ? 3 : 2) == 1; }();

}  // namespace

void* heap_alloc(size_t size) { return heap_detail::take_injected_failure() ? nullptr : std::malloc(size); }
void* heap_realloc(void* block, size_t size) { return heap_detail::take_injected_failure() ? nullptr : std::realloc(block, size); }
void heap_free(void* block) { std::free(block); }
void heap_fail_next_allocations(int count) { heap_detail::failures_pending.store(count); }
