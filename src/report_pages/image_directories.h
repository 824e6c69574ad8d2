// The directories of a run's report pictures.
#pragma once

struct thread_struct;

// Once per task, in interactive runs that serve a request (CGI or the built-in server) with a
// statistics directory: makes its "TempImages/<now>/<client host>-<random>/" for this run's
// graphs and "SharedImages/" (or uses the per-run one when pictures are not shared), and records
// both with their URLs in the task state; the picture directory of the built-in pictures stays
// as it is. activity_time becomes now. Errors (raised) leave the done flag clear.
void setup_image_directories(thread_struct* t);
