// Builds the default configuration text from the option table and reads it.
#include "config/default_config.h"

#include <string>

#include "config/option_table.h"
#include "config/read_config_file.h"
#include "core/embedded_data.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"

namespace {

// Turns the option table's defaults, followed by an embedded file of extra lines, into one
// configuration text and feeds it to the configuration parser in defaults mode. The text is built
// on first use and shared by later calls, so loading another context only parses it again.
constexpr const char* extra_lines_file_name = "config/default_config_extra.txt";

std::string build_default_config() {
    const auto options = option_definitions();
    const embedded_file* extra = find_embedded_file(extra_lines_file_name);
    if (options.empty() || !extra) return std::string();
    std::string text;
    // Grouped by category, a blank line after each group.
    for (int32_t category = 1; category <= option_category_count; ++category) {
        bool any = false;
        for (const option_definition& def : options) {
            // An option without a default, or with a category outside 1 to option_category_count,
            // gets no line in the text.
            if (def.category != category || !def.default_text) continue;
            text.append(def.long_name).append(" ").append(def.default_text).append("\n");
            any = true;
        }
        if (any) text.append("\n");
    }
    text.append(extra->data, extra->size);
    return text;
}

}  // namespace

std::string_view default_config_text() {
    // A function static is built once even when threads race here, and it keeps the returned view
    // valid.
    static const std::string text = build_default_config();
    return text;
}

bool load_default_config(thread_struct* t) {
    load_option_table(t);
    RETURN_IF_ERROR(t, false);
    const std::string_view text = default_config_text();
    if (text.empty()) return RAISE(t, "{ERROR_OPTION_TABLE_DATA}", extra_lines_file_name), false;
    parse_config_string(t, sstring(text), default_config_source, CONFIG_MODE_DEFAULTS);
    RETURN_IF_ERROR(t, false);
    return true;
}
