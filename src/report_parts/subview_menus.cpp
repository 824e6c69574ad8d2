// The sort and options menus of a report page: selects whose options are links to the same page
// with "cgionly_changesort_", "cgionly_showviewelement_" or "cgionly_hideviewelement_" added.
#include "report_parts/subview_menus.h"

#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/field_lookup.h"
#include "config/markup.h"
#include "core/error_trace.h"
#include "control/view_output.h"
#include "core/ascii.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "report_parts/make_link.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"

namespace {

namespace st = subview_type;

constexpr int32_t menu_label_font = 5, menu_contents_font = 6;
// Starts with a space because it is appended straight after the name attribute. The handler loads
// the chosen option's value as an address, so it belongs only on selects whose options carry page
// links.
constexpr const char* navigate = " class=\"FormLt1\" onChange=\"location=this.options[this.selectedIndex].value;\"";

// The URL of the same page with the extra words, without its quotes; empty when no link is made.
sstring same_page_url(thread_struct* t, const page_descriptor* page, const char* extra_words) {
    // make_link fills both strings, but only the URL is wanted here, so the label is dropped. An
    // error it raises stays on the context for the caller to test.
    sstring label, url;
    make_link(t, page, page, current_view_number(t), extra_words, "", false, label, url);
    return url;
}

// Decides which closing group of keys offered_sort_keys adds: the two chronological ones when
// true, the four alphabetical and numerical ones when false. Special types are recognised by type
// flag, "field:" tables by role.
bool chronological_type(const subview* s) {
    return s->is(st::days_of_week_computed) || s->is(st::average_days_of_week) || s->is(st::hours_of_day_computed) ||
           s->is(st::average_hours_of_day) || s->is(st::date_graph) || s->has_role(subview_role::day_of_week) ||
           s->has_role(subview_role::hour_of_day) || s->has_role(subview_role::week_of_year) ||
           s->has_role(subview_role::date_time);
}

// Time per page and sessions have fixed lists that ignore the configuration. Other types get the
// counted columns first, then the group chosen by chronological_type. With only hits and page
// views counted and no visitor id field, a non-chronological table gets 2 + 4 = 6 keys; the date
// graph skips the columns and has just the two chronological ones.
std::vector<const char*> offered_sort_keys(thread_struct* t, const subview* s) {
    if (s->is(st::time_per_page)) return {"total_time_spent", "average_time_spent"};
    if (s->is(st::sessions)) return {"page_views", "duration", "visitor_id", "chronologically", "reverse_chronologically"};
    const config_struct* c = t->config;
    std::vector<const char*> keys;
    if (!s->is(st::date_graph)) {
        if (c->count_hits) keys.push_back("entries");
        if (c->count_page_views) keys.push_back("page_views");
        // Counting bandwidth is not enough: the log must also have a field of type "size", and -1
        // means there is none.
        if (c->count_bandwidth && find_log_field_by_type(t, "size") != -1) keys.push_back("bandwidth");
        if (has_visitor_id_database_field(t) || c->count_visitors) keys.push_back("visitors");
    }
    if (chronological_type(s)) {
        keys.push_back("chronologically");
        keys.push_back("reverse_chronologically");
    } else {
        for (const char* key : {"alphabetically", "reverse_alphabetically", "numerically_ascending", "numerically_descending"})
            keys.push_back(key);
    }
    return keys;
}

// One key of a sort select; on a report page its value is the same page with the key's word,
// in the editor it has none, so the browser submits the label.
void write_sort_option(thread_struct* t, const page_descriptor* page, const char* key, const sstring& selected) {
    // The language variable uses the key in capitals: "page_views" is looked up as
    // "{SORT_BY_PAGE_VIEWS}".
    const std::string upper = ascii_uppercase(key);
    const sstring label = expand_markup_string(t, sstring(("{SORT_BY_" + upper + "}").c_str()));
    RETURN_IF_ERROR(t);
    sstring text = "<option";
    // The current choice may arrive as a key or as its label, since the editor submits labels, so
    // either form marks the option.
    if (selected == key || selected == label) text += " selected";
    if (page) {
        const sstring url = same_page_url(t, page, (std::string("cgionly_changesort_") + key).c_str());
        RETURN_IF_ERROR(t);
        if (!url.empty()) text += sstring(" value=") + url;
    }
    text += sstring("> ") + html_escape(label) + "\n";
    add_to_cgi(t, text.text());
}

}  // namespace

// A non-null page selects the report form: a captioned menu that navigates on change, with v and
// sv ignored. A null page selects the editor form, where they make the field name: v = 2 and sv =
// 0 give "treevar_view_sortBy_2,0". Output stops at the first raised error.
void write_sort_select(thread_struct* t, const subview* s, const page_descriptor* page, int32_t v, int32_t sv,
                       const sstring& selected) {
    std::string head;
    if (page) {
        start_statistics_font(t, menu_label_font);
        RETURN_IF_ERROR(t);
        output_translated(t, "{SORT_LABEL}:&nbsp;");
        RETURN_IF_ERROR(t);
        end_statistics_font(t, menu_label_font);
        RETURN_IF_ERROR(t);
        start_statistics_font(t, menu_contents_font);
        RETURN_IF_ERROR(t);
        head = std::string("<select name=\"cgionly_sortmenu\"") + navigate;
    } else {
        head = "<select name=\"treevar_view_sortBy_" + std::to_string(v) + "," + std::to_string(sv) + "\"";
    }
    add_to_cgi(t, (head + ">\n").c_str());
    RETURN_IF_ERROR(t);
    for (const char* key : offered_sort_keys(t, s)) {
        write_sort_option(t, page, key, selected);
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</select>\n");
    RETURN_IF_ERROR(t);
    if (page) end_statistics_font(t, menu_contents_font);
}

void write_sort_menu(thread_struct* t, subview* s, const page_descriptor* page) {
    if (s->is(st::overview)) return;
    // Must come before the select is written, because it may rewrite the sortBy passed on the next
    // line. The change stays in the subview.
    sort_key_from_label(s);
    write_sort_select(t, s, page, -1, -1, s->sortBy);
}

// Unlike write_sort_select, this always builds links and so has no editor form. The numbers go
// into the select's name only when a is above 0: 3 and 1 give "cgionly_viewelement_3,1", while a =
// 0 leaves the bare name.
void write_view_element_menu(thread_struct* t, subview* s, const page_descriptor* page, int32_t a, int32_t b) {
    start_statistics_font(t, menu_label_font);
    RETURN_IF_ERROR(t);
    output_translated(t, "{OPTIONS_LABEL}:\n");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, menu_label_font);
    RETURN_IF_ERROR(t);
    start_statistics_font(t, menu_contents_font);
    RETURN_IF_ERROR(t);
    std::string head = "<select name=cgionly_viewelement";
    if (a > 0) head += "_" + std::to_string(a) + "," + std::to_string(b);
    head += std::string(navigate) + ">\n";
    // The blank first option links to the page unchanged and is what the browser preselects.
    // Without it the first element would be preselected, and choosing it would fire no change
    // event.
    const sstring plain = same_page_url(t, page, "");
    RETURN_IF_ERROR(t);
    head += std::string("<option value=") + plain.text() + ">\n";
    add_to_cgi(t, head.c_str());
    RETURN_IF_ERROR(t);
    // A copy keeps the loop valid even if something called inside it rebuilds the subview's offer.
    const std::vector<sstring> offered = s->offered_elements;
    for (const sstring& element : offered) {
        // One flag picks both the link word and the label prefix, so they cannot disagree: an
        // element that is on gets a hide link and "{HIDE_PREFIX}", any other a show link and
        // "{SHOW_PREFIX}".
        const bool shown = subview_has_element(s, element.text());
        const sstring url = same_page_url(
            t, page, ((shown ? "cgionly_hideviewelement_" : "cgionly_showviewelement_") + std::string(element.view())).c_str());
        RETURN_IF_ERROR(t);
        const sstring label = expand_markup_string(
            t, sstring(shown ? "{HIDE_PREFIX}" : "{SHOW_PREFIX}") + "{VIEW_ELEMENTS_" + element + "}");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, (sstring("<option value=") + url + ">" + html_escape(label) + "\n").text());
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</select>");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, menu_contents_font);
}

// Switches one element on or off in the current subview, or in every subview of every view when
// the configuration asks for that and has views. True means at least one subview offers the
// element, even if it was already in the requested state; false means none did or an error was
// raised.
bool show_view_element(thread_struct* t, bool shown, const char* element) {
    subview* current = get_current_subview(t);
    RETURN_IF_ERROR(t, false);
    // Resolved once against the current subview, so the other subviews are all tested with the
    // same name even when the caller passed a label.
    const sstring name = view_element_name_from_label(current, element);
    bool switched = false;
    // Only elements a subview's type offers are switched: the word comes from a link anyone can write.
    auto show_in = [&](subview* s) {
        // Another view's offer may be older than the counts the configuration now has.
        if (s != current && !refresh_subview_type(s, false, true)) return;
        // This test has to come first, as set_subview_element_enabled does not consult the offer.
        // A subview without the element is passed over silently and leaves the result as it was.
        if (!subview_offers_element(s, name.text())) return;
        set_subview_element_enabled(s, name.text(), shown);
        switched = true;
    };
    if (t->config->show_hide_menus_affect_all_views && t->config->views) {
        for (const auto& v : *t->config->views)
            for (const auto& s : v->subviews) {
                show_in(s.get());
                // show_in returns nothing, so a failed refresh is noticed only here. Subviews
                // handled before the failure keep their new state although the result is false.
                RETURN_IF_ERROR(t, false);
            }
    } else {
        show_in(current);
    }
    return switched;
}
