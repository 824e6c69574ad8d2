// One compiled regular expression of the boost POSIX-style interface (extended syntax), owned
// for its lifetime. Every compile, match and release takes the process-wide regex lock.
#pragma once
#include <memory>

#include "core/sstring.h"

struct thread_struct;

class compiled_regex {
public:
    compiled_regex();
    ~compiled_regex();
    compiled_regex(const compiled_regex&) = delete;
    compiled_regex& operator=(const compiled_regex&) = delete;

    // Compiles the expression (replacing an earlier one); false when it does not compile.
    // context may be null (the lock then records no holder).
    bool compile(thread_struct* t, const char* expression, bool ignore_case);
    // Whether the text matches; sub-match 1 goes to group_one when asked and present.
    bool matches(thread_struct* t, const char* text, sstring* group_one = nullptr) const;
    bool compiled() const { return compiled_; }
    void release();

private:
    struct holder;  // the library's type stays out of this header (it clashes with <regex.h>)
    std::unique_ptr<holder> regex_;
    bool compiled_ = false;
    thread_struct* owner_ = nullptr;
};
