// The debug log file: append-only, capped, regular files only.
#include "core/debug_log.h"

#include <string>

namespace {
constexpr std::string_view opening_line = "Vantrel debugging output:\n";
}

int debug_log_file::open(const char* path) {
    const int error = file_.open_append_regular(path, 0600);
    if (error) return error;
    file_.write_all(opening_line.data(), opening_line.size());
    return 0;
}

void debug_log_file::write_line(std::string_view text) {
    if (!file_.is_open()) return;
    std::string line(text);
    line.push_back('\n');
    file_status status;
    if (file_.status(status) == 0 && status.size + static_cast<int64_t>(line.size()) > size_cap_) {
        // Cut back through the open descriptor: the name is never looked up again.
        file_.truncate(0);
        line = std::string(opening_line) + line;
    }
    file_.write_all(line.data(), line.size());
}
