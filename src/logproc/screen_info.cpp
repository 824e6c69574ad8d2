// Screen information: a page can report the visitor's screen through a picture request
// "/vantrel_screen_info.gif?width=W&height=H&depth=D"; its query becomes the screen dimensions
// and screen depth fields.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/markup.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "logproc/entry_rules.h"
#include "logproc/log_entry.h"

namespace {

// Turns a raw query into two stored fields in two steps that share the entry's text buffers.
// extract_screen_info_query has to run first: it leaves the query in screen_info, cut to fit.
// derive_screen_info then splits that text, stores width and height as one text, and stores the
// depth through the language texts. An empty query gives "(-)" for the values. Both steps return
// at the first raised error, so the depth can stay unset when storing the dimensions fails.
constexpr std::string_view picture_name = "/vantrel_screen_info.gif";
constexpr const char* unknown_screen = "(-)";

// Negative when the configuration has no field for the role, so test the result before indexing
// with it.
int32_t role_field(thread_struct* t, int role) { return t->globals->field_type_codes[role]; }

// Copies at most the room of the destination less its NUL.
template <size_t N>
void copy_cut(char (&out)[N], std::string_view text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

void extract_screen_info_query(thread_struct* t, log_entry& entry) {
    const int32_t page = role_field(t, log_field_role::page);
    if (page < 0) return;
    entry.screen_info[0] = '\0';
    const std::string_view value = entry.get_log_field_text(t, page);
    RETURN_IF_ERROR(t);
    const size_t at = value.find(picture_name);
    if (at != std::string_view::npos) {
        const size_t query = at + picture_name.size();
        // The '?' must directly follow the name: "/vantrel_screen_info.gif?width=1024" leaves
        // "width=1024". The size test comes first because the name may end the text.
        if (query < value.size() && value[query] == '?') copy_cut(entry.screen_info, value.substr(query + 1));
        return;
    }
    const int32_t query_field = role_field(t, log_field_role::query);
    if (query_field < 0) return;
    entry.ensure_log_field_value(t, query_field);
    RETURN_IF_ERROR(t);
    if (entry.has_value(query_field)) copy_cut(entry.screen_info, entry.fields[query_field].value.view());
}

void derive_screen_info(thread_struct* t, log_entry& entry) {
    if (entry.screen_info[0] == '\0' && !debug_stream(t, OUTPUT_PARSING)) {
        // No screen request (nearly every line): the fixed texts, without building any.
        const int32_t dimensions = role_field(t, log_field_role::screen_dimensions);
        const int32_t depth = role_field(t, log_field_role::screen_depth);
        // Keep this literal equal to what the general path builds from unknown_screen, since
        // parsing debug output sends empty queries that way.
        if (dimensions >= 0) entry.store_log_field_text(t, dimensions, "(-) x (-)", true);
        RETURN_IF_ERROR(t);
        if (depth >= 0) entry.store_log_field_text(t, depth, unknown_screen, true);
        RETURN_IF_ERROR(t);
        return;
    }
    const std::string_view info = entry.screen_info;
    const size_t width = info.find("width=");
    // Each search starts at the previous match, so the names count only in the order width,
    // height, depth; a missing one passes npos on to the end.
    const size_t height = width == std::string_view::npos ? width : info.find("height=", width);
    const size_t depth = height == std::string_view::npos ? height : info.find("depth=", height);
    if (depth != std::string_view::npos) {
        // Each value runs up to the separator character before the next name.
        const size_t w = width + 6, h = height + 7;
        // In "width=1024&height=768&depth=24", w is 6 and height is 11, so 11 - 6 - 1 = 4
        // characters are taken. With "width=height=" both are 6, and the test keeps the unsigned
        // length from wrapping.
        copy_cut(entry.screen_width, info.substr(w, height > w ? height - w - 1 : 0));
        copy_cut(entry.screen_height, info.substr(h, depth > h ? depth - h - 1 : 0));
        copy_cut(entry.screen_depth, info.substr(depth + 6));
    }
    // An empty width discards the other two as well: "width=&height=768&depth=24" becomes unknown
    // throughout.
    if (entry.screen_width[0] == '\0') {
        copy_cut(entry.screen_width, unknown_screen);
        copy_cut(entry.screen_height, unknown_screen);
        copy_cut(entry.screen_depth, unknown_screen);
    }
    const std::string dimensions = std::string(entry.screen_width) + " x " + entry.screen_height;
    store_derived_value(t, entry, role_field(t, log_field_role::screen_dimensions), dimensions);
    RETURN_IF_ERROR(t);
    std::string description = entry.screen_depth;
    // Only an exact match is translated; "15" or "(-)" is stored as it stands.
    for (const char* bits : {"32", "24", "16", "8", "4", "2", "1"}) {
        if (description != bits) continue;
        const std::string name = std::string("SCREEN_DEPTH_DESCRIPTION_") + bits;
        description = get_language_variable(t, name.c_str()).text();
        break;
    }
    store_derived_value(t, entry, role_field(t, log_field_role::screen_depth), description);
    RETURN_IF_ERROR(t);
}
