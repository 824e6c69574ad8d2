// The head and foot of every report page, and the page frame cut from an outside command's output.
#include "report_parts/page_head_foot.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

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
#include "report_pages/services.h"
#include "report_parts/write_page_link.h"
#include "report_parts/generate_html_row.h"
#include "report_parts/make_link.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "webui/services.h"

namespace {

// The configured texts and the frame sections are written expanded only when the administrator
// asked for it; otherwise exactly as they stand.
void write_configured_text(thread_struct* t, const sstring& text, bool expand) {
    if (expand)
        output_translated_string(t, text);
    else
        add_to_cgi(t, text.text());
}

// Apart from docsLink, each function sets two fields of the form named pageForm and submits it, so
// a page that offers them must hold that form with fields of these exact names. The HTML comment
// marks keep browsers without script support from showing the code as text.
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

// The output is collected whole, searched, and stored as sections only after the checks have
// passed. An early return therefore leaves page_frame_made false, and the next write_page_header
// would run the command again.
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
    // The search waits for the full output because a token or tag may fall across two reads: a
    // block of 4096 bytes could end in the middle of "<head>".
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
    // The pipe has been read to its end before this call. A program blocked on a full pipe could
    // not exit, so waiting for it any earlier could hang.
    int exit_status = 0;
    pipe.finish(exit_status);

    const std::string_view text(output);
    size_t token = text.find("[[[STATISTICS]]]");
    // The length must go with the spelling that matched: 16 characters here, 24 for the longer
    // form. Keeping 16 for the longer one would leave its last eight characters at the start of
    // the footer section.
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
    // The middle section is token - head characters long in unsigned arithmetic, so a head tag
    // behind the token would wrap round to a huge length.
    if (head > token) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", std::string(VANTREL_FILE) + ":" + std::to_string(__LINE__));
        return;
    }
    report_parts_state& state = *t->globals->report_parts;
    // With the output "<html><head><body>[[[STATISTICS]]]</body>", head is 6 and token is 18: the
    // header becomes "<html>", the middle "<head><body>", and the footer starts at 18 + 16 = 34
    // with "</body>". The token itself is dropped.
    state.page_frame_header = sstring(text.substr(0, head));
    state.page_frame_middle = sstring(text.substr(head, token - head));
    state.page_frame_footer = sstring(text.substr(token + token_length));
    // Set last, once the three sections are filled, because write_page_header and
    // write_page_footer both choose by this flag.
    state.page_frame_made = true;
}

void write_page_script(thread_struct* t) {
    for (const char* line : page_script_lines) {
        add_to_cgi2(t, line, "\n");
        RETURN_IF_ERROR(t);
    }
}

// Either the page frame or a built-in opening is written, then the configured header text, the
// header file and the link style. The page script goes out in both cases; with a frame it stands
// between the header and middle sections, just ahead of the frame's head tag.
void write_page_header(thread_struct* t, page_descriptor* descriptor) {
    const config_struct& c = *t->config;
    const report_parts_state& state = *t->globals->report_parts;
    const bool expand = c.preprocess_headers_and_footers;
    if (!state.page_frame_made && !c.page_frame_command.empty()) {
        run_page_frame_command(t);
        RETURN_IF_ERROR(t);
    }
    // The reference state names the same object that run_page_frame_command fills, so this test
    // already sees a frame made a moment ago.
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
        // The plain name goes back in before the error check, so a failed title does not skip this
        // step and leave the escaped name behind.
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
    // The file follows the header text here, while write_page_footer writes its file first and its
    // text last. The configured texts thus enclose the files, and the files enclose the report.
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

namespace {

// One cell of the information bar, in the bar's font.
struct infobar_cell {
    thread_struct* t;
    // The constructor opens the cell, but no destructor closes it: end() has to be called by hand
    // after the cell's content.
    infobar_cell(thread_struct* context, const char* start) : t(context) {
        add_to_cgi(t, start);
        if (!t->error_flag) start_statistics_font(t, text_type_infobar);
    }
    // After an error nothing more is written, which lets callers call end() first and test for the
    // error once afterwards.
    void end() {
        if (t->error_flag) return;
        end_statistics_font(t, text_type_infobar);
        if (!t->error_flag) add_to_cgi(t, "</td>\n");
    }
};

// The bar is one table row whose cells depend on the reader: the credit if configured, a bookmark
// link when interactive, the configuration name for everyone, the main menu for an interactive
// administrator, and a logout button for anyone who is not an administrator.
void write_information_bar(thread_struct* t, page_descriptor* descriptor) {
    const config_struct& c = *t->config;
    const bool interactive = t->globals->interactive;
    const bool administrator = is_administrator(t);
    const bool links = page_links_enabled(t);
    const sstring program = program_url_name(t);
    // The name travels in links escaped for a URL inside a quoted attribute, and is shown
    // escaped for the page.
    const sstring linked_name = url_escape(t, c.config_name.text(), false);
    RETURN_IF_ERROR(t);
    const char* centred = "<td bgcolor=\"#f0f0f0\" align=\"center\">\n";

    add_to_cgi(t, "<table width=\"100%\" border=\"1\" cellpadding=\"0\" cellspacing=\"0\"><tr>\n");
    RETURN_IF_ERROR(t);
    if (c.show_statistics_credit_in_information_banner) {
        infobar_cell cell(t, centred);
        output_translated(t, "{CREDIT_LINE}");
        cell.end();
        RETURN_IF_ERROR(t);
    }
    if (interactive) {
        infobar_cell cell(t, "<td bgcolor=#f0f0f0 align=center>\n");
        write_page_link(t, descriptor, descriptor, current_view_number(t), "gb+t", nullptr, true, "{BOOKMARK_LABEL}");
        cell.end();
        RETURN_IF_ERROR(t);
    }
    {
        infobar_cell cell(t, centred);
        output_translated(t, "{CONFIGURATION}: ");
        RETURN_IF_ERROR(t);
        // Only an administrator on a page with links gets the name as a link. In that link %22 is
        // an encoded double quote, so the name is quoted in the query without ending the href
        // attribute.
        const bool name_linked = links && administrator;
        if (name_linked) add_to_cgi5(t, "<a href=\"", program.text(), "?open+%22", linked_name.text(), "%22\">");
        add_to_cgi(t, html_escape(c.config_name).text());
        if (name_linked) add_to_cgi(t, "</a>");
        RETURN_IF_ERROR(t);
        if (links && (administrator || c.allow_viewers_to_rebuild)) {
            // They change the database: small forms that carry the session's token, never links.
            add_to_cgi(t, "<br>\n");
            // Each pass writes one complete form with its own button: the first text of the pair
            // is sent as the field "cm", the second is the button's label, translated on output.
            for (const auto& [action, label] : {std::pair{"ud", "{UPDATE_DATABASE}"}, std::pair{"cd", "{REBUILD_DATABASE}"}}) {
                open_form(t, "style=\"display:inline\"");
                add_to_cgi3(t, "<input type=\"hidden\" name=\"rfcf\" value=\"", html_escape(c.config_name).text(), "\">");
                add_to_cgi3(t, "<input type=\"hidden\" name=\"cm\" value=\"", action,
                            "\"><input type=\"hidden\" name=\"iso\" value=\"view_next\">");
                output_translated(t, (std::string("<input type=\"submit\" value=\"") + label + "\"></form>\n").c_str());
                RETURN_IF_ERROR(t);
            }
        }
        cell.end();
        RETURN_IF_ERROR(t);
    }
    if (interactive && administrator) {
        infobar_cell cell(t, centred);
        add_to_cgi3(t, "<a href=\"", program.text(), "?admin\"");
        output_translated(t, ">{GO_TO_MAIN_MENU}</a>");
        cell.end();
        RETURN_IF_ERROR(t);
    }
    if (!administrator) {
        infobar_cell cell(t, centred);
        open_form(t, "style=\"display:inline\"", (sstring("?logout+%22") + linked_name + "%22").text());
        output_translated(t, "<input type=\"submit\" value=\"{LOGOUT_BUTTON}\"></form>");
        cell.end();
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</tr></table>\n");
}

}  // namespace

void write_page_footer(thread_struct* t, page_descriptor* descriptor) {
    const config_struct& c = *t->config;
    const report_parts_state& state = *t->globals->report_parts;
    const bool expand = c.preprocess_headers_and_footers;
    // After the page's last element the current subview is the one written last; a page without
    // elements has no information bar.
    const subview* current = t->globals->report_parts ? t->globals->report_parts->current_subview : nullptr;
    if (current && subview_has_element(current, "InfoBar")) {
        write_information_bar(t, descriptor);
        RETURN_IF_ERROR(t);
    }
    if (!c.page_footer_file.empty()) {
        sstring text;
        read_whole_file(t, text, c.page_footer_file.text());
        RETURN_IF_ERROR(t);
        write_configured_text(t, text, expand);
        RETURN_IF_ERROR(t);
    }
    if (!c.page_footer.empty()) {
        write_configured_text(t, c.page_footer, expand);
        RETURN_IF_ERROR(t);
    }
    // This choice must match the one made in write_page_header: a frame brings its own closing
    // part, while the built-in opening wrote html and body tags that are closed here.
    if (state.page_frame_made)
        write_configured_text(t, state.page_frame_footer, expand);
    else
        add_to_cgi2(t, "</body>\n", "</html>\n");
}
