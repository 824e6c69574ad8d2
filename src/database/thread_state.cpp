// The database's per-thread block.
#include "database/thread_state.h"

#include <memory>

#include "core/thread_struct.h"
#include "database/superitems.h"

database_thread_state::database_thread_state() = default;
database_thread_state::~database_thread_state() = default;

void database_thread_state_deleter::operator()(database_thread_state* state) const { std::default_delete<database_thread_state>()(state); }

database_thread_state& database_thread(thread_struct* t) {
    if (!t->database_thread) t->database_thread.reset(std::make_unique<database_thread_state>().release());
    return *t->database_thread;
}
