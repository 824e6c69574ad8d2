// The compiled regular expression: compiled and released under the process-wide regex lock,
// matched without it.
#include "core/compiled_regex.h"

#include <boost/cregex.hpp>
#include <vector>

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
    return compiled_;
}

regex_result compiled_regex::search(thread_struct* t, const char* text, std::vector<regex_group>* groups) const {
    if (!compiled_) return regex_result::no_match;
    const size_t count = groups && !groups->empty() ? groups->size() : 1;
    // The library's own slots, one set per thread, grown once: this runs for every log line.
    thread_local std::vector<boost::regmatch_t> slots;
    if (slots.size() < count) slots.resize(count);
    // Matching needs no lock: regexecA only reads the compiled expression and keeps its match
    // state on this thread, so filter threads match at the same time. Compiling and releasing
    // change the expression and stay under the lock.
    const int result = boost::regexecA(&regex_->regex, text ? text : "", count, slots.data(), 0);
    if (result == boost::REG_NOMATCH) return regex_result::no_match;
    if (result != 0) return regex_result::too_complex;
    if (groups) {
        for (size_t i = 0; i < groups->size(); ++i) {
            const bool took_part = slots[i].rm_so >= 0 && slots[i].rm_eo >= slots[i].rm_so;
            (*groups)[i] = took_part ? regex_group{slots[i].rm_so, slots[i].rm_eo} : regex_group{};
        }
    }
    return regex_result::matched;
}

bool compiled_regex::matches(thread_struct* t, const char* text, sstring* group_one) const {
    std::vector<regex_group> groups(2);
    if (search(t, text, &groups) != regex_result::matched) return false;
    if (group_one) {
        const regex_group& one = groups[1];
        *group_one = one.begin >= 0 ? sstring(text + one.begin, static_cast<int32_t>(one.end - one.begin)) : sstring();
    }
    return true;
}

bool compiled_regex::match_groups(thread_struct* t, const char* text, size_t count,
                                  std::vector<regex_group>& groups) const {
    groups.assign(count, regex_group{});
    const regex_result result = search(t, text, &groups);
    if (result == regex_result::too_complex) RAISE(t, "{ERROR_REGEXP_TOO_COMPLEX}", "");
    return result == regex_result::matched;
}

void compiled_regex::release() {
    if (!compiled_) return;
    // No context: the one that compiled may be gone by now.
    scoped_lock hold(nullptr, regex_lock);
    boost::regfreeA(&regex_->regex);
    compiled_ = false;
}
