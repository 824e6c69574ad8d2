// The filters box of a report page or subview (what the page's report filters show, with the
// links that edit or remove them and the date-range selector), and the row-count links under a
// table (more, fewer, ten, all rows and the exports).
#pragma once
#include <cstdint>

#include "report_pages/services.h"

struct thread_struct;
struct page_descriptor;

void write_filters_box(thread_struct* t, page_descriptor* descriptor, bool subview_box, bool offer_changes);
void write_row_count_link(thread_struct* t, page_descriptor* descriptor, const char* extra_words, const char* label,
                          bool enabled);
