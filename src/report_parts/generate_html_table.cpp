// Report tables: headings, data rows under the row limit, summary rows and filter rows; and the
// count of items with data under a page descriptor.
#include "report_parts/generate_html_table.h"

#include <cstdint>
#include <memory>

#include "config/config_struct.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "control/progress_bar.h"
#include "control/view_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/temp_string.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"
#include "database/xref_groups.h"
#include "report_pages/services.h"
#include "report_parts/generate_html_row.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/summary_rows.h"
#include "report_parts/view.h"
#include "webui/services.h"

namespace {

using descriptor_owner = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;

// A copy of the descriptor whose limit on the field is exactly that item.
descriptor_owner descriptor_for_item(thread_struct* t, const page_descriptor* descriptor, int32_t field,
                                     int32_t item) {
    // The owner frees the copy on each way out, early returns included. Callers have to test the
    // error flag before using it, because a failed copy can be empty.
    descriptor_owner copy(copy_page_descriptor(descriptor), free_page_descriptor);
    if (t->error_flag || !copy) return copy;
    set_page_descriptor_limit(copy.get(), field, init_field_limit_item(t, field, item));
    return copy;
}

}  // namespace

// Counts with tally_hits as the measure; the recursion and its rules are in
// count_descriptor_items_with.
int64_t count_descriptor_items(thread_struct* t, const page_descriptor* descriptor, int32_t field,
                               int32_t max_depth, int32_t depth) {
    return count_descriptor_items_with(t, descriptor, field, max_depth, depth, tally_hits);
}

// Walks the field's item tree from the descriptor down. A descriptor without data counts 0, one
// with nothing below it or at max_depth counts 1, and otherwise the counts of its items are added
// up. With depth 0, max_depth 1 and three items below, two of them with data, the result is 2. The
// tally runs once for each descriptor visited, so a wide tree is costly. An error returns 0, so
// callers must check the flag to tell it from an empty result.
int64_t count_descriptor_items_with(thread_struct* t, const page_descriptor* descriptor, int32_t field,
                                    int32_t max_depth, int32_t depth, const descriptor_tally& tally) {
    const report_totals totals = tally(t, descriptor);
    RETURN_IF_ERROR(t, 0);
    if (totals.hits == 0 && totals.bytes == 0 && totals.page_views == 0 && totals.visitors == 0) return 0;
    // A single hit (page view, visitor) belongs to exactly one item: no need to look further.
    const config_struct& c = *t->config;
    if (c.count_hits && totals.hits == 1) return 1;
    // Page views decide only when hits are not counted: 3 hits with 1 page view can lie in three
    // different items, so going by the page view would cut the count short.
    if (!c.count_hits && totals.page_views == 1) return 1;
    if (!c.count_hits && !c.count_page_views && totals.visitors == 1) return 1;

    // The walk goes on from this limit alone, so the recursion works on a copied descriptor and
    // leaves this one in place.
    field_limit* limit = page_descriptor_limit(descriptor, field);
    int32_t item = first_item_under_limit(limit, depth);
    RETURN_IF_ERROR(t, 0);
    // Item 0 means that nothing lies below. The descriptor has data, as tested above, so it counts
    // as one itself.
    if (item == 0 || depth == max_depth) return 1;
    int64_t count = 0;
    while (item != 0) {
        const descriptor_owner below = descriptor_for_item(t, descriptor, field, item);
        RETURN_IF_ERROR(t, 0);
        count += count_descriptor_items_with(t, below.get(), field, max_depth, depth + 1, tally);
        RETURN_IF_ERROR(t, 0);
        item = next_item_under_limit(limit);
        RETURN_IF_ERROR(t, 0);
    }
    return count;
}

int64_t count_all_descriptor_items(thread_struct* t, const page_descriptor* descriptor, int32_t field) {
    return count_descriptor_items(t, descriptor, field, INT32_MAX, 0);
}

namespace {

// The label column's heading: the computed tables have their own, a field table the field's
// description; cut to max_table_item_length with "...".
sstring label_heading(thread_struct* t, int32_t field) {
    struct typed_heading {
        int32_t type;
        const char* heading;
    };
    static constexpr typed_heading headings[] = {
        {subview_type::average_days_of_week, "{DAY_OF_WEEK_AVERAGE_HEADING}"},
        {subview_type::days_of_week_computed, "{DAY_OF_WEEK_HEADING}"},
        {subview_type::average_hours_of_day, "{HOUR_OF_DAY_AVERAGE_HEADING}"},
        {subview_type::hours_of_day_computed, "{HOUR_OF_DAY_HEADING}"},
        {subview_type::entry_pages, "{ENTRY_PAGES_HEADING}"},
        {subview_type::exit_pages, "{EXIT_PAGES_HEADING}"},
        {subview_type::search_terms_computed, "{SEARCH_TERMS_COMPUTED_HEADING}"},
        {subview_type::time_per_page, "{CAPITALIZE:{FIELD_NAME_PAGE}}"},
        {subview_type::sessions, "{SESSIONS_HEADING}"},
    };
    const subview* current = get_current_subview(t);
    if (t->error_flag) return sstring();
    sstring heading;
    bool found = false;
    for (const typed_heading& each : headings) {
        if (!current->is(each.type)) continue;
        heading = sstring(expand_markup(t, each.heading));
        found = true;
        break;
    }
    if (!found) {
        const sstring name = database_field_name(t, field);
        if (t->error_flag) return sstring();
        // The variable name is built from the field's name: a field called page is looked up as
        // FIELD_DESCRIPTION_page.
        heading = get_language_variable(t, (sstring("FIELD_DESCRIPTION_") + name.text()).text());
    }
    const int64_t longest = t->config->max_table_item_length;
    // The dots count towards the limit: with a limit of 20, a heading of length 30 keeps 17 and
    // ends up at 20.
    if (heading.length() > longest) {
        // A limit under 3 leaves only the dots.
        const int64_t kept = longest > 3 ? longest - 3 : 0;
        heading = sstring(heading.view().substr(0, static_cast<size_t>(kept))) + "...";
    }
    return heading;
}

// Opens the centre block and the table, which write_report_table closes after its last row. Hands
// back the number of columns and whether there is a legend column, which
// write_filter_checkbox_rows needs for its spans. The cells must match those of write_row_head and
// write_report_row in order.
void write_heading_row(thread_struct* t, int32_t field, int32_t& columns, bool& legend_column) {
    const config_struct& c = *t->config;
    int32_t bars = 0;
    for (int32_t bar = bar_hits; bar <= bar_visitors; ++bar)
        if (current_subview_has(t, bar_columns[bar].element)) ++bars;
    RETURN_IF_ERROR(t);
    // The bar headings are stacked in rows of their own, so the other heading cells span that many
    // rows. With no bars the span still has to be 1.
    if (bars == 0) bars = 1;
    const char* span = long_to_temp(t, bars);

    add_to_cgi(t, "<center>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, c.compact_tables ? "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n"
                                   : "<table border=\"1\" cellspacing=\"0\" bordercolor=\"#ffffff\">\n");
    RETURN_IF_ERROR(t);
    start_table_row(t);
    RETURN_IF_ERROR(t);
    columns = 0;
    legend_column = false;
    if (current_subview_has(t, "RowNumbers")) {
        add_to_cgi3(t, "<td rowspan=\"", span, "\"></td>\n");
        ++columns;
    }
    RETURN_IF_ERROR(t);
    if (pie_legend_enabled(t)) {
        add_to_cgi3(t, "<td rowspan=", span, "></td>\n");
        legend_column = true;
        ++columns;
    }
    RETURN_IF_ERROR(t);
    if (current_subview_has(t, "FilterCheckboxes")) {
        add_to_cgi3(t, "<td rowspan=", span, "></td>\n");
        ++columns;
    }
    RETURN_IF_ERROR(t);

    const sstring heading = label_heading(t, field);
    RETURN_IF_ERROR(t);
    start_table_cell(t, rgb_color{1, 1, 1}, 0.875, true, true, bars);
    RETURN_IF_ERROR(t);
    write_cell_text(t, expand_markup(t, heading.text()));
    RETURN_IF_ERROR(t);
    end_table_cell(t, true);
    RETURN_IF_ERROR(t);
    ++columns;

    for (const value_column& each : value_columns) {
        if (!current_subview_has(t, each.element)) continue;
        RETURN_IF_ERROR(t);
        start_table_cell(t, c.*each.color, 0.8, true, each.left, bars);
        RETURN_IF_ERROR(t);
        // The two kinds of heading need different lookups: {HITS_COLUMN_LABEL} is markup to
        // expand, while BYTES_COLUMN_LABEL is a bare variable name.
        sstring label = each.markup_heading ? sstring(expand_markup(t, each.heading))
                                            : get_language_variable(t, each.heading);
        RETURN_IF_ERROR(t);
        if (&each == &value_columns[column_start_time] || &each == &value_columns[column_end_time])
            label = sstring("<center>&nbsp;") + label.text() + "&nbsp;</center>";
        write_cell_text(t, label.text());
        RETURN_IF_ERROR(t);
        if (each.help_link) write_help_link(t, "faq-datatypes", "");
        RETURN_IF_ERROR(t);
        end_table_cell(t, true);
        RETURN_IF_ERROR(t);
        ++columns;
    }
    RETURN_IF_ERROR(t);

    // The first bar heading continues the row that holds the other headings; later ones open a new
    // row below it.
    bool first_bar = true;
    for (int32_t bar = 0; bar < bar_column_count; ++bar) {
        const bar_column& each = bar_columns[bar];
        if (!current_subview_has(t, each.element)) continue;
        RETURN_IF_ERROR(t);
        if (!first_bar) add_to_cgi(t, "<tr>\n");
        first_bar = false;
        add_to_cgi3(t, "<td bgcolor=\"", shade_color_hex(c.*each.color, 0.8).text(), "\">\n");
        RETURN_IF_ERROR(t);
        start_statistics_font(t, text_type_table_heading);
        RETURN_IF_ERROR(t);
        add_to_cgi2(t, expand_markup(t, each.heading), "\n");
        RETURN_IF_ERROR(t);
        end_statistics_font(t, text_type_table_heading);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, bar <= bar_bytes ? "</td></tr>\n" : "</td>\n");
        RETURN_IF_ERROR(t);
    }
    RETURN_IF_ERROR(t);
    end_table_row(t);
    RETURN_IF_ERROR(t);
    // The bars share one cell in a data row, so they count as one column, even with no bar
    // enabled.
    ++columns;
}

}  // namespace

// Writes the table from top to bottom: headings, data rows, the remainder, averages and totals
// rows, the filter rows and the links. Rows appear in the order given, so any sorting has to be
// done beforehand. On an error it returns at once and leaves the table unclosed.
void write_report_table(thread_struct* t, const std::vector<report_row>& rows, page_descriptor* table_descriptor,
                        int32_t field, const column_maxima& maxima, const report_totals& totals,
                        int32_t pie_slices) {
    const config_struct& c = *t->config;
    add_to_cgi3(t, "<input type=\"hidden\" name=cgionly_table_dbfieldnum value=", long_to_temp(t, field), ">\n");
    RETURN_IF_ERROR(t);
    int32_t columns = 0;
    bool legend_column = false;
    write_heading_row(t, field, columns, legend_column);
    RETURN_IF_ERROR(t);

    const subview* current = get_current_subview(t);
    RETURN_IF_ERROR(t);
    const view* shown = current_view(t);
    // Progress is reported by row only for a view with a single subview, and not while HTML files
    // are generated; without a current view there is none.
    const bool show_progress =
        shown && shown->subviews.size() == 1 && c.configuration_mode != "generate_html_files";
    if (show_progress) {
        set_progress_status(t, expand_markup(t, "{BUILDING_TABLE_ROWS}"), static_cast<double>(rows.size()));
        RETURN_IF_ERROR(t);
    }

    // "Export all" writes every row; a page holds back the rows beyond the limit, unless only one
    // would be held back (its own row is no longer than the remainder row). The export action
    // and "export shown rows" write the rows the page shows, without the remainder row.
    const bool exporting = c.internal_scratch_option == "exportall";
    // Differs from exporting: the row limit still applies, and the remainder row is dropped.
    const bool export_action =
        c.configuration_mode == "export_view_table" || c.internal_scratch_option == "exportvisible";
    const int64_t limit = subview_row_limit(current);
    const int64_t row_count = static_cast<int64_t>(rows.size());
    int64_t written = 0, held_back = 0;
    summary_values held;
    for (int64_t index = 0; index < row_count; ++index) {
        const report_row& row = rows[static_cast<size_t>(index)];
        // With a limit of 10 and 11 rows, the last row finds 10 written and 10 + 1 equal to the
        // row count, so it is written too. With 12 rows the eleventh is held back, written stays
        // at 10, and the twelfth is held back as well.
        if (!exporting && written >= limit && written + 1 != row_count) {
            held.hits += row.values.hits;
            held.page_views += row.values.page_views;
            held.bytes += row.values.bytes;
            held.duration += row.values.duration;
            ++held_back;
        } else {
            // A fresh copy for each row, so that the item limit of one row does not carry over to
            // the next or into table_descriptor. A row with item 0 keeps the table's own limits.
            descriptor_owner row_descriptor(copy_page_descriptor(table_descriptor), free_page_descriptor);
            RETURN_IF_ERROR(t);
            if (row.item != 0) set_page_descriptor_limit(row_descriptor.get(), field, init_field_limit_item(t, field, row.item));
            RETURN_IF_ERROR(t);
            write_report_row(t, table_descriptor, row_descriptor.get(), field, static_cast<int32_t>(written), row,
                             totals, maxima, pie_slices);
            RETURN_IF_ERROR(t);
            ++written;
        }
        // Called for rows held back as well, so that the count reaches the total given to
        // set_progress_status.
        update_progress(t, show_progress ? static_cast<double>(index + 1) : -1);
        RETURN_IF_ERROR(t);
    }
    if (show_progress) finish_progress(t);
    RETURN_IF_ERROR(t);
    record_table_rows(t, static_cast<int32_t>(written), static_cast<int32_t>(held_back));

    if (held_back > 0 && !export_action && current_subview_has(t, "RemainderRow")) {
        write_summary_row(t, table_descriptor, field, held_back, held, totals, summary_kind::remainder, row_count);
        RETURN_IF_ERROR(t);
    }
    RETURN_IF_ERROR(t);
    if (current_subview_has(t, "AveragesRow")) {
        summary_values averages;
        // An empty table skips this block, which would otherwise divide by zero. The sums cover
        // all rows, those held back included.
        if (row_count > 0) {
            summary_values sums;
            for (const report_row& row : rows) {
                sums.hits += row.values.hits;
                sums.page_views += row.values.page_views;
                sums.bytes += row.values.bytes;
                sums.visitors += row.values.visitors;
            }
            const uint64_t n = static_cast<uint64_t>(row_count);
            // Counts are divided as integers and round down, while bytes keep their fraction: 7
            // over 2 rows gives 3 hits but 3.5 bytes.
            averages.hits = sums.hits / n;
            averages.page_views = sums.page_views / n;
            averages.bytes = sums.bytes / static_cast<double>(n);
            averages.visitors = sums.visitors / n;
        }
        write_summary_row(t, table_descriptor, field, held_back, averages, totals, summary_kind::averages, row_count);
        RETURN_IF_ERROR(t);
    }
    RETURN_IF_ERROR(t);
    if (current_subview_has(t, "TotalsRow")) {
        summary_values sums;
        // Taken from the totals passed in, not added up from the rows as the averages are.
        sums.hits = totals.hits;
        sums.page_views = totals.page_views;
        sums.bytes = totals.bytes;
        sums.visitors = totals.visitors;
        sums.duration = totals.further[1];
        write_summary_row(t, table_descriptor, field, held_back, sums, totals, summary_kind::totals, row_count);
        RETURN_IF_ERROR(t);
    }
    RETURN_IF_ERROR(t);
    if (current_subview_has(t, "FilterCheckboxes")) {
        write_filter_checkbox_rows(t, table_descriptor, columns, legend_column);
        RETURN_IF_ERROR(t);
    }
    RETURN_IF_ERROR(t);
    add_to_cgi2(t, "</table>\n", "</center>\n");
    RETURN_IF_ERROR(t);
    if (current_subview_has(t, "MoreFewerAllLinks")) {
        write_more_fewer_all_links(t, table_descriptor, true, false);
        RETURN_IF_ERROR(t);
    }
}

// Writes two rows under the table: a filler row with a grey cell below the check boxes, then the
// row with the filter menu. columns and legend_column must come from write_heading_row for the
// same subview, or the spans will not fit. With 8 columns, row numbers and a legend, 6 remain: the
// first row splits them into 1 and 5, the second spans all 6.
void write_filter_checkbox_rows(thread_struct* t, page_descriptor* table_descriptor, int32_t columns,
                                bool legend_column) {
    const bool row_numbers = current_subview_has(t, "RowNumbers");
    RETURN_IF_ERROR(t);
    int32_t remaining = columns;
    const auto leading_cells = [&]() {
        // Starts afresh because the lambda runs once for each of the two rows and takes off the
        // cells it writes.
        remaining = columns;
        add_to_cgi(t, "<tr>\n");
        if (row_numbers) {
            add_to_cgi(t, "<td></td>\n");
            --remaining;
        }
        if (legend_column) {
            add_to_cgi(t, "<td></td>\n");
            --remaining;
        }
    };
    leading_cells();
    RETURN_IF_ERROR(t);
    add_to_cgi4(t, "<td bgcolor=\"#a0a0a0\">&nbsp;</td>\n", "<td colspan=", long_to_temp(t, remaining - 1),
                "></td>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</tr>\n");
    RETURN_IF_ERROR(t);

    leading_cells();
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "<td colspan=", long_to_temp(t, remaining), " bgcolor=\"#a0a0a0\">\n");
    RETURN_IF_ERROR(t);
    // The menu itself has no name and so is not posted. Its script copies the choice into the
    // hidden field and submits the form, so the table has to stand inside pageForm.
    add_to_cgi4(t, "<font color=\"#ffffff\">Filter:\n",
                "<input type=\"hidden\" name=cgionly_doChecksOptionNum value=\"\">\n",
                "<select class=\"FormLt1\" onChange=\"document.pageForm.cgionly_doChecksOptionNum.value = "
                "this.options[this.selectedIndex].value; document.pageForm.submit();\">",
                "<option selected>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<option value=limit_to_checked>");
    RETURN_IF_ERROR(t);
    output_translated(t, "{SHOW_CHECKED_DATA_IN_CURRENT_VIEW}\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<option>-\n");
    RETURN_IF_ERROR(t);

    // The views that can show the checked items: the first subview of a view whose field lies in
    // one cross-reference group with every field the table is limited on.
    descriptor_owner checked(copy_page_descriptor(table_descriptor), free_page_descriptor);
    RETURN_IF_ERROR(t);
    const int32_t own_field = subview_database_field(get_current_subview(t));
    RETURN_IF_ERROR(t);
    // The checked items will be limits on this table's own field, so the copy needs a limit on it
    // before the groups are searched. A subview without a database field skips this.
    if (own_field >= 0) set_page_descriptor_limit(checked.get(), own_field, init_field_limit_item(t, own_field, 2));
    RETURN_IF_ERROR(t);
    const auto& views = configuration_views(t->config);
    for (size_t number = 0; number < views.size(); ++number) {
        for (const auto& each : views[number]->subviews) {
            const int32_t field = subview_database_field(each.get());
            if (field < 0) continue;
            const int32_t group = find_xref_group_for_filters(t, checked.get(), field);
            RETURN_IF_ERROR(t);
            if (group < 0) continue;
            add_to_cgi3(t, "<option value=limit_to_checked_and_switch_to_view_", long_to_temp(t, static_cast<int64_t>(number)), ">");
            RETURN_IF_ERROR(t);
            // Set before the text is written, so that the phrase can use the view's name. The name
            // is escaped because it goes into the page, and each view overwrites the value of the
            // one before.
            set_language_variable(t, "PARAM1", html_escape(views[number]->name).text());
            output_translated(t, "{SHOW_CHECKED_DATA_IN_VIEW}\n");
            RETURN_IF_ERROR(t);
            // One option per view is enough, so the first subview that fits ends the search in
            // this view.
            break;
        }
    }
    add_to_cgi3(t, "</select></font>\n", "</td>\n", "</tr>\n");
}
