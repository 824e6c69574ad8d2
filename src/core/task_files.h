// Task files: the small files in the data directory's IPC directory through which the
// processes of the system talk, and the claiming of the task number that names a task's files
// ("Task-<number>-<part>"). Names are plain file names inside the IPC directory.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;

// The data directory followed by "IPC" (no trailing '/').
sstring ipc_directory();
// The full path of an IPC file.
sstring ipc_file_path(const char* name);
// "Task-", the number, "-".
sstring task_file_prefix(int64_t task_number);

bool ipc_file_exists(thread_struct* t, const char* name);
inline bool ipc_file_exists_str(thread_struct* t, const sstring& name) { return ipc_file_exists(t, name.text()); }
// Removes the file; a missing file or a failure is not reported.
void delete_ipc_file(thread_struct* t, const char* name);
inline void delete_ipc_file_str(thread_struct* t, const sstring& name) { delete_ipc_file(t, name.text()); }

// Writes the text and one line feed, appending or replacing (a replacement is atomic: a reader
// sees the old or the new content, never a part). Makes the IPC directory when it is missing.
// Failures raise "{ERROR_WRITE_FILE}" and the like unless quiet is set.
// Like every operation, call it with the error flag clear.
bool write_ipc_file(thread_struct* t, const char* name, const char* text, bool append, bool quiet);
// Replaces the file, errors reported.
bool put_ipc_file(thread_struct* t, const char* name, const char* text);
inline bool put_ipc_file_str(thread_struct* t, const sstring& name, const sstring& text) {
    return put_ipc_file(t, name.text(), text.text());
}
// The whole content (read_whole_file, with its retries); the empty string after an error.
sstring read_ipc_file(thread_struct* t, const char* name);
inline sstring read_ipc_file_str(thread_struct* t, const sstring& name) { return read_ipc_file(t, name.text()); }
// Moves the file to the new name, replacing a file of that name in one step.
// "{ERROR_RENAME_FILE}" with PARAM1 and PARAM2 the full paths.
bool rename_ipc_file(thread_struct* t, const char* old_name, const char* new_name);
inline bool rename_ipc_file_str(thread_struct* t, const sstring& old_name, const sstring& new_name) {
    return rename_ipc_file(t, old_name.text(), new_name.text());
}

// Deletes every "Task-N-" file of the task (the task has ended and its answer was delivered).
void delete_task_files(int64_t task_number);

// Gives the context a task number when it has none: a random number from 1 to 2^31-1, reserved
// by creating its "Exists" file exclusively (so no two claims, in any processes, get the same
// number while that file exists); the file holds "EXISTS\n". The task's "Owner" file holds this
// process's id.
bool claim_task_number(thread_struct* t);
// Writes the context's task's "Owner" file: the id of the process that now works on the task.
bool record_task_owner(thread_struct* t);
// The largest number claim_task_number draws; tests narrow it to force clashes.
extern std::atomic<int32_t> task_number_ceiling;
