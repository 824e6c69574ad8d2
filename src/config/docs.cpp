// Documentation and FAQ pages built from the language module, and the documentation search page.
#include "config/docs.h"

#include <memory>
#include <string>

#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "control/services.h"
#include "core/ascii.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"

namespace {

// A name that came from outside, as markup that shows it exactly as typed in a page.
sstring shown_as_typed(const sstring& text) { return encode_plain_markup_value(html_escape(text).view()); }

// Every value leaves here as markup, whichever way the module holds it, so callers can mix results
// with markup of their own. `found` is overwritten on each call and tells an undefined name from
// one defined with an empty text.
sstring module_text(thread_struct* t, const sstring& name, bool& found) {
    sstring value;
    bool plain = false;
    found = find_language_variable(t, name.text(), value, plain);
    // A plain value is encoded because callers hand the result on as markup; left raw, any markup
    // characters in it would be expanded.
    if (found && plain) value = encode_plain_markup_value(value.view());
    return value;
}

}  // namespace

sstring docs_page_text(thread_struct* t, const char* page, bool title) {
    ensure_language_module(t);
    RETURN_IF_ERROR(t, sstring());
    bool found = false;
    sstring value = module_text(t, sstring(title ? "DOCS_PAGE_TITLE_" : "DOCS_PAGE_CONTENTS_") + page, found);
    RETURN_IF_ERROR(t, sstring());
    return found ? value : shown_as_typed(sstring(page));
}

namespace {

// False can also mean that loading the module raised an error, so a caller must look at the
// context before taking it as "not defined".
bool module_defines(thread_struct* t, const sstring& name) {
    ensure_language_module(t);
    RETURN_IF_ERROR(t, false);
    bool found = false;
    module_text(t, name, found);
    return found;
}

}  // namespace

// The title alone decides: a page with a title but no DOCS_PAGE_CONTENTS_ variable exists, and
// docs_page_text then gives its name as the body.
bool docs_page_exists(thread_struct* t, const char* page) {
    return module_defines(t, sstring("DOCS_PAGE_TITLE_") + page);
}

bool faq_entry_exists(thread_struct* t, const char* entry) { return module_defines(t, sstring("FAQ_TITLE_") + entry); }

sstring faq_page_text(thread_struct* t, const char* entry, bool title) {
    ensure_language_module(t);
    RETURN_IF_ERROR(t, sstring());
    if (title) {
        bool found = false;
        const sstring name = sstring("FAQ_TITLE_") + entry;
        sstring value = module_text(t, name, found);
        RETURN_IF_ERROR(t, sstring());
        // An undefined entry is shown by its variable name; the name is never expanded, as it
        // may come from a request.
        return found ? value : shown_as_typed(name);
    }
    // Set before the expansion below, which takes no other argument that names the entry. `entry`
    // must not be null, as a string_view is built from it.
    set_language_variable(t, "FAQPAGENAME", html_escape(std::string_view(entry)).text());
    sstring page = expand_markup_string(t, sstring("{FAQ_PAGE}"));
    RETURN_IF_ERROR(t, sstring());
    return page;
}

void docs_page_header(thread_struct* t, const sstring& title, bool full) {
    setup_server_paths(t);
    RETURN_IF_ERROR(t);
    if (full) {
        const sstring& help_on = t->config->help_on;
        // "docs-faq" has to be tested before the "docs-" prefix, which it also matches and which
        // would choose TOC. Any other `help_on` leaves DOCS_TAB as it was.
        if (help_on.starts_with("faq-") || help_on == std::string_view("docs-faq"))
            set_language_variable(t, "DOCS_TAB", "FAQ");
        else if (help_on.starts_with("docs-"))
            set_language_variable(t, "DOCS_TAB", "TOC");
        set_language_markup_variable(t, "DOCS_PAGE_LABEL", title.text());
        RETURN_IF_ERROR(t);
        if (!t->all_documentation) {
            output_translated(t, "{DOCS_HEADER_TEMPLATE}");
            RETURN_IF_ERROR(t);
        } else {
            add_to_cgi(t, "<hr>\n<h1>");
            RETURN_IF_ERROR(t);
            output_translated_string(t, title);
            RETURN_IF_ERROR(t);
            add_to_cgi(t, "</h1>\n");
            RETURN_IF_ERROR(t);
        }
    }
    add_to_cgi2(t, "</form>\n", "<p>\n");
    RETURN_IF_ERROR(t);
}

void docs_search_page(thread_struct* t, const char* text) {
    globals_struct* g = t->globals;
    auto buffer = std::make_unique<page_buffer>(t, 100);
    RETURN_IF_ERROR(t);
    // The buffer lives only in this call: the task state must not keep pointing at it.
    struct restore {
        thread_struct* t;
        page_buffer* saved;
        // Runs on every return below, early ones included. The guard is declared after `buffer`,
        // so it is destroyed first, and the search is ended while the buffer still exists.
        ~restore() {
            end_docs_search(t);
            t->globals->current_page_buffer = saved;
        }
    } guard{t, g->current_page_buffer};
    set_docs_search_results(t, buffer.get());
    g->current_page_buffer = buffer.get();

    docs_page_header(t, sstring("Search Results"), true);
    RETURN_IF_ERROR(t);
    const sstring typed(text);
    // A phrase such as "a<b" is still searched for, but it selects the _ESCAPES messages and is
    // not put into SEARCH_TEXT.
    const bool unsafe = typed.contains_char('<') || typed.contains_char('&');
    if (unsafe) {
        output_translated(t, "{SEARCH_RESULTS_ESCAPES}<p>\n");
    } else {
        set_language_variable(t, "SEARCH_TEXT", html_escape(typed).text());
        output_translated(t, "{SEARCH_RESULTS}<p>\n");
    }
    RETURN_IF_ERROR(t);

    // The phrase is lowercased here, so "Log Files" is searched for as "log files". The search
    // must be started before help_page goes through the documentation.
    start_docs_search(t, sstring(std::string_view(ascii_lowercase(typed.view()))));
    add_to_cgi2(t, "<ul><p>\n", "<table border=\"0\">\n");
    RETURN_IF_ERROR(t);

    help_page(t, "docs-all");
    RETURN_IF_ERROR(t);

    // The count is read only after help_page has returned; earlier it would miss matches.
    if (const int32_t matches = docs_search_matches(t); matches != 0) {
        set_language_variable(t, "SEARCH_MATCHES", std::to_string(matches).c_str());
        output_translated(t, "<tr><td colspan=2><br><b>{SEARCH_FOUND}</b></td></tr>\n");
    } else if (unsafe) {
        output_translated(t, "<tr><td>{SEARCH_PHRASE_NOT_FOUND_ESCAPES}</td></tr>\n");
    } else {
        // Set again because help_page has run since the first use, so the message does not rely on
        // the variable having kept its value.
        set_language_variable(t, "SEARCH_TEXT", html_escape(typed).text());
        output_translated(t, "<tr><td>{SEARCH_PHRASE_NOT_FOUND}</td></tr>\n");
    }
    RETURN_IF_ERROR(t);
    add_to_cgi2(t, "</table>\n", "</ul><p>");
    RETURN_IF_ERROR(t);
    output_translated(t, t->all_documentation ? "<hr>\n" : "{DOCS_FOOTER_TEMPLATE}\n");
    RETURN_IF_ERROR(t);

    // Complete: only now does anything go to the client.
    g->current_page_buffer = nullptr;
    // The current buffer is already null here, so output made while sending is not added to the
    // text being sent. On return the guard puts back the saved pointer, not this null.
    send_whole_page(t, buffer->text());
}
