// ASCII letter case, apart from the locale: option names, header names, month names and log
// words compare this way.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Whether two texts hold the same bytes: the sizes first, then the bytes. Comparing a string with
// a view calls the library's compare, which also works out an order (the lookups of a line's
// memos only ask for equality).
inline bool equal_bytes(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Copies with the ASCII letters changed; every other byte, those above 0x7f too, stays as it is
// (the program runs in the C locale, so this is what the C library's tolower gave as well).
inline std::string ascii_lowercase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = ascii_lower(c);
    return result;
}
inline std::string ascii_uppercase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = ascii_upper(c);
    return result;
}
