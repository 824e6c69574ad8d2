// Operations of other program-control Parts that a run calls and this build does not have yet
// (the scheduling page). Each raises the not-built error naming itself, so a run that reaches one ends with a
// clear report; they live in their own namespace so that the real ones can land beside them.
#pragma once

struct thread_struct;

namespace not_yet_built {

void scheduling_page(thread_struct* t);

}  // namespace not_yet_built
