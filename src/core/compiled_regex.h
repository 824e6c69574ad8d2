// One compiled regular expression of the boost POSIX-style interface (extended syntax), owned
// for its lifetime. Compiling and releasing take the process-wide regex lock; matching reads
// the compiled expression only, so threads match one expression at the same time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

// A sub-match's place in the text, [begin, end); -1 when the group took no part in the match.
struct regex_group {
    int64_t begin = -1, end = -1;
};

enum class regex_result {
    matched,
    no_match,
    too_complex,  // the library gave up: matching this text grows too costly
};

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
    // Searches the text; on a match fills as many groups as `groups` holds, the whole match first.
    regex_result search(thread_struct* t, const char* text, std::vector<regex_group>* groups = nullptr) const;
    // search() with groups resized to count (the whole match, then each group).
    // True on a match; false on none, and after raising "{ERROR_REGEXP_TOO_COMPLEX}" when the
    // matcher gives up.
    bool match_groups(thread_struct* t, const char* text, size_t count, std::vector<regex_group>& groups) const;
    bool compiled() const { return compiled_; }
    void release();

private:
    // search() into count groups (at least one); the whole match first.
    regex_result search_into(const char* text, regex_group* groups, size_t count) const;
    struct holder;  // the library's type stays out of this header (it clashes with <regex.h>)
    std::unique_ptr<holder> regex_;
    bool compiled_ = false;
};

// Texts that every match of the (extended, case-sensitive) expression holds, read from its
// plain runs: a text that lacks one of them cannot match, so the matcher need not run. Runs
// inside groups and bracket lists, and bytes made optional by a quantifier, are left out. An
// expression with an alternative, an escape of other than the syntax's own signs, or an
// escape inside a bracket list gives none (it is not read further).
std::vector<std::string> required_texts(const char* expression);
