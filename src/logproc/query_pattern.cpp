#include "logproc/query_pattern.h"

#include <cstddef>

namespace {

bool in_run(char c) { return (c >= 'a' && c <= 'z') || c == '.'; }

bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '/' || c == ':' || c == ',' || c == '=';
}

// Reads plain bytes and "\." from the front of the expression into text.
void read_plain(std::string_view& expression, std::string& text) {
    for (;;) {
        if (!expression.empty() && plain(expression[0])) {
            text += expression[0];
            expression.remove_prefix(1);
        } else if (expression.starts_with("\\.")) {
            text += '.';
            expression.remove_prefix(2);
        } else {
            return;
        }
    }
}

bool take(std::string_view& expression, std::string_view part) {
    if (!expression.starts_with(part)) return false;
    expression.remove_prefix(part.size());
    return true;
}

}  // namespace

bool query_pattern::read(std::string_view expression) {
    *this = {};
    read_plain(expression, site_);
    if (site_.empty()) return false;
    run_ = take(expression, "[a-z.]*");
    if (run_) {
        read_plain(expression, after_);
        // A run followed by a byte it could hold would be cut back by the library.
        if (after_.empty() || in_run(after_[0])) return false;
    }
    if (!take(expression, ".*")) return false;
    if (!take(expression, "[&?]") && !take(expression, "[?&]")) return false;
    for (; !expression.empty() && expression[0] != '('; expression.remove_prefix(1)) {
        const char c = expression[0];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '='))
            return false;
        key_ += c;
    }
    return !key_.empty() && expression == "([^&]*)";
}

query_pattern::outcome query_pattern::match(std::string_view text, std::string_view& phrase) const {
    // What the library's '.' and bracket lists make of line ends and bytes past ASCII, and how
    // it gives up on long texts, stays the library's.
    constexpr size_t longest = 1024;
    if (text.size() > longest) return outcome::ask_library;
    for (const char c : text)
        if (c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x80) return outcome::ask_library;
    const size_t n = text.size();
    for (size_t start = text.find(site_); start != std::string_view::npos; start = text.find(site_, start + 1)) {
        size_t at = start + site_.size();
        if (run_) {
            while (at < n && in_run(text[at])) ++at;
            if (text.compare(at, after_.size(), after_) != 0) continue;
            at += after_.size();
        }
        // Every '&' or '?' followed by the key opens a match, whose phrase runs to the next '&':
        // the longest match ends at the furthest such '&' (or the end), and of the matches that
        // end there the library keeps the phrase that starts first.
        size_t best_start = std::string_view::npos, best_end = 0;
        for (size_t mark = at; mark < n; ++mark) {
            if ((text[mark] != '&' && text[mark] != '?') || text.compare(mark + 1, key_.size(), key_) != 0) continue;
            const size_t from = mark + 1 + key_.size();
            const size_t amp = text.find('&', from);
            const size_t end = amp == std::string_view::npos ? n : amp;
            if (best_start == std::string_view::npos || end > best_end) {
                best_start = from;
                best_end = end;
            }
        }
        if (best_start == std::string_view::npos) continue;
        phrase = text.substr(best_start, best_end - best_start);
        return outcome::matched;
    }
    return outcome::no_match;
}
