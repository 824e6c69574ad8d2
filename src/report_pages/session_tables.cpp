// The session tables' rows (entry and exit pages, time per page, the sessions list) and the
// clickstream under a single session.
#include <algorithm>
#include <cstring>

#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "control/services.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/thread_struct.h"
#include "database/item_tables.h"
#include "report_pages/session_reports.h"
#include "report_pages/sort_rows.h"
#include "report_pages/visitor_sessions.h"
#include "report_parts/generate_html_row.h"
#include "report_parts/services.h"

namespace {

// Turns the cached session set into report rows, running totals and the clickstream table. The row
// builders get their set through table_sessions, which has the sessions prepared before they are
// read; write_clickstream prepares nothing and reads whatever set is already cached, so the
// sessions must have been built before it runs. Errors are held on the thread rather than
// returned, which is why nearly every call is followed by a check that leaves at once. Page
// numbers count from 1 in the row loops, and the per-page arrays are indexed by them.
int32_t session_page_field(thread_struct* t) { return t->globals->special_field_indices[special_field::page]; }

// The sessions to build rows from; null when there are none to show (the limit passed).
const session_set* table_sessions(thread_struct* t, page_descriptor* descriptor, const char* label_token) {
    if (!start_session_view(t, descriptor, label_token)) return nullptr;
    const session_set* set = cached_sessions(t);
    // Null covers both a raised error and a plain lack of sessions. Callers just return on it,
    // with rows and totals untouched.
    if (!set || check_session_memory(t, false)) return nullptr;
    return set;
}

// The page's own text for a row: the raw item text (the row writer shows it escaped).
sstring page_text(thread_struct* t, int32_t page) {
    const char* text = item_text(t, session_page_field(t), page);
    return sstring(text ? text : "");
}

// One clickstream cell: our own text or, escaped, a text from the log.
void clickstream_cell(thread_struct* t, double fraction, bool heading, const char* own, const sstring* outside) {
    start_table_cell(t, rgb_color{1, 1, 1}, fraction, heading, true, 1);
    RETURN_IF_ERROR(t);
    if (heading) start_statistics_font(t, text_type_table_heading);
    RETURN_IF_ERROR(t);
    // Text from the log must come in through outside: own may carry ready HTML, such as the &nbsp;
    // after a clickstream date. Callers pass one of the two and null for the other.
    if (own) write_cell_text(t, own);
    if (outside) write_outside_cell_text(t, *outside);
    RETURN_IF_ERROR(t);
    if (heading) end_statistics_font(t, text_type_table_heading);
    RETURN_IF_ERROR(t);
    end_table_cell(t, heading);
}

}  // namespace

bool start_session_view(thread_struct* t, page_descriptor* descriptor, const char* label_token) {
    // This test comes before any preparation, so a database without sessions ends in an error and
    // builds nothing. The label is expanded only to name the view in that message.
    if (!t->globals->sessions_available) {
        const sstring label = expand_markup_string(t, sstring(label_token));
        RETURN_IF_ERROR(t, false);
        RAISE(t, "{ERROR_SESSION_VIEW_WITHOUT_SESSION_INFO}", label);
        return false;
    }
    prepare_sessions(t, descriptor, true);
    RETURN_IF_ERROR(t, false);
    return true;
}

void entry_exit_page_rows(thread_struct* t, page_descriptor* descriptor, std::vector<report_row>& rows,
                          report_totals& totals, bool entry) {
    const session_set* set =
        table_sessions(t, descriptor, entry ? "{SUBVIEW_TYPE_entry_pages}" : "{SUBVIEW_TYPE_exit_pages}");
    if (!set) return;
    // A negative count would become a huge size in the cast below, so it is raised to 0.
    const int32_t pages = std::max(item_count(t, session_page_field(t)), 0);
    // The extra slot lets a page number serve directly as the index, with slot 0 taking sessions
    // whose page is 0.
    std::vector<report_row> by_page(static_cast<size_t>(pages) + 1);
    for (const session& s : set->entries) {
        // front and back are undefined on an empty vector, so this check must stay ahead of them.
        if (s.hits.empty()) continue;
        // A session with a single hit has the same page as entry and exit, so it counts in both
        // tables.
        const int32_t page = entry ? s.hits.front().page : s.hits.back().page;
        if (page < 0 || page > pages) continue;
        ++by_page[static_cast<size_t>(page)].values.visitors;
        ++totals.visitors;
    }
    // Starting at 1 leaves slot 0 without a row, though its sessions are in the total: with 10
    // sessions, 2 of them on page 0, the rows add up to 8 and the total is 10.
    for (int32_t i = 1; i <= pages; ++i) {
        report_row& row = by_page[static_cast<size_t>(i)];
        if (row.values.visitors == 0) continue;
        row.item = i;
        row.values.has_own_text = true;
        row.values.own_text = page_text(t, i);
        RETURN_IF_ERROR(t);
        rows.push_back(std::move(row));
    }
    sort_rows_by_visitors(rows);
}

void time_per_page_rows(thread_struct* t, page_descriptor* descriptor, std::vector<report_row>& rows,
                        report_totals& totals) {
    const session_set* set = table_sessions(t, descriptor, "{SUBVIEW_TYPE_time_per_page}");
    if (!set) return;
    const int32_t field = session_page_field(t);
    const int32_t pages = std::max(item_count(t, field), 0);
    std::vector<report_row> by_page(static_cast<size_t>(pages));
    // The time on a page is the gap to the session's next hit; the last page is never measured.
    for (const session& s : set->entries) {
        // Written as h + 1 < size because size() - 1 would wrap around for an empty session. Hits
        // at 100, 130 and 190 seconds give 30 to the first page, 60 to the second and nothing to
        // the third.
        for (size_t h = 0; h + 1 < s.hits.size(); ++h) {
            const int32_t page = s.hits[h].page;
            // Page 0 is dropped here, so the array needs no spare slot and is indexed by page - 1.
            if (page < 1 || page > pages) continue;
            row_values& v = by_page[static_cast<size_t>(page) - 1].values;
            // Both times are widened before the subtraction, so the gap is worked out in 64 bits.
            v.bytes += static_cast<double>(int64_t{s.hits[h + 1].time} - int64_t{s.hits[h].time});
            ++v.page_views;
            ++v.count;
        }
    }
    for (int32_t i = 1; i <= pages; ++i) {
        report_row& row = by_page[static_cast<size_t>(i) - 1];
        row_values& v = row.values;
        // Stays of 30 and 60 seconds on one page give 90 / 2 = 45, with any fraction cut off.
        // Below two stays the average is 0.
        v.hits = v.count >= 2 ? static_cast<uint32_t>(v.bytes / v.count) : 0;
        if (v.count > 0) {
            totals.bytes += v.bytes;
            totals.page_views += v.page_views;
        }
        // A page whose measured time is 0 gets no row, but its views have already gone into the
        // totals.
        if (v.bytes == 0 && v.visitors == 0) continue;
        row.item = i;
        v.has_own_text = true;
        const char* text = item_text(t, field, i);
        RETURN_IF_ERROR(t);
        v.own_text = item_display_name(t, field, text ? text : "");
        RETURN_IF_ERROR(t);
        rows.push_back(std::move(row));
    }
    // The overall average divides by the set's total_hits, not by the stays summed above: 90
    // seconds over 3 hits gives 30. The test prevents a division by zero.
    totals.hits = set->total_hits > 0 ? static_cast<uint32_t>(totals.bytes / set->total_hits) : 0;
}

void session_rows(thread_struct* t, page_descriptor* descriptor, std::vector<report_row>& rows,
                  report_totals& totals) {
    const session_set* set = table_sessions(t, descriptor, "{SUBVIEW_TYPE_sessions}");
    if (!set) return;
    rows.reserve(set->entries.size());
    for (const session& s : set->entries) {
        if (s.hits.empty()) continue;
        report_row row;
        row_values& v = row.values;
        v.hits = v.page_views = static_cast<uint32_t>(s.hits.size());
        v.visitor_id = static_cast<uint32_t>(s.visitor);
        v.start_time = s.hits.front().time;
        v.end_time = s.hits.back().time;
        // A session with one hit starts and ends at the same time, so its duration is 0.
        v.duration = v.end_time - v.start_time;
        v.has_own_text = true;
        v.own_text = make_session_id(t, s);
        RETURN_IF_ERROR(t);
        v.count = 1;
        totals.hits += v.hits;
        totals.page_views += v.page_views;
        // Slot 1 of further holds the summed durations; code that reads the totals has to use the
        // same index.
        totals.further[1] += v.duration;
        rows.push_back(std::move(row));
    }
}

void collect_session_table_rows(thread_struct* t, page_descriptor* descriptor, const char* type,
                                std::vector<report_row>& rows, report_totals& totals) {
    if (std::strcmp(type, "entry_pages") == 0 || std::strcmp(type, "exit_pages") == 0) {
        entry_exit_page_rows(t, descriptor, rows, totals, std::strcmp(type, "entry_pages") == 0);
    } else if (std::strcmp(type, "time_per_page") == 0) {
        time_per_page_rows(t, descriptor, rows, totals);
    } else if (std::strcmp(type, "sessions") == 0) {
        session_rows(t, descriptor, rows, totals);
    } else {
        // An unknown type raises an internal error, so a new session table needs its own branch
        // here.
        return RAISE_INTERNAL(t);
    }
    RETURN_IF_ERROR(t);
}

void write_clickstream(thread_struct* t) {
    const session_set* set = cached_sessions(t);
    if (!set || set->entries.size() != 1) return;
    const session& only = set->entries.front();
    const int32_t field = session_page_field(t);
    add_to_cgi(t, "<p><center>\n<table border=\"0\">\n");
    RETURN_IF_ERROR(t);
    start_table_row(t);
    RETURN_IF_ERROR(t);
    for (const char* heading : {"{SESSION_CLICKSTREAM_DATETIME_HEADING}\n", "{SESSION_CLICKSTREAM_PAGE_HEADING}\n"}) {
        const sstring text = expand_markup_string(t, sstring(heading));
        RETURN_IF_ERROR(t);
        clickstream_cell(t, 0.875, true, text.text(), nullptr);
        RETURN_IF_ERROR(t);
    }
    end_table_row(t);
    RETURN_IF_ERROR(t);
    for (const session_hit& hit : only.hits) {
        start_table_row(t);
        RETURN_IF_ERROR(t);
        const sstring when = sstring(seconds_to_date_time_string(t, hit.time)) + "&nbsp;&nbsp;\n";
        clickstream_cell(t, 0.98, false, when.text(), nullptr);
        RETURN_IF_ERROR(t);
        const char* text = item_text(t, field, hit.page);
        RETURN_IF_ERROR(t);
        sstring page = item_display_name(t, field, text ? text : "");
        RETURN_IF_ERROR(t);
        // The suffix is cut from the finished display name, and only here, so a page may read
        // differently in the time-per-page rows.
        cut_default_page_suffix(page);
        clickstream_cell(t, 0.98, false, nullptr, &page);
        RETURN_IF_ERROR(t);
        end_table_row(t);
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</table></center>\n");
}
