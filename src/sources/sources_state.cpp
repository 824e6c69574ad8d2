// Making and freeing the log sources' state blocks.
#include "sources/sources_state.h"

#include "sources/ip_number_cache.h"

void state_block_deleter::operator()(sources_state* block) const { delete block; }
void state_block_deleter::operator()(sources_thread_state* block) const { delete block; }
void make_state_block(state_block<sources_state>& block) { block.reset(new sources_state()); }
void make_state_block(state_block<sources_thread_state>& block) { block.reset(new sources_thread_state()); }
