// The driver of log processing: checks the configuration, makes the log source and the entry
// pool, runs the reader and the pipeline stages (parse, filter, add) and ends by writing the
// database, the seen data and the run's totals, or the "No valid log entries" page.
// The neighbours it works with (log entries, filter lists, the database, the log source) are
// reached through a log_processing_backend; process_log_data binds the program's own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/sstring.h"
#include "database/filter_outcome.h"
#include "logproc/read_log.h"

struct thread_struct;
struct line_origin;  // logproc/log_pipeline.h

// What the backend keeps per pooled entry (the log entry with its fields and derived values).
struct entry_data {
    virtual ~entry_data() = default;
};

// One pooled entry of a run: the backend's data made from its line (the backend keeps the line).
struct pipeline_entry {
    filter_outcome filter_result = filter_outcome::next_filter;
    bool held_by_collection = false;
    std::unique_ptr<entry_data> data;
};

// The log source as the driver reads it.
class log_data_reader {
public:
    virtual ~log_data_reader() = default;
    virtual void open() = 0;
    // Up to count bytes into buffer (room for count + 1); 0 at the end or after an error.
    virtual int64_t read(char* buffer, int64_t count) = 0;
    virtual void close() = 0;
    virtual sstring reading_message() = 0;
    virtual sstring progress_label() = 0;
    virtual double total_bytes() = 0;  // -1 when unknown
    // The name of the log item being read (the file), for fields made from it.
    virtual std::string_view current_item_name() { return {}; }
};

// The neighbours of the driver. Every call raises its errors on the context it is given.
class log_processing_backend {
public:
    virtual ~log_processing_backend() = default;

    virtual std::unique_ptr<log_data_reader> make_reader(thread_struct* t, bool update) = 0;

    // ---- entries
    virtual std::unique_ptr<entry_data> make_entry_data(thread_struct* t) = 0;
    // On the reader: the name of the log item being read, when a log field takes it ("" else).
    virtual void current_item_name(std::string& name) { name.clear(); }
    // The entry gets its line (a view valid for this call alone); the backend parses it, with
    // the date of the last date line and the item name from when the line was read (on
    // whichever thread sets it).
    virtual void set_line(thread_struct* t, pipeline_entry& entry, std::string_view line, const line_origin& origin) = 0;
    // The entry's line as the filters left it (the filter-only output writes it).
    virtual std::string_view current_line(pipeline_entry& entry) = 0;
    // The filter lists: accepted as a page view or a hit, or rejected.
    virtual filter_outcome parsing_filters(thread_struct* t, pipeline_entry& entry) = 0;
    virtual filter_outcome log_filters(thread_struct* t, pipeline_entry& entry) = 0;
    // Prepares the values of every database field (default pages among them).
    virtual void prepare_database_values(thread_struct* t, pipeline_entry& entry) = 0;
    // The entry's value of database field `field`.
    virtual sstring database_value(thread_struct* t, pipeline_entry& entry, int32_t field) = 0;
    // Applies a header line that defines the log fields.
    virtual void apply_header(thread_struct* t, log_header_kind kind, std::string_view line) = 0;
    // Ends the connections of filter statements that feed a server.
    virtual void end_filter_helpers(thread_struct* t) = 0;
    // The entry's host value for the DNS stage ("" when the log has no host field), and a new one.
    virtual sstring host_value(thread_struct* t, pipeline_entry& entry) { return sstring(); }
    virtual void set_host_value(thread_struct* t, pipeline_entry& entry, const char* host) {}
    // Entries that the filters on this thread handed on (accepted collected entries): whether
    // one waits, and moving the next one into the pooled entry.
    virtual bool handed_over_waiting(thread_struct* t) { return false; }
    virtual void adopt_handed_over(thread_struct* t, pipeline_entry& entry) {}

    // ---- the database
    virtual void create_database_groups(thread_struct* t) = 0;
    virtual void write_database_config(thread_struct* t) = 0;
    // Makes sure the page field has a "404" item under its root.
    virtual void add_404_item(thread_struct* t) = 0;
    virtual void add_entry_hits(thread_struct* t, pipeline_entry& entry, bool build_database, filter_outcome result) = 0;
    // A database feeding thread begins, and it has counted a batch of entries.
    virtual void feeding_begins(thread_struct* t) {}
    virtual void feeding_batch_done(thread_struct* t) {}
    // A database feeding thread counts no more.
    virtual void feeding_ends(thread_struct* t) {}
    // One step of merging buffers into the segments; false when there is nothing to do now.
    virtual bool consolidate_step(thread_struct* t) = 0;
    virtual void prepare_consolidation(thread_struct* t) = 0;
    // Merges what is left and writes the segments, on that many threads side by side.
    virtual void write_database_files(thread_struct* t, int32_t threads) = 0;
    virtual void write_item_tables(thread_struct* t) = 0;
    virtual void write_seen_data(thread_struct* t) = 0;
};

// What a scan of the log source found (the database information page's "scan and summarize").
struct log_source_summary {
    sstring files;  // the names of the items read, HTML-escaped, "<br>" between (from the log sources)
    int64_t entries_processed = 0, entries_accepted = 0;
    double bytes_read = 0;
    std::vector<int32_t> max_depth;     // per database field: the most levels met in a value
    std::vector<sstring> deepest_value;  // the value that set max_depth
};

// How the driver is run: a build or an update, a scan, or the format detection (the options add
// the filter-only run). The driver turns these into the plan its phases ask (process_log_data.cpp).
struct log_processing_mode {
    bool build_database = false;  // accepted entries are counted into the database
    bool detect_format = false;   // only the first lines go to the format detection
    bool update = false;          // data already read is skipped, and an empty read is normal
    log_source_summary* summary = nullptr;  // a scan: accepted entries are summarized here
};

// Totals of one run.
struct log_processing_totals {
    int64_t entries_processed = 0, entries_accepted = 0, bytes_read = 0, lines = 0;
};

// Runs log processing over the backend. Configuration errors are raised before anything is
// read; a run that accepts nothing (and is not an update, a scan, a filter-only run or allowed
// to be empty) shows the "No valid log entries found" page and raises "No error -- exit" in a
// web request, and raises "{ERROR_NO_VALID_LOG_ENTRIES}" with the reasons anywhere else.
log_processing_totals run_log_processing(thread_struct* t, log_processing_backend& backend,
                                         const log_processing_mode& mode);

