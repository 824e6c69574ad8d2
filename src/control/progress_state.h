// The progress state of one task: its status texts, the amount done out of a total, the phase
// and redraw times and the counters of the log reading. Held by pointer from the task state;
// read and written through control/progress_bar.h.
//
// Threads: any thread of the task, and a status request on another task's thread, reach it.
// text_lock guards the two status texts; the figures, times, flags and counters are atomics.
// session_cookie and the speed sample belong to the thread that draws the page (one redraw at a
// time: last_redraw_time is claimed by compare-and-swap); status_id is set when it is made.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "control/progress_bar.h"
#include "core/sstring.h"

struct progress_state {
    int64_t status_id = 0;  // names the task state in "scs+__id_N" queries
    std::mutex text_lock;  // guards the two texts
    sstring status_text, sub_status_text;
    std::atomic<double> done{0}, total{0};
    std::atomic<int64_t> processing_start_time{0}, phase_start_time{0}, last_redraw_time{0};
    progress_counters counters;
    std::atomic<thread_struct*> progress_thread{nullptr};
    std::atomic<bool> result_sent{false};
    // A view page is being generated: its progress page leaves out the log-reading details.
    // Written by the generating thread; a status request of another thread draws the page.
    std::atomic<bool> view_page_in_progress{false};
    sstring session_cookie;  // "Set-Cookie: ..." line of the first answer, once made (drawing thread)
    // The speed sample of the previous redraw (only the drawing thread touches it).
    int64_t sample_time = -1, sample_entries = 0, sample_bytes = 0;
};

// make_progress_state, which the task state calls when it is made, is declared with it
// (core/globals_struct.h).
