// The sessions summary: visitors, sessions, days, averages, repeat visits and durations.
#include <cstdint>
#include <string>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/temp_string.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "report_pages/report_elements.h"
#include "report_pages/session_reports.h"
#include "report_pages/visitor_sessions.h"

namespace {

// The days from the first to the last day with data under the descriptor; 1 without a date/time
// field or data.
int64_t days_covered(thread_struct* t, page_descriptor* descriptor) {
    if (t->globals->special_field_indices[special_field::date_time] < 0) return 1;
    int64_t earliest = no_earliest_day, latest = no_latest_day;
    const bool found = find_data_days(t, descriptor, earliest, latest);
    RETURN_IF_ERROR(t, 1);
    if (!found) return 1;
    // Both end days count, so 1 is added to the whole-day difference: data within one day gives 0
    // + 1 = 1, and a latest day two days after the earliest gives 3.
    const int64_t days = (latest - earliest) / seconds_per_day + 1;
    // The result must stay at least 1 because the summary divides the session count by it as an
    // integer.
    return days > 0 ? days : 1;
}

// Two decimals, or "-" when there is nothing to divide by.
sstring quotient_text(thread_struct* t, double numerator, double denominator) {
    // This covers the empty session set: with 0 sessions the averages read "-" instead of dividing
    // by zero.
    if (denominator <= 0) return sstring("-");
    return sstring(double_to_temp(t, numerator / denominator));
}

}  // namespace

// Each step that can raise an error is checked before the next one runs, and the figures are
// complete before the table's first tag is written, so a failure while computing leaves no
// half-written table.
void write_sessions_summary(thread_struct* t, page_descriptor* descriptor) {
    const bool started = start_session_view(t, descriptor, "{SUBVIEW_TYPE_sessions_summary}");
    RETURN_IF_ERROR(t);
    if (!started) return;
    // The check comes before the session set is fetched; a true result ends the report with the
    // view already started but no table in it.
    const bool over = check_session_memory(t, true);
    RETURN_IF_ERROR(t);
    if (over) return;
    const int64_t days = days_covered(t, descriptor);
    RETURN_IF_ERROR(t);
    const session_set* set = cached_sessions(t);
    // A null set counts as an internal error, unlike a set with no entries, which is still
    // summarised with zeros and "-".
    if (!set) return RAISE_INTERNAL(t);

    const auto sessions = static_cast<int64_t>(set->entries.size());
    const auto integer = [t](int64_t n) { return format_integer(t, n); };
    // The cast drops the fraction: a total of 100 over 3 sessions is formatted as 33.
    const sstring duration_average =
        sessions > 0 ? format_duration_words(t, static_cast<uint64_t>(set->total_duration / static_cast<double>(sessions)), false)
                     : sstring("-");
    RETURN_IF_ERROR(t);
    const sstring duration_sum = format_duration_words(t, static_cast<uint64_t>(set->total_duration), false);
    RETURN_IF_ERROR(t);
    struct figure {
        const char* label;
        sstring value;
        bool shown = true;
    };
    // Sessions per day is an integer division, so 10 sessions over 4 days show 2, while the
    // per-session averages keep their decimals. Sessions by repeat visitors come from subtraction,
    // as a one-session visitor accounts for exactly one session: 10 sessions with 4 such visitors
    // leave 6.
    const figure figures[] = {
        {"{TOTAL_UNIQUE_HOSTS_LABEL}", integer(set->visitors)},
        {"{TOTAL_SESSION_PAGE_VIEWS_LABEL}", integer(static_cast<int64_t>(set->page_views))},
        {"{TOTAL_SESSIONS_LABEL}", integer(sessions)},
        {"{OVERVIEW_TOTAL_DAYS_COVERED}", integer(days)},
        {"{AVERAGE_SESSIONS_PER_DAY_LABEL}", integer(sessions / days)},
        {"{AVERAGE_PAGE_VIEWS_PER_SESSION_LABEL}", quotient_text(t, set->page_views, static_cast<double>(sessions))},
        {"{REPEAT_VISITORS_LABEL}", integer(set->repeat_visitors)},
        {"{SESSIONS_BY_REPEAT_VISITORS}", integer(sessions - set->one_session)},
        {"{SINGLE_VISITORS_LABEL}", integer(set->one_session)},
        {"{TWO_TIME_VISITORS_LABEL}", integer(set->two_sessions)},
        {"{THREE_TIME_VISITORS_LABEL}", integer(set->three_sessions)},
        {"{FOUR_TIME_VISITORS_LABEL}", integer(set->four_sessions)},
        {"{FIVE_TIME_VISITORS_LABEL}", integer(set->five_sessions)},
        {"{MORE_TIME_VISITORS_LABEL}", integer(set->six_or_more_sessions)},
        {"{AVERAGE_VISITORS_LABEL}", sstring(double_to_temp(t, set->average_sessions))},
        {"{MEDIAN_VISITORS_LABEL}", sstring(double_to_temp(t, set->median_sessions))},
        {"{AVERAGE_HITS_PER_SESSION_LABEL}", quotient_text(t, set->total_hits, static_cast<double>(sessions)),
         t->config->count_hits},
        {"{AVERAGE_SESSION_DURATION_LABEL}", duration_average},
        {"{SUM_OF_SESSION_DURATIONS_LABEL}", duration_sum},
    };
    // One check covers all the formatting calls in the initialiser above, which cannot return
    // early themselves.
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<center>\n<table border=0>\n");
    RETURN_IF_ERROR(t);
    for (const figure& f : figures) {
        // Only the hits average can be hidden, when the configuration does not count hits; the
        // other figures keep the default of true.
        if (!f.shown) continue;
        write_overview_row(t, f.label, f.value.text());
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</table>\n<p>\n</center><p>\n");
}
