// Row and cell primitives of the report tables, the value bars, and the writer of one data row.
#include "report_parts/generate_html_row.h"

#include <cstring>
#include <string>

#include "config/derived_fields.h"
#include "config/markup.h"
#include "control/services.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/temp_string.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "report_pages/services.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"
#include "report_parts/export_cells.h"
#include "report_parts/make_link.h"
#include "report_parts/row_label.h"
#include "report_parts/services.h"
#include "report_parts/shade_color.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"

// The mode is read from the buffer pointer on each call and not stored. The primitives below ask
// again each time, so the buffer must not be set or dropped between the start and the end of a
// cell.
bool exporting_table(thread_struct* t) { return table_export_buffer(t) != nullptr; }

void start_table_row(thread_struct* t) {
    if (!exporting_table(t)) add_to_cgi(t, "<tr>");
}

void end_table_row(thread_struct* t) {
    if (exporting_table(t))
        end_export_row(t);
    else
        add_to_cgi(t, "</tr>\n");
}

// The text is not escaped, so callers may pass markup; text from the log belongs in
// write_outside_cell_text. A null counts as empty in an export and is handed on unchanged for the
// page.
void write_cell_text(thread_struct* t, const char* text) {
    if (exporting_table(t))
        add_export_cell_text(t, text ? text : "", false);
    else
        add_to_cgi(t, text);
}

// Escaping is for the page alone. The export takes the raw text, since HTML entities would show up
// literally there, and the true flag marks it as outside text.
void write_outside_cell_text(thread_struct* t, const sstring& text) {
    if (exporting_table(t))
        add_export_cell_text(t, text.view(), true);
    else
        add_to_cgi(t, html_escape(text).text());
}

// Leaves the cell and its font open for the caller to fill. end_table_cell must follow with the
// same heading flag, because that flag picks the text type on both sides.
void start_table_cell(thread_struct* t, const rgb_color& color, double fraction, bool heading, bool left,
                      int32_t row_span) {
    if (exporting_table(t)) return;
    const sstring shade = shade_color_hex(color, fraction);
    add_to_cgi4(t, "<td bgcolor=\"", shade.text(), "\"", left ? " align=\"left\"" : " align=\"right\"");
    RETURN_IF_ERROR(t);
    if (row_span > 1) {
        add_to_cgi3(t, " rowSpan=\"", long_to_temp(t, row_span), "\"");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, ">");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, heading ? text_type_table_heading : text_type_table_text);
}

void start_value_cell(thread_struct* t, const rgb_color& color, double fraction, bool heading, bool left) {
    start_table_cell(t, color, fraction, heading, left, 1);
}

// The font ends before the cell so that the tags nest. In an export this call alone marks the end
// of a cell, so it is needed even for an empty one, or later columns would shift.
void end_table_cell(thread_struct* t, bool heading) {
    if (exporting_table(t)) {
        end_export_cell(t);
        return;
    }
    end_statistics_font(t, heading ? text_type_table_heading : text_type_table_text);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>");
}

// Multiplies before dividing and rounds down: with a maximum of 200, a value of 30 and a largest
// of 70 the length is 6000 / 70 = 85. A value above the largest would give a bar longer than
// max_length. A zero largest returns 0 instead of dividing by it.
int64_t bar_length(int64_t max_length, uint64_t value, uint64_t largest) {
    if (largest == 0) return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(max_length) * value / largest);
}

void write_table_bar(thread_struct* t, int64_t length, const rgb_color& color) {
    const bool msie = task_request(t).browser_msie;
    // A zero length is still drawn one pixel wide. The browser flag adds two pixels to the width,
    // and without it the height loses two: length 0 and a configured height of 10 give 3 by 10
    // with the flag, 1 by 8 without.
    const int64_t width = (length == 0 ? 1 : length) + (msie ? 2 : 0);
    const int64_t height = t->config->table_bar_height - (msie ? 0 : 2);
    const std::string w = std::to_string(width), h = std::to_string(height);
    const sstring shade = shade_color_hex(color, 0.5);
    const std::string bar = "\n<table height=" + h + " width=" + w + " border=1 cellspacing=0 cellpadding=0>\n" +
                            "<tr>\n" + "<td bgcolor=\"" + shade.text() + "\" width=" + w + " height=" + h +
                            " colspan=" + w + " rowspan=" + h + "><spacer type=block width=" + w +
                            " height=" + h + "></td>\n" + "</tr></table>\n";
    add_to_cgi(t, bar.c_str());
}

// Both numbers become doubles before the arithmetic, so integer division loses nothing: 1 of 8
// gives 12.5, not 0.
sstring percent_text(thread_struct* t, uint64_t value, uint64_t total) {
    if (total == 0) return sstring("-");
    return sstring(double_to_temp(t, static_cast<double>(value) * 100.0 / static_cast<double>(total))) + "%";
}

sstring percent_text(thread_struct* t, double value, double total) {
    if (total == 0) return sstring("-");
    return sstring(double_to_temp(t, value / total * 100.0)) + "%";
}

// ---- Data rows ----

const value_column value_columns[value_column_count] = {
    {"TotalTimeColumn", &config_struct::html_table_bar_color, false, "TOTAL_TIME_SPENT_COLUMN_LABEL", false, false},
    {"AverageTimeColumn", &config_struct::html_table_bar_color, false, "AVERAGE_TIME_SPENT_COLUMN_LABEL", false,
     false},
    {"VisitorIDColumn", &config_struct::visitors_table_bar_color, true, "VISITOR_ID_COLUMN_LABEL", false, false},
    {"StartTimeColumn", &config_struct::sessions_information_color, false, "START_TIME_COLUMN_LABEL", false, false},
    {"EndTimeColumn", &config_struct::sessions_information_color, false, "END_TIME_COLUMN_LABEL", false, false},
    {"DurationColumn", &config_struct::sessions_information_color, false, "DURATION_COLUMN_LABEL", false, false},
    {"HitsColumn", &config_struct::html_table_bar_color, false, "{HITS_COLUMN_LABEL}", true, true},
    {"HitsPercentColumn", &config_struct::html_table_bar_color, false, "{HITS_PERCENT_COLUMN_LABEL}", true, false},
    {"PageViewsColumn", &config_struct::page_views_table_bar_color, false, "PAGE_VIEWS_COLUMN_LABEL", false, true},
    {"PageViewsPercentColumn", &config_struct::page_views_table_bar_color, false, "PAGE_VIEWS_PERCENT_COLUMN_LABEL",
     false, false},
    {"BytesColumn", &config_struct::bandwidth_table_bar_color, false, "BYTES_COLUMN_LABEL", false, true},
    {"BytesPercentColumn", &config_struct::bandwidth_table_bar_color, false, "BYTES_PERCENT_COLUMN_LABEL", false,
     false},
    {"VisitorsColumn", &config_struct::visitors_table_bar_color, false, "VISITORS_COLUMN_LABEL", false, true},
    {"VisitorsPercentColumn", &config_struct::visitors_table_bar_color, false, "VISITORS_PERCENT_COLUMN_LABEL", false,
     false},
    {"SessionsColumn", &config_struct::sessions_information_color, false, "SESSIONS_COLUMN_LABEL", false, true},
    {"SessionsPercentColumn", &config_struct::sessions_information_color, false, "SESSIONS_PERCENT_COLUMN_LABEL",
     false, false},
};

// The order must follow bar_column_index, because write_report_row uses one number both to index
// this table and to choose the value in its switch.
const bar_column bar_columns[bar_column_count] = {
    {"HitsBarColumn", &config_struct::html_table_bar_color, "{HITS_BAR_COLUMN_LABEL}"},
    {"PageViewsBarColumn", &config_struct::page_views_table_bar_color, "{PAGE_VIEWS_BAR_COLUMN_LABEL}"},
    {"BytesBarColumn", &config_struct::bandwidth_table_bar_color, "{BYTES_BAR_COLUMN_LABEL}"},
    {"VisitorsBarColumn", &config_struct::visitors_table_bar_color, "{VISITORS_BAR_COLUMN_LABEL}"},
    {"SessionsBarColumn", &config_struct::sessions_information_color, "{SESSIONS_BAR_COLUMN_LABEL}"},
};

namespace {

constexpr const char* pie_chart_elements[] = {"HitsPieChart", "PageViewsPieChart", "BytesPieChart",
                                              "VisitorsPieChart", "SessionsPieChart"};
sstring duration_text(thread_struct* t, uint64_t seconds) { return format_duration_words(t, seconds, false); }

// The page version is markup, so it has to go out through write_cell_text; escaping it would show
// the tags. An export gets the bare date and time.
sstring time_cell_text(thread_struct* t, int64_t seconds) {
    const char* when = seconds_to_date_time_string(t, seconds);
    if (exporting_table(t)) return sstring(when);
    return sstring("<center>&nbsp;") + when + "&nbsp;</center>";
}

// The text of one value column of a data row.
sstring row_value_text(thread_struct* t, int32_t column, const row_values& v, const report_totals& totals) {
    // Some columns read a field named for something else: total time reads bytes, average time
    // reads hits, and both sessions columns read visitors. Whoever fills a row has to store each
    // value where its column looks for it.
    switch (column) {
        // A negative amount would not survive the conversion to unsigned, so it counts as zero
        // seconds.
        case column_total_time: return duration_text(t, v.bytes > 0 ? static_cast<uint64_t>(v.bytes) : 0);
        case column_average_time: return duration_text(t, v.hits);
        case column_visitor_id: {
            const int32_t field = t->globals->special_field_indices[special_field::visitor_id];
            // Without a visitor ID field, or with no visitor in the row, there is nothing to look
            // up; a negative index must not reach item_text.
            if (field < 0 || v.visitor_id == 0) return sstring("-");
            const char* text = item_text(t, field, static_cast<int32_t>(v.visitor_id));
            return sstring(text ? text : "");
        }
        case column_start_time: return time_cell_text(t, v.start_time);
        case column_end_time: return time_cell_text(t, v.end_time);
        case column_duration: return duration_text(t, v.duration);
        case column_hits: return format_number(t, v.hits, number_format::report_count);
        case column_hits_percent: return percent_text(t, uint64_t{v.hits}, uint64_t{totals.hits});
        case column_page_views: return format_number(t, v.page_views, number_format::report_count);
        case column_page_views_percent: return percent_text(t, uint64_t{v.page_views}, uint64_t{totals.page_views});
        case column_bytes: return format_number(t, v.bytes, number_format::report_bytes);
        case column_bytes_percent: return percent_text(t, v.bytes, totals.bytes);
        case column_visitors: return v.visitors == 0 ? sstring("-") : format_integer(t, v.visitors);
        case column_visitors_percent: return percent_text(t, uint64_t{v.visitors}, uint64_t{totals.visitors});
        case column_sessions: return sstring(long_to_temp(t, v.visitors));
        case column_sessions_percent: return percent_text(t, uint64_t{v.visitors}, uint64_t{totals.visitors});
    }
    return sstring();
}

// The label cell of a row with its own text (a computed row): the text, a "go" link to the page
// for entry and exit pages, the session link for the sessions list, and the default-page note.
void write_own_text_label(thread_struct* t, page_descriptor* table_descriptor, page_descriptor* row_descriptor,
                          sstring text) {
    add_to_cgi(t, "&nbsp;");
    RETURN_IF_ERROR(t);
    // The marker is cut before the text goes into links and label: "/docs/{default}" continues as
    // "/docs/". The result is kept because the note comes last. The text was passed by value, so
    // the caller's string keeps its marker.
    const bool default_page = cut_default_page_suffix(text);
    subview* current = get_current_subview(t);
    RETURN_IF_ERROR(t);
    const sstring& server_root = t->config->server_root;
    // The link is the server root and the text joined together, so without a configured root the
    // icon is left out.
    if (!server_root.empty() && (current->is(subview_type::entry_pages) || current->is(subview_type::exit_pages))) {
        add_to_cgi3(t, "<a href=\"", html_escape(server_root + text.text()).text(), "\" target=\"vantrel_go\">");
        RETURN_IF_ERROR(t);
        write_image_tag(t, "go.gif", 14, 12, false);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</a>");
        RETURN_IF_ERROR(t);
    }
    // Stays empty outside the sessions list. Opening and closing the anchor both test it, which
    // keeps the tags paired.
    sstring url;
    if (current->is(subview_type::sessions)) {
        sstring label;
        make_link(t, table_descriptor, row_descriptor, current_view_number(t),
                  (sstring("sif+sessionid:") + text.text()).text(), nullptr, true, label, url);
        RETURN_IF_ERROR(t);
    }
    if (!url.empty()) {
        add_to_cgi3(t, "<a href=", url.text(), ">");
        RETURN_IF_ERROR(t);
    }
    // Session tables label their rows with pages: long ones are wrapped as item labels are.
    if (current->session_based && !exporting_table(t))
        add_to_cgi(t, wrap_escaped_label(t, text, "<br>\n").text());
    else
        write_outside_cell_text(t, text);
    RETURN_IF_ERROR(t);
    if (!url.empty()) {
        add_to_cgi(t, "</a>\n");
        RETURN_IF_ERROR(t);
    }
    // The space and the note go through write_cell_text so that they also reach the cell of an
    // export.
    if (default_page) {
        write_cell_text(t, " ");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, " <font color=\"#909090\">");
        RETURN_IF_ERROR(t);
        write_cell_text(t, expand_markup(t, "{DEFAULT_PAGE}"));
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</font>");
        RETURN_IF_ERROR(t);
    }
}

}  // namespace

// Looking up the current subview can raise an error, which the returned bool does not show.
// Callers therefore check the error flag afterwards, also when the answer was false.
bool current_subview_has(thread_struct* t, const char* element) {
    return subview_has_element(get_current_subview(t), element);
}

bool cut_default_page_suffix(sstring& text) {
    constexpr std::string_view suffix = "{default}";
    if (!text.view().ends_with(suffix)) return false;
    text = sstring(text.view().substr(0, text.view().size() - suffix.size()));
    return true;
}

// Decides whether the table has a legend column. The heading row and the data rows both ask here,
// so that they agree on the number of cells.
bool pie_legend_enabled(thread_struct* t) {
    for (const char* element : pie_chart_elements)
        if (current_subview_has(t, element)) return true;
    return false;
}

// The optional cells must appear under the same conditions and in the same order as in
// write_heading_row, or the data slips under the wrong headings. row_index counts from 0 and also
// picks the row's pie colour.
void write_row_head(thread_struct* t, page_descriptor* table_descriptor, page_descriptor* row_descriptor,
                    int32_t field, int32_t row_index, const report_row& row, int32_t pie_slices) {
    const config_struct& c = *t->config;
    if (current_subview_has(t, "RowNumbers")) {
        add_to_cgi(t, "<td align=right>\n");
        RETURN_IF_ERROR(t);
        start_statistics_font(t, text_type_row_number);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, long_to_temp(t, int64_t{row_index} + 1));
        RETURN_IF_ERROR(t);
        end_statistics_font(t, text_type_row_number);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td>\n");
        RETURN_IF_ERROR(t);
    }
    // Catches an error raised by the element test itself when the block above was skipped.
    RETURN_IF_ERROR(t);
    if (pie_legend_enabled(t)) {
        rgb_color color{255, 255, 255};
        if (row_index < pie_slices && row_index <= c.max_pie_chart_slices && c.pie_chart_colors) {
            // Each colour takes three bytes, red, green and blue: row 2 reads bytes 6, 7 and 8.
            const uint8_t* rgb = c.pie_chart_colors + 3 * static_cast<size_t>(row_index);
            color = rgb_color{rgb[0], rgb[1], rgb[2]};
        }
        const sstring shade = shade_color_hex(shade_color(t, 0, 0, 1, color), 0.5);
        add_to_cgi3(t, "<td align=center bgcolor=\"", shade.text(), "\">&nbsp;&nbsp;&nbsp;&nbsp;</td>\n");
        RETURN_IF_ERROR(t);
    }
    RETURN_IF_ERROR(t);
    if (current_subview_has(t, "FilterCheckboxes")) {
        // The item number in the check box name is read back from the row descriptor's limit, so
        // the descriptor must already be narrowed to the row's item, as write_report_table does
        // before the call.
        const int32_t item = field_limit_first_item(page_descriptor_limit(row_descriptor, field));
        add_to_cgi3(t, "<td bgcolor=\"#a0a0a0\"><input type=checkbox name=cgionly_checkedlimititem_",
                    long_to_temp(t, item), "></td>\n");
        RETURN_IF_ERROR(t);
    }
    RETURN_IF_ERROR(t);

    add_to_cgi(t, "<td bgcolor=\"#f0f0f0\">\n");
    RETURN_IF_ERROR(t);
    sstring own_text = row.values.own_text;
    if (row.values.has_own_text && entry_exit_table_in_progress(t)) {
        // The own text is a page: its picture, then its display text.
        const int32_t page_field = t->globals->special_field_indices[special_field::page];
        write_image_tag(t, path_icon_name(t, page_field, own_text.text()), 14, 12, false);
        RETURN_IF_ERROR(t);
        own_text = item_display_name(t, page_field, own_text.text());
    }
    start_statistics_font(t, text_type_table_text);
    RETURN_IF_ERROR(t);
    if (row.values.has_own_text)
        write_own_text_label(t, table_descriptor, row_descriptor, own_text);
    else
        write_row_label(t, table_descriptor, row_descriptor, field, -1, true);
    RETURN_IF_ERROR(t);
    // Closes the cell opened by hand above. This fits because the font was started with the table
    // text type, which is what false selects.
    end_table_cell(t, false);
    RETURN_IF_ERROR(t);
}

void write_report_row(thread_struct* t, page_descriptor* table_descriptor, page_descriptor* row_descriptor,
                      int32_t field, int32_t row_index, const report_row& row, const report_totals& totals,
                      const column_maxima& maxima, int32_t pie_slices) {
    const config_struct& c = *t->config;
    const row_values& v = row.values;
    start_table_row(t);
    RETURN_IF_ERROR(t);
    write_row_head(t, table_descriptor, row_descriptor, field, row_index, row, pie_slices);
    RETURN_IF_ERROR(t);
    // The number indexes value_columns and also selects the case in row_value_text, so the enum,
    // the table and the switch have to stay in step.
    for (int32_t column = 0; column < value_column_count; ++column) {
        const value_column& each = value_columns[column];
        if (!current_subview_has(t, each.element)) continue;
        RETURN_IF_ERROR(t);
        // Cell texts live only until the next row.
        const sstring text = row_value_text(t, column, v, totals);
        RETURN_IF_ERROR(t);
        start_value_cell(t, c.*each.color, 0.95, false, each.left);
        RETURN_IF_ERROR(t);
        // The visitor ID is text from the log and has to be escaped. The other texts are built
        // here and may hold markup, such as the centred times, which escaping would spoil.
        if (column == column_visitor_id)
            write_outside_cell_text(t, text);
        else
            write_cell_text(t, text.text());
        RETURN_IF_ERROR(t);
        end_table_cell(t, false);
        RETURN_IF_ERROR(t);
    }
    RETURN_IF_ERROR(t);

    // All bars of a row share this one cell. It is written even when no bar is enabled, matching
    // the column that write_heading_row counts for it.
    add_to_cgi(t, "<td>\n");
    RETURN_IF_ERROR(t);
    const int64_t longest = c.max_table_bar_length;
    for (int32_t bar = 0; bar < bar_column_count; ++bar) {
        const bar_column& each = bar_columns[bar];
        if (!current_subview_has(t, each.element)) continue;
        RETURN_IF_ERROR(t);
        int64_t length = 0;
        switch (bar) {
            case bar_hits: length = bar_length(longest, v.hits, maxima.hits); break;
            case bar_page_views: length = bar_length(longest, v.page_views, maxima.page_views); break;
            case bar_bytes:
                // Bytes are scaled in floating point and cut to whole pixels at the end: 300 /
                // 2000 * 500 gives 75.
                length = maxima.bytes == 0 ? 0 : static_cast<int64_t>(static_cast<double>(longest) / maxima.bytes * v.bytes);
                break;
            case bar_visitors:
            case bar_sessions:
                // This continue belongs to the loop over the bars, not to the switch: when no row
                // has visitors, no bar is drawn at all. The bars above get length 0 in that case
                // and still show one pixel.
                if (maxima.visitors == 0) continue;
                length = bar_length(longest, v.visitors, maxima.visitors);
                break;
        }
        write_table_bar(t, length, c.*each.color);
        RETURN_IF_ERROR(t);
    }
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>\n");
    RETURN_IF_ERROR(t);
    end_table_row(t);
}
