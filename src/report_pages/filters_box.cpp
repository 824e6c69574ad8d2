// The filters box and the row-count links of report pages.
#include "report_pages/filters_box.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/report_filters.h"
#include "control/name_tables.h"
#include "control/view_output.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "report_pages/page_driver.h"
#include "report_pages/report_elements.h"
#include "report_pages/report_pages_state.h"
#include "report_parts/make_link.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "report_parts/write_page_link.h"

namespace {

using owned_descriptor = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;

// These English forms serve twice: as the value a month option submits and as the end of the
// language variable for its label, such as {MONTH_Mar}. The index is the month minus one, so the
// order matters.
constexpr const char* month_abbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A negative result means the database has no such field. In the comparisons below it then equals
// no field number.
int32_t special(thread_struct* t, int role) { return t->globals->special_field_indices[role]; }

// Puts every limited field of the copy back to its root item, except the page, visitor-id and
// date/time fields that sessions are filtered by; true when one was reset.
bool reset_non_session_filters(thread_struct* t, page_descriptor* box) {
    // The caller passes its own copy, so the limits of the page itself are not touched. After an
    // error the result only tells what was reset so far, and the caller has to look at the error
    // flag first.
    bool reset = false;
    const int32_t fields = num_database_fields(t->globals);
    for (int32_t field = 0; field < fields; ++field) {
        if (field == special(t, special_field::page) || field == special(t, special_field::visitor_id) ||
            field == special(t, special_field::date_time))
            continue;
        if (!field_limit_is_set(page_descriptor_limit(box, field), true)) continue;
        const int32_t root = current_field_item(t, field, true);
        RETURN_IF_ERROR(t, reset);
        set_page_descriptor_limit(box, field, init_field_limit_item(t, field, root));
        RETURN_IF_ERROR(t, reset);
        reset = true;
    }
    return reset;
}

struct date_bounds {
    // The defaults describe an empty range, so found() is false until both ends have been filled.
    // A single day of data, with earliest equal to latest, counts as found.
    int64_t earliest = INT64_MAX, latest = 0;
    bool found() const { return earliest != INT64_MAX && latest >= earliest; }
};

// The first and last day with data under the descriptor.
date_bounds find_date_bounds(thread_struct* t, page_descriptor* descriptor) {
    date_bounds bounds;
    // find_data_days writes its own "no day" values into both fields. A fresh object is returned
    // instead, because found() tests against the defaults of this struct. An error ends up here
    // too, so callers check the error flag.
    if (!find_data_days(t, descriptor, bounds.earliest, bounds.latest)) return date_bounds{};
    return bounds;
}

// The split is made in UTC, whatever the time zone of the machine. tm_mon counts from 0 and
// tm_year from 1900, so 0 seconds gives day 1, month 1, year 1970.
void broken_down(int64_t seconds, int& day, int& month, int& year) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    day = parts.tm_mday;
    month = parts.tm_mon + 1;
    year = parts.tm_year + 1900;
}

// Writes the day, month and year lists of one end of the range; which completes their names, as in
// cgionly_daterange_day_from. The text is gathered first and sent in one piece, so an error in a
// month label leaves no half-written list on the page.
void write_date_selects(thread_struct* t, const char* which, int day, int month, int year, int first_year,
                        int last_year) {
    std::string text = std::string("<select name=\"cgionly_daterange_day_") + which + "\">\n";
    for (int d = 1; d <= 31; ++d)
        text += "<option" + std::string(d == day ? " selected" : "") + ">" + std::to_string(d) + "</option>\n";
    text += "</select>";
    text += std::string("<select name=\"cgionly_daterange_month_") + which + "\">\n";
    for (int m = 1; m <= 12; ++m) {
        // The viewer sees the translated month name, but the form submits the English
        // abbreviation, so the submitted value does not depend on the language of the page.
        const char* abbreviation = month_abbreviations[m - 1];
        const sstring label(expand_markup(t, (std::string("{MONTH_") + abbreviation + "}").c_str()));
        RETURN_IF_ERROR(t);
        text += "<option" + std::string(m == month ? " selected" : "") + " value=\"" + abbreviation + "\">" +
                std::string(label.view()) + "</option>\n";
    }
    text += "</select>";
    text += std::string("<select name=\"cgionly_daterange_year_") + which + "\">\n";
    for (int y = first_year; y <= last_year; ++y)
        text += "<option" + std::string(y == year ? " selected" : "") + ">" + std::to_string(y) + "</option>\n";
    text += "</select>\n";
    add_to_cgi(t, text.c_str());
}

// Uses two ranges: the days left by the filters decide which dates are preselected, and the days
// of the whole database decide which years are offered. A viewer can therefore choose dates
// outside the present filter.
void write_date_range_selector(thread_struct* t, page_descriptor* box) {
    const date_bounds shown = find_date_bounds(t, box);
    RETURN_IF_ERROR(t);
    owned_descriptor everything(init_page_descriptor(t), free_page_descriptor);
    RETURN_IF_ERROR(t);
    const date_bounds all = find_date_bounds(t, everything.get());
    RETURN_IF_ERROR(t);
    // Without dated data there are no years to offer. The test comes before the first output, so
    // no opened table row is left behind.
    if (!all.found()) return;
    // These starting values remain when the filters leave no day with data: 1 January is
    // preselected, and year 0 marks none of the offered years.
    int from_day = 1, from_month = 1, from_year = 0, to_day = 1, to_month = 1, to_year = 0;
    int first_year = 0, last_year = 0, unused_day = 0, unused_month = 0;
    // Only the years of the whole range are needed, to bound the year lists; its days and months
    // are dropped.
    broken_down(all.earliest, unused_day, unused_month, first_year);
    broken_down(all.latest, unused_day, unused_month, last_year);
    if (shown.found()) {
        broken_down(shown.earliest, from_day, from_month, from_year);
        broken_down(shown.latest, to_day, to_month, to_year);
    }
    add_to_cgi(t, "<tr><td align=\"center\" width=\"100%\" bgcolor=\"#e0e0e0\">\n");
    RETURN_IF_ERROR(t);
    const int32_t font = report_text_type("filters_text");
    start_statistics_font(t, font);
    RETURN_IF_ERROR(t);
    write_date_selects(t, "from", from_day, from_month, from_year, first_year, last_year);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "&nbsp;-&nbsp;\n");
    RETURN_IF_ERROR(t);
    write_date_selects(t, "to", to_day, to_month, to_year, first_year, last_year);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<input type=\"submit\" name=\"cgionly_daterange_submit\" value=\"&gt;\">\n");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, font);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr>\n");
}

// Writes a table row with the label, a sentence for the active session filter and, if changes are
// offered in an interactive run, the links to edit or remove it. The filter is one text made of a
// kind prefix and a value, and the prefix selects the sentence.
void write_session_filter_row(thread_struct* t, bool offer_changes) {
    const config_struct* c = t->config;
    add_to_cgi(t, "<tr><td align=\"center\" bgcolor=\"#e0e0e0\">\n");
    RETURN_IF_ERROR(t);
    const int32_t label_font = report_text_type("filters_label"), text_font = report_text_type("filters_text");
    start_statistics_font(t, label_font);
    RETURN_IF_ERROR(t);
    output_translated(t, "<b>{SESSION_FILTERS}</b>:\n");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, label_font);
    RETURN_IF_ERROR(t);
    start_statistics_font(t, text_font);
    RETURN_IF_ERROR(t);
    const sstring& filter = c->session_information_filters;
    bool shown = false;
    struct kind {
        const char* prefix;
        const char* token;
    };
    static constexpr kind kinds[] = {{"contains:", "{SESSION_FILTERS_CONTAINS}\n"},
                                     {"visitorid:", "{SESSION_FILTERS_VISITORID}\n"},
                                     {"sessionid:", "{SESSION_FILTERS_SESSIONID}\n"}};
    // A text that is neither "nofilters" nor starts with a known prefix adds nothing after the
    // label. shown then stays false, so no removal link is offered.
    if (filter == "nofilters") {
        output_translated(t, "{FILTER_NONE}\n");
        RETURN_IF_ERROR(t);
    } else {
        for (const kind& each : kinds) {
            if (!filter.starts_with(each.prefix)) continue;
            // The value is what follows the prefix: "sessionid:abc" leaves "abc". PARAM has to be
            // set before the sentence is translated, so that the sentence can use it.
            std::string rest(filter.view().substr(std::strlen(each.prefix)));
            // The marker is nine characters long and is cut out until none remains, so
            // "contains:{default}cart" shows as "cart".
            if (std::strcmp(each.prefix, "contains:") == 0)
                for (size_t at; (at = rest.find("{default}")) != std::string::npos;) rest.erase(at, 9);
            // A viewer's text: shown as it stands, escaped.
            set_language_variable(t, "PARAM", html_escape(std::string_view(rest)).text());
            output_translated(t, each.token);
            RETURN_IF_ERROR(t);
            shown = true;
            break;
        }
    }
    if (offer_changes && t->globals->interactive) {
        output_translated(t, "&nbsp;&nbsp;(<a href=\"JavaScript:editSessionFilters();\">{EDIT_FILTERS_LABEL}</a>");
        RETURN_IF_ERROR(t);
        // The removal link goes inside the bracket that the edit link opened; the closing bracket
        // is written in either case.
        if (shown) {
            output_translated(t,
                              "&nbsp;&nbsp;<a href=\"JavaScript:clearAllSessionFilters();\">{REMOVE_ALL_FILTERS_SHORT}</a>");
            RETURN_IF_ERROR(t);
        }
        add_to_cgi(t, ")");
        RETURN_IF_ERROR(t);
    }
    end_statistics_font(t, text_font);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr>\n");
}

}  // namespace

// Builds the box from a copy of the descriptor: first drop the filters a session view does not
// use, then see whether a limit remains, then write frame, summary, links, date selector and
// session row. The order matters, because the frame and the summary depend on what the reset left.
void write_filters_box(thread_struct* t, page_descriptor* descriptor, bool subview_box, bool offer_changes) {
    const config_struct* c = t->config;
    const globals_struct* g = t->globals;
    const subview* s = get_current_subview(t);
    RETURN_IF_ERROR(t);
    if (!subview_has_element(s, "FieldLimits")) return;
    owned_descriptor box(copy_page_descriptor(descriptor), free_page_descriptor);
    // The reset runs only for session-based subviews; for others the copy keeps the page's filters
    // as they are.
    const bool reset = s->session_based && reset_non_session_filters(t, box.get());
    RETURN_IF_ERROR(t);
    const int32_t fields = num_database_fields(t->globals);
    // Decides four things that must agree: the extra inner table, the text for unfiltered data,
    // the removal link and the closing tags. It is therefore worked out once, after the reset, and
    // not changed later.
    bool any = false;
    for (int32_t field = 0; field < fields && !any; ++field)
        any = field_limit_is_set(page_descriptor_limit(box.get(), field), true);

    // The grey background shows through the one-pixel cell spacing and forms the border lines.
    // When limits are set, the summary gets a further table on black, which makes its outline
    // stand out.
    std::string frame = "<table border=\"0\" width=\"100%\" cellpadding=\"0\" cellspacing=\"1\"><tr><td bgcolor=\"#808080\">\n";
    frame += subview_box ? "<table border=\"0\" width=\"100%\">\n"
                         : "<table border=\"0\" width=\"100%\" cellpadding=\"2\" cellspacing=\"1\">\n";
    frame += "<tr>";
    if (any)
        frame += "<td align=\"center\" bgcolor=\"#000000\">\n"
                 "<table border=\"0\" width=\"100%\" cellpadding=\"2\" cellspacing=\"1\"><tr>\n";
    frame += "<td align=\"center\" width=\"100%\" bgcolor=\"#e0e0e0\">\n";
    add_to_cgi(t, frame.c_str());
    RETURN_IF_ERROR(t);
    const int32_t label_font = report_text_type("filters_label"), text_font = report_text_type("filters_text");
    start_statistics_font(t, label_font);
    RETURN_IF_ERROR(t);
    output_translated(t, "{FILTERS_LABEL}:\n");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, label_font);
    RETURN_IF_ERROR(t);
    start_statistics_font(t, text_font);
    RETURN_IF_ERROR(t);
    output_translated(t, subview_box ? "{FIELD_LIMITS_SUMMARY_SUBVIEW_LABEL}\n" : "{FIELD_LIMITS_SUMMARY_LABEL}\n");
    RETURN_IF_ERROR(t);
    bool first = true;
    for (int32_t field = 0; field < fields; ++field) {
        const field_limit* limit = page_descriptor_limit(box.get(), field);
        if (!field_limit_is_set(limit, true)) continue;
        // The separator is written ahead of each limit but the first, so the list does not end
        // with a comma.
        if (!first) add_to_cgi(t, ",<br>\n");
        first = false;
        // Limit texts come from report links anyone can write: escaped, never expanded.
        add_to_cgi(t, html_escape(field_limit_summary(limit)).text());
        RETURN_IF_ERROR(t);
    }
    if (!any) {
        output_translated(t, " {LIMITS_ALL_LOG_DATA}");
        RETURN_IF_ERROR(t);
    }
    if (offer_changes) {
        // Remembers whether a bracket has been opened. The edit link, the removal link or both may
        // appear, and whichever comes first opens the one bracket that is closed at the end.
        bool open = false;
        if (g->interactive) {
            output_translated(t, "&nbsp;&nbsp;(<a href=\"JavaScript:editFilters();\">{EDIT_FILTERS_LABEL}</a>");
            RETURN_IF_ERROR(t);
            open = true;
        }
        // There is nothing to remove without a limit, and a view sent by email gets no removal
        // link.
        if (any && c->configuration_mode != "send_view_by_email") {
            if (!open) add_to_cgi(t, "&nbsp;&nbsp;(");
            open = true;
            // An interactive page clears its filters by script. Other pages get a plain link from
            // the present descriptor to an unfiltered one for the same view.
            if (g->interactive) {
                output_translated(t,
                                  "&nbsp;&nbsp;<a href=\"JavaScript:clearAllFilters();\">{REMOVE_ALL_FILTERS_SHORT}</a>");
            } else {
                owned_descriptor unfiltered(init_page_descriptor(t), free_page_descriptor);
                RETURN_IF_ERROR(t);
                const sstring title(expand_markup(t, "{REMOVE_ALL_FILTERS_SHORT}"));
                RETURN_IF_ERROR(t);
                write_page_link(t, box.get(), unfiltered.get(), current_view_number(t), "", "", true, title.text());
            }
            RETURN_IF_ERROR(t);
        }
        if (open) add_to_cgi(t, ")");
        RETURN_IF_ERROR(t);
    }
    // Tells the viewer that the summary above leaves out filters the page had, since the reset
    // changed just the copy shown here.
    if (reset) {
        output_translated(t, "<br><font color=\"#ff0000\">{REMOVED_SESSION_FILTERS}</font>\n");
        RETURN_IF_ERROR(t);
    }
    // This closes the font opened before the summary, so the limits, the links and the note share
    // one style.
    end_statistics_font(t, text_font);
    RETURN_IF_ERROR(t);
    // With limits set, the inner table has to be closed before the cell and row around it; without
    // them there is only the cell and row.
    add_to_cgi(t, any ? "</td></tr></table>\n</td></tr>\n" : "</td></tr>\n");
    RETURN_IF_ERROR(t);
    // The selector writes a table row of its own, so it can start only after the summary row is
    // closed. It needs a date/time field and an interactive page that offers changes.
    if (special(t, special_field::date_time) >= 0 && g->interactive && offer_changes) {
        write_date_range_selector(t, box.get());
        RETURN_IF_ERROR(t);
    }
    if (s->session_based) {
        write_session_filter_row(t, offer_changes);
        RETURN_IF_ERROR(t);
    }
    // The inner table, its cell and row, then the outer frame.
    add_to_cgi(t, "</table>\n</td></tr></table>\n");
}

// Writes the links that show the same table with another number of rows, and on request the export
// and path links. They are built on a copy into which the saved page filters have been read, so
// the caller's descriptor is left alone.
void write_more_fewer_all_links(thread_struct* t, page_descriptor* descriptor, bool export_links,
                                bool expand_paths_link) {
    const globals_struct* g = t->globals;
    owned_descriptor shown(copy_page_descriptor(descriptor), free_page_descriptor);
    parse_report_filters(t, shown.get(), g->report_pages->saved_page_filters.text());
    RETURN_IF_ERROR(t);
    apply_current_filters(t);
    RETURN_IF_ERROR(t);
    const uint32_t written = static_cast<uint32_t>(g->report_pages->table_rows_written);
    const uint32_t held_back = static_cast<uint32_t>(g->report_pages->table_rows_held_back);
    // Pages that are not interactive get no links, and neither does a table that wrote no rows and
    // held none back.
    if (!g->interactive || (written == 0 && held_back == 0)) return;
    add_to_cgi(t, "&nbsp;&nbsp;&nbsp;\n&nbsp;&nbsp;&nbsp;\n");
    RETURN_IF_ERROR(t);
    struct link {
        std::string words;
        const char* label;
        bool enabled;
    };
    // With 20 rows written and 5 held back, the links ask for 40, 10, 10 and INT32_MAX rows.
    // Doubling in 64 bits keeps a large count from wrapping. Halving a single row would ask for 0,
    // hence the test for more than one. More and all rows make sense only when something was held
    // back.
    std::vector<link> links = {
        {"maxrows:" + std::to_string(2ull * written), "{MORE_ROWS}", held_back != 0},
        {"maxrows:" + std::to_string(written / 2), "{FEWER_ROWS}", written > 1},
        {"maxrows:10", "{TEN_ROWS}", written > 1},
        {"maxrows:" + std::to_string(INT32_MAX), "{ALL_ROWS}", held_back != 0},
    };
    // The exports are enabled whatever the row counts are, as they do not change how many rows the
    // page shows.
    if (export_links) {
        links.push_back({"iso+exportvisible", "{EXPORT_VISIBLE}", true});
        links.push_back({"iso+exportall", "{EXPORT_ALL}", true});
    }
    if (expand_paths_link) links.push_back({"iso+expandallpaths", "{EXPAND_ALL_PATHS}", true});
    for (size_t i = 0; i < links.size(); ++i) {
        if (i > 0) add_to_cgi(t, "&nbsp;|&nbsp;\n");
        RETURN_IF_ERROR(t);
        const sstring label(expand_markup(t, links[i].label));
        RETURN_IF_ERROR(t);
        write_row_count_link(t, shown.get(), links[i].words.c_str(), label.text(), links[i].enabled);
        RETURN_IF_ERROR(t);
    }
}

// The descriptor is passed to make_link as both the present and the target one, so the filters
// stay the same and the extra words make the difference.
void write_row_count_link(thread_struct* t, page_descriptor* descriptor, const char* extra_words, const char* label,
                          bool enabled) {
    sstring link_label, url;
    // The label that make_link returns is not used; the caller's label is printed instead.
    make_link(t, descriptor, descriptor, current_view_number(t), extra_words, "", true, link_label, url);
    RETURN_IF_ERROR(t);
    const int32_t font = report_text_type("toolbar");
    start_statistics_font(t, font);
    RETURN_IF_ERROR(t);
    // A disabled link, or one for which no URL came back, appears as grey words, so the row of
    // links keeps the same entries from table to table.
    if (enabled && !url.empty()) {
        add_to_cgi(t, (sstring("<a href=") + url + ">" + label + "</a>\n").text());
    } else {
        add_to_cgi(t, (sstring("<font color=#808080>") + label + "</font>\n").text());
    }
    RETURN_IF_ERROR(t);
    end_statistics_font(t, font);
}
