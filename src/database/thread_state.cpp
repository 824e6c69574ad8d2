// The database's per-thread block, and the memory that the blocks of a task's threads hold.
#include "database/thread_state.h"

#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/thread_struct.h"
#include "database/services.h"
#include "database/superitems.h"

// Creates and frees each thread's database block and sums the database memory of a task's
// contexts; the constructor and destructor are defined here because the header only
// forward-declares superitems.
database_thread_state::database_thread_state() = default;
database_thread_state::~database_thread_state() = default;

void state_block_deleter::operator()(database_thread_state* block) const { delete block; }
void make_state_block(state_block<database_thread_state>& block) { block.reset(new database_thread_state()); }

database_thread_state& database_thread(thread_struct* t) { return *t->database; }

double database_memory_in_use(thread_struct* t) {
    double total = t->database_memory;
    globals_struct* g = t->globals;
    if (!g) return total;
    // The lock keeps the worker list steady during the walk. The calling context may be in that
    // list and is skipped, as the total started with its memory.
    scoped_lock hold(t, g->worker_context_lock);
    for (thread_struct* worker : g->worker_contexts)
        if (worker && worker != t) total += worker->database_memory;
    return total;
}
