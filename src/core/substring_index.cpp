/*
 * Finds which of a fixed set of substrings a text holds by looking up hashes of short byte runs
 * and confirming each candidate with a full compare. The constructor files the runs once; both
 * queries only read them. Each query searches plainly for rows under two bytes, then hands a
 * callback to one shared scan of the longer rows and keeps the lowest or highest row reported.
 */
#include "core/substring_index.h"

#include <algorithm>
#include <cstring>

substring_index::substring_index(const std::vector<std::string_view>& texts) {
    substrings.assign(texts.begin(), texts.end());
    size_t shortest = SIZE_MAX;
    for (size_t row = 0; row < substrings.size(); ++row) {
        const size_t size = substrings[row].size();
        if (size < 2) short_rows.push_back(static_cast<int32_t>(row));
        else shortest = std::min(shortest, size);
    }
    if (shortest == SIZE_MAX) return;
    width = shortest >= 3 ? 3 : 2;
    // With a shortest length of 9, width is 3 and step is 7: a text read at 0, 7, 14 and so on
    // meets each occurrence at one of its offsets 0 to 6.
    step = shortest - width + 1;
    for (size_t row = 0; row < substrings.size(); ++row) {
        const std::string& text = substrings[row];
        if (text.size() < 2) continue;
        for (size_t at = 0; at < step; ++at) {
            const uint32_t hash = gram_hash(gram_at(text.data() + at));
            places.push_back({hash, static_cast<uint32_t>(at), static_cast<int32_t>(row)});
            hashes_used[hash / 64] |= uint64_t{1} << (hash % 64);
        }
    }
    std::sort(places.begin(), places.end(), [](const gram_place& a, const gram_place& b) { return a.hash < b.hash; });
}

bool substring_index::holds_at(std::string_view text, size_t at, int32_t row) const {
    const std::string& wanted = substrings[static_cast<size_t>(row)];
    // The subtraction is unsigned, so at must not exceed the text's size; the scan ensures this by
    // passing at - offset.
    return text.size() - at >= wanted.size() && std::memcmp(text.data() + at, wanted.data(), wanted.size()) == 0;
}

template <class Found>
void substring_index::for_each_long_row_held(std::string_view text, Found found) const {
    if (width == 0) return;
    for (size_t at = 0; at + width <= text.size(); at += step) {
        const uint32_t hash = gram_hash(gram_at(text.data() + at));
        if (!(hashes_used[hash / 64] >> (hash % 64) & 1)) continue;
        auto p = std::lower_bound(places.begin(), places.end(), hash,
                                  [](const gram_place& x, uint32_t h) { return x.hash < h; });
        // Different grams can share a hash, so each entry is only a candidate. The offset test
        // comes first because a substring cannot start before the text does.
        for (; p != places.end() && p->hash == hash; ++p)
            if (at >= p->offset && holds_at(text, at - p->offset, p->row)) found(p->row);
    }
}

int32_t substring_index::first_held(std::string_view text, int32_t after) const {
    int32_t best = -1;
    const auto better = [&](int32_t row) { return row > after && (best < 0 || row < best); };
    for (int32_t row : short_rows)
        if (better(row) && text.find(substrings[static_cast<size_t>(row)]) != std::string_view::npos) {
            best = row;
            // short_rows is in ascending order, so the first hit is the lowest.
            break;
        }
    for_each_long_row_held(text, [&](int32_t row) {
        // Rows arrive in hash order and may repeat, so each one is compared with the best so far.
        if (better(row)) best = row;
    });
    return best;
}

int32_t substring_index::last_held(std::string_view text) const {
    int32_t best = -1;
    for (auto row = short_rows.rbegin(); row != short_rows.rend(); ++row)
        if (text.find(substrings[static_cast<size_t>(*row)]) != std::string_view::npos) {
            best = *row;
            break;
        }
    for_each_long_row_held(text, [&](int32_t row) { best = std::max(best, row); });
    return best;
}
