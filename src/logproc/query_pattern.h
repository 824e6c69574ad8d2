// The common shape of a search engine's expression, "site\.[a-z.]*/.*[&?]key=([^&]*)", matched
// without the regular expression library: a referrer that holds the engine's substring ran the
// library's matcher at thousands of instructions, and this one reads the text once or twice.
#pragma once
#include <string>
#include <string_view>

class query_pattern {
public:
    // Reads an (extended, case-sensitive) expression; false when it is not of the shape: a
    // plain site, optionally "[a-z.]*" and a plain text that opens with none of those bytes,
    // then ".*", "[&?]" (or "[?&]"), a plain key of letters, digits, '_', '-' and '=', and
    // "([^&]*)" at the end.
    bool read(std::string_view expression);

    enum class outcome { matched, no_match, ask_library };
    // Matches the text as the library matches the expression (its leftmost match, the longest
    // from there, and of those the one whose phrase starts first); phrase is the sub-match.
    // Texts past the library's cheap cases (very long ones, line ends, bytes past ASCII) are
    // left to it.
    outcome match(std::string_view text, std::string_view& phrase) const;

private:
    std::string site_;     // the text the match opens with
    bool run_ = false;     // the site is followed by a run of [a-z.]
    std::string after_;    // then this (after the run only)
    std::string key_;      // the key after the '&' or '?', '=' included
};
