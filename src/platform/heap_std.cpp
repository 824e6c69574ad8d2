// Heap back end: the standard heap.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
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

// The first touch of each page faults, and on a virtual machine a fault costs tens of
// microseconds: a build of ten thousand lines touched some two thousand heap pages, a fifth of
// its time (600 faults with the stretch; 1 to 2 MB more at the peak). The heap's first stretch is taken from the system at once and offered to the kernel
// for huge pages (where it grants them on request), so that its touches fault some hundred times
// fewer. Under a limit on address space the stretch is not taken: it could leave too little room.
// The sanitizers bring heaps of their own.
bool prepare_heap_stretch() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    constexpr size_t stretch = size_t{16} << 20, huge = size_t{2} << 20, piece = size_t{32} << 10;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
    // Freed blocks at the heap's end stay: the stretch would otherwise go back at the first free.
    if (mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * stretch)) != 1) return false;
    if (mallopt(M_TOP_PAD, static_cast<int>(stretch)) != 1) return false;
    // Setting the pad fixes the size from which a block gets a mapping of its own at 128 KB. Up to
    // 8 MB they come from the heap, and a freed one stays there for the next: a merge's lists and
    // the vectors that grow with them pass 1 MB once the segments do, and as mappings of their own
    // every merge faulted all their pages again (ten million lines on two threads: 69,000 faults
    // at some 20 microseconds each; 12,000 with the blocks from the heap).
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(stretch / 2));
    // Blocks that use up what the heap holds at its end; the last one makes it grow by the stretch.
    constexpr int most = 16;
    void* taken[most];
    int count = 0;
    while (count < most - 1 && mallinfo2().keepcost >= piece) taken[count++] = std::malloc(piece - 64);
    taken[count++] = std::malloc(piece);
    const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
    const auto first = reinterpret_cast<uintptr_t>(taken[0]);
    for (int k = 0; k < count; ++k) std::free(taken[k]);
    mallopt(M_TOP_PAD, 128 * 1024);
    const uintptr_t from = (first + huge - 1) & ~(huge - 1), to = end & ~(huge - 1);
    if (first == 0 || to <= from || madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) != 0)
        return false;
    // The stretch's start up to its first huge page (up to 2 MB, where the heap happened to begin)
    // would still fault page by page, some hundreds of times at a start: a block that is never
    // freed holds it, untouched, so that the next blocks begin in huge pages.
    static void* const below_huge_pages = std::malloc(from - first + 64);
    return below_huge_pages != nullptr;
#endif
}
const bool heap_stretched = prepare_heap_stretch();

}  // namespace

void* heap_alloc(size_t size) { return heap_detail::take_injected_failure() ? nullptr : std::malloc(size); }
void* heap_realloc(void* block, size_t size) { return heap_detail::take_injected_failure() ? nullptr : std::realloc(block, size); }
void heap_free(void* block) { std::free(block); }
void heap_fail_next_allocations(int count) { heap_detail::failures_pending.store(count); }
