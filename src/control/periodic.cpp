// The web server's periodic thread. It works on a task state and context of its own, so its
// work never disturbs the task state of a request.
#include "control/periodic.h"

#include "config/config_struct.h"
#include "config/post_config.h"
#include "control/init_program.h"
#include "control/modes.h"
#include "control/server_state.h"
#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/threads.h"

namespace {
void report_and_clear(thread_struct* t) {
    if (!t->error_flag) return;
    report_error(t);
    clear_error(t);
}
}  // namespace

void start_periodic_thread(thread_struct* t) {
    globals_struct* g = t->globals;
    if (g->server->periodic_thread || !multithreading_enabled) return;
    g->server->periodic_thread = new periodic_thread_record;
    // The thread's own configuration, task state and context live as long as the process.
    auto* config = new config_struct;
    auto* globals = new globals_struct(config);
    auto* context = new thread_struct(globals, config);
    init_program(context);
    if (!context->error_flag) copy_config_to_settings(context);
    // An error here stays on the new context; the thread reports it in its first round.
    g->server->periodic_thread->thread_number = create_thread(t, periodic_thread_main, context);
}

void periodic_round(thread_struct* t) {
    report_and_clear(t);
    touch_activity_time();
    housekeeping(t, true);
    report_and_clear(t);
    thread_struct* master = master_context.load();
    globals_struct* server = master && master->globals ? master->globals : t->globals;
    {
        scoped_lock hold(t, server->server->server_lock);
        scheduler_tick(t);
    }
    report_and_clear(t);
}

void periodic_thread_main(void* context) {
    auto* t = static_cast<thread_struct*>(context);
    while (true) {
        periodic_round(t);
        sleep_milliseconds(1000);
    }
}
