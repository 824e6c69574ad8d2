// Making and freeing the report parts' state blocks.
#include "report_parts/report_parts_state.h"

#include "core/state_block.h"
#include "report_parts/make_link.h"
#include "report_parts/subview.h"

// Constructor and destructor stand here and not in the header because the header only
// forward-declares subview and pending_page, while destroying the unique_ptr members that own them
// needs the complete types.
report_parts_state::report_parts_state() = default;
report_parts_state::~report_parts_state() = default;

void state_block_deleter::operator()(report_parts_state* block) const { delete block; }
void make_state_block(state_block<report_parts_state>& block) { block.reset(new report_parts_state()); }
void state_block_deleter::operator()(report_parts_thread_state* block) const { delete block; }
void make_state_block(state_block<report_parts_thread_state>& block) { block.reset(new report_parts_thread_state()); }
