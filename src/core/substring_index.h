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
    // Substrings of two bytes or more are found by their grams: runs of `width` bytes (3, or 2
    // when a substring is that short). All of them are `shortest` bytes long or more, so any
    // `step` = shortest - width + 1 places in a row of one of them start a gram of it: the text's
    // grams are read only every `step` bytes, and each substring files the grams at its first
    // `step` places (a worm's page is read once in seven bytes).
    struct gram_place {
        uint32_t hash;    // of the gram
        uint32_t offset;  // where the gram starts in the substring
        int32_t row;
    };
    static constexpr int hash_bits = 14;
    static uint32_t gram_hash(uint32_t gram) { return (gram * 0x9e3779b1u) >> (32 - hash_bits); }
    uint32_t gram_at(const char* bytes) const {
        uint32_t gram = static_cast<unsigned char>(bytes[0]) | static_cast<uint32_t>(static_cast<unsigned char>(bytes[1])) << 8;
        if (width == 3) gram |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[2])) << 16;
        return gram;
    }
    bool holds_at(std::string_view text, size_t at, int32_t row) const;
    // Calls found(row) for each row of two bytes or more that the text holds, at least once.
    template <class Found>
    void for_each_long_row_held(std::string_view text, Found found) const;

    std::vector<std::string> substrings;
    std::vector<int32_t> short_rows;  // substrings of fewer than two bytes, by row
    std::vector<gram_place> places;   // by hash
    std::array<uint64_t, (size_t{1} << hash_bits) / 64> hashes_used{};  // a bit for each hash filed
    size_t width = 0;  // 0: no substring of two bytes or more
    size_t step = 1;
};
