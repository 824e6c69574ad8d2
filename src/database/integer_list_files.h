// The file layout of integer_lists, as the database writes visitor lists and item hierarchies
// (little-endian): the version byte 5, the list count (4), the lengths twice (4 each), then the
// entries of each non-empty list.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "core/integer_lists.h"

struct thread_struct;

inline constexpr uint8_t integer_lists_file_version = 5;

// Writes the lists; a short write raises "{ERROR_WRITE_SHORT}".
bool write_integer_lists(thread_struct* t, const integer_lists& lists, std::FILE* file, const char* file_name);
// The same bytes appended to out, sized once (a segment's section is built in memory).
bool append_integer_lists(thread_struct* t, const integer_lists& lists, std::string& out);
// How many bytes those are, and the bytes themselves put at `into`, for a caller that sizes its
// buffer once for them and more; the caller checks that no additions wait.
size_t integer_lists_bytes(const integer_lists& lists);
void put_integer_lists(const integer_lists& lists, char* into);
// The same bytes handed to write in pieces of at most `piece` bytes (a large list whole):
// a segment file is written without a copy of all its lists. A false return stops it.
bool write_integer_lists_in_pieces(thread_struct* t, const integer_lists& lists, size_t piece,
                                   const std::function<bool(const void*, size_t)>& write);
// Hands the parts of the file form to part(data, bytes) in order (a large list whole); stops at
// a false return. For a writer that gathers the parts itself; the caller checks that no
// additions wait.
template <class Part>
bool for_each_integer_lists_part(const integer_lists& lists, Part part) {
    const uint8_t version = integer_lists_file_version;
    const uint32_t count = lists.list_count();
    const uint32_t slots = lists.slot_count();
    const size_t array_bytes = slots * sizeof(int32_t);
    // Lists without array slots yet are empty.
    static constexpr int32_t no_lengths[128] = {};
    const auto lengths = [&] {
        if (!part(lists.lengths(), array_bytes)) return false;
        for (size_t unallocated = (count - slots) * sizeof(int32_t); unallocated > 0;) {
            const size_t bytes = std::min(unallocated, sizeof no_lengths);
            if (!part(no_lengths, bytes)) return false;
            unallocated -= bytes;
        }
        return true;
    };
    if (!part(&version, 1) || !part(&count, sizeof count) || !lengths() || !lengths()) return false;
    for (uint32_t i = 0; i < slots; ++i) {
        const int32_t length = lists.length(static_cast<int32_t>(i));
        if (length == 0) continue;
        if (!part(lists.entries(static_cast<int32_t>(i)), static_cast<size_t>(length) * sizeof(int32_t))) return false;
    }
    return true;
}

// Replaces the lists by the file's content. An empty file gives 0 lists. Counts and lengths
// are checked against the bytes the file holds before anything is allocated
// ("{ERROR_DATABASE_READ_SHORT}"), a wrong version raises "{ERROR_DATABASE_VERSION}" and a
// list that is not in the sorted range form "{ERROR_INTEGER_LIST_CORRUPT}". After an error
// the object holds 0 lists.
bool read_integer_lists(thread_struct* t, integer_lists& lists, std::FILE* file, const char* file_name);
// The same from bytes in memory that start with the lists, made by this process (their entries
// are not checked); `used` is set to the bytes they take.
bool read_integer_lists(thread_struct* t, integer_lists& lists, std::string_view bytes, const char* file_name,
                        size_t& used);
