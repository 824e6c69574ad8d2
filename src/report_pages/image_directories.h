// The directories of a run's report pictures.
#pragma once

struct thread_struct;

// Once per task, in interactive runs with a statistics directory: makes that directory's
// "TempImages/<now>/<client host>/" for this run's pictures and "SharedImages/" (or uses the
// per-run one when pictures are not shared), and records both with their URLs in the task
// state. activity_time becomes now. Errors (raised) leave the done flag clear.
void setup_image_directories(thread_struct* t);
