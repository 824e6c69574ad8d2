// Table export to the console: the page of the current view is generated with the export buffer
// set, so its tables become comma-separated rows, and only those rows are written out.
#include "config/config_struct.h"
#include "control/view_output.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "report_pages/services.h"

void export_view_table_to_console(thread_struct* t) {
    prepare_offline_view(t);
    RETURN_IF_ERROR(t);

    export_buffer_holder holder(t);
    RETURN_IF_ERROR(t);
    view_statistics_of_all_data(t);
    RETURN_IF_ERROR(t);
    if (subordinate_flag) return;
    debug_output(t, OUTPUT_ALWAYS, std::string_view(holder.buffer->text(), holder.buffer->length()));
}
