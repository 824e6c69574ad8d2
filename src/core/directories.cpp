// Directories (see directories.h).
#include "core/directories.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "core/temp_string.h"
#include "core/utilities.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace {

// Made no wider than asked, and never writable by every user: whoever could write there could
// plant configurations whose commands a later run executes. The exact bits (whatever the umask)
// are set as it is made.
uint32_t new_directory_mode(uint32_t permissions) {
    return (permissions != 0 ? (permissions & 07777) : 0755) & ~uint32_t{02};
}

}  // namespace

bool is_fresh_directory(const char* path, uint32_t permissions) {
    file_status status;
    if (get_file_status(path, status, false) != 0 || status.kind != file_kind::directory) return false;
    if (status.mode != new_directory_mode(permissions) || status.owner != effective_user_id()) return false;
    std::vector<std::string> names;
    return list_directory_names(path, names, true) == 0 && names.empty();
}

bool make_directory_path(thread_struct* t, const char* path, bool report, uint32_t permissions) {
    std::string p(path ? path : "");
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty() || p.size() >= longest_path()) {
        if (report) {
            if (p.empty())
                RAISE(t, "{ERROR_CREATE_DIRECTORY}", p);
            else
                RAISE(t, "{ERROR_PATH_TOO_LONG}", p);
        }
        return false;
    }
    file_status status;
    if (get_file_status(p.c_str(), status) == 0) return true;
    int error = make_one_directory(p.c_str(), new_directory_mode(permissions));
    if (error == EEXIST) return true;  // another process made it meanwhile
    if (error) {
        if (report) RAISE(t, "{ERROR_CREATE_DIRECTORY_REASON}", p, system_error_text(error));
        return false;
    }
    return true;
}

int delete_file(thread_struct* t, const char* path, bool report) {
    int error = remove_file(path);
    if (error && report) RAISE(t, "{ERROR_DELETE_FILE}", path);
    return error;
}

int delete_directory(thread_struct* t, const char* path, bool report) {
    std::string p(path ? path : "");
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    int error = remove_empty_directory(p.c_str());
    if (error && report) RAISE(t, "{ERROR_DELETE_DIRECTORY}", p);
    return error;
}

namespace {

bool delete_directory_contents(thread_struct* t, const std::string& p, bool delete_itself, bool refuse_subdirectories,
                               bool top);

// Removes one listed entry: a directory with everything below it. An entry gone meanwhile is no
// error; without a context a failure is passed over.
void delete_entry(thread_struct* t, const std::string& path, const directory_entry& entry, bool refuse_subdirectories) {
    if (entry.kind == file_kind::directory) {
        delete_directory_contents(t, path, true, refuse_subdirectories, false);
    } else if (const int error = remove_file(path.c_str()); error && error != ENOENT && t) {
        RAISE(t, "{ERROR_DELETE_FILE}", path);
    }
}

// Empties the directory p (and removes it with delete_itself); kinds come from the listings, so
// no entry is looked at twice. Below the top, a directory gone meanwhile is no error. Without a
// context (a removal nobody waits for) a failure is passed over and the rest still removed.
bool delete_directory_contents(thread_struct* t, const std::string& p, bool delete_itself, bool refuse_subdirectories,
                               bool top) {
    std::vector<directory_entry> entries;
    // Below the top nothing is followed: a directory swapped for a link meanwhile is refused.
    if (const int error = list_directory_entries(p.c_str(), entries, true)) {
        if (t && (error != ENOENT || top)) RAISE(t, "{ERROR_READ_DIR_CONTENTS}", p);
        return false;
    }
    if (refuse_subdirectories) {
        for (const directory_entry& entry : entries) {
            if (entry.kind == file_kind::directory) {
                if (t) RAISE(t, "{ERROR_SUBDIRECTORIES_FOUND}", p);
                return false;
            }
        }
    }
    for (const directory_entry& entry : entries) {
        delete_entry(t, p + "/" + entry.name, entry, refuse_subdirectories);
        if (t) RETURN_IF_ERROR(t, false);
    }
    if (delete_itself) {
        if (!t) return remove_empty_directory(p.c_str()) == 0;
        delete_directory(t, p.c_str(), true);
        RETURN_IF_ERROR(t, false);
    }
    return true;
}

// Threads that share the removal of one tree.
constexpr size_t removal_threads = 4;

// Removes a tree (passing over failures) with its top entries shared out among a few threads:
// a file whose blocks are freed waits for the disk, and those waits then overlap.
// Memory running out is passed over like any other failure of a removal (the update it follows
// has succeeded): the tree is unlocked when its thread ends, and the next finished update takes
// it up again.
void delete_tree_on_threads(const std::string& p) {
    std::vector<directory_entry> entries;
    try {
        if (list_directory_entries(p.c_str(), entries, true) != 0) return;
    } catch (const std::bad_alloc&) {
        return;
    }
    share_out(entries.size(), removal_threads, [&](size_t i) {
        try {
            delete_entry(nullptr, p + "/" + entries[i].name, entries[i], false);
        } catch (const std::bad_alloc&) {
            // this entry is passed over; the others go on
        }
    });
    remove_empty_directory(p.c_str());
}

// The system's remover: a tree handed to it goes on being removed after this process has ended.
constexpr const char* remover_programs[] = {"/bin/rm", "/usr/bin/rm"};

// Trees removed in the background. A tree's directory stays locked (flock) while its removal
// runs: a removal cut short (its process killed) leaves the tree unlocked for a later start to
// take up, and one under way is not started twice. The remover is a detached process, which
// holds the lock for its life; where none can be started, threads of this process. Either is
// started from a thread of the lowest priorities, joined before this process ends: the remover
// inherits them from its first instruction, and on one processor its start (some milliseconds
// of loading a program) waits until this process has nothing else to do, instead of taking its
// turn from the run that asked for it.
class background_removals {
public:
    ~background_removals() { join_threads(); }
    void start(const std::string& path) {
        os_file tree;
        // Gone, a link or a file: nothing here to remove in the background.
        if (tree.open_directory(path.c_str()) != 0) return;
        if (tree.try_lock_exclusive() != 0) return;  // its removal is under way
        std::lock_guard<std::mutex> hold(lock_);
        reap_ended_children();
        join_ended_threads();
        try {
            removal_thread& started = threads_.emplace_back();
            started.thread = std::thread([this, &started, path, tree = std::move(tree)] {
                lower_thread_priority();
                const int64_t pid = start_remover(path, tree.descriptor());
                if (pid <= 0) delete_tree_on_threads(path);
                std::lock_guard<std::mutex> hold(lock_);
                if (pid > 0) children_.push_back(pid);
                started.ended = true;
            });
        } catch (...) {
            if (!threads_.empty() && !threads_.back().thread.joinable()) threads_.pop_back();
            delete_tree_on_threads(path);  // no thread to be had: removed here and now
        }
    }
    void wait_for_threads() { join_threads(); }
    void wait() {
        join_threads();
        std::vector<int64_t> running;
        {
            std::lock_guard<std::mutex> hold(lock_);
            running.swap(children_);
        }
        for (const int64_t pid : running) {
            int exit_code = 0;
            check_program_copy(pid, true, exit_code);
        }
    }

private:
    struct removal_thread {
        std::thread thread;
        bool ended = false;  // its work is done (under lock_): joining it no longer waits
    };
    static int64_t start_remover(const std::string& path, int tree) {
        for (const char* program : remover_programs) {
            const int64_t pid = start_detached_program(program, {"rm", "-rf", "--", path}, tree);
            if (pid > 0) return pid;
        }
        return -1;
    }
    void join_threads() {
        std::list<removal_thread> running;
        {
            std::lock_guard<std::mutex> hold(lock_);
            running.swap(threads_);
        }
        for (removal_thread& each : running) each.thread.join();
    }
    // A process that lives on (the web server) keeps no ended thread. Under lock_.
    void join_ended_threads() {
        std::erase_if(threads_, [](removal_thread& each) {
            if (!each.ended) return false;
            each.thread.join();
            return true;
        });
    }
    // A process that lives on keeps no ended remover as a zombie.
    void reap_ended_children() {
        std::erase_if(children_, [](int64_t pid) {
            int exit_code = 0;
            return check_program_copy(pid, false, exit_code) != child_state::running;
        });
    }

    std::mutex lock_;
    std::list<removal_thread> threads_;  // a list: each thread marks its own element
    std::vector<int64_t> children_;
};

background_removals& removals() {
    static background_removals each;
    return each;
}

}  // namespace

// The tree's own entries are all deleted, dot names included: a hidden leftover (such as an
// unfinished replacement file) must not keep the directory alive.
bool delete_directory_tree(thread_struct* t, const char* path, bool delete_itself, bool refuse_subdirectories) {
    if (!path || !*path) return false;
    std::string p(path);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    file_status status;
    if (get_file_status(p.c_str(), status, false) != 0) return false;
    if (status.kind != file_kind::directory) {
        if (!delete_itself) {
            RAISE(t, "{ERROR_READ_DIR_CONTENTS}", p);
            return false;
        }
        delete_file(t, p.c_str(), true);
        RETURN_IF_ERROR(t, false);
        return true;
    }
    return delete_directory_contents(t, p, delete_itself, refuse_subdirectories, true);
}

void delete_directory_tree_in_background(const std::string& path) {
    try {
        removals().start(path);
    } catch (const std::bad_alloc&) {
        // passed over: the tree is left to the next finished update
    }
}

void wait_for_background_deletions() { removals().wait(); }

void wait_for_background_deletion_threads() { removals().wait_for_threads(); }

std::unique_ptr<directory_listing> open_directory_listing(const char* path) {
    if (!path || !*path || std::strlen(path) >= longest_path()) return nullptr;
    auto listing = std::make_unique<directory_listing>();
    if (list_directory_names(path, listing->names) != 0) return nullptr;
    return listing;
}

const char* next_directory_entry(thread_struct* t, directory_listing* listing, const char* directory, bool with_path) {
    if (!listing) return nullptr;
    while (listing->next < listing->names.size()) {
        const std::string& name = listing->names[listing->next++];
        if (name[0] == '.') continue;
        if (!with_path) return name.c_str();
        const char* separator = text_ends_with_char(directory, '/') ? "" : "/";
        char* full = temp_concat3(t, directory, separator, name.c_str());
        RETURN_IF_ERROR(t, nullptr);
        return full;
    }
    return nullptr;
}

void close_directory_listing(std::unique_ptr<directory_listing>& listing) { listing.reset(); }

int directory_write_error(std::string_view directory) {
    std::string probe(directory);
    if (probe.empty()) probe = ".";
    if (probe.back() != '/') probe += '/';
    probe += ".vantrel-write-test-" + std::to_string(current_process_id());
    os_file file;
    if (const int error = file.open_write_truncate(probe.c_str(), 0600)) return error;
    file.close();
    remove_file(probe.c_str());
    return 0;
}

bool directory_writable(std::string_view directory) { return directory_write_error(directory) == 0; }
