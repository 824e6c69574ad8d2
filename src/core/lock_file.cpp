// The lock file (see lock_file.h).
#include "core/lock_file.h"

#include <cerrno>
#include <memory>

#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "platform/clock.h"
#include "platform/threads.h"

// Another user who could open the file could hold its lock and stop every process that waits
// for it: only the program's own user may. One left wider by an older version is narrowed when
// it is opened.
constexpr uint32_t lock_file_mode = 0600;

namespace {

int open_lock_file(os_file& handle, const sstring& path) {
    if (handle.is_open()) return 0;
    const int error = handle.open_always(path.text(), lock_file_mode);
    file_status status;
    if (!error && handle.status(status) == 0 && (status.mode & 077) != 0) handle.set_mode(lock_file_mode);
    return error;
}

}  // namespace

pi_lock_file::pi_lock_file(const sstring& path) : path_(path) {}

pi_lock_file::~pi_lock_file() { handle_.close(); }

bool pi_lock_file::lock(thread_struct* t) {
    if (open_lock_file(handle_, path_) != 0) {
        RAISE(t, "Can't access lock file {PARAM1}", path_);
        return false;
    }
    // Blocks in the kernel: the waiting process uses no CPU until the holder lets go or dies.
    int error = handle_.lock_exclusive();
    if (error) {
        RAISE(t, "Can't access lock file {PARAM1}", path_, system_error_text(error));
        return false;
    }
    locked_ = true;
    return true;
}

bool pi_lock_file::try_lock(thread_struct* t, bool& granted) {
    granted = locked_;
    if (granted) return true;
    if (open_lock_file(handle_, path_) != 0) {
        RAISE(t, "Can't access lock file {PARAM1}", path_);
        return false;
    }
    const int error = handle_.try_lock_exclusive();
    if (error == EWOULDBLOCK) return true;
    if (error) {
        RAISE(t, "Can't access lock file {PARAM1}", path_, system_error_text(error));
        return false;
    }
    granted = locked_ = true;
    return true;
}

bool pi_lock_file::lock_within(thread_struct* t, int64_t seconds, bool& granted) {
    // flock has no time limit of its own: the lock is asked for again every tenth of a second
    // (sleeping between) until the limit.
    const int64_t deadline = monotonic_milliseconds() + seconds * 1000;
    for (;;) {
        if (!try_lock(t, granted)) return false;
        if (granted || monotonic_milliseconds() >= deadline) return true;
        sleep_milliseconds(100);
    }
}

void pi_lock_file::record_holder(const std::string& text) {
    // Written over the last holder's note, then cut to its own length: emptying the file first
    // freed its blocks, and a file system that discards freed blocks waits for the disk on that.
    if (!locked_ || handle_.seek_to(0) != 0 || handle_.write_all(text.data(), text.size()) != 0) return;
    handle_.truncate(static_cast<int64_t>(text.size()));
}

std::string pi_lock_file::holder_note() {
    // The lock's own handle is opened for writing only: the note is read through another.
    os_file reader;
    char buffer[512];
    int error = 0;
    const int64_t n = reader.open_read(path_.text()) == 0 ? reader.read_at(buffer, sizeof buffer, 0, error) : -1;
    std::string note = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    while (!note.empty() && (note.back() == '\n' || note.back() == '\r')) note.pop_back();
    return note;
}

bool pi_lock_file::unlock(thread_struct* t) {
    int error = handle_.is_open() ? handle_.unlock() : EBADF;
    if (error) {
        RAISE(t, "Can't unlock database file: {PARAM1}", system_error_text(error));
        return false;
    }
    locked_ = false;
    return true;
}

pi_lock_file* set_context_lock_file(thread_struct* t, int slot, const sstring& path) {
    pi_lock_file*& field = slot == 0 ? t->lock_file : t->database_lock_file;
    std::unique_ptr<pi_lock_file> old(field);
    field = std::make_unique<pi_lock_file>(path).release();
    return field;
}

void release_context_lock_files(thread_struct* t) {
    // Closing each handle drops its lock: no unlock step that could fail here.
    std::unique_ptr<pi_lock_file> own(t->lock_file), database(t->database_lock_file);
    t->lock_file = nullptr;
    t->database_lock_file = nullptr;
}
