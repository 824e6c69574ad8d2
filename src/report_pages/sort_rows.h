// The sort orders of report tables: by a measure, by text, by number, by weekday, hour, size
// range, session time or date, and the choice of order from a subview's sort key. Every order is
// a total order (equal keys compare equal, a proper prefix goes first), so any comparison sort
// is well defined on it.
#pragma once
#include <cstdint>
#include <vector>

#include "report_parts/report_row.h"

struct thread_struct;
struct subview;

// Sorts the rows of the table of field (computed tables: any field) as the current subview's
// type and sort key ask; an unknown key leaves them in collection order.
void sort_report_rows(thread_struct* t, std::vector<report_row>& rows, int32_t field, const subview* s);

// Measures, largest first.
void sort_rows_by_hits(std::vector<report_row>& rows);
void sort_rows_by_page_views(std::vector<report_row>& rows);
void sort_rows_by_bytes(std::vector<report_row>& rows);
void sort_rows_by_visitors(std::vector<report_row>& rows);
// The second counter (a session's duration) as a signed number, largest first.
void sort_rows_by_duration(std::vector<report_row>& rows);
// The third counter (a session's start time) as a signed number.
void sort_session_rows(std::vector<report_row>& rows);
void sort_session_rows_reverse(std::vector<report_row>& rows);

// By the row's text (its item text in the field, or its own text), upper-cased, byte by byte.
void sort_rows_alphabetically(thread_struct* t, std::vector<report_row>& rows, int32_t field);
void sort_rows_reverse_alphabetically(thread_struct* t, std::vector<report_row>& rows, int32_t field);
// By the leading decimal digits of the row's text (none reads as 0).
void sort_rows_numerically_ascending(thread_struct* t, std::vector<report_row>& rows, int32_t field);
void sort_rows_numerically_descending(thread_struct* t, std::vector<report_row>& rows, int32_t field);
// By the start of a size range ("1k - 10k" starts at 1024 bytes), smallest first.
void sort_rows_by_range(thread_struct* t, std::vector<report_row>& rows, int32_t field);
// Weekday order from first_day_of_week; field -1 reads the rows' own texts. A text naming no
// weekday goes after every weekday.
void sort_rows_by_weekday(thread_struct* t, std::vector<report_row>& rows, int32_t field);
void sort_rows_by_weekday_reverse(thread_struct* t, std::vector<report_row>& rows, int32_t field);
// Hour order of "midnight", "1:00 AM" .. "noon" .. "11:00 PM"; field -1 reads the own texts.
void sort_rows_by_hour(thread_struct* t, std::vector<report_row>& rows, int32_t field);
void sort_rows_by_hour_reverse(thread_struct* t, std::vector<report_row>& rows, int32_t field);
// By the date/time the row's text names (year down to second).
void sort_rows_chronologically(thread_struct* t, std::vector<report_row>& rows, int32_t field);
void sort_rows_reverse_chronologically(thread_struct* t, std::vector<report_row>& rows, int32_t field);

// The keys the orders compare, for one text.
int32_t weekday_sort_index(thread_struct* t, const char* text);
int32_t hour_sort_value(const char* text);
uint64_t range_sort_start(const char* text);
