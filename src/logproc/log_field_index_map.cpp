// The map from the columns of a log line to the configuration's log fields.
#include <algorithm>

#include "config/log_field_info.h"
#include "core/thread_struct.h"
#include "logproc/logproc_state.h"
#include "logproc/services.h"

void build_log_field_index_map(thread_struct* t) {
    const int32_t count = num_log_fields(t);
    int32_t max_index = -1, max_subindex = -1;
    for (int32_t n = 0; n < count; ++n) {
        const log_field_info* field = log_field_at(t, n);
        max_index = std::max(max_index, field->index);
        max_subindex = std::max(max_subindex, field->subindex);
    }
    t->logproc->max_field_index = max_index;
    t->logproc->max_field_subindex = max_subindex;
    t->logproc->field_index_map.assign(static_cast<size_t>(max_index + 1) * static_cast<size_t>(max_subindex + 1), -1);
    t->logproc->field_subindexed.assign(static_cast<size_t>(max_index + 1), 0);
    // In list order, so the later of two fields at one place wins, and an index's last field
    // decides whether it is subindexed. Negative places (derived fields) are not columns.
    for (int32_t n = 0; n < count; ++n) {
        const log_field_info* field = log_field_at(t, n);
        if (field->index < 0 || field->subindex < 0) continue;
        t->logproc->field_index_map[static_cast<size_t>(field->index) +
                           static_cast<size_t>(field->subindex) * static_cast<size_t>(max_index + 1)] = n;
        t->logproc->field_subindexed[static_cast<size_t>(field->index)] = field->subindex != 0;
    }
}
