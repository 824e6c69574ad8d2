// The per-thread temporary-string pool and the raw-text helpers.
#include "core/ascii.h"
#include "core/temp_string.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/error_trace.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"

namespace {
// Returned by builders after an error; never written.
char failed_text[1] = {0};

// Room for a text of that length and its terminator.
char* carve(thread_struct* t, size_t length) {
    // ensure_temp_space keeps one byte more than it is asked for, so a carved text never ends
    // beyond the block's capacity.
    if (!ensure_temp_space(t, length + 1)) return nullptr;
    char* result = t->temp.block + t->temp.used;
    t->temp.used += length + 1;
    return result;
}

// Concatenates the pieces into the pool.
char* build(thread_struct* t, std::initializer_list<const char*> pieces) {
    // A null piece counts as an empty text, here and in the copy loop below; the two must agree or
    // the copy would overrun the carved room.
    size_t total = 0;
    for (const char* p : pieces) total += p ? std::strlen(p) : 0;
    // The room is taken once, after measuring. A piece may itself live in the pool: if a new block
    // is started, the old one is retired and its texts stay readable.
    char* result = carve(t, total);
    if (!result) {
        TRACE_ERROR(t);
        return failed_text;
    }
    char* end = result;
    for (const char* p : pieces)
        if (p) end = string_copy_end(end, p);
    *end = 0;
    return result;
}
}  // namespace

void init_temp_strings(thread_struct* t) {
    temp_string_pool& pool = t->temp;
    pool.scratch = static_cast<char*>(SMALLOC(t, temp_block_size, "initializing temporary string buffer"));
    RETURN_IF_ERROR(t);
    pool.block = static_cast<char*>(SMALLOC(t, temp_block_size, "initializing temporary string pool"));
    RETURN_IF_ERROR(t);
    // The capacity is set only after both allocations, so a failed start leaves it at 0.
    pool.capacity = temp_block_size;
    pool.used = 0;
}

void free_temp_strings(thread_struct* t) {
    temp_string_pool& pool = t->temp;
    for (char* block : pool.retired) SFREE(block);
    pool.retired.clear();
    SFREE(pool.block);
    SFREE(pool.scratch);
    // With a null block and zero counts, a later ensure_temp_space starts a new block instead of
    // using the freed one.
    pool.block = pool.scratch = nullptr;
    pool.used = pool.capacity = 0;
}

// Keeps the current block, whatever its size, and starts filling it again from the front. Every
// text handed out before the call becomes invalid, including those in the current block.
void reset_temp_strings(thread_struct* t) {
    temp_string_pool& pool = t->temp;
    for (char* block : pool.retired) SFREE(block);
    pool.retired.clear();
    pool.used = 0;
}

// The new block is allocated before the pool changes, so a failure leaves the current block in
// use. The old block is retired, not freed, because callers still hold texts in it; its unused
// tail is not filled later.
static bool start_block(thread_struct* t, size_t bytes, size_t capacity) {
    char* block = static_cast<char*>(SMALLOC(t, bytes, "allocating another temporary sstring pool"));
    RETURN_IF_ERROR(t, false);
    temp_string_pool& pool = t->temp;
    if (pool.block) pool.retired.push_back(pool.block);
    pool.block = block;
    pool.capacity = capacity;
    pool.used = 0;
    return true;
}

bool new_temp_string_block(thread_struct* t) { return start_block(t, temp_block_size, temp_block_size); }

// The block has one byte more than its stated capacity.
bool new_large_temp_string_block(thread_struct* t, size_t n) { return start_block(t, n + 1, n); }

// Makes sure that n bytes and one spare fit in the current block, but does not take them: the
// caller advances used. A request of 99999 still gets an ordinary block, 100000 gets a block of
// its own size.
bool ensure_temp_space(thread_struct* t, size_t n) {
    temp_string_pool& pool = t->temp;
    if (pool.block && pool.used + n + 1 <= pool.capacity) return true;
    bool made = n + 1 > temp_block_size ? new_large_temp_string_block(t, n) : new_temp_string_block(t);
    if (!made) TRACE_ERROR(t);
    return made;
}

char* temp_alloc(thread_struct* t, size_t n) {
    // Up to 7 bytes of padding plus n + 1 bytes make n + 8 at most.
    if (!ensure_temp_space(t, n + 8)) {
        TRACE_ERROR(t);
        return nullptr;
    }
    temp_string_pool& pool = t->temp;
    uintptr_t address = reinterpret_cast<uintptr_t>(pool.block + pool.used);
    // Rounds up to a multiple of 8: an address of 13 becomes 20 with its low three bits cleared,
    // which is 16.
    uintptr_t aligned = (address + 7) & ~uintptr_t{7};
    char* result = reinterpret_cast<char*>(aligned);
    pool.used = static_cast<size_t>(result - pool.block) + n + 1;
    return result;
}

char* temp_copy(thread_struct* t, const char* text) { return build(t, {text}); }

char* temp_copy_span(thread_struct* t, const char* text, size_t count) {
    char* result = carve(t, count);
    if (!result) {
        TRACE_ERROR(t);
        return failed_text;
    }
    // The count alone sets the length, so the source needs no terminator, and NUL bytes within it
    // are copied too.
    std::memcpy(result, text, count);
    result[count] = 0;
    return result;
}

char* temp_concat3(thread_struct* t, const char* a, const char* b, const char* c) { return build(t, {a, b, c}); }
char* temp_concat5(thread_struct* t, const char* a, const char* b, const char* c, const char* d, const char* e) {
    return build(t, {a, b, c, d, e});
}

char* temp_replace_all(thread_struct* t, const char* source, const char* old_text, const char* new_text) {
    size_t k = std::strlen(old_text);
    // An empty old_text would match everywhere and advance i by 0, so the loop below would never
    // end.
    if (k == 0) return temp_copy(t, source);
    size_t length = std::strlen(source), m = std::strlen(new_text);
    size_t size = m + 2 * length + 2;
    char* buffer = temp_alloc(t, size);
    if (!buffer) {
        TRACE_ERROR(t);
        return failed_text;
    }
    size_t written = 0;
    for (size_t i = 0; i < length;) {
        // Leaves room for one more replacement and the terminator. For "aaaa" with "a" replaced by
        // "xyz", size starts at 3 + 8 + 2 = 13; after three replacements 9 + 3 + 2 = 14 is too
        // much, and it doubles to 26. The outgrown buffer stays in the pool until a reset.
        if (written + m + 2 > size) {
            char* bigger = temp_alloc(t, size * 2);
            if (!bigger) {
                TRACE_ERROR(t);
                return failed_text;
            }
            std::memcpy(bigger, buffer, written);
            buffer = bigger;
            size *= 2;
        }
        if (std::strncmp(source + i, old_text, k) == 0) {
            std::memcpy(buffer + written, new_text, m);
            written += m;
            i += k;
        } else {
            buffer[written++] = source[i++];
        }
    }
    buffer[written] = 0;
    return buffer;
}

// The next call on the same context overwrites the result; long_to_temp copies it into the pool
// for callers that keep it.
const char* format_long(thread_struct* t, int64_t n) {
    std::snprintf(t->number_buffer, sizeof t->number_buffer, "%" PRId64, n);
    return t->number_buffer;
}

char* long_to_temp(thread_struct* t, int64_t n) { return temp_copy(t, format_long(t, n)); }

char* double_to_temp(thread_struct* t, double d) {
    std::snprintf(t->double_buffer, sizeof t->double_buffer, "%.2f", d);
    return temp_copy(t, t->double_buffer);
}

// Copies the terminator too and returns its address, so that the next piece written there
// overwrites it. build chains its pieces this way without measuring the result again.
char* string_copy_end(char* destination, const char* text) {
    size_t n = std::strlen(text);
    std::memcpy(destination, text, n + 1);
    return destination + n;
}

bool strings_equal_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    // The loop stops at the first terminator, so the texts are equal only if both ended: "ab" and
    // "abc" compare 0 with 'c' here.
    return *a == *b;
}

// An empty prefix matches every text. A text shorter than the prefix fails at its terminator,
// before anything beyond it is read.
bool text_starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool text_ends_with_char(const char* text, char c) {
    size_t length = std::strlen(text);
    return length > 0 && text[length - 1] == c;
}
