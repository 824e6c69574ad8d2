// Help pages for `help_on`, and their rows in a documentation search.
#include "control/help_pages.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/docs.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/option_table.h"
#include "control/control_state.h"
#include "control/name_tables.h"
#include "control/server_util.h"
#include "control/view_output.h"
#include "core/ascii.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/temp_string.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"

namespace {

// Search mode changes what the writers below do with their text. With it off, they write to the
// page; with it on, an entry's text is gathered, matched against the phrase and at most one result
// row is written. Steps that belong to a whole page, such as the HTTP head and the footer, test
// this flag first.
bool searching(thread_struct* t) { return t->globals->control->searching; }

sstring lower_case(const sstring& text) { return sstring(std::string_view(ascii_lowercase(text.view()))); }

// Writes "<a href="program?ho+target">"; the program name and target are quoted and escaped.
void write_link_start(thread_struct* t, const sstring& target) {
    // For the target "cat-all" the link goes to "<program>?ho+cat-all", which help_page takes
    // apart again. Only the opening tag is written: the caller adds the link text and "</a>", and
    // checks the error flag afterwards.
    const sstring href = html_escape(t->globals->program_name.view()) + "?ho+" + html_escape(target);
    add_to_cgi3(t, "<a href=\"", href.text(), "\">");
}

// The current page buffer is the search page buffer for the life of the guard.
class into_search_results {
public:
    // Only the pointer is swapped; the search buffer belongs to the control state and outlives the
    // guard. The row writer can return at several points on an error, and the destructor puts the
    // previous buffer back on each of them.
    explicit into_search_results(thread_struct* t) : g_(t->globals), saved_(g_->current_page_buffer) {
        g_->current_page_buffer = g_->control->search_page_buffer;
    }
    ~into_search_results() { g_->current_page_buffer = saved_; }
    into_search_results(const into_search_results&) = delete;
    into_search_results& operator=(const into_search_results&) = delete;

private:
    globals_struct* g_;
    page_buffer* saved_;
};

// While searching, a writer collects its text in a buffer of its own, to be matched afterwards.
class own_buffer {
public:
    // The previous buffer is remembered before the new one takes its place. Guards that overlap
    // must end in reverse order of their start, or a pointer to a freed buffer would be put back
    // as the current one.
    explicit own_buffer(thread_struct* t) : g_(t->globals), saved_(g_->current_page_buffer) {
        buffer_ = std::make_unique<page_buffer>(t, 100);
        g_->current_page_buffer = buffer_.get();
    }
    ~own_buffer() { g_->current_page_buffer = saved_; }
    own_buffer(const own_buffer&) = delete;
    own_buffer& operator=(const own_buffer&) = delete;
    // Has to be read while the guard lives, because the collected page is freed with it.
    sstring text() const { return sstring(buffer_->text()); }

private:
    globals_struct* g_;
    page_buffer* saved_;
    std::unique_ptr<page_buffer> buffer_;
};

// When the text holds the search phrase: one row in the search results, the heading row first
// when it is the first. `kind` is the translated first cell; the link goes to `target`.
void write_search_row(thread_struct* t, const sstring& text, const char* kind, const sstring& target,
                      const sstring& title, const char* row_end) {
    globals_struct* g = t->globals;
    // Only the text is lowered here; the phrase is compared as it is stored, so it has to be in
    // lower case already. Without a match nothing is written and neither the counter nor the
    // heading flag changes.
    if (!lower_case(text).contains_sstring(g->control->search_phrase)) return;
    into_search_results into(t);
    // The flag lives in the control state, so documentation, FAQ, option and category rows share
    // one heading. It is set only once the heading has been written without an error, and a search
    // without matches leaves no heading.
    if (!g->control->search_header_written) {
        output_translated(t, "<tr><th>{PAGE_TYPE}</th><td align=left><b>{PAGE_NAME}</b></td></tr>\n");
        RETURN_IF_ERROR(t);
        g->control->search_header_written = true;
    }
    ++g->control->search_matches;
    output_translated(t, kind);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<td>");
    write_link_start(t, target);
    RETURN_IF_ERROR(t);
    output_translated_string(t, title);
    RETURN_IF_ERROR(t);
    add_to_cgi2(t, "</a></td>", row_end);
    RETURN_IF_ERROR(t);
}

// A search goes through many entries that share one result list, so a single entry must not write
// the footer or finish the page.
void end_page(thread_struct* t) {
    if (searching(t)) return;
    output_translated(t, "{DOCS_FOOTER_TEMPLATE}\n");
    RETURN_IF_ERROR(t);
    finish_page(t, false);
    RETURN_IF_ERROR(t);
}

const char* category_name(int32_t category) {
    return option_category_word(category);
}

// " " and the syntax text of each value.
sstring value_syntax(thread_struct* t, config_option* option) {
    // Each value brings its own leading space, so the result can follow a name or shortcut
    // directly. An option without values gives an empty text and leaves no trailing space.
    sstring text;
    for (const auto& value : option->values) {
        text += " ";
        text += value->syntax_text(t);
    }
    return text;
}

// Without an option table the loops over this list simply run zero times, and a request for an
// option then ends as an unknown command. The empty list is static and shared by later calls, so
// nothing may be added to it through the returned reference.
option_list& options(thread_struct* t) {
    static option_list none;
    return t->config->option_table ? *t->config->option_table : none;
}

// The full description, or the short one for an option that has no full description.
sstring full_description(thread_struct* t, config_option* option) {
    // The shortcut is part of the variable's name: for "ho" the text looked for is
    // "OPTION_LONG_DESCRIPTION_ho". The test comes first so that the short text is used only where
    // that variable is missing.
    const sstring name = sstring("OPTION_LONG_DESCRIPTION_") + option->shortcut;
    if (language_variable_exists(t, name.text())) return option_long_description(option, t);
    return option_short_description(option, t);
}

void print_option_on_console(thread_struct* t, config_option* option) {
    // Expanded before the first line is printed, so a failing text leaves no half-printed option
    // on the console.
    const sstring purpose = expand_markup_string(t, option_short_description(option, t));
    RETURN_IF_ERROR(t);
    debug_output(t, OUTPUT_ALWAYS, (sstring("Command:  ") + option->long_name + "\n").view());
    debug_output(t, OUTPUT_ALWAYS, (sstring("Shortcut: ") + option->shortcut + "\n").view());
    // This line carries no line end of its own; the "Purpose" text below starts with one.
    debug_output(t, OUTPUT_ALWAYS, (sstring("Format:   ") + option->long_name + value_syntax(t, option)).view());
    debug_output(t, OUTPUT_ALWAYS, (sstring("\nPurpose:  ") + purpose + "\n").view());
}

void write_all_documentation(thread_struct* t) {
    add_to_cgi5(t, "<html>\n", "<head>\n", "<title>All Documentation</title>\n", "</head>\n", "<body>\n");
    RETURN_IF_ERROR(t);
    t->all_documentation = true;
    if (!searching(t)) {
        docs_page_header(t, sstring("All Documentation"), true);
        RETURN_IF_ERROR(t);
    }
    // Documentation pages and FAQ entries are found the same way, by the prefix of their title
    // variables. The flag tells write_docs_entry which of the two kinds of text to fetch.
    const struct {
        const char* prefix;
        bool faq;
    } passes[] = {{"DOCS_PAGE_TITLE_", false}, {"FAQ_TITLE_", true}};
    for (const auto& pass : passes) {
        const std::vector<sstring> names = language_variable_names(t, pass.prefix);
        RETURN_IF_ERROR(t);
        const size_t skip = std::string_view(pass.prefix).size();
        for (const sstring& name : names) {
            // What follows the prefix is the entry's name: "DOCS_PAGE_TITLE_TOC" loses its first
            // 16 characters and becomes "toc", the form used in "docs-toc".
            const sstring page = lower_case(sstring(name.view().substr(skip)));
            write_docs_entry(t, page.text(), pass.faq);
            RETURN_IF_ERROR(t);
            // Scratch strings are given back after each entry, so they do not pile up over the
            // whole documentation. Nothing that points into them may be kept for the next round.
            reset_temp_strings(t);
        }
    }
    // The table can hold several entries with the same long name. The insert fails for a name
    // already seen, so an option is described once, at its first entry that is not obsolete.
    std::set<std::string> seen;
    for (const auto& option : options(t)) {
        if (option->category == option_category_obsolete) continue;
        if (!seen.insert(option->long_name).second) continue;
        write_option_help(t, option.get(), false);
        RETURN_IF_ERROR(t);
    }
    if (!searching(t)) {
        docs_page_header(t, sstring("All Options"), false);
        RETURN_IF_ERROR(t);
    }
    write_all_categories(t);
    RETURN_IF_ERROR(t);
    if (!searching(t)) {
        add_to_cgi(t, "<p>\n");
        RETURN_IF_ERROR(t);
    }
    end_page(t);
    RETURN_IF_ERROR(t);
}

// Every FAQ entry, each under the anchor its question links to ("#faq-<entry>").
void write_faq_answers(thread_struct* t) {
    const std::vector<sstring> names = language_variable_names(t, "FAQ_TITLE_");
    RETURN_IF_ERROR(t);
    // Set only after the names have been fetched, so the error return above cannot leave it on.
    t->all_documentation = true;  // entries as sections of the page
    for (const sstring& name : names) {
        const sstring entry = lower_case(sstring(name.view().substr(std::string_view("FAQ_TITLE_").size())));
        add_to_cgi3(t, "<a name=\"faq-", html_escape(entry).text(), "\"></a>\n");
        if (!t->error_flag) write_docs_entry(t, entry.text(), true);
        // Leaves the loop instead of returning, so that the flag is cleared below after a failure
        // too; the error is passed on after that.
        if (t->error_flag) break;
        reset_temp_strings(t);
    }
    t->all_documentation = false;
    RETURN_IF_ERROR(t);
}

void raise_unknown(thread_struct* t, const char* value) {
    RAISE(t, "{ERROR_UNKNOWN_COMMAND}", value);
}

// Starts a documentation or FAQ page: one that names nothing is an error, not an empty page;
// otherwise its head (unless searching) and fresh scratch strings. False after raising.
bool start_help_page(thread_struct* t, bool exists, const char* value) {
    // The name is checked before the HTTP head goes out, so an unknown one raises its error with
    // no page begun. The lookup behind `exists` may itself have failed; that error is then kept
    // and not replaced by the unknown-command one.
    if (!exists) {
        RETURN_IF_ERROR(t, false);
        raise_unknown(t, value);
        return false;
    }
    if (!searching(t)) {
        send_html_ok_header(t);
        RETURN_IF_ERROR(t, false);
    }
    reset_temp_strings(t);
    return true;
}

// A documentation or FAQ page's title as its head, then its body.
void write_help_text(thread_struct* t, sstring (*text)(thread_struct*, const char*, bool), const char* name) {
    // The same function gives both texts: its last argument is true for the title and false for
    // the body. This lets documentation and FAQ pages share these steps.
    const sstring title = text(t, name, true);
    RETURN_IF_ERROR(t);
    docs_page_header(t, title, true);
    RETURN_IF_ERROR(t);
    const sstring body = text(t, name, false);
    RETURN_IF_ERROR(t);
    output_translated_string(t, body);
    RETURN_IF_ERROR(t);
}

}  // namespace

void write_docs_entry(thread_struct* t, const char* name, bool faq) {
    const sstring title = faq ? faq_page_text(t, name, true) : docs_page_text(t, name, true);
    RETURN_IF_ERROR(t);
    if (!searching(t)) {
        docs_page_header(t, title, true);
        RETURN_IF_ERROR(t);
    }
    const sstring body = faq ? faq_page_text(t, name, false) : docs_page_text(t, name, false);
    RETURN_IF_ERROR(t);
    // The phrase is matched against the expanded text, so a search finds the words a reader would
    // see and not the names of the markup tokens. The same expanded text is what goes to the page
    // outside a search.
    const sstring text = expand_markup_string(t, body);
    RETURN_IF_ERROR(t);
    if (!searching(t)) {
        add_to_cgi(t, text.text());
        RETURN_IF_ERROR(t);
        return;
    }
    const char* kind = faq ? "<tr><td align=center>{FAQ_ENTRY_LABEL}&nbsp;&nbsp;</td>\n"
                           : "<tr><td align=center>{DOCUMENTATION_PAGE}&nbsp;&nbsp;</td>\n";
    // The prefix put before the name is the one help_page looks for, so the link in the row opens
    // this same entry.
    write_search_row(t, text, kind, sstring(faq ? "faq-" : "docs-") + name, title, "\n</tr>\n");
    RETURN_IF_ERROR(t);
}

void write_option_help(thread_struct* t, config_option* option, bool stand_alone) {
    globals_struct* g = t->globals;
    // Outside web mode nothing is written, so "docs-all" on the console holds the documentation,
    // the FAQ and the category tables but no option sections. Single options are printed there by
    // print_option_on_console.
    if (!g->cgi_mode) return;
    // Stays null outside a search. Held by pointer so that it can be dropped before the result row
    // is written, while an error return on the way still restores the previous page buffer.
    std::unique_ptr<own_buffer> collected;
    if (searching(t)) {
        collected = std::make_unique<own_buffer>(t);
        RETURN_IF_ERROR(t);
    }
    if (stand_alone && !searching(t)) {
        send_html_ok_header(t);
        RETURN_IF_ERROR(t);
    }
    const sstring label = option_label(option, t);
    RETURN_IF_ERROR(t);
    // An option without a label is titled by its long name and shortcut, as in "name (shortcut)".
    // In a search the title stays empty in that case.
    const sstring title = label.empty() && !searching(t)
                              ? sstring(option->long_name) + " (" + option->shortcut + ")"
                              : label;
    docs_page_header(t, title, true);
    RETURN_IF_ERROR(t);
    const char* category = category_name(option->category);
    // The markup below reads these three variables, so they must be set before any of it is
    // expanded. In a nested token the inner part is filled in first: with the shortcut "ho",
    // {OPTION_LABEL_{SHORTCUT}} becomes {OPTION_LABEL_ho}.
    set_language_variable(t, "NAME", option->long_name);
    set_language_variable(t, "SHORTCUT", option->shortcut);
    set_language_variable(t, "CATEGORY", category);

    // The single categories are tested before the range, because 24, 23 and 6 are also greater
    // than 3 and would otherwise get the general label. Category 5 gets {OPTION_TAB_LABEL},
    // category 3 {PREFS_OPTION_TAB_LABEL}.
    const char* tab = option->category == 24   ? "{INTERNAL_OPTION_TAB_LABEL}<p>\n"
                      : option->category == 23 ? "{COMMAND_LINE_OPTION_TAB_LABEL}<p>\n"
                      : option->category == 6  ? "{LOG_FORMAT_OPTION_TAB_LABEL}<p>\n"
                      : option->category > 3   ? "{OPTION_TAB_LABEL}<p>\n"
                                               : "{PREFS_OPTION_TAB_LABEL}<p>\n";
    const sstring description = full_description(t, option);
    RETURN_IF_ERROR(t);
    struct piece {
        const char* text;
        bool translated;
    };
    // The pieces are written in this order, and the flag decides whether a piece is expanded as
    // markup or sent as it stands. The table only borrows its texts, so `description` has to live
    // until the loop is done.
    const piece head[] = {
        {"<font size=\"+2\"><b>\n", false},
        {"{OPTION_LABEL_{SHORTCUT}}&nbsp;&nbsp;\n", true},
        {"</b></font>\n", false},
        {tab, true},
        {"<hr>\n", false},
        {"<h3>{HELP_COMMAND_SHORT_DESCRIPTION}</h3><p>\n", true},
        {"{OPTION_SHORT_DESCRIPTION_{SHORTCUT}}\n", true},
        {"<p><hr>\n", false},
        {"<h3>{FULL_DESCRIPTION}</h3>\n", true},
        {description.text(), true},
        {"<p><hr>\n", false},
        {"<h3>{ADVANCED_DETAILS}</h3>\n", true},
        {"<table border=\"1\">\n", false},
    };
    for (const piece& p : head) {
        if (p.translated)
            output_translated(t, p.text);
        else
            add_to_cgi(t, p.text);
        RETURN_IF_ERROR(t);
    }
    if (!label.empty()) {
        output_translated(t, "<tr><td bgcolor=\"#e0e0e0\" align=\"right\"><b>{HELP_COMMAND_LINE_NAME}:</b></td>"
                             "<td>{NAME}</td></tr>\n");
        RETURN_IF_ERROR(t);
    }
    output_translated(t, "<tr><td bgcolor=\"#e0e0e0\" align=right><b>{HELP_COMMAND_LINE_SHORTCUT}:</td>"
                         "<td>{SHORTCUT}</td></tr>\n");
    RETURN_IF_ERROR(t);
    output_translated(t, "<tr><td bgcolor=\"#e0e0e0\" align=right><b>{HELP_COMMAND_CATEGORY}:</td>"
                         "<td>{CATEGORY_NAME_{CATEGORY}}</td></tr>\n");
    RETURN_IF_ERROR(t);
    output_translated(t, "<tr><td bgcolor=\"#e0e0e0\" align=right><b>{HELP_COMMAND_LINE_FORMAT}:</b></td><td>{NAME} ");
    RETURN_IF_ERROR(t);
    add_to_cgi2(t, html_escape(value_syntax(t, option)).text(), "</td></tr>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "<tr><td bgcolor=\"#e0e0e0\" align=right><b>Secure:</b></td><td>",
                option->is_protected ? "yes" : "no", "</td></tr>\n");
    RETURN_IF_ERROR(t);
    bool default_row = false;
    // Looks through the whole table and not just at `option`, since several entries can answer to
    // the same name. The row is opened at the first entry that holds values, takes one line for
    // each such entry, and is left out when there is none.
    for (const auto& other : options(t)) {
        if (!other->holds_values() || !option_matches_word(other.get(), option->long_name)) continue;
        if (!default_row) {
            add_to_cgi(t, "<tr><td bgcolor=\"#e0e0e0\" align=right><b>Default:</b></td><td>");
            RETURN_IF_ERROR(t);
            default_row = true;
        }
        // Option values can hold any text: shown escaped.
        const char* line = other->to_config_text(t, false, false);
        RETURN_IF_ERROR(t);
        add_to_cgi2(t, html_escape(std::string_view(line ? line : "")).text(), "<br>\n");
        RETURN_IF_ERROR(t);
    }
    if (default_row) {
        add_to_cgi(t, "</td></tr>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi2(t, "</table>\n", "<p>\n");
    RETURN_IF_ERROR(t);
    if (stand_alone) {
        output_translated_string(t, sstring("<p><hr>See [cat-") + category + "].<p>See [cat-all].");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "<p>");
    RETURN_IF_ERROR(t);
    if (stand_alone && !searching(t)) {
        end_page(t);
        RETURN_IF_ERROR(t);
    }
    if (collected) {
        // The text is taken first because dropping the guard frees it; the drop also makes the
        // earlier page buffer current again.
        const sstring text = collected->text();
        collected.reset();
        write_search_row(t, text, "<tr><td align=center>{OPTION_LABEL}</td>\n", sstring(option->shortcut), label,
                         "\n</tr>\n");
        RETURN_IF_ERROR(t);
    }
}

void write_category_options(thread_struct* t, int32_t category) {
    const char* name = category_name(category);
    sstring title;
    std::unique_ptr<own_buffer> collected;
    if (searching(t)) {
        // Needed only for the search row. Outside a search the callers write the category's
        // heading themselves.
        title = expand_markup_string(t, sstring("{CATEGORY_NAME_") + name + "}");
        RETURN_IF_ERROR(t);
        collected = std::make_unique<own_buffer>(t);
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "<table border=1>\n");
    RETURN_IF_ERROR(t);
    output_translated(t, "<tr><td bgcolor=\"#e0e0e0\"><b>{COMMAND_LABEL}</b><br>{COMMAND_LINE_SHORTCUT}</td>\n");
    RETURN_IF_ERROR(t);
    output_translated(t, "<td bgcolor=\"#e0e0e0\"><b>{COMMAND_DESCRIPTION}</b></td>\n");
    RETURN_IF_ERROR(t);
    output_translated(t, "<td bgcolor=\"#e0e0e0\"><b>{COMMAND_LINE_USAGE}</b></td>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</tr>\n");
    RETURN_IF_ERROR(t);
    std::set<std::string> seen;
    for (const auto& option : options(t)) {
        // The category is tested first, so only shortcuts of this category are recorded. Further
        // table entries with the same shortcut add no row.
        if (option->category != category || !seen.insert(option->shortcut).second) continue;
        const sstring label = option_label(option.get(), t);
        RETURN_IF_ERROR(t);
        const sstring shortcut(option->shortcut);
        add_to_cgi2(t, "<tr><td>", "<b>");
        write_link_start(t, shortcut);
        RETURN_IF_ERROR(t);
        output_translated_string(t, label);
        RETURN_IF_ERROR(t);
        add_to_cgi2(t, "</a>", "</b><br>");
        RETURN_IF_ERROR(t);
        // Without a label the link above has no visible text, so the long name becomes a link as
        // well. With a label the name is plain text below it.
        if (label.empty()) {
            write_link_start(t, shortcut);
            add_to_cgi2(t, option->long_name, "</a>");
        } else {
            add_to_cgi(t, option->long_name);
        }
        add_to_cgi3(t, " (", option->shortcut, ")</td>\n");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "<td valign=top>");
        const sstring short_description = option_short_description(option.get(), t);
        RETURN_IF_ERROR(t);
        output_translated_string(t, short_description);
        RETURN_IF_ERROR(t);
        // Shows the usage as typed on the command line: a dash, the shortcut and then the values,
        // whose syntax text brings the separating space.
        add_to_cgi3(t, "</td>\n", "<td valign=top>-", option->shortcut);
        add_to_cgi4(t, html_escape(value_syntax(t, option.get())).text(), "</td>\n", "</tr>\n", "");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</table>\n");
    RETURN_IF_ERROR(t);
    if (collected) {
        const sstring text = collected->text();
        collected.reset();
        write_search_row(t, text, "<tr><td align=center>{OPTION_CATEGORY}</td>", sstring("cat-") + name, title,
                         "</tr>\n");
        RETURN_IF_ERROR(t);
    }
}

void write_all_categories(thread_struct* t) {
    // Starts at 1 because 0 is the answer for an unknown category name, and stops before the
    // obsolete category, whose options are left out of the full documentation too.
    for (int32_t category = 1; category < option_category_obsolete; ++category) {
        if (!searching(t)) {
            output_translated_string(t, sstring("<h2>{CATEGORY_NAME_") + category_name(category) + "}</h2>\n");
            RETURN_IF_ERROR(t);
        }
        write_category_options(t, category);
        RETURN_IF_ERROR(t);
        reset_temp_strings(t);
    }
}

void help_page(thread_struct* t, const char* value) {
    globals_struct* g = t->globals;
    const sstring asked(value);
    const size_t length = asked.view().size();
    // The prefixes are tried in turn, and a value that contains none of them is looked up as an
    // option. The FAQ, documentation and category branches meet again at the end of the function,
    // while the option branch returns by itself.
    if (asked.contains("faq-")) {
        const sstring entry(length > 4 ? value + 4 : "");
        if (!start_help_page(t, searching(t) || faq_entry_exists(t, entry.text()), value)) return;
        write_help_text(t, faq_page_text, entry.text());
        RETURN_IF_ERROR(t);
        end_page(t);
        RETURN_IF_ERROR(t);
    } else if (asked.contains("docs-")) {
        // The name starts after the five characters of the prefix: "docs-toc" gives "toc", and
        // "docs-" alone gives an empty name.
        const sstring page(length > 5 ? value + 5 : "");
        // "all" stands for the collected documentation and not for one page, so it is let through
        // without a lookup. A search also skips the lookup.
        if (!start_help_page(t, searching(t) || page == "all" || docs_page_exists(t, page.text()), value)) return;
        if (page == "all") {
            write_all_documentation(t);
            RETURN_IF_ERROR(t);
        } else {
            // On the console the FAQ page is a file: its questions link to their answers, which
            // follow in the same page.
            t->faq_answers_below = page == "faq" && !g->cgi_mode && !searching(t);
            write_help_text(t, docs_page_text, page.text());
            RETURN_IF_ERROR(t);
            // The answers must be written before end_page, which adds the footer and finishes the
            // page.
            if (t->faq_answers_below) {
                write_faq_answers(t);
                RETURN_IF_ERROR(t);
            }
            end_page(t);
            RETURN_IF_ERROR(t);
        }
    } else if (asked.contains("cat-")) {
        const sstring name(length > 4 ? value + 4 : "");
        if (name == "all") {
            if (!searching(t)) {
                send_html_ok_header(t);
                RETURN_IF_ERROR(t);
            }
            docs_page_header(t, sstring("{ALL_OPTIONS_LABEL}"), true);
            RETURN_IF_ERROR(t);
            write_all_categories(t);
            RETURN_IF_ERROR(t);
            output_translated(t, "<p><hr>[docs-toc]<p>");
            RETURN_IF_ERROR(t);
        } else {
            // Looked up before the HTTP head is sent, so that an unknown name raises its error
            // before any page output.
            const int32_t category = option_category_number(name.view());
            // An unknown category is answered like an unknown option.
            if (category == 0) return raise_unknown(t, value);
            if (!searching(t)) {
                send_html_ok_header(t);
                RETURN_IF_ERROR(t);
            }
            docs_page_header(t, sstring("{CATEGORY_NAME_") + name + "}", true);
            RETURN_IF_ERROR(t);
            write_category_options(t, category);
            RETURN_IF_ERROR(t);
            output_translated(t, "<p><hr>{SEE_ALL_CATEGORIES}<p>[docs-toc]<p>");
            RETURN_IF_ERROR(t);
        }
        end_page(t);
        RETURN_IF_ERROR(t);
    } else {
        bool answered = false;
        for (const auto& option : options(t)) {
            if (!option_matches_word(option.get(), value)) continue;
            answered = true;
            // A web request shows the first matching entry only and then ends; on the console each
            // match is printed in table order.
            if (g->cgi_mode) {
                write_option_help(t, option.get(), true);
                RETURN_IF_ERROR(t);
                RAISE(t, no_error_exit_text);
                return;
            }
            print_option_on_console(t, option.get());
            RETURN_IF_ERROR(t);
        }
        if (!answered) raise_unknown(t, value);
        return;
    }
    // A finished web page ends the request by raising the text that stands for "no error". The
    // console and a search return normally, so their caller can go on.
    if (g->cgi_mode && !searching(t)) RAISE(t, no_error_exit_text);
}

void print_program_help(thread_struct* t, bool version_only) {
    // The language texts must be loaded before a variable is set or a token expanded; a failure
    // here ends the call with nothing printed.
    ensure_language_module(t);
    RETURN_IF_ERROR(t);
    set_language_variable(t, "PRODUCTEXE", t->globals->program_name.text());
    const sstring text(expand_markup(t, version_only ? "{COMPLETE_VERSION}\n" : "{COMPLETE_VERSION}\n\n{COMMAND_LINE_HELP}"));
    RETURN_IF_ERROR(t);
    // Goes straight to standard output and not through the page buffer. The flush hands the text
    // over at once, whatever the program does next.
    std::fwrite(text.text(), 1, static_cast<size_t>(text.length()), stdout);
    std::fflush(stdout);
}
