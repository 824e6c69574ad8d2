// The DNS stage of the log-reading pipeline: an entry whose host is an IP number gets its host
// name from the IP-number cache, or is parked while the system's own DNS client asks, many
// queries at a time; it goes on to the add stage when the answer comes, the query fails or
// `dns_timeout` passes (then with its number, which is cached as its own name). Entries of one
// number share one query.
//
// One thread owns the running queries: the DNS thread when the pipeline is threaded, else the
// reader. Other threads only park entries. The owner waits with one poll over all its sockets
// (and, threaded, a wake-up pipe for newly parked entries) with a time limit; it never spins.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/sstring.h"
#include "database/filter_outcome.h"
#include "platform/sockets.h"

struct thread_struct;
struct pipeline_entry;
struct progress_counters;
class dns_socket;

class dns_stage {
public:
    struct hooks {
        // The entry's host value ("" when the log has no host field).
        std::function<sstring(thread_struct*, pipeline_entry&)> host;
        std::function<void(thread_struct*, pipeline_entry&, const char*)> set_host;
        // Hands a finished entry to the add stage with the result it carried.
        std::function<void(thread_struct*, pipeline_entry&, filter_outcome)> resume;
    };
    // threaded: the owner is a thread of its own, woken when an entry is parked.
    dns_stage(thread_struct* t, hooks calls, bool threaded, progress_counters& counters);
    ~dns_stage();
    dns_stage(const dns_stage&) = delete;
    dns_stage& operator=(const dns_stage&) = delete;

    void set_resume(std::function<void(thread_struct*, pipeline_entry&, filter_outcome)> resume) {
        calls_.resume = std::move(resume);
    }

    // The host lookup for an entry that goes on with `result`: true when the entry was parked
    // (the stage finishes it later); false when it goes on now (a name, a cached number, or no
    // number at all).
    bool host_lookup(thread_struct* t, pipeline_entry& entry, filter_outcome result);
    // One step, on the owner thread: starts the lookup of one parked entry, then checks the
    // running ones, waiting up to wait_ms for an answer. True while lookups are parked or running.
    bool step(thread_struct* t, int32_t wait_ms);

private:
    struct running_lookup {
        pipeline_entry* entry;
        std::string ip;
        uint32_t number;
        filter_outcome result;
        std::unique_ptr<dns_socket> socket;
        int64_t started;  // monotonic milliseconds
        std::vector<std::pair<pipeline_entry*, filter_outcome>> waiters;
    };
    void park(pipeline_entry& entry, filter_outcome result, const std::string& ip);
    void start_dns_lookup(thread_struct* t, pipeline_entry& entry, filter_outcome result);
    void poll_dns_lookups(thread_struct* t, int32_t wait_ms);
    void finish(thread_struct* t, running_lookup& lookup, const std::string& answer);

    hooks calls_;
    const bool threaded_;
    progress_counters& counters_;
    // The number of simultaneous lookups allowed (the option, lowered to what the descriptor
    // limit allows).
    int64_t limit_ = 1;

    std::mutex pending_mutex_;  // guards pending_
    struct parked {
        pipeline_entry* entry;
        filter_outcome result;
        std::string ip;
    };
    std::vector<parked> pending_;  // last in, first out
    std::vector<running_lookup> running_;  // owner thread only, in sending order
    socket_handle wake_read_ = no_socket_handle, wake_write_ = no_socket_handle;
};
