// Derived log fields and special fields: completes a configuration's log fields with the fields
// the log processing computes from others (search phrase, country, hour of day...), and records
// in the task state which log field and which database field plays each special role.
#pragma once
#include <cstdint>

struct thread_struct;

// Places in the task state's `field_type_codes`: first the special log fields, then the derived
// log fields. Each holds a log field number, -1 when the configuration has none.
namespace log_field_role {
inline constexpr int page = 0, url = 1, date_time = 2, date = 3, time = 4, host = 5, visitor_id = 6,
                     server_response = 7, agent = 8, size = 9,
                     query = 10,          // the field named exactly "cs-uri-query"
                     page_fallback = 11,  // the last url field not named as the referrer
                     search_phrase = 12, search_engine = 13, referrer_description = 14,
                     domain_description = 15, country = 16, web_browser = 17, operating_system = 18,
                     spider = 19, size_range = 20, file_type = 21, screen_dimensions = 22,
                     screen_depth = 23, worm = 24, log_filename = 25, hour_of_day = 26, day_of_week = 27,
                     week_of_year = 28, day_of_year = 29;
inline constexpr int count = 30;
}  // namespace log_field_role

// Places in the task state's `special_field_indices`: the database field that holds each special
// log field, -1 when none.
namespace special_field {
inline constexpr int page = 0, date_time = 1, host = 2, server_response = 3, visitor_id = 4, referrer = 5,
                     agent = 6, day_of_week = 7, search_phrase = 8, size_range = 9, day_of_year = 10,
                     week_of_year = 11, domain_description = 12, referrer_description = 13,
                     operating_system = 14, web_browser = 15, hour_of_day = 16;
inline constexpr int count = 17;
}  // namespace special_field

// Runs whenever the log fields change. Adds the derived fields (each found by its name, so an
// existing one is reused and set again), records the special and derived log fields and the
// date/time-computed flag. Reads `log_file_format` and `count_bandwidth` from the working
// settings, copying them first when they are stale. Stops at the first error (an unknown type
// name: "{ERROR_UNKNOWN_LOG_FIELD_TYPE}") and leaves the fields added so far.
void add_derived_log_fields(thread_struct* t);

// Runs whenever the database fields change: records which database field holds each special log
// field (a later field of the same role wins) and whether visitor sessions can be built (date/time,
// page and visitor id all present). Forgets every database field's cached log field number.
void set_special_field_indices(thread_struct* t);
