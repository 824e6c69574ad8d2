// Constant-time comparison (see constant_time.h).
#include "core/constant_time.h"

#include <cstddef>

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
        // The compiler may not know the value here, so it cannot end the loop once a difference
        // is certain.
        __asm__ volatile("" : "+r"(difference));
    }
    return difference == 0;
}
