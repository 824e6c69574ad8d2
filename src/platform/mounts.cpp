// The mount table and the account's home directory, read through the C library.
#include "platform/mounts.h"

#include <mntent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Finds where the user's files live: the mount table is filtered entry by entry into a list of
// directories, and the home directory comes from the environment, with the account database as the
// fallback. The two functions share no state, and both report failure as an empty result.
std::vector<std::string> mounted_file_system_paths() {
    std::vector<std::string> paths;
    std::FILE* table = ::setmntent("/proc/self/mounts", "r");
    if (!table) return paths;
    struct mntent entry;
    char buffer[4096];
    while (::getmntent_r(table, &entry, buffer, sizeof buffer)) {
        // Block devices start with '/', network shares name a host ("host:/path", "//host/share").
        const std::string_view device(entry.mnt_fsname ? entry.mnt_fsname : "");
        // An entry such as "proc" or "tmpfs" has neither a leading slash nor a colon and is
        // skipped.
        if (device.empty() || (device.front() != '/' && device.find(':') == std::string_view::npos)) continue;
        struct stat status;
        if (::stat(entry.mnt_dir, &status) != 0 || !S_ISDIR(status.st_mode)) continue;  // bind-mounted files
        if (std::find(paths.begin(), paths.end(), entry.mnt_dir) == paths.end()) paths.emplace_back(entry.mnt_dir);
    }
    ::endmntent(table);
    return paths;
}

std::string home_directory_path() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    struct passwd record;
    struct passwd* found = nullptr;
    char buffer[4096];
    // An id without an account gives 0 with found still null, so both are checked.
    if (::getpwuid_r(::getuid(), &record, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return "";
}
