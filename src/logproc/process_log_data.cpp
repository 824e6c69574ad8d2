// The driver of log processing and the stage bodies of the pipeline: what parsing, filtering and
// adding do to an entry, the filter-only output, the scan summary and the progress thread.
#include "logproc/process_log_data.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/markup.h"
#include "control/progress_bar.h"
#include "control/server_util.h"
#include "core/compiled_regex.h"
#include "core/date_convert.h"
#include "core/debug_output.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "database/database_state.h"
#include "database/services.h"
#include "database/superitems.h"
#include "logproc/collected_entries.h"
#include "logproc/dns_stage.h"
#include "logproc/log_filter.h"
#include "logproc/log_pipeline.h"
#include "logproc/logproc_state.h"
#include "logproc/scan_log_formats.h"
#include "logproc/search_tables.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "sources/ip_number_cache.h"
#include "sources/services.h"
#include "sources/sources_state.h"
#include "webui/services.h"

namespace {

constexpr int32_t page_type_code = 1;

bool digit(std::string_view text, size_t i) { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); }
bool is_char(std::string_view text, size_t i, char c) { return i < text.size() && text[i] == c; }

// Writes the token (with its PARAM1 set) and a line end when that output type is on.
void report(thread_struct* t, uint32_t type, const char* token, const std::string& param) {
    if (!debug_stream(t, type)) return;
    set_language_variable(t, "PARAM1", param.c_str());
    std::string text(expand_markup(t, token));
    RETURN_IF_ERROR(t);
    text += '\n';
    debug_output(t, type, text);
}

// The configuration checks that come before anything is made or read.
void check_fields(thread_struct* t) {
    int32_t pages = 0;
    const int32_t log_fields = num_log_fields(t);
    for (int32_t n = 0; n < log_fields; ++n) {
        const int32_t code = log_field_at(t, n)->log_field_type_code(t);
        RETURN_IF_ERROR(t);
        if (code == page_type_code) ++pages;
    }
    if (pages > 1) {
        RAISE(t, "{ERROR_MULTIPLE_PAGE_FIELDS}");
        return;
    }
    std::string seen = "$$$";
    const int32_t fields = num_database_fields(t->globals);
    for (int32_t n = 0; n < fields; ++n) {
        const log_field_info* log_field = log_field_of_database_field(t, n);
        RETURN_IF_ERROR(t);
        if (!log_field) continue;
        const std::string name(log_field->name.view());
        if (seen.find("$$$" + name + "$$$") != std::string::npos) {
            RAISE(t, "{ERROR_DUPLICATE_DATABASE_FIELD}", name);
            return;
        }
        seen += name + "$$$";
    }
}

void check_visitor_fields(thread_struct* t) {
    if (!t->config->count_visitors) return;
    if (!has_visitor_id_database_field(t)) {
        RAISE(t, "{ERROR_NO_VISITOR_ID_DB_FIELD}");
        return;
    }
    const int32_t log_fields = num_log_fields(t);
    for (int32_t n = 0; n < log_fields; ++n)
        if (log_field_at(t, n)->has_visitor_id_type()) return;
    RAISE(t, "{ERROR_NO_VISITOR_ID_LOG_FIELD}");
}

bool has_page_field(thread_struct* t) {
    const int32_t fields = num_database_fields(t->globals);
    for (int32_t n = 0; n < fields; ++n) {
        log_field_info* log_field = log_field_of_database_field(t, n);
        if (!log_field) continue;
        if (log_field->log_field_type_code(t) == page_type_code) return true;
    }
    return false;
}

// Why entries were rejected, for the message of a build that accepted none: a count per reason
// and the first few rejected lines with their reason. Stage threads record into it at once.
class rejection_record {
public:
    enum reason : size_t { format, corrupt_date, outside_dates, filters, reason_count };

    void add(reason why, std::string_view line) {
        counts_[why].fetch_add(1, std::memory_order_relaxed);
        if (kept_.load(std::memory_order_relaxed) >= kept_lines) return;
        std::lock_guard<std::mutex> hold(mutex_);
        if (first_.size() >= kept_lines) return;
        first_.push_back({why, std::string(line.substr(0, shown_line_length))});
        kept_.store(first_.size(), std::memory_order_relaxed);
    }

    // " <count> <reason>." for each reason met, then the first rejected lines, each on its own line.
    std::string reasons_text(thread_struct* t) const {
        static constexpr const char* tokens[reason_count] = {
            "{REJECTED_BY_LOG_FORMAT}", "{REJECTED_CORRUPT_DATE}", "{REJECTED_OUTSIDE_DATES}", "{REJECTED_BY_LOG_FILTERS}"};
        static constexpr const char* labels[reason_count] = {
            "{REJECTION_LOG_FORMAT}", "{REJECTION_CORRUPT_DATE}", "{REJECTION_OUTSIDE_DATES}", "{REJECTION_LOG_FILTERS}"};
        std::string text;
        for (size_t why = 0; why < reason_count; ++why) {
            const int64_t count = counts_[why].load();
            if (count == 0) continue;
            text += " " + std::to_string(count) + " " + std::string(expand_markup(t, tokens[why])) + ".";
        }
        std::lock_guard<std::mutex> hold(mutex_);
        if (!first_.empty()) text += "\n" + std::string(expand_markup(t, "{FIRST_REJECTED_LINES}"));
        for (const auto& [why, line] : first_)
            text += "\n  (" + std::string(expand_markup(t, labels[why])) + ") " +
                    std::string(visible_control_bytes(line).view());
        return text;
    }

private:
    static constexpr size_t kept_lines = 3, shown_line_length = 200;
    std::atomic<int64_t> counts_[reason_count] = {};
    std::atomic<size_t> kept_{0};
    mutable std::mutex mutex_;
    std::vector<std::pair<reason, std::string>> first_;
};

// The stage bodies over the backend.
class driver_stages : public pipeline_stages<pipeline_entry> {
public:
    driver_stages(log_processing_backend& backend, const log_processing_mode& mode, os_file* output)
        : backend_(backend), mode_(mode), output_(output) {}

    bool date_rejection_active = false;
    int64_t reject_before = 0, reject_after = 0;

    std::unique_ptr<pipeline_entry> make_entry(thread_struct* t) override {
        auto entry = std::make_unique<pipeline_entry>();
        entry->data = backend_.make_entry_data(t);
        return entry;
    }

    // Runs on the reader's thread, which alone sets the task's current log date (date lines,
    // the global date expressions): the date in force is the entry's from here on.
    void set_line(thread_struct* t, pipeline_entry& entry, std::string_view line) override {
        entry.line.assign(line);
        entry.filter_result = 0;
        entry.held_by_collection = false;
        backend_.set_line(t, entry, t->globals->logproc->current_log_date);
    }

    int32_t parse(thread_struct* t, pipeline_entry& entry) override {
        const int32_t result = backend_.parsing_filters(t, entry);
        if (t->error_flag) return pipeline_reject;
        if (result == pipeline_reject) return rejected(rejection_record::format, entry);
        if (t->config->parse_only_with_filters) return result;
        entry_date_time value;
        if (!backend_.date_time(t, entry, value)) return t->error_flag ? pipeline_reject : result;
        if (value.corrupt || date_time_text_is_corrupt(value.text.view())) {
            report(t, OUTPUT_FILTERS, "{MSG_REJECT_CORRUPT_DATETIME}", std::string(value.text.view()));
            return rejected(rejection_record::corrupt_date, entry);
        }
        if (date_rejection_active && (value.number < reject_before || value.number > reject_after))
            return rejected(rejection_record::outside_dates, entry);
        return result;
    }

    int32_t filter(thread_struct* t, pipeline_entry& entry) override {
        const int32_t result = backend_.log_filters(t, entry);
        if (!t->error_flag && result == pipeline_reject) return rejected(rejection_record::filters, entry);
        return result;
    }

    rejection_record rejections;

    delivery deliver(thread_struct* t, pipeline_entry& entry, int32_t result) override {
        backend_.prepare_database_values(t, entry);
        if (t->error_flag) return delivery::written;
        if (output_) {
            std::lock_guard<std::mutex> hold(output_mutex_);
            const std::string text = std::string(backend_.current_line(entry)) + "\n";
            const int error = output_->write_all(text.data(), text.size());
            if (error) RAISE(t, "{ERROR_WRITE_FILE}", t->config->write_accepted_entries_to_log, system_error_text(error));
            return delivery::written;
        }
        if (mode_.build_database) return delivery::to_database;
        if (mode_.summary) {
            summarize(t, entry);
            return delivery::summarized;
        }
        RAISE(t, "{ERROR_INTERNAL_MISC}", "add stage: no destination for an accepted entry");
        return delivery::written;
    }

    void count(thread_struct* t, pipeline_entry& entry, int32_t result) override {
        backend_.add_entry_hits(t, entry, mode_.build_database, result);
    }
    void feeding_begins(thread_struct* t) override { backend_.feeding_begins(t); }
    void feeding_batch_done(thread_struct* t) override { backend_.feeding_batch_done(t); }

    bool held(const pipeline_entry& entry) const override { return entry.held_by_collection; }

    // The DNS stage, when host names are looked up.
    dns_stage* dns = nullptr;
    bool park_for_lookup(thread_struct* t, pipeline_entry& entry, int32_t result) override {
        return dns && dns->host_lookup(t, entry, result);
    }
    bool lookup_step(thread_struct* t, int32_t wait_ms) override { return dns && dns->step(t, wait_ms); }

    bool handed_over_waiting(thread_struct* t) override { return backend_.handed_over_waiting(t); }
    void adopt_handed_over(thread_struct* t, pipeline_entry& entry) override {
        entry.line.clear();
        entry.filter_result = pipeline_accept_hit;
        entry.held_by_collection = false;
        backend_.adopt_handed_over(t, entry);
    }

private:
    int32_t rejected(rejection_record::reason why, const pipeline_entry& entry) {
        rejections.add(why, entry.line);
        return pipeline_reject;
    }

    void summarize(thread_struct* t, pipeline_entry& entry) {
        log_source_summary& summary = *mode_.summary;
        const int32_t fields = static_cast<int32_t>(summary.max_depth.size());
        for (int32_t field = 0; field < fields; ++field) {
            const sstring value = backend_.database_value(t, entry, field);
            RETURN_IF_ERROR(t);
            const std::vector<value_level> levels = produced_levels(t, field, value.text(), false);
            RETURN_IF_ERROR(t);
            const int32_t depth = levels.empty() ? 0 : levels.front().level;
            std::lock_guard<std::mutex> hold(summary_mutex_);
            if (depth > summary.max_depth[static_cast<size_t>(field)]) {
                summary.max_depth[static_cast<size_t>(field)] = depth;
                summary.deepest_value[static_cast<size_t>(field)] = value;
            }
        }
    }

    log_processing_backend& backend_;
    const log_processing_mode& mode_;
    os_file* output_;
    std::mutex output_mutex_, summary_mutex_;
};

// A build that accepted no entry failed. A web request gets the page that says so (and the run ends
// quietly); anywhere else (a command line, a scheduled run) it is an error that says how many lines
// were read and rejected, and why.
void show_no_valid_entries_page(thread_struct* t, const log_processing_totals& totals,
                                const rejection_record& rejections) {
    globals_struct* g = t->globals;
    if (!g->cgi_mode) {
        const std::string reasons = rejections.reasons_text(t);
        RETURN_IF_ERROR(t);
        RAISE(t, "{ERROR_NO_VALID_LOG_ENTRIES}", totals.lines, totals.entries_processed - totals.entries_accepted,
              reasons);
        return;
    }
    page_buffer page(t, 100);
    RETURN_IF_ERROR(t);
    page_buffer* previous = g->current_page_buffer;
    g->current_page_buffer = &page;
    const sstring title(expand_markup(t, "{ALL_LOG_ENTRIES_REJECTED_TITLE}"));
    if (!t->error_flag) {
        add_to_cgi(t, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n");
        add_to_cgi3(t, "<title>", title.text(), "</title>\n</head>\n<body bgcolor=#ffffff>\n");
    }
    if (!t->error_flag) write_admin_title_bar(t, "{ALL_LOG_ENTRIES_REJECTED_TITLE}");
    const sstring text(t->error_flag ? sstring() : sstring(expand_markup(t, "{ALL_LOG_ENTRIES_REJECTED_TEXT}")));
    if (!t->error_flag) add_to_cgi3(t, "<p>\n", text.text(), "</body>\n</html>\n");
    g->current_page_buffer = previous;
    RETURN_IF_ERROR(t);
    if (g->result_sent) {
        send_task_result_text(t, page.text(), true);
        RETURN_IF_ERROR(t);
    } else {
        send_html_ok_header(t);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, page.text());
        RETURN_IF_ERROR(t);
        finish_page(t, false);
        RETURN_IF_ERROR(t);
    }
    RAISE(t, no_error_exit_text);
}

// Opens the filter-only output: a new or regular file, never through a link.
bool open_accepted_output(thread_struct* t, os_file& file) {
    const sstring& path = t->config->write_accepted_entries_to_log;
    file_status status;
    if (get_file_status(path.text(), status, false) == 0 && status.kind != file_kind::regular) {
        RAISE(t, "{ERROR_WRITE_FILE}", path, system_error_text(EINVAL));
        return false;
    }
    const int error = file.open_write_truncate(path.text());
    if (error) {
        RAISE(t, "{ERROR_WRITE_FILE}", path, system_error_text(error));
        return false;
    }
    return true;
}

int64_t date_option_seconds(thread_struct* t, const sstring& text) {
    return date_time_string_to_seconds(t, text.text());
}

// The threads a stage runs: more than the machine runs at once only add buffers and files.
int32_t stage_threads(int32_t configured) { return std::clamp(configured, 1, processor_count()); }

}  // namespace

bool date_time_text_is_corrupt(std::string_view v) {
    const bool form = digit(v, 0) && digit(v, 1) && is_char(v, 2, '/') && is_char(v, 6, '/') && digit(v, 7) &&
                      digit(v, 8) && digit(v, 9) && digit(v, 10) && digit(v, 12) && is_char(v, 14, ':') &&
                      digit(v, 15) && is_char(v, 17, ':') && digit(v, 18);
    return !form || v.substr(7, 4) == "1970";
}

log_processing_totals run_log_processing(thread_struct* t, log_processing_backend& backend,
                                         const log_processing_mode& mode) {
    log_processing_totals totals;
    config_struct* c = t->config;
    globals_struct* g = t->globals;

    check_fields(t);
    RETURN_IF_ERROR(t, totals);
    const bool threaded = multithreading_enabled.load() && c->multithread_log_reading && !mode.detect_format;
    backend.create_database_groups(t);
    RETURN_IF_ERROR(t, totals);
    if (!mode.detect_format) {
        if (!mode.summary) {
            backend.write_database_config(t);
            RETURN_IF_ERROR(t, totals);
        }
        check_visitor_fields(t);
        RETURN_IF_ERROR(t, totals);
    }
    if (mode.summary) {
        const size_t fields = static_cast<size_t>(num_database_fields(g));
        mode.summary->max_depth.assign(fields, 0);
        mode.summary->deepest_value.assign(fields, sstring());
    }
    if (!c->count_hits && !c->count_page_views && !c->count_bandwidth && !c->count_visitors) {
        RAISE(t, "{ERROR_NOT_COUNTING_ANYTHING}");
        return totals;
    }
    os_file accepted_output;
    if (!c->write_accepted_entries_to_log.empty()) {
        open_accepted_output(t, accepted_output);
        RETURN_IF_ERROR(t, totals);
    }
    if (g->database) {
        file_status status;
        const sstring path = get_vorivirezirevav_dir() + "Configs/" + c->config_name;
        g->database->config_update_time = get_file_status(path.text(), status) == 0 ? status.modified : 0;
    }
    set_processing_start_time(g, current_time_seconds());
    g->logproc->processing_start_time = current_time_seconds();
    compiled_regex global_date;
    if (!c->global_date_regular_expression.empty() &&
        !global_date.compile(t, c->global_date_regular_expression.text(), false)) {
        RAISE(t, "{ERROR_COMPILING_REGEXP}", c->global_date_regular_expression);
        return totals;
    }

    sources_task(t).ip_address_text = sstring(expand_markup(t, "{IP_ADDRESS}"));
    RETURN_IF_ERROR(t, totals);
    const bool look_up = c->look_up_ip_numbers && !mode.detect_format;
    const bool cache_file = look_up && !c->ip_numbers_cache_file.empty();
    if (cache_file) {
        load_ip_number_cache(t);
        RETURN_IF_ERROR(t, totals);
    }

    std::unique_ptr<log_data_reader> reader = backend.make_reader(t, mode.update);
    RETURN_IF_ERROR(t, totals);
    // What was read, for the run's record (the last operation and the task log's RESULT line).
    g->logproc->log_source_description = log_sources_description(t);
    RETURN_IF_ERROR(t, totals);
    if (!mode.detect_format && has_page_field(t)) {
        backend.add_404_item(t);
        RETURN_IF_ERROR(t, totals);
    }

    log_reader_result reading;
    g->logproc->current_log_date = sstring();
    driver_stages stages(backend, mode, accepted_output.is_open() ? &accepted_output : nullptr);
    stages.date_rejection_active =
        c->reject_entries_before != "01/Jan/1970 00:00:00" || c->reject_entries_after != "01/Jan/2030 00:00:00";
    if (stages.date_rejection_active) {
        stages.reject_before = date_option_seconds(t, c->reject_entries_before);
        stages.reject_after = date_option_seconds(t, c->reject_entries_after);
        RETURN_IF_ERROR(t, totals);
    }
    pipeline_settings settings;
    settings.threaded = threaded;
    settings.parse_threads = stage_threads(c->log_parsing_threads);
    settings.filter_threads = stage_threads(c->log_filtering_threads);
    settings.feeding_threads = stage_threads(c->database_feeding_threads);
    settings.pool_size = mode.detect_format ? 1 : std::max(1, c->log_entry_pool_size);
    settings.grow_pool = c->parse_only_with_filters;
    settings.keep_hits = c->count_hits || c->count_bandwidth;
    settings.filter_at_add = c->look_up_ip_numbers_before_filtering;

    // The progress context goes with the pipeline: redrawing falls back to the reader first.
    struct progress_thread_reset {
        globals_struct* g;
        ~progress_thread_reset() { set_progress_thread(g, nullptr); }
    };
    progress_counters& counters = progress_counters_of(g);
    std::unique_ptr<dns_stage> dns;
    if (look_up) {
        for (auto* counter : {&counters.dns_attempted, &counters.dns_succeeded_network, &counters.dns_succeeded_cache,
                              &counters.dns_failed, &counters.dns_timed_out})
            counter->store(0);
        dns_stage::hooks hooks;
        hooks.host = [&](thread_struct* ht, pipeline_entry& entry) { return backend.host_value(ht, entry); };
        hooks.set_host = [&](thread_struct* ht, pipeline_entry& entry, const char* host) {
            backend.set_host_value(ht, entry, host);
        };
        dns = std::make_unique<dns_stage>(t, std::move(hooks), threaded, counters);
        stages.dns = dns.get();
    }
    // The collected entries' stamps read the pipeline's count until its threads have ended.
    struct collected_clock_reset {
        thread_struct* t;
        ~collected_clock_reset() { set_collected_entries_clock(t, nullptr); }
    } const reset_collected_clock{t};
    // Destroyed (threads stopped and joined) before the stages, the DNS stage and the output it uses.
    log_pipeline<pipeline_entry> pipeline(t, stages, settings);
    set_collected_entries_clock(t, &pipeline.entries_processed);
    if (dns) dns->set_resume([&](thread_struct* rt, pipeline_entry& entry, int32_t result) { pipeline.resume(rt, entry, result); });
    const progress_thread_reset reset_progress_thread{g};
    // Every filter is resolved (fields added, expressions compiled) before a thread can run one.
    prepare_log_filters(t);
    RETURN_IF_ERROR(t, totals);
    if (threaded) {
        load_derived_field_tables(t);
        RETURN_IF_ERROR(t, totals);
    }
    pipeline.start();
    RETURN_IF_ERROR(t, totals);
    auto publish_counts = [&] {
        counters.entries_processed.store(pipeline.entries_processed.load(), std::memory_order_relaxed);
        counters.entries_accepted.store(pipeline.entries_accepted.load(), std::memory_order_relaxed);
    };
    const bool consolidating = !mode.detect_format && !mode.summary && mode.build_database;
    if (threaded) {
        if (consolidating)
            for (int32_t i = 0; i < stage_threads(c->database_consolidating_threads); ++i)
                pipeline.start_thread([&](thread_struct* ct) {
                    while (!pipeline.wait_for_stop(std::chrono::milliseconds(0))) {
                        const bool merged = backend.consolidate_step(ct);
                        if (ct->error_flag) return;
                        if (!merged && pipeline.wait_for_stop(std::chrono::milliseconds(200))) return;
                    }
                });
        if (dns)
            pipeline.start_thread([&](thread_struct* dt) {
                while (!pipeline.wait_for_stop(std::chrono::milliseconds(0))) {
                    dns->step(dt, 200);
                    if (dt->error_flag) return;
                }
            });
        pipeline.start_thread([&](thread_struct* pt) {
            set_progress_thread(g, pt);
            int64_t last = 0;
            do {
                const int64_t now = current_time_seconds();
                if (now - last < c->progress_page_interval) continue;
                publish_counts();
                update_progress(pt, static_cast<double>(counters.bytes_processed.load()) * 0.001);
                if (pt->error_flag) return;
                last = now;
            } while (!pipeline.wait_for_stop(std::chrono::milliseconds(1000)));
        });
    }

    log_reader_calls calls;
    calls.read = [&](char* buffer, int64_t count) { return reader->read(buffer, count); };
    calls.process = [&](std::string_view line) {
        if (mode.detect_format) {
            // The setup wizard's detection: each of the first lines is offered to every format.
            if (g->logproc->matching_log_formats) autodetect_log_format(t, std::string(line).c_str());
            return !t->error_flag;
        }
        if (!pipeline.submit(line)) return false;
        age_collected_entries(t, pipeline.entries_processed.load(std::memory_order_relaxed));
        return !t->error_flag;
    };
    calls.drain = [&] { return pipeline.wait_idle(); };
    calls.header = [&](log_header_kind kind, std::string_view line) { backend.apply_header(t, kind, line); };
    calls.date_line = [&](std::string_view date) { g->logproc->current_log_date = sstring(date); };
    if (global_date.compiled())
        calls.global_date = [&](std::string_view line) {
            return global_date.matches(t, std::string(line).c_str(), &g->logproc->current_log_date);
        };
    calls.entries_accepted = [&] { return pipeline.entries_accepted.load(); };
    if (!mode.detect_format)
        calls.progress = [&](int64_t bytes) {
            counters.bytes_processed.store(bytes, std::memory_order_relaxed);
            if (!threaded) {
                publish_counts();
                if (consolidating) backend.consolidate_step(t);
                RETURN_IF_ERROR(t);
            }
            update_progress(t, static_cast<double>(bytes) * 0.001);
        };

    if (!mode.detect_format) {
        if (debug_stream(t, OUTPUT_LOG_READING)) {
            const sstring message = reader->reading_message();
            RETURN_IF_ERROR(t, totals);
            debug_output(t, OUTPUT_LOG_READING, std::string(message.view()) + "\n");
        }
        const sstring label = reader->progress_label();
        RETURN_IF_ERROR(t, totals);
        const double total = reader->total_bytes();
        RETURN_IF_ERROR(t, totals);
        set_progress_status(t, label.text(), total > 0 ? total * 0.001 : 0);
        RETURN_IF_ERROR(t, totals);
    }
    reader->open();
    RETURN_IF_ERROR(t, totals);
    const bool empty_allowed = mode.update || c->allow_empty_log_source;
    read_log_lines(t, calls, mode.detect_format, empty_allowed, reading);
    RETURN_IF_ERROR(t, totals);
    totals.lines = reading.lines;
    totals.bytes_read = reading.bytes_read;

    reader->close();
    RETURN_IF_ERROR(t, totals);
    reader.reset();
    backend.end_filter_helpers(t);
    RETURN_IF_ERROR(t, totals);
    if (!mode.detect_format && !mode.summary) {
        if (threaded || dns) {
            pipeline.wait_idle();
            RETURN_IF_ERROR(t, totals);
        }
        if (threaded) {
            if (consolidating) {
                backend.prepare_consolidation(t);
                RETURN_IF_ERROR(t, totals);
            }
        }
        pipeline.stop();
        RETURN_IF_ERROR(t, totals);
        if (mode.build_database && !accepted_output.is_open()) {
            // Threaded, the consolidating threads' share of the work goes on in the final pass.
            backend.write_database_files(t, threaded ? stage_threads(c->database_consolidating_threads) : 1);
            RETURN_IF_ERROR(t, totals);
            backend.write_item_tables(t);
            RETURN_IF_ERROR(t, totals);
        }
    } else {
        pipeline.wait_idle();
        pipeline.stop();
        RETURN_IF_ERROR(t, totals);
    }
    totals.entries_processed = pipeline.entries_processed.load();
    totals.entries_accepted = pipeline.entries_accepted.load();
    publish_counts();
    g->logproc->log_entries_processed = totals.entries_processed;
    if (mode.detect_format) return totals;
    finish_progress(t);

    if (mode.update || totals.entries_accepted > 0 || mode.summary || accepted_output.is_open() ||
        c->allow_empty_log_source) {
        if (!mode.summary) {
            if (cache_file) {
                save_ip_number_cache(t);
                RETURN_IF_ERROR(t, totals);
            }
            backend.write_seen_data(t);
            RETURN_IF_ERROR(t, totals);
        } else {
            mode.summary->entries_processed = totals.entries_processed;
            mode.summary->entries_accepted = totals.entries_accepted;
            mode.summary->bytes_read = static_cast<double>(totals.bytes_read);
        }
        if (accepted_output.is_open()) {
            const int error = accepted_output.close();
            if (error) {
                RAISE(t, "{ERROR_WRITE_FILE}", c->write_accepted_entries_to_log, system_error_text(error));
                return totals;
            }
        }
        return totals;
    }
    show_no_valid_entries_page(t, totals, stages.rejections);
    return totals;
}
