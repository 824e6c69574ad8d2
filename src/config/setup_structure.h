// What the setup's structure and naming steps do to a new configuration: the chosen format
// loaded, the visitor-id field for counting visitors and sessions, the totals the format cannot
// count switched off, and the fields counted together for the drills the reports offer.
#pragma once
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;

struct structure_choices {
    bool load_format = true;      // load the chosen format and its description strings first
    sstring syslog_format;        // the syslog server's format a device format is read through
    int32_t database_segments = 0;  // num_database_segments to set; 0 keeps it
    bool day_by_day = false;      // every field counted with the date/time field (calendar, expiry)
    bool broken_links = false;    // pages counted with the server response ("which pages gave 404?")
};

// Leaving the structure step forward: the segments, the chosen format (logproc's
// apply_chosen_log_format), a visitor-id field when visitors or sessions are counted, and
// count_bandwidth and count_visitors off when the format has no size or visitor-id field.
// Raises what loading the format raises.
void apply_structure_step(thread_struct* t, const structure_choices& choices);

// The naming step: the chosen fields cross-referenced (each pair then shares a group), then the
// default views when the configuration has none or still has the default set.
void apply_naming_step(thread_struct* t, const structure_choices& choices);

// Puts the visitor-id database field (FIELD_NAME_visitor id) first when no database field is
// built from a visitor-id log field; the cross-reference groups are kept.
void add_visitor_id_database_field(thread_struct* t);
