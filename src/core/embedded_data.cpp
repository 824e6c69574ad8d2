// Lookup in the table of built-in data files.
#include "core/embedded_data.h"

#include <algorithm>

const embedded_file* find_embedded_file(std::string_view name) {
    auto files = embedded_files();
    // The binary search finds every entry only while the table is sorted in string_view's own
    // comparison order.
    auto it = std::lower_bound(files.begin(), files.end(), name,
                               [](const embedded_file& f, std::string_view n) { return std::string_view(f.name) < n; });
    // An absent name lands on the next greater one or the end, so equality is still checked.
    if (it == files.end() || std::string_view(it->name) != name) return nullptr;
    return &*it;
}
