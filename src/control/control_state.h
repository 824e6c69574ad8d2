// Program control's own state of a task: the request it answers (control/request_values.h) and
// the documentation search that a help request runs; and of each thread, its side of the
// request's exchange. Held through the task and thread records; other areas reach them through
// control/services.h.
//
// Threads: the request values are written while the request is read, before the task starts
// any thread, and only read afterwards; a help request runs on the one thread that answers it.
// control_thread_state is per thread. No lock.
#pragma once
#include <cstdint>

#include "control/request_values.h"
#include "core/sstring.h"

class page_buffer;

struct control_state {
    request_values request;

    // Documentation search: the results page, the phrase (lower case) while a search runs, the
    // number of matches, and whether the results' heading row has been written.
    page_buffer* search_page_buffer = nullptr;
    bool searching = false;
    sstring search_phrase;
    int32_t search_matches = 0;
    bool search_header_written = false;
};

struct control_thread_state {
    thread_request_values request;
};
