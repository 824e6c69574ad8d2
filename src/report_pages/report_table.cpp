// The table element: collecting the rows of a field table or a computed table under a page's
// filters, sorting them and writing the element around the table writer.
#include "report_pages/report_table.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "control/name_tables.h"
#include "control/progress_bar.h"
#include "control/view_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/not_built.h"
#include "core/output.h"
#include "core/thread_struct.h"
#include "database/field_limit.h"
#include "database/item_tables.h"
#include "database/page_descriptor.h"
#include "database/xref_groups.h"
#include "report_pages/page_driver.h"
#include "report_pages/report_elements.h"
#include "report_pages/report_pages_state.h"
#include "report_pages/session_reports.h"
#include "report_pages/visitor_sessions.h"
#include "report_pages/sort_rows.h"
#include "report_parts/make_link.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "webui/services.h"

namespace {

using owned_descriptor = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;

bool type_is(const subview* s, const char* type) { return s->type == type; }

// These four types are counted by the date/time field, so generate_report_table checks the
// cross-reference group of that field for them instead of the field it was given.
bool is_weekday_hour_type(const subview* s) {
    return type_is(s, "days_of_week_computed") || type_is(s, "average_days_of_week") ||
           type_is(s, "hours_of_day_computed") || type_is(s, "average_hours_of_day");
}

// The rows of these types come from collect_session_table_rows rather than from cross-reference
// groups, which is why generate_report_table skips its availability check for them. A type added
// here needs a branch in that collector too.
bool is_session_table_type(const subview* s) {
    return type_is(s, "entry_pages") || type_is(s, "exit_pages") || type_is(s, "time_per_page") ||
           type_is(s, "sessions");
}

// Progress is shown per item only when the table is the view's one element of a live page.
bool shows_progress(thread_struct* t) {
    const view* v = current_view(t);
    return v && v->subviews.size() == 1 && t->config->configuration_mode != "generate_html_files";
}

// The token is expanded in the current language first, and an error there returns before the
// status is set. The total is the number of items that update_progress counts up to.
void set_collect_status(thread_struct* t, const char* token, double total) {
    const sstring status(expand_markup(t, token));
    RETURN_IF_ERROR(t);
    set_progress_status(t, status.text(), total);
}

// A measure counts only when the configuration has it switched on. With visitors as the one
// enabled measure, a row of 12 hits and 0 visitors has no data and is dropped; with all four
// switched off no row passes.
bool passes_measure_test(const config_struct* c, const row_values& values) {
    return (c->count_hits && values.hits != 0) || (c->count_bandwidth && values.bytes != 0) ||
           (c->count_page_views && values.page_views != 0) || (c->count_visitors && values.visitors != 0);
}

// Plain sums over the kept rows. Two rows with 3 and 2 visitors add 5, whether or not some
// visitors are in both.
void add_to_totals(report_totals& totals, const row_values& values) {
    totals.hits += values.hits;
    totals.page_views += values.page_views;
    totals.bytes += values.bytes;
    totals.visitors += values.visitors;
}

// Step 5 of the collection: a row with data is kept when its item passes the item filters.
void consider_row(thread_struct* t, int32_t field, report_row& row, std::vector<report_row>& rows,
                  int32_t& left_out, bool& parenthesized, report_totals& totals) {
    // A row without data leaves before the item filters run, so it neither raises left_out nor
    // sets the parenthesized flag.
    if (!passes_measure_test(t->config, row.values)) return;
    const bool passes = row_passes_item_filters(t, field, row.item, parenthesized);
    RETURN_IF_ERROR(t);
    if (!passes) {
        ++left_out;
        return;
    }
    // The totals are added before the move, because the row must not be read after its contents
    // have gone into the vector.
    add_to_totals(totals, row.values);
    rows.push_back(std::move(row));
}

void collect_computed_rows(thread_struct* t, page_descriptor* descriptor, const subview* s,
                           std::vector<report_row>& rows, report_totals& totals) {
    // In the four weekday and hour calls the first flag chooses days of the week (true) or hours
    // of the day (false), and the second chooses the average variant. These collectors fill rows
    // and totals themselves; the caller works out the maxima afterwards.
    if (type_is(s, "days_of_week_computed")) {
        collect_weekday_hour_rows(t, descriptor, rows, totals, true, false);
    } else if (type_is(s, "average_days_of_week")) {
        collect_weekday_hour_rows(t, descriptor, rows, totals, true, true);
    } else if (type_is(s, "hours_of_day_computed")) {
        collect_weekday_hour_rows(t, descriptor, rows, totals, false, false);
    } else if (type_is(s, "average_hours_of_day")) {
        collect_weekday_hour_rows(t, descriptor, rows, totals, false, true);
    } else if (type_is(s, "search_terms_computed")) {
        emit_search_terms_table(t, descriptor, rows, totals);
    } else if (is_session_table_type(s)) {
        collect_session_table_rows(t, descriptor, s->type.text(), rows, totals);
    } else {
        // The rows of an element whose collector is still to come (the date graph's).
        RAISE_NOT_BUILT(t, s->type.text(), "Report pages");
    }
    RETURN_IF_ERROR(t);
}

// One row per listed item, each counted under the page's filters with the field limited to it;
// with narrow, levels that hold a single item with data are skipped so the row links straight down.
void collect_rows_of_items(thread_struct* t, page_descriptor* descriptor, int32_t field,
                           const std::vector<int32_t>& items, const char* status, double total, bool narrow,
                           std::vector<report_row>& rows, int32_t& left_out, bool& parenthesized,
                           report_totals& totals, const descriptor_tally& tally) {
    const bool progress = shows_progress(t);
    if (progress) {
        set_collect_status(t, status, total);
        RETURN_IF_ERROR(t);
    }
    // The limits are changed on a copy, so the page's own descriptor still holds its filters when
    // the loop ends. One copy serves all items, and the owning pointer frees it on the early error
    // returns as well.
    owned_descriptor single(copy_page_descriptor(descriptor), free_page_descriptor);
    int64_t done = 0;
    for (const int32_t item : items) {
        // Replaces the field's limit from the previous round, including one that
        // skip_single_child_levels moved further down. The limits on other fields stay as the page
        // set them.
        set_page_descriptor_limit(single.get(), field, init_field_limit_item(t, field, item));
        RETURN_IF_ERROR(t);
        report_row row;
        row.item = item;
        copy_report_totals(row.values, tally(t, single.get()));
        RETURN_IF_ERROR(t);
        // Runs after the tally, so the row keeps the numbers counted for the listed item while its
        // item may become a deeper one. If /docs/ has data only in /docs/a/, the row stands for
        // /docs/a/. Items without data are not narrowed, since consider_row drops them anyway.
        if (narrow && passes_measure_test(t->config, row.values)) {
            skip_single_child_levels(t, single.get(), field, false, 1);
            RETURN_IF_ERROR(t);
            row.item = field_limit_first_item(page_descriptor_limit(single.get(), field));
        }
        // The filters see the narrowed item, not the listed one, so a parenthesized item reached
        // by skipping levels is left out as well.
        consider_row(t, field, row, rows, left_out, parenthesized, totals);
        RETURN_IF_ERROR(t);
        // The call is made for each item even when no progress is shown; -1 then takes the place
        // of the count, and done stays at 0.
        update_progress(t, progress ? static_cast<double>(++done) : -1);
        RETURN_IF_ERROR(t);
    }
    if (progress) finish_progress(t);
}

// The items of a table: every flagged bottom-level item, or the items directly under the limit.
std::vector<int32_t> table_items(thread_struct* t, page_descriptor* descriptor, int32_t field, bool bottom_level) {
    std::vector<int32_t> items;
    field_limit* limit = page_descriptor_limit(descriptor, field);
    // The flags are indexed by item number. The walk starts at 1 because 0 means no item, and a
    // null flag array gives an empty list.
    if (bottom_level) {
        const uint8_t* flags = field_limit_item_flags(limit);
        RETURN_IF_ERROR(t, items);
        const int32_t count = item_count(t, field);
        for (int32_t item = 1; flags && item <= count; ++item)
            if (flags[item]) items.push_back(item);
        return items;
    }
    // next_item_under_limit is not told the current item, so this walk is completed into a vector
    // before the caller starts any counting.
    for (int32_t item = first_item_under_limit(limit, 0); item != 0; item = next_item_under_limit(limit))
        items.push_back(item);
    return items;
}

// The table's pie charts, one per enabled measure; the most coloured slices of any of them.
int32_t draw_pie_charts(thread_struct* t, page_descriptor* descriptor, int32_t field,
                        const std::vector<report_row>& rows) {
    struct chart {
        const char* element;
        const char* prefix;
    };
    static constexpr chart charts[] = {{"HitsPieChart", "hpc-"},
                                       {"PageViewsPieChart", "pvpc-"},
                                       {"BytesPieChart", "bpc-"},
                                       {"VisitorsPieChart", "vpc-"},
                                       {"SessionsPieChart", "spc-"}};
    const subview* s = get_current_subview(t);
    int32_t largest = 0;
    for (const chart& each : charts) {
        // A measure whose chart element is not enabled in the subview costs nothing and does not
        // affect the returned maximum.
        if (!subview_has_element(s, each.element)) continue;
        // The prefix keeps the charts of one table apart and the subview number keeps the tables
        // of one page apart: the hits chart of subview 3 is hpc-3.gif.
        const sstring picture =
            sstring(each.prefix) + sstring(std::to_string(current_subview_number(t)).c_str()) +
            ".gif";
        const int32_t slices = generate_pie_charts(t, descriptor, field, rows, picture.text());
        RETURN_IF_ERROR(t, largest);
        largest = std::max(largest, slices);
    }
    return largest;
}

}  // namespace

// The flag is set here but never cleared, so one call after another can share it over a whole
// table; collect_report_rows_with resets it at the start.
bool row_passes_item_filters(thread_struct* t, int32_t field, int32_t item, bool& parenthesized_left_out) {
    const char* text = item_text(t, field, item);
    RETURN_IF_ERROR(t, false);
    // A missing text is treated as empty. It passes the parenthesis test, but in the date/time
    // field its length of 0 fails the test below.
    if (!text) text = "";
    const subview* s = get_current_subview(t);
    RETURN_IF_ERROR(t, false);
    // Both a leading "(" and a leading "/(" count as parenthesized, the second being the form of
    // such an item directly under the root of a path field.
    if (!subview_has_element(s, "ParenthesizedItems") && (text[0] == '(' || std::strncmp(text, "/(", 2) == 0)) {
        parenthesized_left_out = true;
        return false;
    }
    // Shorter date/time texts, such as those of the levels above a full time stamp, are rejected
    // without touching the parenthesized flag.
    if (field == t->globals->special_field_indices[special_field::date_time]) return std::strlen(text) == 20;
    return true;
}

// The maxima are reset first, so an empty table leaves the default values. Each column is taken on
// its own: rows with 4 hits and 100 bytes and with 9 hits and 50 bytes give 9 and 100.
void compute_column_maxima(const std::vector<report_row>& rows, column_maxima& maxima) {
    maxima = column_maxima{};
    for (const report_row& row : rows) {
        maxima.hits = std::max(maxima.hits, row.values.hits);
        maxima.page_views = std::max(maxima.page_views, row.values.page_views);
        maxima.bytes = std::max(maxima.bytes, row.values.bytes);
        maxima.visitors = std::max(maxima.visitors, row.values.visitors);
    }
}

void collect_report_rows(thread_struct* t, page_descriptor* descriptor, int32_t field, std::vector<report_row>& rows,
                         column_maxima& maxima, int32_t& left_out, bool& parenthesized_left_out,
                         report_totals& totals) {
    collect_report_rows_with(t, descriptor, field, rows, maxima, left_out, parenthesized_left_out, totals,
                             [](thread_struct* context, const page_descriptor* d) { return tally_hits(context, d); });
}

void collect_report_rows_with(thread_struct* t, page_descriptor* descriptor, int32_t field,
                              std::vector<report_row>& rows, column_maxima& maxima, int32_t& left_out,
                              bool& parenthesized_left_out, report_totals& totals, const descriptor_tally& tally) {
    // The collectors add to these values, so they have to start from zero. The rows are not
    // cleared here; the caller passes an empty vector.
    totals = report_totals{};
    left_out = 0;
    parenthesized_left_out = false;
    const subview* s = get_current_subview(t);
    RETURN_IF_ERROR(t);
    // A subview without a field type is a computed table. Its collectors are not given left_out or
    // the parenthesized flag, so both keep the values just set.
    if (!s->field_type) {
        collect_computed_rows(t, descriptor, s, rows, totals);
        RETURN_IF_ERROR(t);
        compute_column_maxima(rows, maxima);
        return;
    }
    collect_field_rows_with(t, descriptor, field, rows, maxima, left_out, parenthesized_left_out, totals, tally);
}

// Unlike collect_report_rows_with, this resets neither the totals, left_out nor the flag. A direct
// caller must pass fresh ones, as collect_field_table does with a new collected_table.
void collect_field_rows_with(thread_struct* t, page_descriptor* descriptor, int32_t field,
                             std::vector<report_row>& rows, column_maxima& maxima, int32_t& left_out,
                             bool& parenthesized_left_out, report_totals& totals, const descriptor_tally& tally) {
    const subview* s = get_current_subview(t);
    RETURN_IF_ERROR(t);
    const bool bottom_level = subview_has_element(s, "OnlyBottomLevelItems");
    const std::vector<int32_t> items = table_items(t, descriptor, field, bottom_level);
    RETURN_IF_ERROR(t);
    // The total is used for the progress display alone; the rows come from the item list.
    const double total = bottom_level ? static_cast<double>(items.size())
                                      : static_cast<double>(field_limit_subitem_count(page_descriptor_limit(descriptor, field), 0));
    // Narrowing is asked for only when the list holds the items directly under the limit.
    // Bottom-level items have no further levels to skip.
    collect_rows_of_items(t, descriptor, field, items, bottom_level ? "{COLLECTING_FLATTENED_DATA}" : "{COLLECTING_DATA}",
                          total, !bottom_level && t->config->optimize_items, rows, left_out, parenthesized_left_out,
                          totals, tally);
    RETURN_IF_ERROR(t);
    // Rows can also be empty here because no item had data. When parenthesized items were left out
    // there was something below the limit, so no row is made up for it and the page shows the note
    // about them instead.
    if (rows.empty() && !parenthesized_left_out) {
        // A limit with nothing below it is one row: the limit itself with the page's totals.
        report_row row;
        row.item = limit_common_item(page_descriptor_limit(descriptor, field));
        copy_report_totals(row.values, tally(t, descriptor));
        RETURN_IF_ERROR(t);
        // An item of 0 means the limit has no common item to name, so the table stays empty. The
        // row bypasses consider_row: its measures are not tested, but the item filters and
        // left_out work as for other rows.
        if (row.item != 0) {
            const bool passes = row_passes_item_filters(t, field, row.item, parenthesized_left_out);
            RETURN_IF_ERROR(t);
            if (passes) {
                add_to_totals(totals, row.values);
                rows.push_back(std::move(row));
            } else {
                ++left_out;
            }
        }
    }
    compute_column_maxima(rows, maxima);
}

// After an error the returned table may be partly filled, so callers check the thread's error
// before using it.
collected_table collect_table(thread_struct* t, page_descriptor* descriptor, int32_t field) {
    collected_table table;
    collect_report_rows(t, descriptor, field, table.rows, table.maxima, table.left_out, table.parenthesized_left_out,
                        table.totals);
    return table;
}

// Neither narrows the items nor adds the row for the limit itself. Items without data and items
// the filters reject are still dropped, so the result can have fewer rows than the list has items.
collected_table collect_items_table(thread_struct* t, page_descriptor* descriptor, int32_t field,
                                    const std::vector<int32_t>& items) {
    collected_table table;
    collect_rows_of_items(t, descriptor, field, items, "{COLLECTING_DATA}", static_cast<double>(items.size()), false,
                          table.rows, table.left_out, table.parenthesized_left_out, table.totals,
                          [](thread_struct* context, const page_descriptor* d) { return tally_hits(context, d); });
    compute_column_maxima(table.rows, table.maxima);
    return table;
}

collected_table collect_field_table(thread_struct* t, page_descriptor* descriptor, int32_t field) {
    collected_table table;
    collect_field_rows_with(t, descriptor, field, table.rows, table.maxima, table.left_out,
                            table.parenthesized_left_out, table.totals,
                            [](thread_struct* context, const page_descriptor* d) { return tally_hits(context, d); });
    return table;
}

void generate_report_table(thread_struct* t, page_descriptor* descriptor, int32_t field) {
    globals_struct* g = t->globals;
    subview* s = get_current_subview(t);
    RETURN_IF_ERROR(t);
    // Set anew for each table, before anything is collected or written, so that a table following
    // an entry or exit table does not inherit its flag.
    g->report_pages->entry_exit_table = type_is(s, "entry_pages") || type_is(s, "exit_pages");

    // Without a cross-reference group for the field and the page's filters nothing can be counted.
    int32_t checked = field;
    // Computed tables do not use the field argument, so the check is made on the field their
    // numbers are derived from: the referrer for search terms, the date/time for weekdays and
    // hours.
    if (type_is(s, "search_terms_computed")) {
        checked = g->special_field_indices[special_field::referrer];
    } else if (is_weekday_hour_type(s)) {
        checked = g->special_field_indices[special_field::date_time];
    }
    // A negative field number is caught before the group lookup. The error test inside comes first
    // because the lookup may have raised, and then the box must not be written.
    if (!is_session_table_type(s) && (checked < 0 || find_xref_group_for_filters(t, descriptor, checked) < 0)) {
        RETURN_IF_ERROR(t);
        write_data_not_available_box(t, descriptor, checked);
        return;
    }
    RETURN_IF_ERROR(t);

    collected_table table = collect_table(t, descriptor, field);
    RETURN_IF_ERROR(t);
    std::vector<report_row>& rows = table.rows;
    // Checked after the collection and before any table markup goes out, so returning here leaves
    // no half-open table on the page.
    if (s->session_based) {
        const bool over = check_session_memory(t, true);
        RETURN_IF_ERROR(t);
        if (over) return;
    }
    // Sorting comes before the charts and the table writer because both receive these rows in this
    // order.
    sort_report_rows(t, rows, field, s);
    RETURN_IF_ERROR(t);

    // Opens a layout table with the charts in the left cell and the notes and rows in the right
    // one. The line near the end closes it, so a plain return added in between would leave the
    // page's markup open.
    add_to_cgi(t,
               "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n<tr>\n"
               "<td width=\"10\">&nbsp;&nbsp;&nbsp;&nbsp;</td>\n<td valign=\"top\">\n"
               "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n");
    RETURN_IF_ERROR(t);
    // The charts are drawn before the table, as the writer needs the largest slice count among
    // them.
    const int32_t slices = draw_pie_charts(t, descriptor, field, rows);
    RETURN_IF_ERROR(t);
    add_to_cgi(t,
               "</table>\n</td><td width=\"10\"><spacer type=\"block\" width=\"10\"></td><td align=\"left\">\n");
    RETURN_IF_ERROR(t);
    const int32_t notes = report_text_type("notes");
    if (table.parenthesized_left_out) {
        start_statistics_font(t, notes);
        RETURN_IF_ERROR(t);
        output_translated(t, "<center>{PARENTHESIZED_ITEMS_OMITTED}");
        RETURN_IF_ERROR(t);
        write_help_link(t, "faq-parenthesizedomitted", "");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "<br></center>\n");
        RETURN_IF_ERROR(t);
        end_statistics_font(t, notes);
        RETURN_IF_ERROR(t);
    }
    // This can follow the note about omitted items: if those were the only ones with data, both
    // texts appear.
    if (rows.empty()) {
        start_statistics_font(t, notes);
        RETURN_IF_ERROR(t);
        output_translated(t, "{NO_DATA_IN_SUBVIEW}");
        RETURN_IF_ERROR(t);
        end_statistics_font(t, notes);
        RETURN_IF_ERROR(t);
    } else {
        write_report_table(t, rows, descriptor, field, table.maxima, table.totals, slices);
        RETURN_IF_ERROR(t);
        if (type_is(s, "sessions")) {
            write_clickstream(t);
            RETURN_IF_ERROR(t);
        }
    }
    add_to_cgi(t, "</td></tr></table>\n");
    RETURN_IF_ERROR(t);
}
