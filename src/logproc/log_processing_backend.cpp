// process_log_data: the driver bound to the program's own log source, log entries, filter
// lists and database.
#include <string>

#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/log_field_info.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/services.h"
#include "logproc/process_log_data.h"
#include "logproc/services.h"
#include "sources/log_source.h"

namespace {

struct entry_of_program : entry_data {
    log_entry* entry = nullptr;
    ~entry_of_program() override { delete_log_entry(entry); }
};

log_entry* entry_of(pipeline_entry& entry) { return static_cast<entry_of_program*>(entry.data.get())->entry; }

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

const char* header_kind_name(log_header_kind kind) {
    switch (kind) {
        case log_header_kind::webstar: return "WebSTAR";
        case log_header_kind::netscape: return "Netscape";
        case log_header_kind::w3c: return "W3C";
        case log_header_kind::fw1: return "FW1";
        case log_header_kind::csv: return "CSV";
        case log_header_kind::none: break;
    }
    return "";
}

class program_backend : public log_processing_backend {
public:
    std::unique_ptr<log_data_reader> make_reader(thread_struct* t, bool update) override {
        std::unique_ptr<log_source> source = make_profile_log_source(t, update);
        RETURN_IF_ERROR(t, nullptr);
        return std::make_unique<source_reader>(std::move(source));
    }
    std::unique_ptr<entry_data> make_entry_data(thread_struct* t) override {
        auto data = std::make_unique<entry_of_program>();
        data->entry = new_log_entry(t);
        return data;
    }
    void set_line(thread_struct* t, pipeline_entry& entry, const sstring& log_date) override {
        set_log_entry_line(t, entry_of(entry), entry.line.c_str(), log_date.text());
    }
    bool date_time(thread_struct* t, pipeline_entry& entry, entry_date_time& value) override {
        return log_entry_date_time(t, entry_of(entry), value.text, value.corrupt, value.number);
    }
    int32_t parsing_filters(thread_struct* t, pipeline_entry& entry) override {
        return run_log_filter_list(t, entry_of(entry), true);
    }
    int32_t log_filters(thread_struct* t, pipeline_entry& entry) override {
        return run_log_filter_list(t, entry_of(entry), false);
    }
    void prepare_database_values(thread_struct* t, pipeline_entry& entry) override {
        mark_default_pages(t, entry_of(entry));
    }
    sstring database_value(thread_struct* t, pipeline_entry& entry, int32_t field) override {
        return log_entry_database_value(t, entry_of(entry), field);
    }
    void apply_header(thread_struct* t, log_header_kind kind, std::string_view line) override {
        parse_log_header_line(t, header_kind_name(kind), std::string(line).c_str());
    }
    // No filter statement can connect to a server until filters are read: nothing to end.
    void end_filter_helpers(thread_struct* t) override {}

    void create_database_groups(thread_struct* t) override { ::create_database_groups(t); }
    void write_database_config(thread_struct* t) override { ::write_database_config(t); }
    void add_404_item(thread_struct* t) override {
        const int32_t fields = num_database_fields(t->globals);
        for (int32_t field = 0; field < fields; ++field) {
            log_field_info* log_field = log_field_of_database_field(t, field);
            if (!log_field || log_field->log_field_type_code(t) != 1) continue;
            const int32_t item = item_number(t, field, "404");
            RETURN_IF_ERROR(t);
            add_subitem(t, field, 1, item);
            RETURN_IF_ERROR(t);
            return;
        }
    }
    void add_entry_hits(thread_struct* t, pipeline_entry& entry, bool build_database, int32_t result) override {
        ::add_entry_hits(t, entry_of(entry), build_database, result);
    }
    bool consolidate_step(thread_struct* t) override { return consolidate_next_segment(t); }
    void prepare_consolidation(thread_struct* t) override { ::prepare_consolidation(t); }
    void write_database_files(thread_struct* t) override { ::write_database_files(t, false); }
    void write_item_tables(thread_struct* t) override { ::write_item_tables(t); }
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
    mode.summary = t->globals->scan_summary.get();
    run_log_processing(t, backend, mode);
    RETURN_IF_ERROR(t);
}
