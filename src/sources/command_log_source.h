// The command log source (the standard output of the administrator's command line) and the
// standard-input log source. Each delivers one item whose size cannot be told in advance.
#pragma once
#include <cstdint>

#include "platform/process.h"
#include "sources/log_source.h"

class command_log_source : public log_source {
public:
    command_log_source(thread_struct* t, const sstring& command, bool update);
    ~command_log_source() override;

    // Starts the command; "{ERROR_EXECUTE_COMMAND}" when it cannot be started.
    void open() override;
    // The command's output; at its end the command's exit status is checked: a command that
    // was not found or failed raises "{ERROR_EXECUTE_COMMAND}" (PARAM2 the status).
    int64_t read_raw(seen_state& state, char* buffer, int64_t count) override;
    // Stops the command when its output was not read to the end.
    void close() override;
    // Names the one item without running the command.
    bool list_items() override;
    sstring reading_message() override;
    int64_t rescan() override { return 0; }
    sstring progress_label() override;
    std::string_view current_item_name() override { return "command"; }
    double total_bytes() override { return -1; }

private:
    sstring command;
    command_pipe pipe;
    bool item_begun = false, item_over = false;
};

class stdin_log_source : public log_source {
public:
    stdin_log_source(thread_struct* t, bool update, int descriptor = 0);

    void open() override { closed = false; }
    int64_t read_raw(seen_state& state, char* buffer, int64_t count) override;
    void close() override { closed = true; }  // standard input stays open
    bool list_items() override;
    sstring reading_message() override;
    int64_t rescan() override { return 0; }
    sstring progress_label() override;
    std::string_view current_item_name() override { return "stdin"; }
    double total_bytes() override { return -1; }

private:
    int descriptor;  // 0 except in tests
    bool item_begun = false, item_over = false;
};
