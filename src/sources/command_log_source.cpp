// Command and standard-input log sources.
#include "sources/command_log_source.h"

#include <string>

#include "config/language_module.h"
#include "config/markup.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "platform/files.h"

namespace {


}  // namespace

command_log_source::command_log_source(thread_struct* context, const sstring& command_line, bool for_update)
    : log_source(context, for_update), command(command_line) {}

// The pipe is finished here if nobody called close() before; after an earlier close() this does
// nothing.
command_log_source::~command_log_source() { close(); }

// The flags are reset so that a source can be opened again and start a new item. closed is cleared
// before the start is tried, so close() also finishes the pipe after a failed start.
void command_log_source::open() {
    closed = false;
    item_begun = item_over = false;
    end_of_data = false;
    const int error = pipe.open(std::string(command.view()));
    if (error != 0) RAISE(t, "{ERROR_EXECUTE_COMMAND}", command, system_error_text(error));
}

// The end comes in two steps: the call that meets the end of the output returns 0 and sets
// item_over, and the next call sets end_of_data. A caller must therefore not take the first 0 for
// the end of the source.
int64_t command_log_source::read_raw(seen_state& state, char* buffer, int64_t count) {
    if (item_over) {
        end_of_data = true;
        return 0;
    }
    if (!pipe.is_open()) {
        RAISE_INTERNAL(t);
        return 0;
    }
    if (!item_begun) {
        // The item is begun before the first read, so a command without output still counts as one
        // item.
        item_begun = true;
        state.begin_item();
    }
    int error = 0;
    const int64_t got = pipe.read_some(buffer, static_cast<size_t>(count), error);
    if (got > 0) return got;
    // Set before any error is raised, so a call after a failure reports the end of the data and
    // does not read the pipe again.
    item_over = true;
    int status = 0;
    const bool ended = pipe.finish(status);
    if (got < 0) {
        RAISE(t, "{ERROR_EXECUTE_COMMAND}", command, system_error_text(error));
    } else if (!ended || status != 0) {
        // A command that is missing or fails must not pass for an empty log.
        RAISE(t, "{ERROR_EXECUTE_COMMAND}", command, "exit status " + std::to_string(status));
    }
    return 0;
}

// The status is ignored here because a command stopped before its end need not have failed;
// read_raw checks the status when the output was read to its end.
void command_log_source::close() {
    if (closed) return;
    closed = true;
    int ignored = 0;
    pipe.finish(ignored);
}

bool command_log_source::list_items() {
    item_names.push_back(sstring("(data comes from command)"));
    return false;
}

sstring command_log_source::reading_message() {
    // The command must be set as PARAM1 before the message is expanded.
    set_language_variable(t, "PARAM1", command.text());
    return expand_markup_string(t, "{MSG_READING_LOG_COMMAND}");
}

sstring command_log_source::progress_label() {
    set_language_variable(t, "PARAM1", command.text());
    return expand_markup_string(t, "{PROGRESS_BAR_READING_COMMAND}");
}

stdin_log_source::stdin_log_source(thread_struct* context, bool for_update, int input)
    : log_source(context, for_update), descriptor(input) {}

// Ends in the same two steps as the command source, but there is no exit status to check.
int64_t stdin_log_source::read_raw(seen_state& state, char* buffer, int64_t count) {
    if (item_over) {
        end_of_data = true;
        return 0;
    }
    if (!item_begun) {
        item_begun = true;
        state.begin_item();
    }
    int error = 0;
    const int64_t got = read_from_descriptor(descriptor, buffer, static_cast<size_t>(count), error);
    if (got > 0) return got;
    item_over = true;
    if (got < 0) RAISE(t, "{ERROR_READ_FILE}", "standard input");
    return 0;
}

bool stdin_log_source::list_items() {
    item_names.push_back(sstring("(data comes from standard input stream)"));
    return false;
}

sstring stdin_log_source::reading_message() { return expand_markup_string(t, "{MSG_READING_LOG_STDIN}"); }

sstring stdin_log_source::progress_label() { return expand_markup_string(t, "{PROGRESS_BAR_READING_STDIN}"); }
