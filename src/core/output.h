// Page output: the growable page buffer, and add_to_cgi, the one way page text leaves the
// program (the page being built in memory, the request child's answer, standard output, or the
// client connection of the built-in web server).
#pragma once
#include <cstddef>

#include "core/sstring.h"

struct thread_struct;

class page_buffer {
public:
    // Allocates the data ("allocating page buffer"); a failed allocation leaves the error
    // raised on the context and an empty buffer that grows on the next append.
    page_buffer(thread_struct* t, size_t initial_capacity);  // page_buffer_init
    ~page_buffer();                                          // page_buffer_free
    page_buffer(const page_buffer&) = delete;
    page_buffer& operator=(const page_buffer&) = delete;

    // Appends the text and returns the new length. When the text does not fit, the capacity
    // becomes twice the needed length plus 2; a failed growth raises on the buffer's context
    // and keeps the old text.
    size_t append(const char* text);
    void append_char(char c);  // the NUL character appends nothing
    void append_sstring(const sstring& s);

    // The text, NUL-terminated; owned by the buffer and valid until the next append.
    const char* text() const;
    size_t length() const { return length_; }
    size_t capacity() const { return capacity_; }
    void free();  // releases the data; the buffer is empty afterwards

    thread_struct* context;
    sstring content_type;  // empty for an HTML page; "text/csv" for an exported table

private:
    size_t append_span(const char* text, size_t count);
    char* data_ = nullptr;
    size_t capacity_ = 0;
    size_t length_ = 0;
};

// Sends the text along the route: the task state's current page buffer, else the request
// child's buffer, else standard output (not in the built-in web server; not flushed), else
// the context's client connection unframed. An empty text does nothing. A failed append
// raises; a failed write to the connection shows only on the connection's flags.
void add_to_cgi(thread_struct* t, const char* text);
// Seam: tests write the CGI output byte by byte.
void add_char_to_cgi(thread_struct* t, char c);
// add_to_cgi of each text in order; after a failing text the rest are not sent.
void add_to_cgi2(thread_struct* t, const char* a, const char* b);
void add_to_cgi3(thread_struct* t, const char* a, const char* b, const char* c);
void add_to_cgi4(thread_struct* t, const char* a, const char* b, const char* c, const char* d);
void add_to_cgi5(thread_struct* t, const char* a, const char* b, const char* c, const char* d, const char* e);
void add_to_cgi6(thread_struct* t, const char* a, const char* b, const char* c, const char* d, const char* e,
                 const char* f);
void add_to_cgi7(thread_struct* t, const char* a, const char* b, const char* c, const char* d, const char* e,
                 const char* f, const char* g);
