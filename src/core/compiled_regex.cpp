// The compiled regular expression under the process-wide regex lock.
#include "core/compiled_regex.h"

#include <boost/cregex.hpp>

#include "core/error_trace.h"
#include "core/locked_mutex.h"
#include "core/process_values.h"

struct compiled_regex::holder {
    boost::regex_tA regex{};
};

compiled_regex::compiled_regex() : regex_(std::make_unique<holder>()) {}

compiled_regex::~compiled_regex() { release(); }

bool compiled_regex::compile(thread_struct* t, const char* expression, bool ignore_case) {
    release();
    scoped_lock hold(t, regex_lock);
    const int flags = boost::REG_EXTENDED | (ignore_case ? boost::REG_ICASE : 0);
    compiled_ = boost::regcompA(&regex_->regex, expression ? expression : "", flags) == 0;
    owner_ = t;
    return compiled_;
}

bool compiled_regex::matches(thread_struct* t, const char* text, sstring* group_one) const {
    if (!compiled_) return false;
    boost::regmatch_t matches[2] = {};
    scoped_lock hold(t, regex_lock);
    if (boost::regexecA(&regex_->regex, text ? text : "", 2, matches, 0) != 0) return false;
    if (group_one) {
        if (matches[1].rm_so >= 0 && matches[1].rm_eo >= matches[1].rm_so)
            *group_one = sstring(text + matches[1].rm_so, static_cast<int32_t>(matches[1].rm_eo - matches[1].rm_so));
        else
            *group_one = sstring();
    }
    return true;
}

bool compiled_regex::match_groups(thread_struct* t, const char* text, size_t count,
                                  std::vector<regex_group>& groups) const {
    groups.assign(count, regex_group{});
    if (!compiled_) return false;
    // The library's own slots, one set per thread, grown once.
    thread_local std::vector<boost::regmatch_t> slots;
    if (slots.size() < count) slots.resize(count);
    int result;
    {
        scoped_lock hold(t, regex_lock);
        result = boost::regexecA(&regex_->regex, text ? text : "", count, slots.data(), 0);
    }
    if (result != 0) {
        if (result != boost::REG_NOMATCH) RAISE(t, "{ERROR_REGEXP_TOO_COMPLEX}", "");
        return false;
    }
    for (size_t i = 0; i < count; ++i)
        groups[i] = {static_cast<int64_t>(slots[i].rm_so), static_cast<int64_t>(slots[i].rm_eo)};
    return true;
}

void compiled_regex::release() {
    if (!compiled_) return;
    scoped_lock hold(owner_, regex_lock);
    boost::regfreeA(&regex_->regex);
    compiled_ = false;
}
