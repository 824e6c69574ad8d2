// Progress of a long task: phases, the throttled redraw, the progress page and console line, the
// task's Result file, status requests and cancelling.
#include "control/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "config/read_config_file.h"
#include "config/resident_configs.h"
#include "control/control_state.h"
#include "control/progress_state.h"
#include "control/server_util.h"
#include "core/constant_time.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/task_files.h"
#include "core/text_formats.h"
#include "core/utilities.h"
#include "database/services.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "report_pages/services.h"
#include "report_parts/services.h"
#include "webui/services.h"

// Process-wide mark, set in write_task_result once the Result file stands under its final name.
std::atomic<bool> task_result_sent{false};
// Set by end_cancelled. The process entry reads it after the run has unwound, to drop the
// quiet-exit error and have forget_cancelled_task remove the task's files.
std::atomic<bool> task_cancelled{false};

// Declared ahead of its definition because handle_progress_request draws the page of another task
// state.
void draw_progress_page(thread_struct* t, globals_struct* g, double done, std::string* copy);

namespace {

// Ids start at 1, so handle_progress_request can treat 0 and the -1 of a malformed number as
// naming no task state.
std::atomic<int64_t> next_status_id{1};

// The progress state must exist: the pointer is followed without a test. Code that walks the
// registry, such as task_state_by_status_id, tests it first.
progress_state& state_of(globals_struct* g) { return *g->progress; }

// Starts the run's clock and the first phase at the first progress call, whichever it is: report
// code may update or finish before any phase was set, and times would then count from the epoch.
void start_clock_once(progress_state& state, int64_t now) {
    // Zero means the clock is not set. This cheap test answers nearly all calls once the clock
    // runs; the exchange below settles a race between first callers.
    if (state.processing_start_time.load(std::memory_order_relaxed) != 0) return;
    int64_t unset = 0;
    // One thread wins this exchange and goes on to the other two times; a loser leaves them to the
    // winner. A failed exchange overwrites `unset` with the value found, so it is put back to 0
    // before it is used again.
    if (!state.processing_start_time.compare_exchange_strong(unset, now)) return;
    unset = 0;
    state.phase_start_time.compare_exchange_strong(unset, now);
    unset = 0;
    // Counting the start as a redraw holds back the first page for a full progress interval: with
    // an interval of 5 and a start at second 1000, update_progress draws nothing before 1005.
    state.last_redraw_time.compare_exchange_strong(unset, now);
}

// The number whose files this task uses: the context's, else the master context's when it works
// on the same task (worker threads are made without one).
int32_t task_number_of(thread_struct* t) {
    // A result of 0 means that the task has no files; callers test for a number above 0 before
    // they read, write or delete any.
    if (t->task_number > 0) return t->task_number;
    thread_struct* master = master_context.load();
    // Comparing the task states keeps a context that works on something else from writing into the
    // master's task files.
    if (master && master->globals == t->globals) return master->task_number;
    return 0;
}

// The text is copied under the lock and returned by value, so callers expand it or write it to a
// file without holding the lock.
sstring status_text_of(progress_state& state) {
    std::lock_guard<std::mutex> hold(state.text_lock);
    return state.status_text;
}

// False comes back only after an error. A run without a task number has no file to write and
// counts as success.
bool write_status_file(thread_struct* t, progress_state& state) {
    const int32_t task = task_number_of(t);
    if (task <= 0) return true;
    put_ipc_file_str(t, task_file_prefix(task) + "Status", status_text_of(state));
    RETURN_IF_ERROR(t, false);
    return true;
}

// "hh:mm:ss", each part of one digit with a leading "0".
std::string clock_text(int64_t seconds) {
    // A negative time shows as zero. Hours are not wrapped into days: 3725 gives "01:02:05" and
    // 360000 gives "100:00:00".
    if (seconds < 0) seconds = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// The parts are plain numbers without a leading zero: 3725 with the suffix ELAPSED sets
// HOURS_ELAPSED to 1, MINUTES_ELAPSED to 2 and SECONDS_ELAPSED to 5. The next call with the same
// suffix overwrites them, so a text using them must be expanded before that.
void set_time_variables(thread_struct* t, const char* suffix, int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::string s(suffix);
    set_language_variable(t, ("HOURS_" + s).c_str(), std::to_string(seconds / 3600).c_str());
    set_language_variable(t, ("MINUTES_" + s).c_str(), std::to_string(seconds / 60 % 60).c_str());
    set_language_variable(t, ("SECONDS_" + s).c_str(), std::to_string(seconds % 60).c_str());
}

// One reading of the running counters. The rows of a page and the sample kept for the next page
// use the same numbers, although workers go on counting meanwhile.
struct counters_view {
    int64_t entries, bytes, accepted;
};

// A text of the language module, expanded; page text is assembled from these pieces so that no
// outside text (configuration names, URLs) is ever read as markup.
std::string shown(thread_struct* t, const char* markup) {
    const char* text = expand_markup(t, markup);
    // A null text becomes an empty one, so callers can join several pieces and check the error
    // flag once afterwards.
    return text ? text : "";
}

sstring byte_size(thread_struct* t, double bytes) {
    return format_number(t, bytes, number_format::bytes | number_format::short_units);
}
sstring count_text(thread_struct* t, double n) { return format_number(t, n, number_format::count); }

// A row of the details table: the label expanded, the value, the row closed.
void detail_row(thread_struct* t, std::string& page, const char* label, const sstring& value,
                bool blank_before_colon = true) {
    page += "<tr><td>";
    page += shown(t, label);
    page += blank_before_colon ? ": </td><td>" : ":</td><td>";
    // The value goes into the page as it is. A caller with outside text, such as a configuration
    // name, must escape it first.
    page += value.view();
    page += "</td></tr>\n";
}

void speed_row(thread_struct* t, std::string& page, const char* label, double entries, double bytes, double seconds) {
    // In the first second no time has passed yet; counting it as one second avoids a division by
    // zero, so 5000 entries after 0 seconds show as 5000 per second.
    if (seconds <= 0) seconds = 1;
    set_language_variable(t, "ENTRIES_PER_SECOND", count_text(t, std::floor(entries / seconds)).text());
    set_language_variable(t, "BYTES_PER_SECOND", byte_size(t, bytes / seconds).text());
    // The variables set above are expanded into the row at once, which lets the next speed row
    // reuse the same two names.
    detail_row(t, page, label, sstring(expand_markup(t, " {ENTRIES_BYTES_PER_SECOND_VALUE}")));
}

bool action_is(const config_struct* c, const char* action) { return c->configuration_mode == action; }

// The database's memory in use, and the buffer-file bytes of the task's workers.
double memory_in_use(thread_struct* t, globals_struct* g) {
    // Without a database there is nothing to ask, and the console line shows zero memory.
    if (!g->database) return 0;
    return database_memory_in_use(t);
}
double buffer_file_bytes(globals_struct* g) {
    // The lock is held for the whole walk, because the list of worker contexts is shared with
    // other threads.
    scoped_lock hold(nullptr, g->worker_context_lock);
    double sum = 0;
    for (thread_struct* worker : g->worker_contexts) sum += worker->buffer_bytes;
    return sum;
}

// The task number is part of the name, so one browser can hold the tokens of several tasks side by
// side. claim_task_session and request_owns_task both build the name here and must agree on it.
sstring session_cookie_name(int32_t task) { return sstring("vantrel_task_") + std::to_string(task).c_str(); }

// The console line: "\r" and the progress line, as one block on the always-shown status output.
void draw_console_line(thread_struct* t, const progress_line_values& values) {
    std::ostream* out = debug_stream(t, OUTPUT_STATUS);
    if (!out) return;
    const sstring line = build_progress_line(t, values);
    if (t->config->output_type_mask & OUTPUT_TIMESTAMP)
        *out << '[' << format_local_time(current_time_seconds(), "%d/%b/%Y %H:%M:%S") << "]: ";
    *out << line.view() << '\0';
    if (t->config->output_type_mask & OUTPUT_TIMESTAMP)
        *out << '[' << format_local_time(current_time_seconds(), "%d/%b/%Y %H:%M:%S") << "]: ";
    *out << '\r' << '\0';
    // The output ends in a carriage return and not a line feed, so the next line overwrites this
    // one; the flush makes it visible now.
    out->flush();
}

// Applies the task's ConfigUpdate file. Only the details switch may change while a task runs:
// anything else in the file is ignored.
void apply_config_update(thread_struct* t, const sstring& prefix) {
    const sstring name = prefix + "ConfigUpdate";
    if (!ipc_file_exists_str(t, name)) return;
    sstring text = read_ipc_file_str(t, name);
    // The file is removed before its text is judged, so an update is taken once and an unknown
    // text does not come back at the next redraw.
    delete_ipc_file_str(t, name);
    RETURN_IF_ERROR(t);
    while (text.ends_with_char('\n') || text.ends_with_char('\r')) text = text.substr(0, text.length() - 1);
    // These are the two texts handle_progress_request can write for the details link, compared
    // after the line feed of the task-file writer has been taken off.
    if (text != "sapi t" && text != "sapi f") return;
    apply_internal_words(t, {{"sapi", text == "sapi t" ? "t" : "f"}}, "(progress page update)");
    RETURN_IF_ERROR(t);
}

// The tag of a built-in picture of the progress page, written into the picture directory when
// missing. A picture that cannot be written does not stop the task: its tag stays, unloaded.
sstring progress_picture_tag(thread_struct* t, const char* name, int32_t width, int32_t height) {
    // With no picture directory the tag is asked for with the same last argument as in the retry
    // below, which does not depend on a written file.
    const bool can_write = !report_image_directory(t).empty();
    sstring tag = make_image_tag(t, name, width, height, !can_write);
    if (t->error_flag) {
        // The flag has to go before the second attempt: left set, it would end the drawing at the
        // next error check.
        clear_error(t);
        tag = make_image_tag(t, name, width, height, true);
    }
    return tag;
}

void end_cancelled(thread_struct* t, const sstring& prefix) {
    // Removing the Cancel file is the signal that the task has taken it:
    // task_finished_before_cancel, in the process that asked, waits for it to vanish.
    delete_ipc_file_str(t, prefix + "Cancel");
    // Set before the steps that can fail, so the task's files are removed at the end of the
    // process even when the cancelled page could not be written.
    task_cancelled = true;
    const std::string page =
        "<html><body><br><br><br><br><center>" + shown(t, "{TASK_CANCELLED}") + "</center></body></html>\n";
    RETURN_IF_ERROR(t);
    send_task_result(t, page.c_str());
    RETURN_IF_ERROR(t);
    // A CGI run has no console, so there the page is the whole answer.
    if (!t->globals->cgi_mode) {
        if (std::ostream* out = debug_stream(t, OUTPUT_STATUS)) {
            *out << '\n' << shown(t, "{TASK_CANCELLED}") << '\n' << '\0';
            out->flush();
        }
    }
    // A quiet end: the caller unwinds to the process entry, which ends with exit code 0.
    RAISE(t, no_error_exit_text);
}

// Makes the task's session token (its "Session" file) and returns the Set-Cookie line that hands
// it to the browser that started the task.
sstring claim_task_session(thread_struct* t, int32_t task) {
    unsigned char bytes[16];
    // Without random bytes the task gets no token at all and the error ends the drawing.
    if (!secure_random_bytes(bytes, sizeof bytes)) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "no random numbers for the task's session");
        return sstring();
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // Each byte becomes two hex digits, the high half first: 0xA7 gives "a7", and the 16 bytes
        // give a token of 32 characters.
        token += hex[b >> 4];
        token += hex[b & 0xF];
    }
    // The token is stored before the cookie line is returned, so a browser that received the
    // cookie finds a Session file to match it. If the write fails, no cookie is handed out.
    put_ipc_file_str(t, task_file_prefix(task) + "Session", sstring(std::string_view(token)));
    RETURN_IF_ERROR(t, sstring());
    return sstring("Set-Cookie: ") + session_cookie_name(task) + "=" + token.c_str() + cookie_attributes(t) + "\r\n";
}

// Builds the answer, optionally under a head made of `extra_head`, the request's own response
// lines and the length, and publishes it as the task's Result file.
void write_task_result(thread_struct* t, const sstring& extra_head, const char* text, bool with_head) {
    std::string answer;
    if (with_head) {
        answer.append(extra_head.view());
        answer.append(t->control->request.response_header_lines.view());
        // The length counts up to the first NUL, so the text must not contain one. This header and
        // the blank line after it are also what task_result_body looks for when it separates the
        // page from its head.
        answer += "Content-length: " + std::to_string(std::strlen(text)) + "\r\n\r\n";
    }
    answer += text;
    const sstring prefix = task_file_prefix(task_number_of(t));
    // The task-file writer ends the file with a line feed; the reader takes it off again.
    put_ipc_file_str(t, prefix + "Result-out", sstring(std::string_view(answer)));
    RETURN_IF_ERROR(t);
    // The whole answer is written under another name first and then renamed, so a process that
    // looks for the Result file does not pick up a half-written page.
    rename_ipc_file_str(t, prefix + "Result-out", prefix + "Result");
    RETURN_IF_ERROR(t);
    // The marks are set after the rename has succeeded; an answer that failed to go out does not
    // count as sent.
    task_result_sent = true;
    if (t->globals) t->globals->result_sent = true;
}

void send_page_not_found(thread_struct* t) {
    const sstring page = progress_page_not_found(t);
    RETURN_IF_ERROR(t);
    send_task_result_text(t, page.text(), true);
}

}  // namespace

// The value must be the prefix followed by digits alone: with "__ipc_", the text "__ipc_42" gives
// 42, while "__ipc_", "__ipc_4x" and "__ipc_-1" give -1.
int64_t number_after(const sstring& value, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (!value.starts_with(prefix)) return -1;
    const char* digits = value.text() + n;
    if (*digits < '0' || *digits > '9') return -1;
    int64_t number = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        number = number * 10 + (*p - '0');
        // Testing after each digit keeps the 64-bit number from overflowing on a long text, and
        // lets callers narrow the result to 32 bits: 2147483647 passes and 2147483648 gives -1.
        if (number > 0x7fffffff) return -1;
    }
    return number;
}

// Does nothing unless end_cancelled has marked the process. The process entry calls it after the
// run has returned, when the task draws no further page into these files.
void forget_cancelled_task(thread_struct* t) {
    if (!task_cancelled) return;
    const int32_t task = task_number_of(t);
    if (task > 0) delete_task_files(task);
}

void send_task_result_text(thread_struct* t, const char* text, bool with_head) {
    write_task_result(t, sstring(), text, with_head);
}

void send_task_result(thread_struct* t, const char* text) { send_task_result_text(t, text, true); }

// A request owns a task when its cookie for that task equals the token in the task's Session file.
// A missing number, file or cookie means no.
bool request_owns_task(thread_struct* t, int32_t task_number) {
    if (task_number <= 0) return false;
    const sstring prefix = task_file_prefix(task_number);
    if (!ipc_file_exists_str(t, prefix + "Session")) return false;
    sstring token = read_ipc_file_str(t, prefix + "Session");
    if (t->error_flag) {
        clear_error(t);  // an unreadable token proves nothing: not the asker's
        return false;
    }
    while (token.ends_with_char('\n')) token = token.substr(0, token.length() - 1);
    const auto cookie = t->control->request.request_cookies.find(session_cookie_name(task_number));
    // An empty token is refused outright; otherwise an empty cookie would match an empty Session
    // file.
    if (token.empty() || cookie == t->control->request.request_cookies.end()) return false;
    // The comparison takes the same time wherever the texts differ, so the response time does not
    // show how much of a token was right.
    return equal_in_constant_time(token.view(), cookie->second.view());
}

// Serves three kinds of value: "__ipc_" with a task number, "__id_" with a status id, and
// otherwise the name of a resident configuration. True means the page has been written. False
// comes with an error or quiet exit raised, or, without one, after the settings were switched to
// the overview for the caller to show.
bool handle_progress_request(thread_struct* t) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    const sstring value = c->show_configuration_status;
    if (value.starts_with("__ipc_")) {
        const int64_t task = number_after(value, "__ipc_");
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t, false);
        const sstring prefix = task_file_prefix(task);
        // A malformed number, a task of another browser and a task without a Result file get the
        // same page, so the answer does not tell which of them it was.
        if (task <= 0 || !request_owns_task(t, static_cast<int32_t>(task)) ||
            !ipc_file_exists_str(t, prefix + "Result")) {
            send_page_not_found(t);
            RETURN_IF_ERROR(t, false);
            // The quiet exit is raised as an error so that all callers unwind; the process entry
            // counts it as a success.
            RAISE(t, no_error_exit_text);
            return false;
        }
        const std::vector<sstring>& words = g->control->request.request_words;
        // This is the details link from write_progress_status, "?scs+__ipc_12+sapi+t", whose words
        // stand from index 1 on.
        if (words.size() == 5 && words[3] == "sapi" && (words[4] == "t" || words[4] == "f")) {
            // The switch is not applied here, since the task may run in another process. The task
            // picks the file up at its next redraw, and the page sent now is still the stored one.
            put_ipc_file_str(t, prefix + "ConfigUpdate", sstring("sapi ") + words[4]);
            RETURN_IF_ERROR(t, false);
        }
        sstring result = read_ipc_file_str(t, prefix + "Result");
        RETURN_IF_ERROR(t, false);
        if (result.ends_with_char('\n')) result = result.substr(0, result.length() - 1);
        // The stored answer's own head (its cookies among them) is never replayed: only its page.
        send_task_result_text(t, task_result_body(result).text(), true);
        RETURN_IF_ERROR(t, false);
        RAISE(t, no_error_exit_text);
        return false;
    }
    if (value.starts_with("__id_")) {
        const int64_t id = number_after(value, "__id_");
        thread_struct* master = master_context.load();
        // The page buffer is looked up in the master's task state, or in the request's own when
        // there is no master.
        globals_struct* holder = master && master->globals ? master->globals : g;
        // An id of 0 or below is not looked up at all and ends at the not-found page.
        globals_struct* key = id > 0 ? task_state_by_status_id(id) : nullptr;
        sstring page, content_type;
        const bool found = key && copy_status_page_buffer(t, holder, key, page, content_type);
        RETURN_IF_ERROR(t, false);
        if (!found) {
            send_page_not_found(t);
            RETURN_IF_ERROR(t, false);
            RAISE(t, no_error_exit_text);
            return false;
        }
        send_html_ok_header(t);
        RETURN_IF_ERROR(t, false);
        add_to_cgi(t, page.text());
        RETURN_IF_ERROR(t, false);
        finish_page(t, false);
        RETURN_IF_ERROR(t, false);
        RAISE(t, no_error_exit_text);
        return false;
    }
    globals_struct* resident = find_resident_config(t, value.text());
    if (!resident) {
        RAISE(t, "{ERROR_CONFIG_NOT_RESIDENT}", value);
        return false;
    }
    // The configuration is being worked on by another task state, so its progress is drawn here.
    // The second test keeps a request from reporting on itself merely because it is using the
    // configuration.
    if (globals_in_use(resident) && resident != g) {
        std::string page;
        // The page is drawn with the resident's own last progress value, and comes back in `page`
        // to be sent as this request's answer.
        draw_progress_page(t, resident, state_of(resident).done.load(), &page);
        RETURN_IF_ERROR(t, false);
        send_html_ok_header(t);
        RETURN_IF_ERROR(t, false);
        add_to_cgi(t, page.c_str());
        RETURN_IF_ERROR(t, false);
        finish_page(t, false);
        RETURN_IF_ERROR(t, false);
        return true;
    }
    // For a log scan the configuration page is written here, so the caller has nothing left to
    // show and gets true.
    if (c->internal_scratch_option == "scanlog") {
        parse_config_string(t, "i configpage ip configpage ac overview scs \"\" iso \"\"",
                            "(internal config; switching to configpage)", CONFIG_MODE_INTERNAL);
        RETURN_IF_ERROR(t, false);
        generate_config_menu(t);
        RETURN_IF_ERROR(t, false);
        return true;
    }
    // The report code's data-ready mark does not exist in this build: the overview is always shown.
    {
        // Clearing `scs` along with the switch keeps the request from being read as a status
        // request again.
        apply_internal_words(t, {{"i", "configpage"}, {"ip", "configpage"}, {"ac", "overview"}, {"scs", ""}},
                             "(internal config; switching to configpage)");
        RETURN_IF_ERROR(t, false);
        // The settings were worked out from the words before the switch and have to be derived
        // again.
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t, false);
    }
    // No error and no page yet: the caller goes on with the overview chosen above.
    return false;
}

namespace {

// After the Cancel file is written: the task takes it at its next redraw, or it ends first
// without having taken it (it had finished). True for the latter; its Cancel file goes.
bool task_finished_before_cancel(thread_struct* t, const sstring& prefix) {
    const sstring cancel = prefix + "Cancel";
    // A redraw comes at least every progress interval; the limit leaves time beyond one.
    const int64_t limit_ms = (std::max<int64_t>(t->config->progress_page_interval, 5) + 5) * 1000;
    for (int64_t waited = 0; waited < limit_ms; waited += 50) {
        // The file is gone because end_cancelled removes it first, so the task did take the
        // cancel.
        if (!ipc_file_exists_str(t, cancel)) return false;
        const sstring owner = read_ipc_file_str(t, prefix + "Owner");
        clear_error(t);  // no owner named: nothing tells that the task ended
        // An empty or unreadable owner parses as 0, which the next test passes over, and the wait
        // goes on.
        const int64_t pid = std::strtoll(owner.text(), nullptr, 10);
        if (pid > 0 && !process_alive(pid)) {
            // The task may have taken the file between the check at the top of the round and its
            // end. Without this second look, a cancelled task would be reported as finished.
            if (!ipc_file_exists_str(t, cancel)) return false;  // taken just before the end
            delete_ipc_file_str(t, cancel);
            return true;
        }
        sleep_milliseconds(50);
    }
    return false;  // still running: the Cancel waits for its next redraw
}

}  // namespace

void cancel_task(thread_struct* t, int32_t task_number) {
    // Only a request that holds the task's session cookie may cancel it; for others no Cancel file
    // is written.
    if (!request_owns_task(t, task_number)) {
        RAISE(t, "{ERROR_TASK_NOT_YOURS}", task_number);
        return;
    }
    const sstring prefix = task_file_prefix(task_number);
    // The task looks for the existence of this file and not at its text.
    put_ipc_file_str(t, prefix + "Cancel", "CANCEL");
    RETURN_IF_ERROR(t);
    // This can block for the time limit worked out in task_finished_before_cancel, polling every
    // 50 ms.
    const bool finished = task_finished_before_cancel(t, prefix);
    RETURN_IF_ERROR(t);
    send_html_ok_header(t);
    RETURN_IF_ERROR(t);
    if (finished) {
        const std::string text = shown(t, "{TASK_FINISHED_BEFORE_CANCEL}");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, ("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n"
                       "<html><head><title>Not Cancelled</title></head>\n<body bgcolor=#ffffff>\n<center>\n"
                       "<br><br><br><font size=+2>" + text + "</font>\n</center>\n</body>\n</html>\n").c_str());
        RETURN_IF_ERROR(t);
        finish_page(t, false);
        RETURN_IF_ERROR(t);
        RAISE(t, no_error_exit_text);
        return;
    }
    // Reached when the task has taken the cancel, and also when the wait ran out with the Cancel
    // file still in place for the next redraw.
    add_to_cgi(t,
               "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n"
               "<html><head><title>Cancelled</title></head>\n"
               "<body bgcolor=#ffffff>\n"
               "<center>\n"
               "<br><br><br><font size=+2>Operation Cancelled</font>\n"
               "<br><br>Please click your browser's Back button several times,\n"
               "to go back past the progress page(s) and return\n"
               "to the page where you started this operation.</br>\n"
               "</body>\n"
               "</html>\n");
    RETURN_IF_ERROR(t);
    finish_page(t, false);
    RETURN_IF_ERROR(t);
    RAISE(t, no_error_exit_text);
}

// Deleting needs the complete type, which this file includes. A smart pointer with this deleter
// can therefore be used where progress_state is only declared.
void progress_state_deleter::operator()(progress_state* state) const { delete state; }

// The caller owns the new state. The atomic increment gives every state in the process its own id,
// even when two are made at once.
progress_state* make_progress_state() {
    auto* state = new progress_state;
    state->status_id = next_status_id.fetch_add(1);
    return state;
}

// Returns null when no registered state carries the id; states without progress are passed over.
// The registry lock is held during the search because other threads may add or remove states.
globals_struct* task_state_by_status_id(int64_t id) {
    scoped_lock hold(nullptr, globals_registry_lock);
    for (globals_struct* g : globals_registry)
        if (g->progress && g->progress->status_id == id) return g;
    return nullptr;
}

// Begins a new phase: its clock, text, total and count start afresh, while the start time of the
// whole run stays as it was.
void set_progress_status(thread_struct* t, const char* text, double total) {
    progress_state& state = state_of(t->globals);
    // Takes the last recorded activity time and does not ask the clock.
    const int64_t now = activity_time.load();
    start_clock_once(state, now);
    // The remaining time is estimated from this phase alone, so its start has to move with each
    // phase.
    state.phase_start_time = now;
    state.last_redraw_time = now;
    {
        std::lock_guard<std::mutex> hold(state.text_lock);
        state.status_text = text ? text : "";
    }
    // The Status file changes with the phase at once, without waiting for the next redraw. If the
    // write fails, the total and count of the old phase stay.
    write_status_file(t, state);
    RETURN_IF_ERROR(t);
    state.total = total;
    state.done = 0;
}

// Kept in memory only: the text appears with the next page drawn while the task is running.
void set_progress_sub_status(thread_struct* t, const char* text) {
    progress_state& state = state_of(t->globals);
    std::lock_guard<std::mutex> hold(state.text_lock);
    state.sub_status_text = text ? text : "";
}

// Called by working code as it advances. It slows the caller to the CPU limit, records the count
// and, at most once per interval, redraws. A count of -1 leaves the recorded one alone and does
// the rest.
void update_progress(thread_struct* t, double done) {
    globals_struct* g = t->globals;
    progress_state& state = state_of(g);
    int64_t now = current_time_seconds();
    start_clock_once(state, now);
    const int32_t percent = t->config->max_cpu_usage_percent;
    // Limits of 0 and of 100 or more mean no throttling, which also keeps the division below from
    // meeting zero. The step time belongs to the context, so each worker pays for its own work.
    if (percent > 0 && percent < 100 && t->progress_step != 0 && t->progress_step != now) {
        const int64_t worked_ms = (now - t->progress_step) * 1000;
        // With a limit of 25 percent and 2 seconds worked, the pause is 2000 * 75 / 25 = 6000 ms:
        // 2 of 8 seconds are work.
        sleep_milliseconds(worked_ms * (100 - percent) / percent);
        now = current_time_seconds();
    }
    // Taken after the pause, so that the time slept is not counted as work at the next call.
    t->progress_step = now;
    if (done != -1) state.done.store(done, std::memory_order_relaxed);

    thread_struct* drawer = state.progress_thread.load(std::memory_order_relaxed);
    // Once a progress thread is named, the other threads record their counts and leave the drawing
    // to it.
    if (drawer && drawer != t) return;
    int64_t last = state.last_redraw_time.load(std::memory_order_relaxed);
    if (now - last < t->config->progress_page_interval) return;
    // One redraw per interval, whichever thread gets here first.
    if (!state.last_redraw_time.compare_exchange_strong(last, now)) return;
    activity_time = now;

    write_status_file(t, state);
    RETURN_IF_ERROR(t);
    // The stored count is drawn and not the argument, which may be -1 or already overtaken by
    // another thread.
    progress_page(t, g, state.done.load());
    RETURN_IF_ERROR(t);
}

// Draws the last console line of a phase. The cases left out at the top are those with no console
// line: CGI, HTML files, an exported table, or a bar switched off.
void finish_progress(thread_struct* t) {
    globals_struct* g = t->globals;
    config_struct* c = t->config;
    if (g->cgi_mode || action_is(c, "generate_html_files")) return;
    if (!c->use_progress_bar || action_is(c, "export_view_table")) return;
    progress_state& state = state_of(g);
    const int64_t now = current_time_seconds();
    start_clock_once(state, now);
    const double total = state.total.load();
    progress_line_values values{};
    const sstring status = status_text_of(state);
    const std::string status_shown = shown(t, status.text());
    RETURN_IF_ERROR(t);
    // The values hold a bare pointer, so the string behind it must live until the line is drawn.
    values.status = status_shown.c_str();
    values.done = total;
    values.total = total;
    values.entries = state.counters.entries_processed.load();
    values.elapsed_seconds = now - state.processing_start_time.load();
    values.remaining_seconds = 0;
    values.memory_bytes = memory_in_use(t, g);
    RETURN_IF_ERROR(t);
    values.buffer_bytes = buffer_file_bytes(g);
    draw_console_line(t, values);
}

// With a null context, update_progress lets whichever thread comes first do the drawing again.
void set_progress_thread(globals_struct* g, thread_struct* progress_thread) {
    state_of(g).progress_thread = progress_thread;
}
void set_view_page_in_progress(globals_struct* g, bool in_progress) { g->progress->view_page_in_progress = in_progress; }
bool view_page_in_progress(const globals_struct* g) { return g->progress->view_page_in_progress.load(); }
progress_counters& progress_counters_of(globals_struct* g) { return state_of(g).counters; }
void set_processing_start_time(globals_struct* g, int64_t seconds) { state_of(g).processing_start_time = seconds; }

// The line starts with the first character of the status, "[", 20 cells and "]", so the cells
// stand at positions 2 to 21. The bar starts out blank and is filled in at the end.
sstring build_progress_line(thread_struct* t, const progress_line_values& v) {
    std::string line;
    line += (v.status && v.status[0]) ? v.status[0] : ' ';
    line += '[';
    line.append(20, ' ');
    line += ']';
    const bool known = v.total > 0;
    // A count beyond the total is cut to it; otherwise the percentage would pass 100.
    const double done = known && v.done > v.total ? v.total : v.done;
    if (known) {
        // Rounding down means that 100 appears only when the work is complete: 199 of 200 shows
        // 99.
        const int64_t percent = static_cast<int64_t>(std::floor(done / v.total * 100));
        if (percent < 10) line += ' ';
        line += std::to_string(percent);
    } else {
        line += "??";
    }
    line += "% ";
    line += std::to_string(v.entries);
    line += "e E";
    line += clock_text(v.elapsed_seconds);
    line += " R";
    line += known ? clock_text(v.remaining_seconds) : "??:??:??";
    line += ' ';
    line += byte_size(t, v.memory_bytes).view();
    line += '/';
    line += byte_size(t, v.buffer_bytes).view();
    // Padding to a fixed width makes a shorter line cover the rest of a longer one drawn before it
    // on the same console row.
    if (line.size() < 79) line.append(79 - line.size(), ' ');
    if (known) {
        // For 95 of 200 this is 9.5 cells: nine "#", and the remaining 0.5 lies between one and
        // two thirds, so the tenth cell becomes "-".
        const double cells = done / v.total * 20;
        const int k = static_cast<int>(std::floor(cells));
        for (int i = 0; i < k && i < 20; ++i) line[2 + i] = '#';
        const double rest = cells - k;
        // A full bar has no next cell; position 22 is the closing bracket.
        if (k < 20) {
            if (rest > 2.0 / 3) line[2 + k] = '=';
            else if (rest > 1.0 / 3) line[2 + k] = '-';
        }
    }
    return sstring(std::string_view(line));
}

void progress_page(thread_struct* t, globals_struct* g, double done) { draw_progress_page(t, g, done, nullptr); }

namespace {

// What one drawing of the progress page shows, worked out once: the parts below only read it.
struct progress_figures {
    int32_t task = 0;
    double done = 0, total = 0;
    int64_t elapsed = 0, remaining = 0;
    bool running = false;  // the task is still at work: the page refreshes itself
    sstring url_name;      // the program's URL
    std::string url;       // where the page refreshes to
    std::string refresh_line;
};

progress_figures progress_figures_of(thread_struct* t, globals_struct* g, double done, int32_t task) {
    // The configuration is that of the task state being drawn, which for a status request is not
    // the one of the context `t`.
    const config_struct* c = g->config;
    progress_state& state = state_of(g);
    progress_figures f;
    f.task = task;
    const int64_t now = current_time_seconds();
    start_clock_once(state, now);
    f.total = state.total.load();
    // The count and the total are read at different moments, so the count is brought into range
    // before shares and widths are worked out from it.
    if (f.total > 0 && done > f.total) done = f.total;
    if (done < 0) done = 0;
    f.done = done;
    f.elapsed = now - state.processing_start_time.load();
    const int64_t phase_seconds = now - state.phase_start_time.load();
    // The phase time is scaled up to the whole and the time spent taken off: 30 seconds for 25 of
    // 100 gives 120 - 30 = 90. Without a total the result is negative, but both displays ask for a
    // total before showing it.
    if (done > 0) f.remaining = static_cast<int64_t>(static_cast<double>(phase_seconds) / done * f.total) - phase_seconds;
    // Escaped before it becomes a variable, because the texts that use it are expanded straight
    // into HTML.
    set_language_variable(t, "CONFIGURATION_STATUS_CONFIGNAME", html_escape(c->config_name).text());

    f.url_name = program_url_name(t);
    f.running = globals_in_use(g);
    if (f.running) {
        // While the task runs, the page refreshes to the task's stored Result, which
        // handle_progress_request serves to the browser holding the session cookie.
        f.url = std::string(f.url_name.view()) + "?scs+__ipc_" + std::to_string(task);
    } else {
        const sstring escaped = url_escape(t, c->config_name.text(), true);
        f.url = std::string(f.url_name.view()) + "?rfcf+%22" + std::string(escaped.view()) + "%22";
    }
    // For a task that is not running, a delay of 0 sends the browser straight on to the
    // configuration's own address.
    const std::string refresh_content = f.running ? std::to_string(c->progress_page_interval) : "0";
    f.refresh_line = "<meta http-equiv=\"Refresh\" content=\"" + refresh_content +
                     "; URL=" + std::string(html_escape(f.url).view()) + "\">\n";
    return f;
}

// The head: the form opener, the refresh and the title with the share done.
void write_progress_head(thread_struct* t, globals_struct* g, const progress_figures& f, std::string& page) {
    page += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html><head>\n";
    // The form is opened here and closed by draw_progress_page at the end of the body, so that the
    // Cancel button lies inside it.
    page += form_opening(t, "", "").view();
    page += f.refresh_line;
    g->progress_page_written = true;
    // The master may work on another task state than the one drawn, so the mark is set on both.
    if (thread_struct* master = master_context.load(); master && master->globals) {
        master->globals->progress_page_written = true;
    }
    page += "<title>" + shown(t, "{CONFIGURATION_STATUS_TITLE}");
    if (f.total > 0) page += ": " + std::to_string(static_cast<int64_t>(std::floor(f.done / f.total * 100))) + "%";
    page += "</title></head><body bgcolor=#ffffff>\n";
}

// The bar between the two animations, with Cancel and the refresh link under it.
void write_progress_bar(thread_struct* t, const progress_figures& f, std::string& page) {
    page += "<table border=\"0\" width=\"100%\">\n<tr>\n";
    const sstring animation = progress_picture_tag(t, "anim.gif", 64, 59);
    page += "<td width=\"64\" height=\"59\">" + std::string(animation.view()) + "</td>\n";
    page += "<td align=\"center\">" + shown(t, "{PROCESSING_PLEASE_WAIT}") + "<br><br>";
    if (f.total > 0) {
        // The bar is 400 pixels wide in two cells: 50 of 200 gives 100 dark and 300 light. The
        // second width is the difference, so rounding cannot change the sum.
        const int64_t w = static_cast<int64_t>(std::floor(f.done / f.total * 400));
        const std::string ws = std::to_string(w), rest = std::to_string(400 - w);
        page += "<table cellspacing=0 cellpadding=0 border=1><tr><td>\n";
        page += "<table cellspacing=0 cellpadding=0 border=0><tr>\n";
        page += "<td bgcolor=#404040 width=" + ws + " height=10><spacer type=block width=" + ws + " height=10></td>";
        page += "<td bgcolor=#c0c0f0 width=" + rest + " height=10><spacer type=block width=" + rest +
                " height=10></td>\n";
        page += "</tr></table>\n</td></tr></table>\n<br>";
    }
    // The name of the button carries the task number, so the submitted form says which task to
    // cancel.
    page += "<input type=\"submit\" value=\"" + shown(t, "{CANCEL_BUTTON}") + "\" name=\"cancel_id_" + std::to_string(f.task) + "\">\n";
    page += "&nbsp;&nbsp;&nbsp;&nbsp;" + shown(t, "{REFRESH_LINK_START}") + std::string(html_escape(f.url).view()) + shown(t, "{REFRESH_LINK_END}");
    page += "</td>\n<td width=\"64\" height=\"59\">" + std::string(animation.view()) + "</td>\n</tr></table><hr>";
    if (!f.running) page += "<center>" + shown(t, "{CONFIGURATION_IDLE}") + "</center>\n";
}

// The rows of the details table: the task, the counts, times and speeds, DNS and the buffers.
void write_progress_detail_rows(thread_struct* t, globals_struct* g, const progress_figures& f,
                                const counters_view& counters, std::string& page) {
    const config_struct* c = g->config;
    progress_state& state = state_of(g);
    // A task that is not running has no current step, so the rows naming its work are left out.
    if (f.running) {
        detail_row(t, page, "{CONFIGURATION_NAME_LABEL}", html_escape(c->config_name));
        const std::string major = "{MAJOR_TASK_TEXT_" + std::string(make_file_name_safe(c->configuration_mode).view()) + "}";
        detail_row(t, page, "{MAJOR_TASK_LABEL}", sstring(std::string_view(shown(t, major.c_str()))));
        detail_row(t, page, "{MINOR_TASK_LABEL}", sstring(std::string_view(shown(t, status_text_of(state).text()))));
        sstring sub;
        {
            std::lock_guard<std::mutex> hold(state.text_lock);
            sub = state.sub_status_text;
        }
        // The sub-status is plain text and is escaped, whereas the status above is language markup
        // and is expanded.
        if (!sub.empty()) detail_row(t, page, "{MINOR_MINOR_TASK_LABEL}", html_escape(sub));
    }
    // Generating HTML files ends the table here, before the log counts.
    if (action_is(c, "generate_html_files")) return;
    detail_row(t, page, "{LOG_ENTRIES_PROCESSED_LABEL}", count_text(t, static_cast<double>(counters.entries)));
    detail_row(t, page, "{LOG_BYTES_PROCESSED_LABEL}", byte_size(t, static_cast<double>(counters.bytes)));
    detail_row(t, page, "{LOG_ENTRIES_ACCEPTED_LABEL}", count_text(t, static_cast<double>(counters.accepted)));
    set_time_variables(t, "ELAPSED", f.elapsed);
    detail_row(t, page, "{TIME_ELAPSED_LABEL}", sstring(expand_markup(t, "{TIME_ELAPSED}")));
    if (t->consolidation_seconds != 0) {
        // Reuses the ELAPSED variables, which is possible because the row above has already been
        // expanded.
        set_time_variables(t, "ELAPSED", t->consolidation_seconds);
        detail_row(t, page, "{CONSOLIDATION_TIME_SPENT_LABEL}", sstring(expand_markup(t, "{TIME_ELAPSED}")));
    }
    speed_row(t, page, "{AVERAGE_PROCESSING_SPEED_LABEL}", static_cast<double>(counters.entries),
              static_cast<double>(counters.bytes), static_cast<double>(f.elapsed));
    // The current speed needs an earlier drawing to compare with: 1000 entries at second 10 and
    // 4000 at second 20 show as 300 per second.
    if (state.sample_time >= 0 && state.sample_entries > 0) {
        speed_row(t, page, "{CURRENT_PROCESSING_SPEED_LABEL}", static_cast<double>(counters.entries - state.sample_entries),
                  static_cast<double>(counters.bytes - state.sample_bytes),
                  static_cast<double>(f.elapsed - state.sample_time));
    }
    if (f.total > 0) {
        set_time_variables(t, "REMAINING", f.remaining);
        detail_row(t, page, "{ESTIMATED_TIME_REMAINING_LABEL}", sstring(expand_markup(t, "{TIME_REMAINING}")));
    }
    if (c->look_up_ip_numbers) {
        const progress_counters& n = state.counters;
        detail_row(t, page, "{DNS_LOOKUPS_ATTEMPTED_LABEL}", count_text(t, static_cast<double>(n.dns_attempted.load())));
        detail_row(t, page, "{DNS_LOOKUPS_SUCCEEDED_NETWORK_LABEL}",
                   count_text(t, static_cast<double>(n.dns_succeeded_network.load())));
        detail_row(t, page, "{DNS_LOOKUPS_SUCCEEDED_CACHE_LABEL}",
                   count_text(t, static_cast<double>(n.dns_succeeded_cache.load())));
        detail_row(t, page, "{DNS_LOOKUPS_FAILED_LABEL}", count_text(t, static_cast<double>(n.dns_failed.load())));
        detail_row(t, page, "{DNS_LOOKUPS_TIMED_OUT_LABEL}", count_text(t, static_cast<double>(n.dns_timed_out.load())));
    }
    if (c->internal_scratch_option != "scanlog" && g->database) {
        const double memory = memory_in_use(t, g);
        RETURN_IF_ERROR(t);
        detail_row(t, page, "{MEMORY_USED_BY_WRITE_BUFFER}", byte_size(t, memory), false);
        detail_row(t, page, "{DISK_USED_BY_WRITE_BUFFER}", byte_size(t, buffer_file_bytes(g)), false);
    }
}

// The status part: the link that shows or hides the details, then the details themselves.
void write_progress_status(thread_struct* t, globals_struct* g, const progress_figures& f, std::string& page) {
    const config_struct* c = g->config;
    progress_state& state = state_of(g);
    // While a view page is being made, both the details link and the details are left out.
    const bool generating_view = state.view_page_in_progress.load() && !action_is(c, "generate_html_files");
    // Read from the context's configuration, the one apply_config_update has just changed, and not
    // from that of the task state drawn.
    const bool details = t->config->show_advanced_progress_info;
    if (!generating_view) {
        // The link asks for the opposite of the present state: "f" while the details are shown,
        // "t" while they are hidden.
        const std::string link = "<a href=\"" + std::string(f.url_name.view()) + "?scs+__ipc_" + std::to_string(f.task) +
                                 "+sapi+" + (details ? "f" : "t") + "\">";
        const sstring arrow = details ? progress_picture_tag(t, down_image_name.text(), 11, 6)
                                      : progress_picture_tag(t, right_image_name.text(), 6, 11);
        page += "&nbsp;\n" + link + std::string(arrow.view()) + "</a> " + link + " " + shown(t, "{DETAILS_LABEL}") + "</a>";
        set_language_variable(t, "PARAM", std::to_string(c->progress_page_interval).c_str());
        page += details ? " " + shown(t, "{DETAILS_DISAPPEAR_NOTE}") + "&nbsp;&nbsp;<br>\n" : " " + shown(t, "{DETAILS_APPEAR_NOTE}") + "&nbsp;&nbsp;<br>\n";
    }
    if (!details || (generating_view && !action_is(c, "generate_html_files"))) return;
    // Read once before the rows, so that the sample stored below is exactly what this page showed.
    const counters_view counters{state.counters.entries_processed.load(), state.counters.bytes_processed.load(),
                                 state.counters.entries_accepted.load()};
    page += "<table border=\"0\" cellpadding=\"10\"><tr><td>\n<center>\n<table border=\"0\">\n";
    write_progress_detail_rows(t, g, f, counters, page);
    RETURN_IF_ERROR(t);
    page += "</table>\n<center><a href=\"" + std::string(f.url_name.view()) + "?scs+%22" +
            std::string(url_escape(t, c->config_name.text(), true).view()) +
            "%22+iso+admin\">" + shown(t, "{MORE_INFORMATION}") + "</a></center><p>\n</center>\n</td></tr></table>\n";
    // The current speed is measured from this drawing to the next.
    state.sample_time = f.elapsed;
    state.sample_entries = counters.entries;
    state.sample_bytes = counters.bytes;
}

// The page goes out as the task's result; the first answer also claims the task for the session.
void deliver_progress_page(thread_struct* t, globals_struct* g, int32_t task, const std::string& page) {
    progress_state& state = state_of(g);
    state.result_sent = true;
    sstring head;
    // An empty cookie means the task has not been claimed. Claiming again at a later drawing would
    // replace the token in the Session file, and the browser's cookie would no longer match it.
    if (g->cgi_mode && state.session_cookie.empty()) {
        state.session_cookie = claim_task_session(t, task);
        RETURN_IF_ERROR(t);
        head = state.session_cookie;  // only the first answer, which goes to the starting client
    }
    write_task_result(t, head, page.c_str(), true);
    RETURN_IF_ERROR(t);
}

// On a console, one line in place of the page.
void draw_progress_line(thread_struct* t, globals_struct* g, const progress_figures& f) {
    // Uses the figures already worked out for the page, so the console and the page agree on
    // count, total and times.
    progress_state& state = state_of(g);
    const sstring status = status_text_of(state);
    const std::string status_shown = shown(t, status.text());
    RETURN_IF_ERROR(t);
    progress_line_values values{};
    values.status = status_shown.c_str();
    values.done = f.done;
    values.total = f.total;
    values.entries = state.counters.entries_processed.load();
    values.elapsed_seconds = f.elapsed;
    values.remaining_seconds = f.remaining;
    values.memory_bytes = memory_in_use(t, g);
    RETURN_IF_ERROR(t);
    values.buffer_bytes = buffer_file_bytes(g);
    draw_console_line(t, values);
}

}  // namespace

// The page is also handed back in `copy` when asked, for a status request that shows it itself.
void draw_progress_page(thread_struct* t, globals_struct* g, double done, std::string* copy) {
    // `g` is the task state shown and `t` the context that does the drawing and holds errors; they
    // belong together in a task's own redraw and differ for a status request.
    config_struct* c = g->config;
    const int32_t task = task_number_of(t);
    const sstring prefix = task_file_prefix(task);

    if (task > 0) {
        // Applied before drawing, so a changed details switch shows on this very page.
        apply_config_update(t, prefix);
        RETURN_IF_ERROR(t);
        // Checked ahead of the test for a progress bar, so a console run that shows no progress
        // can be cancelled or interrupted too.
        if (ipc_file_exists_str(t, prefix + "Cancel") || interrupt_requested()) {
            end_cancelled(t, prefix);
            return;
        }
    }
    if (!g->cgi_mode && (!c->use_progress_bar || action_is(c, "export_view_table"))) return;

    const progress_figures f = progress_figures_of(t, g, done, task);
    std::string page;
    write_progress_head(t, g, f, page);
    write_progress_bar(t, f, page);
    write_progress_status(t, g, f, page);
    // The parts above mostly append without checking; a page with a failed piece is dropped here,
    // before it reaches the Result file.
    RETURN_IF_ERROR(t);
    page += "</center><br>\n</form></body>\n";
    // The refresh is repeated after the body while the task is at work; a page for an idle task
    // has it in the first head alone.
    if (f.running) page += "<head>\n" + f.refresh_line + "</head>\n";
    page += "</html>\n";

    RETURN_IF_ERROR(t);  // a token that failed to expand
    if (copy) *copy = page;
    // Without a task number there is no Result file to write, and the page reaches a reader only
    // through `copy`.
    if (task > 0) {
        deliver_progress_page(t, g, task, page);
        RETURN_IF_ERROR(t);
    }
    if (!g->cgi_mode) draw_progress_line(t, g, f);
}

sstring task_result_body(const sstring& result) {
    const int32_t at = result.find("\r\n\r\n");
    // The text counts as having a head only if "Content-length: " stands before the first blank
    // line; otherwise a page that merely contains a blank line would lose its beginning.
    // "Content-length: 5", a blank line and "Hello" give "Hello".
    if (at >= 0 && result.find("Content-length: ") >= 0 && result.find("Content-length: ") < at)
        return result.substr(at + 4, result.length() - at - 4);
    return result;
}

sstring progress_page_not_found(thread_struct* t) {
    const std::string page =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html><head><title>" +
        shown(t, "{PROGRESS_PAGE_NOT_FOUND_TITLE}") +
        "</title></head><body bgcolor=\"#ffffff\"><center><font size=+2>" + shown(t, "{PROGRESS_PAGE_NOT_FOUND_TITLE}") +
        "</font><p>" + shown(t, "{PROGRESS_PAGE_NOT_FOUND_TEXT}") + "</center></body></html>\n";
    // A text that failed to expand gives an empty page with the error still set, which
    // send_page_not_found checks before it sends anything.
    RETURN_IF_ERROR(t, sstring());
    return sstring(std::string_view(page));
}
