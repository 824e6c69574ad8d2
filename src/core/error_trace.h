// The one error path: raise on the thread context, test the flag after every call, add the
// caller's place to the trace and return. No exception crosses a function of ours.
//
//     RAISE(t, "{ERROR_READ_FILE}", path);      // sets PARAM1.., the token, the flag, the trace
//     return false;
//     ...
//     sstring text = read_whole_file(t, path);
//     RETURN_IF_ERROR(t, false);                  // "called from: <file>:<line>", then return false
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/sstring.h"
#include "core/thread_struct.h"  // the macros read the error flag

// The trace's name of a source file: "../../../src/" and the file's base name.
constexpr const char* source_base_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}
#define VANTREL_FILE (source_base_name(__FILE__))

// The message text that ends a run early without a report.
inline constexpr const char* no_error_exit_text = "No error -- exit";

// The language variables that carry a message's parameters; they belong to the thread that sets
// them (thread_struct::message_parameters), never to the task.
inline constexpr const char* message_parameter_names[] = {"PARAM1", "PARAM2", "PARAM3", "PARAM4", "PARAM5"};
// 0..4 for "PARAM1".."PARAM5" (upper case), else -1.
int message_parameter_index(std::string_view upper_name);
// The context's PARAM<number> (1..5) as last set; empty when unset.
sstring message_parameter(const thread_struct* t, int number);

// The label of a trace's first line ("Error occurred at" in the language module); set by the
// language module's loading, read by every raising thread; empty until then.
void set_error_location_label(const sstring& label);
sstring error_location_label();

// Sets an error that is pending on the context aside for the life of the guard, so that the work
// inside sees a clear flag; puts it back at the end, with its PARAM1..PARAM5, in place of any
// error raised meanwhile.
class error_set_aside {
public:
    explicit error_set_aside(thread_struct* t);
    ~error_set_aside();
    error_set_aside(const error_set_aside&) = delete;
    error_set_aside& operator=(const error_set_aside&) = delete;

private:
    thread_struct* t_;
    bool pending_;
    bool text_cut_ = false;
    std::string stream_;
    sstring message_, trace_, origin_file_;
    int32_t origin_line_ = 0;
    thread_struct::message_parameter parameters_[5];
};

thread_struct* set_error(thread_struct* t);
// Replaces the trace by its first line and records the origin.
void set_error_location(thread_struct* t, const char* file, int32_t line);
// Appends one "    called from: " line.
void add_traceback(thread_struct* t, const char* file, int32_t line);
// Fills the context's error message (the worker hand-over, else the message stream expanded;
// without a language installed, the plain form below). The receiver of a hand-over takes the
// worker's origin too, and its trace goes before its own lines.
void collect_error_message(thread_struct* t);
// A message as it was raised, its parameters after it: "{ERROR_READ_FILE} [PARAM1=/x]".
sstring plain_error_message(thread_struct* t, std::string_view raw);
sstring error_message_text(thread_struct* t);
// Discards the pending error, its message and trace included, so nothing stale is reported later.
void clear_error(thread_struct* t);
// True while the pending error is the quiet "No error -- exit".
bool error_is_quiet_exit(thread_struct* t);
// A failing worker thread hands its message, trace and origin to the task's error receiver (first
// one wins); the trace then names the worker (thread_name, e.g. "filter stage") where it crossed.
void hand_over_error(thread_struct* worker, std::string_view thread_name = "worker");

// Message parameters may be texts or integers.
inline std::string error_param_text(const char* s) { return s ? s : ""; }
inline std::string error_param_text(const sstring& s) { return std::string(s.view()); }
inline std::string error_param_text(const std::string& s) { return s; }
inline std::string error_param_text(std::string_view s) { return std::string(s); }
template <class N, std::enable_if_t<std::is_arithmetic_v<N>, int> = 0>
std::string error_param_text(N n) {
    if constexpr (std::is_floating_point_v<N>) {
        return std::to_string(n);
    } else {
        return std::to_string(static_cast<long long>(n));
    }
}

void raise_error_texts(thread_struct* t, const char* file, int32_t line, std::string_view message,
                       const std::string* params, int count);

// Sets PARAM1.. from the params, writes the message, sets the flag and starts the trace.
template <class... P>
void raise_error(thread_struct* t, const char* file, int32_t line, std::string_view message, const P&... params) {
    if constexpr (sizeof...(P) == 0) {
        raise_error_texts(t, file, line, message, nullptr, 0);
    } else {
        const std::string texts[] = {error_param_text(params)...};
        raise_error_texts(t, file, line, message, texts, static_cast<int>(sizeof...(P)));
    }
}

// A program fault, a state that correct code never reaches: "{ERROR_INTERNAL_MISC}" naming the
// place in the source. Helpers that check for their caller pass the caller's line.
void raise_internal_error(thread_struct* t, const char* file, int32_t line);
#define RAISE_INTERNAL(t) raise_internal_error((t), VANTREL_FILE, __LINE__)

#define RAISE(t, message, ...) raise_error((t), VANTREL_FILE, __LINE__, (message) __VA_OPT__(, ) __VA_ARGS__)
#define TRACE_ERROR(t) add_traceback((t), VANTREL_FILE, __LINE__)
#define RETURN_IF_ERROR(t, ...)                          \
    do {                                                 \
        if ((t)->error_flag) {                           \
            add_traceback((t), VANTREL_FILE, __LINE__);  \
            return __VA_ARGS__;                          \
        }                                                \
    } while (0)
