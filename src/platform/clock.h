// Wall-clock time and cryptographic random numbers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

int64_t current_time_seconds();
// Milliseconds of a clock that never jumps (for deadlines), from an arbitrary start.
int64_t monotonic_milliseconds();
// strftime of a local time in the C locale ("%d/%b/%Y %H:%M:%S" and the like).
std::string format_local_time(int64_t seconds, const char* format);
bool local_time_parts(int64_t seconds, std::tm& parts);
bool utc_time_parts(int64_t seconds, std::tm& parts);

// Fills the buffer from the kernel's random source (getrandom); false on failure.
bool secure_random_bytes(void* buffer, size_t count);
// A uniformly drawn number in [low, high].
uint32_t secure_random_between(uint32_t low, uint32_t high);
