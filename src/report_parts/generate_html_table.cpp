// Report tables: headings, data rows under the row limit, summary rows and filter rows; and the
// count of items with data under a page descriptor.
#include "report_parts/generate_html_table.h"

#include <cstdint>
#include <memory>

#include "config/config_struct.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"

namespace {

using descriptor_owner = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;

// A copy of the descriptor whose limit on the field is exactly that item.
descriptor_owner descriptor_for_item(thread_struct* t, const page_descriptor* descriptor, int32_t field,
                                     int32_t item) {
    descriptor_owner copy(copy_page_descriptor(descriptor), free_page_descriptor);
    if (t->error_flag || !copy) return copy;
    set_page_descriptor_limit(copy.get(), field, init_field_limit_item(t, field, item));
    return copy;
}

}  // namespace

int64_t count_descriptor_items(thread_struct* t, const page_descriptor* descriptor, int32_t field,
                               int32_t max_depth, int32_t depth) {
    const report_totals totals = tally_hits(t, descriptor);
    RETURN_IF_ERROR(t, 0);
    if (totals.hits == 0 && totals.bytes == 0 && totals.page_views == 0 && totals.visitors == 0) return 0;
    // A single hit (page view, visitor) belongs to exactly one item: no need to look further.
    const config_struct& c = *t->config;
    if (c.count_hits && totals.hits == 1) return 1;
    if (!c.count_hits && totals.page_views == 1) return 1;
    if (!c.count_hits && !c.count_page_views && totals.visitors == 1) return 1;

    field_limit* limit = page_descriptor_limit(descriptor, field);
    int32_t item = first_item_under_limit(limit, depth);
    RETURN_IF_ERROR(t, 0);
    if (item == 0 || depth == max_depth) return 1;
    int64_t count = 0;
    while (item != 0) {
        const descriptor_owner below = descriptor_for_item(t, descriptor, field, item);
        RETURN_IF_ERROR(t, 0);
        count += count_descriptor_items(t, below.get(), field, max_depth, depth + 1);
        RETURN_IF_ERROR(t, 0);
        item = next_item_under_limit(limit);
        RETURN_IF_ERROR(t, 0);
    }
    return count;
}

int64_t count_all_descriptor_items(thread_struct* t, const page_descriptor* descriptor, int32_t field) {
    return count_descriptor_items(t, descriptor, field, INT32_MAX, 0);
}
