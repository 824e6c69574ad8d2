// Raising, tracing, collecting and clearing errors on a thread context.
#include "core/error_trace.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/runtime_hooks.h"
#include "core/thread_struct.h"

// Where the trace says the source files are; the task log's error lines name the same path.
static constexpr const char* source_path_prefix = "../../../src/";
// What a raise whose text was cut reports: memory ran out while it was written.
static constexpr const char* out_of_memory_text = "{ERROR_OUT_OF_MEMORY2}";
// Its words when the language texts cannot be had (memory ran out before they were loaded).
static constexpr const char* out_of_memory_words =
    "Unable to allocate memory.  Vantrel has run out of memory - please see Troubleshooting in the documentation "
    "for ways to solve this.";

static void append_place(sstring& trace, const char* prefix, const char* file, int32_t line) {
    trace.append_text(prefix);
    trace.append_text(source_path_prefix);
    trace.append_text(file);
    trace.append_char(':');
    trace.append_text(std::to_string(line).c_str());
    trace.append_char('\n');
}

namespace {
std::mutex label_lock;
sstring location_label;  // under label_lock
}  // namespace

int message_parameter_index(std::string_view upper_name) {
    for (int i = 0; i < 5; ++i)
        if (upper_name == message_parameter_names[i]) return i;
    return -1;
}

sstring message_parameter(const thread_struct* t, int number) {
    if (number < 1 || number > 5) return sstring();
    return t->message_parameters[number - 1].value;
}

void set_error_location_label(const sstring& label) {
    std::lock_guard<std::mutex> guard(label_lock);
    location_label = label;
}

sstring error_location_label() {
    std::lock_guard<std::mutex> guard(label_lock);
    return location_label;
}

error_set_aside::error_set_aside(thread_struct* t) : t_(t), pending_(t->error_flag) {
    if (!pending_) return;
    stream_ = t->error_stream.str();
    text_cut_ = t->error_text_cut;
    message_ = t->error_message;
    trace_ = t->error_trace;
    origin_file_ = t->error_origin_file;
    origin_line_ = t->error_origin_line;
    std::copy(std::begin(t->message_parameters), std::end(t->message_parameters), parameters_);
    clear_error(t);
}

error_set_aside::~error_set_aside() {
    if (!pending_) return;
    clear_error(t_);
    t_->error_stream << stream_;
    t_->error_text_cut = text_cut_ || !t_->error_stream;
    t_->error_message = message_;
    t_->error_trace = trace_;
    t_->error_origin_file = origin_file_;
    t_->error_origin_line = origin_line_;
    std::copy(std::begin(parameters_), std::end(parameters_), t_->message_parameters);
    t_->error_flag = true;
}

thread_struct* set_error(thread_struct* t) {
    t->error_flag = true;
    return t;
}

void set_error_location(thread_struct* t, const char* file, int32_t line) {
    sstring trace("\n    ");
    trace.append(error_location_label());
    append_place(trace, ": ", file, line);
    t->error_trace = std::move(trace);
    t->error_origin_file = sstring(source_path_prefix) + file;
    t->error_origin_line = line;
}

void add_traceback(thread_struct* t, const char* file, int32_t line) {
    append_place(t->error_trace, "    called from: ", file, line);
}

void raise_error_texts(thread_struct* t, const char* file, int32_t line, std::string_view message,
                       const std::string* params, int count) {
    // The parameters stay with the thread: raising never needs the language module.
    for (int i = 0; i < count && i < 5; ++i) t->message_parameters[i] = {sstring(params[i].c_str()), true, false};
    if (count > 0 && t->globals) t->globals->language_generation.fetch_add(1, std::memory_order_relaxed);
    t->error_stream << message;
    // Out of memory, the stream may keep only the start of the text: a cut token cannot be
    // expanded, so the message becomes the out-of-memory one.
    if (!t->error_stream) t->error_text_cut = true;
    set_error(t);
    set_error_location(t, file, line);
}

// A trace begun before the language was loaded has an empty label; the expansion above has
// loaded it, so the first line gets its label now.
static void label_early_trace(thread_struct* t) {
    static constexpr std::string_view unlabelled = "\n    : ";
    if (!t->error_trace.view().starts_with(unlabelled)) return;
    const sstring label = error_location_label();
    if (label.empty()) return;
    sstring trace("\n    ");
    trace.append(label);
    trace.append_text(t->error_trace.text() + unlabelled.size() - 2);
    t->error_trace = std::move(trace);
}

void collect_error_message(thread_struct* t) {
    globals_struct* g = t->globals;
    if (g) {
        std::lock_guard<std::mutex> guard(g->handover_mutex);
        globals_struct::handed_over_error& handed = g->error_handover;
        if (!handed.message.empty() && g->error_receiver == t) {
            t->error_message = std::move(handed.message);
            t->error_trace = handed.trace + t->error_trace;
            t->error_origin_file = std::move(handed.origin_file);
            t->error_origin_line = handed.origin_line;
            handed = globals_struct::handed_over_error();
            return;
        }
    }
    std::string raw = t->error_text_cut ? std::string(out_of_memory_text) : t->error_stream.str();
    // A message taken over from a worker has no text of its own here: it stays.
    if (raw.empty() && !t->error_message.empty()) return;
    if (!installed_runtime_hooks().expand_markup) {
        t->error_message = plain_error_message(t, raw);
        return;
    }
    t->error_message = sstring(raw);
    // Expansion must run with the flag clear: it may call operations that test it.
    t->error_flag = false;
    sstring expanded = hook_expand_markup(t, raw.c_str());
    if (!expanded.empty()) t->error_message = std::move(expanded);
    if (raw.starts_with(out_of_memory_text) && t->error_message.view().starts_with(out_of_memory_text))
        t->error_message = plain_error_message(t, out_of_memory_words);
    t->error_flag = true;
    label_early_trace(t);
}

sstring plain_error_message(thread_struct* t, std::string_view raw) {
    sstring message(raw);
    bool first = true;
    for (int i = 0; i < 5; ++i) {
        const thread_struct::message_parameter& p = t->message_parameters[i];
        if (!p.set) continue;
        message.append_text(first ? " [" : ", ");
        message.append_text(message_parameter_names[i]);
        message.append_char('=');
        message.append(p.value);
        first = false;
    }
    if (!first) message.append_char(']');
    return message;
}

sstring error_message_text(thread_struct* t) {
    collect_error_message(t);
    return t->error_message;
}

void clear_error(thread_struct* t) {
    t->error_stream.str(std::string());
    t->error_stream.clear();
    t->error_text_cut = false;
    t->error_message = sstring();
    t->error_trace = sstring();
    t->error_origin_file = sstring();
    t->error_origin_line = 0;
    t->error_flag = false;
}

bool error_is_quiet_exit(thread_struct* t) {
    if (!t->error_flag) return false;
    return t->error_stream.str().rfind(no_error_exit_text, 0) == 0 || t->error_message.starts_with(no_error_exit_text);
}

void hand_over_error(thread_struct* worker, std::string_view thread_name) {
    collect_error_message(worker);
    globals_struct* g = worker->globals;
    if (g) {
        std::lock_guard<std::mutex> guard(g->handover_mutex);
        globals_struct::handed_over_error& handed = g->error_handover;
        if (handed.message.empty()) {
            handed.message = worker->error_message;
            handed.trace = worker->error_trace;
            handed.trace.append_text(("    handed over from the " + std::string(thread_name) + " thread\n").c_str());
            handed.origin_file = worker->error_origin_file;
            handed.origin_line = worker->error_origin_line;
        }
        if (g->error_receiver) g->error_receiver->error_flag = true;
    }
    worker->finished = true;
}

void raise_internal_error(thread_struct* t, const char* file, int32_t line) {
    raise_error(t, file, line, "{ERROR_INTERNAL_MISC}", std::string(file) + ":" + std::to_string(line));
}
