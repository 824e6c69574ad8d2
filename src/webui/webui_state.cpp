// Making and freeing the web interface's state blocks.
#include "webui/webui_state.h"

#include "core/state_block.h"

void state_block_deleter::operator()(webui_state* block) const { delete block; }
void state_block_deleter::operator()(webui_thread_state* block) const { delete block; }
void make_state_block(state_block<webui_state>& block) { block.reset(new webui_state()); }
void make_state_block(state_block<webui_thread_state>& block) { block.reset(new webui_thread_state()); }
