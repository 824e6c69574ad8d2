// The report font and picture services until that code is built: the vector scaling for real,
// every other operation with a context raising the not-built error.
#include "report_parts/services.h"

#include <cmath>

#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
constexpr const char* subsystem = "Report views, tables and graphics";
}

void normalize_vector3(double& x, double& y, double& z) {
    // hypot keeps tiny and huge components from underflowing or overflowing the length.
    const double length = std::hypot(x, y, z);
    if (length == 0) {
        x = -1;
        y = 0;
        z = 0;
        return;
    }
    x /= length;
    y /= length;
    z /= length;
}

void generate_date_graph(thread_struct* t, page_descriptor* descriptor, int32_t date_time_field,
                         const report_row* rows, int32_t row_count, const char* picture) {
    RAISE_NOT_BUILT(t, "generate_date_graph", subsystem);
}


int32_t generate_pie_charts(thread_struct* t, page_descriptor* descriptor, int32_t field,
                            const std::vector<report_row>& rows, const char* picture) {
    RAISE_NOT_BUILT(t, "generate_pie_charts", subsystem);
    return 0;
}
