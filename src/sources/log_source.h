// The abstract reader of log data: every kind of source (local files, a command, standard input,
// FTP, HTTP, a list of sources) delivers the bytes of its items one after another through the
// base `read`, which also recognises and skips data that an earlier update has already read.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

// The reading state of the current item, handed to a kind's read_raw.
struct seen_state {
    bool new_item = true;    // the current item has just begun
    bool check_seen = true;  // the item's first block is still to be compared with the seen records
    sstring checksum;        // MD5 hex of the item's first checksummed_size bytes; empty until known
    int32_t checksummed_size = 0;  // at most 16384
    int64_t position = 0;    // bytes of the current item consumed so far (delivered or skipped)

    // The new-item marks: a kind calls this when it begins an item.
    void begin_item() {
        position = 0;
        new_item = true;
        check_seen = true;
    }
};

// The most bytes of an item's start that its checksum covers.
inline constexpr int32_t seen_checksum_bytes = 16384;

class log_source {
public:
    // `update`: the source was made for a database update (only then is seen data skipped).
    log_source(thread_struct* t, bool update);
    log_source(const log_source&) = delete;
    log_source& operator=(const log_source&) = delete;

    // The fourteen operations, in slot order.

    // 0: destroy.
    virtual ~log_source();
    // 1: prepares the first item. Errors are raised on the context.
    virtual void open() = 0;
    // 2: the base read of every kind. Fills `buffer`, which must have room for count + 1 bytes,
    // with at most `count` bytes of log data and answers the count; 0 only once all data has
    // ended, or after an error (raised on the context). Promises:
    //  - one call delivers bytes of one item only, and every item starts on a fresh line: an
    //    item's unterminated last line is delivered when the item ends, followed by a line end
    //    of its own on the next call (a byte that is not the item's, never counted as read);
    //  - a line is counted once: an update that resumes inside a line that an earlier run
    //    delivered unterminated drops the rest of that line, up to and including its line end;
    //  - a block may end in the middle of a line (the next block continues it), but only when no
    //    line end fits: otherwise it ends just after a line end;
    //  - a CR LF pair is never split between blocks; NUL bytes arrive as '@';
    //  - on an update, the part of an item that the seen records say was read before is skipped.
    virtual int64_t read(char* buffer, int64_t count);
    // 3: raw bytes of the current item. A kind answers 0 at the end of each item; it begins its
    // next item on the following call (calling state.begin_item() before its first bytes), and
    // sets `end_of_data` (answering 0) when no item is left. It never mixes bytes of two items
    // in one answer. Errors are raised and answer 0.
    virtual int64_t read_raw(seen_state& state, char* buffer, int64_t count) = 0;
    // Passes over up to count bytes of the current item without reading them, setting last_byte
    // to the last one: the bytes passed (fewer only at the item's end). -1 when the kind cannot,
    // which is the default: the bytes are then read through read_raw and dropped.
    virtual int64_t skip_raw(seen_state& state, int64_t count, char& last_byte);
    // 4: reads and discards count bytes of the current item (never past its end); the bytes
    // skipped.
    virtual int64_t skip_seen_data(seen_state& state, int64_t count);
    // 5: ends reading; a second call does nothing.
    virtual void close() = 0;
    // 6: appends the names of the items to item_names (the local-file kind answers whether a
    // compressed file was met).
    virtual bool list_items() = 0;
    // 7: what is being read, for the log-reading output.
    virtual sstring reading_message() = 0;
    // 8: finds the items again and answers the latest modification time of the data (seconds
    // since 1970; 0 for kinds that cannot tell). May be asked without opening the source.
    virtual int64_t rescan() = 0;
    // 9: the label for the progress display.
    virtual sstring progress_label() = 0;
    // 10: the name of the item being read; the text holds until the source moves to another item
    // (the reader asks for it on every line).
    virtual std::string_view current_item_name() = 0;
    // 11: the total size in bytes; -1 when it cannot be told.
    virtual double total_bytes() = 0;
    // 12: false once the data has ended.
    virtual bool has_more_data() const { return !end_of_data; }

    // Seam: tests check how a source was made.
    bool made_for_update() const { return update; }
    const std::vector<sstring>& items() const { return item_names; }
    seen_state& state() { return seen; }
    thread_struct* context() const { return t; }

protected:
    thread_struct* t;
    seen_state seen;
    bool update = false;
    bool end_of_data = false;
    bool closed = false;    // used by the kinds to close once
    std::vector<sstring> item_names;

private:
    // Bytes of the current item read from the kind but not delivered yet: the part of the last
    // line that no line end has closed so far (never a whole line, always less than a block).
    std::vector<char> held;
    bool item_ended = false;  // read_block met the end of the current item
    bool line_end_owed = false;  // the last item ended without a line end: the next read gives one
    char last_delivered = '\n';  // the last byte delivered of the current item
    bool inside_counted_line = false;  // the resume point lies inside a line delivered before
    char last_discarded = '\n';  // the last byte that discard_bytes consumed

    // One block of the current item, cut after its last line end; 0 at the end of the item
    // (item_ended set, the item's seen record closed) or of the data.
    int64_t read_block(seen_state& state, char* buffer, int64_t count);
    // Consumes up to count bytes of the current item without delivering them (held bytes
    // first); the bytes consumed, fewer only at the end of the item.
    int64_t discard_bytes(seen_state& state, int64_t count);
    // Drops the start of the n delivered bytes up to and including the first line end (all of
    // them when none), counting it as read; the bytes left.
    int64_t drop_rest_of_counted_line(char* buffer, int64_t n);
    // Closes the seen record of the item that has just ended.
    void finish_item();
    // Compares the item's first block with the seen records; may skip. The bytes left to deliver
    // at the start of the buffer, or -1 when the whole block was seen before.
    int64_t check_seen_records(char* buffer, int64_t n);
};

// The configuration's log source: one source for one description, a multiple source over all of
// them for two or more. "{ERROR_INTERNAL_MISC}" when the configuration has none; null after an
// error.
std::unique_ptr<log_source> make_profile_log_source(thread_struct* t, bool update);

// Writes the seen records to the database's "seendata" file, replacing it atomically.
void write_seen_data(thread_struct* t);
// Records that the item with this checksum has been read up to position.
void update_seen_record(thread_struct* t, const sstring& checksum, int32_t checksummed_size, int64_t position);

// The processed file names of the database (skip_processed_filenames_on_update).
bool filename_was_processed(thread_struct* t, const char* name);
void add_processed_filename(thread_struct* t, const char* name);
// The new-file step: lets global_date_filename_regular_expression take the log date from the
// name of an item that begins.
void match_global_date_filename(thread_struct* t, const char* name);
