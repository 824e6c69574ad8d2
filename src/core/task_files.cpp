// Task files (see task_files.h).
#include "core/task_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/directories.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"

std::atomic<int32_t> task_number_ceiling{std::numeric_limits<int32_t>::max()};

namespace {

// Threads that share the removal of a task's files: a command-line task has four.
constexpr size_t task_file_removal_threads = 4;

// Task files hold requests with their cookies and form text: only this user may look inside.
constexpr uint32_t ipc_directory_mode = 0700;

bool make_ipc_directory(thread_struct* t) {
    sstring directory = ipc_directory();
    // Without error report: a failure shows when the file itself cannot be made.
    if (!make_directory_path(t, directory.text(), false, ipc_directory_mode)) return false;
    // A directory made by an older version may still be open to other users.
    change_mode(directory.text(), ipc_directory_mode);
    return true;
}

}  // namespace

sstring ipc_directory() {
    sstring directory = get_vorivirezirevav_dir();
    if (!directory.empty() && !directory.ends_with_char('/')) directory += '/';
    directory += "IPC";
    return directory;
}

sstring ipc_file_path(const char* name) { return ipc_directory() + "/" + name; }

sstring task_file_prefix(int64_t task_number) {
    return sstring("Task-") + std::to_string(task_number).c_str() + "-";
}

bool ipc_file_exists(thread_struct* t, const char* name) { return file_exists(t, ipc_file_path(name).text()); }

void delete_ipc_file(thread_struct* t, const char* name) { remove_file(ipc_file_path(name).text()); }

void delete_task_files(int64_t task_number) {
    const std::string prefix(task_file_prefix(task_number).view());
    std::vector<std::string> names;
    if (list_directory_names(ipc_directory().text(), names, true) != 0) return;
    std::vector<sstring> paths;
    for (const std::string& name : names)
        if (name.compare(0, prefix.size(), prefix) == 0) paths.push_back(ipc_file_path(name.c_str()));
    // Where the file system discards freed blocks, removing a file whose blocks are on disk waits
    // for the disk (a millisecond or more, after the closing sync of a build): a few threads share
    // the files out, so those waits overlap.
    share_out(paths.size(), task_file_removal_threads, [&](size_t i) { remove_file(paths[i].text()); });
}

bool write_ipc_file(thread_struct* t, const char* name, const char* text, bool append, bool quiet) {
    make_ipc_directory(t);
    sstring path = ipc_file_path(name);
    std::string content(text ? text : "");
    content += '\n';
    bool ok = false;
    if (append) {
        ok = append_to_file(t, path.text(), content.data(), content.size());
    } else {
        atomic_file_writer writer;
        if (writer.open(t, path.text(), false)) {
            writer.swap_on_commit();
            ok = writer.write(t, content.data(), content.size()) && writer.commit(t);
        }
    }
    if (!ok && quiet) {
        clear_error(t);
        return false;
    }
    RETURN_IF_ERROR(t, false);
    return ok;
}

bool put_ipc_file(thread_struct* t, const char* name, const char* text) {
    write_ipc_file(t, name, text, false, false);
    RETURN_IF_ERROR(t, false);
    return true;
}

sstring read_ipc_file(thread_struct* t, const char* name) {
    sstring content;
    read_whole_file(t, content, ipc_file_path(name).text());
    RETURN_IF_ERROR(t, sstring());
    return content;
}

bool rename_ipc_file(thread_struct* t, const char* old_name, const char* new_name) {
    sstring from = ipc_file_path(old_name), to = ipc_file_path(new_name);
    // rename replaces the target in one step: no moment without a file of the new name.
    int error = rename_path(from.text(), to.text());
    if (error) {
        RAISE(t, "{ERROR_RENAME_FILE}", from, to, system_error_text(error));
        return false;
    }
    return true;
}

bool claim_task_number(thread_struct* t) {
    if (t->task_number != 0) return true;
    make_ipc_directory(t);
    const std::string exists_text = "EXISTS\n";
    sstring path;
    int error = EEXIST;
    // Numbers are drawn from 2^31-1: a clash is rare, and the exclusive create settles it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint32_t ceiling = static_cast<uint32_t>(std::max<int32_t>(task_number_ceiling.load(), 1));
        int32_t number = static_cast<int32_t>(secure_random_between(1, ceiling));
        path = ipc_file_path((task_file_prefix(number) + "Exists").text());
        os_file file;
        error = file.open_exclusive(path.text(), new_file_mode(t));
        if (error == EEXIST) continue;
        if (error) break;
        error = file.write_all(exists_text.data(), exists_text.size());
        if (!error) error = file.close();
        if (error) {
            remove_file(path.text());
            RAISE(t, "{ERROR_WRITE_SHORT}", path, exists_text.size(), system_error_text(error));
            return false;
        }
        t->task_number = number;
        // The owner's process id, beside the claim: the stale-task clean-up keeps a live task's files.
        record_task_owner(t);
        RETURN_IF_ERROR(t, false);
        return true;
    }
    RAISE(t, "{ERROR_CREATE_FILE_REASON}", path, system_error_text(error));
    return false;
}

bool record_task_owner(thread_struct* t) {
    const std::string owner = std::to_string(current_process_id());
    return put_ipc_file_str(t, task_file_prefix(t->task_number) + "Owner", owner.c_str());
}
