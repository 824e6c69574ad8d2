// Row labels of report tables: item text, links, pictures, help links and notes.
#include "report_parts/row_label.h"

#include <string>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"

void wrap_label_text(thread_struct* t, sstring& label, const char* separator, bool& cut) {
    const int64_t piece_length = t->config->max_table_item_length;
    // A cut length of 0 or less would never use the text up: such a label is left whole.
    if (piece_length > 0 && label.length() > piece_length) {
        const uint32_t pieces = static_cast<uint32_t>(t->config->max_table_item_rows);
        const std::string_view text = label.view();
        std::string wrapped;
        size_t position = 0;
        for (uint32_t taken = 0; position < text.size() && taken < pieces; ++taken) {
            const std::string_view piece = text.substr(position, static_cast<size_t>(piece_length));
            wrapped.append(piece);
            wrapped.append(separator);
            position += piece.size();
        }
        if (position < text.size()) wrapped.append("...");
        label = sstring(std::string_view(wrapped));
        cut = true;
    }
    const std::string_view end(separator);
    if (!end.empty() && label.view().ends_with(end))
        label = sstring(label.view().substr(0, label.view().size() - end.size()));
}

sstring server_response_label(thread_struct* t, const char* code) {
    sstring name = sstring("SERVER_RESPONSE_") + code;
    if (!language_variable_exists(t, name.text())) name = sstring("SERVER_RESPONSE_UNKNOWN");
    const sstring text = get_language_variable(t, name.text());
    if (t->error_flag) return sstring();
    // The text is the language module's own markup, never the logged code.
    const char* expanded = expand_markup(t, text.text());
    if (t->error_flag) return sstring();
    return sstring(expanded);
}
