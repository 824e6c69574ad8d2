// Which of many fixed substrings a text holds, found in one pass over the text instead of one
// search per substring: the spider, worm and search-engine tables hold hundreds of them, and most
// texts hold none.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class substring_index {
public:
    substring_index() = default;
    // Row i looks for substrings[i]; bytes are compared as they are (as strstr does), and an
    // empty substring is held by every text.
    explicit substring_index(const std::vector<std::string_view>& substrings);

    // The lowest row above `after` whose substring the text holds; -1 when there is none.
    int32_t first_held(std::string_view text, int32_t after = -1) const;
    // The highest row whose substring the text holds; -1 when there is none.
    int32_t last_held(std::string_view text) const;

private:
    // A substring of two bytes or more, filed under its first two.
    struct candidate {
        uint16_t pair;
        int32_t row;
    };
    static uint16_t pair_at(const char* bytes) {
        return static_cast<uint16_t>(static_cast<unsigned char>(bytes[0]) |
                                     static_cast<unsigned char>(bytes[1]) << 8);
    }
    bool holds_at(std::string_view text, size_t at, int32_t row) const;

    std::vector<std::string> substrings;
    std::vector<candidate> candidates;  // by pair, then by row
    std::array<uint64_t, 65536 / 64> pairs_used{};  // a bit for each pair that a candidate starts with
    std::vector<int32_t> short_rows;    // substrings of fewer than two bytes, by row
    // For last_held when every substring of two bytes or more is longer than two: each of their
    // pairs with its place in the substring. Such a substring spans `step` pairs or more, so a
    // text's pairs are read only every `step` bytes (a worm's page once in several bytes).
    struct inner_pair {
        uint16_t pair;
        uint16_t offset;
        int32_t row;
    };
    std::vector<inner_pair> inner;  // by pair
    std::array<uint64_t, 65536 / 64> inner_pairs_used{};
    size_t step = 1;
};
