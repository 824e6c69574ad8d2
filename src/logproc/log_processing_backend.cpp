// process_log_data: the driver bound to the program's own log source, log entries, filter
// lists and database.
#include <string>

#include "config/derived_settings.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "core/not_built.h"
#include "logproc/filter_peers.h"
#include "logproc/log_header_line.h"
#include "logproc/logproc_state.h"
#include "logproc/process_log_data.h"
#include "logproc/services.h"
#include "sources/log_source.h"

namespace {

// The log entries and the database's storage are reached through their own interfaces as they
// land; until then each raises the not-built error.
constexpr const char* entries_part = "Log processing (log entries)";
constexpr const char* storage_part = "Database (segments and storage)";

class source_reader : public log_data_reader {
public:
    explicit source_reader(std::unique_ptr<log_source> source) : source_(std::move(source)) {}
    void open() override { source_->open(); }
    int64_t read(char* buffer, int64_t count) override { return source_->read(buffer, count); }
    void close() override { source_->close(); }
    sstring reading_message() override { return source_->reading_message(); }
    sstring progress_label() override { return source_->progress_label(); }
    double total_bytes() override { return source_->total_bytes(); }

private:
    std::unique_ptr<log_source> source_;
};

class program_backend : public log_processing_backend {
public:
    std::unique_ptr<log_data_reader> make_reader(thread_struct* t, bool update) override {
        std::unique_ptr<log_source> source = make_profile_log_source(t, update);
        RETURN_IF_ERROR(t, nullptr);
        return std::make_unique<source_reader>(std::move(source));
    }
    std::unique_ptr<entry_data> make_entry_data(thread_struct* t) override {
        RAISE_NOT_BUILT(t, "log_entry", entries_part);
        return nullptr;
    }
    void set_line(thread_struct* t, pipeline_entry& entry, const sstring& log_date) override {
        RAISE_NOT_BUILT(t, "set_log_entry_line", entries_part);
    }
    bool date_time(thread_struct* t, pipeline_entry& entry, entry_date_time& value) override {
        RAISE_NOT_BUILT(t, "get_entry_date_time", entries_part);
        return false;
    }
    int32_t parsing_filters(thread_struct* t, pipeline_entry& entry) override {
        RAISE_NOT_BUILT(t, "log parsing filters", entries_part);
        return -97;
    }
    int32_t log_filters(thread_struct* t, pipeline_entry& entry) override {
        RAISE_NOT_BUILT(t, "log filters", entries_part);
        return -97;
    }
    void prepare_database_values(thread_struct* t, pipeline_entry& entry) override {
        RAISE_NOT_BUILT(t, "mark_default_pages", entries_part);
    }
    sstring database_value(thread_struct* t, pipeline_entry& entry, int32_t field) override {
        RAISE_NOT_BUILT(t, "get_database_field_value", entries_part);
        return sstring();
    }
    void apply_header(thread_struct* t, log_header_kind kind, std::string_view line) override {
        parse_log_header_line(t, line, kind);
        RETURN_IF_ERROR(t);
        prepare_log_entries(t);
    }
    void end_filter_helpers(thread_struct* t) override { ::end_filter_helpers(t); }

    void create_database_groups(thread_struct* t) override { RAISE_NOT_BUILT(t, "create_database_groups", storage_part); }
    void write_database_config(thread_struct* t) override { RAISE_NOT_BUILT(t, "write_database_config", storage_part); }
    void add_404_item(thread_struct* t) override {
        RAISE_NOT_BUILT(t, "subitems of the page field", "Database (item hierarchies)");
    }
    void add_entry_hits(thread_struct* t, pipeline_entry& entry, bool build_database, int32_t result) override {
        RAISE_NOT_BUILT(t, "add_entry_hits", storage_part);
    }
    bool consolidate_step(thread_struct* t) override {
        RAISE_NOT_BUILT(t, "consolidate_next_segment", storage_part);
        return false;
    }
    void prepare_consolidation(thread_struct* t) override { RAISE_NOT_BUILT(t, "prepare_consolidation", storage_part); }
    void write_database_files(thread_struct* t) override { RAISE_NOT_BUILT(t, "write_database_files", storage_part); }
    void write_item_tables(thread_struct* t) override { RAISE_NOT_BUILT(t, "write_item_tables", storage_part); }
    void write_seen_data(thread_struct* t) override { ::write_seen_data(t); }
};

}  // namespace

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

    program_backend backend;
    log_processing_mode mode;
    mode.build_database = count_into_database;
    mode.detect_format = sample_reading;
    mode.update = update;
    mode.summary = t->globals->logproc->scan_summary.get();
    run_log_processing(t, backend, mode);
    RETURN_IF_ERROR(t);
}
