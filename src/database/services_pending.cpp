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

void read_database_state_key(thread_struct* t, const char* key, const char* value) {
    RAISE_NOT_BUILT(t, "read_database_state_key", subsystem);
}

void dump_subitems_hierarchy(thread_struct* t, int32_t field) {
    RAISE_NOT_BUILT(t, "dump_subitems_hierarchy", subsystem);
}

report_totals tally_hits(thread_struct* t, const page_descriptor* descriptor) {
    RAISE_NOT_BUILT(t, "tally_hits", subsystem);
    return report_totals();
}

// Without the database no configuration can hold a group: the empty section (the built-in
// default) is read as it is, any other needs the database.
void apply_xref_groups_section(thread_struct* t, config_option* option, config_token_position& position,
                               const char* source, config_token_position end, int mode) {
    if (position + 1 < end && position[1].equals_nocase("xref_groups_end")) {
        ++position;
        return;
    }
    RAISE_NOT_BUILT(t, "apply_xref_groups_section", subsystem);
}
sstring write_xref_groups(thread_struct* t, bool short_names) {
    RAISE_NOT_BUILT(t, "write_xref_groups", subsystem);
    return sstring();
}
void rebuild_xref_groups(thread_struct* t) { RAISE_NOT_BUILT(t, "rebuild_xref_groups", subsystem); }

void expire_database_run(thread_struct* t) { RAISE_NOT_BUILT(t, "expire_database_run", subsystem); }
void convert_61_database_run(thread_struct* t) { RAISE_NOT_BUILT(t, "convert_61_database_run", subsystem); }
