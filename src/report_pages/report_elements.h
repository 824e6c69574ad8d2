// The report elements that the page driver and the row collector call: the computed weekday,
// hour and search-terms rows, the date walk the filters box, overview and calendar share, the
// overview and the calendar.
#pragma once
#include <cstdint>
#include <vector>

#include "report_parts/report_row.h"

struct thread_struct;
struct page_descriptor;

// Fills the empty rows with the 7 weekday rows (weekday) or the 24 hour rows, and the totals;
// averaged tables divide each row by the number of periods counted for it.
void collect_weekday_hour_rows(thread_struct* t, page_descriptor* descriptor, std::vector<report_row>& rows,
                               report_totals& totals, bool weekday, bool average);

// Walks the date/time items under the descriptor. With rows, counts them into the weekday or
// hour rows (skipping items that begin with ignore_prefix when ignore is set); without rows,
// only lowers earliest and raises latest (seconds since 1970) to the data's first and last day.
void walk_date_items(thread_struct* t, page_descriptor* descriptor, std::vector<report_row>* rows,
                     report_totals* totals, bool weekday, bool ignore, uint32_t* period_counts,
                     const char* ignore_prefix, bool* ignored, int64_t* earliest, int64_t* latest, int32_t depth);

// Start values of the earliest and latest day for the walk without rows: a day with data
// always lowers and raises them, whatever its year.
inline constexpr int64_t no_earliest_day = INT64_MAX;
inline constexpr int64_t no_latest_day = INT64_MIN;
// The first and last day with data under the descriptor (seconds since 1970, start of the day);
// false (and the start values) when it holds none.
bool find_data_days(thread_struct* t, page_descriptor* descriptor, int64_t& earliest, int64_t& latest);

// Fills the empty rows with one row per word of the search phrases under the descriptor.
void emit_search_terms_table(thread_struct* t, page_descriptor* descriptor, std::vector<report_row>& rows,
                             report_totals& totals);

// The overview element, and its label/value row (also used by the sessions summary).
void write_overview(thread_struct* t, page_descriptor* descriptor);
void write_overview_row(thread_struct* t, const char* label, const char* value);

// The calendar element.
void write_calendar(thread_struct* t, page_descriptor* descriptor);
