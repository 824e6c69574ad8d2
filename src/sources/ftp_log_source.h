// The FTP log source: the files of a directory on an FTP server whose names match a wildcard
// pattern or a regular expression (case-sensitive) or equal a literal name, fetched one after
// another; compressed files go through a local copy in "TempLogs".
#pragma once
#include <cstdint>
#include <memory>

#include "core/compiled_regex.h"
#include "core/pisocket.h"
#include "sources/compressed_reader.h"
#include "sources/ftp_session.h"
#include "sources/local_copy.h"
#include "sources/log_source.h"

class ftp_log_source : public log_source {
public:
    // An expression that does not compile raises "{ERROR_COMPILING_REGEXP_LOGSOURCE}"; the caller
    // tests the error flag.
    ftp_log_source(thread_struct* t, const sstring& host, const sstring& user, const sstring& password,
                   const sstring& directory, const sstring& pattern, bool regexp, bool update);
    ~ftp_log_source() override;

    // Logs in, changes to the directory and lists the matching files; none raises
    // "{ERROR_NO_MATCHING_REGEXP_FILES}" (except for the setup wizard's show-matches request).
    void open() override;
    int64_t read_raw(seen_state& state, char* buffer, int64_t count) override;
    // Ends the session with QUIT and deletes the local copy.
    void close() override;
    // Lists the matching files when open has not (logging in for the listing alone).
    bool list_items() override;
    sstring reading_message() override;
    int64_t rescan() override { return 0; }
    sstring progress_label() override;
    std::string_view current_item_name() override { return current_file.view(); }
    double total_bytes() override { return -1; }

    // Seam: tests check the parsed source.
    const sstring& directory_name() const { return directory; }
    const sstring& pattern_text() const { return pattern; }
    int32_t matches() const { return match_count; }

    int32_t read_wait_ms = socket_read_wait_ms;  // each wait on the server; only tests shorten it

private:
    void run_listing();
    // Starts the next file that the server sends; false at the end of the list or after an error.
    bool start_next_file(seen_state& state);
    void download(const sstring& name);
    void restart_connection();
    void end_transfer();

    sstring host, user, password, directory, pattern, file_name;
    bool literal_name = false;
    compiled_regex expression;
    bool listed = false;
    int32_t match_count = 0;
    int64_t current_index = -1;
    bool transfer_in_progress = false;
    std::unique_ptr<ftp_session> client;
    local_copy copy;
    compressed_reader copy_reader;
    sstring current_file;
};
