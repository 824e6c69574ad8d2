// The driver of log processing (one run as an object, a method per phase) and the stage bodies of
// the pipeline: what parsing, filtering and adding do to an entry, the filter-only output, the
// scan summary and the progress thread.
#include "logproc/process_log_data.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/markup.h"
#include "control/progress_bar.h"
#include "control/server_util.h"
#include "core/compiled_regex.h"
#include "core/debug_output.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/smalloc.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/database_state.h"
#include "database/services.h"
#include "database/superitems.h"
#include "logproc/collected_entries.h"
#include "logproc/dns_stage.h"
#include "logproc/entry_rules.h"
#include "logproc/log_filter.h"
#include "logproc/log_pipeline.h"
#include "logproc/logproc_state.h"
#include "logproc/scan_log_formats.h"
#include "logproc/search_tables.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "sources/ip_number_cache.h"
#include "sources/seen_data.h"
#include "sources/services.h"
#include "sources/sources_state.h"
#include "webui/services.h"

namespace {

constexpr int32_t page_type_code = 1;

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
    enum reason : size_t { format, filters, reason_count };

    void add(reason why, std::string_view line) {
        counts_[why].fetch_add(1, std::memory_order_relaxed);
        if (kept_.load(std::memory_order_relaxed) >= kept_lines) return;
        std::lock_guard<std::mutex> hold(mutex_);
        if (first_.size() >= kept_lines) return;
        first_.push_back({why, std::string(line.substr(0, shown_line_length))});
        kept_.store(first_.size(), std::memory_order_relaxed);
    }

    // " <count> <reason>." for each reason met.
    std::string counts_text(thread_struct* t) const {
        std::string text;
        for (size_t why = 0; why < reason_count; ++why) {
            const int64_t count = counts_[why].load();
            if (count == 0) continue;
            text += " " + std::to_string(count) + " " + std::string(expand_markup(t, count_tokens[why])) + ".";
        }
        return text;
    }

    // The first rejected lines, each with the label of what rejected it.
    std::vector<std::pair<std::string, std::string>> first_lines(thread_struct* t) const {
        std::vector<std::pair<std::string, std::string>> lines;
        std::lock_guard<std::mutex> hold(mutex_);
        for (const auto& [why, line] : first_)
            lines.emplace_back(std::string(expand_markup(t, label_tokens[why])), line);
        return lines;
    }

    // The counts, then the first rejected lines, each on its own line.
    std::string reasons_text(thread_struct* t) const {
        std::string text = counts_text(t);
        const auto lines = first_lines(t);
        if (!lines.empty()) text += "\n" + std::string(expand_markup(t, "{FIRST_REJECTED_LINES}"));
        for (const auto& [label, line] : lines)
            text += "\n  (" + label + ") " + std::string(visible_control_bytes(line).view());
        return text;
    }

private:
    static constexpr const char* count_tokens[reason_count] = {"{REJECTED_BY_LOG_FORMAT}", "{REJECTED_BY_LOG_FILTERS}"};
    static constexpr const char* label_tokens[reason_count] = {"{REJECTION_LOG_FORMAT}", "{REJECTION_LOG_FILTERS}"};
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

    std::unique_ptr<pipeline_entry> make_entry(thread_struct* t) override {
        auto entry = std::make_unique<pipeline_entry>();
        entry->data = backend_.make_entry_data(t);
        return entry;
    }

    // Runs on the reader's thread, which alone sets the task's current log date (date lines,
    // the global date expressions): the date in force when a line is read is its entry's.
    void line_origin_now(thread_struct* t, line_origin& origin) override {
        origin.log_date.assign(t->globals->logproc->current_log_date.view());
        backend_.current_item_name(origin.item_name);
    }
    void set_line(thread_struct* t, pipeline_entry& entry, std::string_view line, const line_origin& origin) override {
        entry.filter_result = filter_outcome::next_filter;
        entry.held_by_collection = false;
        backend_.set_line(t, entry, line, origin);
    }

    // The date checks run with the log filters (run_log_filters_on_entry), once per entry.
    filter_outcome parse(thread_struct* t, pipeline_entry& entry) override {
        const filter_outcome result = backend_.parsing_filters(t, entry);
        if (t->error_flag) return filter_outcome::reject;
        if (result == filter_outcome::reject) return rejected(rejection_record::format, entry);
        return result;
    }

    filter_outcome filter(thread_struct* t, pipeline_entry& entry) override {
        const filter_outcome result = backend_.log_filters(t, entry);
        if (!t->error_flag && result == filter_outcome::reject) return rejected(rejection_record::filters, entry);
        return result;
    }

    rejection_record rejections;

    delivery deliver(thread_struct* t, pipeline_entry& entry, filter_outcome result) override {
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

    void count(thread_struct* t, pipeline_entry& entry, filter_outcome result) override {
        backend_.add_entry_hits(t, entry, mode_.build_database, result);
    }
    void feeding_begins(thread_struct* t) override { backend_.feeding_begins(t); }
    void feeding_batch_done(thread_struct* t) override { backend_.feeding_batch_done(t); }
    void feeding_ends(thread_struct* t) override {
        backend_.feeding_ends(t);
        forget_recent_lines(t);
    }

    bool held(const pipeline_entry& entry) const override { return entry.held_by_collection; }

    // The DNS stage, when host names are looked up.
    dns_stage* dns = nullptr;
    bool park_for_lookup(thread_struct* t, pipeline_entry& entry, filter_outcome result) override {
        return dns && dns->host_lookup(t, entry, result);
    }
    bool lookup_step(thread_struct* t, int32_t wait_ms) override { return dns && dns->step(t, wait_ms); }

    bool handed_over_waiting(thread_struct* t) override { return backend_.handed_over_waiting(t); }
    void adopt_handed_over(thread_struct* t, pipeline_entry& entry) override {
        entry.filter_result = filter_outcome::accept_as_hit;
        entry.held_by_collection = false;
        backend_.adopt_handed_over(t, entry);
    }

private:
    filter_outcome rejected(rejection_record::reason why, pipeline_entry& entry) {
        rejections.add(why, backend_.current_line(entry));
        return filter_outcome::reject;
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

// A build that accepted no entry failed. A web request gets the page that says so, with the counts,
// the first rejected lines and the way back to the format choice (and the run ends quietly);
// anywhere else (a command line, a scheduled run) it is an error that says how many lines were
// read and rejected, and why.
void show_no_valid_entries_page_or_raise(thread_struct* t, const log_processing_totals& totals,
                                const rejection_record& rejections) {
    globals_struct* g = t->globals;
    logproc_task(t).accepted_nothing = true;
    const int64_t rejected = totals.entries_processed - totals.entries_accepted;
    if (!g->cgi_mode) {
        const std::string reasons = rejections.reasons_text(t);
        RETURN_IF_ERROR(t);
        RAISE(t, "{ERROR_NO_VALID_LOG_ENTRIES}", totals.lines, rejected, reasons);
        return;
    }
    // After a progress page the page is the task's result, which the status request collects.
    write_admin_page(t,
                     {.title = "{ALL_LOG_ENTRIES_REJECTED_TITLE}",
                      .bar_title = "{ALL_LOG_ENTRIES_REJECTED_TITLE}",
                      .body_attributes = "bgcolor=#ffffff",
                      .form = false,
                      .end = "</body>\n</html>\n"},
                     [&] {
                         set_language_variable(t, "PARAM1", std::to_string(totals.lines).c_str());
                         set_language_variable(t, "PARAM2", std::to_string(rejected).c_str());
                         set_language_variable(t, "PARAM3", rejections.counts_text(t).c_str());
                         const sstring counts(expand_markup(t, "{ERROR_NO_VALID_LOG_ENTRIES}"));
                         const sstring text(expand_markup(t, "{ALL_LOG_ENTRIES_REJECTED_TEXT}"));
                         add_to_cgi3(t, "<p>\n", text.text(), "\n");
                         add_to_cgi3(t, "<p>", html_escape(counts).text(), "</p>\n");
                         RETURN_IF_ERROR(t);
                         // The lines are the log's own text: escaped, never read as markup.
                         const std::vector<std::pair<std::string, std::string>> lines = rejections.first_lines(t);
                         RETURN_IF_ERROR(t);
                         if (!lines.empty()) {
                             add_to_cgi3(t, "<p>", expand_markup(t, "{FIRST_REJECTED_LINES}"), "</p>\n<ul>\n");
                             for (const auto& [label, line] : lines)
                                 add_to_cgi4(t, "<li>(", html_escape(label).text(), ") <code>",
                                             (std::string(html_escape(visible_control_bytes(line)).view()) +
                                              "</code></li>\n")
                                                 .c_str());
                             add_to_cgi(t, "</ul>\n");
                             RETURN_IF_ERROR(t);
                         }
                         write_format_choice_way_back(t);
                     });
}

// Opens the filter-only output: a new or regular file, never through a link.
bool open_accepted_output(thread_struct* t, os_file& file) {
    const sstring& path = t->config->write_accepted_entries_to_log;
    file_status status;
    if (get_file_status(path.text(), status, false) == 0 && status.kind != file_kind::regular) {
        RAISE(t, "{ERROR_WRITE_FILE}", path, system_error_text(EINVAL));
        return false;
    }
    const int error = file.open_write_truncate(path.text(), new_file_mode(t));
    if (error) {
        RAISE(t, "{ERROR_WRITE_FILE}", path, system_error_text(error));
        return false;
    }
    return true;
}



// What the kind of run asks of each phase, worked out once from the mode and the options. A new
// kind of run is a new question here and its answer in plan_of, not a branch in every phase.
struct run_plan {
    bool detect_format = false;        // the first lines go to the format detection; nothing is counted
    bool threaded = false;             // the pipeline stages run on threads of their own
    bool look_up_hosts = false;        // host IP numbers are looked up (the DNS stage)
    bool keep_ip_cache = false;        // the IP-number cache file is loaded and saved
    bool write_database_config = false;
    bool add_404_item = false;         // the page field's "404" item goes into the item tables
    bool prepare_fields = false;       // visitor-field checks, progress and reading output
    bool consolidate = false;          // buffers are merged beside the reading
    bool filter_only = false;          // accepted lines are written to a file instead of counted
    bool write_database = false;       // database files and item tables at the end
    bool summarize = false;            // accepted entries go into the scan summary
    bool drain_before_stop = false;    // the stages finish their entries before the database is written
    bool empty_read_allowed = false;   // an empty source is no error
    bool nothing_accepted_allowed = false;  // a run that accepts nothing ends normally
    // The lines meet the filters in the log's order, also threaded: the accepted lines written
    // out keep it, and the lines of a collected entry (a mail message's, say) arrive in turn.
    bool in_log_order = false;
};

run_plan plan_of(thread_struct* t, const log_processing_mode& mode) {
    const config_struct* c = t->config;
    run_plan plan;
    plan.detect_format = mode.detect_format;
    plan.summarize = mode.summary != nullptr;
    plan.filter_only = !c->write_accepted_entries_to_log.empty();
    plan.threaded = pipeline_reading(c) && !plan.detect_format;
    plan.look_up_hosts = c->look_up_ip_numbers && !plan.detect_format;
    plan.keep_ip_cache = plan.look_up_hosts && !c->ip_numbers_cache_file.empty();
    plan.prepare_fields = !plan.detect_format;
    plan.write_database_config = !plan.detect_format && !plan.summarize;
    plan.add_404_item = !plan.detect_format && !plan.summarize;
    plan.consolidate = mode.build_database && !plan.detect_format && !plan.summarize;
    plan.drain_before_stop = !plan.detect_format && !plan.summarize;
    plan.write_database = plan.drain_before_stop && mode.build_database && !plan.filter_only;
    plan.empty_read_allowed = mode.update || c->allow_empty_log_source;
    plan.nothing_accepted_allowed = mode.update || plan.summarize || plan.filter_only || c->allow_empty_log_source;
    plan.in_log_order = plan.filter_only || log_filters_collect_entries(t);
    return plan;
}

// One run of log processing, a method per phase: check and open, start the threads, read, drain
// and consolidate, write and report. Each phase raises on the run's context and the next one
// runs only when it did not.
class log_processing_run {
public:
    log_processing_run(thread_struct* t, log_processing_backend& backend, const log_processing_mode& mode)
        : t_(t), c_(t->config), g_(t->globals), backend_(backend), mode_(mode), plan_(plan_of(t, mode)),
          counters_(progress_counters_of(g_)) {}

    // The stage threads are stopped and joined before the stages, the DNS stage and the output
    // they use go; the progress redraw falls back to the reader first.
    ~log_processing_run() {
        if (!pipeline_) return;
        // Joined first: reset() clears pipeline_ before the pipeline's own destructor joins the
        // progress thread, which still reads through it.
        pipeline_->stop();
        set_progress_thread(g_, nullptr);
        pipeline_.reset();
        set_collected_entries_clock(t_, nullptr);
    }
    log_processing_run(const log_processing_run&) = delete;
    log_processing_run& operator=(const log_processing_run&) = delete;

    log_processing_totals run() {
        check_and_open();
        RETURN_IF_ERROR(t_, totals_);
        start_threads();
        RETURN_IF_ERROR(t_, totals_);
        read();
        RETURN_IF_ERROR(t_, totals_);
        drain_and_consolidate();
        RETURN_IF_ERROR(t_, totals_);
        write_and_report();
        RETURN_IF_ERROR(t_, totals_);
        return totals_;
    }

private:
    // Configuration errors are raised before anything is made or read; then the output, the
    // source and the tables the stages read are opened.
    void check_and_open() {
        check_fields(t_);
        RETURN_IF_ERROR(t_);
        if (mode_.update && plan_.write_database_config && !plan_.filter_only) {
            check_seen_data_for_update(t_);
            RETURN_IF_ERROR(t_);
        }
        backend_.create_database_groups(t_);
        RETURN_IF_ERROR(t_);
        if (plan_.write_database_config) {
            backend_.write_database_config(t_);
            RETURN_IF_ERROR(t_);
        }
        if (plan_.prepare_fields) {
            check_visitor_fields(t_);
            RETURN_IF_ERROR(t_);
        }
        if (plan_.summarize) {
            const size_t fields = static_cast<size_t>(num_database_fields(g_));
            mode_.summary->max_depth.assign(fields, 0);
            mode_.summary->deepest_value.assign(fields, sstring());
        }
        if (!c_->count_hits && !c_->count_page_views && !c_->count_bandwidth && !c_->count_visitors) {
            RAISE(t_, "{ERROR_NOT_COUNTING_ANYTHING}");
            return;
        }
        if (plan_.filter_only) {
            open_accepted_output(t_, accepted_output_);
            RETURN_IF_ERROR(t_);
        }
        record_start_times();
        if (!c_->global_date_regular_expression.empty() &&
            !global_date_.compile(t_, c_->global_date_regular_expression.text(), false)) {
            RAISE(t_, "{ERROR_COMPILING_REGEXP}", c_->global_date_regular_expression);
            return;
        }
        sources_task(t_).ip_address_text = sstring(expand_markup(t_, "{IP_ADDRESS}"));
        RETURN_IF_ERROR(t_);
        if (plan_.keep_ip_cache) {
            load_ip_number_cache(t_);
            RETURN_IF_ERROR(t_);
        }
        reader_ = backend_.make_reader(t_, mode_.update);
        RETURN_IF_ERROR(t_);
        // What was read, for the run's record (the last operation and the task log's RESULT line).
        g_->logproc->log_source_description = log_sources_description(t_);
        RETURN_IF_ERROR(t_);
        if (plan_.add_404_item && has_page_field(t_)) {
            backend_.add_404_item(t_);
            RETURN_IF_ERROR(t_);
        }
    }

    void record_start_times() {
        if (g_->database) {
            file_status status;
            const sstring path = get_vorivirezirevav_dir() + "Configs/" + c_->config_name;
            g_->database->config_update_time = get_file_status(path.text(), status) == 0 ? status.modified : 0;
        }
        set_processing_start_time(g_, current_time_seconds());
        g_->logproc->processing_start_time = current_time_seconds();
    }

    pipeline_settings settings() const {
        pipeline_settings settings;
        settings.threaded = plan_.threaded;
        const pipeline_thread_counts threads = pipeline_threads(c_);
        settings.parse_threads = threads.parse;
        settings.filter_threads = threads.filter;
        settings.feeding_threads = threads.feeding;
        settings.whole_entries = threads.whole_entries;
        if (plan_.threaded && plan_.in_log_order) {
            // One thread takes every line through every stage, in the order the reader read them.
            settings.whole_entries = true;
            settings.parse_threads = 1;
        }
        settings.pool_size = plan_.detect_format ? 1 : std::max(1, c_->log_entry_pool_size);
        settings.grow_pool = c_->parse_only_with_filters;
        settings.look_up_hosts = plan_.look_up_hosts;
        settings.keep_hits = c_->count_hits || c_->count_bandwidth;
        settings.filter_at_add = c_->look_up_ip_numbers_before_filtering;
        return settings;
    }

    // Makes the stages and the pipeline and, threaded, starts the stage threads and the
    // consolidating, DNS and progress threads beside them.
    void start_threads() {
        g_->logproc->current_log_date = sstring();
        stages_ = std::make_unique<driver_stages>(backend_, mode_, plan_.filter_only ? &accepted_output_ : nullptr);
        if (plan_.look_up_hosts) make_dns_stage();
        // The collected entries' stamps read the pipeline's count until its threads have ended.
        pipeline_ = std::make_unique<log_pipeline<pipeline_entry>>(t_, *stages_, settings());
        set_collected_entries_clock(t_, &pipeline_->entries_processed);
        if (dns_)
            dns_->set_resume([this](thread_struct* rt, pipeline_entry& entry, filter_outcome result) {
                pipeline_->resume(rt, entry, result);
            });
        // Every filter is resolved (fields added, expressions compiled) before a thread can run one.
        prepare_log_filters(t_);
        RETURN_IF_ERROR(t_);
        if (plan_.threaded) {
            load_derived_field_tables(t_);
            RETURN_IF_ERROR(t_);
        }
        pipeline_->start();
        RETURN_IF_ERROR(t_);
        if (!plan_.threaded) return;
        if (plan_.consolidate)
            for (int32_t i = 0; i < pipeline_threads(c_).consolidating; ++i)
                if (!pipeline_->start_thread("consolidating", [this](thread_struct* ct) { consolidating_thread(ct); }))
                    return TRACE_ERROR(t_);
        if (dns_ && !pipeline_->start_thread("DNS lookup", [this](thread_struct* dt) { dns_thread(dt); }))
            return TRACE_ERROR(t_);
        if (!pipeline_->start_thread("progress", [this](thread_struct* pt) { progress_thread(pt); }))
            return TRACE_ERROR(t_);
    }

    void make_dns_stage() {
        for (auto* counter : {&counters_.dns_attempted, &counters_.dns_succeeded_network, &counters_.dns_succeeded_cache,
                              &counters_.dns_failed, &counters_.dns_timed_out})
            counter->store(0);
        dns_stage::hooks hooks;
        hooks.host = [this](thread_struct* ht, pipeline_entry& entry) { return backend_.host_value(ht, entry); };
        hooks.set_host = [this](thread_struct* ht, pipeline_entry& entry, const char* host) {
            backend_.set_host_value(ht, entry, host);
        };
        dns_ = std::make_unique<dns_stage>(t_, std::move(hooks), plan_.threaded, counters_);
        stages_->dns = dns_.get();
    }

    void consolidating_thread(thread_struct* ct) {
        while (!pipeline_->wait_for_stop(std::chrono::milliseconds(0))) {
            const bool merged = backend_.consolidate_step(ct);
            if (ct->error_flag) return;
            if (!merged && pipeline_->wait_for_stop(std::chrono::milliseconds(200))) return;
        }
    }

    void dns_thread(thread_struct* dt) {
        while (!pipeline_->wait_for_stop(std::chrono::milliseconds(0))) {
            dns_->step(dt, 200);
            if (dt->error_flag) return;
        }
    }

    void progress_thread(thread_struct* pt) {
        set_progress_thread(g_, pt);
        int64_t last = 0;
        do {
            const int64_t now = current_time_seconds();
            if (now - last < c_->progress_page_interval) continue;
            publish_counts();
            update_progress(pt, static_cast<double>(counters_.bytes_processed.load()) * 0.001);
            if (pt->error_flag) return;
            last = now;
        } while (!pipeline_->wait_for_stop(std::chrono::milliseconds(1000)));
    }

    void publish_counts() {
        counters_.entries_processed.store(pipeline_->entries_processed.load(), std::memory_order_relaxed);
        counters_.entries_accepted.store(pipeline_->entries_accepted.load(), std::memory_order_relaxed);
    }

    // Reads the whole source, line by line, into the pipeline (or the format detection).
    void read() {
        if (plan_.prepare_fields) {
            show_reading();
            RETURN_IF_ERROR(t_);
        }
        reader_->open();
        RETURN_IF_ERROR(t_);
        log_reader_result reading;
        read_log_lines(t_, reader_calls(), plan_.detect_format, plan_.empty_read_allowed, reading);
        RETURN_IF_ERROR(t_);
        totals_.lines = reading.lines;
        totals_.bytes_read = reading.bytes_read;
        reader_->close();
        RETURN_IF_ERROR(t_);
        reader_.reset();
    }

    void show_reading() {
        if (debug_stream(t_, OUTPUT_LOG_READING)) {
            const sstring message = reader_->reading_message();
            RETURN_IF_ERROR(t_);
            debug_output(t_, OUTPUT_LOG_READING, std::string(message.view()) + "\n");
        }
        const sstring label = reader_->progress_label();
        RETURN_IF_ERROR(t_);
        const double total = reader_->total_bytes();
        RETURN_IF_ERROR(t_);
        set_progress_status(t_, label.text(), total > 0 ? total * 0.001 : 0);
    }

    log_reader_calls reader_calls() {
        log_reader_calls calls;
        calls.read = [this](char* buffer, int64_t count) { return reader_->read(buffer, count); };
        calls.process = [this](std::string_view line) { return process_line(line); };
        calls.drain = [this] { return pipeline_->wait_idle(); };
        calls.header = [this](log_header_kind kind, std::string_view line) { backend_.apply_header(t_, kind, line); };
        calls.date_line = [this](std::string_view date) { g_->logproc->current_log_date = sstring(date); };
        if (global_date_.compiled())
            calls.global_date = [this](std::string_view line) {
                return global_date_.matches(t_, std::string(line).c_str(), &g_->logproc->current_log_date);
            };
        calls.entries_accepted = [this] { return pipeline_->entries_accepted.load(); };
        if (plan_.prepare_fields) calls.progress = [this](int64_t bytes) { progress(bytes); };
        return calls;
    }

    bool process_line(std::string_view line) {
        if (plan_.detect_format) {
            // The setup wizard's detection: each of the first lines is offered to every format.
            if (g_->logproc->matching_log_formats) autodetect_log_format(t_, std::string(line).c_str());
            return !t_->error_flag;
        }
        if (!pipeline_->submit(line)) return false;
        age_collected_entries(t_, pipeline_->entries_processed.load(std::memory_order_relaxed));
        return !t_->error_flag;
    }

    // Unthreaded, the reader publishes the counts and merges between reads itself.
    void progress(int64_t bytes) {
        counters_.bytes_processed.store(bytes, std::memory_order_relaxed);
        if (!plan_.threaded) {
            publish_counts();
            if (plan_.consolidate) backend_.consolidate_step(t_);
            RETURN_IF_ERROR(t_);
        }
        update_progress(t_, static_cast<double>(bytes) * 0.001);
    }

    // Every entry handed on is finished and the stage threads are stopped; a build then writes
    // what it merged.
    void drain_and_consolidate() {
        backend_.end_filter_helpers(t_);
        RETURN_IF_ERROR(t_);
        if (!plan_.drain_before_stop) {
            pipeline_->wait_idle();
            pipeline_->stop();
            RETURN_IF_ERROR(t_);
            return;
        }
        if (plan_.threaded || dns_) {
            pipeline_->wait_idle();
            RETURN_IF_ERROR(t_);
        }
        if (plan_.threaded && plan_.consolidate) {
            backend_.prepare_consolidation(t_);
            RETURN_IF_ERROR(t_);
        }
        pipeline_->stop();
        RETURN_IF_ERROR(t_);
        if (plan_.write_database) {
            close_country_database(t_);
            // Threaded, the final pass merges on the processors the pipeline's threads have left.
            backend_.write_database_files(t_, plan_.threaded ? pipeline_threads(c_).final_merging : 1);
            RETURN_IF_ERROR(t_);
            backend_.write_item_tables(t_);
            RETURN_IF_ERROR(t_);
        }
    }

    // The run's totals, then what a run that accepted entries keeps (seen data, the IP-number
    // cache, the scan summary, the filter-only output), or the failure of one that accepted none.
    void write_and_report() {
        totals_.entries_processed = pipeline_->entries_processed.load();
        totals_.entries_accepted = pipeline_->entries_accepted.load();
        publish_counts();
        g_->logproc->log_entries_processed = totals_.entries_processed;
        if (plan_.detect_format) return;
        finish_progress(t_);
        if (totals_.entries_accepted == 0 && !plan_.nothing_accepted_allowed) {
            show_no_valid_entries_page_or_raise(t_, totals_, stages_->rejections);
            return;
        }
        if (plan_.summarize) {
            mode_.summary->entries_processed = totals_.entries_processed;
            mode_.summary->entries_accepted = totals_.entries_accepted;
            mode_.summary->bytes_read = static_cast<double>(totals_.bytes_read);
        } else {
            if (plan_.keep_ip_cache) {
                save_ip_number_cache(t_);
                RETURN_IF_ERROR(t_);
            }
            backend_.write_seen_data(t_);
            RETURN_IF_ERROR(t_);
        }
        if (plan_.filter_only) {
            const int error = accepted_output_.close();
            if (error) RAISE(t_, "{ERROR_WRITE_FILE}", c_->write_accepted_entries_to_log, system_error_text(error));
        }
    }

    thread_struct* const t_;
    config_struct* const c_;
    globals_struct* const g_;
    log_processing_backend& backend_;
    const log_processing_mode& mode_;
    const run_plan plan_;
    progress_counters& counters_;
    log_processing_totals totals_;

    // Declared in the order they are needed; the destructor ends the pipeline first.
    os_file accepted_output_;
    compiled_regex global_date_;
    std::unique_ptr<log_data_reader> reader_;
    std::unique_ptr<driver_stages> stages_;
    std::unique_ptr<dns_stage> dns_;
    std::unique_ptr<log_pipeline<pipeline_entry>> pipeline_;
};

}  // namespace

log_processing_totals run_log_processing(thread_struct* t, log_processing_backend& backend,
                                         const log_processing_mode& mode) {
    // The standard containers of the stages report memory running out by throwing: it ends the
    // run as the same error as any other allocation, once the run's threads are stopped.
    try {
        log_processing_run run(t, backend, mode);
        return run.run();
    } catch (const std::bad_alloc&) {
        raise_out_of_memory(t, "reading the log");
        return log_processing_totals{};
    }
}
