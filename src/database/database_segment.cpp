// The segment object: layout, hash table, widening, resizing, the segment file and access
// chunks; the table of main segments and the buffer segments of a context.
#include "database/database_segment.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <string>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_settings.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/buffer_files.h"
#include "database/database_directory.h"
#include "database/database_state.h"
#include "database/integer_list_files.h"
#include "database/storage_state.h"

namespace {

// The bytes of visitor lists written at once to a segment file.
constexpr size_t segment_list_piece = 1 << 16;

// Writes to a file with pieces below a limit gathered into one write: a small build writes
// hundreds of segment files of a few KB, each its header, table and lists in three writes. The
// pieces are copied into the thread's buffer, which stays for its next file: a list is a piece,
// tens of thousands of them at a build's end, and a vector's insertion cost more than the copy.
class gathered_writer {
public:
    // The buffer is one per thread, shared by whichever gathered_writer is in use there, so two of
    // them must not be filled in turn on the same thread. It is left uninitialised, since flush
    // sends only the used_ bytes that were copied in.
    explicit gathered_writer(atomic_file_writer& writer) : writer_(writer) {
        if (!held_) held_ = std::make_unique_for_overwrite<uint8_t[]>(segment_list_piece);
    }
    bool write(thread_struct* t, const void* data, size_t bytes) {
        if (bytes == 0) return true;
        // With 65000 bytes held, a piece of 1000 would pass 65536, so the held bytes go out first
        // and the piece starts the buffer anew. A piece as large as the buffer goes straight to
        // the file, after the flush, which keeps the bytes in order.
        if (used_ + bytes > segment_list_piece) {
            if (!flush(t)) return false;
            if (bytes >= segment_list_piece) return writer_.write(t, data, bytes);
        }
        std::memcpy(held_.get() + used_, data, bytes);
        used_ += bytes;
        return true;
    }
    // Must be called after the last piece and before the commit: nothing flushes on destruction,
    // and bytes still held would be lacking in the file. The count is reset even when the write
    // fails, so the caller has to give up the file then.
    bool flush(thread_struct* t) {
        const bool written = used_ == 0 || writer_.write(t, held_.get(), used_);
        used_ = 0;
        return written;
    }

private:
    atomic_file_writer& writer_;
    size_t used_ = 0;
    static thread_local std::unique_ptr<uint8_t[]> held_;
};

thread_local std::unique_ptr<uint8_t[]> gathered_writer::held_;

// A zeroed byte array; "{ERROR_OUT_OF_MEMORY2}" with the purpose when it cannot be had.
bool allocate_zeroed(thread_struct* t, std::vector<uint8_t>& bytes, size_t count, const char* purpose) {
    try {
        // Made aside and swapped in, so a failed allocation leaves the old bytes as they were.
        std::vector<uint8_t> made(count, 0);
        bytes.swap(made);
        return true;
    } catch (const std::bad_alloc&) {
        RAISE(t, "{ERROR_OUT_OF_MEMORY2}", count, purpose);
        return false;
    }
}

// Put together byte by byte, so the stored order is little-endian on whatever machine and p needs
// no alignment; the columns of an entry are packed and may start at odd offsets.
uint32_t get_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void put_u32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The largest item a column of that width holds (items are 32-bit, so a column of 8 bytes holds
// no more than one of 4); width_maximum below is the largest value of any column.
inline uint32_t item_column_maximum(uint8_t width) {
    switch (width) {
    case 0: return 0;
    case 1: return 255;
    case 2: return 65535;
    case 4:
    case 8: return UINT32_MAX;
    default: return 98765;
    }
}

// The value of a little-endian unsigned column of width 1, 2 or 4.
inline uint32_t get_unsigned(const uint8_t* p, uint8_t width) {
    // A width of 0 gives 0, the right value of a column that has not been widened yet. A width of
    // 8 would give 0 as well, so callers deal with the double before they come here.
    switch (width) {
    case 1: return p[0];
    case 2: return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
    case 4: return get_u32(p);
    default: return 0;
    }
}

// Writes a little-endian unsigned column of width 1, 2 or 4 (the value's low bytes); false for
// any other width, writing nothing.
inline bool put_unsigned(uint8_t* p, uint8_t width, uint32_t value) {
    switch (width) {
    case 1: p[0] = static_cast<uint8_t>(value); return true;
    case 2:
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
        return true;
    case 4: put_u32(p, value); return true;
    default: return false;
    }
}

// The sum of an integer column's value (width 1, 2 or 4) and an addition, when it fits the column.
inline bool integer_sum(const uint8_t* p, uint8_t width, uint32_t added, uint32_t& sum) {
    // The sum is formed in 64 bits, so 4294967295 + 1 is seen as too large instead of wrapping to
    // 0. A width of 0 or 8 returns false, which sends the addition to the widening path.
    uint64_t value, maximum;
    switch (width) {
    case 1: value = p[0], maximum = 0xff; break;
    case 2: value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8, maximum = 0xffff; break;
    case 4: value = get_u32(p), maximum = uint32_max; break;
    default: return false;
    }
    const uint64_t total = value + added;
    if (total > maximum) return false;
    sum = static_cast<uint32_t>(total);
    return true;
}

// The in-place addition of hits, page views and bytes to an entry whose hits and page-view
// columns are H and V bytes wide and whose bytes column B (8: a double): every width known to
// the compiler, for the 36 layouts the totals can have. False, with nothing written, when a sum
// does not fit. A zero addition rewrites the value unchanged, except for bytes (as in
// add_counts_in_place, a zero adds nothing there).
template <uint8_t H, uint8_t V, uint8_t B>
bool add_counts_fixed(uint8_t* hits_at, uint8_t* views_at, uint8_t* bytes_at, uint32_t hits, uint32_t page_views,
                      double bytes) {
    // The three sums are checked before the first write, so after a false return the caller can
    // widen and add again without counting twice. A 1-byte column at 250 takes 5 more, while 6
    // more return false.
    const uint64_t hits_sum = static_cast<uint64_t>(get_unsigned(hits_at, H)) + hits;
    const uint64_t views_sum = static_cast<uint64_t>(get_unsigned(views_at, V)) + page_views;
    if (hits_sum > item_column_maximum(H) || views_sum > item_column_maximum(V)) return false;
    const bool has_bytes = bytes != 0;
    double bytes_sum = 0;
    if (has_bytes) {
        if constexpr (B == 8) {
            double value;
            std::memcpy(&value, bytes_at, 8);
            bytes_sum = value + bytes;
            // Written as a negated <= so that NaN, for which the comparison is false, is refused
            // along with infinity.
            if (!(bytes_sum <= DBL_MAX)) return false;
        } else {
            bytes_sum = get_unsigned(bytes_at, B) + bytes;
            if (!(bytes_sum <= item_column_maximum(B))) return false;
        }
    }
    put_unsigned(hits_at, H, static_cast<uint32_t>(hits_sum));
    put_unsigned(views_at, V, static_cast<uint32_t>(views_sum));
    if (has_bytes) {
        if constexpr (B == 8)
            std::memcpy(bytes_at, &bytes_sum, 8);
        else
            put_unsigned(bytes_at, B, bytes_sum <= 0 ? 0 : static_cast<uint32_t>(bytes_sum));
    }
    return true;
}

using counts_adder = bool (*)(uint8_t*, uint8_t*, uint8_t*, uint32_t, uint32_t, double);
constexpr uint8_t total_widths[] = {1, 2, 4, 8};

// Layout kind k (1 to 36, 0 for none) has hits width total_widths[(k - 1) / 12], page views
// total_widths[(k - 1) / 4 % 3] and bytes total_widths[(k - 1) % 4].
template <size_t... K>
constexpr std::array<counts_adder, sizeof...(K)> make_counts_adders(std::index_sequence<K...>) {
    return {&add_counts_fixed<total_widths[K / 12], total_widths[K / 4 % 3], total_widths[K % 4]>...};
}
constexpr std::array<counts_adder, 36> counts_adders = make_counts_adders(std::make_index_sequence<36>());

uint8_t counts_kind_of(uint8_t hits_width, uint8_t views_width, uint8_t bytes_width) {
    const auto index = [](uint8_t width) {
        return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : width == 8 ? 3 : 4;
    };
    // Widths 2, 1 and 4 give indexes 1, 0 and 2, so kind 1 + 12 + 0 + 2 = 15. Its adder stands at
    // place 14, where 14 / 12 = 1, 14 / 4 % 3 = 0 and 14 % 4 = 2 lead back to the same widths. A
    // width of 0, or of 8 for hits or page views, gives kind 0 and the general path.
    const int h = index(hits_width), v = index(views_width), b = index(bytes_width);
    return h < 3 && v < 3 && b < 4 ? static_cast<uint8_t>(1 + h * 12 + v * 4 + b) : 0;
}

// The factor counts tenths of the table to keep free. It is held to 0 to 9, because 10 would bring
// the threshold to zero and a larger one would wrap it below zero.
int32_t surplus_factor(thread_struct* t) {
    const int32_t surplus = t->config ? t->config->hash_table_surplus_factor : 2;
    return surplus < 0 ? 0 : surplus > 9 ? 9 : surplus;
}

// A size of zero or less falls back to 1024 slots, so the remainder that find_or_add_entry takes
// has no zero divisor.
uint32_t access_chunk_size(thread_struct* t) {
    const int32_t size = t->globals ? t->globals->database_buffers.access_chunk_size : 0;
    return size > 0 ? static_cast<uint32_t>(size) : 1024;
}

std::ostream* io_debug(thread_struct* t) { return debug_stream(t, OUTPUT_DATABASE_IO); }

}  // namespace

// With this output off, the call returns before it touches the language variables. With it on,
// PARAM1 is overwritten, because the markup takes its parameter from there.
void database_io_message(thread_struct* t, const char* token, const std::string& param) {
    if (!io_debug(t)) return;
    set_language_variable(t, "PARAM1", param.c_str());
    const std::string line = std::string(expand_markup(t, token)) + "\n";
    debug_output(t, OUTPUT_DATABASE_IO, line);
}

// item_column_maximum gives an 8-byte column the 32-bit limit of an item. Totals need this
// version, where 8 bytes are a double that reaches DBL_MAX.
double width_maximum(uint8_t width) { return width == 8 ? DBL_MAX : item_column_maximum(width); }

database_segment::database_segment(thread_struct* t, int32_t number, int32_t group_number, const sstring& file_path,
                                   bool memory_only_segment, bool accounted_segment)
    : group(group_number), segment_number(number), path(file_path), memory_only(memory_only_segment),
      accounted(accounted_segment) {
    const int32_t fields = group_field_count(t, group_number);
    // Columns are kept in arrays of fixed size, so a group with too many fields is refused. The
    // object is unfinished then, and whoever makes a segment must test for an error right after,
    // as create_database_groups and create_buffer_segments do.
    if (fields > max_group_fields) {
        RAISE(t, "{ERROR_XREF_GROUP_TOO_LARGE}", group_number, max_group_fields);
        return;
    }
    field_count = static_cast<uint8_t>(fields);
    const sstring& mode = t->config ? t->config->configuration_mode : sstring();
    // In the two modes that build a database from nothing, a file that happens to lie at the path
    // is not taken as this segment's data: load_segment makes an empty table instead of reading
    // it.
    on_disk = !memory_only && mode != "create_database" && mode != "convert_61_database";
    if (keeps_visitor_lists(t)) visitors.construct(t, accounted);
    if (memory_only) make_segment_table(t);
}

database_segment::~database_segment() = default;

// A buffer segment holds visitor lists only when visitors are counted: every thread has a buffer
// segment per group and segment number, and their empty lists alone came to megabytes.
bool database_segment::keeps_visitor_lists(thread_struct* t) const {
    return !accounted || (t->config && t->config->count_visitors);
}

// Callers pass the change against accounted_table_bytes, not the new size, so the figure follows
// the table through growth, load and release. A segment that is not accounted keeps its own figure
// but leaves the thread's total alone.
void database_segment::account_table(thread_struct* t, int64_t delta) {
    accounted_table_bytes += delta;
    if (accounted) t->database_memory += static_cast<double>(delta);
}

void database_segment::account_visitors(thread_struct* t) {
    if (!accounted) return;
    // The lists report their bytes as a running total. What was counted before is taken off, so a
    // second call without a change in between adds 0.
    const int64_t now = visitors.byte_counter();
    t->database_memory += static_cast<double>(now - visitor_bytes_counted);
    visitor_bytes_counted = now;
}

void database_segment::set_layout(const uint8_t* column_widths) {
    const int columns = column_count();
    widths.fill(0);
    offsets.fill(0);
    maxima.fill(0);
    std::copy(column_widths, column_widths + columns, widths.begin());
    // Byte 0 of an entry is its in-use flag, so columns start at 1. Three item columns of 1 byte
    // and totals of width 0 give offsets 1, 2 and 3, then 4 for the totals, and an entry size of
    // 4. Size and offsets are single bytes, so the widths plus the flag must not pass 255.
    int offset = 1;
    for (int c = 0; c < columns; ++c) {
        offsets[c] = static_cast<uint8_t>(offset);
        offset += widths[c];
        maxima[c] = width_maximum(widths[c]);
    }
    entry_size = static_cast<uint8_t>(offset);
    // Worked out once per layout, so that an addition finds its adder with one test and no look at
    // the widths.
    counts_kind = counts_kind_of(widths[hits_column()], widths[page_views_column()], widths[bytes_column()]);
}

void database_segment::set_threshold(thread_struct* t) {
    // The number of entries above which room is made. With 1000 slots and a factor of 2 it is 1000
    // - 2000 / 10 = 800, so a table of 801 entries makes room before the next addition by key. A
    // factor of 0 lets the table fill up completely.
    threshold = slots - slots * static_cast<uint32_t>(surplus_factor(t)) / 10;
}

void database_segment::make_segment_table(thread_struct* t) {
    std::vector<uint8_t> column_widths(column_count(), 0);
    // Items start in 1-byte columns and totals at width 0, which takes no space and reads as 0.
    // The first hit thus finds its column too narrow: the sum 1 exceeds the maximum 0, and
    // widen_total gives the column 2 bytes.
    for (int c = 0; c < field_count; ++c) column_widths[c] = 1;
    set_layout(column_widths.data());
    slots = new_segment_slots;
    set_threshold(t);
    if (!allocate_zeroed(t, table, static_cast<size_t>(slots) * entry_size, "creating database entries table")) return;
    account_table(t, static_cast<int64_t>(table.size()) - accounted_table_bytes);
    // Lists that exist are kept. New ones are used from row 1 on, because row 0 in an entry means
    // that it has no list yet.
    if (visitors.list_count() == 0 && keeps_visitor_lists(t)) {
        visitors.construct(t, accounted);
        RETURN_IF_ERROR(t);
        next_visitor_row = 1;
    }
    entries = 0;
    loaded = true;
    // The layout in memory is valid, so header_read is true and no file is asked for it; but no
    // file matches this table, so header_current is false.
    header_read = true;
    header_current = false;
    on_disk = false;
    chunk_first = chunk_end = -1;
}

// Reads a column as a whole number. The double of the bytes column is cut to the range 0 to
// 4294967295 and loses its fraction; read_column_real gives it in full. Other widths, such as 8
// for a column that is not the bytes, are treated as a damaged header.
uint32_t database_segment::read_column(thread_struct* t, const uint8_t* entry, int column) const {
    const uint8_t width = widths[column];
    if (width == 0) return 0;
    if (width == 1 || width == 2 || width == 4) return get_unsigned(entry + offsets[column], width);
    if (width == 8 && column == bytes_column()) {
        double value;
        std::memcpy(&value, entry + offsets[column], 8);
        return value >= uint32_max ? uint32_max : value <= 0 ? 0 : static_cast<uint32_t>(value);
    }
    RAISE(t, "{ERROR_HEADER_CORRUPT}", segment_number);
    return 0;
}

double database_segment::read_column_real(thread_struct* t, const uint8_t* entry, int column) const {
    const uint8_t width = widths[column];
    if (width == 8 && column == bytes_column()) {
        double value;
        std::memcpy(&value, entry + offsets[column], 8);
        return value;
    }
    return read_column(t, entry, column);
}

void database_segment::write_column(thread_struct* t, uint8_t* entry, int column, uint32_t value) {
    uint8_t* p = entry + offsets[column];
    // A column of width 0 accepts the call and stores nothing, so the caller has to widen it first
    // when the value is not 0.
    if (widths[column] == 0 || put_unsigned(p, widths[column], value)) return;
    if (widths[column] == 8 && column == bytes_column()) {
        const double real = value;
        std::memcpy(p, &real, 8);
        return;
    }
    RAISE(t, "{ERROR_HEADER_CORRUPT}", segment_number);
}

void database_segment::write_column_real(thread_struct* t, uint8_t* entry, int column, double value) {
    if (widths[column] == 8 && column == bytes_column()) {
        std::memcpy(entry + offsets[column], &value, 8);
        return;
    }
    // Cut to the whole-number range before the cast, because converting a double outside the range
    // of uint32_t is undefined.
    write_column(t, entry, column, value <= 0 ? 0 : value >= uint32_max ? uint32_max : static_cast<uint32_t>(value));
}

bool database_segment::ensure_header(thread_struct* t) {
    // A segment whose header was read keeps its layout, and one without a path has no file to ask;
    // both count as success.
    if (header_read || path.empty()) return true;
    std::FILE* file = std::fopen(path.text(), "rb");
    if (!file) {
        RAISE(t, "{ERROR_READ_DB_FILE}", path);
        return false;
    }
    const bool read = read_segment_header(t, file);
    std::fclose(file);
    if (!read) TRACE_ERROR(t);
    return read;
}

bool database_segment::check_file(thread_struct* t, bool& present, int64_t& size, int64_t& wanted) {
    present = false;
    size = wanted = 0;
    std::FILE* file = std::fopen(path.text(), "rb");
    if (!file) {
        // A file that does not exist is an answer and not a failure: present stays false. Another
        // reason for not opening it raises an error.
        if (errno == ENOENT) return true;
        RAISE(t, "{ERROR_READ_DB_FILE}", path);
        return false;
    }
    present = true;
    std::fseek(file, 0, SEEK_END);
    size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // A file cut inside its header is short, not corrupt: it is named like any other.
    const int length = size > 0 ? std::fgetc(file) : EOF;
    // The first byte is the header's length, so one byte more than that must be there before the
    // header can be parsed. For an empty file the length of a version 6 header stands in: with 3
    // fields, 1 + 20 = 21.
    wanted = 1 + (length > 0 ? length : field_count + 17);
    bool read = true;
    if (size >= wanted) {
        read = read_segment_header(t, file);
        // Once the header is known, the wanted size covers the table too: 3 fields, 1000 slots and
        // entries of 10 bytes give 21 + 10000 = 10021. The visitor lists behind the table are not
        // part of this figure.
        if (read) wanted = 1 + field_count + (version == 6 ? 17 : 15) + static_cast<int64_t>(slots) * entry_size;
    }
    std::fclose(file);
    if (!read) TRACE_ERROR(t);
    return read;
}

// The result points at the segment's own scratch key, which the next call overwrites. Its bytes
// follow the present layout, so a key made before a column is widened must not be used afterwards.
const uint8_t* database_segment::make_entry_key(thread_struct* t, const uint32_t* items) {
    if (!header_read) {
        ensure_header(t);
        RETURN_IF_ERROR(t, nullptr);
    }
// Widening moves the columns behind the widened one, so the key is built again from its first
// column. This ends, because the widened column then holds its item: 300 in a 1-byte column leads
// to 2 bytes, 70000 to 4.
restart:
    key[0] = 1;
    uint32_t h = 1;
    for (int c = 0; c < field_count; ++c) {
        const uint32_t item = items[c];
        if (item > item_column_maximum(widths[c])) {
            // Columns of a table that is not in memory cannot grow, and need not: an item too
            // large for its column is in no entry. Null without an error says so, and
            // lookup_entry_totals turns it into zeros.
            if (!loaded) return nullptr;
            widen_column(t, c, item >= 65535 ? 4 : 2);
            RETURN_IF_ERROR(t, nullptr);
            goto restart;
        }
        if (!put_unsigned(key + offsets[c], widths[c], item)) {
            RAISE(t, "{ERROR_HEADER_CORRUPT}", segment_number);
            return nullptr;
        }
        // The hash is made from item values and not from their bytes, so an entry hashes the same
        // at whatever column width, and widening leaves entries in their slots.
        h = next_hash(h, item);
    }
    key_hash = h;
    return key;
}

// The scratch key is recognised by its address, so key_hash must be set whenever key is filled.
// Keys from elsewhere, such as the entries moved by a resize, are decoded and hashed anew.
uint32_t database_segment::hash_of(const uint8_t* key_bytes) const {
    // The key scratch's hash was taken from its items as they were put in.
    if (key_bytes == key) return key_hash;
    uint32_t h = 1;
    for (int c = 0; c < field_count; ++c) h = next_hash(h, get_unsigned(key_bytes + offsets[c], widths[c]));
    return h;
}

// Gives the slot where the search for the items starts, without looking at the table. The result
// fits only the present slot count, which is why add_counts_of_items takes both. Without a table
// it is slots, which fails the test probe < slots there.
uint32_t database_segment::probe_slot(const uint32_t* items) const {
    if (!loaded || slots == 0) return slots;
    // hash_of's hash: a key holds its items whole (make_entry_key widens a column first).
    uint32_t h = 1;
    for (int c = 0; c < field_count; ++c) h = next_hash(h, items[c]);
    return first_slot(h);
}

void database_segment::make_room(thread_struct* t) {
    // A buffer segment hands its entries to its buffer file, while other segments grow their
    // table. Either way, slots and entry addresses found earlier must not be used afterwards.
    if (accounted) {
        append_segment_to_buffer_file(t, this);
        return;
    }
    // The factor is at least 2, because 1 would leave the table as full as it was and
    // find_or_add_entry would come back here without end.
    const int32_t factor = t->config && t->config->hash_table_expansion_factor >= 2
                               ? t->config->hash_table_expansion_factor
                               : 2;
    resize_segment_table(t, factor, 0);
}

// The address holds until the table or chunk is replaced, so it must be asked for again after a
// widening, a resize or a chunk load. When the segment is not loaded, the slot has to lie in the
// chunk now held.
uint8_t* database_segment::slot_entry(int64_t slot) {
    if (loaded) return entry_at(static_cast<uint32_t>(slot));
    return chunk.data() + static_cast<size_t>(slot - chunk_first) * entry_size;
}

// Returns the slot that holds the key, or the free slot where it would go; callers tell the two
// apart by the entry's first byte. -1 means that an error is raised, -2 that a full table lacks
// the key. A taken slot sends the search to the next one, and from the last back to 0.
int64_t database_segment::find_or_add_entry(thread_struct* t, const uint8_t* key_bytes, bool add) {
    if (!header_read) {
        ensure_header(t);
        RETURN_IF_ERROR(t, -1);
    }
    // An access chunk is a copy of part of the file, and an entry put there would be lost, so
    // adding needs the whole table in memory.
    if (add && !loaded) {
        RAISE_INTERNAL(t);
        return -1;
    }
    const uint32_t hash = hash_of(key_bytes);
    for (;;) {
        if (add && entries > threshold) {
            make_room(t);
            RETURN_IF_ERROR(t, -1);
        }
        if (slots == 0) {
            RAISE_INTERNAL(t);
            return -1;
        }
        // The first slot is taken anew in each round, because make_room may have changed the
        // number of slots; the hash stays valid across rounds.
        uint32_t slot = first_slot(hash);
        if (!loaded) {
            // A report's lookup: probe over access chunks of the file.
            const uint32_t size = access_chunk_size(t);
            if (chunk_first < 0 || slot < chunk_first || slot >= chunk_end) {
                // This chunk starts at a multiple of the size: slot 2500 with a size of 1024 loads
                // from 2500 - 452 = 2048, so lookups of neighbouring slots can share it.
                load_access_chunk(t, slot - slot % size);
                RETURN_IF_ERROR(t, -1);
            }
            for (uint32_t probed = 0; probed < slots; ++probed) {
                // A search that runs out of the chunk loads one that begins at the slot it needs
                // next, so the following steps are served from memory. Wrapping past the last slot
                // loads from slot 0 in the same way.
                if (slot >= chunk_end || slot < chunk_first) {
                    load_access_chunk(t, slot);
                    RETURN_IF_ERROR(t, -1);
                }
                const uint8_t* entry = slot_entry(slot);
                if (entry[0] == 0 || keys_equal(entry, key_bytes)) return slot;
                slot = slot + 1 == slots ? 0 : slot + 1;
            }
            // A full table without the key: no entry (an empty answer).
            return -2;
        }
        const size_t key_end = offsets_of_totals();
        for (uint32_t probed = 0; probed < slots; ++probed) {
            uint8_t* entry = entry_at(slot);
            if (entry[0] == 0) {
                if (add) {
                    std::memcpy(entry, key_bytes, key_end);
                    entry[0] = 1;
                    // The totals of a new entry are zeroed here, so callers add to a new entry
                    // exactly as they do to an old one.
                    std::memset(entry + key_end, 0, entry_size - key_end);
                    if (!resizing) {
                        ++entries;
                        header_current = false;
                        if (accounted) ++entries_created;
                    }
                }
                return slot;
            }
            if (keys_equal(entry, key_bytes)) return slot;
            slot = slot + 1 == slots ? 0 : slot + 1;
        }
        if (!add) return -2;
        // The table is full and lacks the key. A surplus factor of 0 can lead here, as the
        // threshold then equals the slot count and the test at the top lets the table fill up.
        make_room(t);
        RETURN_IF_ERROR(t, -1);
    }
}

// Finds or makes the entry of these items, adds the counts and returns its slot, or -1 on an
// error. probe is an earlier result of probe_slot and is used only while probe_slots equals the
// slot count, since the same hash starts elsewhere in a resized table.
int64_t database_segment::add_counts_of_items(thread_struct* t, const uint32_t* items, uint32_t hits,
                                              uint32_t page_views, double bytes, uint32_t probe,
                                              uint32_t probe_slots) {
    // The usual case, with every item fitting its column as it stands and no room to make: the
    // key's columns are compared and written as items, with no key built first.
    bool direct = loaded && header_read && !resizing && entries <= threshold && slots != 0;
    for (int c = 0; direct && c < field_count; ++c) {
        const uint8_t width = widths[c];
        direct = (width == 1 || width == 2 || width == 4) && items[c] <= item_column_maximum(width);
    }
    if (direct) {
        const auto holds_items = [&](const uint8_t* entry) {
            for (int c = 0; c < field_count; ++c)
                if (get_unsigned(entry + offsets[c], widths[c]) != items[c]) return false;
            return true;
        };
        uint32_t slot = probe_slots == slots && probe < slots ? probe : probe_slot(items);
        for (uint32_t probed = 0; probed < slots; ++probed) {
            uint8_t* entry = entry_at(slot);
            if (entry[0] == 0) {
                entry[0] = 1;
                for (int c = 0; c < field_count; ++c) put_unsigned(entry + offsets[c], widths[c], items[c]);
                const int key_end = offsets_of_totals();
                std::memset(entry + key_end, 0, entry_size - key_end);
                ++entries;
                // A new entry changes the count that the header holds. Adding to an entry that
                // exists does not touch the header's entry count, slot count or widths, unless a
                // column is widened, and widen_column clears the mark itself.
                header_current = false;
                if (accounted) ++entries_created;
            } else if (!holds_items(entry)) {
                slot = slot + 1 == slots ? 0 : slot + 1;
                continue;
            }
            // The counts' layout adds in place without a call through add_totals, unless a sum
            // outgrows its column (nothing is written then, and add_totals widens it).
            if (counts_kind != 0 &&
                counts_adders[counts_kind - 1](entry + offsets[hits_column()], entry + offsets[page_views_column()],
                                               entry + offsets[bytes_column()], hits, page_views, bytes))
                return slot;
            int64_t at = slot;
            add_totals(t, at, hits, page_views, bytes, 0);
            return t->error_flag ? -1 : at;
        }
        // A full table: the general path makes room.
    }
    const uint8_t* key_bytes = make_entry_key(t, items);
    RETURN_IF_ERROR(t, -1);
    // Null without an error comes from a segment that is not loaded, and such a segment cannot be
    // added to.
    if (!key_bytes) {
        RAISE_INTERNAL(t);
        return -1;
    }
    int64_t slot = find_or_add_entry(t, key_bytes, true);
    RETURN_IF_ERROR(t, -1);
    add_totals(t, slot, hits, page_views, bytes, 0);
    return t->error_flag ? -1 : slot;
}

const uint32_t* database_segment::entry_items(thread_struct* t, const uint8_t* entry) {
    // The items are put in a vector kept per thread, so the next call on the same thread
    // overwrites them, whichever segment it is made on. Copy them to hold the items of two entries
    // at once.
    std::vector<uint32_t>& items = thread_storage_of(t)->entry_items;
    if (items.size() != field_count) items.assign(field_count, 0);
    for (int c = 0; c < field_count; ++c) items[c] = get_unsigned(entry + offsets[c], widths[c]);
    return items.data();
}

void database_segment::widen_column(thread_struct* t, int column, uint8_t width) {
    if (!loaded) {
        RAISE_INTERNAL(t);
        return;
    }
    // The old layout is set aside because set_layout replaces offsets, widths and entry size,
    // while the old table still has to be read by them.
    const std::array<uint8_t, max_columns> old_offsets = offsets, old_widths = widths;
    const uint8_t old_size = entry_size;
    std::array<uint8_t, max_columns> new_widths = widths;
    new_widths[column] = width;
    int total = 1;
    for (uint8_t w : new_widths) total += w;
    // An entry with its flag may take at most 255 bytes, because its size and offsets are kept in
    // single bytes.
    if (total > 255) {
        RAISE(t, "{ERROR_HEADER_CORRUPT}", segment_number);
        return;
    }
    std::vector<uint8_t> grown;
    // Allocated before the layout changes: if memory runs out, the segment still has a table and a
    // layout that fit each other.
    if (!allocate_zeroed(t, grown, static_cast<size_t>(slots) * total, "expanding database field size")) return;
    set_layout(new_widths.data());
    // The columns lie one after another from byte 1: the flag and the columns before the widened
    // one stay where they were, and those after it move by the growth, each a block copied as it is.
    const uint8_t old_width = old_widths[column];
    // For a 10-byte entry whose column at offset 3 grows from 1 to 2 bytes, head is 3, old_end 4,
    // new_end 5 and tail 6: bytes 4 to 9 move to 5 to 10, and the entry then has 11 bytes.
    const size_t head = old_offsets[column], old_end = head + old_width, new_end = head + width;
    const size_t tail = old_size - old_end;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const uint8_t* from = table.data() + static_cast<size_t>(slot) * old_size;
        // Unused slots are skipped; they stay zeroed in the new table, and a zero first byte is
        // what marks them free.
        if (from[0] == 0) continue;
        uint8_t* to = grown.data() + static_cast<size_t>(slot) * entry_size;
        std::memcpy(to, from, head);
        std::memcpy(to + new_end, from + old_end, tail);
        if (old_width == 0) continue;
        // Eight bytes hold a double and fewer hold a whole number, so a change between the two
        // converts the value instead of copying its bytes.
        if (old_width == 8 || width == 8) {
            double value;
            if (old_width == 8)
                std::memcpy(&value, from + head, 8);
            else
                value = get_unsigned(from + head, old_width);
            write_column_real(t, to, column, value);
        } else {
            write_column(t, to, column, get_unsigned(from + head, old_width));
        }
    }
    table.swap(grown);
    account_table(t, static_cast<int64_t>(table.size()) - accounted_table_bytes);
    header_current = false;
    // An empty range fails the chunk test for whatever slot is asked, so a chunk in the old layout
    // is not read again.
    if (!chunk.empty() || chunk_first >= 0) chunk_first = chunk_end = 0;
}

// Picks the new width by the value: 256 leads to 2 bytes, 70000 to 4, and a bytes total of
// 5000000000 to 8, the double. The value is not stored here; the caller writes it into the widened
// column and must take the entry's address again first.
void database_segment::widen_total(thread_struct* t, int64_t& slot, int column, double value) {
    uint8_t width;
    if (value < 65535)
        width = 2;
    else if (value < 4294967295.0)
        width = 4;
    else if (column == bytes_column())
        width = 8;
    else {
        RAISE_INTERNAL(t);
        return;
    }
    // Makes sure that the column really grows: when the width picked by the value is no wider than
    // the present one, the next is taken, 4 after 2 and otherwise 8.
    if (width <= widths[column]) width = widths[column] == 2 ? 4 : 8;
    widen_column(t, column, width);
    // Widening keeps every entry in its slot: the hash comes from item values, not bytes.
    (void)slot;
}

// Adds where the entry lies, or returns false having changed nothing, so that add_totals can
// repeat the whole addition on the widening path. The fixed adders know no visitor count, so they
// serve only when it is 0.
bool database_segment::add_counts_in_place(int64_t slot, uint32_t hits, uint32_t page_views, double bytes,
                                           uint32_t visitor_count) {
    uint8_t* entry = slot_entry(slot);
    if (visitor_count == 0 && counts_kind != 0)
        return counts_adders[counts_kind - 1](entry + offsets[hits_column()], entry + offsets[page_views_column()],
                                              entry + offsets[bytes_column()], hits, page_views, bytes);
    // Hits, page views and visitors are whole numbers in columns of 1, 2 or 4 bytes: summed and
    // checked in integers. Bytes are a double when 8 bytes wide.
    uint32_t hits_sum = 0, views_sum = 0, visitors_sum = 0;
    // A zero addition skips its column altogether, so a column still at width 0 that receives
    // nothing does not force the widening path.
    if ((hits && !integer_sum(entry + offsets[hits_column()], widths[hits_column()], hits, hits_sum)) ||
        (page_views &&
         !integer_sum(entry + offsets[page_views_column()], widths[page_views_column()], page_views, views_sum)) ||
        (visitor_count &&
         !integer_sum(entry + offsets[visitors_column()], widths[visitors_column()], visitor_count, visitors_sum)))
        return false;
    const int bytes_at = bytes_column();
    uint8_t* bytes_place = entry + offsets[bytes_at];
    const uint8_t bytes_width = widths[bytes_at];
    double bytes_sum = 0;
    if (bytes != 0) {
        if (bytes_width == 8) {
            double value;
            std::memcpy(&value, bytes_place, 8);
            bytes_sum = value + bytes;
        } else if (bytes_width == 1 || bytes_width == 2 || bytes_width == 4) {
            bytes_sum = get_unsigned(bytes_place, bytes_width) + bytes;
        } else {
            return false;
        }
        // The limit is DBL_MAX for a double and 255, 65535 or 4294967295 for the narrower widths;
        // the negated test refuses NaN too.
        if (!(bytes_sum <= maxima[bytes_at])) return false;
    }
    // Everything fits: nothing was written before this point.
    if (hits) put_unsigned(entry + offsets[hits_column()], widths[hits_column()], hits_sum);
    if (page_views) put_unsigned(entry + offsets[page_views_column()], widths[page_views_column()], views_sum);
    if (visitor_count) put_unsigned(entry + offsets[visitors_column()], widths[visitors_column()], visitors_sum);
    if (bytes != 0) {
        if (bytes_width == 8)
            std::memcpy(bytes_place, &bytes_sum, 8);
        else
            put_unsigned(bytes_place, bytes_width, bytes_sum <= 0 ? 0 : static_cast<uint32_t>(bytes_sum));
    }
    return true;
}

void database_segment::add_totals(thread_struct* t, int64_t& slot, uint32_t hits, uint32_t page_views, double bytes,
                                  uint32_t visitor_count) {
    if (!add_counts_in_place(slot, hits, page_views, bytes, visitor_count))
        add_counts_widening(t, slot, hits, page_views, bytes, visitor_count);
}

// Unlike add_totals and add_counts_of_items, this also marks the database as modified, which
// write_item_tables looks at. Code that uses those two has to see to the mark itself.
void database_segment::add_entry_counts(thread_struct* t, int64_t& slot, uint32_t hits, uint32_t page_views,
                                        double bytes, uint32_t visitor_count) {
    add_totals(t, slot, hits, page_views, bytes, visitor_count);
    RETURN_IF_ERROR(t);
    note_modified(t);
}

void database_segment::note_modified(thread_struct* t) {
    // What goes into a memory-only segment is not part of the stored database, so it does not
    // cause the item files to be written. Relaxed access is enough, as the flag is not used here
    // to hand over other data.
    if (!memory_only) {
        // Read before written: every feeding thread passes here for each combination, and a
        // store would pull the shared line from the others each time.
        storage_task_state* storage = storage_of(t);
        if (storage && !storage->modified.load(std::memory_order_relaxed))
            storage->modified.store(true, std::memory_order_relaxed);
        t->database_changed = true;
    }
}

void database_segment::add_counts_widening(thread_struct* t, int64_t& slot, uint32_t hits, uint32_t page_views,
                                           double bytes, uint32_t visitor_count) {
    struct addition {
        int column;
        uint32_t value;
    };
    const addition integers[] = {{hits_column(), hits}, {page_views_column(), page_views},
                                 {visitors_column(), visitor_count}};
    // One column at a time, with the entry's address taken in each round and again before the
    // write, because widen_total replaces the table.
    for (const addition& a : integers) {
        if (a.value == 0) continue;
        uint8_t* entry = slot_entry(slot);
        // Formed in 64 bits so that it cannot wrap before it is compared. In a 4-byte column,
        // 4294967290 + 10 gives 4294967300, which is stored as 4294967295 with a warning.
        uint64_t sum = static_cast<uint64_t>(read_column(t, entry, a.column)) + a.value;
        RETURN_IF_ERROR(t);
        if (sum > uint32_max) {
            sum = uint32_max;
            if (std::ostream* out = debug_stream(t, OUTPUT_ERRORS))
                *out << "Warning: a total of database segment " << segment_number << " of group " << group
                     << " has reached 4294967295 and stays there.\n";
        }
        // The maximum belongs to the present width: a 1-byte column at 250 plus 10 gives 260,
        // which is above 255, so the column gets 2 bytes and then takes 260.
        if (sum > maxima[a.column]) {
            widen_total(t, slot, a.column, static_cast<double>(sum));
            RETURN_IF_ERROR(t);
        }
        write_column(t, slot_entry(slot), a.column, static_cast<uint32_t>(sum));
        RETURN_IF_ERROR(t);
    }
    if (bytes != 0) {
        // Read as a double, because read_column would cut a bytes total above 4294967295.
        const double sum = read_column_real(t, slot_entry(slot), bytes_column()) + bytes;
        RETURN_IF_ERROR(t);
        if (sum > maxima[bytes_column()]) {
            widen_total(t, slot, bytes_column(), sum);
            RETURN_IF_ERROR(t);
        }
        write_column_real(t, slot_entry(slot), bytes_column(), sum);
    }
}

// Gives the number of the entry's visitor list and assigns the next free one on first use; 0 in
// the column means none. The slot stays the same, but the column may be widened here, so entry
// addresses taken before the call must be taken again.
uint32_t database_segment::visitor_row(thread_struct* t, int64_t& slot) {
    // Read and written in place when the column is of a width that read_column and write_column
    // take without a check: a merge gives every entry of its sections its row here.
    const uint8_t width = widths[visitor_row_column()];
    const bool plain = width == 1 || width == 2 || width == 4;
    uint8_t* const row_at = slot_entry(slot) + offsets[visitor_row_column()];
    uint32_t row = plain ? get_unsigned(row_at, width) : read_column(t, slot_entry(slot), visitor_row_column());
    RETURN_IF_ERROR(t, 0);
    if (row != 0) return row;
    // The short way applies when the next list exists already and its number fits the column.
    // row_at is still valid, as nothing has replaced the table since it was taken.
    if (plain && next_visitor_row != 0 && next_visitor_row < visitors.list_count() &&
        next_visitor_row <= maxima[visitor_row_column()]) {
        row = next_visitor_row++;
        put_unsigned(row_at, width, row);
        return row;
    }
    row = next_visitor_row++;
    // The list must exist before its number is stored in an entry. For row 100, a buffer segment
    // asks for 100 + 25 + 16 = 141 lists.
    if (row >= visitors.list_count()) {
        // A buffer segment's by a quarter: the arrays count against its visitor memory, and most
        // of its rows hold one or two visitors.
        if (accounted)
            visitors.reserve_lists(t, static_cast<int64_t>(row) + row / 4 + 16);
        else
            visitors.grow_integer_lists(t, static_cast<int32_t>(row));
        RETURN_IF_ERROR(t, 0);
    }
    // In a new table this column has width 0 and a maximum of 0, so the first row, 1, comes
    // through here and gives it 2 bytes.
    if (row > maxima[visitor_row_column()]) {
        widen_total(t, slot, visitor_row_column(), row);
        RETURN_IF_ERROR(t, 0);
    }
    write_column(t, slot_entry(slot), visitor_row_column(), row);
    RETURN_IF_ERROR(t, 0);
    return row;
}

void database_segment::add_entry_visitor(thread_struct* t, int64_t& slot, uint32_t visitor) {
    const int32_t one = static_cast<int32_t>(visitor);
    add_entry_visitors(t, slot, &one, 1);
}

void database_segment::add_entry_visitors(thread_struct* t, int64_t& slot, const int32_t* added, size_t count) {
    // The member counter is read before the addition, so that note_visitors_added can count what
    // the lists gained. The unaccounted form leaves both the reading and that call to its caller.
    const int64_t before = visitors.member_counter();
    add_entry_visitors_unaccounted(t, slot, added, count);
    RETURN_IF_ERROR(t);
    note_visitors_added(t, before);
}

void database_segment::add_entry_visitors_unaccounted(thread_struct* t, int64_t& slot, const int32_t* added,
                                                      size_t count) {
    // Returns before a row is given out, so an empty addition does not use up a list.
    if (count == 0) return;
    // Most entries have their row already, read here in place (a loaded table, a column of a
    // width read without a check); visitor_row gives the others theirs.
    const uint8_t width = widths[visitor_row_column()];
    const bool in_place = loaded && (width == 1 || width == 2 || width == 4);
    uint8_t* const row_at = in_place ? entry_at(static_cast<uint32_t>(slot)) + offsets[visitor_row_column()] : nullptr;
    uint32_t row = in_place ? get_unsigned(row_at, width) : 0;
    if (row == 0) {
        // A new row that its lists and its column hold already (a third of the calls) is
        // written here; visitor_row grows the one or widens the other.
        const uint32_t next = next_visitor_row;
        if (in_place && next != 0 && next < visitors.list_count() && next <= item_column_maximum(width)) {
            next_visitor_row = next + 1;
            put_unsigned(row_at, width, next);
            row = next;
        } else {
            row = visitor_row(t, slot);
            RETURN_IF_ERROR(t);
        }
    }
    // Batched: a sorted insertion per line and combination was most of the build's time.
    visitors.add_to_integer_list_later(t, static_cast<int32_t>(row), added, count);
}

// Additions are held back in a batch, so the lists are complete only after this call;
// set_visitor_counts and write_segment_file make it before they use the lists. With release the
// batch is given back too, ahead of the accounting, which then sees the smaller byte count.
void database_segment::fold_visitors(thread_struct* t, bool release) {
    const int64_t before = visitors.member_counter();
    visitors.fold_pending_members(t);
    RETURN_IF_ERROR(t);
    if (release) visitors.release_pending_batch();
    note_visitors_added(t, before);
}

void database_segment::note_visitors_added(thread_struct* t, int64_t members_before) {
    if (accounted) {
        const int64_t added = visitors.member_counter() - members_before;
        visitor_values_added += added;
    }
    account_visitors(t);
}

void database_segment::merge_entry_visitors(thread_struct* t, int64_t& slot, const integer_lists& other,
                                            uint32_t other_row) {
    // Row 0 means that the other entry has no list. Returning here keeps visitor_row from giving
    // this entry an empty one.
    if (other_row == 0) return;
    const uint32_t row = visitor_row(t, slot);
    RETURN_IF_ERROR(t);
    visitors.merge_integer_list(t, static_cast<int32_t>(row), other, static_cast<int32_t>(other_row));
    RETURN_IF_ERROR(t);
    account_visitors(t);
}

void database_segment::merge_visitor_lists(thread_struct* t, const std::vector<integer_lists::list_part>& parts) {
    visitors.merge_integer_lists(t, parts);
    RETURN_IF_ERROR(t);
    account_visitors(t);
}

void database_segment::set_visitor_counts(thread_struct* t) {
    // Members still waiting in the batch would be missing from the counts, so they are folded in
    // first.
    fold_visitors(t);
    RETURN_IF_ERROR(t);
    // Columns of 1, 2 or 4 bytes are read and written where they lie: every entry of every merged
    // segment passes here.
    const auto plain = [](uint8_t width) { return width == 1 || width == 2 || width == 4; };
    for (uint32_t slot = 0; slot < slots; ++slot) {
        uint8_t* entry = entry_at(slot);
        if (entry[0] == 0) continue;
        const uint8_t row_width = widths[visitor_row_column()];
        const uint32_t row = plain(row_width) ? get_unsigned(entry + offsets[visitor_row_column()], row_width)
                                              : read_column(t, entry, visitor_row_column());
        RETURN_IF_ERROR(t);
        int64_t count = row ? visitors.integer_list_count(t, static_cast<int32_t>(row)) : 0;
        RETURN_IF_ERROR(t);
        if (count > static_cast<int64_t>(uint32_max)) count = uint32_max;
        int64_t at = slot;
        if (count > maxima[visitors_column()]) {
            widen_total(t, at, visitors_column(), static_cast<double>(count));
            RETURN_IF_ERROR(t);
            // Widening replaced the table but kept the slots, so only the entry's address is taken
            // again and the loop goes on from the same slot.
            entry = entry_at(slot);
        }
        const uint8_t width = widths[visitors_column()];
        if (plain(width))
            put_unsigned(entry + offsets[visitors_column()], width, static_cast<uint32_t>(count));
        else
            write_column(t, entry, visitors_column(), static_cast<uint32_t>(count));
    }
}

// A positive factor multiplies the slots, a negative one divides them, and 0 takes new_slots: from
// 1000 slots, 2 leads to 2000 and -4 to 250. Entries move, so slot numbers and addresses from
// before the call are no longer valid.
void database_segment::resize_segment_table(thread_struct* t, int32_t factor, uint32_t new_slots) {
    if (resizing || !loaded) {
        RAISE_INTERNAL(t);
        return;
    }
    chunk_first = chunk_end = 0;
    uint64_t wanted = factor >= 1   ? static_cast<uint64_t>(slots) * factor
                      : factor < 0 ? slots / static_cast<uint64_t>(-factor)
                                   : new_slots;
    // At least one slot more than there are entries, so the search for a free slot below comes to
    // an end: 250 slots wanted for 300 entries become 301.
    if (wanted <= entries) wanted = static_cast<uint64_t>(entries) + 1;
    // Held to 2147483647, which keeps steps such as slot + 1 within 32 bits.
    if (wanted > uint32_max / 2) wanted = uint32_max / 2;
    if (wanted == 0) wanted = 1;
    std::vector<uint8_t> grown;
    // The old table is still in place while this can fail, and it is given up only once the new
    // one exists.
    if (!allocate_zeroed(t, grown, static_cast<size_t>(wanted) * entry_size, "expanding database entries table"))
        return;
    resizing = true;
    std::vector<uint8_t> old_table;
    old_table.swap(table);
    const uint32_t old_slots = slots;
    table.swap(grown);
    slots = static_cast<uint32_t>(wanted);
    set_threshold(t);
    uint32_t dropped = 0;
    const size_t key_end = offsets_of_totals();
    // An empty table (a buffer just written out, sized anew) has no entry to find.
    for (uint32_t slot = 0; entries > 0 && slot < old_slots; ++slot) {
        const uint8_t* entry = old_table.data() + static_cast<size_t>(slot) * entry_size;
        if (entry[0] == 0) continue;
        // Entries whose four totals are zero are left behind and taken off the count. An entry
        // just made is in that state until its counts are added, so no resize may come between the
        // two steps.
        const bool empty = read_column(t, entry, hits_column()) == 0 &&
                           read_column(t, entry, page_views_column()) == 0 &&
                           read_column_real(t, entry, bytes_column()) == 0 &&
                           read_column(t, entry, visitors_column()) == 0;
        if (t->error_flag) break;
        if (empty) {
            ++dropped;
            continue;
        }
        // The entries differ from each other already, so the first free slot will do and no keys
        // are compared. The columns keep their widths, so an entry is copied as it is.
        uint32_t to = first_slot(hash_of(entry));
        while (entry_at(to)[0] != 0) to = to + 1 == slots ? 0 : to + 1;
        std::memcpy(entry_at(to), entry, entry_size);
        (void)key_end;
    }
    entries -= dropped;
    account_table(t, static_cast<int64_t>(table.size()) - accounted_table_bytes);
    chunk.clear();
    chunk.shrink_to_fit();
    resizing = false;
    header_current = false;
    RETURN_IF_ERROR(t);
}

// A combination that is not stored gives zeros, whichever step finds that out: no file, an item
// too large for its column, a full table without the key, or a free slot where the key would be.
report_totals database_segment::lookup_entry_totals(thread_struct* t, const uint32_t* items) {
    report_totals totals;
    if (!loaded && !header_read && !path.empty()) {
        // A segment whose file was never written holds nothing: zeros, not an error.
        file_status status;
        if (get_file_status(path.text(), status) != 0) return totals;
    }
    const uint8_t* key_bytes = make_entry_key(t, items);
    if (!key_bytes) return totals;
    const int64_t slot = find_or_add_entry(t, key_bytes, false);
    if (slot < 0) return totals;
    const uint8_t* entry = slot_entry(slot);
    // The lookup does not add, so the slot can be the free one where the key would go; its first
    // byte tells.
    if (entry[0] == 0) return totals;
    totals.hits = read_column(t, entry, hits_column());
    totals.page_views = read_column(t, entry, page_views_column());
    totals.bytes = read_column_real(t, entry, bytes_column());
    totals.visitors = read_column(t, entry, visitors_column());
    return totals;
}

bool database_segment::parse_segment_header(thread_struct* t, std::FILE* file, bool& at_end) {
    at_end = false;
    const int length = std::fgetc(file);
    // A file that ends before the length byte is reported through at_end and not as an error, so a
    // caller can tell this end from a header cut short. read_segment_header makes it an error.
    if (length == EOF) {
        at_end = true;
        return true;
    }
    // The length byte does not count itself. With 3 fields a version 6 header has 20 bytes behind
    // it and a version 4 header 18.
    const int full = field_count + 17;
    if (length > full || length < 12) {
        RAISE(t, "{ERROR_DATABASE_CORRUPT}", t->config ? t->config->config_name : sstring());
        return false;
    }
    // A length read from one byte is at most 255, so the longest one fits.
    uint8_t header[256];
    const size_t read = std::fread(header, 1, length, file);
    if (read < static_cast<size_t>(length)) {
        RAISE(t, "{ERROR_DB_SEGMENT_TOO_SHORT}", segment_number, 1, read);
        return false;
    }
    const uint8_t found_version = header[0];
    if (found_version != 4 && found_version != 6) {
        RAISE(t, "{ERROR_DATABASE_VERSION}", path, 6, found_version);
        return false;
    }
    const int expected = found_version == 6 ? full : full - 2;
    if (length != expected || header[1] != field_count) {
        RAISE(t, "{ERROR_DATABASE_CORRUPT}", t->config ? t->config->config_name : sstring());
        return false;
    }
    // Columns that a version 4 header does not name stay at width 0, which reads as 0.
    std::vector<uint8_t> column_widths(column_count(), 0);
    if (found_version == 6) {
        std::memcpy(column_widths.data(), header + 12, column_count());
    } else {
        // Version 4 stores the item columns, bytes, page views and the visitor row.
        std::memcpy(column_widths.data(), header + 12, field_count + 2);
        column_widths[visitor_row_column()] = header[12 + field_count + 2];
    }
    int total = 1;
    for (uint8_t w : column_widths) total += w;
    // Tested before set_layout, whose size and offsets are single bytes and would wrap on the
    // large widths of a damaged header.
    if (total > 255) {
        RAISE(t, "{ERROR_DATABASE_CORRUPT}", t->config ? t->config->config_name : sstring());
        return false;
    }
    // The segment is changed only from here on, after the last check, so a refused header leaves
    // the former layout in place.
    version = found_version;
    set_layout(column_widths.data());
    // This buffer starts behind the length byte, so the counts lie at 4 and 8 here and at 5 and 9
    // in segment_header_bytes.
    entries = get_u32(header + 4);
    slots = get_u32(header + 8);
    set_threshold(t);
    header_read = header_current = true;
    return true;
}

bool database_segment::read_segment_header(thread_struct* t, std::FILE* file) {
    if (memory_only) {
        RAISE_INTERNAL(t);
        return false;
    }
    // Both marks are needed to skip the read: header_read says that a layout is known,
    // header_current that the header has not changed since. load_segment clears the second to
    // force a fresh read.
    if (header_read && header_current) return true;
    database_io_message(t, "{MSG_READING_DATABASE_HEADER}", path.text());
    std::fseek(file, 0, SEEK_SET);
    bool at_end = false;
    if (!parse_segment_header(t, file, at_end)) {
        TRACE_ERROR(t);
        return false;
    }
    if (at_end) {
        RAISE(t, "{ERROR_DB_SEGMENT_TOO_SHORT}", segment_number, 1, 0);
        return false;
    }
    return true;
}

// The counterpart of parse_segment_header: length, version, field count, two bytes left at 0,
// entries at 5, slots at 9, column widths from 13. It sets header_current before a file exists, so
// write_segment_file has to put the mark back when the write fails.
sstring database_segment::segment_header_bytes() {
    const int length = field_count + 17;
    std::string bytes(1 + length, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(bytes.data());
    p[0] = static_cast<uint8_t>(length);
    p[1] = segment_file_version;
    p[2] = field_count;
    put_u32(p + 5, entries);
    put_u32(p + 9, slots);
    std::memcpy(p + 13, widths.data(), column_count());
    header_current = true;
    return sstring(bytes);
}

bool database_segment::read_segment_table(thread_struct* t, std::FILE* file) {
    if (memory_only) {
        RAISE_INTERNAL(t);
        return false;
    }
    database_io_message(t, "{MSG_READING_DATABASE}", path.text());
    // The table follows the length byte and the header: with 3 fields it starts at byte 21 in
    // version 6 and at byte 19 in version 4.
    const long start = 1 + field_count + (version == 6 ? 17 : 15);
    const uint64_t wanted = static_cast<uint64_t>(slots) * entry_size;
    // The table must fit in what the file holds before anything is allocated for it.
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    // size < start is tested first, because a negative difference would turn into a huge unsigned
    // number and pass the second test.
    if (size < start || static_cast<uint64_t>(size - start) < wanted) {
        RAISE(t, "{ERROR_DB_SEGMENT_TOO_SHORT}", segment_number, wanted, size < start ? 0 : size - start);
        return false;
    }
    std::fseek(file, start, SEEK_SET);
    std::vector<uint8_t> read_table;
    if (!allocate_zeroed(t, read_table, wanted, "reading database entries table")) return false;
    const size_t got = std::fread(read_table.data(), 1, wanted, file);
    if (got < wanted) {
        RAISE(t, "{ERROR_DB_SEGMENT_TOO_SHORT}", segment_number, wanted, got);
        return false;
    }
    // Swapped in only after a complete read, so a short file does not leave part of a table
    // behind.
    table.swap(read_table);
    account_table(t, static_cast<int64_t>(table.size()) - accounted_table_bytes);
    loaded = true;
    return true;
}

bool database_segment::load_segment(thread_struct* t) {
    if (loaded) return true;
    file_status status;
    // A segment whose file does not exist starts as an empty table, and this is not an error.
    if (on_disk && get_file_status(path.text(), status) != 0) on_disk = false;
    if (!on_disk) {
        make_segment_table(t);
        RETURN_IF_ERROR(t, false);
        return true;
    }
    std::FILE* file = std::fopen(path.text(), "rb");
    if (!file) {
        RAISE(t, "{ERROR_READ_DB_FILE}", path);
        return false;
    }
    header_current = false;
    // The order is that of the file. The header gives the size of the table, and the visitor lists
    // are read from where the table ended.
    bool ok = read_segment_header(t, file) && read_segment_table(t, file);
    if (ok) ok = read_integer_lists(t, visitors, file, path.text());
    std::fclose(file);
    if (!ok) {
        TRACE_ERROR(t);
        // A segment loaded in part is undone, and clearing header_read makes the next use read the
        // header again.
        release_table(t);
        header_read = false;
        return false;
    }
    if (visitors.list_count() == 0 && !visitors.construct(t, accounted)) {
        TRACE_ERROR(t);
        release_table(t);
        return false;
    }
    // The next free row is one past the highest row that holds values.
    next_visitor_row = 1;
    // The search goes down from the last list. With 10 lists and values in rows 1 to 6, row 7 is
    // the first whose predecessor holds something, so 7 is the next free row.
    for (uint32_t row = visitors.list_count(); row > 0; --row)
        if (visitors.length(static_cast<int32_t>(row - 1)) > 0) {
            next_visitor_row = row;
            break;
        }
    if (next_visitor_row < 1) next_visitor_row = 1;
    return true;
}

// Entries, slots and layout stay, so lookups can go on over chunks of the file; the table and the
// lists go. Swapping with an empty vector gives the memory back, while clear would keep the
// capacity.
void database_segment::release_table(thread_struct* t) {
    chunk_file.close();
    std::vector<uint8_t>().swap(table);
    account_table(t, -accounted_table_bytes);
    // Made again when a table is (the release may run with an error pending).
    visitors.destroy();
    visitor_bytes_counted = 0;
    loaded = false;
    chunk_first = chunk_end = -1;
}

// Entries in slots 0, 3 and 7 end up in 0, 1 and 2, and slots becomes 3. They no longer lie where
// their hash puts them, so the table can be walked afterwards but not searched by key.
void database_segment::pack_entries() {
    uint32_t packed = 0;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const uint8_t* entry = entry_at(slot);
        if (entry[0] == 0) continue;
        // packed never runs ahead of slot, so no entry is overwritten before it is read, and two
        // different slots do not overlap in the copy.
        if (packed != slot) std::memcpy(entry_at(packed), entry, entry_size);
        ++packed;
    }
    // A copy of the entries' size: shrinking in place may keep the whole block. No context's
    // memory count changes: a buffer handed over is counted by none (a shared set's buffers
    // are handed over on a context that never counted them).
    std::vector<uint8_t> entries_only(table.begin(), table.begin() + static_cast<ptrdiff_t>(packed) * entry_size);
    table.swap(entries_only);
    slots = threshold = packed;
}

bool database_segment::write_segment_file(thread_struct* t) {
    if (memory_only || !loaded) {
        RAISE_INTERNAL(t);
        return false;
    }
    database_io_message(t, "{MSG_PURGING_DATABASE_SEGMENT}", std::to_string(segment_number));
    database_io_message(t, "{MSG_WRITING_DATABASE_HEADER}", path.text());
    if (std::ostream* out = io_debug(t)) {
        *out << "Writing db " << segment_number << " header: version=" << int(segment_file_version)
             << "; num_entries=" << entries << "; num_database_fields=" << int(field_count)
             << "; num_slots=" << slots << "\n";
    }
    database_io_message(t, "{MSG_WRITING_DATABASE}", path.text());
    // Done before the lists are written: raise_if_pending below refuses lists with members still
    // waiting, since the file would lack them.
    fold_visitors(t);
    RETURN_IF_ERROR(t, false);
    const bool was_current = header_current;
    const sstring header = segment_header_bytes();
    chunk_file.close();  // the file is replaced: later chunks come from the new one
    atomic_file_writer writer;
    gathered_writer gathered(writer);
    size_t list_bytes = 0;
    // The visitor lists go to the file in pieces: a copy of them all would hold as much memory
    // again as the lists of the busiest segments, on every merging thread at once. Their parts
    // are gathered where the header and table are, not gathered once more before.
    const bool written =
        writer.open(t, path.text(), true, "{ERROR_WRITE_FILE}", database_file_permissions_of(t)) &&
        gathered.write(t, header.text(), header.length()) && gathered.write(t, table.data(), table.size()) &&
        !visitors.raise_if_pending(t) &&
        for_each_integer_lists_part(visitors,
                                    [&](const void* data, size_t bytes) {
                                        list_bytes += bytes;
                                        return gathered.write(t, data, bytes);
                                    }) &&
        gathered.flush(t) && writer.commit(t);
    // After a failure the table and lists are still loaded, and the header mark returns to what it
    // was before segment_header_bytes set it.
    if (!written) {
        header_current = was_current;
        TRACE_ERROR(t);
        return false;
    }
    on_disk = true;
    header_read = true;
    // Added up before release_table, which empties the table.
    file_bytes = static_cast<int64_t>(header.length() + table.size() + list_bytes);
    release_table(t);
    return true;
}

bool database_segment::load_access_chunk(thread_struct* t, uint32_t first) {
    if (std::ostream* out = io_debug(t))
        *out << "Loading access chunk for db " << segment_number << ": " << first << "\n";
    const uint32_t size = access_chunk_size(t);
    // The last chunk ends with the table: 2500 slots, a size of 1024 and first 2048 leave 452
    // slots.
    const uint32_t count = slots - first < size ? slots - first : size;
    // Sized for a full chunk even when count is smaller, so later chunks reuse the buffer unless
    // the entries have become larger.
    if (chunk.size() < static_cast<size_t>(size) * entry_size &&
        !allocate_zeroed(t, chunk, static_cast<size_t>(size) * entry_size, "allocating database access chunk"))
        return false;
    if (!chunk_file.is_open() && chunk_file.open_read(path.text()) != 0) {
        RAISE(t, "{ERROR_READ_DB_FILE}", path);
        return false;
    }
    const int64_t start = 1 + field_count + (version == 6 ? 17 : 15);
    const int64_t offset = start + static_cast<int64_t>(first) * entry_size;
    const size_t wanted = static_cast<size_t>(count) * entry_size;
    int error = 0;
    const int64_t read = chunk_file.read_at(chunk.data(), wanted, offset, error);
    const size_t got = read < 0 ? 0 : static_cast<size_t>(read);
    if (got < wanted) {
        // The buffer may hold part of the new read over the old chunk, so it is marked as holding
        // no slots.
        chunk_first = chunk_end = -1;
        RAISE(t, "Short access chunk-- expected " + std::to_string(wanted) + " bytes; got " + std::to_string(got));
        return false;
    }
    chunk_first = first;
    chunk_end = static_cast<int64_t>(first) + count;
    return true;
}

// ---- The database's segments ----

int32_t group_field_count(thread_struct* t, int32_t group) {
    const database_state* state = t->globals ? t->globals->database : nullptr;
    // An unknown group gives 0 fields and no error, the same answer as when no database state
    // exists.
    if (!state || group < 0 || static_cast<size_t>(group) >= state->xref_groups.size()) return 0;
    return static_cast<int32_t>(state->xref_groups[group].fields.size());
}

uint32_t segment_for_items(thread_struct* t, int32_t group, const uint32_t* items) {
    const int32_t count = segment_count(t);
    if (count <= 1) return 0;
    return segment_of_items(items, static_cast<size_t>(group_field_count(t, group)), static_cast<uint32_t>(count));
}

sstring segment_file_path(thread_struct* t, int32_t group, uint32_t segment) {
    const sstring directory = group_directory(t, group);
    RETURN_IF_ERROR(t, sstring());
    return directory + "/db" + std::to_string(segment).c_str();
}

segment_store* database_segments(thread_struct* t) {
    database_state* state = t->globals ? t->globals->database : nullptr;
    return state ? state->segments.get() : nullptr;
}

void create_database_groups(thread_struct* t) {
    database_state* state = t->globals ? t->globals->database : nullptr;
    if (!state) {
        RAISE_INTERNAL(t);
        return;
    }
    // A store that exists is kept as it is, so after a change of groups or segment count
    // free_database_groups must be called first.
    if (state->segments) return;
    const int32_t count = segment_count(t);
    // Built aside and handed to the state when complete. An error on the way frees what was made
    // and leaves the state without a store.
    owned_segment_store store(new segment_store(), delete_segment_store);
    for (size_t group = 0; group < state->xref_groups.size(); ++group) {
        segment_row row;
        for (int32_t j = 0; j < count; ++j) {
            const sstring path = segment_file_path(t, static_cast<int32_t>(group), static_cast<uint32_t>(j));
            RETURN_IF_ERROR(t);
            // The two false flags make a main segment: it is not memory-only, so it can be written
            // to its file, and not accounted, so it grows when full instead of going to a buffer
            // file.
            row.push_back(std::make_unique<database_segment>(t, j, static_cast<int32_t>(group), path, false, false));
            RETURN_IF_ERROR(t);
        }
        store->rows.push_back(std::move(row));
    }
    state->segments = std::move(store);
}

void free_database_groups(thread_struct* t) {
    if (database_state* state = t->globals ? t->globals->database : nullptr) state->segments.reset();
}

database_segment* main_segment(thread_struct* t, int32_t group, uint32_t segment) {
    segment_store* store = database_segments(t);
    if (!store || group < 0 || static_cast<size_t>(group) >= store->rows.size() ||
        segment >= store->rows[group].size() || !store->rows[group][segment]) {
        RAISE_INTERNAL(t);
        return nullptr;
    }
    return store->rows[group][segment].get();
}

int32_t segment_count(thread_struct* t) {
    const database_state* state = t->globals ? t->globals->database : nullptr;
    // The database's own count goes before the buffer setting, because segment_for_items places
    // entries by this number and another count would look for them in other segments. The result
    // is at least 1.
    const int32_t count = state && state->segment_count > 0 ? state->segment_count
                                                            : t->globals->database_buffers.segment_count;
    return count > 0 ? count : 1;
}

sstring group_directory(thread_struct* t, int32_t group) {
    database_state* state = t->globals ? t->globals->database : nullptr;
    if (!state) {
        RAISE_INTERNAL(t);
        return sstring();
    }
    // old_group_names is stored before the release store of group_directory_chosen and read after
    // its acquire load, so a thread that sees the choice made also sees which names were chosen.
    const auto choose = [state](bool old_names) {
        state->old_group_names.store(old_names, std::memory_order_relaxed);
        state->group_directory_chosen.store(true, std::memory_order_release);
    };
    const sstring fresh = state->directory + "hits_xrefgroup" + std::to_string(group).c_str();
    const bool chosen = state->group_directory_chosen.load(std::memory_order_acquire);
    if (chosen && !state->old_group_names.load(std::memory_order_relaxed)) return fresh;
    // Tried even after the old names were chosen: a directory under the new name wins and changes
    // the choice.
    if (is_directory(t, fresh.text())) {
        choose(false);
        return fresh;
    }
    sstring old = state->directory + "hits_by_";
    if (!state->fields.empty() && state->fields[0]) old += make_file_name_safe(state->fields[0]->name);
    // The first group has no suffix; group 2 gets "_grp_2".
    if (group > 0) old = old + "_grp_" + std::to_string(group).c_str();
    if (chosen && state->old_group_names.load(std::memory_order_relaxed)) return old;
    if (is_directory(t, old.text())) {
        choose(true);
        return old;
    }
    // With neither directory there, the new names are settled on, and later calls return them
    // without looking at the disk.
    choose(false);
    return fresh;
}

void create_buffer_segments(thread_struct* t, buffer_set& set) {
    const database_state* state = t->globals ? t->globals->database : nullptr;
    if (!state) {
        RAISE_INTERNAL(t);
        return;
    }
    const int32_t count = segment_count(t);
    const bool threaded_names = pipeline_reading(t->config);
    std::vector<segment_row> buffers;
    for (size_t group = 0; group < state->xref_groups.size(); ++group) {
        const sstring directory = group_directory(t, static_cast<int32_t>(group));
        RETURN_IF_ERROR(t);
        segment_row row;
        for (int32_t j = 0; j < count; ++j) {
            // The thread number keeps the buffer files of reading threads apart: segment 3 on
            // thread 2 gets "/db3_buf_thrd2", and without threaded names "/db3_buf_cmplt".
            std::string name = "/db" + std::to_string(j) + "_buf";
            name += threaded_names ? "_thrd" + std::to_string(t->thread_number) : std::string("_cmplt");
            row.push_back(std::make_unique<database_segment>(t, j, static_cast<int32_t>(group),
                                                             directory + name.c_str(), false, true));
            RETURN_IF_ERROR(t);
            // A buffer takes additions at once, and find_or_add_entry refuses them without a
            // table, so the table is made here; a main segment gets its own in load_segment.
            row.back()->make_segment_table(t);
            RETURN_IF_ERROR(t);
        }
        buffers.push_back(std::move(row));
    }
    // set is filled only after the last segment was made, so an error above leaves it as it was.
    set.shares = std::make_unique<buffer_set::segment_share[]>(buffers.size() * static_cast<size_t>(count));
    set.segments_per_group = count;
    set.rows = std::move(buffers);
    for (const segment_row& row : set.rows)
        for (const auto& segment : row) set.publish(*segment);
    const double write_buffer = state->write_buffer_size > 0 ? state->write_buffer_size
                                                             : t->globals->database_buffers.write_buffer_size;
    // Below this a set writes a buffer file for every few entries, whatever the setting.
    constexpr double least_buffer_memory = 1 << 20;
    // Half the write buffer, but at least 1 MiB: a buffer of 64 MiB gives a limit of 32 MiB, and
    // one of 1 MiB is raised from 512 KiB to 1 MiB.
    set.memory_limit = std::max(write_buffer / 2, least_buffer_memory);
    set.threaded_names = threaded_names;
    // Until the first append shares the visitor memory out by use, each segment has an even
    // share of it: a small log then fits in memory instead of a buffer file per busy segment.
    const size_t segments = set.rows.size() * static_cast<size_t>(count);
    // Without groups there is no segment to share among, and the test avoids a division by zero.
    // With 3 groups of 8 segments each gets a 24th of the visitor memory, unless its limit is
    // larger already.
    if (segments > 0) {
        const double even_share = t->config->maximum_visitor_memory_usage / static_cast<double>(segments);
        for (const segment_row& row : set.rows)
            for (const auto& segment : row) segment->visitor_memory_limit = std::max(segment->visitor_memory_limit, even_share);
    }
}

void create_buffer_segments(thread_struct* t) { buffers_of(t); }
