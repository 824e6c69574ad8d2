// The lock file that keeps two processes from changing the same database at once: an
// exclusive lock on the whole file, which the kernel drops when the holder's handle closes
// (also when the holding process dies). The file holds no data and is never deleted; it is made
// readable and writable by this user alone, and lives where only this user may enter (IPC/).
#pragma once
#include <cstdint>
#include <string>

#include "core/sstring.h"
#include "platform/files.h"

struct thread_struct;

class pi_lock_file {
public:
    explicit pi_lock_file(const sstring& path);  // pi_lock_file_construct: the file is not touched
    ~pi_lock_file();                              // pi_lock_file_destroy: closing drops a held lock
    pi_lock_file(const pi_lock_file&) = delete;
    pi_lock_file& operator=(const pi_lock_file&) = delete;

    // Opens the file (creating it when missing) and waits, blocked in the kernel, until the lock
    // is granted. "Can't access lock file <path>" when it cannot be opened (no waiting then).
    bool lock(thread_struct* t);                  // lock_pi_lock_file
    // As lock(), but without waiting: granted tells whether the lock is now held.
    bool try_lock(thread_struct* t, bool& granted);
    // As lock(), giving up after the seconds: granted false then, and nothing raised.
    bool lock_within(thread_struct* t, int64_t seconds, bool& granted);
    // Who holds the lock, as its holder wrote it (record_holder), for those that wait; the
    // text is only a note: writing it may fail without harm.
    void record_holder(const std::string& text);
    std::string holder_note();
    // "Can't unlock database file: <reason>" on failure.
    bool unlock(thread_struct* t);                // unlock_pi_lock_file

    const sstring& path() const { return path_; }
    // Seam: tests check the lock's state after lock and unlock.
    bool locked() const { return locked_; }

private:
    sstring path_;
    os_file handle_;
    bool locked_ = false;
};

// The context's two lock-file slots: slot 0 for a lock of its own, slot 1 the database write
// lock of a command action. Makes a lock-file object for the path in the slot (destroying one
// that was there) and returns it, not yet locked; the context owns it.
pi_lock_file* set_context_lock_file(thread_struct* t, int slot, const sstring& path);
// At the end of a context: destroys both objects, which releases their locks.
void release_context_lock_files(thread_struct* t);
