// The database services until the database code is built: each operation with a context raises
// the not-built error. Operations without a context that would need a database are declared
// only, so a caller fails to link.
#include "database/services.h"

#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
constexpr const char* subsystem = "Database";
}

void expire_database_run(thread_struct* t) { RAISE_NOT_BUILT(t, "expire_database_run", subsystem); }
void convert_61_database_run(thread_struct* t) { RAISE_NOT_BUILT(t, "convert_61_database_run", subsystem); }
