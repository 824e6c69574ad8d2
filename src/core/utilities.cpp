// File and path utilities (see utilities.h).
#include "core/utilities.h"

#include "core/text_formats.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "core/ascii.h"
#include "core/browsing_state.h"
#include "core/core_settings.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/process_values.h"
#include "core/runtime_hooks.h"
#include "core/thread_struct.h"
#include "platform/clock.h"
#include "platform/process.h"

// Provides the file and path operations that the rest of the program builds on, and the names and
// links derived from paths. Whole-file writes and copies go through atomic_file_writer: open makes
// a file beside the target, write fills it, and commit puts it under the target's name, while
// abandon drops it. A deferred_sync_scope marks one directory tree in the shared globals, so that
// writers in that tree skip their own syncs and finish makes up for them with one. Failures are
// raised in the thread's context, and callers test its error flag after each step.
std::atomic<int64_t> activity_time{current_time_seconds()};

void touch_activity_time() { activity_time = current_time_seconds(); }

namespace {

constexpr size_t copy_block_size = 65536;
// An sstring counts its length in 32 bits; one byte stays for the terminator.
constexpr size_t longest_text = static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 1;

// Guards the per-task caches that the first asking thread fills.
locked_mutex path_cache_lock;

// Takes off one slash at most and leaves "/" whole: "logs/" becomes "logs", but "logs//" becomes
// "logs/". The path must not be null.
std::string without_trailing_slash(const char* path) {
    std::string p(path);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// "a/b.txt" gives "a", "/b.txt" gives "/" and a bare "b.txt" gives ".", so the result can always
// be opened as a directory name.
std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Matches "C:" and "C:/logs" but not "C:logs". Backslashes must have been turned into slashes
// before this test.
bool is_drive_prefix(const std::string& p) {
    return p.size() >= 2 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
           (p.size() == 2 || p[2] == '/');
}

}  // namespace

std::string random_suffix() {
    unsigned char bytes[random_suffix_length / 2];
    if (!secure_random_bytes(bytes, sizeof bytes)) {
        // The clock counts whole seconds, so two calls by one thread within a second give the same
        // text here. Users of the suffix must therefore create their file exclusively, as
        // atomic_file_writer::open does.
        uint64_t now = static_cast<uint64_t>(current_time_seconds()) ^ current_thread_id();
        std::memcpy(bytes, &now, sizeof bytes);
    }
    return hex_text(bytes, sizeof bytes);
}

// Two digits a byte, high half first: the bytes 0x0a 0xf3 give "0af3".
std::string hex_text(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// ---- Existence and path texts ----

bool file_exists(thread_struct* t, const char* path) {
    if (!path || !*path) return false;
    file_status status;
    // The slash is taken off because a status call on "name/" fails when name is a regular file.
    return get_file_status(without_trailing_slash(path).c_str(), status) == 0;
}

bool is_directory(thread_struct* t, const char* path) {
    if (!path || !*path) return false;
    file_status status;
    return get_file_status(without_trailing_slash(path).c_str(), status) == 0 && status.kind == file_kind::directory;
}

sstring to_forward_slashes(const sstring& path) { return path; }

// The order matters: slashes are unified before the drive test, and trailing blanks go before the
// directory is looked up. "C:\logs " becomes "C:/logs ", then "/logs ", then "/logs", and "/logs/"
// if that directory exists.
sstring normalize_local_path(thread_struct* t, const sstring& path) {
    std::string p(path.view());
    for (char& c : p)
        if (c == '\\') c = '/';
    if (is_drive_prefix(p)) {
        p.erase(0, 2);
        if (p.empty()) p = "/";
    }
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t' || p.back() == '\r' || p.back() == '\n')) p.pop_back();
    // Depends on the disk at this moment: a directory that is created later was normalized without
    // its final slash.
    if (!p.empty() && p.back() != '/' && is_directory(t, p.c_str())) p += '/';
    return sstring(std::string_view(p));
}

// A path ending in a slash gives an empty name; one without a slash is returned whole.
sstring file_name_of_path(const sstring& path) {
    int32_t slash = path.rfind_char('/');
    return slash < 0 ? path : path.substr_from(slash + 1);
}

// Replaces one character by one, so the length stays the same, but different names can meet: "a/b"
// and "a:b" both give "a_b".
sstring make_file_name_safe(const sstring& name) {
    sstring result(name);
    for (int32_t i = 0; i < result.length(); ++i) {
        char c = result.char_at(i);
        if (c == '/' || c == ':' || c == '\\') result.set_char(i, '_');
    }
    return result;
}

// ---- Names that become path components ----

bool is_valid_config_name(std::string_view name) {
    // The leading dot is refused because it covers "." and ".." and because dot names are skipped
    // when a tree is copied.
    if (name.empty() || name.size() > 220 || name[0] == '.') return false;
    for (char c : name) {
        // Compared as unsigned: with a signed char the bytes from 0x80 up, as in UTF-8 names,
        // would count as below 0x20 and be refused.
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f || c == '/' || c == '\\') return false;
    }
    return true;
}

bool check_config_name(thread_struct* t, std::string_view name) {
    if (is_valid_config_name(name)) return true;
    // Named as given: a control byte shown, never hidden (the name would look like another).
    RAISE(t, "{ERROR_INVALID_CONFIG_NAME}", visible_control_bytes(name));
    return false;
}

namespace {

// Everything the program makes at the top of its data directory, and what earlier versions
// left there that it still reads.
constexpr std::string_view data_directory_entries[] = {
    "AdminPassword", "Bookmarks", "Configs", "Databases", "DefaultConfig", "GeoIP.dat", "IPC", "Languages",
    "LogFormats", "LoginCookieKey", "LoginFailures", "LoginFailures.lock", "LoginSessions", "Offline", "Output", "Preferences",
    "RewriteRules", "schedule", "SearchEngines", "Spiders", "TaskLog", "TempConfigs", "TempImages", "TempLogs",
    "VantrelInfo", "VantrelPassword", "VantrelPrefs", "VorIvirezirEvav", "VorIvirezirEvavDirLoc",
    "WebServerAccessLog", "WebServerAccessLog.1", "WebServerRoot", "Worms",
};

}  // namespace

// Compares whole names without regard to case, so "configs" matches "Configs" but "Configs2"
// matches nothing.
bool is_data_directory_entry_name(std::string_view name) {
    for (std::string_view entry : data_directory_entries)
        if (equal_ignoring_case(name, entry)) return true;
    return false;
}

bool client_host_directory_name(thread_struct* t, const sstring& host, sstring& name) {
    // The cut to 220 bytes comes first, and the replacement keeps that length. "[::1]:80" becomes
    // "___1__80". Different hosts can end up with the same name.
    std::string result(host.view().substr(0, 220));
    for (char& c : result) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        if (!plain) c = '_';
    }
    // Dots pass the filter above, so "." and ".." must be refused here: as a path component they
    // would name the directory itself or its parent.
    if (result.empty() || result == "." || result == "..") {
        name = sstring();
        RAISE(t, "{ERROR_UNSAFE_HOST_NAME}", host);
        return false;
    }
    name = sstring(std::string_view(result));
    return true;
}

// ---- Whole files ----

bool read_whole_file(thread_struct* t, sstring& result, const char* path) {
    result = sstring();
    if (is_directory(t, path)) {
        RAISE(t, "{ERROR_FILE_IS_DIRECTORY}", path);
        return false;
    }
    // A writer may hold the file for a moment: try the open a few times.
    constexpr int attempts = 10;
    os_file file;
    int error = 0;
    // Ten tries with nine pauses of 100 ms: a file that cannot be opened, a missing one included,
    // costs about 0.9 seconds before the error is raised.
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        error = file.open_read(path);
        if (!error) break;
        if (attempt < attempts) sleep_milliseconds(100);
    }
    if (error) {
        RAISE(t, "{ERROR_READ_FILE_MSG}", path, system_error_text(error));
        return false;
    }
    file_status status;
    // A status that fails, or a size of 0, is no error: the block loop further down then reads the
    // whole content.
    const int64_t known = file.status(status) == 0 ? status.size : 0;
    if (known > 0 && static_cast<uint64_t>(known) > longest_text) {
        RAISE(t, "{ERROR_READ_FILE_MSG}", path, system_error_text(EFBIG));
        return false;
    }
    // The size the file has now is read straight into the text: a copy of a large file through
    // buffers of its own costs fresh pages twice over.
    bool failed = false;
    // The callback returns the length really read, so a file that shrank after the status call
    // gives a shorter text and no stale bytes at its end.
    result = sstring::filled(static_cast<int32_t>(known), [&](char* buffer) {
        int64_t got = 0;
        while (got < known) {
            const int64_t n = file.read_some(buffer + got, static_cast<size_t>(known - got), error);
            if (n < 0) {
                failed = true;
                return int32_t{0};
            }
            if (n == 0) break;
            got += n;
        }
        return static_cast<int32_t>(got);
    });
    // Then whatever it holds past that (a file still written to, or one without a size).
    std::string rest;
    char block[copy_block_size];
    // Runs even when the known size was read in full, since only a read that returns 0 shows that
    // the end was reached.
    while (!failed) {
        int64_t n = file.read_some(block, sizeof block, error);
        if (n < 0) failed = true;
        if (n <= 0) break;
        // Tested before the append, so the total never passes what 32 bits can hold and the cast
        // of rest.size() at the end cannot overflow.
        if (static_cast<size_t>(result.length()) + rest.size() + static_cast<size_t>(n) > longest_text) {
            result = sstring();
            RAISE(t, "{ERROR_READ_FILE_MSG}", path, system_error_text(EFBIG));
            return false;
        }
        rest.append(block, static_cast<size_t>(n));
    }
    if (failed) {
        // Content read before the failure is dropped, so a caller never takes part of a file for
        // the whole.
        result = sstring();
        RAISE(t, "{ERROR_READ_FILE_MSG}", path, system_error_text(error));
        return false;
    }
    if (!rest.empty()) result.append_text(rest.data(), static_cast<int32_t>(rest.size()));
    return true;
}

bool write_whole_file(thread_struct* t, const sstring& content, const char* path) {
    bool ok = replace_file_atomically(t, path, content.text(), static_cast<size_t>(content.length()));
    RETURN_IF_ERROR(t, false);
    return ok;
}

bool write_text_pieces(thread_struct* t, const char* path, std::initializer_list<const char*> pieces) {
    atomic_file_writer writer;
    writer.open(t, path, true, "{ERROR_CREATE_FILE}");
    RETURN_IF_ERROR(t, false);
    // Null pieces are skipped, so callers can pass optional parts as they are. An existing target
    // keeps its old content until the commit.
    for (const char* piece : pieces) {
        if (!piece) continue;
        writer.write_text(t, piece);
        RETURN_IF_ERROR(t, false);
    }
    writer.commit(t);
    RETURN_IF_ERROR(t, false);
    return true;
}

bool write_text_file(thread_struct* t, const char* path, const char* text) {
    // A null text is a skipped piece, and the commit then leaves an empty file.
    write_text_pieces(t, path, {text});
    RETURN_IF_ERROR(t, false);
    return true;
}

// ---- Atomic replacement ----

bool atomic_file_writer::open(thread_struct* t, const char* path, bool durable, const char* open_error,
                              int32_t permissions) {
    const uint32_t mode = new_file_mode(t, permissions);
    // Lets one writer be used again: a file left unfinished from an earlier open is closed and
    // removed. It must run before the fields are set anew, as it needs the old temp_path_.
    abandon();
    path_ = path ? path : "";
    durable_ = durable;
    // Cleared by each open, so a swap has to be asked for between open and commit.
    swap_ = false;
    in_place_ = false;
    bool in_tree_built_beside = false;
    if (durable && t && t->globals) {
        auto& deferral = t->globals->deferred_syncs;
        std::lock_guard<std::mutex> hold(deferral.lock);
        // The tree is stored with a final slash, so "/data/db/" does not match "/data/db2/x". The
        // comparison is of plain text: a path spelled differently from the tree's counts as
        // outside it and is synced by itself.
        in_tree_built_beside = !deferral.tree.empty() && path_.view().starts_with(deferral.tree);
        if (in_tree_built_beside) durable_ = false;
    }
    written_ = 0;
    replaces_existing_ = false;
    replaced_mode_ = 0;
    // A new file of a tree not yet in use is nobody's old content: it is written under its own
    // name (a status call, a random name and a rename less); a run that stops before the tree is
    // whole gives the tree up. Anything already at the name (a link to the database's file
    // among them) makes the exclusive open fail and goes the usual way.
    if (in_tree_built_beside && file_.open_exclusive(path_.text(), mode) == 0) {
        // With both names equal, abandon removes the half-written file at its real name, and
        // in_place_ tells commit that there is nothing to rename.
        temp_path_ = path_;
        in_place_ = true;
        return true;
    }
    file_status old;
    // The name itself, not what a link points at: a link, device or FIFO is never replaced.
    int old_error = get_file_status(path_.text(), old, false);
    // A status call that failed, as for a missing file, counts as no old file here; a real
    // obstacle shows when the new file is created.
    if (old_error == 0 && old.kind == file_kind::directory) {
        RAISE(t, "{ERROR_FILE_IS_DIRECTORY}", path_);
        return false;
    }
    if (old_error == 0 && old.kind != file_kind::regular) {
        RAISE(t, "{ERROR_NOT_A_REGULAR_FILE}", path_);
        return false;
    }
    replaces_existing_ = old_error == 0;
    replaced_mode_ = replaces_existing_ ? old.mode : 0;
    std::string target(path_.view());
    if (target.empty() || target.back() == '/') {
        RAISE(t, open_error, path_);
        return false;
    }
    // A dot name: directory listings skip it, so a leftover never passes for real data.
    size_t slash = target.rfind('/');
    std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = target.substr(prefix.size());
    int error = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        // "/data/a.cfg" is written as "/data/.a.cfg.<suffix>.tmp". Being in the same directory
        // keeps both names on one file system, which a rename requires.
        std::string candidate = prefix + "." + base + "." + random_suffix() + ".tmp";
        // A replacement starts readable by its owner alone, so its content is not exposed before
        // the old file's mode is applied below.
        error = file_.open_exclusive(candidate.c_str(), old_error == 0 ? 0600 : mode);
        // Only a name already taken is worth another suffix. Other errors end the loop at once,
        // and a tenth collision leaves EEXIST to be reported.
        if (error == EEXIST) continue;
        if (!error) temp_path_ = sstring(std::string_view(candidate));
        break;
    }
    if (error) {
        // A file that cannot be made says why (a read-only or full directory, missing rights).
        if (std::string_view(open_error) == "{ERROR_CREATE_FILE}")
            RAISE(t, "{ERROR_CREATE_FILE_REASON}", path_, system_error_text(error));
        else
            RAISE(t, open_error, path_, system_error_text(error));
        return false;
    }
    // Set explicitly because the mode given at creation is narrowed by the process's umask.
    if (old_error == 0 && file_.set_mode(old.mode) != 0) {
        abandon();
        RAISE(t, open_error, path_);
        return false;
    }
    if (old_error == 0) {
        file_status fresh;
        error = file_.status(fresh);
        // Ownership is changed only where it differs, since an ordinary user may not give files
        // away. If it cannot be kept, the replacement is refused and the old file stays.
        if (!error && (fresh.owner != old.owner || fresh.group != old.group))
            error = file_.set_owner(old.owner, old.group);
        if (error) {
            abandon();
            RAISE(t, "{ERROR_KEEP_FILE_OWNER}", path_, system_error_text(error));
            return false;
        }
    }
    return true;
}

bool atomic_file_writer::fail_write(thread_struct* t, int error, size_t count) {
    RAISE(t, "{ERROR_WRITE_SHORT}", path_, count, system_error_text(error));
    abandon();
    return false;
}

bool atomic_file_writer::write(thread_struct* t, const void* data, size_t count) {
    // A failed write abandons the file, so further writes and the commit end here with an error
    // instead of putting an incomplete file in place.
    if (!file_.is_open()) {
        RAISE(t, "{ERROR_WRITE_FILE}", path_);
        return false;
    }
    if (count == 0) return true;
    int error = file_.write_all(data, count);
    if (error) return fail_write(t, error, count);
    written_ += static_cast<int64_t>(count);
    return true;
}

bool atomic_file_writer::write_text(thread_struct* t, const char* text) {
    // A null text has length 0 and writes nothing, but the file must still be open.
    return write(t, text, text ? std::strlen(text) : 0);
}

namespace {

// Puts the written file under the target's name; with swap, by swapping names with the file it
// replaces and removing that.
int put_in_place(const sstring& written, const sstring& target, bool swap) {
    if (swap) {
        const int error = exchange_paths(written.text(), target.text());
        if (error == 0) {
            remove_file(written.text());  // the old content: a leftover is a dot name listings skip
            return 0;
        }
        // These three mean that swapping is not supported here or that the target has vanished; a
        // plain rename does in each case. Any other error is returned.
        if (error != EINVAL && error != ENOSYS && error != ENOENT) return error;
    }
    return rename_path(written.text(), target.text());
}

}  // namespace

bool atomic_file_writer::commit(thread_struct* t) {
    if (!file_.is_open()) {
        RAISE(t, "{ERROR_WRITE_FILE}", path_);
        return false;
    }
    // Sync, close, rename, in this order: were the name moved first, a crash could leave it on
    // content that never reached the disk. The close is checked too, as some file systems report a
    // failed write only then.
    int error = durable_ ? file_.sync() : 0;
    if (!error) error = file_.close();
    if (error) return fail_write(t, error, static_cast<size_t>(written_));
    // A swap needs both names to exist, so a target that was new at open is renamed even when a
    // swap was asked for.
    error = in_place_ ? 0 : put_in_place(temp_path_, path_, swap_ && replaces_existing_);
    if (error) {
        // Copied because abandon clears temp_path_, which the message still has to name.
        sstring temp = temp_path_;
        abandon();
        RAISE(t, "{ERROR_RENAME_FILE}", temp, path_, system_error_text(error));
        return false;
    }
    // From here abandon must find nothing to remove; for a file written in place this path is the
    // finished target itself.
    temp_path_ = sstring();
    if (durable_) {
        std::string directory = directory_of(std::string(path_.view()));
        // The rename is an entry in the directory, so it survives a crash only once the directory
        // is synced. If this fails, the new content is already under its name although false is
        // returned.
        error = sync_directory(directory.c_str());
        if (error) {
            RAISE(t, "{ERROR_WRITE_SHORT}", directory, 0, system_error_text(error));
            return false;
        }
    }
    return true;
}

// May be called at any time and more than once: with no temporary name left it removes nothing.
void atomic_file_writer::abandon() {
    file_.close();
    if (!temp_path_.empty()) remove_file(temp_path_.text());
    temp_path_ = sstring();
}

void deferred_sync_scope::begin(thread_struct* t, std::string_view directory) {
    // Ends a tree this object still has marked. The globals hold one tree at a time, so a second
    // scope would overwrite the first one's mark.
    end();
    if (!t || !t->globals || directory.empty()) return;
    globals_ = t->globals;
    directory_ = std::string(directory);
    if (directory_.back() != '/') directory_ += '/';
    std::lock_guard<std::mutex> hold(globals_->deferred_syncs.lock);
    globals_->deferred_syncs.tree = directory_;
}

void flush_deferred_tree_while_writing(thread_struct* t) {
    if (!t || !t->globals) return;
    auto& deferral = t->globals->deferred_syncs;
    std::string tree;
    {
        std::lock_guard<std::mutex> hold(deferral.lock);
        // Copied so that the lock is free again before the flusher starts; each durable open takes
        // the same lock.
        tree = deferral.tree;
    }
    if (!tree.empty()) deferral.flusher.start(tree.c_str());
}

// Writers in the tree must have committed before this is called, because the sync covers only what
// was written by then. Without a tree begun there is nothing to do and it succeeds.
bool deferred_sync_scope::finish(thread_struct* t) {
    if (!globals_) return true;
    globals_->deferred_syncs.flusher.wait();
    // Flushing each file and its directory is two calls at the least: one sync of the file
    // system is never more, and it takes the new directories, links and appended files as well.
    const int error = sync_file_system(directory_.c_str());
    const std::string directory = directory_;
    // The mark goes whether or not the sync worked, so files opened later are synced one by one
    // again.
    end();
    if (error) {
        RAISE(t, "{ERROR_WRITE_SHORT}", directory, 0, system_error_text(error));
        return false;
    }
    return true;
}

// Takes the mark off without asking for a sync; that is left to finish. A second call does
// nothing, since globals_ is null by then.
void deferred_sync_scope::end() {
    if (!globals_) return;
    globals_->deferred_syncs.flusher.wait();
    std::lock_guard<std::mutex> hold(globals_->deferred_syncs.lock);
    globals_->deferred_syncs.tree.clear();
    globals_ = nullptr;
}

bool replace_file_atomically(thread_struct* t, const char* path, const void* data, size_t count, bool durable,
                             int32_t permissions) {
    atomic_file_writer writer;
    writer.open(t, path, durable, "{ERROR_WRITE_FILE}", permissions);
    // A failure at any of the three steps returns before the rename, so an existing target keeps
    // its old content, except when only the directory sync at the end of commit fails.
    RETURN_IF_ERROR(t, false);
    writer.write(t, data, count);
    RETURN_IF_ERROR(t, false);
    writer.commit(t);
    RETURN_IF_ERROR(t, false);
    return true;
}

bool append_to_file(thread_struct* t, const char* path, const void* data, size_t count, int32_t permissions) {
    return append_to_file(t, path, {std::string_view(static_cast<const char*>(data), count)}, permissions);
}

// Writes straight into the file, unlike the atomic writer: after a failure, part of the pieces may
// remain at its end.
bool append_to_file(thread_struct* t, const char* path, const std::vector<std::string_view>& pieces,
                    int32_t permissions) {
    os_file file;
    // The open refuses a directory itself (EISDIR): no look-up before it, this is called for
    // every buffer section.
    if (const int error = file.open_append(path, new_file_mode(t, permissions))) {
        RAISE(t, error == EISDIR ? "{ERROR_FILE_IS_DIRECTORY}" : "{ERROR_WRITE_FILE}", path);
        return false;
    }
    int error = 0;
    size_t count = 0;
    for (const std::string_view piece : pieces) {
        if (!error) error = file.write_all(piece.data(), piece.size());
        // Counted on after an error too, so the message gives the size of the whole append and not
        // of the part that was written.
        count += piece.size();
    }
    if (!error) error = file.close();
    if (error) {
        RAISE(t, "{ERROR_WRITE_SHORT}", path, count, system_error_text(error));
        return false;
    }
    return true;
}

// ---- Copies ----

bool copy_file(thread_struct* t, const char* source, const char* target, bool force, int32_t permissions) {
    // Without force a missing source is a success and leaves the target untouched; with force it
    // goes on to the open and raises an error.
    if (!force && !file_exists(t, source)) return true;
    os_file in;
    if (in.open_read(source) != 0) {
        RAISE(t, "{ERROR_READ_FILE}", source);
        return false;
    }
    atomic_file_writer out;
    // The mode does not come from the source: a new target gets the permissions asked for, and an
    // existing one keeps its own.
    out.open(t, target, true, "{ERROR_WRITE_FILE}", permissions);
    RETURN_IF_ERROR(t, false);
    char block[copy_block_size];
    for (;;) {
        int error = 0;
        int64_t n = in.read_some(block, sizeof block, error);
        if (n < 0) {
            RAISE(t, "{ERROR_READ_FILE}", source);
            return false;
        }
        if (n == 0) break;
        out.write(t, block, static_cast<size_t>(n));
        RETURN_IF_ERROR(t, false);
    }
    out.commit(t);
    RETURN_IF_ERROR(t, false);
    return true;
}

// The same copy: both names exist for their callers, one implementation serves them.
bool copy_file_stream(thread_struct* t, const char* source, const char* target, bool force, int32_t permissions) {
    const bool copied = copy_file(t, source, target, force, permissions);
    RETURN_IF_ERROR(t, false);
    return copied;
}

namespace {

// The choices of one link_directory call, handed unchanged to each level of the recursion.
struct tree_link {
    thread_struct* t;
    uint32_t permissions;
    // Null means that every file is copied, not that every file is linked. It receives the bare
    // name, while leave_out receives the path below the top.
    bool (*copy_instead)(std::string_view name);
    bool (*leave_out)(std::string_view relative_path, file_kind kind);
};

// Links (or copies) the content of source into target (relative: its path below the top). Links
// are not followed below the top: kinds come from the listing, which reports a link as a link.
// A directory that leave_out names is made only once something in it is kept.
bool copy_tree(const tree_link& how, const std::string& source, const std::string& target,
               const std::string& relative, bool top) {
    thread_struct* t = how.t;
    bool made = false;
    // Makes the target directory at the first need and then remembers it. If leave_out names "a"
    // but keeps "a/x", "a" is made when x is reached; with nothing kept, "a" never appears.
    auto make_target = [&] {
        if (!made) make_directory_path(t, target.c_str(), true, how.permissions);
        made = true;
        return !t->error_flag;
    };
    if ((top || !how.leave_out || !how.leave_out(relative, file_kind::directory)) && !make_target()) return false;
    std::vector<directory_entry> entries;
    if (list_directory_entries(source.c_str(), entries, !top) != 0) {
        RAISE(t, "{ERROR_READ_DIR_CONTENTS}", source);
        return false;
    }
    for (const directory_entry& entry : entries) {
        // Skips temporary files of atomic_file_writer as well, since their names begin with a dot.
        if (entry.name[0] == '.') continue;
        const std::string inside = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (entry.kind != file_kind::directory && entry.kind != file_kind::regular) continue;
        if (entry.kind == file_kind::regular && how.leave_out && how.leave_out(inside, entry.kind)) continue;
        std::string from = source + "/" + entry.name, to = target + "/" + entry.name;
        // A directory that leave_out names is still entered, because something below it may be
        // kept.
        if (entry.kind == file_kind::directory) {
            copy_tree(how, from, to, inside, false);
            RETURN_IF_ERROR(t, false);
            continue;
        }
        if (!make_target()) return false;
        // A hard link shares its content: an append through one name shows under the other, while
        // a replacement by atomic_file_writer gives one name a new file. Files that are changed in
        // place therefore belong to copy_instead.
        if (how.copy_instead && !how.copy_instead(entry.name)) {
            // A name already in the target is replaced; a fresh target has none to remove.
            int error = make_hard_link(from.c_str(), to.c_str());
            if (error == EEXIST && remove_file(to.c_str()) == 0) error = make_hard_link(from.c_str(), to.c_str());
            if (error == 0 || error == ENOENT) continue;  // linked, or gone meanwhile
        }
        // Reached for files to be copied and where linking failed, for instance across file
        // systems. Without force, a source that vanished meanwhile is passed over.
        copy_file(t, from.c_str(), to.c_str(), false);
        RETURN_IF_ERROR(t, false);
    }
    return true;
}

}  // namespace

bool link_directory(thread_struct* t, const char* source, const char* target, uint32_t permissions,
                    bool (*copy_instead)(std::string_view name),
                    bool (*leave_out)(std::string_view relative_path, file_kind kind)) {
    const tree_link how{t, permissions, copy_instead, leave_out};
    copy_tree(how, without_trailing_slash(source), without_trailing_slash(target), std::string(), true);
    RETURN_IF_ERROR(t, false);
    return true;
}

// ---- Small helpers ----

int try_rename_file(const char* old_path, const char* new_path) { return rename_path(old_path, new_path); }

void set_file_permissions(const char* path, uint32_t permissions) {
    // Zero means leave the mode alone. The mask keeps the permission bits and the set-id and
    // sticky bits.
    if (permissions != 0) change_mode(path, permissions & 07777);
}

uint32_t new_file_mode(const thread_struct* t, int32_t permissions) {
    if (permissions <= 0) {
        const core_settings* settings = core_settings_of(t);
        permissions = settings && settings->default_permissions > 0 ? settings->default_permissions : 0644;
    }
    // The mask takes away write access for others and the special bits, wherever the value came
    // from: 0666 becomes 0664 and 0777 becomes 0775.
    return static_cast<uint32_t>(permissions) & 0775;
}

// Adds to result without clearing it. Empty pieces are kept: "a,,b" gives "a", "" and "b", and an
// empty text gives one empty piece. An empty separator gives the text whole.
void split_string(const sstring& text, const char* separator, std::vector<sstring>& result) {
    std::string_view rest = text.view();
    std::string_view sep(separator ? separator : "");
    if (sep.empty()) {
        result.emplace_back(rest);
        return;
    }
    for (;;) {
        size_t at = rest.find(sep);
        if (at == std::string_view::npos) break;
        result.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + sep.size());
    }
    result.emplace_back(rest);
}

sstring running_username() { return sstring(std::string_view(process_user_name())); }

sstring program_url_name(thread_struct* t) {
    globals_struct* g = t->globals;
    scoped_lock hold(t, path_cache_lock);
    // An empty url_name means not worked out yet. The first result stays for the task, so
    // web_server_mode must be settled before the first call.
    if (g->url_name.empty()) {
        sstring name = file_name_of_path(program_path);
        if (g->web_server_mode) {
            std::string text(name.view());
            // Searches from the start after each removal, so an ".exe" formed by joining the
            // remaining parts is removed too.
            for (size_t at; (at = text.find(".exe")) != std::string::npos;) text.erase(at, 4);
            name = sstring(std::string_view(text));
        }
        g->url_name = name;
    }
    return g->url_name;
}

sstring temporary_config_path(thread_struct* t, const sstring& client_host, const char* suffix) {
    globals_struct* g = t->globals;
    scoped_lock hold(t, path_cache_lock);
    // Once set, the path is returned whatever host and suffix are passed; the first successful
    // caller decides.
    if (!g->temporary_config_path.empty()) return g->temporary_config_path;
    // Made under the lock so that two threads cannot each create one. A failure leaves the cache
    // empty, and the next call tries again.
    const sstring path = new_browsing_state(t, client_host, suffix);
    RETURN_IF_ERROR(t, sstring());
    g->temporary_config_path = path;
    return g->temporary_config_path;
}

namespace {

// Scheme and host of a URL "scheme://host/...": only when "://" comes after the first
// character and a '/' follows the host.
void cut_scheme_and_host(std::string_view url, std::string& scheme, std::string& host) {
    size_t mark = url.find("://");
    if (mark == std::string_view::npos || mark == 0) return;
    size_t slash = url.find('/', mark + 3);
    if (slash == std::string_view::npos) return;
    scheme = std::string(url.substr(0, mark));
    host = std::string(url.substr(mark + 3, slash - mark - 3));
}

// Letters, digits and the punctuation of names, IPv4/IPv6 addresses and a port.
bool plausible_host(const std::string& host) {
    // An empty host passes, so the caller tests for that separately.
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}


}  // namespace

sstring server_url_link(thread_struct* t, const char* text) {
    globals_struct* g = t->globals;
    const core_settings* c = core_settings_of(t);
    std::string scheme, host;
    // The first source that is set decides, even if no host can be cut from it; the sources after
    // it are not tried, and the server address further down fills in.
    if (c && !c->running_statistics_url.empty()) {
        cut_scheme_and_host(c->running_statistics_url.view(), scheme, host);
    } else if (auto server_name = environment_value("SERVER_NAME")) {
        scheme = "http";
        host = *server_name;
    } else {
        thread_struct* master = master_context.load();
        const core_settings* mc = master ? core_settings_of(master) : nullptr;
        if (mc && !mc->statistics_server_url.empty()) {
            std::string url(mc->statistics_server_url.view());
            if (url.back() != '/') url += '/';
            cut_scheme_and_host(url, scheme, host);
        } else if (mc && !mc->server_hostname.empty()) {
            scheme = "http";
            host = std::string(mc->server_hostname.view());
        }
    }
    // A host with characters outside the list, from the environment or the configuration, is
    // dropped and replaced by the server's own address.
    if (!plausible_host(host)) host.clear();
    if (host.empty()) {
        const runtime_hooks hooks = installed_runtime_hooks();
        // Without the host-name functions the loopback address stands in.
        const char* address = hooks.server_address ? hooks.server_address(t) : "127.0.0.1";
        RETURN_IF_ERROR(t, sstring());
        host = address ? address : "";
    }
    // Without a scheme the link leads nowhere.
    if (scheme.empty()) scheme = "http";
    std::string url = scheme + "://" + host;
    bool web_server = g && g->web_server_mode;
    // The port is the running server's; the configuration's may name another.
    const int32_t port = g && g->web_server_port > 0 ? g->web_server_port : (c ? c->web_server_port : 0);
    if (web_server && port > 0 && port != 80) url += ":" + std::to_string(port);
    std::string program(file_name_of_path(program_path).view());
    if (web_server) {
        url += "/" + program;
    } else if (auto script = environment_value("SCRIPT_NAME")) {
        url += *script;
    } else {
        // Joined without separators, so cgi_directory has to bring its own slashes, as in
        // "/cgi-bin/".
        url += std::string(c ? c->cgi_directory.view() : std::string_view()) + program;
    }
    url += text ? text : "";
    // Escaped once, after everything is joined, for use both in the attribute and as the visible
    // text. The caller passes text unescaped; an "&amp;" given here would come out as "&amp;amp;".
    std::string escaped(html_escape(url).view());
    std::string link = "<a href=\"" + escaped + "\">" + escaped + "</a>";
    return sstring(std::string_view(link));
}
