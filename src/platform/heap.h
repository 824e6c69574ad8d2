// The general-purpose heap behind the allocation layer. Two back ends exist: the standard heap
// (vantrel6, the tests) and mimalloc (vantrel6cl); each program links exactly one.
#pragma once
#include <cstddef>

void* heap_alloc(size_t size);
void* heap_realloc(void* block, size_t size);
void heap_free(void* block);

// Tests make the next `count` allocations fail, to exercise out-of-memory handling.
// Seam: fault injection for tests.
void heap_fail_next_allocations(int count);
