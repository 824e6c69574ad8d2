// The reader of previous-version (6.1.8) segment files, for the conversion of an old database.
#include "database/previous_version_segment.h"

#include <cfloat>
#include <cstring>
#include <new>
#include <string>

#include "config/config_struct.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "database/database_segment.h"
#include "database/storage_state.h"

namespace {

// Decodes one segment's hash table of packed entries into item numbers and totals. read_header
// checks the header and derives the column offsets, entry size and slot count from it; everything
// that looks into an entry depends on these. read_table calls it first, then loads all the slots
// into memory. open has to come before both, since they read through its file handle. After that
// occupied and entry_at pick out slots, and entry_items and the column readers decode them from
// memory without touching the file.
uint32_t get_unsigned(const uint8_t* p, uint8_t width) {
    switch (width) {
    case 1: return p[0];
    case 2: return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
    case 4:
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    default: return 0;
    }
}

uint32_t get_u32(const uint8_t* p) { return get_unsigned(p, 4); }

sstring config_name(thread_struct* t) { return t->config ? t->config->config_name : sstring(); }

}  // namespace

database_6_1_8::database_6_1_8(thread_struct* t, int32_t number, int32_t buffer, int32_t group_number,
                               const sstring& file_path, bool in_memory_segment, bool accounted_segment)
    : segment_number(number), buffer_number(buffer), group(group_number), path(file_path),
      in_memory(in_memory_segment), accounted(accounted_segment) {
    // Taken from the current group, not from the file; read_header later refuses a file whose own
    // field count differs.
    field_count = static_cast<uint8_t>(group_field_count(t, group_number));
    // A new object stands for an empty table of 97 slots.
    slots = new_segment_slots;
    // The surplus is the number of tenths of the slots kept free: with 97 slots and a factor of 1
    // the threshold is 97 - 9 = 88. A negative factor counts as 0.
    const int32_t surplus = t->config ? t->config->hash_table_surplus_factor : 1;
    threshold = slots - slots * static_cast<uint32_t>(surplus < 0 ? 0 : surplus) / 10;
    header.assign(static_cast<size_t>(field_count) + 16, 0);
}

database_6_1_8::~database_6_1_8() { close(); }

bool database_6_1_8::open(thread_struct* t) {
    // Closing first keeps a second open from leaking the earlier handle. A header already read
    // stays in force, because header_read is not reset here.
    close();
    file = std::fopen(path.text(), "rb");
    if (!file) {
        RAISE(t, "{ERROR_READ_DB_FILE}", path);
        return false;
    }
    return true;
}

void database_6_1_8::close() {
    if (file) std::fclose(file);
    // Clearing the handle lets the destructor call close again after an explicit close.
    file = nullptr;
}

bool database_6_1_8::read_header(thread_struct* t) {
    if (header_read) return true;
    if (!file) {
        RAISE(t, "{ERROR_READ_DB_FILE}", path);
        return false;
    }
    database_io_message(t, "{MSG_READING_DATABASE_HEADER}", path.text());
    RETURN_IF_ERROR(t, false);
    // 12 fixed bytes plus one width byte for each of the field_count + 4 columns. The length byte
    // itself is not counted.
    const uint32_t expected = static_cast<uint32_t>(field_count) + 16;
    std::fseek(file, 0, SEEK_SET);
    const int length = std::fgetc(file);
    if (length == EOF) {
        RAISE(t, "{ERROR_DB_SEGMENT_TOO_SHORT}", segment_number, 1, 0);
        return false;
    }
    // Must precede the read, because the buffer below holds just the expected number of bytes.
    if (static_cast<uint32_t>(length) > expected) {
        RAISE(t, "{ERROR_DATABASE_CORRUPT}", config_name(t));
        return false;
    }
    // Zero filling matters for a shorter version 4 header: bytes it does not supply read as 0.
    std::vector<uint8_t> bytes(expected, 0);
    const size_t got = std::fread(bytes.data(), 1, static_cast<size_t>(length), file);
    if (got < static_cast<size_t>(length)) {
        RAISE(t, "{ERROR_DB_SEGMENT_TOO_SHORT}", segment_number, 1, got);
        return false;
    }
    // A header too short to name its version or column count is no header of this format.
    const uint8_t found_version = length >= 1 ? bytes[0] : 0;
    if (found_version != 4 && found_version != 6) {
        RAISE(t, "{ERROR_DATABASE_VERSION}", path, 6, found_version);
        return false;
    }
    // Only version 6 must fill the expected length exactly; version 4 stores two width bytes
    // fewer.
    if (found_version == 6 && static_cast<uint32_t>(length) != expected) {
        if (std::ostream* out = debug_stream(t, OUTPUT_ERRORS))
            *out << "dbnum: " << segment_number << "\ndb_header_block_size: " << expected
                 << "\ndb_header_size: " << length << "\n";
        RAISE(t, "{ERROR_DATABASE_CORRUPT}", config_name(t));
        return false;
    }
    if (length < 2 || bytes[1] != field_count) {
        RAISE(t, "{ERROR_DATABASE_CORRUPT}", config_name(t));
        return false;
    }
    const int columns = field_count + previous_total_columns;
    widths.assign(columns, 0);
    // Version 4 has no widths for the third total and hits: both read as 0.
    const int stored = found_version == 6 ? columns : columns - 2;
    // With 3 fields there are 7 columns: version 6 takes bytes 12 to 18, version 4 bytes 12 to 16,
    // leaving its last two widths at 0.
    for (int c = 0; c < stored; ++c) widths[c] = bytes[12 + c];
    offsets.assign(columns, 0);
    maxima.assign(columns, 0);
    // Columns start at 1 because byte 0 of an entry is the mark that occupied tests. Widths 2, 4
    // and 8 give offsets 1, 3 and 7 and an entry size of 15.
    uint32_t offset = 1;
    for (int c = 0; c < columns; ++c) {
        // Offsets are kept in one byte, so a larger one is capped here instead of wrapping; the
        // check after the loop then rejects the header.
        offsets[c] = static_cast<uint8_t>(offset > 255 ? 255 : offset);
        offset += widths[c];
        // An 8-byte bytes column holds a double, so its limit is not one of an integer width.
        maxima[c] = c == bytes_column() && widths[c] == 8 ? DBL_MAX : width_maximum(widths[c]);
    }
    if (offset > 255) {
        RAISE(t, "{ERROR_DATABASE_CORRUPT}", config_name(t));
        return false;
    }
    // These members and header_read are set only once every check has passed, so a call after a
    // failure reads the header again from the start.
    version = found_version;
    entry_size = offset;
    entries = get_u32(bytes.data() + 4);
    slots = get_u32(bytes.data() + 8);
    const int32_t surplus = t->config ? t->config->hash_table_surplus_factor : 1;
    threshold = slots - slots * static_cast<uint32_t>(surplus < 0 ? 0 : surplus) / 10;
    header.assign(bytes.begin(), bytes.end());
    header_read = true;
    return true;
}

bool database_6_1_8::read_table(thread_struct* t) {
    if (!read_header(t)) return TRACE_ERROR(t), false;
    database_io_message(t, "{MSG_READING_DATABASE}", path.text());
    RETURN_IF_ERROR(t, false);
    // Computed in 64 bits, since slots times entry size can exceed 32 bits: 20,000,000 slots of
    // 255 bytes need 5,100,000,000.
    const uint64_t wanted = static_cast<uint64_t>(slots) * entry_size;
    // The table must fit in what the file holds before anything is allocated for it.
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    const long start = static_cast<long>(table_start());
    // A file that ends before the table, or a failed ftell (-1), counts as 0 bytes available
    // instead of wrapping to a huge unsigned number.
    const uint64_t available = size > start ? static_cast<uint64_t>(size - start) : 0;
    if (available < wanted) {
        RAISE(t, "{ERROR_DB_SEGMENT_TOO_SHORT}", segment_number, wanted, available);
        return false;
    }
    std::fseek(file, start, SEEK_SET);
    try {
        table.assign(static_cast<size_t>(wanted), 0);
    } catch (const std::bad_alloc&) {
        RAISE(t, "{ERROR_OUT_OF_MEMORY2}", wanted, "reading database entries table");
        return false;
    }
    const size_t got = std::fread(table.data(), 1, static_cast<size_t>(wanted), file);
    if (got < wanted) {
        RAISE(t, "{ERROR_DB_SEGMENT_TOO_SHORT}", segment_number, wanted, got);
        return false;
    }
    return true;
}

const uint32_t* database_6_1_8::entry_items(thread_struct* t, const uint8_t* entry) {
    std::vector<uint32_t>& items = thread_storage_of(t)->entry_items;
    if (items.size() != field_count) items.assign(field_count, 0);
    for (int c = 0; c < field_count; ++c) {
        items[c] = read_column(t, entry, c);
        // On an error the scratch is still returned, only partly filled for this entry, so callers
        // must check the error state and not the pointer.
        RETURN_IF_ERROR(t, items.data());
    }
    return items.data();
}

uint32_t database_6_1_8::read_column(thread_struct* t, const uint8_t* entry, int column) const {
    const uint8_t width = widths[column];
    if (width == 0) return 0;
    if (width == 1 || width == 2 || width == 4) return get_unsigned(entry + offsets[column], width);
    if (width == 8 && column == bytes_column()) {
        const double value = read_real_column(t, entry, column);
        // Clamped before the cast, because converting an out-of-range double to an integer is
        // undefined. Fractions are dropped: 2.9 reads as 2.
        return value >= uint32_max ? uint32_max : value <= 0 ? 0 : static_cast<uint32_t>(value);
    }
    RAISE(t, "{ERROR_HEADER_CORRUPT}", segment_number);
    return 0;
}

double database_6_1_8::read_real_column(thread_struct* t, const uint8_t* entry, int column) const {
    // The two readers call each other without looping: this one decodes the 8-byte bytes column
    // itself and passes on only the other cases.
    if (widths[column] == 8 && column == bytes_column()) {
        double value;
        // Copied bytewise because packed columns need not be aligned for a double.
        std::memcpy(&value, entry + offsets[column], 8);
        return value;
    }
    return read_column(t, entry, column);
}
