// The process's debug log file ("VantrelDebug.txt"): written only when debugging was asked for,
// in the data directory, appended, never through a symbolic link, and kept below a size cap.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/files.h"

class debug_log_file {
public:
    // A file that would grow past the cap starts again from empty.
    static constexpr int64_t default_size_cap = 16 * 1024 * 1024;
    explicit debug_log_file(int64_t size_cap = default_size_cap) : size_cap_(size_cap) {}

    // Opens (creating with mode 0600) the regular file at the path for appending and writes the
    // opening line; 0 or the errno value (ELOOP for a link, EINVAL for a device or FIFO).
    int open(const char* path);
    // Appends the text and a line end in one write; nothing when the file is not open.
    void write_line(std::string_view text);
    bool is_open() const { return file_.is_open(); }

private:
    int64_t size_cap_;
    os_file file_;
};
