// The local-file log source: every file of a directory whose name matches a wildcard pattern or
// a regular expression (names compared without regard to case), optionally in subdirectories
// too, read one after another; ".gz", ".bz"/".bz2" and ".zip" files are decompressed on the fly.
#pragma once
#include <cstdint>

#include "core/compiled_regex.h"
#include "sources/compressed_reader.h"
#include "sources/log_source.h"

class grep_log_source : public log_source {
public:
    // directory ends in '/' or is "."; a pattern without '*' or '?' (and not a regular
    // expression) names one file. An expression that does not compile raises
    // "{ERROR_COMPILING_REGEXP_LOGSOURCE}"; the caller tests the error flag.
    grep_log_source(thread_struct* t, const sstring& directory, const sstring& pattern, bool regexp, bool recurse,
                    bool update);
    ~grep_log_source() override;

    // Lists the files; a literal name that does not exist raises "{ERROR_LOG_FILE_DOES_NOT_EXIST}".
    void open() override;
    int64_t read_raw(seen_state& state, char* buffer, int64_t count) override;
    // A plain file is passed over by moving its position; the item's end is left to read_raw.
    int64_t skip_raw(seen_state& state, int64_t count, char& last_byte) override;
    void close() override;
    // Lists the files when that has not been done; answers whether a compressed file was met.
    bool list_items() override;
    sstring reading_message() override;
    int64_t rescan() override;
    sstring progress_label() override;
    std::string_view current_item_name() override;
    // The sum of the files' sizes (a zip's members uncompressed); -1 once a gzip or bzip2 file
    // was met.
    double total_bytes() override;

private:
    // Walks the directory (depth first into subdirectories with recurse) adding matching files.
    void list_directory(const sstring& directory, std::vector<sstring>& items);
    void run_listing(std::vector<sstring>& items);
    bool open_file(const sstring& path);  // false after a raised error

    sstring directory, expression, file_name;
    compiled_regex compiled;
    bool recurse = false;
    bool literal_name = false;
    bool listed = false;
    bool compressed_met = false;
    double total = 0;
    int64_t latest_modification = 0;
    int64_t current_index = -1;
    sstring current_file;

    compressed_reader file;
};
