// The web interface's own state: the interview flow of a run, the configuration pages' form
// values, the documentation search, and what each thread keeps while it edits a list.
// Held through the task and thread records.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/sstring.h"

class page_buffer;

struct webui_state {
    bool admin_password_just_chosen = false;  // set by the web interface's password step
    // The "xref" form variables of the configuration pages, made when the first one arrives;
    // while it exists the cross-reference groups are rebuilt from the configuration.
    std::unique_ptr<std::vector<sstring>> xref_selection;
    sstring current_flow;  // `interview` as the run found it
    sstring path_browser_request;
    // Documentation search: the results page, the phrase (lower case) while a search runs, the
    // number of matches, and whether the results' heading row has been written.
    page_buffer* search_page_buffer = nullptr;
    bool searching = false;
    sstring search_phrase;
    int32_t search_matches = 0;
    bool search_header_written = false;
    // Pages may refer to picture files; the path browser and the wizard's server-directory page
    // switch it off.
    bool pictures_allowed = true;
};

struct webui_thread_state {
    int32_t tree_editor_object = -1, tree_editor_parent = -1;
    bool form_submitted = false;
};
