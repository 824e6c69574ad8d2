// The reader stage, head of the log-reading pipeline: pulls blocks from the log source, splits
// them into lines in place, consumes header, date and comment lines, applies the skipping
// options and hands every other line on.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

// Splits the data of a source into lines inside one buffer of block_size + 1 bytes. A CR, an LF
// or a NUL ends a line (inside double quotes only when newlines_inside_quotes is off); LF bytes
// at the start of a line are dropped (so an LF file has no empty lines), so CR LF, LF and CR data give the same lines. Only the
// unfinished tail of a block is moved; a line is cut without a line end only when it fills the
// whole buffer, never because a read came back short.
class log_line_splitter {
public:
    // read(buffer, count): up to count bytes into buffer (room for count + 1); 0 at the end.
    using read_function = std::function<int64_t(char* buffer, int64_t count)>;

    log_line_splitter(int64_t block_size, bool newlines_inside_quotes, read_function read);

    // The next line, NUL-terminated in the buffer and valid until the next call; false at the
    // end of the data (or once a read failed: the caller tests its error flag).
    bool next_line(std::string_view& line);
    // Bytes delivered by the reads so far.
    int64_t bytes_read() const { return bytes_read_; }
    // Number of reads that delivered data.
    int64_t reads() const { return reads_; }

private:
    bool fill();  // moves the unfinished tail to the start and reads behind it; false at the end
    // Where the line that starts at start_ ends (its CR, LF or NUL), length_ when the buffer
    // holds no end; the second lets line ends inside double quotes stay in the line.
    int64_t line_end() const;
    int64_t line_end_outside_quotes() const;
    // The first c at or after from in what is buffered, length_ when none.
    int64_t first_of(char c, int64_t from) const;

    std::vector<char> buffer_;
    int64_t block_size_;
    bool newlines_inside_quotes_;
    read_function read_;
    int64_t start_ = 0, length_ = 0;
    // The first CR and the first NUL at or after start_ (length_ when none). Lines rarely hold
    // either: they are looked for once per block and again only after a line ended at one.
    int64_t next_cr_ = 0, next_nul_ = 0;
    int64_t bytes_read_ = 0, reads_ = 0;
    bool end_of_data_ = false;
};

// The kinds of header line that define the log fields.
enum class log_header_kind { none, webstar, netscape, w3c, fw1, csv };

// What the reader does with a line that is not data.
struct log_line_class {
    enum { entry, header, date_line, comment, skipped_header } what = entry;
    log_header_kind header_kind = log_header_kind::none;
    std::string_view date;  // the date a date line carries
};

// Classifies one line by its start (header, date and comment lines); ignore_format_lines keeps
// header lines from being used as headers, without making them entries.
log_line_class classify_log_line(std::string_view line, bool ignore_format_lines);

// What read_log_lines calls; each returns false (or leaves the context's error flag set) to
// end the reading at once.
struct log_reader_calls {
    log_line_splitter::read_function read;
    // Hands one data line on (into the pipeline).
    std::function<bool(std::string_view line)> process;
    // Waits until every entry handed on so far is done (before a header changes the fields).
    std::function<bool()> drain;
    // Applies a header line.
    std::function<void(log_header_kind kind, std::string_view line)> header;
    // Takes the date of a date header line; when empty, the date goes to the result.
    std::function<void(std::string_view date)> date_line;
    // Tests a line against the global date expression: true (and the date set) when it matched.
    std::function<bool(std::string_view line)> global_date;
    // Entries accepted so far (for the filtered skipping rule).
    std::function<int64_t()> entries_accepted;
    // Bytes read so far (progress), at the first line of each block read; may be empty.
    std::function<void(int64_t bytes)> progress;
};

// The reading state that later lines and entries see.
struct log_reader_result {
    sstring current_log_date;  // date of the last date header line
    int64_t lines = 0;
    int64_t bytes_read = 0;
};

// Reads the whole source through calls.read, line by line. With detect_format, only the first
// 20 lines are looked at and header lines are applied; no line is handed on. An empty source
// raises "{ERROR_NO_DATA_IN_LOG_SOURCE}" unless empty_allowed.
void read_log_lines(thread_struct* t, const log_reader_calls& calls, bool detect_format, bool empty_allowed,
                    log_reader_result& result);
