// The database services until the database code is built: what needs no database for real,
// every other operation with a context raising the not-built error. Operations without a
// context that would need a database are declared only, so a caller fails to link.
#include "database/services.h"

#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
constexpr const char* subsystem = "Database";
}

double database_memory_in_use(thread_struct* t) {
    double total = t->database_memory;
    globals_struct* g = t->globals;
    if (!g) return total;
    scoped_lock hold(t, g->worker_context_lock);
    for (thread_struct* worker : g->worker_contexts)
        if (worker && worker != t) total += worker->database_memory;
    return total;
}


void expire_database_run(thread_struct* t) { RAISE_NOT_BUILT(t, "expire_database_run", subsystem); }
void convert_61_database_run(thread_struct* t) { RAISE_NOT_BUILT(t, "convert_61_database_run", subsystem); }
