// The lock file (see lock_file.h).
#include "core/lock_file.h"

#include <cerrno>
#include <memory>

#include "core/error_trace.h"
#include "core/thread_struct.h"

pi_lock_file::pi_lock_file(const sstring& path) : path_(path) {}

pi_lock_file::~pi_lock_file() { handle_.close(); }

bool pi_lock_file::lock(thread_struct* t) {
    if (!handle_.is_open() && handle_.open_always(path_.text(), 0666) != 0) {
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
