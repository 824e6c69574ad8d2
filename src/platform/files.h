// The operating system's file calls, wrapped: status, directories (names sorted byte-wise),
// rename/remove, whole-file locks, fsync and open modes. Failures return the errno value
// (0 = success) so the callers above can raise their own messages.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

enum class file_kind { missing, regular, directory, symlink, other };

struct file_status {
    file_kind kind = file_kind::missing;
    int64_t size = 0;
    int64_t modified = 0;   // seconds since 1970
    uint32_t mode = 0;      // permission bits
    uint32_t owner = 0;     // user and group ids
    uint32_t group = 0;
};

// Status of the path; a symbolic link itself is reported when follow_links is false.
// Returns 0, or the errno (ENOENT for a missing path, kind stays missing).
int get_file_status(const char* path, file_status& status, bool follow_links = true);

// Creates one directory level with exactly the given mode, whatever the umask.
int make_one_directory(const char* path, uint32_t mode);
int remove_file(const char* path);          // unlink: never follows a link
int remove_empty_directory(const char* path);
int rename_path(const char* old_path, const char* new_path);  // replaces the target atomically
// Swaps two existing paths in one step (renameat2 RENAME_EXCHANGE); EINVAL or ENOSYS when the
// file system cannot.
int exchange_paths(const char* first, const char* second);
// A second name for an existing regular file (never follows a link); EXDEV across file systems.
int make_hard_link(const char* existing, const char* new_path);
int change_mode(const char* path, uint32_t mode);

// Tests make file operations fail: the next `count` calls of that operation (write_all, fsync of
// a file or directory, rename_path or exchange_paths, remove_file) return `error` without touching
// anything. 0 clears it.
enum class file_operation { write, sync, rename, remove };
// Seam: fault injection for tests.
void fail_next_file_operations(file_operation operation, int count, int error = EIO);

// The names in the directory, without "." and "..", sorted byte-wise. With no_follow, a path
// that is itself a symbolic link is refused (ELOOP/ENOTDIR) instead of listed.
int list_directory_names(const char* path, std::vector<std::string>& names, bool no_follow = false);
struct directory_entry {
    std::string name;
    file_kind kind = file_kind::missing;  // of the entry itself: a link is a link
};
// The same listing with each entry's kind, as the directory itself tells it where it can (no
// status call per entry).
int list_directory_entries(const char* path, std::vector<directory_entry>& entries, bool no_follow = false);

// Longest path the system accepts (PATH_MAX, counting the terminating NUL).
size_t longest_path();

// A file descriptor owned for its lifetime; closing also drops a whole-file lock held on it.
class os_file {
public:
    os_file() = default;
    explicit os_file(int fd) : fd_(fd) {}
    ~os_file() { close(); }
    os_file(os_file&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    os_file& operator=(os_file&& other) noexcept;
    os_file(const os_file&) = delete;
    os_file& operator=(const os_file&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    int close();                          // 0 or errno of close

    // Each returns 0 or errno; the handle is open only on success. A file that an open creates
    // gets exactly the mode given, whatever the umask; an existing file keeps its own.
    int open_read(const char* path);
    int open_write_truncate(const char* path, uint32_t mode);
    int open_append(const char* path, uint32_t mode);
    int open_always(const char* path, uint32_t mode);   // create when missing, keep content
    int open_exclusive(const char* path, uint32_t mode); // O_CREAT|O_EXCL: EEXIST when taken
    // A directory, for reading or locking; a path that is a symbolic link is refused (ELOOP).
    int open_directory(const char* path);
    // Appends to a regular file, creating it when missing, never through a symbolic link (ELOOP)
    // and never to a device, FIFO or socket (EINVAL, without blocking on a FIFO).
    int open_append_regular(const char* path, uint32_t mode);

    // Reads up to count bytes (retrying on EINTR): >0 bytes, 0 at end, -1 with errno in error.
    int64_t read_some(void* buffer, size_t count, int& error);
    // Reads up to count bytes from the offset without moving the file position (pread, retried
    // on EINTR and after short reads): the bytes read (fewer only at the end), -1 with errno.
    int64_t read_at(void* buffer, size_t count, int64_t offset, int& error);
    // The file position (lseek): >=0, -1 with errno in error (ESPIPE for a pipe).
    int64_t position(int& error);
    // Moves the file position to the offset; 0 or errno.
    int seek_to(int64_t offset);
    // Writes all bytes; 0 or errno (EFBIG, ENOSPC...).
    int write_all(const void* data, size_t count);
    int sync();                           // fsync
    int set_mode(uint32_t mode);          // fchmod
    int set_owner(uint32_t owner, uint32_t group);  // fchown
    int truncate(int64_t size);           // ftruncate
    int status(file_status& status);      // fstat

    // flock(LOCK_EX) waiting in the kernel (no spinning); 0 or errno.
    int lock_exclusive();
    // flock(LOCK_EX) without waiting; 0, EWOULDBLOCK when another open file holds it, or errno.
    int try_lock_exclusive();
    int unlock();

private:
    int fd_ = -1;
};

// Flushes the directory's entries (after a rename into it) to disk; 0 or errno.
int sync_directory(const char* path);
// Flushes everything written to the file system that holds the path (syncfs): one call for any
// number of files and directories; 0 or errno.
int sync_file_system(const char* path);
// Flushes a file system (syncfs) on a thread of its own, from start until it is waited for: what is
// written so far goes to the disk while the rest is still being made, and the sync that makes it all
// durable then waits only for what came after. It makes nothing durable itself; failures are ignored.
class background_flush {
public:
    background_flush() = default;
    ~background_flush() { wait(); }
    background_flush(const background_flush&) = delete;
    background_flush& operator=(const background_flush&) = delete;
    // Nothing when one runs already or the path cannot be opened (or no thread can be had).
    void start(const char* path);
    void wait();
    bool running() const { return thread_.joinable(); }

private:
    std::thread thread_;
};
// Starts writing the file's changed pages to disk without waiting for them (sync_file_range),
// so that a later sync has less to wait for; it makes nothing durable. Failures are ignored.
void start_writing_back(const char* path);

// The same injection over every changing operation (writes, fsyncs, renames, exchanges, removals): the
// next `count` of them fail (ENOSPC for a write, EIO otherwise), or the
// process kills itself (SIGKILL) at the n-th one from now. 0 switches either off.
// Seam: fault injection for tests.
void fail_next_file_operations(int count);
void kill_at_file_operation(int n);

// The system's text for an errno value.
std::string system_error_text(int error);

// The account name of the process's user; empty when it has none.
std::string process_user_name();
// The absolute path with every link, "." and ".." resolved (realpath); false when it does not exist.
bool resolve_real_path(const char* path, std::string& resolved);

// The size of the regular file a stream reads, from its descriptor: the stream's buffer and
// position stay as they are (a seek to the end and back would drop the buffer). -1 for a pipe
// or another kind of file, or when it cannot be told.
int64_t stream_file_size(std::FILE* stream);

// Reads up to count bytes from a descriptor the caller does not own (standard input), retrying
// on EINTR: >0 bytes, 0 at end, -1 with errno in error.
int64_t read_from_descriptor(int descriptor, void* buffer, size_t count, int& error);
