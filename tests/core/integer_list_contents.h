// What an integer_lists list holds, as vectors a test compares: its entries in range form, and
// its members one by one.
#pragma once
#include <cstdint>
#include <vector>

#include "core/integer_lists.h"

inline std::vector<int32_t> entries_of(const integer_lists& lists, int32_t list) {
    const int32_t* e = lists.entries(list);
    return e ? std::vector<int32_t>(e, e + lists.length(list)) : std::vector<int32_t>{};
}

inline std::vector<int32_t> members_of(const integer_lists& lists, int32_t list) {
    std::vector<int32_t> out;
    integer_list_iterator it;
    for (int32_t v = lists.integer_list_first(list, it); v != 0; v = integer_list_next(it)) out.push_back(v);
    return out;
}
