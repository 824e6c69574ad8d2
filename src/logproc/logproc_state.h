// The log processing's own state: what a run of the log reading leaves for the task, and what
// each thread keeps while it parses lines. Held through the task and thread records.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/sstring.h"

struct logproc_state {
    int64_t log_entries_processed = 0, processing_start_time = 0;  // left by the log processing
    sstring log_source_description;
    // Log reading: the date taken from the name of the log file being read
    // (global_date_filename_regular_expression), the label of the item being read, and the
    // names of the items met, when the database information page asks for them.
    sstring current_log_date, current_reading_label;
    std::unique_ptr<sstring> log_source_summary;
};

struct logproc_thread_state {
    // Map from a log line's (index, subindex) to the log field there, built on first use from the
    // configuration's log fields: cell index + subindex * (max_field_index + 1), -1 for none.
    std::vector<int32_t> field_index_map;
    std::vector<uint8_t> field_subindexed;  // per index: whether its fields are subindexed
    int32_t max_field_index = -1, max_field_subindex = -1;
    void* current_rewrite_rules = nullptr;
    void* country_database = nullptr;
};
