// The one owner of a task's configuration, task state and thread context: request children, the
// periodic thread and server workers make their task through it, so nothing is freed twice or
// leaked on any path.
#pragma once
#include <memory>

struct config_struct;
struct globals_struct;
struct thread_struct;

class task_owner {
public:
    // A new configuration record, a task state on it and a thread context on both.
    task_owner();
    // A thread context on a task state and configuration that someone else owns (a server
    // worker on the server's own); only the context is owned.
    task_owner(globals_struct* shared_globals, config_struct* shared_config);
    // The context first, then the task state, then its record (as far as still owned).
    ~task_owner();
    task_owner(const task_owner&) = delete;
    task_owner& operator=(const task_owner&) = delete;

    thread_struct* context() const { return context_.get(); }
    // Ends the task's use of its resident configuration. The resident-configuration code then
    // either destroys the task state and record or keeps them for later readers; either way
    // they are no longer this owner's.
    void unload_resident();

private:
    std::unique_ptr<config_struct> config_;
    std::unique_ptr<globals_struct> globals_;
    std::unique_ptr<thread_struct> context_;
};
