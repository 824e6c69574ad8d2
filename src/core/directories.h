// Directories: making one level, deleting files, directories and trees, listing a directory in
// byte-wise name order, and the per-run directories of report pictures. Paths may end in '/'.
#pragma once
#include <string_view>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct thread_struct;

// Makes one directory level (the parent must exist) with the permissions value (0: the
// default). True when the path exists afterwards, as anything. With report, a failure raises
// "{ERROR_CREATE_DIRECTORY_REASON}" (PARAM1 the path, PARAM2 the system's reason), or
// "{ERROR_CREATE_DIRECTORY}" / "{ERROR_PATH_TOO_LONG}" for an empty or overlong path.
// Whether a file can be created in the directory: a probe file is made and removed (permission
// bits alone miss read-only mounts and access lists).
bool directory_writable(std::string_view directory);
// The same probe: 0 when a file can be created there, else the errno value of the failure.
int directory_write_error(std::string_view directory);
bool make_directory_path(thread_struct* t, const char* path, bool report, uint32_t permissions);
// Whether the path is an empty directory of this process's user with the mode make_directory_path
// gives a new one: removing it and making it again would leave the same.
bool is_fresh_directory(const char* path, uint32_t permissions);

// Remove a file (a link itself, never its target) or an empty directory; 0 on success, else the
// errno value. With report, a failure raises "{ERROR_DELETE_FILE}" / "{ERROR_DELETE_DIRECTORY}".
int delete_file(thread_struct* t, const char* path, bool report);
int delete_directory(thread_struct* t, const char* path, bool report);

// Deletes what the directory holds, and with delete_itself the directory too (a path that is not
// a directory is then deleted as a file). With refuse_subdirectories, a subdirectory stops it
// with "{ERROR_SUBDIRECTORIES_FOUND}" before anything is deleted. Symbolic links are removed,
// never followed. False when the path does not exist or on error (raised).
bool delete_directory_tree(thread_struct* t, const char* path, bool delete_itself, bool refuse_subdirectories);
// Deletes the tree (the directory itself too) for a caller that need not wait, in a detached
// process that goes on after this one ends (or, where none can be started, on threads that this
// process waits for before it ends). Failures are passed over. The directory is locked while its
// removal runs, so a tree whose removal is under way is left to it, and one whose removal was
// cut short is taken up again by the next call. wait_for_background_deletions waits for the
// removals this process started.
void delete_directory_tree_in_background(const std::string& path);
void wait_for_background_deletions();
// Waits for the removals on this process's own threads only (where no remover process could be
// started); remover processes go on after this process.
void wait_for_background_deletion_threads();

// The entries of one directory, read when it is opened, in byte-wise name order.
struct directory_listing {
    std::vector<std::string> names;
    size_t next = 0;
};

// Null when the directory cannot be read (or the path is empty or too long).
std::unique_ptr<directory_listing> open_directory_listing(const char* path);
// The next name that does not begin with '.', or null at the end. With with_path the result is
// the directory path, '/' (unless it ends in one) and the name, in the temporary-string pool;
// otherwise the bare name, valid while the listing lives.
const char* next_directory_entry(thread_struct* t, directory_listing* listing, const char* directory, bool with_path);
void close_directory_listing(std::unique_ptr<directory_listing>& listing);

