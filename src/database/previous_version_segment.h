// Reading a segment file of the previous database version (6.1.8): the same hash table of
// packed entries as a current segment, but with four totals (bytes, page views, a third total
// that is not carried over, hits) and no visitor lists. Only reading is needed: the conversion
// of an old database re-adds every entry through the current add path.
//
// File (little-endian): byte 0 the header length H (F + 16), then version 6 (or 4 for the
// oldest files), F, two unused bytes, the entry count (4), the slot count (4) and one width byte
// per column; version 4 lacks the widths of the third total and of hits. The table starts at
// byte 17 + F (version 6) or 15 + F (version 4); nothing follows it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

inline constexpr int previous_total_columns = 4;

struct database_6_1_8 {
    // The number of item columns is the field count the group has in the database state now.
    database_6_1_8(thread_struct* t, int32_t segment_number, int32_t buffer_number, int32_t group, const sstring& path,
                   bool in_memory, bool accounted);
    ~database_6_1_8();
    database_6_1_8(const database_6_1_8&) = delete;
    database_6_1_8& operator=(const database_6_1_8&) = delete;

    int bytes_column() const { return field_count; }
    int page_views_column() const { return field_count + 1; }
    // Seam: tests read the old segment's third total.
    int third_total_column() const { return field_count + 2; }
    int hits_column() const { return field_count + 3; }

    // Opens the file for reading; "{ERROR_READ_DB_FILE}" (PARAM1 the path) when it cannot be.
    bool open(thread_struct* t);
    // Reads and checks the header from the file's start unless it is read already:
    // "{ERROR_DB_SEGMENT_TOO_SHORT}", "{ERROR_DATABASE_CORRUPT}" or "{ERROR_DATABASE_VERSION}".
    bool read_header(thread_struct* t);
    // The header if needed, then the whole table ("{ERROR_DB_SEGMENT_TOO_SHORT}" when short).
    bool read_table(thread_struct* t);
    // Closes the file (destroying the object does too).
    void close();

    bool occupied(uint32_t slot) const { return table[static_cast<size_t>(slot) * entry_size] != 0; }
    const uint8_t* entry_at(uint32_t slot) const { return table.data() + static_cast<size_t>(slot) * entry_size; }
    // The item numbers of the F item columns, into the context's scratch (reused per call).
    const uint32_t* entry_items(thread_struct* t, const uint8_t* entry);
    // Width 0 reads as 0; a width other than 1, 2, 4 (or 8 for bytes) raises "{ERROR_HEADER_CORRUPT}".
    uint32_t read_column(thread_struct* t, const uint8_t* entry, int column) const;
    double read_real_column(thread_struct* t, const uint8_t* entry, int column) const;

    int32_t segment_number = 0, buffer_number = 0, group = 0;
    sstring path;
    bool in_memory = false, accounted = false;
    uint8_t field_count = 0;
    uint8_t version = 0;
    bool header_read = false;
    std::vector<uint8_t> widths, offsets;
    std::vector<double> maxima;
    uint32_t entry_size = 0, slots = 0, entries = 0, threshold = 0;
    std::vector<uint8_t> table;
    std::vector<uint8_t> header;
    std::FILE* file = nullptr;

private:
    uint32_t table_start() const { return version == 6 ? 17u + field_count : 15u + field_count; }
};
