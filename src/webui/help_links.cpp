// Help links, documentation links, option toggle links and the pictures test.
#include "webui/services.h"

#include <string>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/language_module.h"
#include "control/view_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "report_parts/make_link.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "webui/webui_state.h"

namespace {

// Both sides of the comparisons in images_available go through this, so "x/WebServerRoot" and
// "x/WebServerRoot/" count as the same directory.
sstring with_slash(const sstring& path) { return path.ends_with_char('/') ? path : path + "/"; }

// The base of documentation links: the running statistics URL outside interactive mode when it
// is set, else the program.
sstring docs_base(thread_struct* t) {
    const config_struct* c = t->config;
    if (!t->globals->interactive && !c->running_statistics_url.empty()) return c->running_statistics_url;
    return t->globals->program_name;
}

}  // namespace

// Later tests override earlier ones, so their order matters. Outside interactive mode the answer
// becomes true even when the directory test failed, but pictures_allowed comes last and can still
// turn it to false.
bool images_available(thread_struct* t) {
    const config_struct* c = t->config;
    globals_struct* g = t->globals;
    // An empty server directory is the built-in one, where the derived settings put the pictures.
    const sstring data_directory = get_vorivirezirevav_dir();
    const sstring directory = c->statistics_server_directory.empty() ? with_slash(data_directory + "WebServerRoot")
                                                                     : with_slash(c->statistics_server_directory);
    const sstring product = get_language_variable(t, "PRODUCT_EXECUTABLE");
    // The second form is relative and ends in the product name: with a product of "abc" it matches
    // "../html/abc/".
    const bool built_in = directory == with_slash(data_directory + "WebServerRoot") ||
                          directory == sstring("../html/") + product + "/";
    // An outside web server does not serve the built-in directories.
    bool available = !(built_in && g->cgi_mode && !g->web_server_mode);
    if (available && !is_directory(t, data_directory.text())) available = false;
    if (!g->interactive) available = true;
    if (!g->webui->pictures_allowed) available = false;
    return available;
}

// Leaves the anchor open: the caller writes the text or picture and then calls end_link. The words
// follow the "?" of the docsLink argument, as in "ho+security_mode".
void start_docs_link(thread_struct* t, const char* words) {
    const sstring base = url_escape(t, docs_base(t).text(), false);
    const sstring escaped = url_escape(t, words, false);
    // Checked before any output, so a failed escape leaves no half-written tag on the page.
    RETURN_IF_ERROR(t);
    add_to_cgi(t, ("<a  href=\"JavaScript:docsLink('" + std::string(base.view()) + "?" + std::string(escaped.view()) +
                   "')\">")
                      .c_str());
    RETURN_IF_ERROR(t);
}

void end_link(thread_struct* t) {
    add_to_cgi(t, "</a>");
    RETURN_IF_ERROR(t);
}

// The extra text is written even when documentation links are switched off; only the two early
// returns suppress it.
void write_help_link(thread_struct* t, const char* help_name, const char* extra_text) {
    const config_struct* c = t->config;
    const std::string name(help_name);
    // Searching backwards from position 0 makes this a prefix test: "faq-x" matches, "my-faq-x"
    // does not.
    const bool faq = name.rfind("faq-", 0) == 0;
    if (faq) {
        const subview* current = get_current_subview(t);
        RETURN_IF_ERROR(t);
        if (!subview_has_element(current, "Hints")) return;
    }
    // Past this point docs_base cannot fall back to the program name outside interactive mode, so
    // a static report never links to it.
    if (!t->globals->interactive && c->running_statistics_url.empty()) return;
    output_translated(t, extra_text);
    RETURN_IF_ERROR(t);
    if (c->show_docs_links_in_stats) {
        add_to_cgi(t, " ");
        start_docs_link(t, ("ho+" + name).c_str());
        RETURN_IF_ERROR(t);
        if (!images_available(t))
            add_to_cgi(t, "<b>i</b>");
        else if (faq)
            write_image_tag(t, "question.gif", 10, 10, false);
        else
            write_image_tag(t, "info.gif", 12, 12, false);
        RETURN_IF_ERROR(t);
        end_link(t);
        RETURN_IF_ERROR(t);
        if (!faq) {
            // The help name doubles as an option shortcut. The result may be null without an
            // error, so it is tested before is_protected is read.
            const config_option* option = find_option_by_shortcut(t, help_name);
            RETURN_IF_ERROR(t);
            if (option && option->is_protected && c->interview_page.empty()) {
                start_docs_link(t, "ho+security_mode");
                RETURN_IF_ERROR(t);
                write_image_tag(t, "lock.gif", 12, 12, false);
                RETURN_IF_ERROR(t);
                end_link(t);
                RETURN_IF_ERROR(t);
            }
        }
    }
    add_to_cgi(t, "\n");
    RETURN_IF_ERROR(t);
}

sstring get_option_label(thread_struct* t, const char* shortcut) {
    // The option found is not used; the call matters only for an error it may raise, which yields
    // an empty label before the language variable is read.
    find_option_by_shortcut(t, shortcut);
    RETURN_IF_ERROR(t, sstring());
    const sstring label = get_language_variable(t, (std::string("OPTION_LABEL_") + shortcut).c_str());
    RETURN_IF_ERROR(t, sstring());
    return label;
}

// Writes two links to the same address, first the picture and then the label. The value is the
// current state and the link asks for the opposite: "sapi" with true gives "sapi+f".
void write_option_toggle_link(thread_struct* t, const page_descriptor* descriptor, bool check_style,
                              const char* shortcut, bool value, const char* extra_words, const char* label) {
    if (!t->globals->interactive) return;
    std::string words = std::string(shortcut) + "+" + (value ? "f" : "t");
    // Appended as is, so a separator has to be part of the extra words.
    if (extra_words && *extra_words) words += extra_words;
    sstring target_label, url;
    make_link(t, descriptor, descriptor, -1, words.c_str(), nullptr, true, target_label, url);
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "<a href=", url.text(), ">");
    RETURN_IF_ERROR(t);
    // The picture shows the current state, not the one the link leads to.
    if (check_style)
        write_image_tag(t, value ? "check.gif" : "uncheck.gif", 9, 9, false);
    else if (value)
        write_image_tag(t, "down.gif", 11, 6, false);
    else
        write_image_tag(t, "right.gif", 6, 11, false);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</a> ");
    RETURN_IF_ERROR(t);

    const std::string_view name(shortcut);
    sstring text;
    // A label from the caller wins, even an empty one. Without it "sfiosh" gets no lookup and its
    // second link has empty text.
    if (label)
        text = label;
    else if (name != "sfiosh")
        text = get_option_label(t, shortcut);
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "<a href=", url.text(), ">");
    RETURN_IF_ERROR(t);
    output_translated(t, text.text());
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</a>");
    RETURN_IF_ERROR(t);
    // These two options leave the line open, so whatever is written next stays beside them.
    if (name != "sfiosh" && name != "sapi") add_to_cgi(t, "<br>\n");
    RETURN_IF_ERROR(t);
}
