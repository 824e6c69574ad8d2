// The value block of a report row: copying totals into it.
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
