// The owner of a task's configuration, task state and thread context.
#include "control/task_owner.h"

#include "config/config_struct.h"
#include "config/resident_configs.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"

task_owner::task_owner()
    : config_(std::make_unique<config_struct>()),
      globals_(std::make_unique<globals_struct>(config_.get())),
      context_(std::make_unique<thread_struct>(globals_.get(), config_.get())) {}

task_owner::task_owner(globals_struct* shared_globals, config_struct* shared_config)
    : context_(std::make_unique<thread_struct>(shared_globals, shared_config)) {}

task_owner::~task_owner() {
    context_.reset();
    globals_.reset();
    config_.reset();
}

void task_owner::unload_resident() {
    if (!globals_) return;
    unload_current_resident_config(context_.get());
    clear_error(context_.get());
    // Unloading detaches the context when the resident-configuration code took the task state.
    if (!context_->globals) {
        (void)globals_.release();
        (void)config_.release();
    }
}
