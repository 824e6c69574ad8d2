// The built-in web server's own state: its listening socket, the periodic thread and the access
// log. Held through the task record (the master task's while the server runs). The connection
// queues live with the server loop and its workers (control/server.cpp).
//
// Threads: the server's main thread sets the socket, the lock file and the periodic thread record
// before the workers and the periodic thread start. server_lock is the global lock under which
// the periodic thread's housekeeping and scheduler tick run; access_log_lock guards
// access_log_file, which every worker appends to.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/locked_mutex.h"
#include "platform/threads.h"

class os_file;
struct periodic_thread_record;

struct server_state {
    locked_mutex server_lock;
    periodic_thread_record* periodic_thread = nullptr;  // set once the periodic thread runs
    std::shared_ptr<os_file> access_log_file;          // WebServerAccessLog, once opened
    std::mutex access_log_lock;                        // guards access_log_file and its size
    int64_t access_log_bytes = 0;                      // what access_log_file holds
    std::shared_ptr<os_file> server_lock_file;         // held by a supervisor for its life
    std::vector<std::string> own_names;                // the Host names it answers (control/own_names.h)
};
