// The database's per-thread block.
#include "database/thread_state.h"

#include "core/thread_struct.h"
#include "database/superitems.h"

database_thread_state::database_thread_state() = default;
database_thread_state::~database_thread_state() = default;

void state_block_deleter::operator()(database_thread_state* block) const { delete block; }
void make_state_block(state_block<database_thread_state>& block) { block.reset(new database_thread_state()); }

database_thread_state& database_thread(thread_struct* t) { return *t->database; }
