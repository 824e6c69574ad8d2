// Process-level services over POSIX.
#include "platform/process.h"

#include <unistd.h>

#include <cstdlib>

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool change_directory(const std::string& path) { return chdir(path.c_str()) == 0; }

int64_t current_process_id() { return static_cast<int64_t>(getpid()); }
