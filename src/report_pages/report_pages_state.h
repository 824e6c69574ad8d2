// The report pages' own state: the run's picture directories, the page being made and the view
// toggles of the request, and what each thread keeps while it writes a page or an export.
// Held through the task and thread records.
//
// Threads: a report page is made on one thread of its task, so report_pages_state is written
// and read by that thread only; report_pages_thread_state is per thread. No lock.
#pragma once
#include <cstdint>
#include <memory>

#include "core/sstring.h"

class page_buffer;
struct page_descriptor;

struct report_pages_state {
    // The picture directory of the run (built-in pictures, and the report's own pictures unless
    // a graph directory is set) and the run's graph directory (setup_image_directories).
    sstring image_directory, image_url, shared_image_directory;
    sstring graph_directory, graph_url;
    bool image_directories_done = false;
    sstring send_view_config_name, html_output_directory, last_date_graph_path;
    // The static page being written: its file name without ".html", which its pictures' names
    // start with (empty for live pages).
    sstring page_file_prefix;
    std::shared_ptr<page_descriptor> current_page_descriptor;
    // View toggles and sorting asked for by the request.
    sstring show_view_element, hide_view_element, sort_change, last_toggled_session_path;
    // Set by the field tables while an entry-pages or exit-pages table is written: the rows'
    // own texts are then pages.
    bool entry_exit_table = false;
    // The page being shown: its temporary configuration (carried back by the page's "rfcf"
    // fields), the page filters saved while subviews apply their own, and whether the request
    // turned into a database rebuild.
    sstring temp_config_path, saved_page_filters;
    bool rebuild_requested = false;
    // The rows the last report table wrote and held back by its row limit.
    int32_t table_rows_written = 0, table_rows_held_back = 0;
};

struct report_pages_thread_state {
    page_buffer* export_buffer = nullptr;  // rows of an exported table, when exporting
    page_descriptor* page_desc = nullptr;
};
