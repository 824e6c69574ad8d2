// The shared state of one task (one configuration worked on by one process): what every
// thread of the task reaches through its context. Per-thread state stays in thread_struct,
// settings in config_struct.
//
// Threads: every thread of the task reads this record. What they change while several run is
// guarded where it is declared: worker_contexts by worker_context_lock; error_handover (and the
// receiver's flag) by handover_mutex; the language variables and module by
// language_variable_lock; and, in the master task state, status_pages by status_page_lock and
// resident_configurations by resident_configuration_lock; in_use and emergency_reserve are
// atomics. error_receiver is set before the workers start and cleared after they end.
// Everything else (request values, configuration reading, page and run output, web-server
// flags, derived field settings, a run's flags) is written by the thread that runs the task
// while no other thread of the task runs, and only read by the others. Each subsystem's block
// says the same for its own fields (the SearchEngines, Spiders and Worms tables, for one, are
// log processing's, each under its own lock).
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/locked_mutex.h"
#include "core/sstring.h"
#include "core/state_block.h"
#include "platform/files.h"
#include "platform/threads.h"

struct thread_struct;
struct config_struct;
struct globals_struct;
struct database_state;
class page_buffer;
class os_file;
struct language_module;
struct page_descriptor;
struct scheduled_action;
struct progress_state;
struct progress_state_deleter {
    void operator()(progress_state* state) const;  // control/progress_bar.cpp
};
// A task state's progress state and database state are made and freed by their own areas, as
// its state blocks are (control/progress_bar.cpp, database/database_state.cpp).
progress_state* make_progress_state();
void init_database_state(globals_struct* globals);
// Frees the task's database state when this task made it (one taken over stays with its maker).
void release_database_state(globals_struct* globals);

inline constexpr int special_field_count = 17;
inline constexpr int field_type_code_count = 30;  // config/derived_fields.h numbers them

struct globals_struct {
    // Builds every member and registers the task state in globals_registry.
    explicit globals_struct(config_struct* config);
    ~globals_struct();
    globals_struct(const globals_struct&) = delete;
    globals_struct& operator=(const globals_struct&) = delete;

    // Links and task identity.
    config_struct* config;                    // not owned
    database_state* database = nullptr;       // owned once the database exists
    std::unique_ptr<progress_state, progress_state_deleter> progress;  // control/progress_state.h
    // Each subsystem's own state; a new field of a subsystem goes into its block.
    state_block<control_state> control;            // control/control_state.h
    state_block<logproc_state> logproc;            // logproc/logproc_state.h
    state_block<webui_state> webui;                // webui/webui_state.h
    state_block<report_pages_state> report_pages;  // report_pages/report_pages_state.h
    state_block<report_parts_state> report_parts;  // report_parts/report_parts_state.h
    state_block<server_state> server;              // control/server_state.h
    state_block<sources_state> sources;            // sources/sources_state.h
    // The database's buffer settings as copied from the options (config/post_config.h), for
    // the database state to take.
    struct {
        int32_t access_chunk_size = 0, segment_count = 0, read_cache_size = 0;
        double write_buffer_size = 0, session_memory_limit = 0, disk_write_buffer_size = 0;
    } database_buffers;
    // Files replaced under this directory tree are not flushed one by one but by one sync of
    // the tree before it is put in use (core/utilities.h: deferred_sync_scope). Under its lock.
    struct {
        std::mutex lock;
        std::string tree;  // ends in '/'; empty: every replaced file is flushed as it is written
        background_flush flusher;  // of what is written before the tree's last files (not under the lock)
    } deferred_syncs;
    std::vector<thread_struct*> worker_contexts;  // under worker_context_lock
    thread_struct* error_receiver = nullptr;
    std::mutex handover_mutex;  // guards error_handover (the first failing worker's error wins)
    // A failing worker's error for the receiver: its message, its trace and where it started.
    struct handed_over_error {
        sstring message, trace, origin_file;
        int32_t origin_line = 0;
    } error_handover;
    std::atomic<void*> emergency_reserve{nullptr};  // master task state only
    std::vector<globals_struct*> resident_configurations;
    std::atomic<bool> in_use{true};
    sstring program_name;
    // Asked for with the word "debug"; opened in the data directory once that is known.
    bool debugging = false;
    const char* debug_log_name = "VantrelDebug.txt";
    std::unique_ptr<debug_log_file> debug_log;
    bool initialized = false;                 // init_program has run on this task state
    bool data_directory_located = false;      // master task state: the search has settled
    bool data_directory_read_only = false;    // the writability probe failed
    sstring url_name;                         // the program's name in URLs, fixed on first use
    int64_t last_cleanup_time = 0;            // activity_time of the last temporary-file clean-up; 0 = never
    // The scheduler's actions (control/scheduling.h), master task state only; none until read.
    std::shared_ptr<std::vector<std::shared_ptr<scheduled_action>>> scheduled_action_list;
    int32_t last_tick_time[5] = {};           // year, month, day, hour, minute last examined

    // Locks of the task.
    locked_mutex worker_context_lock, resident_configuration_lock;
    locked_mutex language_variable_lock, status_page_lock;
    std::unique_ptr<std::map<globals_struct*, std::unique_ptr<page_buffer>>> status_pages;  // made on first use

    // The task's own language variables (PARAM1.. among them), names upper case; they hide the
    // shared ones of the language module. Under language_variable_lock.
    std::map<sstring, sstring> language_variables;
    // Those of the task's own variables whose values are the program's markup (expanded when
    // shown); every other one is shown as it stands. Under language_variable_lock.
    std::set<sstring> markup_language_variables;
    // The language module in use (shared with the other tasks of the same language). Under
    // language_variable_lock.
    std::shared_ptr<language_module> language;
    // Counts the changes of what a text's expansion can read from the language variables: the
    // task's own variables, the thread's PARAM1.., the module in use. Results worked out from
    // them stay good while it stands still.
    std::atomic<uint64_t> language_generation{0};

    std::vector<sstring> arguments;  // the process's arguments, the program name first

    // Configuration reading (read_config_file.h, read_command_line_config.h).
    std::map<sstring, sstring> not_supported;  // features a log format says it lacks (word -> "true")
    // The log format read last is detected only where no other format fits ("$detection_fallback").
    bool detection_fallback = false;
    std::vector<sstring>* detail_level_collector = nullptr;  // only while log formats are scanned

    // Page and run output.
    std::ostream* run_output = nullptr;       // standard output until a run opens its file
    std::unique_ptr<std::ostream> run_output_file;  // the run's output file (open_output_stream)
    bool page_started = false;
    page_buffer* current_page_buffer = nullptr;
    page_buffer* task_page_buffer = nullptr;
    page_buffer* finished_view_page = nullptr;
    page_buffer* mailed_pictures = nullptr;

    // Web server.
    bool web_server_mode = false;
    bool server_paths = false;
    int32_t web_server_port = 0;
    bool cgi_mode = false;
    bool interactive = true;

    // Derived field settings.
    int32_t special_field_indices[special_field_count];
    bool sessions_available = false;
    // The log processing builds the date/time value from the date and time fields.
    bool date_time_computed = false;
    // The host name the server answers to: the `server_hostname` option, else this machine's
    // address (config/derived_settings.h).
    sstring server_host_name{"(uncomputed)"};
    int32_t field_type_codes[field_type_code_count];
    sstring temporary_config_path;

    // One run of a configuration (control/run.h) and its view output (control/view_output.h).
    bool database_build = false;           // this run must build or update the database
    bool progress_page_written = false;
    bool result_sent = false;              // a page was finished or sent as the task's result
    std::shared_ptr<page_buffer> finished_view_page_owner;  // keeps finished_view_page alive

    void reset_special_field_indices();
    void reset_field_type_codes();
};

// The latest status page of each task, kept in the master context's task state (the holder) and
// read by the web server's status queries. Under the holder's status-page lock; the map owns the
// pages, and a task state's page goes when the task state does.
void store_status_page_buffer(thread_struct* t, globals_struct* holder, globals_struct* key,
                              std::unique_ptr<page_buffer> buffer);
// A copy of the page stored under the key and its content type; false when none is stored.
bool copy_status_page_buffer(thread_struct* t, globals_struct* holder, globals_struct* key, sstring& text,
                             sstring& content_type);

bool globals_in_use(globals_struct* g);
void set_globals_in_use(globals_struct* g, bool in_use);
// True while the task state is alive (it is in globals_registry).
// Seam: tests check a task state's lifetime.
bool globals_registered(globals_struct* g);
