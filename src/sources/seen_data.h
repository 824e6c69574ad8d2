// The seen records of a configuration: for each item of log data already read, the MD5 of its
// first bytes and how far it has been read. Kept in the database's "seendata" file, three text
// lines per record (checksummed size, processed bytes, checksum).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

struct seen_record {
    sstring checksum;               // 32 lower-case hexadecimal digits
    int32_t checksummed_size = 0;   // 1..16384
    int64_t processed_bytes = 0;
};

struct seen_data {
    std::vector<seen_record> records;                 // in file order
    std::unordered_map<std::string, size_t> by_checksum;  // the first record of each checksum
};

// The configuration's seen records, read from "seendata" on first use (none when the task has no
// database or the file is missing). A damaged file raises "{ERROR_SEENDATA_DAMAGED}" (PARAM1
// the path) and gives null.
seen_data* seen_data_of(thread_struct* t);
// The "seendata" path of the task's database; empty when the task has no database.
sstring seen_data_path(thread_struct* t);
// Before an update: a database that holds data but has no "seendata" would count every line of
// its log source again. Raises "{ERROR_SEENDATA_MISSING}" naming the database and the file.
void check_seen_data_for_update(thread_struct* t);
// Parses the text of a "seendata" file (LF or CR LF lines); false when it is damaged.
bool parse_seen_data(std::string_view text, seen_data& data);
// The file text of the records.
std::string seen_data_text(const seen_data& data);
