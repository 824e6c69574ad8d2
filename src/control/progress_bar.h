// Progress of a long task (database builds and updates, expiry, report generation, log scans):
// the status text and amount done kept in the task state, the refreshing progress page written
// as the task's Result file, the console bar, status requests, cancelling and the CPU throttle.
// The task's answer for the web server is written as the task file "Result-out" and moved to
// "Result", so the reader never sees half an answer.
//
// How a long action reports (the log-reading pipeline among them):
//
//     set_progress_status(t, status_token_text, total_bytes);   // once per phase
//     RETURN_IF_ERROR(t);
//     for (...) {
//         progress_counters_of(t->globals).entries_processed.fetch_add(1, std::memory_order_relaxed);
//         update_progress(t, bytes_done);      // cheap: call it as often as you like
//         RETURN_IF_ERROR(t);                  // a cancel arrives here (see update_progress)
//     }
//     finish_progress(t);
#pragma once
#include <atomic>
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;
struct globals_struct;

// Counters that the log-reading code keeps for the progress page; any thread may bump them
// (relaxed atomics, no lock).
struct progress_counters {
    std::atomic<int64_t> entries_processed{0}, entries_accepted{0};
    std::atomic<int64_t> bytes_processed{0};
    std::atomic<int64_t> dns_attempted{0}, dns_succeeded_network{0}, dns_succeeded_cache{0}, dns_failed{0},
        dns_timed_out{0};
};

// Set once this process has sent its task's result; the request child then sends nothing more.
extern std::atomic<bool> task_result_sent;
// Set when this process's task was cancelled through its Cancel file: the process then ends with
// exit code 0 and no error report.
extern std::atomic<bool> task_cancelled;
// At the end of a cancelled task's process: its task files go. The Cancel request answered the
// browser with a page of its own, so nobody asks for this task's answer any more.
void forget_cancelled_task(thread_struct* t);
// The number after the prefix in names like "__ipc_N", "__id_N" and "cancel_id_N": digits only,
// at most 2147483647; -1 when there is none.
int64_t number_after(const sstring& value, const char* prefix);

// Starts a phase: the status text (a token text, expanded when shown) becomes the task's status
// and is written to its "Status" file, the total becomes the given total (any unit; 0 = unknown)
// and the amount done 0. A failed Status write is raised. Call it from one thread at a time.
void set_progress_status(thread_struct* t, const char* text, double total);
// The sub-status line under the status text (empty hides it). Any thread; cheap.
void set_progress_sub_status(thread_struct* t, const char* text);

// Records the amount done (-1 leaves it unchanged) and redraws the page or console line when
// `progress_page_interval` seconds have passed since the last redraw. Any thread of the task may
// call it, as often as it likes: between redraws it costs one clock read and a few atomic
// operations (no lock, no allocation, no file). With `max_cpu_usage_percent` below 100 the
// calling thread sleeps in proportion to the time it worked since its previous call.
// When a progress thread is set (set_progress_thread), only that thread redraws.
// A redraw that finds the task's Cancel file writes the cancelled page as the task's result and
// raises the quiet "No error -- exit" on the context: the caller unwinds as from any error (so
// locks are released and files closed) and the process ends with exit code 0.
void update_progress(thread_struct* t, double done = -1);
// Draws the final console line with the amount done equal to the total; nothing for
// `generate_html_files` or when the task answers a web request.
void finish_progress(thread_struct* t);

// For the log-reading pipeline: with threaded log reading, only this context redraws (nullptr
// goes back to "whichever thread calls update_progress").
void set_progress_thread(globals_struct* g, thread_struct* progress_thread);
// Whether the task is generating a view page (its progress page then shows no reading details).
// Set by the generating thread; any thread may ask.
void set_view_page_in_progress(globals_struct* g, bool in_progress);
bool view_page_in_progress(const globals_struct* g);
// The task's counters (see progress_counters).
progress_counters& progress_counters_of(globals_struct* g);
// The processing start time that elapsed times are counted from (seconds since 1970); the
// log-reading and expiry code set it when they start.
void set_processing_start_time(globals_struct* g, int64_t seconds);

// Draws the progress page of the task state (written as the task's Result) and, on the console,
// the progress line. Consumes the task's ConfigUpdate and Cancel files first (see update_progress).
void progress_page(thread_struct* t, globals_struct* g, double done);

// Writes the answer: with head, the context's response header lines, "Content-length: " and the
// text's length, an empty line, then the text. Marks the result as sent in the process and the
// task state.
void send_task_result_text(thread_struct* t, const char* text, bool with_head);
void send_task_result(thread_struct* t, const char* text);

// Answers a request whose `show_configuration_status` is set: "__ipc_N" answers task N's latest
// result (only to the session that started it), "__id_N" the stored status page of a task state
// of this process, a configuration name its running task's page. True when the answer was sent
// (the caller then ends the run); false when the ordinary page dispatch should go on.
bool handle_progress_request(thread_struct* t);
// Asks task n to stop (its Cancel file) and shows "Operation Cancelled" once the task took it at
// a redraw; a task that ended first without taking it had finished, and the page says so
// ("{TASK_FINISHED_BEFORE_CANCEL}"). Ends the run with "No error -- exit". Only the session that started the task may cancel it; anyone else gets
// "{ERROR_TASK_NOT_YOURS}".
void cancel_task(thread_struct* t, int32_t task_number);

// The task state that a number names in "scs+__id_N" status queries (null when it is gone).
globals_struct* task_state_by_status_id(int64_t id);
// True when the request carries the session cookie of the web request that started task n (the
// first progress page sets it); tasks started elsewhere belong to no web session.
bool request_owns_task(thread_struct* t, int32_t task_number);

// The page a status query gets for a task whose page is gone (or is not the asker's).
sstring progress_page_not_found(thread_struct* t);
// A stored task answer without its head: the page after the blank line that follows the
// "Content-length: " line; the whole text when it has no such head.
sstring task_result_body(const sstring& result);

// The console progress line (without the leading "\r"), 79 characters or more; exposed for tests.
// Times are seconds; memory and buffer bytes are shown as byte sizes.
struct progress_line_values {
    const char* status;
    double done, total;
    int64_t entries, elapsed_seconds, remaining_seconds;
    double memory_bytes, buffer_bytes;
};
sstring build_progress_line(thread_struct* t, const progress_line_values& values);
