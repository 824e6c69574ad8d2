// The not-built answers of the program-control operations a run calls before their Parts exist.
#include "control/run_pending.h"

#include "core/not_built.h"
#include "core/output.h"

namespace not_yet_built {
void scheduling_page(thread_struct* t) { RAISE_NOT_BUILT(t, "scheduling_page", "Scheduler"); }

}  // namespace not_yet_built
