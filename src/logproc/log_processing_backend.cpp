// process_log_data: the driver bound to the program's own log source, log entries, filter
// lists and database.
#include <string>

#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/log_field_info.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/add_entry.h"
#include "database/buffer_files.h"
#include "database/consolidation.h"
#include "database/database_directory.h"
#include "database/database_segment.h"
#include "database/services.h"
#include "database/subitem_lists.h"
#include "logproc/collected_entries.h"
#include "logproc/filter_peers.h"
#include "logproc/log_entry.h"
#include "logproc/log_header_line.h"
#include "logproc/log_pipeline.h"
#include "logproc/logproc_state.h"
#include "logproc/process_log_data.h"
#include "logproc/services.h"
#include "sources/log_source.h"
#include "sources/services.h"

namespace {

// The pooled entry's own data: the log entry the line is parsed into.
struct log_entry_data : entry_data {
    // The entry is built for the thread that makes it. The constructor can record an error in that
    // thread, which make_entry_data checks afterwards.
    explicit log_entry_data(thread_struct* t) : entry(t) {}
    log_entry entry;
};

// The cast is unchecked. It holds because make_entry_data gives the pipeline's entries a
// log_entry_data and nothing else, so a second kind of entry data in this backend would break
// every caller.
log_entry& entry_of(pipeline_entry& entry) { return static_cast<log_entry_data&>(*entry.data).entry; }

// What counting needs of a log entry.
class counted_log_entry : public counted_entry {
public:
    // Only a reference is kept, so the log entry must outlive this object. add_entry_hits makes
    // one on the stack for the length of a single call.
    explicit counted_log_entry(log_entry& entry) : entry_(entry) {}
    const char* database_field_value(thread_struct* t, int32_t field) override {
        return entry_.get_database_field_value(t, field);
    }
    std::string_view database_field_text(thread_struct* t, int32_t field) override {
        return entry_.get_database_field_text(t, field);
    }
    const char* log_field_value(thread_struct* t, int32_t log_field) override {
        return entry_.get_log_field_value(t, log_field);
    }
    int64_t date_time(thread_struct* t) override { return entry_.get_entry_date_time(t); }

private:
    log_entry& entry_;
};

// Puts a log source behind the reader interface the pipeline works with. The reader owns the
// source, so the source goes when the pipeline drops the reader.
class source_reader : public log_data_reader {
public:
    explicit source_reader(std::unique_ptr<log_source> source) : source_(std::move(source)) {}
    void open() override { source_->open(); }
    int64_t read(char* buffer, int64_t count) override { return source_->read(buffer, count); }
    void close() override { source_->close(); }
    sstring reading_message() override { return source_->reading_message(); }
    sstring progress_label() override { return source_->progress_label(); }
    double total_bytes() override { return source_->total_bytes(); }
    std::string_view current_item_name() override { return source_->current_item_name(); }

private:
    std::unique_ptr<log_source> source_;
};

// Whether a log field takes its value from the name of the log item being read.
bool uses_item_name(thread_struct* t) {
    // A first source of -2 stands for the item's name instead of another log field. One such field
    // is enough, so the search stops at the first.
    const int32_t fields = num_log_fields(t);
    for (int32_t n = 0; n < fields; ++n)
        if (log_field_at(t, n)->first_source_field == -2) return true;
    return false;
}

// Connects the generic pipeline to this program: the pipeline decides when and on which thread a
// step runs, and the methods pass it on to the log entry, the filters or the database. Members are
// set before or while the reader is made and only read afterwards, so they need no lock.
class program_backend : public log_processing_backend {
public:
    explicit program_backend(bool building) : building_(building) {}

    // The caller gets ownership of the reader, while the backend keeps a plain pointer to it for
    // current_item_name. Whether names are needed is settled here once, which spares a walk over
    // the log fields for each line.
    std::unique_ptr<log_data_reader> make_reader(thread_struct* t, bool update) override {
        std::unique_ptr<log_source> source = make_profile_log_source(t, update);
        // On failure reader_ stays as it was and the caller gets null, so the error has to be
        // looked at before the result is used.
        RETURN_IF_ERROR(t, nullptr);
        auto reader = std::make_unique<source_reader>(std::move(source));
        reader_ = reader.get();
        item_name_wanted_ = uses_item_name(t);
        return reader;
    }
    std::unique_ptr<entry_data> make_entry_data(thread_struct* t) override {
        auto data = std::make_unique<log_entry_data>(t);
        RETURN_IF_ERROR(t, nullptr);
        return data;
    }
    // Runs on the reader's thread, where the source's current item is the line's.
    void current_item_name(std::string& name) override {
        // The name is copied because the source's view may change when it moves to its next item.
        // Clearing in the other case matters too: the string may be reused, and would otherwise
        // carry the name of an earlier line.
        if (item_name_wanted_ && reader_)
            name.assign(reader_->current_item_name());
        else
            name.clear();
    }
    // The log entry holds the only copy of the line: a second one cost as much as some stages.
    void set_line(thread_struct* t, pipeline_entry& entry, std::string_view line, const line_origin& origin) override {
        // The date and the item name travel with the line in its origin. Asking the source here
        // instead could give those of a later item, as reading may already have moved on.
        entry_of(entry).set_log_entry_line(t, line, origin.log_date, origin.item_name);
    }
    // The view points into the entry's own line, so use it before the entry is given another one.
    std::string_view current_line(pipeline_entry& entry) override { return entry_of(entry).line.view(); }
    filter_outcome parsing_filters(thread_struct* t, pipeline_entry& entry) override {
        // The flag picks the list: true runs the log parsing filters, false in log_filters below
        // runs the log filters.
        return run_log_filters_on_entry(t, entry_of(entry), true);
    }
    filter_outcome log_filters(thread_struct* t, pipeline_entry& entry) override {
        return run_log_filters_on_entry(t, entry_of(entry), false);
    }
    // database_value does not do this itself, so a caller that wants page values with their
    // default-page mark has to come here first.
    void prepare_database_values(thread_struct* t, pipeline_entry& entry) override {
        entry_of(entry).mark_default_pages(t);
    }
    sstring database_value(thread_struct* t, pipeline_entry& entry, int32_t field) override {
        const char* value = entry_of(entry).get_database_field_value(t, field);
        RETURN_IF_ERROR(t, sstring());
        return sstring(value);
    }
    // A header may change the settings, and entries read a prepared copy of them, so the copy is
    // taken again after parsing. That rewrites it in place, hence no other thread may be parsing
    // meanwhile. If the header fails, the earlier copy stays in force.
    void apply_header(thread_struct* t, log_header_kind kind, std::string_view line) override {
        parse_log_header_line(t, line, kind);
        RETURN_IF_ERROR(t);
        prepare_log_entries(t);
    }
    sstring host_value(thread_struct* t, pipeline_entry& entry) override {
        // The code is negative when the log format has no host field. The value is then empty, and
        // set_host_value does nothing.
        const int32_t field = t->globals->field_type_codes[log_field_role::host];
        if (field < 0) return sstring();
        const char* value = entry_of(entry).get_log_field_value(t, field);
        RETURN_IF_ERROR(t, sstring());
        return sstring(value);
    }
    void set_host_value(thread_struct* t, pipeline_entry& entry, const char* host) override {
        const int32_t field = t->globals->field_type_codes[log_field_role::host];
        // A null host is stored as an empty text, so the field never receives a null pointer.
        if (field >= 0) entry_of(entry).set_log_field_value(t, field, host ? host : "");
    }
    // Collected entries that a filter accepts are kept per thread until the current entry is done.
    // Ask with the same thread record that ran the filters.
    bool handed_over_waiting(thread_struct* t) override { return handed_over_entries_waiting(t); }
    void adopt_handed_over(thread_struct* t, pipeline_entry& entry) override {
        adopt_handed_over_entry(t, entry_of(entry));
    }
    // The leading :: is needed here and in the similar methods below: without it the name would
    // find the member itself, and this call would recurse without end.
    void end_filter_helpers(thread_struct* t) override { ::end_filter_helpers(t); }

    void create_database_groups(thread_struct* t) override {
        ::create_database_groups(t);
        RETURN_IF_ERROR(t);
        // Buffers that an earlier run left unmerged would be counted again with the data re-read.
        if (building_) {
            remove_stray_buffer_files(t);
            RETURN_IF_ERROR(t);
        }
    }
    void write_database_config(thread_struct* t) override { ::write_database_config(t); }
    // Makes "404" an item of the page field and links it under item 1. Without a page field there
    // is nothing to add.
    void add_404_item(thread_struct* t) override {
        const int32_t page_field = t->globals->special_field_indices[special_field::page];
        if (page_field < 0) return;
        const int32_t item = item_number(t, page_field, "404");
        // The link needs a valid item number, so a failure to get one ends the method before
        // add_subitem.
        RETURN_IF_ERROR(t);
        add_subitem(t, page_field, 1, item);
        RETURN_IF_ERROR(t);
    }
    void add_entry_hits(thread_struct* t, pipeline_entry& entry, bool build_database, filter_outcome result) override {
        counted_log_entry counted(entry_of(entry));
        ::add_entry_hits(t, counted, build_database, result);
    }
    // The hierarchy links of a feeding thread are recorded a batch at a time. Its pending counts
    // wait for their table to fill (a batch often ends after a few dozen entries, and each flush
    // adds the busy combinations again); the consolidation brings in what is left.
    void feeding_begins(thread_struct* t) override { defer_subitems(t); }
    // Records the links that feeding_begins told this thread to hold back. It belongs after each
    // batch, on the thread that fed it.
    void feeding_batch_done(thread_struct* t) override { flush_deferred_subitems(t); }
    void feeding_ends(thread_struct* t) override { end_counting(t); }
    // True asks for another call. A step that merged a segment and left done false gives true; one
    // that set done, or merged nothing, gives false, so a loop on this result ends in both cases.
    bool consolidate_step(thread_struct* t) override {
        bool done = false;
        const bool merged = consolidate_next_segment(t, done);
        return merged && !done;
    }
    void prepare_consolidation(thread_struct* t) override { ::prepare_consolidation(t); }
    void write_database_files(thread_struct* t, int32_t threads) override {
        ::write_database_files(t, false, threads);
    }
    void write_item_tables(thread_struct* t) override { ::write_item_tables(t); }
    void write_seen_data(thread_struct* t) override { ::write_seen_data(t); }

private:
    const bool building_;
    // Not owned, and null until make_reader succeeds. The reader must live as long as names are
    // asked for.
    source_reader* reader_ = nullptr;
    bool item_name_wanted_ = false;
};

}  // namespace

// Prepares the configuration in a fixed order, then runs the pipeline. Each step may record an
// error in t, and the first one ends the run before a reader or a backend exists.
void process_log_data(thread_struct* t, bool count_into_database, bool sample_reading, bool update) {
    setup_server_paths(t);
    RETURN_IF_ERROR(t);
    apply_use_multithreading(t);
    RETURN_IF_ERROR(t);
    post_config_setup(t);
    RETURN_IF_ERROR(t);
    setup_log_date_time_formats(t);
    RETURN_IF_ERROR(t);
    init_page_descriptors(t);
    RETURN_IF_ERROR(t);
    empty_post_config_setup_step(t);
    RETURN_IF_ERROR(t);
    apply_log_source_flags(t);
    RETURN_IF_ERROR(t);
    // The fields were set up above, and may have been edited since a previous run.
    field_definitions_changed(t);

    // Only a run that counts and fills no scan summary is treated as building, which is what lets
    // create_database_groups delete leftover buffer files.
    program_backend backend(count_into_database && !t->globals->logproc->scan_summary);
    log_processing_mode mode;
    mode.build_database = count_into_database;
    mode.detect_format = sample_reading;
    mode.update = update;
    // Null in an ordinary run; scan_log_source sets it before it calls this function.
    mode.summary = t->globals->logproc->scan_summary;
    run_log_processing(t, backend, mode);
    RETURN_IF_ERROR(t);
}

// Reads the log source without building, detecting or updating, and leaves the findings in the
// caller's summary, which is emptied first so that it can be reused.
void scan_log_source(thread_struct* t, log_source_summary& summary) {
    summary = log_source_summary();
    logproc_state& task = logproc_task(t);
    task.scan_summary = &summary;
    start_log_source_summary(t);
    process_log_data(t, false, false, false);
    // Cleared before the error check, so a failed scan does not leave the task pointing at the
    // caller's object or make the next run look like a scan.
    task.scan_summary = nullptr;
    // Closes what start_log_source_summary began, also after a failure, so the error is tested
    // only afterwards.
    summary.files = end_log_source_summary(t);
    RETURN_IF_ERROR(t);
}
