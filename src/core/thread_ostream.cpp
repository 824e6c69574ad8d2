// Per-thread output blocks, passed whole to their target stream.
#include "core/thread_ostream.h"

#include <cstring>

#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"

// Collects a thread's text in a block that grows as needed. No put area is set, so the stream
// hands each character to overflow, which stores it. A NUL ends the block: the text before it goes
// to the target and is flushed under output_lock, and the same buffer starts again at length zero.
static constexpr size_t initial_capacity = 1000;

thread_ostream::thread_ostream(std::ostream* target, thread_struct* t) : target_(target), context_(t) {
    buffer_ = static_cast<char*>(SMALLOC(t, initial_capacity, "initializing thread stream buffer"));
    capacity_ = buffer_ ? initial_capacity : 0;
}

thread_ostream::~thread_ostream() { SFREE(buffer_); }

thread_ostream::int_type thread_ostream::overflow(int_type ch) {
    if (ch == traits_type::eof()) return traits_type::not_eof(ch);
    if (!buffer_) return ch;
    // Doubles one place before the end, so the first growth, from 1000 to 2000, comes with 999
    // characters stored.
    if (length_ + 1 >= capacity_) {
        size_t bigger = capacity_ * 2;
        char* grown = static_cast<char*>(SREALLOC(context_, buffer_, bigger, "reallocating thread stream buffer"));
        if (!grown) {
            TRACE_ERROR(context_);
            return 0;
        }
        buffer_ = grown;
        capacity_ = bigger;
    }
    buffer_[length_++] = static_cast<char>(ch);
    if (ch != 0) return ch;
    {
        scoped_lock hold(context_, output_lock);
        target_->write(buffer_, static_cast<std::streamsize>(length_ - 1));
        target_->flush();
    }
    length_ = 0;
    return 0;
}
