// Safe update: an update works on a sibling copy of the database directory ("__su"), which
// replaces the directory only once the whole update has succeeded.
//
// The copy is made of hard links: every database file is replaced atomically (a new file
// renamed over the old name), so writing the copy never changes the file that the database
// directory still names. Only files that are appended to in place get a real copy. The swap
// exchanges the two directories in one step where the file system can, so the database
// directory always exists and is whole; a run killed at any point leaves the old or the new
// database in place, and the leftovers are removed at the next start. The previous database
// then takes a hidden name of its own and is removed in the background, by a process that
// nobody waits for (on a file system that discards blocks, a removal takes longer than a small
// build).
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/database_directory.h"
#include "database/database_state.h"
#include "database/services.h"
#include "platform/files.h"

namespace {

constexpr std::string_view copy_suffix = "__su";
constexpr std::string_view old_suffix = "__old";
// A previous database being removed: "." + the directory's name + this + a random suffix. The
// dot keeps it out of listings of databases, and no configuration name starts with one.
constexpr std::string_view removal_infix = "__old.";

// Files written by appending to them where they lie: a link would let the copy change them.
bool appended_in_place(std::string_view name) {
    return name == "RawSessionData" || name.find("_buf") != std::string_view::npos;
}

std::string without_closing_slash(std::string_view path) {
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

// The database directory the run works on: the database state's text once the database is
// open, else the option's working setting.
std::string working_directory(thread_struct* t) {
    const database_state* state = t->globals ? t->globals->database : nullptr;
    if (state && !state->directory.empty()) return without_closing_slash(state->directory.view());
    return without_closing_slash(t->config->database_directory.view());
}

// Points the option, its working setting and the database state at the directory.
void switch_database_directory(thread_struct* t, const std::string& directory, const char* source) {
    apply_internal_words(t, {{"dd", sstring(std::string_view(directory))}}, source);
    RETURN_IF_ERROR(t);
    database_state* state = t->globals ? t->globals->database : nullptr;
    if (state && !state->directory.empty()) state->directory = sstring(std::string_view(directory + "/"));
}

void raise_rename(thread_struct* t, const std::string& from, const std::string& to, int error) {
    RAISE(t, "{ERROR_SAFE_UPDATE_RENAME}", from, to, system_error_text(error), error);
}

bool path_exists(const std::string& path) {
    file_status status;
    return get_file_status(path.c_str(), status, false) == 0;
}

void delete_tree_if_present(thread_struct* t, const std::string& path) {
    if (!path_exists(path)) return;
    delete_directory_tree(t, path.c_str(), true, false);
    RETURN_IF_ERROR(t);
}

std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The start of the names that previous databases of the directory take for their removal.
std::string removal_prefix(const std::string& directory) {
    const size_t slash = directory.rfind('/');
    const std::string name = slash == std::string::npos ? directory : directory.substr(slash + 1);
    return "." + name + std::string(removal_infix);
}

std::string join_path(const std::string& parent, const std::string& name) {
    return parent.ends_with('/') ? parent + name : parent + "/" + name;
}

// Starts the removal of every previous database of the directory that is not under way: the
// one just replaced, and any whose removal was cut short (its process killed).
void remove_previous_databases(const std::string& directory) {
    const std::string parent = parent_of(directory);
    const std::string prefix = removal_prefix(directory);
    std::vector<std::string> names;
    if (list_directory_names(parent.c_str(), names) != 0) return;
    for (const std::string& name : names) {
        if (name.size() == prefix.size() + random_suffix_length && name.starts_with(prefix))
            delete_directory_tree_in_background(join_path(parent, name));
    }
}

}  // namespace

std::string safe_update_location(const std::string& directory) {
    // A chain of links (to a link to the directory) is followed to its end, so that every link
    // of it stays a link; a loop ends where the system's own limit on links would.
    constexpr int most_links = 40;
    std::string location = directory;
    for (int links = 0; links < most_links; ++links) {
        file_status status;
        if (get_file_status(location.c_str(), status, false) != 0 || status.kind != file_kind::symlink) break;
        std::error_code error;
        std::filesystem::path target = std::filesystem::read_symlink(location, error);
        if (error || target.empty()) break;
        // A relative target is taken from the link's own directory, as the system takes it.
        if (target.is_relative()) target = std::filesystem::path(parent_of(location)) / target;
        location = without_closing_slash(target.lexically_normal().string());
    }
    return location;
}

sstring database_directory_of_copy(const sstring& directory) {
    std::string path = without_closing_slash(directory.view());
    if (!path.ends_with(copy_suffix)) return directory;
    path.erase(path.size() - copy_suffix.size());
    return sstring(std::string_view(directory.view().ends_with('/') ? path + "/" : path));
}

void begin_safe_update(thread_struct* t, bool keep_database) {
    const std::string directory = safe_update_location(working_directory(t));
    if (directory.empty()) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "begin_safe_update: no database directory");
        return;
    }
    const std::string copy = directory + std::string(copy_suffix);
    // Always a fresh copy: files left in an old copy (buffers of a failed run) would be merged
    // again while their data is read again.
    delete_tree_if_present(t, copy);
    RETURN_IF_ERROR(t);
    // A database built anew would erase what it linked: its files are left out from the start.
    link_directory(t, directory.c_str(), copy.c_str(), static_cast<uint32_t>(t->config->database_directory_permissions),
                   appended_in_place, keep_database ? nullptr : is_database_own_entry);
    RETURN_IF_ERROR(t);
    switch_database_directory(t, copy, "(internal config setting dd for safe update)");
    RETURN_IF_ERROR(t);
}

void finish_safe_update(thread_struct* t) {
    const std::string copy = working_directory(t);
    if (copy.size() <= copy_suffix.size() || !std::string_view(copy).ends_with(copy_suffix)) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "finish_safe_update: " + copy);
        return;
    }
    const std::string directory = copy.substr(0, copy.size() - copy_suffix.size());
    const std::string old_directory = directory + std::string(old_suffix);
    if (!path_exists(copy)) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "finish_safe_update: " + copy);
        return;
    }

    delete_tree_if_present(t, old_directory);
    RETURN_IF_ERROR(t);
    // The previous database leaves under a name that only its removal uses: a next run, even one
    // that starts while the removal still runs, never meets it.
    const std::string removed = join_path(parent_of(directory), removal_prefix(directory) + random_suffix());
    int error = path_exists(directory) ? exchange_paths(copy.c_str(), directory.c_str()) : ENOENT;
    if (error == 0) {
        // The updated database is in place; the previous one now has the copy's name.
        error = rename_path(copy.c_str(), removed.c_str());
        if (error) return raise_rename(t, copy, removed, error);
    } else if (error == EINVAL || error == ENOSYS || error == ENOTSUP || error == ENOENT) {
        // No exchange here: two renames. Killed between them, the next start puts the
        // previous database back from "__old" (its seen data still matches it).
        const bool replacing = path_exists(directory);
        if (replacing) {
            error = rename_path(directory.c_str(), old_directory.c_str());
            if (error) return raise_rename(t, directory, old_directory, error);
        }
        delete_tree_if_present(t, directory);
        RETURN_IF_ERROR(t);
        error = rename_path(copy.c_str(), directory.c_str());
        if (error) return raise_rename(t, copy, directory, error);
        // Should this fail, the update has still succeeded: the next start removes "__old".
        if (replacing) rename_path(old_directory.c_str(), removed.c_str());
    } else {
        return raise_rename(t, copy, directory, error);
    }
    sync_directory(parent_of(directory).c_str());
    // A run killed before the previous database has gone leaves it under its hidden name, which
    // the next finished update takes up again.
    remove_previous_databases(directory);
    switch_database_directory(t, directory, "(internal config restoring dd after safe update)");
    RETURN_IF_ERROR(t);
}
