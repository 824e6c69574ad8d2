// The web-interface services until that code is built: link escaping for real, and every other
// operation with a context raising the not-built error.
#include "webui/services.h"

#include "core/globals_struct.h"
#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
constexpr const char* subsystem = "Administrative web interface";

void append_percent(sstring& out, unsigned char c) {
    static const char digits[] = "0123456789ABCDEF";
    out.append_char('%');
    out.append_char(digits[c >> 4]);
    out.append_char(digits[c & 0xF]);
}
}  // namespace

sstring url_escape(thread_struct* t, const char* text, bool escape_plus) {
    sstring out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '\\':
            out.append_text("%5c");
            break;
        case '+':
            if (escape_plus)
                out.append_text("%2B");
            else
                out.append_char('+');
            break;
        case '\r':
            // A CR LF pair is one line end.
            if (p[1] == '\n') {
                out.append_text("%0A");
                ++p;
            } else {
                append_percent(out, c);
            }
            break;
        case ' ': case '"': case '#': case '<': case '>': case '\'': case '&':
            append_percent(out, c);
            break;
        default:
            // Other control bytes would break a link or a header line.
            if (c < 0x20 || c == 0x7F)
                append_percent(out, c);
            else
                out.append_char(static_cast<char>(c));
        }
    }
    return out;
}

// Nothing loads the configuration list before the web interface is built: nothing to free.
void free_configuration_list(globals_struct* globals) {}

void log_out(thread_struct* t) { RAISE_NOT_BUILT(t, "log_out", subsystem); }

void load_configuration_list(thread_struct* t, bool flag) {
    RAISE_NOT_BUILT(t, "load_configuration_list", subsystem);
}

void run_interview(thread_struct* t) { RAISE_NOT_BUILT(t, "run_interview", subsystem); }
void generate_main_menu(thread_struct* t, bool list_only) { RAISE_NOT_BUILT(t, "generate_main_menu", subsystem); }
void generate_config_menu(thread_struct* t) { RAISE_NOT_BUILT(t, "generate_config_menu", subsystem); }
void generate_config_options_page(thread_struct* t, bool preferences, bool default_config) {
    RAISE_NOT_BUILT(t, "generate_config_options_page", subsystem);
}
void generate_database_info_page(thread_struct* t, bool resident) {
    RAISE_NOT_BUILT(t, "generate_database_info_page", subsystem);
}
void generate_browse_statistics_page(thread_struct* t, int32_t mode) {
    RAISE_NOT_BUILT(t, "generate_browse_statistics_page", subsystem);
}
void generate_browse_for_pathname_page(thread_struct* t) {
    RAISE_NOT_BUILT(t, "generate_browse_for_pathname_page", subsystem);
}
void generate_filter_editor(thread_struct* t) { RAISE_NOT_BUILT(t, "generate_filter_editor", subsystem); }
void generate_session_filter_editor(thread_struct* t) {
    RAISE_NOT_BUILT(t, "generate_session_filter_editor", subsystem);
}

std::unique_ptr<tree_object> create_tree_object(thread_struct* t, const char* type) {
    RAISE_NOT_BUILT(t, "create_tree_object", subsystem);
    return nullptr;
}
void generate_tree_editor(thread_struct* t, const char* type) { RAISE_NOT_BUILT(t, "generate_tree_editor", subsystem); }
void handle_tree_editor_form(thread_struct* t, const char* type) {
    RAISE_NOT_BUILT(t, "handle_tree_editor_form", subsystem);
}

void write_admin_title_bar(thread_struct* t, const char* title) {
    RAISE_NOT_BUILT(t, "write_admin_title_bar", subsystem);
}
void write_configuration_select(thread_struct* t, const char* field_name, const char* current_value,
                                const char* further_options) {
    RAISE_NOT_BUILT(t, "write_configuration_select", subsystem);
}
