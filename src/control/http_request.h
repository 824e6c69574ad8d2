// Framing and reading of HTTP requests as the built-in server receives them: where a message
// ends in the bytes read so far, header values by case-insensitive name, the version from the
// request line, and the head in one line-end form.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The largest HTTP message the server reads (head and body, in bytes).
inline constexpr size_t http_message_limit = 49999;

enum class http_frame {
    incomplete,  // more bytes are needed
    complete,    // a whole message: [start, end)
    too_large,   // the message cannot fit the limit: answer 413 and close
    malformed,   // the head cannot be read safely (a bad Content-Length): answer 400 and close
};

struct http_message_bounds {
    http_frame state = http_frame::incomplete;
    size_t start = 0;           // after leading empty lines
    size_t head_end = 0;        // where the blank line after the head begins
    size_t body_start = 0;      // after the blank line (CR LF CR LF, or LF LF of a bare-LF client)
    size_t end = 0;             // after the body
};

// Finds the first message in the bytes: the head ends at the first empty line (CR LF or bare
// LF line ends), the body is Content-Length bytes long (none without the header).
http_message_bounds find_http_message(std::string_view bytes, size_t limit = http_message_limit);

// The value of the first header line of that name (names compared without regard to case),
// with the spaces around it dropped; none when the head has no such line. The request line is
// not a header.
std::optional<std::string> http_header_value(std::string_view head, std::string_view name);

// True when the request line's version (its last word) is HTTP/1.1 or a later 1.x.
bool request_is_http11(std::string_view head);
// The request line's method (its first word).
std::string_view request_method(std::string_view head);

// The head's lines joined by CR LF, whatever line ends the client used, without the last one.
std::string normalised_head(std::string_view head);

// True when the text holds the word, compared without regard to case.
bool contains_word_ignoring_case(std::string_view text, std::string_view word);

// The name of a "host[:port]" (a Host value, an origin's authority; "[::1]:8987" gives "[::1]");
// empty when what follows the name is not a port number.
std::string_view authority_name(std::string_view authority);
// True when the authority's name is one of the names, compared without regard to case.
bool authority_named_one_of(std::string_view authority, const std::vector<std::string>& names);
// True when the request may be answered under the names: every Host line it has names one of
// them (a request without a Host line, as HTTP/1.0 allows, names none and may).
bool request_host_one_of(std::string_view head, const std::vector<std::string>& names);
