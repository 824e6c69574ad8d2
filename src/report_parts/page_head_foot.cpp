// The head and foot of every report page, and the page frame cut from an outside command's output.
#include "report_parts/page_head_foot.h"

#include <cstring>
#include <string_view>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "control/view_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/process.h"
#include "report_pages/report_pages_state.h"
#include "report_parts/services.h"

namespace {

// The configured texts and the frame sections are written expanded only when the administrator
// asked for it; otherwise exactly as they stand.
void write_configured_text(thread_struct* t, const sstring& text, bool expand) {
    if (expand)
        output_translated_string(t, text);
    else
        add_to_cgi(t, text.text());
}

constexpr const char* page_script_lines[] = {
    "<script type=\"text/javascript\">",
    "<!--",
    "function editFilters() {",
    "  document.pageForm.cgionly_editFilters.value = true;",
    "  document.pageForm.cgionly_scriptsubmit.value = true;",
    "  document.pageForm.submit();",
    "}",
    "function clearAllFilters() {",
    "  document.pageForm.cgionly_clearAllFilters.value = true;",
    "  document.pageForm.cgionly_scriptsubmit.value = true;",
    "  document.pageForm.submit();",
    "}",
    "function editSessionFilters() {",
    "  document.pageForm.cgionly_editSessionFilters.value = true;",
    "  document.pageForm.cgionly_scriptsubmit.value = true;",
    "  document.pageForm.submit();",
    "}",
    "function clearAllSessionFilters() {",
    "  document.pageForm.cgionly_clearAllSessionFilters.value = true;",
    "  document.pageForm.cgionly_scriptsubmit.value = true;",
    "  document.pageForm.submit();",
    "}",
    "function docsLink(url) {",
    "  w = window.open(url, 'vantrel_docs');",
    "  w.focus();",
    "}",
    "//-->",
    "</script>",
};

}  // namespace

void run_page_frame_command(thread_struct* t) {
    const sstring& command = t->config->page_frame_command;
    // The command is the administrator's own configuration text; it is still run from its words,
    // without a shell, so nothing in it is interpreted beyond the quoting.
    command_pipe pipe;
    const int started = pipe.open_words(split_command_words(command.text()));
    if (started != 0) {
        RAISE(t, "{ERROR_EXECUTE_COMMAND}", command, std::strerror(started));
        return;
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        int read_error = 0;
        const int64_t got = pipe.read_some(buffer, sizeof buffer, read_error);
        if (got < 0) {
            RAISE(t, "{ERROR_EXECUTE_COMMAND}", command, std::strerror(read_error));
            return;
        }
        if (got == 0) break;
        output.append(buffer, static_cast<size_t>(got));
    }
    int exit_status = 0;
    pipe.finish(exit_status);

    const std::string_view text(output);
    size_t token = text.find("[[[STATISTICS]]]");
    size_t token_length = std::strlen("[[[STATISTICS]]]");
    if (token == std::string_view::npos) {
        token = text.find("[[[VANTREL-STATISTICS]]]");
        token_length = std::strlen("[[[VANTREL-STATISTICS]]]");
    }
    if (token == std::string_view::npos) {
        RAISE(t, "{ERROR_NO_PAGE_FRAME_TOKEN}", command);
        return;
    }
    size_t head = std::string_view::npos;
    for (const char* form : {"<head>", "<HEAD>", "<Head>"}) {
        head = text.find(form);
        if (head != std::string_view::npos) break;
    }
    if (head == std::string_view::npos) {
        RAISE(t, "{ERROR_NO_PAGE_FRAME_HEAD_TAG}", command);
        return;
    }
    if (head > token) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", std::string(VANTREL_FILE) + ":" + std::to_string(__LINE__));
        return;
    }
    report_pages_state& state = *t->globals->report_pages;
    state.page_frame_header = sstring(text.substr(0, head));
    state.page_frame_middle = sstring(text.substr(head, token - head));
    state.page_frame_footer = sstring(text.substr(token + token_length));
    state.page_frame_made = true;
}

void write_page_script(thread_struct* t) {
    for (const char* line : page_script_lines) {
        add_to_cgi2(t, line, "\n");
        RETURN_IF_ERROR(t);
    }
}

void write_page_header(thread_struct* t, page_descriptor* descriptor) {
    const config_struct& c = *t->config;
    report_pages_state& state = *t->globals->report_pages;
    const bool expand = c.preprocess_headers_and_footers;
    if (!state.page_frame_made && !c.page_frame_command.empty()) {
        run_page_frame_command(t);
        RETURN_IF_ERROR(t);
    }
    if (state.page_frame_made) {
        write_configured_text(t, state.page_frame_header, expand);
        RETURN_IF_ERROR(t);
        write_page_script(t);
        RETURN_IF_ERROR(t);
        write_configured_text(t, state.page_frame_middle, expand);
        RETURN_IF_ERROR(t);
    } else {
        add_to_cgi4(t, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n", "<html>\n", "<head>\n",
                    "<title>");
        RETURN_IF_ERROR(t);
        // The title names the configuration: escaped for the page, plain again for other users
        // of the variable (a mail subject).
        set_language_variable(t, "CONFIG_NAME", html_escape(c.config_name).text());
        output_translated(t, "{STATISTICS_TITLE}</title>\n");
        set_language_variable(t, "CONFIG_NAME", c.config_name.text());
        RETURN_IF_ERROR(t);
        write_page_script(t);
        RETURN_IF_ERROR(t);
        const sstring background = shade_color_hex(c.statistics_page_background_color, 0.5);
        add_to_cgi4(t, "</head>\n", "<body bgcolor=\"", background.text(), "\">\n");
        RETURN_IF_ERROR(t);
    }
    if (!c.page_header.empty()) {
        write_configured_text(t, c.page_header, expand);
        RETURN_IF_ERROR(t);
    }
    if (!c.page_header_file.empty()) {
        sstring text;
        read_whole_file(t, text, c.page_header_file.text());
        RETURN_IF_ERROR(t);
        write_configured_text(t, text, expand);
        RETURN_IF_ERROR(t);
    }
    add_to_cgi5(t, "<style type=\"text/css\">\n", "<!--\n", "a{text-decoration:none}\n", "//-->\n", "</style>\n");
    RETURN_IF_ERROR(t);
}
