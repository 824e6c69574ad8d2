// Making and freeing the web interface's state blocks, and what other areas read of them.
#include "webui/webui_state.h"

#include "core/globals_struct.h"
#include "core/state_block.h"
#include "core/thread_struct.h"
#include "webui/services.h"

// Makes and frees the two state blocks where their types are complete, as delete needs, and lets
// other areas read or set single values of the task's block, reached through t->globals->webui,
// which must already exist.
void state_block_deleter::operator()(webui_state* block) const { delete block; }
void state_block_deleter::operator()(webui_thread_state* block) const { delete block; }
void make_state_block(state_block<webui_state>& block) { block.reset(new webui_state()); }
void make_state_block(state_block<webui_thread_state>& block) { block.reset(new webui_thread_state()); }

// Null when no selection exists; otherwise the vector still belongs to the block and must not be
// freed.
const std::vector<sstring>* xref_form_selection(thread_struct* t) { return t->globals->webui->xref_selection.get(); }
bool admin_password_just_chosen(thread_struct* t) { return t->globals->webui->admin_password_just_chosen; }
sstring current_interview_flow(thread_struct* t) { return t->globals->webui->current_flow; }
void set_current_interview_flow(thread_struct* t, const sstring& flow) { t->globals->webui->current_flow = flow; }
sstring path_browser_request(thread_struct* t) { return t->globals->webui->path_browser_request; }
