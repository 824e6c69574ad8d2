// Program control's own state of a task: the request it answers, as read from the request line,
// the head and the CGI environment, and the documentation search that a help request runs.
// Held through the task record; other areas reach it through control/services.h.
//
// Threads: the request values are written while the request is read, before the task starts
// any thread, and only read afterwards; a help request runs on the one thread that answers it.
// No lock.
#pragma once
#include <cstdint>

#include "core/sstring.h"

class page_buffer;

struct control_state {
    // The request: the head's and the environment's values ("unknown" agent and referrer when a
    // CGI environment has none), and how many form fields the request child read.
    sstring user_agent, referrer, host, remote_user, query_string;
    sstring request_method, request_path, request_protocol;  // from the request line (control/cgi_input.h)
    int32_t form_values_read = 0;

    // Documentation search: the results page, the phrase (lower case) while a search runs, the
    // number of matches, and whether the results' heading row has been written.
    page_buffer* search_page_buffer = nullptr;
    bool searching = false;
    sstring search_phrase;
    int32_t search_matches = 0;
    bool search_header_written = false;
};
