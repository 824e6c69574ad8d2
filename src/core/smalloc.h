// The allocation layer: every variable-size block names its purpose, and running out of memory
// is an ordinary error raised on the context ("{ERROR_OUT_OF_MEMORY2}"), never a crash.
#pragma once
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "core/error_trace.h"

struct thread_struct;

inline constexpr size_t emergency_reserve_size = 50000;

// A block of at least size bytes (0 counts as 1); null after raising the error.
void* smalloc(thread_struct* t, size_t size, const char* purpose, const char* file, int line);
// The block resized, contents kept; null after raising (the old block stays valid).
// A size of 0 counts as 1: the block is never freed behind the caller's back.
void* srealloc(thread_struct* t, void* block, size_t size, const char* purpose, const char* file, int line);
void sfree(void* block, const char* file, int line);
// Raises "{ERROR_OUT_OF_MEMORY2}" for the size and purpose, freeing the reserve the first time:
// for memory taken other than through smalloc.
void raise_out_of_memory(thread_struct* t, size_t size, const char* purpose);
// The same when the size is not known (a standard container that could not grow).
void raise_out_of_memory(thread_struct* t, const char* purpose);
// Starts a thread running the routine into `threads`; when none can be had (its stack does not
// fit under a limit on memory) raises the out-of-memory error and returns false.
bool start_thread_or_raise(thread_struct* t, std::vector<std::thread>& threads, std::function<void()> routine);

// The 50000-byte reserve on the master task state, freed at the first failed allocation.
void allocate_emergency_reserve(thread_struct* master);
void free_emergency_reserve(thread_struct* master);

#define SMALLOC(t, size, purpose) smalloc((t), (size), (purpose), VANTREL_FILE, __LINE__)
#define SREALLOC(t, block, size, purpose) srealloc((t), (block), (size), (purpose), VANTREL_FILE, __LINE__)
#define SFREE(block) sfree((block), VANTREL_FILE, __LINE__)
