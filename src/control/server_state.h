// The built-in web server's own state: its listening socket, the queue of accepted connections
// waiting for a worker, the periodic thread and the access log. Held through the task record
// (the master task's while the server runs).
#pragma once
#include <deque>
#include <memory>

#include "core/locked_mutex.h"
#include "platform/threads.h"

class os_file;
struct queued_connection;
struct periodic_thread_record;

struct server_state {
    int listening_socket = -1;                        // the server's listening socket handle
    locked_mutex connection_queue_lock, server_lock;
    std::deque<queued_connection*> connection_queue;  // under connection_queue_lock; owns the records
    counting_semaphore connection_queue_semaphore;
    periodic_thread_record* periodic_thread = nullptr;  // set once the periodic thread runs
    std::shared_ptr<os_file> access_log_file;          // WebServerAccessLog, once opened
};
