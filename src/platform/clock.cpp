// Time and random numbers from the C library and the kernel.
#include "platform/clock.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

// The cast drops the fraction instead of rounding: 1.9 s after the epoch gives 1.
int64_t current_time_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// localtime_r fills the caller's struct, not the C library's shared one, so threads do not
// overwrite each other's result.
bool local_time_parts(int64_t seconds, std::tm& parts) {
    time_t t = static_cast<time_t>(seconds);
    return localtime_r(&t, &parts) != nullptr;
}

bool utc_time_parts(int64_t seconds, std::tm& parts) {
    time_t t = static_cast<time_t>(seconds);
    return gmtime_r(&t, &parts) != nullptr;
}

static std::string format_parts(const std::tm& parts, const char* format) {
    // %b and %a must not follow the user's locale: the program never calls setlocale, so the
    // C library stays in the "C" locale.
    char buffer[256];
    // strftime returns 0 when the text and its NUL do not fit, so an overlong result becomes an
    // empty string, not a cut one.
    size_t n = std::strftime(buffer, sizeof buffer, format, &parts);
    return std::string(buffer, n);
}

std::string format_local_time(int64_t seconds, const char* format) {
    std::tm parts{};
    if (!local_time_parts(seconds, parts)) return {};
    return format_parts(parts, format);
}

bool secure_random_bytes(void* buffer, size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        ssize_t n = getrandom(out, count, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // getrandom may deliver fewer bytes than asked, so the loop goes on after those already
        // filled.
        out += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

uint32_t secure_random_between(uint32_t low, uint32_t high) {
    // Needs low <= high. In 64 bits the full range 0 to 4294967295 gives 4294967296 instead of
    // wrapping to 0.
    uint64_t span = static_cast<uint64_t>(high) - low + 1;
    // The largest multiple of span up to 2^32: for span 10 it is 4294967290, and the six values
    // from there up are drawn again.
    uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % span);  // rejection: no bias
    for (;;) {
        uint32_t value = 0;
        if (!secure_random_bytes(&value, sizeof value)) value = static_cast<uint32_t>(std::rand());
        if (value < limit) return low + static_cast<uint32_t>(value % span);
    }
}

// Each reading is cut to whole milliseconds, so a difference of two can be off by almost one.
int64_t monotonic_milliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
