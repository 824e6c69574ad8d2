// Writing integer_lists to files and reading them back.
#include "database/integer_list_files.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "platform/files.h"

static_assert(std::endian::native == std::endian::little, "the list file is little-endian and written as in memory");

namespace {
constexpr int64_t max_list_count = INT32_MAX;  // list numbers are 32-bit

// Whether two neighbouring entries break the form: magnitudes must rise strictly, and a negated
// range start must be followed by its (positive) end.
inline uint32_t pair_breaks_form(int32_t a, int32_t b) {
    const auto magnitude = [](int32_t e) { return e < 0 ? 0u - static_cast<uint32_t>(e) : static_cast<uint32_t>(e); };
    return (magnitude(b) <= magnitude(a)) | ((a & b) < 0);
}

// True when the entries are well formed: members ascending and positive, every negated range
// start followed by a larger end. What a reader must know before walking or inserting.
bool entries_well_formed(const int32_t* entries, int32_t length) {
    if (length == 0) return true;
    uint32_t bad = (entries[0] == 0) | (entries[length - 1] < 0);
    for (int32_t i = 1; i < length; ++i) bad |= pair_breaks_form(entries[i - 1], entries[i]);
    return bad == 0;
}

// The same for every list of a block that holds their entries one list after another: the pairs
// are checked in one pass over the block, without a branch (most lists hold a few entries, and
// a merge reads every list of every buffer section it takes in), and the pairs that straddle two
// lists, which may break the form, are counted apart and taken off.
bool block_well_formed(const int32_t* block, const int32_t* lengths, uint32_t count) {
    uint64_t straddling = 0, total = 0;
    uint32_t bad_ends = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t length = lengths[i];
        if (length == 0) continue;
        const int32_t* entries = block + total;
        if (total > 0) straddling += pair_breaks_form(entries[-1], entries[0]);
        bad_ends |= (entries[0] == 0) | (entries[length - 1] < 0);
        total += static_cast<uint64_t>(length);
    }
    uint64_t breaks = 0;
    for (uint64_t i = 1; i < total; ++i) breaks += pair_breaks_form(block[i - 1], block[i]);
    return bad_ends == 0 && breaks == straddling;
}

// The bytes still to come in a list file: from the size of a regular file (a merge reads the
// lists of hundreds of sections from one stream, and a seek to find the end dropped its buffer
// each time), else from the rest of the stream read into memory.
class list_file_input {
public:
    list_file_input(std::FILE* file) : file_(file) {
        const long start = std::ftell(file);
        const int64_t size = start >= 0 ? stream_file_size(file) : -1;
        if (start >= 0 && size >= start) {
            left_ = size - start;
            return;
        }
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) memory_.insert(memory_.end(), chunk, chunk + n);
        in_memory_ = true;
        left_ = static_cast<int64_t>(memory_.size());
    }

    int64_t left() const { return left_; }

    // Reads past `bytes` (in pieces: no seek, which would drop the stream's buffer).
    bool skip(size_t bytes) {
        char piece[4096];
        for (size_t n; bytes > 0; bytes -= n) {
            n = std::min(bytes, sizeof piece);
            if (!read(piece, n)) return false;
        }
        return true;
    }

    bool read(void* buffer, size_t bytes) {
        if (static_cast<int64_t>(bytes) > left_) return false;
        if (in_memory_) {
            std::memcpy(buffer, memory_.data() + position_, bytes);
            position_ += bytes;
        } else if (std::fread(buffer, 1, bytes, file_) != bytes) {
            return false;
        }
        left_ -= static_cast<int64_t>(bytes);
        return true;
    }

private:
    std::FILE* file_;
    std::vector<char> memory_;
    size_t position_ = 0;
    bool in_memory_ = false;
    int64_t left_ = 0;
};

// The same from bytes in memory.
class memory_list_input {
public:
    explicit memory_list_input(std::string_view bytes) : bytes_(bytes) {}
    int64_t left() const { return static_cast<int64_t>(bytes_.size() - position_); }
    bool skip(size_t bytes) {
        if (static_cast<int64_t>(bytes) > left()) return false;
        position_ += bytes;
        return true;
    }
    bool read(void* buffer, size_t bytes) {
        if (static_cast<int64_t>(bytes) > left()) return false;
        std::memcpy(buffer, bytes_.data() + position_, bytes);
        position_ += bytes;
        return true;
    }
    size_t position() const { return position_; }

private:
    std::string_view bytes_;
    size_t position_ = 0;
};

bool write_part(thread_struct* t, std::FILE* file, const char* file_name, const void* data, size_t bytes) {
    if (bytes == 0 || std::fwrite(data, 1, bytes, file) == bytes) return true;
    RAISE(t, "{ERROR_WRITE_SHORT}", file_name, bytes, std::ferror(file) ? 32 : 0);
    return false;
}
}  // namespace

bool write_integer_lists(thread_struct* t, const integer_lists& lists, std::FILE* file, const char* file_name) {
    if (lists.raise_if_pending(t)) return false;
    return for_each_integer_lists_part(lists,
        [&](const void* data, size_t bytes) { return write_part(t, file, file_name, data, bytes); });
}

size_t integer_lists_bytes(const integer_lists& lists) {
    size_t bytes = 0;
    for_each_integer_lists_part(lists, [&](const void*, size_t part) { return bytes += part, true; });
    return bytes;
}

void put_integer_lists(const integer_lists& lists, char* into) {
    for_each_integer_lists_part(lists, [&](const void* data, size_t part) {
        if (part > 0) std::memcpy(into, data, part);
        into += part;
        return true;
    });
}

bool append_integer_lists(thread_struct* t, const integer_lists& lists, std::string& out) {
    if (lists.raise_if_pending(t)) return false;
    const size_t at = out.size();
    out.resize(at + integer_lists_bytes(lists));
    put_integer_lists(lists, out.data() + at);
    return true;
}

bool write_integer_lists_in_pieces(thread_struct* t, const integer_lists& lists, size_t piece,
                                   const std::function<bool(const void*, size_t)>& write) {
    if (lists.raise_if_pending(t)) return false;
    std::string gathered;
    gathered.reserve(piece);
    const auto flush = [&]() {
        if (gathered.empty()) return true;
        const bool written = write(gathered.data(), gathered.size());
        gathered.clear();
        return written;
    };
    // Most lists are a few values: they are gathered, not written one by one.
    return for_each_integer_lists_part(lists, [&](const void* data, size_t bytes) {
               if (gathered.size() + bytes > piece && !flush()) return false;
               if (bytes >= piece) return write(data, bytes);
               gathered.append(static_cast<const char*>(data), bytes);
               return true;
           }) &&
           flush();
}

namespace {

// The lists after the version byte, from the input (a list_file_input or a memory_list_input).
// Bytes this process wrote itself and never left memory need no check of their entries.
template <class Input>
[[gnu::always_inline]] inline bool read_lists(thread_struct* t, integer_lists& lists, Input& input, const char* file_name,
                                              bool check_entries) {
    auto short_read = [&](int64_t wanted) {
        lists.destroy();
        RAISE(t, "{ERROR_DATABASE_READ_SHORT}", file_name, wanted);
        return false;
    };

    uint32_t count = 0;
    if (!input.read(&count, sizeof count)) return short_read(sizeof count);
    // Both arrays must be in the file before anything is allocated for them.
    const int64_t array_bytes = static_cast<int64_t>(count) * 4;
    if (2 * array_bytes > input.left()) return short_read(array_bytes);
    if (count > max_list_count) return short_read(array_bytes);
    int32_t* lengths = lists.lengths_to_read(t, count);
    if (!lengths) {
        TRACE_ERROR(t);
        return false;
    }
    if (!input.read(lengths, static_cast<size_t>(array_bytes))) return short_read(array_bytes);
    // The second array repeats the lengths; the entries are read from the lengths alone, so a
    // damaged copy cannot make it allocate more than the file holds.
    if (!input.skip(static_cast<size_t>(array_bytes))) return short_read(array_bytes);
    int64_t entry_bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (lengths[i] < 0) {
            lists.destroy();
            RAISE(t, "{ERROR_INTEGER_LIST_CORRUPT}", file_name, i);
            return false;
        }
        entry_bytes += static_cast<int64_t>(lengths[i]) * 4;
    }
    if (entry_bytes > input.left()) return short_read(entry_bytes);
    if (entry_bytes == 0) return true;
    // One read for every list.
    int32_t* entries = lists.entries_to_read(t, static_cast<size_t>(entry_bytes));
    if (!entries) {
        TRACE_ERROR(t);
        return false;
    }
    if (!input.read(entries, static_cast<size_t>(entry_bytes))) return short_read(entry_bytes);
    if (!check_entries || block_well_formed(entries, lengths, count)) return true;
    // Which list is damaged, for the message.
    for (uint32_t i = 0; i < count; ++i) {
        const auto list = static_cast<int32_t>(i);
        if (lists.length(list) == 0) continue;
        if (!entries_well_formed(lists.entries(list), lists.length(list))) {
            lists.destroy();
            RAISE(t, "{ERROR_INTEGER_LIST_CORRUPT}", file_name, i);
            return false;
        }
    }
    lists.destroy();
    RAISE_INTERNAL(t);
    return false;
}

}  // namespace

bool read_integer_lists(thread_struct* t, integer_lists& lists, std::FILE* file, const char* file_name) {
    lists.destroy();
    uint8_t version = 0;
    if (std::fread(&version, 1, 1, file) != 1) {
        if (std::ferror(file)) {
            RAISE(t, "{ERROR_DATABASE_READ_SHORT}", file_name, 1);
            return false;
        }
        return true;  // an empty file: no lists
    }
    if (version != integer_lists_file_version) {
        RAISE(t, "{ERROR_DATABASE_VERSION}", file_name, "5", static_cast<int>(version));
        return false;
    }
    list_file_input input(file);
    return read_lists(t, lists, input, file_name, true);
}

bool read_integer_lists(thread_struct* t, integer_lists& lists, std::string_view bytes, const char* file_name,
                        size_t& used) {
    lists.destroy();
    used = 0;
    if (bytes.empty()) return true;  // no lists
    const auto version = static_cast<uint8_t>(bytes[0]);
    if (version != integer_lists_file_version) {
        RAISE(t, "{ERROR_DATABASE_VERSION}", file_name, "5", static_cast<int>(version));
        return false;
    }
    memory_list_input input(bytes.substr(1));
    if (!read_lists(t, lists, input, file_name, false)) return false;
    used = 1 + input.position();
    return true;
}
