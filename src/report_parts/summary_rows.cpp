// Remainder, averages and totals rows of report tables.
#include "report_parts/summary_rows.h"

#include <string>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/temp_string.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "report_parts/generate_html_row.h"
#include "report_parts/services.h"
#include "report_parts/shade_color.h"
#include "report_parts/subview.h"
#include "webui/services.h"

namespace {

// Writes one closing row of a report table as HTML, straight to the thread's output.
// write_summary_row works from left to right: the leading cells that the current subview turns on,
// the label cell, then one cell for each value column whose element the subview has. The text of a
// value cell comes from summary_value_text, which only formats and writes nothing. The subview has
// to be made current before the call, because the choice of cells depends on it. After an error
// the row stops where it is, without its closing tags.
sstring duration_or_dash(thread_struct* t, uint64_t seconds) {
    return seconds == 0 ? sstring("-") : format_duration_words(t, seconds, false);
}

sstring count_text(thread_struct* t, uint64_t value) {
    return format_number(t, static_cast<double>(value), number_format::report_count);
}

// The text of one value column of a summary row; the visitors cell of the totals row is written
// by the caller (it carries a help link).
sstring summary_value_text(thread_struct* t, int32_t column, summary_kind kind, const summary_values& v,
                           const report_totals& totals) {
    const bool remainder = kind == summary_kind::remainder, averages = kind == summary_kind::averages;
    // What a percent column shows when nothing is computed: only the totals row is the whole
    // table, so only it gets "100%".
    const char* whole = remainder || averages ? "-" : "100%";
    switch (column) {
        case column_total_time:
            // This column reads the bytes measure as a count of seconds and the cast cuts the
            // fraction off: 90.7 is formatted as 90. In an averages row zero is formatted like any
            // other duration; the other kinds show "-" for it.
            return averages ? format_duration_words(t, static_cast<uint64_t>(v.bytes), false)
                            : duration_or_dash(t, static_cast<uint64_t>(v.bytes));
        // In an averages row the hits measure is read as seconds here; the other kinds have no
        // average time to show.
        case column_average_time: return averages ? format_duration_words(t, v.hits, false) : sstring("-");
        case column_visitor_id: return sstring("-");
        case column_start_time:
        case column_end_time: return sstring("<center>-</center>");
        case column_duration:
            return averages ? format_duration_words(t, v.duration, false) : duration_or_dash(t, v.duration);
        case column_hits: return count_text(t, v.hits);
        // Only the remainder needs a computed share, its hits against those of the table: 50 of
        // 200 is a quarter. The averages and totals rows take the fixed text.
        case column_hits_percent: return remainder ? percent_text(t, v.hits, uint64_t{totals.hits}) : sstring(whole);
        case column_page_views: return count_text(t, v.page_views);
        case column_page_views_percent:
            return remainder ? percent_text(t, v.page_views, uint64_t{totals.page_views}) : sstring(whole);
        case column_bytes: return format_number(t, v.bytes, number_format::report_bytes);
        case column_bytes_percent: return remainder ? percent_text(t, v.bytes, totals.bytes) : sstring(whole);
        case column_visitors: return averages ? sstring(long_to_temp(t, static_cast<int64_t>(v.visitors))) : sstring("-");
        case column_visitors_percent:
        case column_sessions_percent: return sstring(remainder || averages ? "-" : "100%");
        case column_sessions: return sstring("-");
    }
    // A column number without a case above leaves its cell empty.
    return sstring();
}

}  // namespace

sstring wrap_summary_label(thread_struct* t, const sstring& label) {
    const int64_t length = t->config->max_table_item_length;
    // A limit of zero or less turns wrapping off; the test also keeps a negative length from
    // becoming a huge size_t in the cast below.
    if (length <= 0 || label.length() <= length) return label;
    const std::string_view text = label.view();
    std::string wrapped;
    size_t position = 0;
    const int64_t pieces = t->config->max_table_item_rows;
    for (int64_t piece = 0; piece < pieces; ++piece) {
        // Past the end of the text the piece is empty but its break is still written. With length
        // 5 and 4 rows, "abcdefghijkl" gives "abcde", "fghij", "kl" and an empty piece, so every
        // wrapped label has the same number of breaks.
        const std::string_view part = position < text.size() ? text.substr(position, static_cast<size_t>(length))
                                                             : std::string_view();
        wrapped.append(part);
        wrapped.append("<br>\n");
        position += part.size();
    }
    // With length 5 and 2 rows, "abcdefghijkl" stops at position 10 of 12, so the dots follow the
    // second break.
    if (position < text.size()) wrapped.append("...");
    return sstring(std::string_view(wrapped));
}

// held_back is read for the remainder label alone, and rows for the visitors cell of the totals
// row alone; the other kinds ignore them.
void write_summary_row(thread_struct* t, page_descriptor* table_descriptor, int32_t field, int64_t held_back,
                       const summary_values& values, const report_totals& table_totals, summary_kind kind,
                       int64_t rows) {
    const config_struct& c = *t->config;
    add_to_cgi(t, "<tr>");
    RETURN_IF_ERROR(t);
    // The leading cells are written even though they hold no data: leaving one out would shift the
    // label and the values one column to the left.
    if (current_subview_has(t, "RowNumbers")) add_to_cgi(t, "<td></td>\n");
    RETURN_IF_ERROR(t);
    if (pie_legend_enabled(t)) {
        if (kind == summary_kind::remainder) {
            const sstring white = shade_color_hex(shade_color(t, 0, 0, 1, rgb_color{255, 255, 255}), 0.5);
            add_to_cgi3(t, "<td align=\"center\" bgcolor=\"", white.text(), "\">&nbsp;&nbsp;&nbsp;&nbsp;</td>\n");
        } else {
            add_to_cgi(t, "<td></td>");
        }
    }
    RETURN_IF_ERROR(t);
    if (current_subview_has(t, "FilterCheckboxes")) add_to_cgi(t, "<td bgcolor=\"#a0a0a0\">&nbsp;</td>\n");
    RETURN_IF_ERROR(t);

    const int32_t text_type = kind == summary_kind::totals     ? text_type_table_total
                              : kind == summary_kind::averages ? text_type_table_average
                                                               : text_type_table_text;
    add_to_cgi(t, kind == summary_kind::remainder ? "<td valign=\"center\" bgcolor=\"#f0f0f0\">"
                                                  : "<td valign=\"center\" bgcolor=\"#e0e0e0\">");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, text_type);
    RETURN_IF_ERROR(t);
    // The field >= 0 test keeps a negative field number from matching a negative stored index.
    if (field >= 0 && field == t->globals->special_field_indices[special_field::page])
        write_image_tag(t, "blank.gif", 14, 12, false);
    else
        add_to_cgi(t, "&nbsp;");
    RETURN_IF_ERROR(t);
    sstring label;
    if (kind == summary_kind::totals) {
        label = get_language_variable(t, "TOTAL_LABEL");
    } else if (kind == summary_kind::averages) {
        label = get_language_variable(t, "AVERAGE_LABEL");
    } else {
        // Set before the expansion below, so that the label text can use the number.
        set_language_variable(t, "NUM_REMAINDER_ITEMS", long_to_temp(t, held_back));
        label = sstring(expand_markup(t, "{CUTOFF_REMAINDER_ROW_LABEL}"));
    }
    RETURN_IF_ERROR(t);
    add_to_cgi(t, wrap_summary_label(t, label).text());
    RETURN_IF_ERROR(t);
    end_statistics_font(t, text_type);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>");
    RETURN_IF_ERROR(t);

    const double fraction = kind == summary_kind::totals ? 0.8 : kind == summary_kind::averages ? 0.9 : 0.95;
    for (int32_t column = 0; column < value_column_count; ++column) {
        const value_column& each = value_columns[column];
        // A skipped column passes over the check on the next line, so an error raised by the test
        // for the last columns is caught by the check after the loop.
        if (!current_subview_has(t, each.element)) continue;
        RETURN_IF_ERROR(t);
        // each.color is a pointer to a member of the configuration, so the column's own configured
        // colour is shaded by the fraction of this kind of row.
        const sstring shade = shade_color_hex(c.*each.color, fraction);
        add_to_cgi3(t, "<td bgcolor=\"", shade.text(), each.left ? "\" align=\"left\">" : "\" align=\"right\">");
        RETURN_IF_ERROR(t);
        start_statistics_font(t, text_type);
        RETURN_IF_ERROR(t);
        if (kind == summary_kind::totals && column == column_visitors) {
            // Unique visitors of several rows cannot be summed: the total is shown only for one row.
            write_help_link(t, "faq-visitorsums", "");
            RETURN_IF_ERROR(t);
            // With several rows the cell holds the help link alone; a single row without visitors
            // shows "-".
            if (rows == 1)
                add_to_cgi(t, table_totals.visitors == 0 ? "-" : long_to_temp(t, table_totals.visitors));
        } else {
            add_to_cgi(t, summary_value_text(t, column, kind, values, table_totals).text());
        }
        RETURN_IF_ERROR(t);
        end_statistics_font(t, text_type);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td>");
        RETURN_IF_ERROR(t);
    }
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</tr>\n");
}
