// The per-thread pool of scratch texts. Texts are carved one after another from 100000-byte
// blocks, never freed one by one, and stay valid until the owner of a long loop resets the pool.
// Also the number-to-text helpers and the small helpers on raw NUL-terminated texts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct thread_struct;

inline constexpr size_t temp_block_size = 100000;

struct temp_string_pool {
    char* block = nullptr;            // current block
    size_t used = 0;                  // first free byte in the current block
    size_t capacity = 0;              // usable bytes of the current block
    std::vector<char*> retired;       // earlier blocks, still holding valid texts
    char* scratch = nullptr;          // second buffer, allocated with the pool
};

// Pool management. Failures raise "{ERROR_OUT_OF_MEMORY2}" on the context.
void init_temp_strings(thread_struct* t);
void free_temp_strings(thread_struct* t);
void reset_temp_strings(thread_struct* t);
bool ensure_temp_space(thread_struct* t, size_t n);
bool new_temp_string_block(thread_struct* t);
bool new_large_temp_string_block(thread_struct* t, size_t n);
// n bytes (plus one) at the next multiple of 8; null on error.
char* temp_alloc(thread_struct* t, size_t n);

// Builders: results live in the pool; on error they return an empty text outside the pool.
char* temp_copy(thread_struct* t, const char* text);
char* temp_copy_span(thread_struct* t, const char* text, size_t count);
char* temp_concat3(thread_struct* t, const char* a, const char* b, const char* c);
char* temp_concat5(thread_struct* t, const char* a, const char* b, const char* c, const char* d, const char* e);
// Every occurrence of old_text replaced by new_text, left to right, never overlapping.
// An empty old_text yields a copy.
char* temp_replace_all(thread_struct* t, const char* source, const char* old_text, const char* new_text);

// Numbers as text.
const char* format_long(thread_struct* t, int64_t n);   // in the context's number buffer
char* long_to_temp(thread_struct* t, int64_t n);
char* double_to_temp(thread_struct* t, double d);       // "%.2f"

// Raw-text helpers; none allocates.
char* string_copy_end(char* destination, const char* text);
bool strings_equal_nocase(const char* a, const char* b);
bool text_starts_with(const char* text, const char* prefix);
bool text_ends_with_char(const char* text, char c);
