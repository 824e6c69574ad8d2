// A file's modification time to the nanosecond, for readers that must notice every rewrite of a
// file even when two fall within one second.
#pragma once
#include <cstdint>

// Nanoseconds since 1970 of the regular file's last change (symbolic links followed); -1 when
// the path is missing or not a regular file.
int64_t file_modified_ns(const char* path);
