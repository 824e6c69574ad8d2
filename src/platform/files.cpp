// POSIX file, directory and lock calls behind the platform file interface.
#include "platform/files.h"
#include "platform/file_stamp.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>

namespace {

file_kind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return file_kind::regular;
    if (S_ISDIR(mode)) return file_kind::directory;
    if (S_ISLNK(mode)) return file_kind::symlink;
    return file_kind::other;
}

int last_error() { return errno ? errno : EIO; }

// Injected faults (tests only): failures of one kind of operation, failures of any changing
// operation, or the process's end at a chosen one.
struct injected_failure {
    std::atomic<int> count{0};
    std::atomic<int> error{EIO};
};
injected_failure injected[4];
std::atomic<int> any_failures_pending{0};
std::atomic<int> operations_until_kill{0};

bool take_one(std::atomic<int>& pending_count) {
    int pending = pending_count.load(std::memory_order_relaxed);
    while (pending > 0)
        if (pending_count.compare_exchange_weak(pending, pending - 1)) return true;
    return false;
}

// Called before every write, fsync, rename and removal: the error to return instead of doing the
// operation, or 0.
int take_injected_failure(file_operation operation) {
    if (operations_until_kill.load(std::memory_order_relaxed) > 0 && operations_until_kill.fetch_sub(1) == 1)
        std::raise(SIGKILL);
    if (take_one(any_failures_pending)) return operation == file_operation::write ? ENOSPC : EIO;
    injected_failure& failure = injected[static_cast<int>(operation)];
    if (take_one(failure.count)) return failure.error.load();
    return 0;
}

void fill_status(const struct stat& info, file_status& status) {
    status.kind = kind_of(info.st_mode);
    status.size = static_cast<int64_t>(info.st_size);
    status.modified = static_cast<int64_t>(info.st_mtim.tv_sec);
    status.mode = static_cast<uint32_t>(info.st_mode & 07777);
    status.owner = static_cast<uint32_t>(info.st_uid);
    status.group = static_cast<uint32_t>(info.st_gid);
}

}  // namespace

void fail_next_file_operations(int count) { any_failures_pending.store(count); }
void kill_at_file_operation(int n) { operations_until_kill.store(n); }
void fail_next_file_operations(file_operation operation, int count, int error) {
    injected_failure& failure = injected[static_cast<int>(operation)];
    failure.error.store(error);
    failure.count.store(count);
}

int get_file_status(const char* path, file_status& status, bool follow_links) {
    status = file_status{};
    struct stat info {};
    int rc = follow_links ? ::stat(path, &info) : ::lstat(path, &info);
    if (rc != 0) return last_error();
    fill_status(info, status);
    return 0;
}

namespace {

// The process's umask, from its status (reading it with umask() would change it for a moment,
// under other threads' feet); -1 when it cannot be read.
int current_umask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[4096];
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0) return -1;
    text[size] = '\0';
    const char* found = std::strstr(text, "\nUmask:");
    unsigned mask = 0;
    return found && std::sscanf(found + 1, "Umask: %o", &mask) == 1 ? static_cast<int>(mask & 0777) : -1;
}

// Directories this process made with no default ACL and no set-group-ID bit, each with the umask
// when the first of its tree was made: what is made in them gets its mode less that umask,
// nothing else, so a mode the umask leaves whole needs no fchmod. (A tree is made in one go:
// the umask is read again for each one.) A database's directories are a few dozen; a
// long-running process keeps the latest ones.
struct plain_directory {
    std::string path;
    uint32_t umask = 0;
};
std::mutex plain_directories_lock;
std::vector<plain_directory> plain_directories;
constexpr size_t plain_directories_kept = 256;

std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The umask of the plain directory the path is made in, or -1.
int plain_parent_umask(std::string_view path) {
    path = without_trailing_slashes(path);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return -1;
    const std::string_view parent = path.substr(0, slash);
    std::lock_guard<std::mutex> hold(plain_directories_lock);
    for (const plain_directory& known : plain_directories)
        if (known.path == parent) return static_cast<int>(known.umask);
    return -1;
}

// Forgets the directory and those under it (renamed or removed: what stands at their names now
// may be anything), then notes it as plain when the umask is known.
void note_directory(std::string_view path, int umask) {
    path = without_trailing_slashes(path);
    std::lock_guard<std::mutex> hold(plain_directories_lock);
    std::erase_if(plain_directories, [path](const plain_directory& known) {
        return known.path.starts_with(path) && (known.path.size() == path.size() || known.path[path.size()] == '/');
    });
    if (umask < 0) return;
    if (plain_directories.size() >= plain_directories_kept) plain_directories.erase(plain_directories.begin());
    plain_directories.push_back({std::string(path), static_cast<uint32_t>(umask)});
}

void forget_directory(const char* path) {
    {
        std::lock_guard<std::mutex> hold(plain_directories_lock);
        if (plain_directories.empty()) return;
    }
    note_directory(path, -1);
}

// Whether what is made at the path with this mode gets exactly the mode: a plain directory to
// make it in, none of the bits the making may drop (the set-ID bits; for a file the sticky bit
// too, which mkdir keeps) and none its umask takes away. That umask, or -1.
int exact_mode_umask(const char* path, uint32_t mode, bool directory) {
    if ((mode & (directory ? 06000u : 07000u)) != 0) return -1;
    const int umask = plain_parent_umask(path);
    return umask >= 0 && (mode & static_cast<uint32_t>(umask)) == 0 ? umask : -1;
}

}  // namespace

int make_one_directory(const char* path, uint32_t mode) {
    const int exact_umask = exact_mode_umask(path, mode, true);
    if (::mkdir(path, static_cast<mode_t>(mode)) != 0) return last_error();
    if (exact_umask >= 0) {
        // Nor a default ACL nor a set-group-ID bit to inherit: plain in its turn.
        note_directory(path, exact_umask);
        return 0;
    }
    // The umask took bits away (or, at 000, none): the directory gets the mode itself, through a
    // handle on what was made, never through a link put at the name meanwhile.
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return last_error();
    const int error = ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 ? 0 : last_error();
    const bool plain = !error && (mode & S_ISGID) == 0 &&
                       ::fgetxattr(fd, "system.posix_acl_default", nullptr, 0) < 0 && errno == ENODATA;
    ::close(fd);
    note_directory(path, plain ? current_umask() : -1);
    return error;
}

int remove_file(const char* path) {
    if (int error = take_injected_failure(file_operation::remove)) return error;
    return ::unlink(path) == 0 ? 0 : last_error();
}

int remove_empty_directory(const char* path) {
    forget_directory(path);
    return ::rmdir(path) == 0 ? 0 : last_error();
}

int rename_path(const char* old_path, const char* new_path) {
    if (int error = take_injected_failure(file_operation::rename)) return error;
    forget_directory(old_path);
    forget_directory(new_path);
    return ::rename(old_path, new_path) == 0 ? 0 : last_error();
}

int exchange_paths(const char* first, const char* second) {
    if (int error = take_injected_failure(file_operation::rename)) return error;
    forget_directory(first);
    forget_directory(second);
    return ::renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) == 0 ? 0 : last_error();
}

int make_hard_link(const char* existing, const char* new_path) {
    return ::linkat(AT_FDCWD, existing, AT_FDCWD, new_path, 0) == 0 ? 0 : last_error();
}

int change_mode(const char* path, uint32_t mode) {
    return ::chmod(path, static_cast<mode_t>(mode)) == 0 ? 0 : last_error();
}

namespace {

file_kind kind_of_entry(int directory, const char* name, unsigned char type) {
    switch (type) {
        case DT_REG: return file_kind::regular;
        case DT_DIR: return file_kind::directory;
        case DT_LNK: return file_kind::symlink;
        case DT_UNKNOWN: break;
        default: return file_kind::other;
    }
    struct stat info {};
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return file_kind::missing;
    return kind_of(info.st_mode);
}

// Calls take(directory_fd, name, type) for every entry but "." and "..". The entries are read
// with getdents64 straight into a buffer: a directory stream would add a status call and two
// descriptor-flag calls to every listing, and the database's tree is listed entry by entry.
template <typename Take>
int read_directory(const char* path, bool no_follow, Take take) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0);
    int fd = ::open(path, flags);
    if (fd < 0) return last_error();
    alignas(8) char buffer[32768];
    int error = 0;
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = last_error();
            break;
        }
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            take(fd, name, entry->d_type);
        }
    }
    ::close(fd);
    return error;
}

}  // namespace

int list_directory_names(const char* path, std::vector<std::string>& names, bool no_follow) {
    names.clear();
    const int error = read_directory(path, no_follow, [&](int, const char* name, unsigned char) { names.emplace_back(name); });
    if (error) {
        names.clear();
        return error;
    }
    // std::string compares as unsigned bytes: the byte-wise order.
    std::sort(names.begin(), names.end());
    return 0;
}

int list_directory_entries(const char* path, std::vector<directory_entry>& entries, bool no_follow) {
    entries.clear();
    const int error = read_directory(path, no_follow, [&](int directory, const char* name, unsigned char type) {
        entries.push_back({name, kind_of_entry(directory, name, type)});
    });
    if (error) {
        entries.clear();
        return error;
    }
    std::sort(entries.begin(), entries.end(),
              [](const directory_entry& a, const directory_entry& b) { return a.name < b.name; });
    return 0;
}

size_t longest_path() { return PATH_MAX; }

os_file& os_file::operator=(os_file&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int os_file::close() {
    if (fd_ < 0) return 0;
    int rc = ::close(fd_);
    fd_ = -1;
    // After close, EINTR still means the descriptor is gone (Linux); report it anyway.
    return rc == 0 ? 0 : last_error();
}

static int open_once(int& fd, const char* path, int flags, uint32_t mode) {
    for (;;) {
        fd = ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd >= 0) return 0;
        if (errno != EINTR) return last_error();
    }
}

// Opens the path; a file the open creates is given exactly the mode (the umask only ever takes
// bits away at creation, and an umask of 000 gives every bit asked for), an existing one keeps
// its own. So an O_CREAT open is tried as O_CREAT|O_EXCL, to know which it was: first, except
// for appending, where the file is mostly there already (a build appends to its buffer files
// some thousand times), so the plain open comes first.
static int open_into(int& fd, const char* path, int flags, uint32_t mode) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!(flags & O_CREAT)) return open_once(fd, path, flags, mode);
    const bool existing_first = (flags & O_APPEND) && !(flags & O_EXCL);
    // A link to nowhere at the name stays "there" and "missing" at once: it is refused (ENOENT)
    // after a few rounds, never created through.
    for (int round = 0;; ++round) {
        if (existing_first) {
            const int error = open_once(fd, path, flags & ~O_CREAT, mode);
            if (error != ENOENT || round == 3) return error;
        }
        int error = open_once(fd, path, flags | O_EXCL, mode);
        if (!error) {
            if (exact_mode_umask(path, mode, false) >= 0) return 0;
            if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0) return 0;
            error = last_error();
            ::close(fd);
            fd = -1;
            ::unlink(path);
            return error;
        }
        if (error != EEXIST || (flags & O_EXCL)) return error;
        if (existing_first) continue;  // made meanwhile: opened as it is at the next round
        // There already: opened as it is, unless it went away meanwhile.
        error = open_once(fd, path, flags & ~O_CREAT, mode);
        if (error != ENOENT || round == 3) return error;
    }
}

int os_file::open_read(const char* path) { return open_into(fd_, path, O_RDONLY, 0); }

int os_file::open_write_truncate(const char* path, uint32_t mode) {
    return open_into(fd_, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int os_file::open_append(const char* path, uint32_t mode) {
    return open_into(fd_, path, O_WRONLY | O_CREAT | O_APPEND, mode);
}

int os_file::open_append_regular(const char* path, uint32_t mode) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a reader; a regular file ignores it.
    int error = open_into(fd_, path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK, mode);
    if (error) return error;
    file_status status;
    error = this->status(status);
    if (!error && status.kind != file_kind::regular) error = EINVAL;
    if (!error && ::fcntl(fd_, F_SETFL, O_APPEND) != 0) error = last_error();
    if (error) close();
    return error;
}

int os_file::open_always(const char* path, uint32_t mode) { return open_into(fd_, path, O_WRONLY | O_CREAT, mode); }

int os_file::open_exclusive(const char* path, uint32_t mode) {
    return open_into(fd_, path, O_WRONLY | O_CREAT | O_EXCL, mode);
}

int os_file::open_directory(const char* path) {
    return open_into(fd_, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
}

int64_t os_file::read_some(void* buffer, size_t count, int& error) { return read_from_descriptor(fd_, buffer, count, error); }

int64_t os_file::read_at(void* buffer, size_t count, int64_t offset, int& error) {
    error = 0;
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = last_error();
            return -1;
        }
    }
    return static_cast<int64_t>(done);
}

int64_t os_file::position(int& error) {
    error = 0;
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) error = last_error();
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

int os_file::seek_to(int64_t offset) {
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? last_error() : 0;
}

int64_t stream_file_size(std::FILE* stream) {
    struct stat info {};
    if (!stream || ::fstat(::fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

int64_t read_from_descriptor(int descriptor, void* buffer, size_t count, int& error) {
    error = 0;
    for (;;) {
        ssize_t n = ::read(descriptor, buffer, count);
        if (n >= 0) return static_cast<int64_t>(n);
        if (errno == EINTR) continue;
        error = last_error();
        return -1;
    }
}

int os_file::write_all(const void* data, size_t count) {
    if (int error = take_injected_failure(file_operation::write)) return error;
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t n = ::write(fd_, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) return EIO;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

int os_file::sync() {
    if (int error = take_injected_failure(file_operation::sync)) return error;
    return ::fsync(fd_) == 0 ? 0 : last_error();
}

int os_file::set_mode(uint32_t mode) { return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 ? 0 : last_error(); }

int os_file::set_owner(uint32_t owner, uint32_t group) {
    return ::fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0 ? 0 : last_error();
}

int os_file::truncate(int64_t size) { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : last_error(); }

int os_file::status(file_status& status) {
    status = file_status{};
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return last_error();
    fill_status(info, status);
    return 0;
}

int os_file::lock_exclusive() {
    for (;;) {
        if (::flock(fd_, LOCK_EX) == 0) return 0;
        if (errno != EINTR) return last_error();
    }
}

int os_file::try_lock_exclusive() {
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return last_error();
    }
}

int os_file::unlock() { return ::flock(fd_, LOCK_UN) == 0 ? 0 : last_error(); }

namespace {

// Opens the directory and flushes it with `sync` (fsync for the directory, syncfs for its file system).
int sync_through_directory(const char* path, int (*sync)(int)) {
    if (int error = take_injected_failure(file_operation::sync)) return error;
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    int rc = sync(fd) == 0 ? 0 : last_error();
    ::close(fd);
    return rc;
}

}  // namespace

int sync_directory(const char* path) { return sync_through_directory(path, ::fsync); }

// Without a journal, syncfs writes the metadata blocks (inodes, directories, bitmaps) after its
// flush of the disk's cache: an fsync of the directory then flushes the cache once more, so that
// they are on the disk, not in its cache, before whatever comes next depends on them.
int sync_file_system(const char* path) {
    return sync_through_directory(path, [](int fd) { return ::syncfs(fd) == 0 ? ::fsync(fd) : -1; });
}

void background_flush::start(const char* path) {
    if (thread_.joinable()) return;
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    try {
        thread_ = std::thread([fd] {
            ::syncfs(fd);
            ::close(fd);
        });
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

void background_flush::wait() {
    if (thread_.joinable()) thread_.join();
}

void start_writing_back(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

std::string system_error_text(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text ? text : "";
}

std::string process_user_name() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return found->pw_name;
}

bool resolve_real_path(const char* path, std::string& resolved) {
    char* real = ::realpath(path, nullptr);
    if (!real) return false;
    resolved = real;
    std::free(real);
    return true;
}

int64_t file_modified_ns(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(info.st_mtim.tv_nsec);
}
