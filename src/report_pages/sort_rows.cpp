// Sort orders of report tables. Each order computes one key per row first (item texts are looked
// up once, not once per comparison) and sorts by it; equal keys compare equal.
#include "report_pages/sort_rows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <tuple>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "core/ascii.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "database/services.h"
#include "report_parts/subview.h"

namespace {

// Sorts by a key computed once per row; descending puts the greater keys first.
template <class Key, class MakeKey>
void sort_by_key(std::vector<report_row>& rows, bool descending, MakeKey make_key) {
    // Each key is paired with its row's original index, so the sort moves small pairs and the rows
    // themselves are moved only once, afterwards.
    std::vector<std::pair<Key, size_t>> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) keys.emplace_back(make_key(rows[i]), i);
    // Only the keys are compared, and the stable sort keeps tied rows in their incoming order.
    // Descending swaps the operands instead of reversing the result, so ties keep that order there
    // too: A=5, B=7, C=5 becomes B, A, C.
    std::stable_sort(keys.begin(), keys.end(), [descending](const auto& a, const auto& b) {
        return descending ? b.first < a.first : a.first < b.first;
    });
    std::vector<report_row> sorted;
    sorted.reserve(rows.size());
    // Each index occurs exactly once, so no row is moved from twice; until the assignment below,
    // rows holds only moved-from elements.
    for (const auto& [key, index] : keys) sorted.push_back(std::move(rows[index]));
    rows = std::move(sorted);
}

// The row's text: its item text in the field when it is an item row, else its own label.
std::string row_text(thread_struct* t, const report_row& row, int32_t field) {
    // Item 0 marks a row without an item, and a negative field forces the row's own label even for
    // rows that have one. Callers pass -1 for computed tables for this reason.
    if (row.item != 0 && field >= 0) {
        const char* text = item_text(t, field, row.item);
        return text ? text : "";
    }
    return std::string(row.values.own_text.view());
}

// Item texts come from the thread's temporary pool; a failed lookup reads as the empty text so
// the order stays total, and the error stays raised for the caller.
template <class Key, class MakeKeyFromText>
void sort_by_text_key(thread_struct* t, std::vector<report_row>& rows, int32_t field, bool descending,
                      MakeKeyFromText make_key) {
    // Capturing by reference is fine here because the keys are all made before this call returns.
    sort_by_key<Key>(rows, descending,
                     [&](const report_row& row) { return make_key(row_text(t, row, field)); });
}

// Only a to z change, whatever the locale; other bytes, including those of non-ASCII letters, keep
// their value and sort by it.
std::string upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Reading stops at the first character that is not a digit: "12abc" gives 12, while "abc" and "-5"
// both give 0.
int64_t leading_number(const std::string& text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // The bound guarantees that value * 10 + 9 still fits in an int64_t. Once it is reached,
        // further digits are skipped and the value stays put instead of overflowing.
        if (value < (INT64_MAX - 9) / 10) value = value * 10 + (c - '0');
    }
    return value;
}

using date_key = std::array<int, 6>;

date_key date_sort_key(thread_struct* t, const std::string& text) {
    // The key starts as zeros, so a part the parser leaves unset compares as 0. Arrays compare
    // element by element, so an earlier part outweighs all the later ones.
    date_key key{};
    parse_date_time_string(t, text.c_str(), key[0], key[1], key[2], key[3], key[4], key[5]);
    return key;
}

bool type_is(const subview* s, const char* type) { return s->type == type; }

int32_t special(thread_struct* t, int role) { return t->globals->special_field_indices[role]; }

// Picks the order that counts as chronological for the table at hand. Tables of a field are
// recognised by their field index and computed tables by their type name; whatever matches no
// special case is compared as dates.
void sort_chronologically(thread_struct* t, std::vector<report_row>& rows, int32_t field, const subview* s,
                          bool reverse) {
    const int32_t weekday = special(t, special_field::day_of_week);
    const int32_t hour = special(t, special_field::hour_of_day);
    const bool field_table = s->field_type;
    if ((field_table && field == weekday) || type_is(s, "average_days_of_week") ||
        type_is(s, "days_of_week_computed")) {
        // The branch is also entered by type name alone, and then -1 makes the sort read the rows'
        // own labels instead of looking items up in an unrelated field.
        const int32_t text_field = field_table && field == weekday ? field : -1;
        reverse ? sort_rows_by_weekday_reverse(t, rows, text_field) : sort_rows_by_weekday(t, rows, text_field);
    } else if ((field_table && field == hour) || type_is(s, "average_hours_of_day") ||
               type_is(s, "hours_of_day_computed")) {
        const int32_t text_field = field_table && field == hour ? field : -1;
        reverse ? sort_rows_by_hour_reverse(t, rows, text_field) : sort_rows_by_hour(t, rows, text_field);
    } else if (field_table &&
               (field == special(t, special_field::week_of_year) || field == special(t, special_field::day_of_year))) {
        // Weeks and days of the year compare as numbers, so 10 follows 9, which a comparison of
        // their texts would not give.
        reverse ? sort_rows_numerically_descending(t, rows, field) : sort_rows_numerically_ascending(t, rows, field);
    } else if (type_is(s, "sessions")) {
        // Session rows are ordered by their stored start time, so neither a field nor a text is
        // involved.
        reverse ? sort_session_rows_reverse(rows) : sort_session_rows(rows);
    } else {
        // Computed tables have no field of their own: their rows are labelled by their own texts.
        const int32_t text_field = field_table ? field : -1;
        reverse ? sort_rows_reverse_chronologically(t, rows, text_field)
                : sort_rows_chronologically(t, rows, text_field);
    }
}

}  // namespace

int32_t weekday_sort_index(thread_struct* t, const char* text) {
    int32_t index = -1;
    for (int i = 0; i < 7 && index < 0; ++i) {
        const sstring& name = weekday_name(t, i);
        // The name only has to be a prefix of the text, and the first match ends the loop. Empty
        // names are skipped because a comparison of length 0 would match any text.
        if (!name.empty() && std::strncmp(text, name.text(), static_cast<size_t>(name.length())) == 0) index = i;
    }
    // Not a weekday: after every weekday whatever the first day of the week.
    if (index < 0) return 14;
    // The setting counts from 1 and the names from 0. With first_day_of_week 2, first is 1:
    // indices 1 to 6 stay as they are and index 0 becomes 7, so it moves to the end of the week.
    const int32_t first = t->config->first_day_of_week - 1;
    return index < first ? index + 7 : index;
}

int32_t hour_sort_value(const char* text) {
    const size_t length = std::strlen(text);
    // Midnight and noon come as words and are recognised by their first letter alone, in lower
    // case.
    if (length > 0 && text[0] == 'm') return 0;
    if (length > 0 && text[0] == 'n') return 12;
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : 0; };
    int32_t value = length > 0 ? digit(text[0]) : 0;
    // A colon in second place means a one-digit hour: "1:00 AM" gives 1, while "11:00 PM" reads
    // both digits and gives 11.
    if (length > 1 && text[1] != ':') value = value * 10 + digit(text[1]);
    // The P of PM is at index 5 after a one-digit hour and at index 6 after a two-digit one, so
    // "1:00 PM" becomes 13 and "11:00 PM" becomes 23.
    if ((length > 5 && text[5] == 'P') || (length > 6 && text[6] == 'P')) value += 12;
    return value;
}

uint64_t range_sort_start(const char* text) {
    std::string start(text);
    const size_t dash = start.find('-');
    // One character before the dash is dropped as well, the space in "1k - 10k", which leaves
    // "1k". A leading dash leaves an empty text, and a text without a dash is parsed whole.
    if (dash != std::string::npos) start.resize(dash > 0 ? dash - 1 : 0);
    return parse_byte_size(sstring(std::string_view(start)));
}

void sort_rows_by_hits(std::vector<report_row>& rows) {
    sort_by_key<uint32_t>(rows, true, [](const report_row& row) { return row.values.hits; });
}
void sort_rows_by_page_views(std::vector<report_row>& rows) {
    sort_by_key<uint32_t>(rows, true, [](const report_row& row) { return row.values.page_views; });
}
void sort_rows_by_bytes(std::vector<report_row>& rows) {
    sort_by_key<double>(rows, true, [](const report_row& row) { return row.values.bytes; });
}
void sort_rows_by_visitors(std::vector<report_row>& rows) {
    sort_by_key<uint32_t>(rows, true, [](const report_row& row) { return row.values.visitors; });
}
void sort_rows_by_duration(std::vector<report_row>& rows) {
    // The cast makes the comparison signed, so a duration that is negative as an int32_t goes
    // after zero in this descending order.
    sort_by_key<int32_t>(rows, true, [](const report_row& row) { return static_cast<int32_t>(row.values.duration); });
}
void sort_session_rows(std::vector<report_row>& rows) {
    // Ascending, so the earliest session comes first; sessions that start at the same time keep
    // their incoming order.
    sort_by_key<int32_t>(rows, false,
                         [](const report_row& row) { return static_cast<int32_t>(row.values.start_time); });
}
void sort_session_rows_reverse(std::vector<report_row>& rows) {
    sort_by_key<int32_t>(rows, true, [](const report_row& row) { return static_cast<int32_t>(row.values.start_time); });
}

void sort_rows_alphabetically(thread_struct* t, std::vector<report_row>& rows, int32_t field) {
    // Upper-casing affects only the key, not the label shown: "Apple" and "APPLE" tie and keep
    // their incoming order.
    sort_by_text_key<std::string>(t, rows, field, false, upper_ascii);
}
void sort_rows_reverse_alphabetically(thread_struct* t, std::vector<report_row>& rows, int32_t field) {
    sort_by_text_key<std::string>(t, rows, field, true, upper_ascii);
}
void sort_rows_numerically_ascending(thread_struct* t, std::vector<report_row>& rows, int32_t field) {
    sort_by_text_key<int64_t>(t, rows, field, false, leading_number);
}
void sort_rows_numerically_descending(thread_struct* t, std::vector<report_row>& rows, int32_t field) {
    // Rows without leading digits have the key 0 and so end up last here, but first in the
    // ascending order.
    sort_by_text_key<int64_t>(t, rows, field, true, leading_number);
}
void sort_rows_by_range(thread_struct* t, std::vector<report_row>& rows, int32_t field) {
    sort_by_text_key<uint64_t>(t, rows, field, false,
                               [](const std::string& text) { return range_sort_start(text.c_str()); });
}
void sort_rows_by_weekday(thread_struct* t, std::vector<report_row>& rows, int32_t field) {
    sort_by_text_key<int32_t>(t, rows, field, false,
                              [t](const std::string& text) { return weekday_sort_index(t, text.c_str()); });
}
void sort_rows_by_weekday_reverse(thread_struct* t, std::vector<report_row>& rows, int32_t field) {
    // Texts that name no weekday carry the highest index, so this direction puts them first.
    sort_by_text_key<int32_t>(t, rows, field, true,
                              [t](const std::string& text) { return weekday_sort_index(t, text.c_str()); });
}
void sort_rows_by_hour(thread_struct* t, std::vector<report_row>& rows, int32_t field) {
    sort_by_text_key<int32_t>(t, rows, field, false,
                              [](const std::string& text) { return hour_sort_value(text.c_str()); });
}
void sort_rows_by_hour_reverse(thread_struct* t, std::vector<report_row>& rows, int32_t field) {
    sort_by_text_key<int32_t>(t, rows, field, true,
                              [](const std::string& text) { return hour_sort_value(text.c_str()); });
}
void sort_rows_chronologically(thread_struct* t, std::vector<report_row>& rows, int32_t field) {
    // Each text is parsed once, when its key is made; the sort itself then compares only integers.
    sort_by_text_key<date_key>(t, rows, field, false,
                               [t](const std::string& text) { return date_sort_key(t, text); });
}
void sort_rows_reverse_chronologically(thread_struct* t, std::vector<report_row>& rows, int32_t field) {
    sort_by_text_key<date_key>(t, rows, field, true, [t](const std::string& text) { return date_sort_key(t, text); });
}

// The order of the tests matters: entry and exit pages, and then the size-range field, are settled
// before the sort key is looked at, so their tables ignore it.
void sort_report_rows(thread_struct* t, std::vector<report_row>& rows, int32_t field, const subview* s) {
    const sstring& key = s->sortBy;
    const int32_t size_range = special(t, special_field::size_range);
    if (type_is(s, "entry_pages") || type_is(s, "exit_pages")) {
        // These two tables are ranked by visitors whatever the sort key says.
        sort_rows_by_visitors(rows);
    } else if (size_range >= 0 && s->field_type && field == size_range) {
        // The index must be non-negative for this test, so a profile without a size-range field
        // cannot match by accident. The order is smallest range first, even for a reverse key.
        sort_rows_by_range(t, rows, field);
    } else if (key == "entries" || key == "average_time_spent") {
        sort_rows_by_hits(rows);
    } else if (key == "page_views") {
        sort_rows_by_page_views(rows);
    } else if (key == "bandwidth" || key == "total_time_spent") {
        sort_rows_by_bytes(rows);
    } else if (key == "visitors") {
        sort_rows_by_visitors(rows);
    } else if (key == "alphabetically") {
        // A table that is not of a field type passes -1, so its rows sort by their own labels; the
        // numeric orders below do the same.
        sort_rows_alphabetically(t, rows, s->field_type ? field : -1);
    } else if (key == "reverse_alphabetically") {
        sort_rows_reverse_alphabetically(t, rows, s->field_type ? field : -1);
    } else if (key == "numerically_descending") {
        sort_rows_numerically_descending(t, rows, s->field_type ? field : -1);
    } else if (key == "numerically_ascending") {
        sort_rows_numerically_ascending(t, rows, s->field_type ? field : -1);
    } else if (key == "duration") {
        sort_rows_by_duration(rows);
    } else if (key == "chronologically" || key == "chronological") {
        // The field is passed unchanged here, because the chronological sort decides for itself
        // whether the table's field or the rows' labels apply.
        sort_chronologically(t, rows, field, s, false);
    } else if (key == "reverse_chronologically" || key == "reverse_chronological") {
        sort_chronologically(t, rows, field, s, true);
    }
}
