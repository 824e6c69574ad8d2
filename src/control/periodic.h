// The web server's background thread: once a second it refreshes the activity time, runs the
// housekeeping with the server checks and runs the scheduler tick under the server lock.
#pragma once
#include <cstdint>

struct thread_struct;

struct periodic_thread_record {
    uint64_t thread_number = 0;
};

// Starts the thread once per task state; nothing when multithreading is off.
void start_periodic_thread(thread_struct* t);
// The thread routine; its argument is the thread's task_owner, which it takes over. Never returns.
void periodic_thread_main(void* task);
// One round of the thread's work (without the pause); errors are reported and cleared.
void periodic_round(thread_struct* t);
