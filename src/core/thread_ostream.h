// The stream buffer behind each context's output stream: it collects one thread's text and a
// NUL character passes the whole block to its target stream at once, under the output lock, so
// blocks of different threads never interleave.
#pragma once
#include <cstddef>
#include <ostream>
#include <streambuf>

struct thread_struct;

class thread_ostream : public std::streambuf {
public:
    thread_ostream(std::ostream* target, thread_struct* t);
    ~thread_ostream() override;
    size_t capacity() const { return capacity_; }
    size_t pending() const { return length_; }

protected:
    int_type overflow(int_type ch) override;

private:
    std::ostream* target_;
    thread_struct* context_;
    char* buffer_;
    size_t capacity_;
    size_t length_ = 0;
};
