// The paths visitors took: the tree of next pages from the entry pages on (each node opens to the
// pages that followed it), and the pages before and after one chosen page.
#include <algorithm>
#include <string>
#include <utility>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/write_config.h"
#include "control/services.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "database/field_limit.h"
#include "database/item_tables.h"
#include "database/page_descriptor.h"
#include "database/subitem_lists.h"
#include "report_pages/page_driver.h"
#include "report_pages/report_pages_state.h"
#include "report_pages/services.h"
#include "report_pages/session_reports.h"
#include "report_pages/visitor_sessions.h"
#include "report_parts/export_cells.h"
#include "report_parts/generate_html_row.h"
#include "report_parts/make_link.h"
#include "report_parts/row_label.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "report_parts/write_page_link.h"

namespace {

using page_count = std::pair<int32_t, int64_t>;  // page item (0: none), sessions or hits

// The item numbers in paths, count arrays and node keys in this code all belong to this field.
// Item 0 stands for no page: the visit ended, or on the predecessor side had not begun.
int32_t path_page_field(thread_struct* t) { return t->globals->special_field_indices[special_field::page]; }

// Largest count first; equal counts by page, so a page reads the same every time.
void sort_by_count(std::vector<page_count>& pairs) {
    // The pairs (9, 5), (3, 5), (4, 8) come out as pages 4, 3, 9. The sort is stable because
    // write_session_paths puts two pairs with page 0 in its list, and equal ones then keep their
    // order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const page_count& a, const page_count& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
}

// Zero padding and spacing let the coloured connector cells of neighbouring rows touch, so they
// read as one line down the tree.
const char* const table_start = "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n";

// The pieces of the tree's rows: the line at the left (a connector), cells and row ends.
void write_connector(thread_struct* t, bool line, bool short_line) {
    // The first cell indents by 23 pixels, the second is the 2-pixel line. A short piece is 5 high
    // and a normal one 9.
    add_to_cgi(t, "<td valign=top width=23 height=1><spacer type=block width=23 height=1>\n</td>");
    RETURN_IF_ERROR(t);
    // Without a line a blank cell is still written, so the row keeps its column and the cells
    // after it stay aligned. short_line has no effect then.
    if (!line)
        add_to_cgi(t, "<td valign=top bgcolor=#ffffff><font size=-2>&nbsp;</font></td>\n");
    else if (short_line)
        add_to_cgi(t, "<td valign=top bgcolor=#1c5e72 width=2 height=5><spacer type=block width=2 height=5></td>\n");
    else
        add_to_cgi(t, "<td valign=top bgcolor=#1c5e72 width=2 height=9><spacer type=block width=2 height=9></td>\n");
}

// Leaves the row open after its two connector cells; the caller adds the content cells and ends
// the row.
void start_tree_row(thread_struct* t, bool line, bool short_line) {
    add_to_cgi(t, "<tr>\n");
    RETURN_IF_ERROR(t);
    write_connector(t, line, short_line);
}

// With span the cell covers two table rows, the second being the spacer row that close_tree_row
// writes when its extra flag is set. write_node_rows passes node.last to both, so the two match.
void open_tree_cell(thread_struct* t, bool span, int32_t columns) {
    add_to_cgi3(t, span ? "<td valign=top rowspan=2 colspan=" : "<td valign=top colspan=", long_to_temp(t, columns),
                ">\n");
}

// Closes the open cell together with the row, so the caller must not close its last cell when this
// is the next call, unless it has no further content to put there.
void close_tree_row(thread_struct* t, bool extra) {
    add_to_cgi(t, "</td></tr>\n");
    RETURN_IF_ERROR(t);
    if (extra)
        add_to_cgi(t, "<tr><td valign=top width=2 height=5><spacer type=block width=2 height=5></td></tr>\n");
}

// Text in the path font: our own markup expanded, then already escaped text as it stands.
void write_path_text(thread_struct* t, const char* markup, const sstring& escaped = sstring(),
                     const char* markup_after = nullptr) {
    const int32_t font = report_text_type("path_text");
    start_statistics_font(t, font);
    RETURN_IF_ERROR(t);
    // Language variables used by the markup have to be set before this call, since they are
    // expanded here.
    if (markup) output_translated(t, markup);
    RETURN_IF_ERROR(t);
    // Written without expansion: page names can contain braces, as "{default}" does, and would
    // otherwise be taken for markup.
    add_to_cgi(t, escaped.text());
    RETURN_IF_ERROR(t);
    if (markup_after) output_translated(t, markup_after);
    RETURN_IF_ERROR(t);
    end_statistics_font(t, font);
}

// The node key: ";", each page of the path and "-", the node's page, ";".
std::string node_key(const std::vector<int32_t>& path, int32_t page) {
    // For the path 4, 7 and page 9 the key is ";4-7-9;", and for page 9 at the top ";9;". The
    // semicolons at both ends make a plain substring search exact: ";4-7;" is not found inside
    // ";4-7-9;".
    std::string key = ";";
    for (int32_t p : path) key += std::to_string(p) + "-";
    return key + std::to_string(page) + ";";
}

// A page as the tree and the page-paths lists show it: its display text escaped (wrapped on a
// page), "{default}" cut; default_page tells whether it was there.
sstring shown_page(thread_struct* t, const char* item, const char* separator, bool& default_page) {
    sstring text = item_display_name(t, path_page_field(t), item ? item : "");
    RETURN_IF_ERROR(t, sstring());
    // The marker is noted before it is cut, so the caller can add its own wording for a default
    // page.
    default_page = text.view().find("{default}") != std::string_view::npos;
    text.replace_all(t, "{default}", "");
    RETURN_IF_ERROR(t, sstring());
    // An export gets the text without HTML escaping or wrapping.
    if (exporting_table(t)) return text;
    return wrap_escaped_label(t, text, separator);
}

// Uses a table of its own below the tree, with the connector line running into it, because nodes
// cut off by the row limit leave the last drawn node without its end-of-branch form.
void write_more_lines(thread_struct* t, int64_t not_shown) {
    add_to_cgi(t, table_start);
    RETURN_IF_ERROR(t);
    start_tree_row(t, true, false);
    RETURN_IF_ERROR(t);
    open_tree_cell(t, true, 3);
    RETURN_IF_ERROR(t);
    set_language_variable(t, "PARAM1", format_integer(t, not_shown).text());
    write_path_text(t, "&nbsp;{VISITORS_MORE_LINES}");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>\n");
    RETURN_IF_ERROR(t);
    close_tree_row(t, true);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</table>\n");
}

// One row of the tree. page is 0 for visits that ended here; count is the sessions that took this
// step, and matched those that reached the parent, so count over matched is the share shown. first
// and last shape the connector line, and top selects the wording for an entry page.
struct tree_node {
    int32_t page;
    int64_t count;
    int64_t matched;
    bool first, last, expanded, top;
    std::string key;
};

void write_node_arrow(thread_struct* t, page_descriptor* descriptor, const tree_node& node) {
    // An exit has nothing to open, and a page that is not interactive cannot answer a click, so
    // both get the plain arrow without a link.
    if (node.page != 0 && t->globals->interactive) {
        const sstring picture =
            make_image_tag(t, node.expanded ? "arrowminus.gif" : "arrowplus.gif", 23, 14, false);
        RETURN_IF_ERROR(t);
        // The link asks for the opposite of the present state: an open node offers to remove its
        // key from the expanded paths, a closed one to add it.
        const std::string words = (node.expanded ? "removefromesp:" : "addtoesp:") + node.key;
        // The node that the request last opened or closed carries the anchor the links point to,
        // so the browser returns to that place in a long tree.
        const bool anchored = t->globals->report_pages->last_toggled_session_path == node.key.c_str();
        if (anchored) add_to_cgi(t, "<a name=\"anchor\">");
        RETURN_IF_ERROR(t);
        write_page_link(t, descriptor, descriptor, current_view_number(t), words.c_str(), "anchor", true,
                        picture.text());
        RETURN_IF_ERROR(t);
        if (anchored) add_to_cgi(t, "</a>");
        return;
    }
    write_image_tag(t, "arrownoexp.gif", 23, 14, false);
}

void write_node_rows(thread_struct* t, page_descriptor* descriptor, const tree_node& node) {
    // The first row of a table gets a short piece of line above it, joining the node to what
    // stands over it.
    if (node.first) {
        start_tree_row(t, true, true);
        RETURN_IF_ERROR(t);
        open_tree_cell(t, false, 1);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td>\n</td></tr>\n");
        RETURN_IF_ERROR(t);
    }
    start_tree_row(t, true, false);
    RETURN_IF_ERROR(t);
    // The cells of the last node span two rows, matching the spacer row that close_tree_row adds
    // at the end of this function.
    open_tree_cell(t, node.last, 1);
    RETURN_IF_ERROR(t);
    write_node_arrow(t, descriptor, node);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>\n");
    RETURN_IF_ERROR(t);

    open_tree_cell(t, node.last, 1);
    RETURN_IF_ERROR(t);
    write_path_text(t, nullptr, sstring("<font color=\"#808080\">") + format_integer(t, node.count) + "&nbsp;</font>");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>\n");
    RETURN_IF_ERROR(t);

    open_tree_cell(t, node.last, 1);
    RETURN_IF_ERROR(t);
    // The share is relative to the sessions that reached the parent, not to all sessions: 25 of
    // 200 gives 12.5. With nothing matched it is 0, which avoids a division by zero. Values below
    // 10 get a leading space in the text.
    const double percent = node.matched > 0 ? static_cast<double>(node.count) * 100 / static_cast<double>(node.matched) : 0;
    write_path_text(t, nullptr,
                    sstring("<font color=\"#808080\">(") + (percent < 10 ? " " : "") + double_to_temp(t, percent) +
                        "%)&nbsp;</font>");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>\n");
    RETURN_IF_ERROR(t);

    open_tree_cell(t, node.last, 1);
    RETURN_IF_ERROR(t);
    if (node.page == 0) {
        write_path_text(t, "<font color=#ff0000>{VISITORS_THEN_EXITED_THE_SITE}</font>");
    } else {
        bool default_page = false;
        const char* item = item_text(t, path_page_field(t), node.page);
        RETURN_IF_ERROR(t);
        const sstring label = shown_page(t, item, "<br>\n&nbsp;&nbsp;&nbsp;&nbsp;", default_page);
        RETURN_IF_ERROR(t);
        write_path_text(t,
                        node.top ? "<font color=#808080>{VISITORS_ENTERED_AT}</font>"
                                 : "<font color=#808080>{VISITORS_THEN_VISITED}</font>",
                        label, default_page ? " <font color=\"#909090\">{DEFAULT_PAGE}</font>" : nullptr);
    }
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>\n");
    RETURN_IF_ERROR(t);
    close_tree_row(t, node.last);
}

// The pages a page paths list names, by count.
std::vector<page_count> nonzero_pairs(const std::vector<int64_t>& counts) {
    // The index in counts is the page item. Index 0 is kept as well and becomes the entry or exit
    // line of the list.
    std::vector<page_count> pairs;
    for (size_t page = 0; page < counts.size(); ++page)
        if (counts[page] > 0) pairs.emplace_back(static_cast<int32_t>(page), counts[page]);
    sort_by_count(pairs);
    return pairs;
}

// A text inside a link word: '%' and '+' encoded, so it comes back whole as one word.
std::string link_word_text(const char* text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // The double quote is encoded too, because the caller puts the text between encoded
        // quotes. '+' is 0x2B, so its two halves give "%2B".
        if (c == '%' || c == '+' || c == '"') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void write_page_paths_list(thread_struct* t, page_descriptor* descriptor, const std::vector<page_count>& pairs,
                           bool successors) {
    const config_struct* c = t->config;
    const subview* s = get_current_subview(t);
    RETURN_IF_ERROR(t);
    // Exports take all rows; the row limit applies to displayed lists alone.
    const bool every_row = c->internal_scratch_option == "exportall" || c->configuration_mode == "export_view_table";
    const int32_t limit = subview_row_limit(s);
    const int32_t field = path_page_field(t);
    add_to_cgi(t, "<td valign=\"top\">\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, table_start);
    RETURN_IF_ERROR(t);
    int64_t shown = 0;
    for (const page_count& pair : pairs) {
        add_to_cgi(t, "<tr><td valign=\"top\">");
        RETURN_IF_ERROR(t);
        write_path_text(t, "...");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td><td>\n");
        RETURN_IF_ERROR(t);
        // With 12 pairs and a limit of 10, the eleventh pass reports 2 more and ends the list. The
        // row is already open at this point, so it has to be closed before the break.
        if (!every_row && shown >= limit) {
            set_language_variable(t, "PARAM1",
                                  format_integer(t, static_cast<int64_t>(pairs.size()) - shown).text());
            write_path_text(t, "&nbsp;{VISITORS_MORE_LINES}");
            RETURN_IF_ERROR(t);
            add_to_cgi(t, "</td></tr>\n");
            RETURN_IF_ERROR(t);
            break;
        }
        // Set for each pair before the info text is expanded, so that a reference to HITS there
        // gives this pair's count.
        set_language_variable(t, "HITS", format_integer(t, pair.second).text());
        if (exporting_table(t)) {
            add_export_cell_text(t, std::to_string(pair.second), false);
            end_export_cell(t);
        }
        if (pair.first != 0) {
            const char* item = item_text(t, field, pair.first);
            RETURN_IF_ERROR(t);
            // Two forms of the same page are needed: text stays unescaped for the link word, while
            // label is escaped and wrapped for display.
            sstring text(item ? item : "");
            cut_default_page_suffix(text);
            bool default_page = false;
            const sstring label = shown_page(t, item, "<br>\n", default_page);
            RETURN_IF_ERROR(t);
            if (exporting_table(t)) {
                add_export_cell_text(t, label.view(), true);
                end_export_cell(t);
            }
            sstring link_label, url;
            // The plus separates the command word from the quoted page. For /a+b the words are
            // ppp+%22/a%2Bb%22, so the page's own plus is not mistaken for a separator.
            const std::string words = "ppp+%22" + link_word_text(text.text()) + "%22";
            make_link(t, descriptor, descriptor, current_view_number(t), words.c_str(), nullptr, true, link_label, url);
            RETURN_IF_ERROR(t);
            write_path_text(t, successors ? "{SUCCESSOR_INFO}\n" : "{PREDECESSOR_INFO}\n");
            RETURN_IF_ERROR(t);
            // Without a URL the label is written as plain text.
            if (url.empty()) {
                add_to_cgi(t, label.text());
            } else {
                add_to_cgi3(t, "<a href=", url.text(), ">");
                RETURN_IF_ERROR(t);
                add_to_cgi3(t, label.text(), "</a>\n", "");
            }
        } else {
            // Page 0 counts hits with no neighbour on this side: the visit ended there in the
            // successor list, or began there in the predecessor list. An export names the two
            // cases "exit" and "entry".
            write_path_text(t, successors ? "{NO_SUCCESSOR_INFO}\n" : "{NO_PREDECESSOR_INFO}\n");
            RETURN_IF_ERROR(t);
            if (exporting_table(t)) {
                add_export_cell_text(t, successors ? "exit" : "entry", false);
                end_export_cell(t);
            }
        }
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td></tr>\n");
        RETURN_IF_ERROR(t);
        if (exporting_table(t)) end_export_row(t);
        ++shown;
    }
    add_to_cgi(t, "</table>\n</td>\n");
}

}  // namespace

// Draws one level of the tree and calls itself for each open node with the path one page longer. A
// node is opened only if at least one session took that step, so the depth cannot exceed the
// longest session. An empty path gives the entry pages.
void write_session_paths(thread_struct* t, page_descriptor* descriptor, const std::vector<int32_t>& path) {
    config_struct* c = t->config;
    report_pages_state& state = *t->globals->report_pages;
    if (!t->globals->sessions_available) {
        start_session_view(t, descriptor, "{SUBVIEW_TYPE_session_paths}");
        return TRACE_ERROR(t);
    }
    // Node keys contain digits, '-' and ';' only, so a backslash left in the list would keep the
    // search for a key from matching.
    c->expanded_session_paths.replace_all(t, "\\", "");
    RETURN_IF_ERROR(t);
    // Cleared before the early returns, so a page that stops here does not offer row links from an
    // earlier table. Nested calls clear them too, which is why the final values are set after the
    // loop.
    state.table_rows_written = state.table_rows_held_back = 0;
    const bool started = start_session_view(t, descriptor, "{SUBVIEW_TYPE_session_paths}");
    RETURN_IF_ERROR(t);
    if (!started) return;
    const bool over = check_session_memory(t, true);
    RETURN_IF_ERROR(t);
    if (over) return;
    const session_set* set = cached_sessions(t);
    if (!set) return RAISE_INTERNAL(t);

    // The sessions that begin with the path, and the page each goes on to.
    const int32_t pages = std::max(item_count(t, path_page_field(t)), 0);
    // One slot per item number plus slot 0, so a page item can be used directly as the index.
    std::vector<int64_t> next(static_cast<size_t>(pages) + 1, 0);
    int64_t matched = 0, ends = 0;
    for (const session& s : set->entries) {
        // Skipping shorter sessions keeps the comparison below within the hits. After the
        // equal-length case has been handled as an end, the hit following the path is known to
        // exist.
        if (s.hits.size() < path.size()) continue;
        bool begins = true;
        for (size_t i = 0; begins && i < path.size(); ++i) begins = s.hits[i].page == path[i];
        if (!begins) continue;
        // For a nested call this comes to the count of the node that was opened, so the children's
        // shares refer to that node.
        ++matched;
        if (s.hits.size() == path.size()) {
            ++ends;
            continue;
        }
        const int32_t page = s.hits[path.size()].page;
        // The root item is never a page of a hit.
        if (page == 1 || page < 0 || page > pages) return RAISE_INTERNAL(t);
        // Adds one per session, not per hit, as just the single step after the path is looked at.
        ++next[static_cast<size_t>(page)];
    }
    std::vector<page_count> pairs;
    // Pages with no sessions are put in as well; they sort to the end and the drawing loop passes
    // over them.
    for (int32_t page = 0; page <= pages; ++page) pairs.emplace_back(page, next[static_cast<size_t>(page)]);
    pairs.emplace_back(0, ends);
    sort_by_count(pairs);

    const bool top = path.empty();
    if (top) {
        add_to_cgi(t, "<font color=\"#008000\">");
        RETURN_IF_ERROR(t);
        set_language_variable(t, "PARAM1", format_integer(t, matched).text());
        write_path_text(t, "{VISITORS_ENTERED_THE_SITE}");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</font><br>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, table_start);
    RETURN_IF_ERROR(t);
    const subview* s = get_current_subview(t);
    RETURN_IF_ERROR(t);
    // The list has pages + 2 entries: items 0 to pages, and the ends. With 10 pages that is 12, so
    // a larger row limit changes nothing.
    const int64_t limit = std::min<int64_t>(int64_t{pages} + 2, subview_row_limit(s));
    const auto nonzero = std::count_if(pairs.begin(), pairs.end(), [](const page_count& p) { return p.second > 0; });
    // Nodes above the configured count open by themselves on a static page or when all paths are
    // to be expanded. On an ordinary live page only the listed keys are open.
    const bool expand_large = !t->globals->interactive || c->internal_scratch_option == "expandallpaths";
    int64_t shown = 0, not_shown = 0;
    bool first = true;
    for (const page_count& pair : pairs) {
        if (pair.second <= 0) continue;
        // Nodes beyond the limit are still counted, for the line that tells how many are missing.
        if (shown >= limit) {
            ++not_shown;
            continue;
        }
        tree_node node{pair.first, pair.second, matched, first, false, false, top, node_key(path, pair.first)};
        if (node.page != 0)
            node.expanded = c->expanded_session_paths.view().find(node.key) != std::string_view::npos ||
                            (node.count > c->expand_paths_greater_than && expand_large);
        ++shown;
        // True only when the final node with data is drawn. With 5 such nodes and a limit of 3 it
        // stays false, and the line runs on to the row about the 2 missing ones.
        node.last = shown == nonzero;
        write_node_rows(t, descriptor, node);
        RETURN_IF_ERROR(t);
        first = false;
        if (!node.expanded) continue;
        // The subtree goes into a row of a new table, in a cell three columns wide. The line
        // beside it is drawn only if siblings follow this node.
        add_to_cgi2(t, "</table>\n", table_start);
        RETURN_IF_ERROR(t);
        start_tree_row(t, !node.last, false);
        RETURN_IF_ERROR(t);
        open_tree_cell(t, node.last, 3);
        RETURN_IF_ERROR(t);
        // The longer path is a copy, so the siblings still to be drawn continue from the unchanged
        // one.
        std::vector<int32_t> longer = path;
        longer.push_back(node.page);
        write_session_paths(t, descriptor, longer);
        RETURN_IF_ERROR(t);
        add_to_cgi3(t, "</td>\n</td></tr>\n</table>\n", table_start, "");
        RETURN_IF_ERROR(t);
        // The next sibling begins a new table after the subtree and so needs the short joining
        // piece again.
        first = true;
    }
    add_to_cgi(t, "</table>\n");
    RETURN_IF_ERROR(t);
    // Set after the nested calls have returned, so the number left in the state is that of the
    // outermost level.
    state.table_rows_written = static_cast<int32_t>(shown);
    if (not_shown > 0) {
        state.table_rows_held_back = std::max(state.table_rows_held_back, static_cast<int32_t>(not_shown));
        write_more_lines(t, not_shown);
        RETURN_IF_ERROR(t);
    }
}

// Succeeds when the page filter is exactly one item and that item is not a directory, and then
// hands back its text. In the other cases page is left as it was, unless an error was raised.
bool filtered_paths_page(thread_struct* t, page_descriptor* descriptor, sstring& page) {
    if (!t->globals->sessions_available) return false;
    const int32_t field = path_page_field(t);
    field_limit* limit = page_descriptor_limit(descriptor, field);
    const bool set_limit = field_limit_is_set(limit, false);
    RETURN_IF_ERROR(t, false);
    if (!set_limit || field_limit_item_count(limit) != 1) return false;
    const int32_t only = field_limit_first_item(limit);
    const bool directory = item_has_subitems(t, field, only);
    RETURN_IF_ERROR(t, false);
    if (directory) return false;
    page = sstring(item_text(t, field, only));
    RETURN_IF_ERROR(t, false);
    return true;
}

// Sets the page field's limit to the root item. filtered_paths_page reads the limit replaced here,
// so the page has to be fetched before this is called.
void lift_page_filter(thread_struct* t, page_descriptor* descriptor) {
    const int32_t field = path_page_field(t);
    const int32_t root = current_field_item(t, field, true);
    RETURN_IF_ERROR(t);
    set_page_descriptor_limit(descriptor, field, init_field_limit_item(t, field, root));
    RETURN_IF_ERROR(t);
    // The configuration's descriptor is changed as well, with a limit created separately, so the
    // two descriptors do not share one object.
    if (t->config->report_page_descriptor) {
        set_page_descriptor_limit(t->config->report_page_descriptor.get(), field, init_field_limit_item(t, field, root));
        RETURN_IF_ERROR(t);
    }
}

// First settles which item is meant, answering an empty, unknown or directory entry with a
// message, then counts the neighbours of its hits in the sessions and writes the two lists side by
// side.
void write_page_paths(thread_struct* t, page_descriptor* descriptor) {
    config_struct* c = t->config;
    if (!t->globals->sessions_available) {
        start_session_view(t, descriptor, "{SUBVIEW_TYPE_session_page_paths}");
        return TRACE_ERROR(t);
    }
    const int32_t field = path_page_field(t);

    // A copy, because a directory is later replaced by its default page while the configuration
    // keeps what was entered.
    sstring page = c->page_paths_page;
    output_translated(t, "<center>{PAGE_PATHS_PAGE_LABEL}: ");
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "<input type=\"text\" size=\"60\" name=\"page_paths_page\" value=\"", html_escape(page).text(),
                "\"></center><p>\n");
    RETURN_IF_ERROR(t);
    const char* const box_start = "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"400\">\n<tr><td>\n";
    if (page.empty()) {
        add_to_cgi2(t, box_start, "<font size=\"-1\">\n");
        RETURN_IF_ERROR(t);
        output_translated(t, "{NO_PAGE_PATHS_PAGE_ENTERED}<p>\n");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</font>\n</td></tr>\n</table>\n");
        return;
    }
    // The text may be anything typed into the form, so it is looked up before a number is
    // requested for it.
    const bool known = item_exists(t, field, page.text());
    RETURN_IF_ERROR(t);
    if (!known) {
        set_language_variable(t, "PARAM1", html_escape(page).text());
        add_to_cgi(t, "<font color=\"#ff0000\">\n");
        RETURN_IF_ERROR(t);
        output_translated(t, "{UNKNOWN_PAGE_PATHS_PAGE}<p>\n");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</font>\n");
        return;
    }
    int32_t target = item_number(t, field, page.text());
    RETURN_IF_ERROR(t);
    const bool directory = item_has_subitems(t, field, target);
    RETURN_IF_ERROR(t);
    if (directory) {
        // A directory stands for its default page, when that was logged.
        const sstring default_page = page + "{default}";
        // The default page must exist and must itself have no items below it; otherwise the user
        // is told that the page is a directory.
        bool usable = item_exists(t, field, default_page.text());
        RETURN_IF_ERROR(t);
        if (usable) {
            target = item_number(t, field, default_page.text());
            RETURN_IF_ERROR(t);
            usable = !item_has_subitems(t, field, target);
            RETURN_IF_ERROR(t);
        }
        if (!usable) {
            add_to_cgi2(t, box_start, "<font color=\"#ff0000\">\n");
            RETURN_IF_ERROR(t);
            output_translated(t, "{PAGE_PATHS_PAGE_IS_DIRECTORY}<p>\n");
            RETURN_IF_ERROR(t);
            add_to_cgi(t, "</font>\n</td></tr>\n</table>\n");
            return;
        }
        page = default_page;
    }

    prepare_sessions(t, descriptor, true);
    RETURN_IF_ERROR(t);
    if (check_session_memory(t, false)) return;
    const session_set* set = cached_sessions(t);
    if (!set) return RAISE_INTERNAL(t);

    const int32_t pages = std::max(item_count(t, field), 0);
    // Slot 0 collects the hits at the start or end of a session, and the other slots are indexed
    // by the neighbouring page.
    std::vector<int64_t> before(static_cast<size_t>(pages) + 1, 0), after(static_cast<size_t>(pages) + 1, 0);
    int64_t total = 0;
    for (const session& s : set->entries) {
        // Counts hits, not sessions. For the visit A, B, A with target A the total is 2: before
        // gets one for no page and one for B, after gets one for B and one for no page.
        for (size_t h = 0; h < s.hits.size(); ++h) {
            if (s.hits[h].page != target) continue;
            ++total;
            const int32_t previous = h == 0 ? 0 : s.hits[h - 1].page;
            const int32_t following = h + 1 == s.hits.size() ? 0 : s.hits[h + 1].page;
            // A neighbour outside the item range is left out of the lists, but the hit itself
            // stays in the total.
            if (previous >= 0 && previous <= pages) ++before[static_cast<size_t>(previous)];
            if (following >= 0 && following <= pages) ++after[static_cast<size_t>(following)];
        }
    }
    const std::vector<page_count> predecessors = nonzero_pairs(before), successors = nonzero_pairs(after);

    bool default_page = false;
    const sstring shown = shown_page(t, page.text(), "<br>\n", default_page);
    RETURN_IF_ERROR(t);
    // PAGE and, further down, HITS are set before the texts that follow, which are expanded as
    // they are written.
    set_language_variable(t, "PAGE", shown.text());
    // A page can be known to the database and still have no hit in the sessions prepared here.
    if (total == 0) {
        write_path_text(t, "<p><center>{PAGE_PATHS_PAGE_NO_HITS}</center></p>\n");
        return;
    }
    set_language_variable(t, "HITS", format_integer(t, total).text());
    write_path_text(t, "<p><center>{PAGE_PATHS_PAGE_OF_LABEL}</center></p>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi2(t, table_start, "<tr>\n");
    RETURN_IF_ERROR(t);
    write_page_paths_list(t, descriptor, predecessors, false);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<td>");
    RETURN_IF_ERROR(t);
    write_path_text(t, "&nbsp;&nbsp;\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t,
               "</td>\n<td bgcolor=\"#808080\" width=\"1\">\n<spacer type=\"block\" width=\"1\" height=\"1\" />\n"
               "</td>\n<td>");
    RETURN_IF_ERROR(t);
    write_path_text(t, "&nbsp;&nbsp;\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>\n");
    RETURN_IF_ERROR(t);
    // The predecessor rows have already been ended one by one, so this extra row end separates the
    // two lists in the export.
    if (exporting_table(t)) end_export_row(t);
    write_page_paths_list(t, descriptor, successors, true);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</tr>\n</table>\n");
}
