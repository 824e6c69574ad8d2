// Page output of a test captured into a buffer for the life of the object.
#pragma once
#include <string>

#include "core/globals_struct.h"
#include "core/output.h"
#include "core/thread_struct.h"

struct page_capture {
    thread_struct* t;
    page_buffer buffer;
    page_buffer* saved;
    explicit page_capture(thread_struct* t) : t(t), buffer(t, 256), saved(t->globals->current_page_buffer) {
        t->globals->current_page_buffer = &buffer;
    }
    ~page_capture() { t->globals->current_page_buffer = saved; }
    // The text written so far; the buffer starts empty again.
    std::string take() {
        std::string text(buffer.text(), buffer.length());
        buffer.free();
        return text;
    }
};
