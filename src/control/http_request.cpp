// Framing of HTTP requests: message bounds, header values, the version and the head's line ends.
#include "core/ascii.h"
#include "control/http_request.h"

#include <algorithm>
#include <cstdint>

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Calls visit(line) for each line of the head without its line end; stops when visit says so.
template <typename Visit>
void for_each_line(std::string_view head, Visit visit) {
    size_t at = 0;
    while (at < head.size()) {
        size_t end = head.find('\n', at);
        std::string_view line = head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!visit(line)) return;
        if (end == std::string_view::npos) return;
        at = end + 1;
    }
}

// Calls visit(value) with the trimmed value of each header line of that name (names compared
// without regard to case); stops when visit says so. The request line is not a header.
template <typename Visit>
void for_each_header(std::string_view head, std::string_view name, Visit visit) {
    bool request_line = true;
    for_each_line(head, [&](std::string_view line) {
        if (request_line) {
            request_line = false;
            return true;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || !equal_ignoring_case(line.substr(0, colon), name)) return true;
        return visit(trimmed(line.substr(colon + 1)));
    });
}

// True when every header line of that name carries the same value (or there is at most one).
bool header_values_agree(std::string_view head, std::string_view name) {
    std::optional<std::string_view> first;
    bool agree = true;
    for_each_header(head, name, [&](std::string_view value) {
        if (!first) first = value;
        else agree = *first == value;
        return agree;
    });
    return agree;
}

}  // namespace

bool contains_word_ignoring_case(std::string_view text, std::string_view word) {
    if (word.empty()) return true;
    for (size_t i = 0; i + word.size() <= text.size(); ++i)
        if (equal_ignoring_case(text.substr(i, word.size()), word)) return true;
    return false;
}

std::optional<std::string> http_header_value(std::string_view head, std::string_view name) {
    std::optional<std::string> found;
    for_each_header(head, name, [&](std::string_view value) {
        found = std::string(value);
        return false;
    });
    return found;
}

std::string_view request_method(std::string_view head) {
    const size_t end = head.find_first_of(" \r\n");
    return head.substr(0, end == std::string_view::npos ? head.size() : end);
}

bool request_is_http11(std::string_view head) {
    std::string_view line = head.substr(0, std::min(head.find('\n'), head.size()));
    line = trimmed(line);
    const size_t space = line.rfind(' ');
    if (space == std::string_view::npos) return false;
    const std::string_view version = line.substr(space + 1);
    return version.size() >= 8 && version.substr(0, 7) == "HTTP/1." && version[7] >= '1' && version[7] <= '9';
}

std::string normalised_head(std::string_view head) {
    std::string result;
    for_each_line(head, [&](std::string_view line) {
        if (!result.empty()) result += "\r\n";
        result.append(line);
        return true;
    });
    return result;
}

http_message_bounds find_http_message(std::string_view bytes, size_t limit) {
    http_message_bounds bounds;
    size_t start = 0;
    while (start < bytes.size() && (bytes[start] == '\r' || bytes[start] == '\n')) ++start;
    bounds.start = start;
    // The head ends at the first line that is empty apart from a carriage return.
    size_t line_start = start;
    while (true) {
        const size_t end = bytes.find('\n', line_start);
        if (end == std::string_view::npos) {
            if (bytes.size() - start > limit) bounds.state = http_frame::too_large;
            return bounds;
        }
        const std::string_view line = bytes.substr(line_start, end - line_start);
        if (line_start > start && (line.empty() || line == "\r")) {
            bounds.head_end = line_start;
            bounds.body_start = end + 1;
            break;
        }
        line_start = end + 1;
    }
    if (bounds.head_end - start > limit) {
        bounds.state = http_frame::too_large;
        return bounds;
    }
    uint64_t length = 0;
    const std::string_view head = bytes.substr(start, bounds.head_end - start);
    // Two lengths that differ leave the body's end in doubt: a proxy in front may have framed
    // the message by the other one (RFC 9112, 6.3).
    if (!header_values_agree(head, "Content-Length")) {
        bounds.state = http_frame::malformed;
        return bounds;
    }
    if (const auto value = http_header_value(head, "Content-Length")) {
        if (value->empty()) {
            bounds.state = http_frame::malformed;
            return bounds;
        }
        for (char c : *value) {
            if (c < '0' || c > '9' || length > limit) {
                bounds.state = c < '0' || c > '9' ? http_frame::malformed : http_frame::too_large;
                return bounds;
            }
            length = length * 10 + static_cast<uint64_t>(c - '0');
        }
    }
    // A chunked body cannot be framed here; reading on would take its chunks for requests.
    if (const auto coding = http_header_value(head, "Transfer-Encoding")) {
        bounds.state = http_frame::malformed;
        return bounds;
    }
    if (bounds.body_start - start + length > limit) {
        bounds.state = http_frame::too_large;
        return bounds;
    }
    if (bytes.size() - bounds.body_start < length) return bounds;
    bounds.end = bounds.body_start + static_cast<size_t>(length);
    bounds.state = http_frame::complete;
    return bounds;
}

std::string_view authority_name(std::string_view authority) {
    const size_t name_end = authority.starts_with('[') ? authority.find(']') : authority.find(':');
    if (name_end == std::string_view::npos) return authority.starts_with('[') ? std::string_view() : authority;
    const size_t port_at = authority.starts_with('[') ? name_end + 1 : name_end;
    const std::string_view name = authority.substr(0, port_at);
    const std::string_view rest = authority.substr(port_at);
    if (rest.empty()) return name;
    if (rest.size() < 2 || rest[0] != ':' || rest.size() > 6) return {};
    for (char c : rest.substr(1))
        if (c < '0' || c > '9') return {};
    return name;
}

bool authority_named_one_of(std::string_view authority, const std::vector<std::string>& names) {
    const std::string_view name = authority_name(authority);
    if (name.empty()) return false;
    return std::any_of(names.begin(), names.end(), [&](const std::string& own) { return equal_ignoring_case(name, own); });
}

bool request_host_one_of(std::string_view head, const std::vector<std::string>& names) {
    bool own = true;
    for_each_header(head, "Host", [&](std::string_view value) {
        own = authority_named_one_of(value, names);
        return own;
    });
    return own;
}
