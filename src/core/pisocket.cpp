// The operations of the socket class built on its one read and its one send.
#include "core/pisocket.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace {
constexpr size_t chunk_size = 10000;
constexpr int chunk_reads = 1000;
constexpr int line_empty_reads = 10000;
constexpr int64_t stall_pause_ms = 100;
}  // namespace

// An empty result does not say why: the caller looks at end_of_data and timed_out. With wait off
// and neither flag set, nothing had arrived yet.
sstring pisocket::read_chunk(bool wait) {
    char buffer[chunk_size];
    for (int attempt = 0; attempt < chunk_reads; ++attempt) {
        int64_t count = read(buffer, sizeof buffer);
        RETURN_IF_ERROR(context, sstring());
        if (count > 0) return sstring(buffer, static_cast<int32_t>(count));
        // A receive error ends the data, as the peer's close does.
        if (count < 0) end_of_data = true;
        // A silent peer ends the read at once rather than holding the thread for hours.
        if (end_of_data || timed_out || !wait) break;
    }
    return sstring();
}

// Reading one byte at a time takes nothing beyond the line feed, so the next read starts right
// after it. An empty line and an early end can both give an empty string; the flags tell them
// apart.
sstring pisocket::read_line() {
    sstring line;
    int empty_reads = 0;
    for (;;) {
        char c;
        int64_t count = read(&c, 1);
        RETURN_IF_ERROR(context, sstring());
        if (count < 0) end_of_data = true;
        if (count <= 0) {
            // The count runs over the whole line and is not reset when a byte arrives.
            if (end_of_data || timed_out || ++empty_reads >= line_empty_reads) break;
            continue;
        }
        if (c == '\n') {
            if (line.ends_with_char('\r')) line = line.substr(0, line.length() - 1);
            break;
        }
        line.append_char(c);
    }
    return line;
}

// Callers test for a negative result, not for the full count: ten bytes sent as 6 and then 4
// return 4, and a count of 0 returns 0 without a send.
int64_t pisocket::write_all(const char* bytes, size_t count) {
    if (defer_writes) {
        outgoing.append(bytes, count);
        return static_cast<int64_t>(count);
    }
    using clock = std::chrono::steady_clock;
    size_t sent = 0;
    int64_t result = 0;
    bool stalled = false;
    clock::time_point stall_start;
    while (sent < count) {
        result = send(bytes + sent, count - sent);
        if (result < 0) {
            failed = true;
            return result;
        }
        if (result > 0) {
            sent += static_cast<size_t>(result);
            // Any progress ends the stall, so the limit measures the time since the peer last took
            // something, not the length of the whole write.
            stalled = false;
            continue;
        }
        clock::time_point now = clock::now();
        if (!stalled) {
            stalled = true;
            stall_start = now;
        }
        // A peer that stops taking data is a failed write, not a success.
        if (now - stall_start > std::chrono::milliseconds(stall_limit_ms)) {
            failed = true;
            return -1;
        }
        sleep_milliseconds(stall_pause_ms);
    }
    return result;
}

void pisocket::flush_deferred() {
    // Must come first: while the flag is set, write_all would put the bytes back into outgoing
    // instead of sending them. The flag stays off afterwards.
    defer_writes = false;
    std::string bytes = std::move(outgoing);
    outgoing.clear();
    // When the collected bytes fail, the file's body must not follow them; a remainder of 0 skips
    // the loop below.
    if (!bytes.empty() && write_all(bytes.data(), bytes.size()) < 0) outgoing_file_left = 0;
    char buffer[65536];
    while (outgoing_file_left > 0 && outgoing_file) {
        int error = 0;
        // The read is capped at what is left, so bytes past the promised part of the file are not
        // sent: 100000 left gives at most 65536, then 34464.
        const int64_t got = outgoing_file->read_some(buffer, static_cast<size_t>(std::min<int64_t>(
                                                                  outgoing_file_left, sizeof buffer)), error);
        if (got <= 0 || write_all(buffer, static_cast<size_t>(got)) < 0) break;
        outgoing_file_left -= got;
    }
    // Reached after success and failure alike, so has_deferred() turns false and an unsent
    // remainder is not tried again.
    outgoing_file.reset();
    outgoing_file_left = 0;
}

int64_t pisocket::write_text(const char* text) {
    int64_t result = write_all(text, std::strlen(text));
    RETURN_IF_ERROR(context, result);
    return result;
}

// Sends by the stored length, where write_text stops at the first NUL.
int64_t pisocket::write_string(const sstring& s) {
    int64_t result = write_all(s.text(), static_cast<size_t>(s.length()));
    RETURN_IF_ERROR(context, result);
    return result;
}
