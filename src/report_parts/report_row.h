// One row of a report table: the item it stands for and its value block (the measures, the
// further counters of the totals, the work fields of the collectors and an optional own label).
// Collected and sorted by the field tables, written by the table, row and summary-row writers.
#pragma once
#include <cstdint>

#include "core/sstring.h"
#include "database/services.h"

struct row_values {
    uint32_t hits = 0;        // the time-per-page table keeps the average time here
    uint32_t page_views = 0;
    double bytes = 0;         // the time-per-page table keeps the total time here
    uint32_t visitors = 0;    // entry and exit pages and the sessions list keep session counts here
    // The further counters of report_totals, in order; the sessions list keeps a session's
    // visitor item, duration, start and end time (seconds since 1970) in them.
    uint32_t visitor_id = 0;
    uint32_t duration = 0;
    uint32_t start_time = 0;
    uint32_t end_time = 0;
    uint8_t flags[3] = {};
    bool has_own_text = false;  // a computed row labelled by its own text, not by an item
    sstring own_text;
    int32_t count = 0;        // work counter of the computed collectors
};

struct report_row {
    int32_t item = 0;  // item number in the table's field; 0 for a computed row
    row_values values;
};

// The largest measures among a table's rows; hits, page views and visitors start at 1 so that
// bar lengths never divide by zero.
struct column_maxima {
    uint32_t hits = 1;
    uint32_t page_views = 1;
    double bytes = 0;
    uint32_t visitors = 1;
};

// Copies the four measures and the four further counters.
void copy_report_totals(row_values& destination, const report_totals& source);
