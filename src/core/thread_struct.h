// The per-thread context: the first argument of almost every operation. It carries the task
// state and configuration the thread works on, its output stream, its temporary-string pool,
// its error state and the per-thread working state of the subsystems that run on it.
//
// Threads: a context belongs to its thread; no lock guards it. Other threads touch only the
// atomics: error_flag (a failing worker raises its receiver's, see error_trace.h), stop_request
// and finished, and the owned figures database_memory and buffer_bytes, which the progress page
// adds up while their own thread changes them. While the log-reading pipeline is idle, the thread
// that prepares consolidation flushes the feeding contexts' buffers (database/consolidation.cpp).
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <vector>

#include "core/sstring.h"
#include "core/state_block.h"
#include "core/temp_string.h"

struct globals_struct;
struct config_struct;
class thread_ostream;
class page_buffer;
class pisocket;
class pi_lock_file;
struct page_descriptor;

inline constexpr int32_t token_buffer_size = 50000;

// A figure that one thread changes and other threads only read: relaxed atomic loads and stores,
// so a reading is never a data race (an addition is not atomic: one writer only).
struct owned_figure {
    std::atomic<double> value{0};
    operator double() const { return value.load(std::memory_order_relaxed); }
    owned_figure& operator=(double v) {
        value.store(v, std::memory_order_relaxed);
        return *this;
    }
    owned_figure& operator+=(double d) {
        value.store(value.load(std::memory_order_relaxed) + d, std::memory_order_relaxed);
        return *this;
    }
    owned_figure& operator-=(double d) { return *this += -d; }
};

struct thread_struct {
    // Makes a context for the calling (or a new) thread; the first one of the process becomes
    // master_context. A failed token-buffer allocation leaves the error flag set.
    thread_struct(globals_struct* globals, config_struct* config);
    ~thread_struct();
    thread_struct(const thread_struct&) = delete;
    thread_struct& operator=(const thread_struct&) = delete;

    globals_struct* globals;          // the task state (not owned)
    config_struct* config;            // the configuration in use (not owned)
    std::unique_ptr<thread_ostream> out_buffer, answer_buffer;
    // Diagnostic and console output (standard error), and the answer a command-line run was asked
    // for (standard output); a NUL passes a block on.
    std::unique_ptr<std::ostream> out, answer;

    // Each subsystem's own per-thread state; a new field of a subsystem goes into its block.
    state_block<control_thread_state> control;            // control/control_state.h
    state_block<logproc_thread_state> logproc;            // logproc/logproc_state.h
    state_block<webui_thread_state> webui;                // webui/webui_state.h
    state_block<report_pages_thread_state> report_pages;  // report_pages/report_pages_state.h
    state_block<report_parts_thread_state> report_parts;  // report_parts/report_parts_state.h
    state_block<database_thread_state> database;          // database/thread_state.h
    state_block<sources_thread_state> sources;            // sources/sources_state.h

    int32_t task_number = 0;          // 0 = none
    int32_t thread_number = 0;
    sstring weekday_names[7];
    pisocket* client_connection = nullptr;

    temp_string_pool temp;
    char number_buffer[100] = {};
    char double_buffer[100] = {};

    bool all_documentation = false;  // every documentation page is written as one document
    bool faq_answers_below = false;  // a console FAQ page: its questions link to answers further down
    bool database_changed = false;
    pi_lock_file* lock_file = nullptr;
    pi_lock_file* database_lock_file = nullptr;
    bool scheduler_process = false;

    char* token_buffer = nullptr;
    int32_t token_buffer_capacity = 0;

    // PARAM1..PARAM5 as this thread set them: the message parameters of its own errors and texts,
    // so a message never names another thread's file (see error_trace.h).
    struct message_parameter {
        sstring value;
        bool set = false, markup = false;
    };
    message_parameter message_parameters[5];

    // Error state (see error_trace.h).
    std::ostringstream error_stream;
    // Set when a raise could not write its whole text (memory ran out as the stream grew).
    bool error_text_cut = false;
    std::atomic<bool> error_flag{false};
    sstring error_message;
    sstring error_trace;
    sstring error_origin_file;
    int32_t error_origin_line = 0;

    sstring last_operation;
    // Changed by this context's thread only; the progress page of another thread adds them up.
    owned_figure database_memory, buffer_bytes;
    int32_t consolidation_seconds = 0;
    int64_t progress_step = 0;

    std::atomic<bool> stop_request{false};
    std::atomic<bool> finished{false};
};

// The context's output stream when output of that type is on (see debug_output.h).
