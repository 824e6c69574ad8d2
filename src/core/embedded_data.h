// The data files built into the program (data/ at build time), by relative name.
#pragma once
#include <cstddef>
#include <span>
#include <string_view>

struct embedded_file {
    const char* name;   // relative to data/, with '/' separators
    const char* data;   // the bytes (not NUL-terminated as far as size goes)
    size_t size;
};

// All built-in files, sorted by name.
std::span<const embedded_file> embedded_files();

// The file of that name, or null.
const embedded_file* find_embedded_file(std::string_view name);
