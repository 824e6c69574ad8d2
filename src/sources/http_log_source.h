// The HTTP log source: one log file fetched from a web server with GET; a compressed file goes
// through a local copy in "TempLogs".
#pragma once
#include <cstdint>
#include <memory>

#include "core/pisocket.h"
#include "sources/compressed_reader.h"
#include "sources/http_session.h"
#include "sources/local_copy.h"
#include "sources/log_source.h"

class http_log_source : public log_source {
public:
    http_log_source(thread_struct* t, const sstring& host, const sstring& path, bool update);
    ~http_log_source() override;

    // Asks the server for the file (its answer decides whether the path is an item), then opens
    // a fresh connection for the reading. A missing file fails at the first read.
    void open() override;
    int64_t read_raw(seen_state& state, char* buffer, int64_t count) override;
    // Closes the connection and deletes the local copy.
    void close() override;
    bool list_items() override;
    sstring reading_message() override;
    int64_t rescan() override { return 0; }
    sstring progress_label() override;
    std::string_view current_item_name() override { return path.view(); }
    double total_bytes() override { return -1; }

    int32_t read_wait_ms = socket_read_wait_ms;  // each wait on the server; only tests shorten it

private:
    // Starts the one file; false at the end of the data or after an error.
    bool start_file(seen_state& state);
    void download();
    void end_transfer();

    sstring host, path;
    bool listed = false;
    bool transfer_in_progress = false;
    bool item_taken = false;
    std::unique_ptr<http_session> client;
    local_copy copy;
    compressed_reader copy_reader;
};
