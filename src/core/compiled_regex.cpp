// The compiled regular expression: compiled and released under the process-wide regex lock,
// matched without it.
#include "core/compiled_regex.h"

#include <boost/cregex.hpp>
#include <cstring>
#include <string>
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
    regex_group whole;
    return groups && !groups->empty() ? search_into(text, groups->data(), groups->size()) : search_into(text, &whole, 1);
}

regex_result compiled_regex::search_into(const char* text, regex_group* groups, size_t count) const {
    if (!compiled_) return regex_result::no_match;
    // The library's own slots, one set per thread, grown once: this runs for every log line.
    thread_local std::vector<boost::regmatch_t> slots;
    if (slots.size() < count) slots.resize(count);
    // Matching needs no lock: regexecA only reads the compiled expression and keeps its match
    // state on this thread, so filter threads match at the same time. Compiling and releasing
    // change the expression and stay under the lock.
    const int result = boost::regexecA(&regex_->regex, text ? text : "", count, slots.data(), 0);
    if (result == boost::REG_NOMATCH) return regex_result::no_match;
    if (result != 0) return regex_result::too_complex;
    for (size_t i = 0; i < count; ++i) {
        const bool took_part = slots[i].rm_so >= 0 && slots[i].rm_eo >= slots[i].rm_so;
        groups[i] = took_part ? regex_group{slots[i].rm_so, slots[i].rm_eo} : regex_group{};
    }
    return regex_result::matched;
}

bool compiled_regex::matches(thread_struct* t, const char* text, sstring* group_one) const {
    regex_group groups[2];
    if (search_into(text, groups, 2) != regex_result::matched) return false;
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

namespace {

// The end of the bracket list opening at `at` (its ']'), or null when it holds an escape or
// does not close: the library may read such a list otherwise than POSIX does.
const char* bracket_list_end(const char* at) {
    const char* p = at + 1;
    if (*p == '^') ++p;
    if (*p == ']') ++p;  // a leading ']' is one of the list's bytes
    for (; *p && *p != ']'; ++p) {
        if (*p == '\\') return nullptr;
        if (*p == '[' && (p[1] == ':' || p[1] == '.' || p[1] == '=')) {
            // [:class:], [.element.], [=equivalence=]
            const char kind = p[1];
            const char* q = p + 2;
            while (*q && !(q[0] == kind && q[1] == ']')) ++q;
            if (!*q) return nullptr;
            p = q + 1;
        }
    }
    return *p ? p : nullptr;
}

// The end of the group opening at `at` (its ')'), or null when it does not close or holds
// what bracket_list_end refuses.
const char* group_end(const char* at) {
    int depth = 0;
    for (const char* p = at; *p; ++p) {
        if (*p == '\\') {
            if (!*++p) return nullptr;
        } else if (*p == '[') {
            p = bracket_list_end(p);
            if (!p) return nullptr;
        } else if (*p == '(') {
            ++depth;
        } else if (*p == ')' && --depth == 0) {
            return p;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> required_texts(const char* expression) {
    std::vector<std::string> texts;
    std::string run;
    const auto end_run = [&] {
        if (!run.empty()) texts.push_back(run);
        run.clear();
    };
    for (const char* p = expression ? expression : ""; *p; ++p) {
        const char c = *p;
        switch (c) {
            case '|': return {};
            case '\\':
                // Only the escapes of the syntax's own signs are plain bytes ("\<", "\`" and
                // the lettered ones mean more to the library).
                if (!p[1] || !std::strchr(".[]()*+?{}|^$\\/-", p[1])) return {};
                run += *++p;
                break;
            case '(':
                // "(?" starts the library's own extensions (flags among them).
                if (p[1] == '?') return {};
                end_run();
                p = group_end(p);
                if (!p) return {};
                break;
            case '[':
                end_run();
                p = bracket_list_end(p);
                if (!p) return {};
                break;
            case '*':
            case '?':
            case '{':
                // The byte before may be absent from a match.
                if (!run.empty()) run.pop_back();
                end_run();
                if (c == '{') {
                    while (p[1] && p[1] != '}') ++p;
                    if (!p[1]) return {};
                    ++p;
                }
                break;
            case '+':
                // The byte before may repeat: the run ends with it.
                end_run();
                break;
            case '.':
            case '^':
            case '$':
            case ')':
            case '}':
            case ']':
                end_run();
                break;
            default:
                run += c;
        }
    }
    end_run();
    return texts;
}
