// Making and freeing the report pages' state blocks.
#include "report_pages/report_pages_state.h"

#include "core/state_block.h"

void state_block_deleter::operator()(report_pages_state* block) const { delete block; }
void state_block_deleter::operator()(report_pages_thread_state* block) const { delete block; }
void make_state_block(state_block<report_pages_state>& block) { block.reset(new report_pages_state()); }
void make_state_block(state_block<report_pages_thread_state>& block) { block.reset(new report_pages_thread_state()); }
