// The summary rows under the data rows of a report table: the remainder row for the rows the
// row limit held back, the averages row and the totals row. HTML only: an exported table has none.
#pragma once
#include <cstdint>

#include "database/services.h"

struct thread_struct;
struct page_descriptor;

enum class summary_kind { remainder, averages, totals };

// The measures of a summary row, summed in 64 bits.
struct summary_values {
    uint64_t hits = 0;
    uint64_t page_views = 0;
    double bytes = 0;
    uint64_t visitors = 0;
    uint64_t duration = 0;
};

// One summary row: the leading cells, the label cell and the value cells of the kind.
// held_back is the number of rows the remainder row stands for; rows is the table's row count.
void write_summary_row(thread_struct* t, page_descriptor* table_descriptor, int32_t field, int64_t held_back,
                       const summary_values& values, const report_totals& table_totals, summary_kind kind,
                       int64_t rows);

// The label of a summary row cut into exactly max_table_item_rows pieces of max_table_item_length
// characters, each followed by "<br>\n", with "..." when text is left; unchanged when not longer.
sstring wrap_summary_label(thread_struct* t, const sstring& label);
