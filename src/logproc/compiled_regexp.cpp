// The compiled regular expression: boost's compile, match and free under the regex lock.
#include "logproc/compiled_regexp.h"

#include <boost/cregex.hpp>

#include "core/error_trace.h"
#include "core/locked_mutex.h"
#include "core/process_values.h"
#include "core/thread_struct.h"

// Keeps a boost regex behind a pointer that is set only once compiling has succeeded, so that
// match can tell an unusable object by its null pointer and release frees nothing that was not
// compiled.
struct compiled_regexp::compiled_form {
    boost::regex_tA regex{};
};

compiled_regexp::compiled_regexp() = default;
compiled_regexp::~compiled_regexp() { release(); }

bool compiled_regexp::compiled() const { return form_ != nullptr; }

bool compiled_regexp::compile(thread_struct* t, const char* expression, bool ignore_case) {
    // The old form goes first, so a failed compile leaves the object empty, not with the earlier
    // expression.
    release();
    auto form = std::make_unique<compiled_form>();
    int failed;
    {
        scoped_lock hold(t, regex_lock);
        failed = boost::regcompA(&form->regex, expression, boost::REG_EXTENDED | (ignore_case ? boost::REG_ICASE : 0));
    }
    if (failed) {
        RAISE(t, "{ERROR_COMPILING_REGEXP}", expression);
        return false;
    }
    form_ = std::move(form);
    return true;
}

bool compiled_regexp::match(thread_struct* t, const char* text, size_t count, std::vector<regexp_match>& matches) const {
    // Reset before anything can fail, so on no match every slot reads -1. For "b(x)?c" on "abc"
    // with count 2, slot 0 becomes 1 to 3 and slot 1 stays at -1.
    matches.assign(count, regexp_match{});
    if (!form_) return false;
    // The library's own slots, one set per thread, grown once.
    thread_local std::vector<boost::regmatch_t> slots;
    if (slots.size() < count) slots.resize(count);
    int result;
    {
        scoped_lock hold(t, regex_lock);
        result = boost::regexecA(&form_->regex, text, count, slots.data(), 0);
    }
    if (result != 0) {
        if (result != boost::REG_NOMATCH) RAISE(t, "{ERROR_REGEXP_TOO_COMPLEX}", "");
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        matches[i] = {static_cast<int64_t>(slots[i].rm_so), static_cast<int64_t>(slots[i].rm_eo)};
    return true;
}

void compiled_regexp::release() {
    // Makes a second call harmless, as when the destructor follows an explicit release.
    if (!form_) return;
    // Called from destructors, which have no context: the lock is taken without one.
    regex_lock.platform_lock().lock();
    boost::regfreeA(&form_->regex);
    regex_lock.platform_lock().unlock();
    form_.reset();
}
