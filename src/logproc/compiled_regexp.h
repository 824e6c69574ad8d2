// A compiled extended regular expression over boost's POSIX-style API, released with its owner.
// Compiling and every match run under the process-wide regular-expression lock. The boost
// header stays inside the source file (its names clash with the C library's <regex.h>).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct thread_struct;

// Where a sub-match lies in the text; start -1 for a group that took no part.
struct regexp_match {
    int64_t start = -1, end = -1;
};

class compiled_regexp {
public:
    compiled_regexp();
    ~compiled_regexp();
    compiled_regexp(const compiled_regexp&) = delete;
    compiled_regexp& operator=(const compiled_regexp&) = delete;

    // Compiles the expression (replacing any earlier one); false after raising
    // "{ERROR_COMPILING_REGEXP}" with the expression.
    bool compile(thread_struct* t, const char* expression, bool ignore_case = false);
    bool compiled() const;
    // Matches the text, filling matches (resized to count) with the whole match and the groups.
    // True on a match; false on none, and after raising "{ERROR_REGEXP_TOO_COMPLEX}" when the
    // matcher gives up.
    bool match(thread_struct* t, const char* text, size_t count, std::vector<regexp_match>& matches) const;
    // Frees the compiled form; nothing when there is none.
    void release();

private:
    struct compiled_form;
    std::unique_ptr<compiled_form> form_;
};
