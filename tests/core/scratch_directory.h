// A fresh temporary directory for one test, removed with everything in it afterwards; and
// small helpers to write and read files in it without going through the code under test.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

// Removes the tree, also while a remover that the program leaves running (a previous
// database's) takes entries from it: each pass removes what is left.
inline void remove_whole_tree(const std::string& path) {
    std::error_code ignored;
    for (int pass = 0; pass < 1000 && std::filesystem::exists(std::filesystem::symlink_status(path, ignored)); ++pass)
        std::filesystem::remove_all(path, ignored);
}

// Waits until nobody removes the tree any more (its remover holds the directory's lock while
// it runs); true when the tree is gone then.
inline bool removed_once_done(const std::string& tree) {
    const int fd = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return !std::filesystem::exists(tree);
    ::flock(fd, LOCK_EX);
    ::close(fd);
    return !std::filesystem::exists(tree);
}

struct scratch_directory {
    std::string path;
    scratch_directory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (made) path = made;
    }
    ~scratch_directory() {
        if (!path.empty()) remove_whole_tree(path);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline void put_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
