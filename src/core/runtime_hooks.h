// What the runtime asks of the layers above it: language texts, the task log and pages, the
// error mail, host names. Those layers install their answers once at start; the runtime calls
// only through these hooks, so it stands and works without them (a message keeps its token
// and parameters, a name stays a name, nothing is logged or mailed).
#pragma once
#include <atomic>
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;

// The error being reported, as report_error took it off the context.
struct reported_error {
    sstring message, trace, origin_file;
    sstring raised;  // the message as it was raised (its token), before expansion
    int32_t origin_line = 0;
};

struct runtime_hooks {
    // The language text of a variable, the name itself when it is undefined.
    sstring (*language_text)(thread_struct* t, const char* name) = nullptr;
    // Sets one of the task's own language variables to a plain value.
    void (*set_language_variable)(thread_struct* t, const char* name, const char* value) = nullptr;
    // A text of our own markup with its tokens replaced by their texts (PARAM1..PARAM5 the
    // context's message parameters) and %XX decoded.
    sstring (*expand_markup)(thread_struct* t, const char* markup) = nullptr;

    // The task log's "ERROR" line of a reported error; raises nothing.
    void (*log_error)(thread_struct* t, const reported_error& error) = nullptr;
    // Ends the page in progress of the task.
    void (*finish_page)(thread_struct* t) = nullptr;
    // Shows the error as a page to the client that asked (the task's result and status page too).
    void (*send_error_page)(thread_struct* t, const reported_error& error) = nullptr;
    // Mails the error of an action where the configuration asks for that.
    void (*mail_error)(thread_struct* t, const reported_error& error) = nullptr;

    // A numeric host unchanged, else its first address as dotted decimal text ("" after raising).
    const char* (*host_address)(thread_struct* t, const char* host) = nullptr;
    // The address this machine serves under ("" after raising).
    const char* (*server_address)(thread_struct* t) = nullptr;
};

// Installs every hook that is set in `hooks`, leaving the others as they are. Safe to repeat;
// done before threads start.
void install_runtime_hooks(const runtime_hooks& hooks);
// Removes them all.
// Seam: tests run the runtime on its own, without the higher layers' hooks.
void remove_runtime_hooks();
// The hooks in force (a copy; unset ones null).
runtime_hooks installed_runtime_hooks();

// The calls the runtime makes; each one does the plain thing when its hook is missing.
sstring hook_language_text(thread_struct* t, const char* name);                         // the name
void hook_set_language_variable(thread_struct* t, const char* name, const char* value);  // nothing
sstring hook_expand_markup(thread_struct* t, const char* markup);  // the markup as it stands
