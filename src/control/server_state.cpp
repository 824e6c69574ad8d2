// Making and freeing the web server's state block.
#include "control/server_state.h"

#include "core/state_block.h"

void state_block_deleter::operator()(server_state* block) const { delete block; }
void make_state_block(state_block<server_state>& block) { block.reset(new server_state()); }
