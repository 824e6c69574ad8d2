// The report-filter language: limit tokens separated by ',' read into a page descriptor, field
// by field, with named limits ("singlefilter:", "matches:", "regexp:") and the date words
// ("daterange:", "recentdays:", "yesterday", "lastmonth") that act on the date/time field.
#include "config/report_filters.h"

#include <ctime>
#include <string>

#include "config/derived_fields.h"
#include "config/field_lookup.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "platform/clock.h"

namespace {

// Indexed by tm_mon, so 0 is Jan and 11 is Dec. The "lastmonth" item text is built from these
// fixed English names, whatever the process locale.
constexpr const char* month_abbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Sets a field to its root item (root) or to its item in the configuration's root page
// descriptor.
void set_field_to_current_item(thread_struct* t, page_descriptor* descriptor, int32_t field, bool root) {
    // The error check comes before the item is used, so a failed lookup leaves the field's limit
    // in the descriptor as it was.
    const int32_t item = current_field_item(t, field, root);
    RETURN_IF_ERROR(t);
    set_page_descriptor_limit(descriptor, field, init_field_limit_item(t, field, item));
    RETURN_IF_ERROR(t);
}

void set_field_from_text(thread_struct* t, page_descriptor* descriptor, int32_t field, const std::string& text) {
    set_page_descriptor_limit(descriptor, field, parse_field_limit(t, field, text.c_str()));
    RETURN_IF_ERROR(t);
}

// The date words need a date/time database field; -1 when the configuration has none.
int32_t date_time_field_or_raise(thread_struct* t, const std::string& token) {
    const int32_t field = t->globals->special_field_indices[special_field::date_time];
    // Raising does not leave the function: the negative index is still returned, so callers check
    // the error before using it as a field.
    if (field < 0) RAISE(t, "{ERROR_NO_DATE_TIME_FIELD}", token);
    return field;
}

// The item text of the day that holds the moment (local time).
std::string day_item_text(int64_t seconds) { return format_local_time(seconds, "%d/%b/%Y __:__:__"); }

// "*N" for the text's item of the field, or "" when the text is no item.
std::string item_entry_if_exists(thread_struct* t, int32_t field, const std::string& text) {
    // The number is asked for only once the text is known to be an item. An empty result can mean
    // "no such item" or an error, so callers test the error first and emptiness second.
    const bool exists = item_exists(t, field, text.c_str());
    RETURN_IF_ERROR(t, std::string());
    if (!exists) return std::string();
    const int32_t item = item_number(t, field, text.c_str());
    RETURN_IF_ERROR(t, std::string());
    return "*" + std::to_string(item);
}

// "recentdays:N": the days from the current one back, those that are items of the field.
void apply_recent_days(thread_struct* t, page_descriptor* descriptor, int32_t field, const std::string& token) {
    // 11 is the length of "recentdays:". Text that is not a number reads as 0 and is refused below
    // together with zero and negative counts.
    const int64_t days = std::atoll(token.c_str() + 11);
    if (days < 1) {
        RAISE(t, "{ERROR_RECENTDAYS_INVALID}");
        return;
    }
    std::string list;
    int64_t moment = activity_time.load();
    // Days before 1970 hold no data, so a huge N stops there.
    for (int64_t k = 1; k <= days && moment >= 0; ++k, moment -= 86400) {
        // The first turn tests the current day itself, so "recentdays:3" covers today and the two
        // days before it. A day without an item is skipped rather than refused; the request fails
        // only when no day at all has one.
        const std::string entry = item_entry_if_exists(t, field, day_item_text(moment));
        RETURN_IF_ERROR(t);
        if (entry.empty()) continue;
        list += entry;
        if (k < days) list += ';';
    }
    if (list.empty()) {
        RAISE(t, "{ERROR_RECENTDAYS_NO_MATCHES}", days);
        return;
    }
    set_field_from_text(t, descriptor, field, list);
}

// One day is tested, 86400 seconds back, and its absence is an error. The message is the one
// "recentdays:" uses, with a count of 1.
void apply_yesterday(thread_struct* t, page_descriptor* descriptor, int32_t field) {
    const std::string entry = item_entry_if_exists(t, field, day_item_text(activity_time.load() - 86400));
    RETURN_IF_ERROR(t);
    if (entry.empty()) {
        RAISE(t, "{ERROR_RECENTDAYS_NO_MATCHES}", "1");
        return;
    }
    set_field_from_text(t, descriptor, field, entry);
}

void apply_last_month(thread_struct* t, page_descriptor* descriptor, int32_t field) {
    std::tm parts{};
    local_time_parts(activity_time.load(), parts);
    // tm_mon counts from 0, so in January this gives -1, which wraps to December of the year
    // before: January 2024 yields month 11 and year 2023, hence "__/Dec/2023 __:__:__".
    int month = parts.tm_mon - 1;
    int year = parts.tm_year + 1900;
    if (month < 0) {
        month = 11;
        --year;
    }
    // Underscores stand in the day's place as well as the time's, so the text names the item of
    // the whole month, where day_item_text keeps the day.
    const std::string text = std::string("__/") + month_abbreviations[month] + "/" + std::to_string(year) + " __:__:__";
    const std::string entry = item_entry_if_exists(t, field, text);
    RETURN_IF_ERROR(t);
    if (entry.empty()) {
        RAISE(t, "{ERROR_LASTMONTH_MATCHES}", "1");
        return;
    }
    set_field_from_text(t, descriptor, field, entry);
}

// A token naming its field: prefix, field name, ':', limit text. The field's number, or -1
// after raising.
int32_t named_field(thread_struct* t, const std::string& token, const char* format_error, std::string& limit_text) {
    // The token must contain a ':', which every caller's prefix test ensures. In
    // "singlefilter:F:*5" the name is "F" and the limit "*5"; colons after the second one stay in
    // the limit text. limit_text is written only on success.
    const size_t first = token.find(':');
    const size_t second = token.find(':', first + 1);
    if (second == std::string::npos) {
        RAISE(t, format_error, token);
        return -1;
    }
    const std::string name = token.substr(first + 1, second - first - 1);
    const int32_t field = find_database_field_index(t, name.c_str());
    RETURN_IF_ERROR(t, -1);
    if (field < 0) {
        RAISE(t, "{ERROR_UNKNOWN_FILTER_FIELD}", name);
        return -1;
    }
    limit_text = token.substr(second + 1);
    return field;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Fields first get their default limits, then tokens are applied from left to right, so a later
// token for the same field replaces an earlier one. An error stops the work at once, and limits
// already set stay in the descriptor.
void parse_report_filters(thread_struct* t, page_descriptor* descriptor, const char* filter_text) {
    std::string text(filter_text);
    // The marker is 11 characters and its replacement 9, so the search resumes just past the
    // inserted text.
    for (size_t at = text.find("((default))"); at != std::string::npos; at = text.find("((default))", at + 9))
        text.replace(at, 11, "{default}");

    const int32_t count = num_database_fields(t->globals);
    // The word has to be looked for ahead of the token loop, because the reset below would already
    // have overwritten the limits it is meant to keep.
    const bool incremental =
        text.find("incremental,") != std::string::npos || text.find(",incremental") != std::string::npos;
    if (!incremental)
        for (int32_t field = 0; field < count; ++field) {
            set_field_to_current_item(t, descriptor, field, true);
            RETURN_IF_ERROR(t);
        }

    // These words count only as the entire text. The second pass replaces the root items just set
    // with those of the configuration's root page descriptor.
    if (text == "allroots" || text == "nofilters") {
        for (int32_t field = 0; field < count; ++field) {
            set_field_to_current_item(t, descriptor, field, false);
            RETURN_IF_ERROR(t);
        }
        return;
    }

    std::string rest = text;
    // The index is also the field number for tokens that name no field: in "*3,*7" field 0 gets
    // "*3" and field 1 gets "*7". Each turn uses up a token and a position, including turns for
    // "incremental" and the date words. Tokens left when the index reaches the field count are not
    // read.
    for (int32_t a = 0; a < count && !rest.empty(); ++a) {
        std::string token;
        const size_t comma = rest.find(',');
        // The swap leaves the remainder empty, which ends the loop after this last token. As every
        // comma splits, a limit text cannot contain one.
        if (comma == std::string::npos) {
            token.swap(rest);
        } else {
            token = rest.substr(0, comma);
            rest.erase(0, comma + 1);
        }

        std::string limit_text;
        if (token == "incremental") {
            // only keeps the existing limits (step above)
        } else if (starts_with(token, "singlefilter:") || starts_with(token, "singlelimit:")) {
            const int32_t field = named_field(t, token, "{ERROR_PAGE_DESCRIPTOR_FORMAT}", limit_text);
            RETURN_IF_ERROR(t);
            set_field_from_text(t, descriptor, field, limit_text);
            RETURN_IF_ERROR(t);
            // Positions continue from the named field: after a token naming field 4, the next
            // token without a name applies to field 5.
            a = field;
        } else if (starts_with(token, "daterange:")) {
            const int32_t field = date_time_field_or_raise(t, token);
            RETURN_IF_ERROR(t);
            // The whole token is passed on, prefix included, since the limit parser needs to see
            // that it is a date range.
            set_field_from_text(t, descriptor, field, token);
            RETURN_IF_ERROR(t);
        } else if (starts_with(token, "matches:") || starts_with(token, "regexp:")) {
            const bool wildcard = starts_with(token, "matches:");
            const int32_t field = named_field(
                t, token, wildcard ? "{ERROR_FILTER_FORMAT}" : "{ERROR_REGEXP_FILTER_FORMAT}", limit_text);
            RETURN_IF_ERROR(t);
            // named_field cut the prefix off, so it is put back without the field name:
            // "matches:F:abc*" becomes "matches:abc*". The parentheses matter, as '+' would
            // otherwise join the limit text to "regexp:" alone.
            set_field_from_text(t, descriptor, field, (wildcard ? "matches:" : "regexp:") + limit_text);
            RETURN_IF_ERROR(t);
            a = field;
        } else if (starts_with(token, "recentdays:") || token == "yesterday" || token == "lastmonth") {
            const int32_t field = date_time_field_or_raise(t, token);
            RETURN_IF_ERROR(t);
            if (token == "yesterday")
                apply_yesterday(t, descriptor, field);
            else if (token == "lastmonth")
                apply_last_month(t, descriptor, field);
            else
                apply_recent_days(t, descriptor, field, token);
            RETURN_IF_ERROR(t);
        } else if (token == "root" || token == "nofilter") {
            set_field_to_current_item(t, descriptor, a, true);
            RETURN_IF_ERROR(t);
        } else {
            // Here the visitor field accepts nothing but "*1". The index is never negative, so a
            // configuration without that field, if marked by -1, does not trigger the check.
            if (a == t->globals->special_field_indices[special_field::visitor_id] && token != "*1") {
                RAISE(t, "{ERROR_VISITOR_ID_FILTER}", token);
                return;
            }
            set_page_descriptor_limit_text(t, descriptor, a, token.c_str());
            RETURN_IF_ERROR(t);
        }
    }
}
