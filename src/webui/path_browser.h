// The path browser's pieces that do not write the page: the roots it may show, keeping every
// path inside them, and the entries of the top level and of one directory in display order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

// One line of the browser: what is shown, the full path, and its kind.
struct browser_entry {
    enum kind_value : int32_t { file = 0, directory = 1, root = 2 };
    sstring name;
    sstring path;
    int32_t kind = file;
};

// The canonical paths the browser may show: "/", the home directory, the data directory and the
// mounted file systems, each once, without a trailing '/' (but "/").
std::vector<std::string> browse_root_paths(thread_struct* t);

// The canonical form of an absolute path (links, "." resolved) when it exists, has no ".."
// component and lies in one of the roots; false otherwise.
bool confine_browse_path(const std::string& path, const std::vector<std::string>& roots, std::string& canonical);

// The top level: one root entry for each root path.
std::vector<browser_entry> list_browse_roots(thread_struct* t);
// Appends the entries of the directory (names beginning with '.' are left out); a directory that
// cannot be read adds nothing.
void list_browse_directory(thread_struct* t, const sstring& directory, std::vector<browser_entry>& entries);
// Roots first (by path), then directories, then files; names compared without regard to ASCII
// case, a name before any longer name it begins.
bool browse_entry_less(const browser_entry& a, const browser_entry& b);
