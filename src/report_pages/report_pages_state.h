// The report pages' own state: the run's picture directories, the page being made and the view
// toggles of the request, and what each thread keeps while it writes a page or an export.
// Held through the task and thread records.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/sstring.h"

class page_buffer;
struct page_descriptor;

struct report_pages_state {
    // Report picture directories of this run (setup_image_directories).
    sstring image_directory, image_url, shared_image_directory, shared_image_url;
    bool image_directories_done = false;
    bool page_in_progress = false;  // a view page is being generated
    sstring send_view_config_name, html_output_directory, last_date_graph_path;
    std::shared_ptr<page_descriptor> current_page_descriptor;
    // View toggles and sorting asked for by the request.
    sstring show_view_element, hide_view_element, sort_change, last_toggled_session_path;
    // The page frame an outside command writes around every report page of the task, cut once:
    // the output before its "<head>" tag, from the tag up to the frame token, and after the token.
    bool page_frame_made = false;
    sstring page_frame_header, page_frame_middle, page_frame_footer;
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
    // The cell being exported, until it ends, and whether it holds text from the log.
    std::string export_cell;
    bool export_cell_outside = false;
    sstring export_path;
    page_descriptor* page_desc = nullptr;
    // Set by the link maker when the link it made skips levels; cleared by each row label.
    bool zoom = false;
};
