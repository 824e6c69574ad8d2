// Buffer files: a buffer segment's content appended as one section (header, visitor lists,
// used entries in descending slot order, an end record), and the merge of a main segment's
// completed buffer files into its segment file.
#pragma once
#include <cstdint>

struct thread_struct;
struct database_segment;

// Writes the buffer segment as one section of its buffer file, empties it and adjusts its size.
// With threaded names the file, once it holds a few megabytes (or the task's unmerged bytes
// pass half the disk bound), is renamed to its completed name ("_cmplt_" and the task's
// completed-buffer counter); a failed rename is raised. A failed write keeps the entries in memory.
void append_segment_to_buffer_file(thread_struct* t, database_segment* segment);
// Sizes an emptied buffer segment to its share of the context's buffer memory.
void rebalance_buffer_segment(thread_struct* t, database_segment* segment);
// Merges the completed buffer files of the segment's list, then (in the final pass) the buffer
// segments held for it in memory, into its table and replaces the segment file atomically; only
// then are the merged buffer files deleted and the held buffers freed. An error keeps the old
// segment file, every buffer file and the held buffers, and drops the half-merged table.
void consolidate_segment(thread_struct* t, database_segment* segment, bool rehash, bool final_pass = false);
// The bytes of buffer sections that the final pass's merges on that many threads keep between
// them (once, not per merge); they never keep more.
int64_t section_bytes_kept_by_all(int32_t final_merge_threads);
// Deletes the buffer files ("db<j>_buf...") left in the group directories by an earlier run that
// ended before merging them, so that nothing is counted twice. Call at the start of a build.
void remove_stray_buffer_files(thread_struct* t);
// The bound on the task's unmerged buffer bytes (database_disk_write_buffer_size): past it,
// merges are forced.
double disk_write_buffer(thread_struct* t);
// Whether the name is one of a buffer file of some segment: "db", digits, "_buf".
bool is_buffer_file_name(const char* name);
