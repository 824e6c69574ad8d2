// The overview element: the totals of the page's data, the days it covers, daily averages and,
// when asked for, the numbers of distinct pages, domains, users, browsers and systems.
#include "report_pages/report_elements.h"

#include <memory>
#include <string>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "control/progress_bar.h"
#include "control/view_output.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "database/database_state.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"
#include "database/xref_groups.h"
#include "report_pages/report_pages_state.h"
#include "report_parts/generate_html_row.h"
#include "report_parts/generate_html_table.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "webui/services.h"

namespace {

using descriptor_ptr = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;

// Copies held this way are released when an error makes one of the functions below return early.
descriptor_ptr owned(page_descriptor* descriptor) { return descriptor_ptr(descriptor, free_page_descriptor); }

// The index is negative when the database lacks the field; the rows that need it are then left
// out.
int32_t special(thread_struct* t, int role) { return t->globals->special_field_indices[role]; }

// Totals and averages both ask for the scaled form, so that they can be compared with each other.
sstring integer_text(thread_struct* t, double value, bool scaled) {
    return format_number(t, value, scaled ? number_format::report_count : number_format::count);
}
sstring byte_size_text(thread_struct* t, double value) { return format_number(t, value, number_format::report_bytes); }

// The day part of a date/time text: "dd/Mon/yyyy".
sstring day_text(thread_struct* t, int64_t seconds) {
    // The day takes the first 11 characters, as in 05/Mar/2004; the time of day that follows is
    // cut off.
    return sstring(std::string_view(seconds_to_date_time_string(t, seconds)).substr(0, 11));
}

// The visitors of each day from earliest to latest, added up: a visitor of two days counts twice.
uint64_t daily_visitor_sum(thread_struct* t, page_descriptor* descriptor, int32_t date_field, int64_t earliest,
                           int64_t latest) {
    // The sum is gathered by tallying one day at a time with a copy whose date/time limit is
    // replaced on each pass, while the other filters stay.
    uint64_t sum = 0;
    descriptor_ptr one_day = owned(copy_page_descriptor(descriptor));
    // The bound lies one day past latest so that the last day is included: from 1 March to 3 March
    // the loop handles the 1st, 2nd and 3rd, and stops at the 4th.
    for (int64_t day = earliest; day < latest + seconds_per_day; day += seconds_per_day) {
        std::string text(seconds_to_date_time_string(t, day));
        // The item of a whole day has underscores in place of the time. The 8 characters from
        // position 12 are the time, after the 11 of the date and a separator.
        text.replace(12, 8, "__:__:__");
        // Days without an item in the database are passed over before an item number is asked for;
        // they add no visitors.
        if (!item_exists(t, date_field, text.c_str())) continue;
        const int32_t item = item_number(t, date_field, text.c_str());
        RETURN_IF_ERROR(t, sum);
        set_page_descriptor_limit(one_day.get(), date_field, init_field_limit_item(t, date_field, item));
        RETURN_IF_ERROR(t, sum);
        sum += tally_hits(t, one_day.get()).visitors;
        RETURN_IF_ERROR(t, sum);
    }
    return sum;
}

// The box that tells the totals are of filtered data.
void write_filtered_note(thread_struct* t) {
    // The note is a full table row across both columns, so it fits only directly inside the outer
    // table that write_overview has opened. Black cells around a white one form its frame.
    add_to_cgi(t,
               "<tr><td colspan=\"2\">\n<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n"
               "<tr><td bgcolor=\"#000000\">\n<table border=\"0\" cellpadding=\"2\" cellspacing=\"2\">\n"
               "<tr><td bgcolor=\"#ffffff\">\n");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, text_type_notes);
    RETURN_IF_ERROR(t);
    output_translated(t, "{OVERVIEW_TOP_TEXT}\n");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, text_type_notes);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr></table>\n</td></tr></table>\n<br></td></tr>\n");
    RETURN_IF_ERROR(t);
}

// Stops at the first field with a limit. It also returns false on an error, so the caller checks
// the error flag before relying on the answer.
bool descriptor_restricts_any_field(thread_struct* t, const page_descriptor* descriptor) {
    for (int32_t field = 0; field < descriptor->count; ++field) {
        const bool set = field_limit_is_set(page_descriptor_limit(descriptor, field), true);
        RETURN_IF_ERROR(t, false);
        if (set) return true;
    }
    return false;
}

struct distinct_count {
    const char* label;
    // A negative index makes write_distinct_counts skip the row altogether, unlike a field that
    // exists but cannot be counted, which shows as not available.
    int32_t field;
    bool top_level_only;  // domains: the first level of the field's hierarchy
};

// Adds one row for each listed field the database has, with the number of its distinct items under
// the page's filters. The rows go into the table write_overview has open, so it must be called
// before that table is closed.
void write_distinct_counts(thread_struct* t, page_descriptor* descriptor) {
    // There is no special index for the user field, so it is looked up by its name in the current
    // language.
    const sstring user_field_name = get_language_variable(t, "FIELD_NAME_authenticated user");
    RETURN_IF_ERROR(t);
    const int32_t user_field = find_database_field_index(t, user_field_name.text());
    RETURN_IF_ERROR(t);
    const distinct_count counts[] = {
        {"{OVERVIEW_UNIQUE_PAGES_ACCESSED}", special(t, special_field::page), false},
        {"{OVERVIEW_REFERRING_DOMAINS}", special(t, special_field::referrer), true},
        {"{OVERVIEW_DOMAINS}", special(t, special_field::host), true},
        {"{OVERVIEW_USERS}", user_field, false},
        {"{OVERVIEW_OPERATING_SYSTEMS}", special(t, special_field::operating_system), false},
        {"{OVERVIEW_WEB_BROWSERS}", special(t, special_field::web_browser), false},
        {"{OVERVIEW_SEARCH_PHRASES}", special(t, special_field::search_phrase), false},
    };
    const view* current = current_view(t);
    // Progress is shown only when this element is the single one in its view, and not while HTML
    // files are generated.
    const bool progress = current && current->subviews.size() == 1 &&
                          !t->config->configuration_mode.equals_text("generate_html_files");
    if (progress) {
        const sstring status = expand_markup_string(t, sstring("{OVERVIEW_COMPUTING_VALUES}"));
        RETURN_IF_ERROR(t);
        set_progress_status(t, status.text(), 8);
        RETURN_IF_ERROR(t);
    }
    int k = 0;
    for (const distinct_count& c : counts) {
        if (progress) {
            update_progress(t, k);
            RETURN_IF_ERROR(t);
        }
        // Counted before the skip below, so the progress keeps its place in the list even when a
        // field is missing: it runs from 0 to 6 over the seven entries and gets 7 after the loop.
        ++k;
        if (c.field < 0) continue;
        // The search for a group gets a copy of its own, while the counting below uses the
        // original descriptor.
        descriptor_ptr probe = owned(copy_page_descriptor(descriptor));
        const int32_t group = find_xref_group_for_filters(t, probe.get(), c.field);
        RETURN_IF_ERROR(t);
        sstring value("{NOT_AVAILABLE}");
        // A negative group means that nothing in the database can answer for this field together
        // with the filters, so the row says so and shows no number.
        if (group >= 0) {
            const int64_t n = c.top_level_only ? count_descriptor_items(t, descriptor, c.field, 1, 0)
                                               : count_all_descriptor_items(t, descriptor, c.field);
            RETURN_IF_ERROR(t);
            value = sstring(std::string_view(std::to_string(n)));
        }
        write_overview_row(t, c.label, value.text());
        RETURN_IF_ERROR(t);
    }
    if (progress) {
        update_progress(t, 7);
        RETURN_IF_ERROR(t);
        finish_progress(t);
    }
}

}  // namespace

// Writes one label and value row to the page and, during an export, the same pair as a
// comma-separated line. Both texts are translated, so a value may be a token such as
// {NOT_AVAILABLE} as well as a number.
void write_overview_row(thread_struct* t, const char* label, const char* value) {
    add_to_cgi(t, "<tr><td>\n");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, text_type_label);
    RETURN_IF_ERROR(t);
    output_translated(t, label);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, ":");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, text_type_label);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>\n<td>\n");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, text_type_value);
    RETURN_IF_ERROR(t);
    output_translated(t, value);
    RETURN_IF_ERROR(t);
    end_statistics_font(t, text_type_value);
    RETURN_IF_ERROR(t);
    // A bare dash is what write_overview passes for a visitor total of zero, and the help link
    // explains it. Other values get no link.
    if (std::string_view(value) == "-") {
        write_help_link(t, "faq-visitorsums", "");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</td></tr>\n");
    RETURN_IF_ERROR(t);

    if (!exporting_table(t)) return;
    const sstring label_text = expand_markup_string(t, sstring(label));
    RETURN_IF_ERROR(t);
    std::string plain_value(value);
    // A comma separates the two export columns, so digit grouping has to go: "1,234,567" is
    // exported as 1234567.
    std::erase(plain_value, ',');
    const sstring value_text = expand_markup_string(t, sstring(std::string_view(plain_value)));
    RETURN_IF_ERROR(t);
    page_buffer* out = t->report_pages->export_buffer;
    out->append_sstring(label_text);
    out->append(",");
    out->append_sstring(value_text);
    out->append("\n");
}

// Tallies the data and finds the covered days before it writes anything, as the averages further
// down need both. The rows then follow in a fixed order, each kept or dropped by the counting
// settings.
void write_overview(thread_struct* t, page_descriptor* descriptor) {
    const config_struct& c = *t->config;
    const report_totals totals = tally_hits(t, descriptor);
    RETURN_IF_ERROR(t);

    const int32_t date_field = special(t, special_field::date_time);
    int64_t earliest = 0, latest = 0, days = 1;
    bool have_days = false;
    if (date_field >= 0) {
        have_days = find_data_days(t, descriptor, earliest, latest);
        RETURN_IF_ERROR(t);
        // Both end days count, hence the + 1: from 1 March to 3 March is a difference of 2 days
        // and a cover of 3.
        if (have_days) days = (latest - earliest) / seconds_per_day + 1;
        // days stays at least 1, even without dated data, so the averages below cannot divide by
        // zero.
        if (days < 1) days = 1;
    }

    add_to_cgi(t, "<table border=\"0\" align=\"center\" width=\"80%\">\n");
    RETURN_IF_ERROR(t);
    const bool filtered = descriptor_restricts_any_field(t, descriptor);
    RETURN_IF_ERROR(t);
    if (filtered) {
        write_filtered_note(t);
        RETURN_IF_ERROR(t);
    }
    // Opens the outer cell and the inner table that holds the rows; both are closed at the end of
    // the function, the inner one before the explaining text.
    add_to_cgi(t, "<tr><td width=\"50%\">\n<table align=\"center\" border=\"0\">\n");
    RETURN_IF_ERROR(t);

    // Returns false once an error is raised. The ok chain then skips the remaining rows, and the
    // one error check after the chain covers them all.
    auto row = [t](const char* label, const sstring& value) {
        write_overview_row(t, label, value.text());
        return !t->error_flag;
    };
    const auto whole_days = static_cast<double>(days);
    bool ok = true;
    if (ok && c.count_hits) ok = row("{OVERVIEW_TOTAL_HITS}", integer_text(t, totals.hits, true));
    if (ok && c.count_page_views) ok = row("{OVERVIEW_TOTAL_PAGE_VIEWS}", integer_text(t, totals.page_views, true));
    if (ok && c.count_visitors)
        ok = row("{OVERVIEW_TOTAL_VISITORS}", totals.visitors == 0 ? sstring("-") : integer_text(t, totals.visitors, true));
    if (ok && c.count_bandwidth) ok = row("{OVERVIEW_TOTAL_BYTES_TRANSFERRED}", byte_size_text(t, totals.bytes));
    if (ok && date_field >= 0) {
        // Without a day of data there is no first or last day to show.
        const sstring first = have_days ? day_text(t, earliest) : sstring("{NOT_AVAILABLE}");
        const sstring last = have_days ? day_text(t, latest) : sstring("{NOT_AVAILABLE}");
        ok = row("{OVERVIEW_STARTING_DAY}", first) && row("{OVERVIEW_ENDING_DAY}", last) &&
             row("{OVERVIEW_TOTAL_DAYS_COVERED}", sstring(std::string_view(std::to_string(days))));
    }
    // The averages are scaled like the totals, so that a sampled log gives the same picture.
    if (ok && c.count_hits)
        ok = row("{OVERVIEW_AVERAGE_HITS_PER_DAY}", integer_text(t, totals.hits / static_cast<uint64_t>(days), true));
    if (ok && c.count_page_views)
        ok = row("{OVERVIEW_AVERAGE_PAGE_VIEWS_PER_DAY}",
                 integer_text(t, totals.page_views / static_cast<uint64_t>(days), true));
    if (ok && c.count_visitors) {
        // The average uses the sum of daily visitors and not the total, in which someone who came
        // on two days is not counted per day. The division drops the remainder: 10 daily visitors
        // over 4 days show as 2.
        uint64_t visitor_days = 0;
        if (have_days) visitor_days = daily_visitor_sum(t, descriptor, date_field, earliest, latest);
        // Without a day of data there are no visitors of a day to average.
        ok = !t->error_flag &&
             row("{OVERVIEW_AVERAGE_VISITORS_PER_DAY}",
                 have_days ? integer_text(t, visitor_days / static_cast<uint64_t>(days), true) : sstring("{NOT_AVAILABLE}"));
    }
    // Bytes are divided as floating-point numbers, so fractions reach the formatter. 864,000,000
    // bytes over 10 days give 86,400,000 a day and 1000 a second.
    if (ok && c.count_bandwidth)
        ok = row("{OVERVIEW_AVERAGE_BYTES_TRANSFERRED_PER_DAY}", byte_size_text(t, totals.bytes / whole_days)) &&
             row("{OVERVIEW_AVERAGE_BYTES_TRANSFERRED_PER_SECOND}",
                 byte_size_text(t, totals.bytes / (whole_days * seconds_per_day)));
    RETURN_IF_ERROR(t);

    subview* current = get_current_subview(t);
    RETURN_IF_ERROR(t);
    // The distinct counts need a count for each field, so they are made only when the subview asks
    // for them.
    if (subview_has_element(current, "AllOverviewData")) {
        write_distinct_counts(t, descriptor);
        RETURN_IF_ERROR(t);
    }

    add_to_cgi(t, "</table><p>\n<font size=\"-1\">\n");
    RETURN_IF_ERROR(t);
    output_translated(t, "{OVERVIEW_TEXT}<p>\n");
    RETURN_IF_ERROR(t);
    if (subview_has_element(current, "ViewSidebar")) {
        output_translated(t, "{OVERVIEW_SIDEBAR_TEXT}<p>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</font>\n</td></tr></table>\n");
    RETURN_IF_ERROR(t);
}
