// Page buffers and the routing of page text.
#include "core/output.h"

#include <cstdint>
#include <cstring>
#include <iostream>

#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/pisocket.h"
#include "core/process_values.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"

// The context pointer is kept for the buffer's whole life, because a failed append raises its
// error there: the context must outlive the last append.
page_buffer::page_buffer(thread_struct* t, size_t initial_capacity) : context(t) {
    data_ = static_cast<char*>(SMALLOC(t, initial_capacity, "allocating page buffer"));
    if (!data_) {
        TRACE_ERROR(t);
        return;
    }
    capacity_ = initial_capacity == 0 ? 1 : initial_capacity;
    data_[0] = '\0';
}

page_buffer::~page_buffer() { free(); }

// Resetting all three fields leaves the state of a failed first allocation, so the buffer can be
// used again: with capacity 0 the next append always takes the growth path and gets a new block.
void page_buffer::free() {
    SFREE(data_);
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
}

// The first half of the size test keeps the sum itself from wrapping; only then can the second
// half compare that sum with the largest length whose double plus 2 still fits.
size_t page_buffer::append_span(const char* text, size_t count) {
    // Sizes are checked before they are doubled, so a huge page raises instead of wrapping.
    if (count > SIZE_MAX - 2 - length_ || length_ + count > (SIZE_MAX - 2) / 2) {
        RAISE(context, "{ERROR_OUT_OF_MEMORY2}", "more than " + std::to_string(SIZE_MAX / 2),
              "reallocating page buffer");
        return length_;
    }
    size_t needed = length_ + count;
    // The test counts the terminating NUL and grows one byte before the block is exactly full.
    // With capacity 10 and length 4, five more bytes need 9, and 9 + 1 reaches 10, so the capacity
    // becomes 20.
    if (needed + 1 >= capacity_) {
        size_t grown_capacity = 2 * needed + 2;
        // The result goes into its own pointer, so data_ still refers to the old text when the
        // growth fails.
        char* grown = static_cast<char*>(SREALLOC(context, data_, grown_capacity, "reallocating page buffer"));
        if (!grown) {
            TRACE_ERROR(context);
            return length_;
        }
        data_ = grown;
        capacity_ = grown_capacity;
    }
    std::memcpy(data_ + length_, text, count);
    data_[needed] = '\0';
    length_ = needed;
    return length_;
}

size_t page_buffer::append(const char* text) { return append_span(text, std::strlen(text)); }

void page_buffer::append_char(char c) {
    // A stored NUL would be counted in the length yet end the text for whoever reads it as a C
    // string.
    if (c != '\0') append_span(&c, 1);
}

void page_buffer::append_sstring(const sstring& s) { append_span(s.text(), static_cast<size_t>(s.length())); }

const char* page_buffer::text() const { return data_ ? data_ : ""; }

// The first destination that exists takes the whole text. A context without globals can still
// reach the request buffer or standard output; in web server mode a text with no buffer and no
// connection is dropped.
void add_to_cgi(thread_struct* t, const char* text) {
    if (!text || !*text) return;
    globals_struct* g = t->globals;
    if (g && g->current_page_buffer) {
        g->current_page_buffer->append(text);
        RETURN_IF_ERROR(t);
        return;
    }
    if (request_page_buffer) {
        request_page_buffer->append(text);
        RETURN_IF_ERROR(t);
        return;
    }
    if (!g || !g->web_server_mode) {
        // Blocks of the diagnostic streams go to the same standard output under this lock.
        scoped_lock hold(t, output_lock);
        std::cout.write(text, static_cast<std::streamsize>(std::strlen(text)));
        return;
    }
    if (t->client_connection) {
        t->client_connection->write_text(text);
        RETURN_IF_ERROR(t);
    }
}

void add_char_to_cgi(thread_struct* t, char c) {
    const char text[2] = {c, '\0'};
    add_to_cgi(t, text);
}

// Each part is routed by itself, so a null or empty part is skipped and the next still goes out.
// On standard output the lock is taken per part, and another thread's text may come between two
// parts.
void add_to_cgi2(thread_struct* t, const char* a, const char* b) {
    add_to_cgi(t, a);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, b);
    RETURN_IF_ERROR(t);
}

void add_to_cgi3(thread_struct* t, const char* a, const char* b, const char* c) {
    add_to_cgi2(t, a, b);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, c);
    RETURN_IF_ERROR(t);
}

void add_to_cgi4(thread_struct* t, const char* a, const char* b, const char* c, const char* d) {
    add_to_cgi3(t, a, b, c);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, d);
    RETURN_IF_ERROR(t);
}

void add_to_cgi5(thread_struct* t, const char* a, const char* b, const char* c, const char* d, const char* e) {
    add_to_cgi4(t, a, b, c, d);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, e);
    RETURN_IF_ERROR(t);
}

void add_to_cgi6(thread_struct* t, const char* a, const char* b, const char* c, const char* d, const char* e,
                 const char* f) {
    add_to_cgi5(t, a, b, c, d, e);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, f);
    RETURN_IF_ERROR(t);
}

// The longer forms each call the next shorter one and then send their last text, so the order and
// the stop at a raised error come down from add_to_cgi2.
void add_to_cgi7(thread_struct* t, const char* a, const char* b, const char* c, const char* d, const char* e,
                 const char* f, const char* g) {
    add_to_cgi6(t, a, b, c, d, e, f);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, g);
    RETURN_IF_ERROR(t);
}
