// What a filter makes of a log entry: the one result type of the log filters, the pipeline
// stages that carry it and the counting that reads it.
#pragma once
#include <cstdint>

enum class filter_outcome : int32_t {
    accept_as_page_view = -99,
    accept_as_hit = -98,
    reject = -97,
    next_filter = -96,
    // 0 and above: go on with the filter of that index in the same list ("goto" statements).
};

// A jump to the filter of that index; an index below 0 goes on with the next filter, like the
// end of a list.
constexpr filter_outcome jump_to_filter(int32_t index) { return static_cast<filter_outcome>(index); }

// The index a result jumps to, or -1 when it does not jump.
constexpr int32_t jump_target(filter_outcome result) {
    const int32_t value = static_cast<int32_t>(result);
    return value >= 0 ? value : -1;
}

constexpr bool is_accepted(filter_outcome result) {
    return result == filter_outcome::accept_as_page_view || result == filter_outcome::accept_as_hit;
}

// Accepted or rejected: no later filter runs.
constexpr bool is_final(filter_outcome result) { return is_accepted(result) || result == filter_outcome::reject; }
