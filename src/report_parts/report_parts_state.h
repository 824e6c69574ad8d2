// The report parts' own state of a task: the view and subview being generated, the page element
// counter, the spare subview that get_current_subview hands out when there is none, the page frame
// and the static generator's page queue; and what each thread keeps while it writes a row label
// or an exported cell. Held through the task and thread records.
//
// Threads: the page (or the static pages) of a task is written on one thread, which alone uses
// report_parts_state; report_parts_thread_state is per thread. No lock.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>

#include "core/sstring.h"

struct view;
struct subview;
struct pending_page;

struct report_parts_state {
    report_parts_state();
    ~report_parts_state();

    view* current_view = nullptr;
    int32_t current_view_number = 0;
    subview* current_subview = nullptr;
    int32_t current_subview_number = 0;  // 1 for the page's first element, counted up per element
    std::unique_ptr<subview> spare_subview;
    // The page frame an outside command writes around every report page of the task, cut once:
    // the output before its "<head>" tag, from the tag up to the frame token, and after the token.
    bool page_frame_made = false;
    sstring page_frame_header, page_frame_middle, page_frame_footer;

    // Static generation: the pages still to write, the keys of every page queued or written (so a
    // page is queued once, without searching the lists), and the link depth of the page being written.
    std::deque<std::unique_ptr<pending_page>> pending_pages;
    std::unordered_set<std::string> known_pages;
    int32_t link_depth = 0;
};

struct report_parts_thread_state {
    // The cell being exported, until it ends, and whether it holds text from the log.
    std::string export_cell;
    bool export_cell_outside = false;
    // Set by the link maker when the link it made skips levels; cleared by each row label.
    bool zoom = false;
};
