// What the log entry calls of the log filters and of the derived log fields: each rule lives
// with its own subsystem part; the entry only decides when it runs.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "database/filter_outcome.h"

struct thread_struct;
struct log_entry;

// Runs filter number index of the log filters (or, with parsing, of the log parsing filters) on
// the entry: accepted, rejected, on with the next filter, or a jump to another filter of the
// list. Errors are raised on the context.
// Seam: tests run one filter on its own.
filter_outcome run_log_filter(thread_struct* t, log_entry& entry, int32_t index, bool parsing);

// Computes the value of derived log field n, whose role (config/derived_fields.h
// log_field_role) is role, and stores it in the entry.
void derive_log_field(thread_struct* t, log_entry& entry, int32_t n, int role);

// Starts loading what the country rule reads for the host (the task's map of networks and the
// thread's slot of the address), so that the rule, run a few fields later for the same line,
// finds it in the cache. Nothing for a host that is not a plain IPv4 address.
void prefetch_country(thread_struct* t, std::string_view host);

// Closes the country database once no line is read any more: its 2 MB mapping would otherwise
// stand beside the final merges, the build's peak. A later lookup opens it again.
void close_country_database(thread_struct* t);

// Takes the query of a screen-information request from the page (or from the "cs-uri-query"
// field) into the entry's screen_info; run for every entry before its log filters.
void extract_screen_info_query(thread_struct* t, log_entry& entry);
// Turns the entry's screen_info into the screen dimensions and screen depth values.
void derive_screen_info(thread_struct* t, log_entry& entry);

// Stores a derived value into field n of the entry, telling it on the parsing output. plain:
// the caller knows the value holds no '%' (post-processing then does not search it).
void store_derived_value(thread_struct* t, log_entry& entry, int32_t n, std::string_view value, bool plain = false);

// What a user agent tells: browser, version, operating system and the one-line summary
// ("Internet Explorer 6.0 (Windows XP)"). Turns '+' into blanks in the text (and "Java1.3"
// into "Java 1.3"). Today's browsers and systems are named by the built-in agent tables.
struct agent_summary {
    std::string browser = "unknown", version = "unknown", os = "unknown/spider", summary;
};
agent_summary derive_web_browser_and_os(thread_struct* t, std::string& text);
