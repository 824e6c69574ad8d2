#include "core/substring_index.h"

#include <algorithm>
#include <cstring>

substring_index::substring_index(const std::vector<std::string_view>& texts) {
    substrings.assign(texts.begin(), texts.end());
    for (size_t row = 0; row < substrings.size(); ++row) {
        const std::string& text = substrings[row];
        if (text.size() < 2) {
            short_rows.push_back(static_cast<int32_t>(row));
            continue;
        }
        const uint16_t pair = pair_at(text.data());
        candidates.push_back({pair, static_cast<int32_t>(row)});
        pairs_used[pair / 64] |= uint64_t{1} << (pair % 64);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const candidate& a, const candidate& b) { return a.pair < b.pair; });
    size_t shortest = SIZE_MAX, longest = 0;
    for (const std::string& text : substrings) {
        if (text.size() < 2) continue;
        shortest = std::min(shortest, text.size());
        longest = std::max(longest, text.size());
    }
    if (shortest == SIZE_MAX || shortest < 3 || longest > UINT16_MAX) return;
    for (size_t row = 0; row < substrings.size(); ++row) {
        const std::string& text = substrings[row];
        if (text.size() < 2) continue;
        for (size_t at = 0; at + 1 < text.size(); ++at) {
            const uint16_t pair = pair_at(text.data() + at);
            inner.push_back({pair, static_cast<uint16_t>(at), static_cast<int32_t>(row)});
            inner_pairs_used[pair / 64] |= uint64_t{1} << (pair % 64);
        }
    }
    std::sort(inner.begin(), inner.end(), [](const inner_pair& a, const inner_pair& b) { return a.pair < b.pair; });
    step = shortest - 1;
}

bool substring_index::holds_at(std::string_view text, size_t at, int32_t row) const {
    const std::string& wanted = substrings[static_cast<size_t>(row)];
    return text.size() - at >= wanted.size() && std::memcmp(text.data() + at, wanted.data(), wanted.size()) == 0;
}

int32_t substring_index::first_held(std::string_view text, int32_t after) const {
    int32_t best = -1;
    const auto better = [&](int32_t row) { return row > after && (best < 0 || row < best); };
    for (int32_t row : short_rows)
        if (better(row) && text.find(substrings[static_cast<size_t>(row)]) != std::string_view::npos) {
            best = row;
            break;
        }
    for (size_t at = 0; at + 1 < text.size(); ++at) {
        const uint16_t pair = pair_at(text.data() + at);
        if (!(pairs_used[pair / 64] >> (pair % 64) & 1)) continue;
        auto c = std::lower_bound(candidates.begin(), candidates.end(), pair,
                                  [](const candidate& x, uint16_t p) { return x.pair < p; });
        for (; c != candidates.end() && c->pair == pair; ++c) {
            if (!better(c->row)) continue;
            if (holds_at(text, at, c->row)) {
                best = c->row;
                break;  // the rows under one pair rise: the rest are no better
            }
        }
    }
    return best;
}

int32_t substring_index::last_held(std::string_view text) const {
    int32_t best = -1;
    for (auto row = short_rows.rbegin(); row != short_rows.rend(); ++row)
        if (text.find(substrings[static_cast<size_t>(*row)]) != std::string_view::npos) {
            best = *row;
            break;
        }
    if (step > 1) {
        for (size_t at = 0; at + 1 < text.size(); at += step) {
            const uint16_t pair = pair_at(text.data() + at);
            if (!(inner_pairs_used[pair / 64] >> (pair % 64) & 1)) continue;
            auto c = std::lower_bound(inner.begin(), inner.end(), pair,
                                      [](const inner_pair& x, uint16_t p) { return x.pair < p; });
            for (; c != inner.end() && c->pair == pair; ++c)
                if (c->row > best && at >= c->offset && holds_at(text, at - c->offset, c->row)) best = c->row;
        }
        return best;
    }
    for (size_t at = 0; at + 1 < text.size(); ++at) {
        const uint16_t pair = pair_at(text.data() + at);
        if (!(pairs_used[pair / 64] >> (pair % 64) & 1)) continue;
        auto end = std::upper_bound(candidates.begin(), candidates.end(), pair,
                                    [](uint16_t p, const candidate& x) { return p < x.pair; });
        for (auto c = end; c != candidates.begin() && (c - 1)->pair == pair; --c) {
            const int32_t row = (c - 1)->row;
            if (row <= best) break;  // falling rows: the rest are no better
            if (holds_at(text, at, row)) {
                best = row;
                break;
            }
        }
    }
    return best;
}
