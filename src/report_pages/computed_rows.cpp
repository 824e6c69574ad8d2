// The report tables without a database field of their own: weekday and hour rows summed over
// the date/time items, their averaged forms, the rows of the search-phrase words, and the walk
// over the date/time items that also finds the first and last day with data.
#include "report_pages/report_elements.h"

#include <map>
#include <memory>
#include <string>

#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "control/progress_bar.h"
#include "control/view_output.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/field_limit.h"
#include "database/item_tables.h"
#include "database/page_descriptor.h"
#include "report_parts/generate_html_row.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"

namespace {

using descriptor_ptr = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;

// The owner calls free_page_descriptor on every way out, so the early returns of RETURN_IF_ERROR
// do not leak the descriptors made below.
descriptor_ptr owned(page_descriptor* descriptor) { return descriptor_ptr(descriptor, free_page_descriptor); }

// The index is negative when the database has no date/time field; walk_date_items tests for that
// before it reads a limit.
int32_t date_time_field(thread_struct* t) { return t->globals->special_field_indices[special_field::date_time]; }

// An hour row names the span from its slot to the next one, so hour_label is also asked for slot +
// 1, up to 24.
sstring slot_label(thread_struct* t, bool weekday, int slot) {
    if (weekday) return weekday_name(t, slot);
    std::string label(hour_label(t, slot).view());
    label += " - ";
    label += hour_label(t, slot + 1).view();
    return sstring(std::string_view(label));
}

// Filling starts at rows.size(), so a list that already has its 7 or 24 rows gets nothing more.
// walk_date_items depends on this, because it calls here at each level of its recursion. Starting
// from an empty list, the index of a row equals its slot number.
void append_slot_rows(thread_struct* t, std::vector<report_row>& rows, bool weekday) {
    const size_t wanted = weekday ? 7 : 24;
    for (size_t slot = rows.size(); slot < wanted; ++slot) {
        report_row row;
        row.values.has_own_text = true;
        row.values.own_text = slot_label(t, weekday, static_cast<int>(slot));
        RETURN_IF_ERROR(t);
        rows.push_back(std::move(row));
    }
}

// The row a date/time item belongs to: its weekday or its hour; anything out of range goes to 0.
int slot_of_item(thread_struct* t, const char* text, bool weekday) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    parse_date_time_string(t, text, year, month, day, hour, minute, second);
    const int slot = weekday ? day_of_week(day, month, year) : hour;
    // The result indexes both the rows and the period counts without another check, so it has to
    // stay within 0 to 6 or 0 to 23.
    return slot < 0 || slot > (weekday ? 6 : 23) ? 0 : slot;
}

// Whether the view being written shows this one element only (then long counts show progress).
bool single_element_view(thread_struct* t) {
    const view* v = current_view(t);
    return v && v->subviews.size() == 1;
}

}  // namespace

// Narrows the date/time limit step by step until an item covers no more than a day (weekday) or an
// hour, then handles that item. With rows given, its tally is added to the row of its slot; with
// rows null, it only widens earliest and latest. For hour rows a day item is still too coarse, so
// it is split into the items under it. The pointers other than the descriptor may be null.
void walk_date_items(thread_struct* t, page_descriptor* descriptor, std::vector<report_row>* rows,
                     report_totals* totals, bool weekday, bool ignore, uint32_t* period_counts,
                     const char* ignore_prefix, bool* ignored, int64_t* earliest, int64_t* latest, int32_t depth) {
    if (rows) {
        append_slot_rows(t, *rows, weekday);
        RETURN_IF_ERROR(t);
    }
    const int32_t field = date_time_field(t);
    // Without the field the rows made above stay in the list, with nothing added to them.
    if (field < 0) return;
    field_limit* limit = page_descriptor_limit(descriptor, field);
    const int32_t item = limit_common_item(limit);
    RETURN_IF_ERROR(t);
    // An item number of zero or less gives an empty text. The size test below does not accept that
    // as a final item, so the walk goes on to the items under the limit.
    const sstring text = item > 0 ? sstring(item_text(t, field, item)) : sstring();
    RETURN_IF_ERROR(t);

    // This stands before the tally, so the period left out of an average adds neither to the sums
    // nor to the period count that later divides them. Returning also keeps the walk out of the
    // items below it.
    if (rows && ignore && ignore_prefix && text_starts_with(text.text(), ignore_prefix)) {
        if (ignored) *ignored = true;
        return;
    }

    const int64_t unit = weekday ? seconds_per_day : seconds_per_hour;
    // A day item covers 86400 seconds: weekday rows take it whole, while hour rows, with a unit of
    // 3600, have to descend further.
    if (!text.empty() && date_time_bucket_seconds(text.text()) <= unit) {
        if (rows) {
            const report_totals value = tally_hits(t, descriptor);
            RETURN_IF_ERROR(t);
            const int slot = slot_of_item(t, text.text(), weekday);
            row_values& row = (*rows)[static_cast<size_t>(slot)].values;
            row.hits += value.hits;
            row.page_views += value.page_views;
            // The whole byte count: cutting it to 32 bits would make the rows disagree with the total.
            row.bytes += value.bytes;
            // This counts periods, not hits, and becomes the divisor of the average: four Monday
            // items give 4, even if one of them tallies to zero.
            if (period_counts) ++period_counts[slot];
            if (totals) {
                totals->hits += value.hits;
                totals->page_views += value.page_views;
                totals->bytes += value.bytes;
            }
        } else {
            // No artificial date bounds: any day with data counts, before 1971 or after 2028 too.
            const int64_t seconds = date_time_string_to_seconds(t, text.text());
            if (earliest && seconds < *earliest) *earliest = seconds;
            if (latest && seconds > *latest) *latest = seconds;
        }
        return;
    }

    // The copy takes the narrowed limits. The limit that drives the loop belongs to the original
    // descriptor, which therefore must not change until the loop ends.
    descriptor_ptr narrowed = owned(copy_page_descriptor(descriptor));
    for (int32_t sub = first_item_under_limit(limit, depth); sub != 0 && !t->error_flag;
         sub = next_item_under_limit(limit)) {
        field_limit* one = init_field_limit_item(t, field, sub);
        set_page_descriptor_limit(narrowed.get(), field, one);
        RETURN_IF_ERROR(t);
        walk_date_items(t, narrowed.get(), rows, totals, weekday, ignore, period_counts, ignore_prefix, ignored,
                        earliest, latest, depth + 1);
    }
    RETURN_IF_ERROR(t);
}

// Asking for weekday items stops the walk at whole days, so hours are not visited. False means no
// data or an error; callers check the error flag to tell the two apart.
bool find_data_days(thread_struct* t, page_descriptor* descriptor, int64_t& earliest, int64_t& latest) {
    earliest = no_earliest_day;
    latest = no_latest_day;
    walk_date_items(t, descriptor, nullptr, nullptr, true, false, nullptr, nullptr, nullptr, &earliest, &latest, 1);
    RETURN_IF_ERROR(t, false);
    return latest != no_latest_day;
}

// Walks twice: first over the unfiltered database to find its latest period, then over the page's
// descriptor to fill the rows. A page filtered to an earlier month therefore loses no period from
// its average. If the database has no dated data, nothing is left out.
void collect_weekday_hour_rows(thread_struct* t, page_descriptor* descriptor, std::vector<report_row>& rows,
                               report_totals& totals, bool weekday, bool average) {
    // The last day or hour with data in the whole database, which an average leaves out.
    int64_t earliest = no_earliest_day, latest = no_latest_day;
    {
        descriptor_ptr everything = owned(init_page_descriptor(t));
        RETURN_IF_ERROR(t);
        walk_date_items(t, everything.get(), nullptr, nullptr, weekday, false, nullptr, nullptr, nullptr, &earliest,
                        &latest, 1);
        RETURN_IF_ERROR(t);
    }
    const bool have_data = latest != no_latest_day;
    sstring prefix;
    if (have_data) {
        const std::string last(seconds_to_date_time_string(t, latest));
        // The first 11 characters are the day as dd/Mon/yyyy; 14 add the separator and the two
        // hour digits. The prefix thus matches that one day or hour and whatever lies within it.
        prefix = sstring(std::string_view(last).substr(0, weekday ? 11 : 14));
    }

    // 24 entries serve both kinds of rows; weekday rows use the first seven.
    uint32_t counts[24] = {};
    bool ignored = false;
    walk_date_items(t, descriptor, &rows, &totals, weekday, average && have_data, counts, prefix.text(), &ignored,
                    nullptr, nullptr, 1);
    RETURN_IF_ERROR(t);

    // The note appears only if the second walk really met the period and skipped it.
    if (ignored) {
        set_language_variable(t, "IGNORE_PREFIX", prefix.text());
        set_language_markup_variable(t, "TIMEUNIT", weekday ? "{DAY}" : "{HOUR}");
        add_to_cgi(t, "<center>\n");
        RETURN_IF_ERROR(t);
        start_statistics_font(t, text_type_notes);
        RETURN_IF_ERROR(t);
        output_translated(t, "{IGNORING_FOR_AVERAGING}");
        RETURN_IF_ERROR(t);
        end_statistics_font(t, text_type_notes);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</center>\n");
        RETURN_IF_ERROR(t);
    }

    if (!average) return;
    // The totals are rebuilt from the averaged rows, so the total agrees with the column above it
    // and not with the plain sums.
    totals.hits = totals.page_views = totals.visitors = 0;
    totals.bytes = 0;
    const int slots = weekday ? 7 : 24;
    for (int slot = 0; slot < slots; ++slot) {
        // A slot without periods is skipped, which avoids a division by zero and leaves its label
        // without a count. Other labels show their divisor, as in "Monday (4)".
        if (counts[slot] == 0) continue;
        row_values& row = rows[static_cast<size_t>(slot)].values;
        row.hits /= counts[slot];
        row.page_views /= counts[slot];
        row.bytes /= counts[slot];
        std::string label(row.own_text.view());
        label += " (" + std::to_string(counts[slot]) + ")";
        row.own_text = sstring(std::string_view(label));
        totals.hits += row.hits;
        totals.page_views += row.page_views;
        totals.bytes += row.bytes;
    }
}

// Tallies each phrase that passes the filters and credits the full result to each of its words. A
// phrase "red shoes" with 5 hits gives 5 to "red", 5 to "shoes" and 10 to the totals, so the
// totals match the sum of the rows, not the number of searches.
void emit_search_terms_table(thread_struct* t, page_descriptor* descriptor, std::vector<report_row>& rows,
                             report_totals& totals) {
    const int32_t field = t->globals->special_field_indices[special_field::search_phrase];
    if (field < 0) {
        output_translated(t, "{SEARCH_TERMS_NOT_AVAILABLE}.<p>\n");
        RETURN_IF_ERROR(t);
        return;
    }
    const int32_t count = item_count(t, field);
    RETURN_IF_ERROR(t);
    // The flags live in a buffer the tallies below may reuse: keep a copy.
    std::vector<uint8_t> flags;
    {
        const uint8_t* buffer = field_limit_item_flags(page_descriptor_limit(descriptor, field));
        RETURN_IF_ERROR(t);
        // Item numbers run from 0 to count inclusive, hence count + 1 flags.
        flags.assign(buffer, buffer + count + 1);
    }
    int64_t flagged = 0;
    for (uint8_t f : flags) flagged += f ? 1 : 0;

    const bool progress = single_element_view(t) && !t->config->configuration_mode.equals_text("generate_html_files");
    if (progress) {
        const sstring status = expand_markup_string(t, sstring("{MSG_COMPUTING_SEARCH_TERMS}"));
        RETURN_IF_ERROR(t);
        set_progress_status(t, status.text(), static_cast<double>(flagged));
        RETURN_IF_ERROR(t);
    }

    const sstring no_phrase = get_language_variable(t, "NO_SEARCH_PHRASE");
    std::map<std::string, report_totals> words;  // byte order, a proper prefix first
    descriptor_ptr one_phrase = owned(copy_page_descriptor(descriptor));
    int64_t handled = 0;
    for (int32_t item = 0; item <= count; ++item) {
        if (!flags[static_cast<size_t>(item)]) continue;
        if (progress) {
            update_progress(t, static_cast<double>(handled));
            RETURN_IF_ERROR(t);
        }
        ++handled;
        const std::string phrase(item_text(t, field, item));
        RETURN_IF_ERROR(t);
        // No phrase, or one the engine left empty (stored as "(empty)"): no words to count.
        if (phrase == no_phrase.view() || phrase == "(empty)") continue;
        // One copy serves the whole loop: each pass replaces the limit on the phrase field, while
        // the filters on other fields stay in force.
        set_page_descriptor_limit(one_phrase.get(), field, init_field_limit_item(t, field, item));
        RETURN_IF_ERROR(t);
        const report_totals value = tally_hits(t, one_phrase.get());
        RETURN_IF_ERROR(t);
        // Without this test, phrases that have no data under the filters would add word rows full
        // of zeros.
        if (value.hits == 0 && value.page_views == 0 && value.visitors == 0 && value.bytes == 0) continue;
        for (size_t start = 0; start < phrase.size();) {
            size_t end = phrase.find(' ', start);
            if (end == std::string::npos) end = phrase.size();
            // Two spaces in a row give an empty piece, which is passed over. In "red  shoes" the
            // pieces are 0 to 3, the empty 4 to 4, and 5 to 10.
            if (end > start) {
                report_totals& word = words[phrase.substr(start, end - start)];
                word.hits += value.hits;
                word.page_views += value.page_views;
                word.bytes += value.bytes;
                totals.hits += value.hits;
                totals.page_views += value.page_views;
                totals.bytes += value.bytes;
            }
            start = end + 1;
        }
    }
    if (progress) finish_progress(t);

    // Rows are added in the order of the map, one per distinct word. Visitors are not summed per
    // word and so are not set.
    for (const auto& [word, value] : words) {
        report_row row;
        row.values.hits = value.hits;
        row.values.page_views = value.page_views;
        row.values.bytes = value.bytes;
        row.values.has_own_text = true;
        row.values.own_text = sstring(std::string_view(word));
        rows.push_back(std::move(row));
    }
}
