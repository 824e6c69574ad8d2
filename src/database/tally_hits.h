// Tallying for reports: the totals of the database entries that match a page descriptor, added
// over every combination of allowed items in the first cross-reference group that holds all
// restricted fields. A two-generation cache per group keeps recently asked combinations.
// tally_hits itself is declared with the database services.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/services.h"

struct thread_struct;

// The totals of one item combination of a group as stored; false (and zeros) when the group's
// segments hold no entry for it. Errors are raised on the context.
using group_totals_reader =
    std::function<bool(thread_struct* t, int32_t group, const std::vector<int32_t>& items, report_totals& totals)>;

// The read caches of one task's database: per group a new and an old generation. Memory only:
// filling them never marks the database modified.
struct tally_read_cache {
    struct generation {
        std::unordered_map<std::string, report_totals> entries;
    };
    struct group_cache {
        generation fresh, old;
    };
    std::vector<group_cache> groups;
    bool expiring = false;  // set while expiry runs: nothing is read from or put into the caches
};

// tally_hits over a reader of group totals (the program reads the segment files).
report_totals tally_hits_with(thread_struct* t, const page_descriptor* descriptor, const group_totals_reader& read);

// The totals of one combination (one item per field of the group, in the group's order),
// through the caches. Whichever way they come, totals of a kind that is not counted are 0.
report_totals tally_segment(thread_struct* t, int32_t group, const std::vector<int32_t>& items,
                            const group_totals_reader& read);

// Broadens the field's limit in the descriptor one level at a time (broaden_field_limit) until
// a step raises the page's hits or bytes: true then, the limit left broadened. False at once
// when the limit does not restrict the field, and false when broadening reaches the root
// without a rise. "{ERROR_INTERNAL_MISC}" when the item tables are not initialised.
bool broaden_until_totals_change(thread_struct* t, page_descriptor* descriptor, int32_t field);
bool broaden_until_totals_change_with(thread_struct* t, page_descriptor* descriptor, int32_t field,
                                      const group_totals_reader& read);

// Reads the totals of a combination from the group's segment files.
bool read_group_totals(thread_struct* t, int32_t group, const std::vector<int32_t>& items, report_totals& totals);
