// The map from the columns of a log line to the configuration's log fields, and the per-field
// facts the entries of this thread look up on every line.
#include <algorithm>

#include "config/derived_fields.h"
#include "config/log_field_info.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "logproc/logproc_state.h"
#include "logproc/services.h"

namespace {

// The derived fields whose values come from a rule of their own.
constexpr int derived_roles[] = {
    log_field_role::hour_of_day,          log_field_role::day_of_week,       log_field_role::day_of_year,
    log_field_role::week_of_year,         log_field_role::domain_description, log_field_role::country,
    log_field_role::referrer_description, log_field_role::search_phrase,     log_field_role::search_engine,
    log_field_role::file_type,            log_field_role::screen_dimensions, log_field_role::screen_depth,
    log_field_role::spider,               log_field_role::worm,              log_field_role::operating_system,
    log_field_role::web_browser,          log_field_role::size_range,
};

}  // namespace

void build_thread_field_index_map(thread_struct* t) {
    const int32_t generation = t->globals ? logproc_task(t).layout_generation.load(std::memory_order_acquire) : 0;
    logproc_thread_state& thread = logproc_thread(t);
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
    if (!t->globals) return;

    // The facts below follow the same layout.
    thread.field_roles.assign(static_cast<size_t>(count), -1);
    thread.first_sources.resize(static_cast<size_t>(count));
    for (int32_t n = 0; n < count; ++n) thread.first_sources[static_cast<size_t>(n)] = log_field_at(t, n)->first_source_field;
    for (int role : derived_roles) {
        const int32_t n = t->globals->field_type_codes[role];
        if (n >= 0 && n < count) thread.field_roles[static_cast<size_t>(n)] = static_cast<int8_t>(role);
    }
    // In the order the paths are tried: the item's name, the date/time rule, a role, the tokens.
    thread.field_paths = thread.field_roles;
    const int32_t* codes = t->globals->field_type_codes;
    const int32_t date_time = codes[log_field_role::date_time];
    if (date_time >= 0 && date_time < count && date_time != codes[log_field_role::date] &&
        date_time != codes[log_field_role::time]) {
        int8_t& path = thread.field_paths[static_cast<size_t>(date_time)];
        path = path == logproc_thread_state::from_token ? logproc_thread_state::from_date_time
                                                        : logproc_thread_state::from_any;
    }
    for (int32_t n = 0; n < count; ++n)
        if (thread.first_sources[static_cast<size_t>(n)] == -2)
            thread.field_paths[static_cast<size_t>(n)] = logproc_thread_state::from_item_name;
    // In field order, as the entries once looked for them.
    thread.dependents_start.assign(static_cast<size_t>(count) + 1, 0);
    thread.dependents.clear();
    for (int32_t source = 0; source < count; ++source) {
        thread.dependents_start[static_cast<size_t>(source)] = static_cast<int32_t>(thread.dependents.size());
        for (int32_t n = 0; n < count; ++n) {
            const log_field_info* field = log_field_at(t, n);
            if (field->first_source_field == source || field->second_source_field == source)
                thread.dependents.push_back(n);
        }
    }
    thread.dependents_start[static_cast<size_t>(count)] = static_cast<int32_t>(thread.dependents.size());
    thread.default_page_dividers.assign(static_cast<size_t>(count), {});
    for (int32_t n = 0; n < count; ++n) {
        const log_field_info* field = log_field_at(t, n);
        const std::string_view dividers = field->hierarchyDividers.view();
        if (!field->leftToRightHierarchy || dividers.empty()) continue;
        auto& d = thread.default_page_dividers[static_cast<size_t>(n)];
        d.first = dividers[0];
        d.second = dividers.size() >= 2 ? dividers[1] : 0;
        d.count = dividers.size() >= 2 ? 2 : 1;
    }
    thread.common_log_user_index = date_time >= 0 && date_time < count ? log_field_at(t, date_time)->index - 1 : -1;
    thread.map_generation = generation;
}

void build_log_field_index_map(thread_struct* t) {
    // The log fields changed: the other threads of the task rebuild their maps too.
    if (t->globals) logproc_task(t).layout_generation.fetch_add(1);
    build_thread_field_index_map(t);
}
