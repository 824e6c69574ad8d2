// Making and freeing program control's state block, and what other areas read and set of it.
#include "control/control_state.h"

#include "control/services.h"
#include "core/globals_struct.h"
#include "core/state_block.h"
#include "core/thread_struct.h"

// The delete has to stand where control_state is a complete type, so that its strings and request
// values are destroyed with it.
void state_block_deleter::operator()(control_state* block) const { delete block; }
void make_state_block(state_block<control_state>& block) {
    block.reset(new control_state());
    // Sets capacity only: the list stays empty, and a seventeenth word still fits but moves the
    // earlier ones.
    block->request.request_words.reserve(16);
}
void state_block_deleter::operator()(control_thread_state* block) const { delete block; }
void make_state_block(state_block<control_thread_state>& block) { block.reset(new control_thread_state()); }

void set_docs_search_results(thread_struct* t, page_buffer* results) {
    // Keeps the bare pointer and never frees the buffer, which must outlive its use here.
    t->globals->control->search_page_buffer = results;
}

// Stores the phrase as given, so the caller lowers its case. The results page is left alone and
// may be set before this call.
void start_docs_search(thread_struct* t, const sstring& phrase) {
    control_state& state = *t->globals->control;
    state.search_phrase = phrase;
    state.searching = true;
    state.search_header_written = false;
    state.search_matches = 0;
}

// Still valid after end_docs_search, which leaves the count until the next start zeroes it.
int32_t docs_search_matches(thread_struct* t) { return t->globals->control->search_matches; }

void end_docs_search(thread_struct* t) {
    control_state& state = *t->globals->control;
    state.search_page_buffer = nullptr;
    state.searching = false;
}

sstring request_user_agent(thread_struct* t) { return t->globals->control->request.user_agent; }
sstring request_query_string(thread_struct* t) { return t->globals->control->request.query_string; }

request_values& task_request(globals_struct* g) { return g->control->request; }
request_values& task_request(thread_struct* t) { return t->globals->control->request; }
// Reached through the thread itself, not the globals that task_request uses.
thread_request_values& thread_request(thread_struct* t) { return t->control->request; }

// Starts with a semicolon so it can directly follow a cookie's name=value. Secure is added only
// over HTTPS, because browsers do not send such cookies over plain HTTP.
sstring cookie_attributes(thread_struct* t) {
    return sstring(task_request(t).over_https ? "; path=/; HttpOnly; SameSite=Strict; Secure"
                                              : "; path=/; HttpOnly; SameSite=Strict");
}
