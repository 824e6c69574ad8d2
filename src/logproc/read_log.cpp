// The reader stage: blocks, the in-place line split, header, date and comment lines, skipping.
#include "logproc/read_log.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"

log_line_splitter::log_line_splitter(int64_t block_size, bool newlines_inside_quotes, read_function read)
    : buffer_(static_cast<size_t>(std::max<int64_t>(block_size, 2)) + 1),
      block_size_(std::max<int64_t>(block_size, 2)),
      newlines_inside_quotes_(newlines_inside_quotes),
      read_(std::move(read)) {
    buffer_[0] = '\0';
}

bool log_line_splitter::fill() {
    if (end_of_data_) return false;
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, static_cast<size_t>(length_ - start_));
        length_ -= start_;
        start_ = 0;
    }
    const int64_t got = read_(buffer_.data() + length_, block_size_ - length_);
    if (got > 0) {
        length_ += got;
        bytes_read_ += got;
        ++reads_;
    } else {
        end_of_data_ = true;
    }
    buffer_[length_] = '\0';
    next_cr_ = first_of('\r', start_);
    next_nul_ = first_of('\0', start_);
    return got > 0;
}

int64_t log_line_splitter::first_of(char c, int64_t from) const {
    const void* found = std::memchr(buffer_.data() + from, c, static_cast<size_t>(length_ - from));
    return found ? static_cast<int64_t>(static_cast<const char*>(found) - buffer_.data()) : length_;
}

int64_t log_line_splitter::line_end() const {
    // The library's scan reads many bytes a step, where a loop over every byte cost more than
    // the rest of the reading; the CR and the NUL ahead are known already.
    return std::min({first_of('\n', start_), next_cr_, next_nul_});
}

int64_t log_line_splitter::line_end_outside_quotes() const {
    const char* const data = buffer_.data();
    bool in_quotes = false;
    int64_t end = start_;
    for (; end < length_; ++end) {
        const char c = data[end];
        if (c == '"') {
            in_quotes = !in_quotes;
        } else if (c == '\r' || c == '\n') {
            if (!in_quotes) break;
        } else if (c == '\0') {
            break;
        }
    }
    return end;
}

bool log_line_splitter::next_line(std::string_view& line) {
    char* data = buffer_.data();
    for (;;) {
        // The LF of a CR LF pair (and any LF that opens a line) is dropped.
        while (start_ < length_ && data[start_] == '\n') ++start_;
        const int64_t end = newlines_inside_quotes_ ? line_end_outside_quotes() : line_end();
        if (end < length_) {
            data[end] = '\0';
            line = std::string_view(data + start_, static_cast<size_t>(end - start_));
            start_ = end + 1;
            // The line ended at the CR or the NUL ahead (or went past it, inside quotes).
            if (next_cr_ < start_) next_cr_ = first_of('\r', start_);
            if (next_nul_ < start_) next_nul_ = first_of('\0', start_);
            return true;
        }
        // No line end in what is buffered.
        const bool buffer_full = start_ == 0 && length_ >= block_size_;
        if (buffer_full) {
            // A line longer than the buffer: cut here, the rest follows as the next line.
            line = std::string_view(data, static_cast<size_t>(length_));
            start_ = length_;
            return true;
        }
        if (fill()) {
            data = buffer_.data();
            continue;
        }
        if (start_ < length_) {
            line = std::string_view(data + start_, static_cast<size_t>(length_ - start_));
            start_ = length_;
            return true;
        }
        return false;
    }
}

log_line_class classify_log_line(std::string_view line, bool ignore_format_lines) {
    log_line_class result;
    auto header = [&](log_header_kind kind) {
        result.what = ignore_format_lines ? log_line_class::skipped_header : log_line_class::header;
        result.header_kind = kind;
        return result;
    };
    // Every other kind of line starts with one of these: an entry is told by its first byte.
    if (line.empty()) return result;
    switch (line[0]) {
        case '!': case 'f': case '#': case 'n': case '"': case '-': break;
        default: return result;
    }
    if (line.starts_with("!!")) {
        if (!ignore_format_lines && line.starts_with("!!LOG_FORMAT")) return header(log_header_kind::webstar);
        result.what = log_line_class::skipped_header;
        result.header_kind = log_header_kind::webstar;
        return result;
    }
    if (line.starts_with("format=")) return header(log_header_kind::netscape);
    if (line.starts_with("#Fields:") || line.starts_with("# Date\tTime")) return header(log_header_kind::w3c);
    if (line.starts_with("num;")) return header(log_header_kind::fw1);
    if (line.starts_with("\"") && line.find("\"Date\",\"Time\"") != std::string_view::npos)
        return header(log_header_kind::csv);
    if (!ignore_format_lines) {
        struct date_prefix {
            std::string_view prefix;
            size_t offset;
        };
        for (const date_prefix& d : {date_prefix{"#Date: ", 7}, date_prefix{"#Start-Date:\t", 13}}) {
            if (!line.starts_with(d.prefix)) continue;
            result.what = log_line_class::date_line;
            result.date = line.substr(d.offset, 10);
            return result;
        }
    }
    if (line.starts_with("--- ") && line.ends_with(" ---") && line.size() >= 23) {
        bool letters = true;
        for (size_t i = 4; i <= 9; ++i) letters = letters && std::isalpha(static_cast<unsigned char>(line[i]));
        const size_t blank = line.find(' ', 8);
        if (letters && blank != std::string_view::npos) {
            result.what = log_line_class::date_line;
            result.date = line.substr(blank + 1, 8);
            return result;
        }
    }
    if (line.starts_with("#")) result.what = log_line_class::comment;
    return result;
}

namespace {

// Writes the message token (its PARAMs set) followed by the line, when that output type is on.
// The parameters are views: every line passes one, and a string made for it cost a strlen.
void report_line(thread_struct* t, uint32_t type, const char* token, std::initializer_list<std::string_view> params,
                 std::string_view line) {
    if (!debug_stream(t, type)) return;
    int n = 1;
    for (std::string_view param : params)
        set_language_variable(t, ("PARAM" + std::to_string(n++)).c_str(), std::string(param).c_str());
    std::string text(expand_markup(t, token));
    RETURN_IF_ERROR(t);
    text.append(line);
    text += '\n';
    debug_output(t, type, text);
}

// The filtered variant of skip_log_entries: after each entry that was accepted, N lines are
// skipped before the next one is tried; lines are then tried until one is accepted.
struct filtered_skipping {
    int64_t skipped = 0, accepted_seen = 0;
    bool skip(int64_t accepted, int64_t n) {
        if (accepted != accepted_seen) {
            accepted_seen = accepted;
            skipped = 0;
        }
        if (skipped >= n) return false;
        ++skipped;
        return true;
    }
};

constexpr int32_t detection_lines = 20;

}  // namespace

void read_log_lines(thread_struct* t, const log_reader_calls& calls, bool detect_format, bool empty_allowed,
                    log_reader_result& result) {
    const config_struct* c = t->config;
    log_line_splitter splitter(c->log_block_size > 0 ? c->log_block_size : 65536, c->allow_newlines_inside_quotes,
                               calls.read);
    const int64_t skip_every = c->skip_log_entries, skip_first = c->skip_first_log_entries;
    filtered_skipping filtered;
    int64_t counter = 1;  // the first line counts as 2
    int64_t reads_reported = 0;
    // Asked once: the output settings stay as they are while a log is read.
    const bool show_lines = debug_stream(t, OUTPUT_PARSING) != nullptr;
    std::string_view line;
    while (splitter.next_line(line)) {
        RETURN_IF_ERROR(t);
        ++counter;
        ++result.lines;
        result.bytes_read = splitter.bytes_read();
        // The byte count moves once per block read: the lines between report nothing new, and
        // a call per line (a clock reading and a merge check) cost more than some stages.
        if (!detect_format && calls.progress && splitter.reads() != reads_reported) {
            reads_reported = splitter.reads();
            calls.progress(splitter.bytes_read());
            RETURN_IF_ERROR(t);
        }
        if (detect_format) {
            if (counter - 1 > detection_lines) return;
            calls.process(line);  // offered to the format detection
            RETURN_IF_ERROR(t);
        }
        const log_line_class kind = classify_log_line(line, c->ignore_format_lines);
        switch (kind.what) {
            case log_line_class::header:
                // Entries parsed under the old fields must be done before the fields change.
                if (!detect_format && calls.drain && !calls.drain()) {
                    RETURN_IF_ERROR(t);
                    return;
                }
                calls.header(kind.header_kind, line);
                RETURN_IF_ERROR(t);
                if (detect_format && (kind.header_kind == log_header_kind::netscape ||
                                      kind.header_kind == log_header_kind::fw1 ||
                                      kind.header_kind == log_header_kind::csv))
                    return;
                continue;
            case log_line_class::skipped_header:
                if (kind.header_kind == log_header_kind::webstar)
                    report_line(t, OUTPUT_LOG_READING, "{MSG_SKIPPING_WEBSTAR_HEADER_LINE}", {""}, line);
                RETURN_IF_ERROR(t);
                continue;
            case log_line_class::date_line:
                if (calls.date_line) calls.date_line(kind.date);
                else result.current_log_date = sstring(kind.date);
                continue;
            default:
                break;
        }
        if (calls.global_date && calls.global_date(line)) continue;
        RETURN_IF_ERROR(t);
        if (kind.what == log_line_class::comment) {
            report_line(t, OUTPUT_LOG_READING, "{MSG_SKIPPING_COMMENT_LINE}", {line}, line);
            RETURN_IF_ERROR(t);
            continue;
        }
        if (detect_format) continue;

        if (skip_every > 0 && !c->filter_before_skipping && counter % (skip_every + 1) != 0) {
            report_line(t, OUTPUT_FILTERS, "{MSG_SKIPPING_SLE_LINE}",
                        {std::to_string(counter), std::to_string(skip_every), ""}, line);
            RETURN_IF_ERROR(t);
            continue;
        }
        if (skip_every > 0 && c->filter_before_skipping) {
            const int64_t accepted = calls.entries_accepted ? calls.entries_accepted() : 0;
            if (filtered.skip(accepted, skip_every)) {
                report_line(t, OUTPUT_FILTERS, "{MSG_SKIPPING_SLE_FILTERED_LINE}",
                            {std::to_string(accepted), std::to_string(skip_every), ""}, line);
                RETURN_IF_ERROR(t);
                continue;
            }
        }
        if (counter <= skip_first) {
            report_line(t, OUTPUT_FILTERS, "{MSG_SKIPPING_SLFE_LINE}",
                        {std::to_string(counter), std::to_string(skip_first), ""}, line);
            RETURN_IF_ERROR(t);
            continue;
        }
        if (show_lines) {
            report_line(t, OUTPUT_PARSING, "{MSG_PROCESSING_LINE}", {""}, line);
            RETURN_IF_ERROR(t);
        }
        if (!calls.process(line)) {
            RETURN_IF_ERROR(t);
            return;
        }
        RETURN_IF_ERROR(t);
    }
    RETURN_IF_ERROR(t);
    result.bytes_read = splitter.bytes_read();
    if (splitter.reads() == 0 && !empty_allowed && !detect_format) {
        RAISE(t, "{ERROR_NO_DATA_IN_LOG_SOURCE}");
        return;
    }
}
