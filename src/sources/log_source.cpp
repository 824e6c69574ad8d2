// The base read of every log source: line-aligned blocks of one item at a time, NUL bytes as
// '@', each item ended on a line end, and on an update the skip of data that the seen records
// say was read before.
#include "sources/log_source.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "control/progress_bar.h"
#include "control/progress_state.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "sources/seen_data.h"

namespace {

// Log-reading diagnostics (verbose letter l).
template <class... P>
void reading_output(thread_struct* t, const P&... pieces) {
    if (!debug_stream(t, OUTPUT_LOG_READING)) return;
    std::string text;
    ((text += error_param_text(pieces)), ...);
    text += '\n';
    debug_output(t, OUTPUT_LOG_READING, text);
}

constexpr int64_t skip_chunk_bytes = 100000;

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// The offset of the last LF or CR among the first count bytes, -1 when there is none.
int64_t last_line_end_in(const char* bytes, int64_t count) {
    if (count <= 0) return -1;
    const void* lf = memrchr(bytes, '\n', static_cast<size_t>(count));
    const int64_t after_lf = lf ? static_cast<const char*>(lf) - bytes + 1 : 0;
    const void* cr = memrchr(bytes + after_lf, '\r', static_cast<size_t>(count - after_lf));
    if (cr) return static_cast<const char*>(cr) - bytes;
    return after_lf - 1;
}

}  // namespace

log_source::log_source(thread_struct* context, bool for_update) : t(context), update(for_update) {}

log_source::~log_source() = default;

int64_t log_source::read_block(seen_state& state, char* buffer, int64_t count) {
    if (count <= 0) return 0;
    int64_t filled = static_cast<int64_t>(held.size());
    if (filled > 0) std::memcpy(buffer, held.data(), held.size());
    held.clear();
    // The last two line ends read: a CR that is the last byte so far may be the first half of a
    // CR LF pair, so alone it does not end the block yet.
    int64_t last_line_end = -1, earlier_line_end = -1;
    bool item_over = false;
    while (filled < count && !end_of_data) {
        const int64_t got = read_raw(state, buffer + filled, count - filled);
        if (t->error_flag) {
            TRACE_ERROR(t);
            return 0;
        }
        if (got <= 0) {
            item_over = true;
            break;
        }
        char* fresh = buffer + filled;
        for (char* nul = static_cast<char*>(std::memchr(fresh, '\0', static_cast<size_t>(got))); nul;
             nul = static_cast<char*>(std::memchr(nul, '\0', static_cast<size_t>(fresh + got - nul))))
            *nul = '@';
        const int64_t fresh_end = last_line_end_in(fresh, got);
        if (fresh_end >= 0) {
            const int64_t before = last_line_end_in(fresh, fresh_end);
            earlier_line_end = before >= 0 ? filled + before : last_line_end;
            last_line_end = filled + fresh_end;
        }
        filled += got;
        const bool line_complete = last_line_end >= 0 && (buffer[last_line_end] == '\n' ||
                                                          last_line_end < filled - 1 || earlier_line_end >= 0);
        // The first block of an item is read whole up to the checksum's length, so that the same
        // data gives the same checksum however the kind's reads come back.
        const int64_t first_block_wanted = state.check_seen ? std::min<int64_t>(count, seen_checksum_bytes) : 0;
        if (line_complete && filled >= first_block_wanted) break;
    }
    if (item_over && !end_of_data) item_ended = true;

    // Cut after the last line end; a CR that ends a block that the item goes on after may be the
    // first half of a CR LF pair, so it waits for the next block.
    int64_t cut = filled;
    if (filled > 0) {
        int64_t last = filled - 1;
        if (!item_over && buffer[last] == '\r' && filled > 1) --last;
        while (last >= 0 && !is_line_end(buffer[last])) --last;
        if (item_over) {
            cut = filled;  // the item has ended: its unterminated last line is a line too
        } else if (last >= 0) {
            cut = last + 1;
        } else if (buffer[filled - 1] == '\r' && filled > 1) {
            cut = filled - 1;
        }
        if (!item_over && cut < filled) held.assign(buffer + cut, buffer + filled);
    }
    if (cut > 0) reading_output(t, "Read ", cut, " bytes of data from log source");
    if (cut == 0 && item_ended) finish_item();
    return cut;
}

int64_t log_source::skip_raw(seen_state&, int64_t, char&) { return -1; }

int64_t log_source::discard_bytes(seen_state& state, int64_t count) {
    int64_t done = 0;
    const int64_t from_held = std::min<int64_t>(count, static_cast<int64_t>(held.size()));
    if (from_held > 0) last_discarded = held[static_cast<size_t>(from_held - 1)];
    held.erase(held.begin(), held.begin() + from_held);
    done += from_held;
    std::vector<char> scratch;
    while (done < count && !end_of_data) {
        const int64_t want = std::min<int64_t>(count - done, skip_chunk_bytes);
        const int64_t passed = skip_raw(state, want, last_discarded);
        RETURN_IF_ERROR(t, done);
        if (passed > 0) {
            done += passed;
            continue;
        }
        if (scratch.size() < static_cast<size_t>(want)) scratch.resize(static_cast<size_t>(want));
        const int64_t got = read_raw(state, scratch.data(), want);
        RETURN_IF_ERROR(t, done);
        if (got <= 0) {
            // The item ended inside the part it had before: it was rewritten, read it as new.
            if (!end_of_data) item_ended = true;
            break;
        }
        last_discarded = scratch[static_cast<size_t>(got - 1)];
        done += got;
    }
    return done;
}

int64_t log_source::skip_seen_data(seen_state& state, int64_t count) {
    globals_struct* g = t->globals;
    sstring kept_status;
    double kept_total = 0;
    if (g->progress) {
        {
            std::lock_guard<std::mutex> hold(g->progress->text_lock);
            kept_status = g->progress->status_text;
        }
        kept_total = g->progress->total.load();
        set_progress_status(t, "{PROGRESS_SKIPPING_SEEN_DATA}", static_cast<double>(count));
        RETURN_IF_ERROR(t, 0);
    }
    reading_output(t, "Skipping ", count, " bytes of previously-seen log data");
    int64_t skipped = 0;
    while (skipped < count) {
        const int64_t step = discard_bytes(state, std::min<int64_t>(count - skipped, skip_chunk_bytes));
        if (t->error_flag) break;
        skipped += step;
        if (step == 0 || item_ended || end_of_data) break;
        if (g->progress) {
            update_progress(t, static_cast<double>(skipped));
            if (t->error_flag) break;
        }
    }
    RETURN_IF_ERROR(t, skipped);
    if (g->progress) {
        finish_progress(t);
        set_progress_status(t, kept_status.text(), kept_total);
        RETURN_IF_ERROR(t, skipped);
    }
    return skipped;
}

void log_source::finish_item() {
    if (!seen.checksum.empty()) {
        update_seen_record(t, seen.checksum, seen.checksummed_size, seen.position);
        seen.checksum = sstring();
    }
    held.clear();
    inside_counted_line = false;
    // The next item starts on a line of its own.
    line_end_owed = !is_line_end(last_delivered);
    last_delivered = '\n';
}

int64_t log_source::check_seen_records(char* buffer, int64_t n) {
    seen_data* data = seen_data_of(t);
    RETURN_IF_ERROR(t, 0);
    sstring full_checksum;  // the MD5 of the first 16384 bytes, computed once
    for (const seen_record& record : data->records) {
        reading_output(t, "Checking this log data against checksum ", record.checksum, ", size ",
                       record.checksummed_size);
        if (n < record.checksummed_size) {
            reading_output(t, "Checksum size is less than number of bytes read (", n, "); ignoring checksum");
            continue;
        }
        sstring checksum;
        if (record.checksummed_size == seen_checksum_bytes) {
            if (full_checksum.empty()) full_checksum = md5_hex(buffer, seen_checksum_bytes);
            checksum = full_checksum;
        } else {
            checksum = md5_hex(buffer, static_cast<size_t>(record.checksummed_size));
        }
        reading_output(t, "Got checksum of first ", record.checksummed_size, " bytes: ", checksum);
        if (!update || checksum != record.checksum) continue;

        seen.checksum = checksum;
        seen.checksummed_size = record.checksummed_size;
        const int64_t processed = record.processed_bytes;
        reading_output(t, "We've seen this log data before; we're already processed ", processed, " of it");
        seen.new_item = false;
        seen.check_seen = false;
        if (n < processed) {
            reading_output(t, "Skipping ", processed - n, " bytes of this log data");
            const int64_t skipped = skip_seen_data(seen, processed - n);
            RETURN_IF_ERROR(t, 0);
            seen.position += n + skipped;
            inside_counted_line = skipped == processed - n && !is_line_end(last_discarded);
            return -1;
        }
        inside_counted_line = processed > 0 && !is_line_end(buffer[processed - 1]);
        std::memmove(buffer, buffer + processed, static_cast<size_t>(n - processed));
        seen.position += processed;
        return n - processed > 0 ? n - processed : -1;
    }
    if (seen.new_item) {
        const int64_t length = std::min<int64_t>(n, seen_checksum_bytes);
        seen.checksum = length == seen_checksum_bytes && !full_checksum.empty()
                            ? full_checksum
                            : md5_hex(buffer, static_cast<size_t>(length));
        seen.checksummed_size = static_cast<int32_t>(length);
    }
    seen.check_seen = false;
    return n;
}

int64_t log_source::drop_rest_of_counted_line(char* buffer, int64_t n) {
    const void* lf = std::memchr(buffer, '\n', static_cast<size_t>(n));
    const void* cr = std::memchr(buffer, '\r', static_cast<size_t>(n));
    const char* end = static_cast<const char*>(lf && cr ? std::min(lf, cr) : lf ? lf : cr);
    const int64_t dropped = end ? end - buffer + 1 : n;
    if (end) inside_counted_line = false;
    reading_output(t, "Dropping ", dropped, " bytes that complete a line read before");
    std::memmove(buffer, buffer + dropped, static_cast<size_t>(n - dropped));
    seen.position += dropped;
    return n - dropped;
}

int64_t log_source::read(char* buffer, int64_t count) {
    seen_data_of(t);  // loaded before the first block, so a damaged file stops the run at once
    RETURN_IF_ERROR(t, 0);
    for (;;) {
        if (line_end_owed && count > 0) {
            line_end_owed = false;
            buffer[0] = '\n';
            return 1;
        }
        int64_t n = read_block(seen, buffer, count);
        RETURN_IF_ERROR(t, 0);
        if (n == 0) {
            if (!item_ended) return 0;
            item_ended = false;
            continue;
        }
        if (seen.check_seen) {
            n = check_seen_records(buffer, n);
            RETURN_IF_ERROR(t, 0);
            if (n < 0) {
                if (item_ended) {  // the skip ran to the end of the item
                    finish_item();
                    item_ended = false;
                }
                continue;
            }
        }
        if (inside_counted_line) {
            n = drop_rest_of_counted_line(buffer, n);
            if (n == 0) {
                if (item_ended) {
                    finish_item();
                    item_ended = false;
                }
                continue;
            }
        }
        seen.new_item = false;
        seen.position += n;
        last_delivered = buffer[n - 1];
        // The record always says how far the delivered data goes, so a run that stops early
        // never claims more than it read.
        if (!seen.checksum.empty()) update_seen_record(t, seen.checksum, seen.checksummed_size, seen.position);
        if (item_ended) {
            finish_item();
            item_ended = false;
        }
        return n;
    }
}
