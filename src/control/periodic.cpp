// The web server's periodic thread. It works on a task state and context of its own, so its
// work never disturbs the task state of a request.
#include "control/periodic.h"

#include <memory>

#include "config/config_struct.h"
#include "config/post_config.h"
#include "control/init_program.h"
#include "control/modes.h"
#include "control/task_owner.h"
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
    // The thread's own configuration, task state and context; the thread owns them.
    auto task = std::make_unique<task_owner>();
    thread_struct* context = task->context();
    init_program(context);
    if (!context->error_flag) copy_config_to_settings(context);
    // An error here stays on the new context; the thread reports it in its first round.
    g->server->periodic_thread->thread_number = create_thread(t, periodic_thread_main, task.get());
    if (g->server->periodic_thread->thread_number != 0) (void)task.release();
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

void periodic_thread_main(void* task) {
    const std::unique_ptr<task_owner> owner(static_cast<task_owner*>(task));
    thread_struct* t = owner->context();
    while (true) {
        periodic_round(t);
        sleep_milliseconds(1000);
    }
}
