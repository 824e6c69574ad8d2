// The value block of a report row: copying totals into it and clearing it.
#include "report_parts/report_row.h"

void copy_report_totals(row_values& destination, const report_totals& source) {
    destination.hits = source.hits;
    destination.page_views = source.page_views;
    destination.bytes = source.bytes;
    destination.visitors = source.visitors;
    destination.visitor_id = source.further[0];
    destination.duration = source.further[1];
    destination.start_time = source.further[2];
    destination.end_time = source.further[3];
}

void copy_report_totals(report_totals& destination, const report_totals& source) { destination = source; }

void clear_row_values(row_values& values) {
    values.hits = 0;
    values.page_views = 0;
    values.bytes = 0;
    values.visitors = 0;
    values.duration = 0;
    values.divisor = 0;
    for (uint8_t& flag : values.flags) flag = 0;
    values.has_own_text = false;
    values.own_text = sstring();
    values.count = 0;
}

void init_row_values(row_values& values, uint32_t hits, uint32_t page_views, double bytes, uint32_t visitors) {
    clear_row_values(values);
    values.hits = hits;
    values.page_views = page_views;
    values.bytes = bytes;
    values.visitors = visitors;
}
