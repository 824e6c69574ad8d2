// Building and releasing the configuration record.
#include "config/config_struct.h"

#include "config/config_types.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "database/services.h"

// Every member starts from its initialiser in the header: texts empty, lists empty, pointers
// null, colours and the light direction zero, the permissions as listed, no date offset yet.
config_struct::config_struct() = default;

const core_settings* core_settings_of(const config_struct* config) { return config; }

template <class T>
static void release_from_last(std::vector<owned_object<T>>& list) {
    while (!list.empty()) list.pop_back();
}

config_struct::~config_struct() {
    report_page_descriptor.reset();
    root_page_descriptor.reset();
    release_from_last(log_filters);
    release_from_last(log_parsing_filters);
    release_from_last(log_fields);
    release_from_last(log_sources);
    seen_data_table.reset();
    if (option_table) {
        for (auto& option : *option_table) option.reset();
        option_table.reset();
    }
    if (pie_chart_colors) SFREE(pie_chart_colors);
    pie_chart_colors = nullptr;
    // The texts go with the members.
}

void free_globals_caches(thread_struct* t) {
    globals_struct* g = t->globals;
    if (!g) return;
    free_root_item_array(g);  // only when this task made its database state
    if (!task_request(g).request_words.empty()) {
        task_request(g).request_words.clear();
        task_request(g).request_words.shrink_to_fit();
    }
}
