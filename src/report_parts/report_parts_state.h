// The report parts' own state of a task: the view and subview being generated, the page element
// counter, the spare subview that get_current_subview hands out when there is none, and the
// static generator's page queue.
// Held through the task record.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>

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
    bool zoom = false;  // the last link went to the overview because its item lies below the kept levels

    // Static generation: the pages still to write, the keys of every page queued or written (so a
    // page is queued once, without searching the lists), and the link depth of the page being written.
    std::deque<std::unique_ptr<pending_page>> pending_pages;
    std::unordered_set<std::string> known_pages;
    int32_t link_depth = 0;
};
