// The allocation layer: every variable-size block names its purpose, and running out of memory
// is an ordinary error raised on the context ("{ERROR_OUT_OF_MEMORY2}"), never a crash.
#pragma once
#include <cstddef>

#include "core/error_trace.h"

struct thread_struct;

inline constexpr size_t emergency_reserve_size = 50000;

// A block of at least size bytes (0 counts as 1); null after raising the error.
void* smalloc(thread_struct* t, size_t size, const char* purpose, const char* file, int line);
// The block resized, contents kept; null after raising (the old block stays valid).
// A size of 0 counts as 1: the block is never freed behind the caller's back.
void* srealloc(thread_struct* t, void* block, size_t size, const char* purpose, const char* file, int line);
void sfree(void* block, const char* file, int line);

// The 50000-byte reserve on the master task state, freed at the first failed allocation.
void allocate_emergency_reserve(thread_struct* master);
void free_emergency_reserve(thread_struct* master);

#define SMALLOC(t, size, purpose) smalloc((t), (size), (purpose), VANTREL_FILE, __LINE__)
#define SREALLOC(t, block, size, purpose) srealloc((t), (block), (size), (purpose), VANTREL_FILE, __LINE__)
#define SFREE(block) sfree((block), VANTREL_FILE, __LINE__)
