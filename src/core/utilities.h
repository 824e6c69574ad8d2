// File and path utilities: existence tests, path texts, whole-file reads and writes, atomic
// replacement of rewritten files, exact binary transfers, copies of files and trees, the
// names that may become path components, and a few process-level helpers.
// Paths use '/'. Every helper that can fail raises on the context and returns false.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/sstring.h"
#include "platform/files.h"
#include "platform/threads.h"  // sleep_milliseconds

struct thread_struct;
struct globals_struct;

// Seconds since 1970, kept current by many steps of a run; names the per-run directories.
extern std::atomic<int64_t> activity_time;
void touch_activity_time();  // activity_time := now

// ---- Existence and path texts ----

// False for the empty path; one trailing '/' is ignored (except for the root "/").
bool file_exists(thread_struct* t, const char* path);
bool is_directory(thread_struct* t, const char* path);
// Paths already use '/' here: a copy.
sstring to_forward_slashes(const sstring& path);
// A typed path made usable: '\' becomes '/', a drive letter ("C:") is dropped, trailing
// blanks, tabs, CR and LF go, and an existing directory gets a trailing '/'.
sstring normalize_local_path(thread_struct* t, const sstring& path);
// The part after the last '/' (the whole text when there is none).
sstring file_name_of_path(const sstring& path);
// Every '/', ':' and '\' replaced by '_'.
sstring make_file_name_safe(const sstring& name);

// Each byte as two lower-case hexadecimal digits.
std::string hex_text(const unsigned char* bytes, size_t count);

// ---- Names that become path components ----

// A configuration name is 1-220 bytes, without '/', '\', NUL or control characters, and does
// not begin with '.'.
bool is_valid_config_name(std::string_view name);
// The same test, raising "{ERROR_INVALID_CONFIG_NAME}" (PARAM1 the name) when it fails.
bool check_config_name(thread_struct* t, std::string_view name);
// Whether the name, ignoring case, is one the program gives to an entry at the top of its data
// directory (AdminPassword, DefaultConfig, IPC, Configs, Databases, LogFormats...), or one an
// earlier version gave.
bool is_data_directory_entry_name(std::string_view name);
// The directory name for a client host: its first 220 bytes, every byte outside
// [A-Za-z0-9._-] as '_'. "", "." and ".." are refused with "{ERROR_UNSAFE_HOST_NAME}".
bool client_host_directory_name(thread_struct* t, const sstring& host, sstring& name);

// ---- Whole files ----

// The file's bytes (a NUL inside is kept: the result's length counts every byte). Opening is
// tried ten times, 100 ms apart. Raises "{ERROR_FILE_IS_DIRECTORY}" or "{ERROR_READ_FILE_MSG}"
// (PARAM2 the system's text), also when a read fails before the end.
bool read_whole_file(thread_struct* t, sstring& result, const char* path);
// Replaces the file with exactly these bytes, atomically (see atomic_file_writer).
bool write_whole_file(thread_struct* t, const sstring& content, const char* path);
// Hexadecimal digits from the kernel's random source (from the clock should it fail): a name
// part that no other run picks.
constexpr size_t random_suffix_length = 12;
std::string random_suffix();

// Replaces the file with the given texts one after another (null texts are skipped), atomically.
// Line ends are written as given (LF). "{ERROR_CREATE_FILE}" when it cannot be created.
bool write_text_pieces(thread_struct* t, const char* path, std::initializer_list<const char*> pieces);
bool write_text_file(thread_struct* t, const char* path, const char* text);

// Replaces a file so that readers and a crash see either the old or the whole new content:
// the bytes go to a fresh file in the same directory (every write checked), which is flushed
// to disk, renamed over the target, and the directory is flushed. An existing target's
// permissions and owner carry over; only a regular file is replaced (a symbolic link, device,
// FIFO or socket at the path is refused, never followed). Until commit succeeds the old file is
// untouched; a writer destroyed without commit removes its temporary file. Errors:
// "{ERROR_FILE_IS_DIRECTORY}", "{ERROR_NOT_A_REGULAR_FILE}", "{ERROR_KEEP_FILE_OWNER}" (the
// owner cannot be given to the new file), "{ERROR_WRITE_FILE}" (cannot create),
// "{ERROR_WRITE_SHORT}" (a write or flush failed), "{ERROR_RENAME_FILE}".
class atomic_file_writer {
public:
    atomic_file_writer() = default;
    ~atomic_file_writer() { abandon(); }
    atomic_file_writer(const atomic_file_writer&) = delete;
    atomic_file_writer& operator=(const atomic_file_writer&) = delete;

    // durable = false skips the flushes to disk (for short-lived files such as IPC messages);
    // the replacement stays atomic for readers. open_error is the token raised when the file
    // cannot be made. A new file gets the mode of the permissions option (new_file_mode).
    bool open(thread_struct* t, const char* path, bool durable = true, const char* open_error = "{ERROR_WRITE_FILE}",
              int32_t permissions = 0);
    bool write(thread_struct* t, const void* data, size_t count);
    bool write_text(thread_struct* t, const char* text);
    bool commit(thread_struct* t);
    void abandon();  // drops the temporary file; the old file stays
    const sstring& path() const { return path_; }
    // Whether open found a file at the path (which then gives its mode and owner).
    bool replaces_existing() const { return replaces_existing_; }
    uint32_t replaced_mode() const { return replaced_mode_; }
    // Gives the new file these permission bits before anything is written to it (instead of
    // the old file's); 0 or the errno value. Call after open.
    int set_mode(uint32_t mode) { return file_.set_mode(mode); }
    // For a file nobody needs after a crash (a task's status), replaced often: commit swaps names
    // with the old file and removes that, where a rename over it made the file system give the new
    // file its blocks at once (so that it survives a crash) and the next replacement freed them,
    // which a file system that discards freed blocks waits for. Call after open.
    void swap_on_commit() { swap_ = true; }

private:
    bool fail_write(thread_struct* t, int error, size_t count);
    sstring path_, temp_path_;
    os_file file_;
    bool durable_ = true;
    bool swap_ = false;
    bool replaces_existing_ = false;
    bool in_place_ = false;  // written under its own name (temp_path_ is path_ until commit)
    uint32_t replaced_mode_ = 0;
    int64_t written_ = 0;
};
// A directory tree written whole before it is put in use (a database built beside the one in
// use): for the scope's life, files replaced under it are not flushed to disk one by one (two
// fsyncs each, the file and its directory); finish flushes them all with one sync of the file
// system. Leaving the scope without finish drops the deferral unflushed (the tree is given up).
// One scope per task at a time.
class deferred_sync_scope {
public:
    deferred_sync_scope() = default;
    ~deferred_sync_scope() { end(); }
    deferred_sync_scope(const deferred_sync_scope&) = delete;
    deferred_sync_scope& operator=(const deferred_sync_scope&) = delete;

    void begin(thread_struct* t, std::string_view directory);
    // "{ERROR_WRITE_SHORT}" when the flush fails. Ends the deferral.
    bool finish(thread_struct* t);
    bool active() const { return globals_ != nullptr; }

private:
    void end();
    globals_struct* globals_ = nullptr;
    std::string directory_;
};

// Within a deferred_sync_scope, before the tree's last files are written: what is written so far
// is flushed while they are, so that the scope's finish waits only for them.
void flush_deferred_tree_while_writing(thread_struct* t);

// One-call form of atomic_file_writer.
bool replace_file_atomically(thread_struct* t, const char* path, const void* data, size_t count, bool durable = true,
                             int32_t permissions = 0);

// Appends the bytes to the file, creating it when missing (with the mode of the permissions
// option, new_file_mode); every write checked.
// "{ERROR_WRITE_FILE}" when it cannot be opened, "{ERROR_WRITE_SHORT}" when a write fails.
bool append_to_file(thread_struct* t, const char* path, const void* data, size_t count, int32_t permissions = 0);
// The same for several pieces in turn, with one open.
bool append_to_file(thread_struct* t, const char* path, const std::vector<std::string_view>& pieces,
                    int32_t permissions = 0);

// ---- Copies ----

// Copies the bytes when the source exists or force is set; a missing source without force
// does nothing. The target is replaced atomically; a new one gets the mode of the permissions
// option (new_file_mode). "{ERROR_READ_FILE}" / "{ERROR_WRITE_FILE}".
bool copy_file(thread_struct* t, const char* source, const char* target, bool force, int32_t permissions = 0);
// The same contract, reading the source through an input stream.
bool copy_file_stream(thread_struct* t, const char* source, const char* target, bool force, int32_t permissions = 0);
// Copies the tree: directories are made with the permissions value; a regular file gets a second
// name (a hard link) in the target instead of a copy, so the tree costs almost nothing; only files
// that copy_instead picks by name, and files that cannot be linked (another file system), are
// copied. Names beginning with '.' are skipped, and so are symbolic links and special files (a
// link is never followed). Stops at the first error. Only for trees whose files are replaced as a
// whole, never changed in place, while both names exist. Files that leave_out names by their path
// below the top are left out; a directory it names is made only when something in it is kept.
bool link_directory(thread_struct* t, const char* source, const char* target, uint32_t permissions,
                    bool (*copy_instead)(std::string_view name),
                    bool (*leave_out)(std::string_view relative_path, file_kind kind) = nullptr);

// ---- Small helpers ----

// rename(); 0 on success, else the errno value. Raises nothing.
int try_rename_file(const char* old_path, const char* new_path);
// Gives the path the permission bits of a permissions option (e.g. 0644); 0 leaves it as it is.
void set_file_permissions(const char* path, uint32_t permissions);
// The mode a file the program makes gets from a permissions option (0: the context's
// `default_permissions`): its permission bits, never writable by every user, whatever the
// option says (a configuration or database file can hold commands that a later run executes).
uint32_t new_file_mode(const thread_struct* t, int32_t permissions = 0);
// Appends the pieces between the separators (never empty) to result; "a,,b" gives three.
void split_string(const sstring& text, const char* separator, std::vector<sstring>& result);
// The name of the account the process runs under; empty when there is none.
sstring running_username();
// The program's name as used in URLs, fixed on first use in the task state.
sstring program_url_name(thread_struct* t);

// The file for a configuration built for one request: a new browsing state of the client
// (core/browsing_state.h) whose file is named by the suffix, which must be a valid
// configuration name. Computed once per task; later calls return the first result whatever
// their host and suffix. Empty after an error (raised).
sstring temporary_config_path(thread_struct* t, const sstring& client_host, const char* suffix);
// An HTML link to the program's own URL followed by the text; the URL is HTML-escaped in both
// places, and a host with characters no host name has is not used.
sstring server_url_link(thread_struct* t, const char* text);
