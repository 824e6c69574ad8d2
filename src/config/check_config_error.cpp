// The run's check that every option value was set and used, and the server path endings.
#include "config/check_config_error.h"

#include <string_view>

#include "config/config_sections.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/thread_struct.h"

namespace {

// Options besides the sections whose values are held and read elsewhere (slice colours, the
// report filters): their values here are never read by a getter.
constexpr std::string_view unchecked_shortcuts[] = {"pcsc", "gh", "f"};

bool is_unchecked(const config_option& option) {
    if (!option.holds_values() || option.category == option_category_obsolete) return true;
    if (section_of(&option)) return true;
    for (std::string_view shortcut : unchecked_shortcuts)
        if (shortcut == option.shortcut) return true;
    return false;
}

void terminate(sstring& path) {
    if (!path.empty() && !path.ends_with_char('/')) path.append_char('/');
}

}  // namespace

bool check_unused_options(thread_struct* t) {
    const option_list* table = t->config->option_table.get();
    if (!table) return true;
    for (const auto& option : *table) {
        if (is_unchecked(*option)) continue;
        for (const auto& value : option->values) {
            if (!value->set) return RAISE(t, "{ERROR_CONFIG_VAR_NOT_SET}", option->long_name), false;
            if (!value->used) return RAISE(t, "{ERROR_CONFIG_VAR_NOT_USED}", option->long_name), false;
        }
    }
    return true;
}

void terminate_server_paths(thread_struct* t) {
    sstring directory = get_vorivirezirevav_dir();
    if (!directory.empty() && !directory.ends_with_char('/')) {
        directory.append_char('/');
        set_vorivirezirevav_dir(directory);
    }
    terminate(t->config->derived_statistics_server_directory);
    terminate(t->config->derived_statistics_server_url);
}
