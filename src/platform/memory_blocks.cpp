// Zero-filled blocks: small ones from the heap, larger ones mapped (from 2 MiB on backed by huge
// pages).
#include "platform/memory_blocks.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>

#include "platform/heap.h"

namespace {

constexpr size_t huge_page = size_t{2} << 20;
constexpr size_t page = 4096;
constexpr size_t line = 64;
// From this size on a block is mapped: its pages can then be given back while it stays readable
// (an outgrown hash table of the heap held its memory until it was freed).
constexpr size_t mapped_from = 64 << 10;

bool mapped(size_t size) { return size >= mapped_from; }
size_t huge_size(size_t size) { return (size + huge_page - 1) & ~(huge_page - 1); }
size_t mapped_size(size_t size) { return size >= huge_page ? huge_size(size) : (size + page - 1) & ~(page - 1); }

// Maps `length` bytes (a multiple of 2 MiB) on a 2 MiB boundary: a huge page more is mapped and
// both ends are trimmed. Null when the mapping cannot be had.
void* map_aligned(size_t length, int protection, int flags) {
    void* raw = mmap(nullptr, length + huge_page, protection, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (base + huge_page - 1) & ~uintptr_t{huge_page - 1};
    if (start > base) munmap(raw, start - base);
    const uintptr_t end = base + length + huge_page;
    if (end > start + length) munmap(reinterpret_cast<void*>(start + length), end - (start + length));
    return reinterpret_cast<void*>(start);
}

}  // namespace

void* allocate_zeroed_block(size_t size) {
    if (!mapped(size)) {
        // Over-allocated so that the block starts on a line with the heap's pointer kept before it.
        void* raw = heap_alloc(size + 2 * line);
        if (!raw) return nullptr;
        const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + line - 1) & ~uintptr_t{line - 1};
        void* block = reinterpret_cast<void*>(start);
        std::memcpy(static_cast<char*>(block) - sizeof(void*), &raw, sizeof(void*));
        std::memset(block, 0, size);
        return block;
    }
    const size_t length = mapped_size(size);
    if (size < huge_page) {
        void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
    void* block = map_aligned(length, PROT_READ | PROT_WRITE, 0);
    if (block) madvise(block, length, MADV_HUGEPAGE);  // only advice: small pages still work
    return block;
}

void free_zeroed_block(void* block, size_t size) {
    if (!block) return;
    if (mapped(size)) {
        munmap(block, mapped_size(size));
        return;
    }
    void* raw;
    std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
    heap_free(raw);
}

bool release_block_pages(void* block, size_t size) {
    return block && mapped(size) && madvise(block, mapped_size(size), MADV_DONTNEED) == 0;
}

void* reserve_address_space(size_t size) { return map_aligned(huge_size(size), PROT_NONE, MAP_NORESERVE); }

bool commit_reserved(void* start, size_t size) {
    if (mprotect(start, size, PROT_READ | PROT_WRITE) != 0) return false;
    if (size >= huge_page) madvise(start, size, MADV_HUGEPAGE);  // only advice
    return true;
}

void release_reserved(void* base, size_t size) {
    if (base) munmap(base, huge_size(size));
}

size_t reservation_bound() {
    // A database has two such tables per field: a 64th of the limit each leaves room for about
    // thirty fields and the memory the build itself needs.
    constexpr size_t share = 64;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return static_cast<size_t>(limit.rlim_cur / share);
}
