// Making and freeing the log processing's state blocks.
#include "logproc/logproc_state.h"

#include "core/state_block.h"

void state_block_deleter::operator()(logproc_state* block) const { delete block; }
void state_block_deleter::operator()(logproc_thread_state* block) const { delete block; }
void make_state_block(state_block<logproc_state>& block) { block.reset(new logproc_state()); }
void make_state_block(state_block<logproc_thread_state>& block) { block.reset(new logproc_thread_state()); }
