// Clean-up: old temporary configurations and pictures, the files of finished tasks, what a task
// state holds at the end of a process, and the supervised server's two reasons to end itself.
#pragma once
#include <cstdint>

#include "control/services.h"

struct thread_struct;

// The hourly temporary-file clean-up (first call, then when more than an hour has passed); with
// server_checks also the Terminate file and the supervisor's presence, either of which ends the
// process with exit code 0.
void housekeeping(thread_struct* t, bool server_checks);
// clean_temporary_directory on the data directory's TempConfigs and on the statistics server
// directory's TempImages. Errors of the server paths are raised.
void clean_temporary_files(thread_struct* t);
// Deletes the entries of the directory (files or whole trees) whose names begin with a creation
// time (seconds since 1970; 0 without leading digits) more than temporary_files_lifespan ago.
// Failures to list or delete are silent.
void clean_temporary_directory(thread_struct* t, const char* directory);

// Seconds a finished task's files stay after their last change, so a late status request still
// finds the result.
inline constexpr int64_t stale_task_grace_seconds = 60;
// Deletes the IPC files of tasks that have ended: every "Task-N-" file of a task goes when the
// process recorded in its Exists file is gone (or none is recorded) and none of its files changed
// within the grace period. A live task keeps all its files.
void delete_stale_task_files(thread_struct* t);

// cleanup_program_state, the release of what a task state holds, is declared in control/services.h.
