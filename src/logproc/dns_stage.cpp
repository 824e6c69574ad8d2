// The DNS stage: parking entries, starting queries, and checking the running ones.
#include "logproc/dns_stage.h"

#include <algorithm>
#include <sstream>

#include "config/config_struct.h"
#include "control/progress_bar.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "logproc/process_log_data.h"
#include "platform/clock.h"
#include "sources/ip_number_cache.h"
#include "sources/nslookup.h"
#include "sources/services.h"

namespace {

// Descriptors kept free for everything else a run opens (database files, logs, connections).
constexpr uint64_t reserved_descriptors = 512;

// Messages go out on two levels: note() tells the outcome of a lookup, detail() each step on the
// way. The text is built before the call, whether or not that output is shown.
void note(thread_struct* t, const std::string& text) { dns_output(t, OUTPUT_DNS, text); }
void detail(thread_struct* t, const std::string& text) { dns_output(t, OUTPUT_DNS_DETAIL, text); }

// The entry's address serves as its name in the detail output; it tells entries apart only while
// they exist.
std::string entry_identity(const pipeline_entry* entry) {
    std::ostringstream text;
    text << static_cast<const void*>(entry);
    return text.str();
}

}  // namespace

dns_stage::dns_stage(thread_struct* t, hooks calls, bool threaded, progress_counters& counters)
    : calls_(std::move(calls)), threaded_(threaded), counters_(counters) {
    // Every running lookup holds a socket: the descriptor limit must leave room for them all.
    const int64_t wanted = std::max<int32_t>(1, t->config->maximum_simultaneous_dns_lookups);
    const uint64_t available = raise_descriptor_limit(static_cast<uint64_t>(wanted) + 1 + reserved_descriptors);
    limit_ = wanted;
    // When the system grants fewer descriptors than asked, the limit shrinks to fit. With 1000
    // lookups wanted, 1513 are asked for: a grant of 1200 gives 1200 - 512 - 1 = 687 lookups, a
    // grant of 256 gives 256 / 4 = 64. The outer max keeps at least one, or start_dns_lookup would
    // wait for a free place forever.
    if (available < static_cast<uint64_t>(wanted) + 1 + reserved_descriptors)
        limit_ = std::max<int64_t>(1, available > 2 * reserved_descriptors
                                          ? static_cast<int64_t>(available - reserved_descriptors) - 1
                                          : static_cast<int64_t>(available / 4));
    // Without a pipe the stage still works: park() then skips the signal, and the owner finds a
    // new entry when its current wait runs out.
    if (threaded_ && !open_wake_pipe(wake_read_, wake_write_)) wake_read_ = wake_write_ = no_socket_handle;
}

// The owner thread must have left step() by now, since it waits on the read end.
dns_stage::~dns_stage() {
    close_socket_handle(wake_read_);
    close_socket_handle(wake_write_);
}

bool dns_stage::host_lookup(thread_struct* t, pipeline_entry& entry, filter_outcome result) {
    const sstring host = calls_.host(t, entry);
    RETURN_IF_ERROR(t, false);
    if (host.empty() || !is_numeric_ip(host.text())) return false;
    counters_.dns_attempted.fetch_add(1, std::memory_order_relaxed);
    // A number whose lookup failed earlier is cached under itself, so it is a hit here too and
    // causes no second query.
    const char* cached = ip_cache_lookup(t, host.text());
    RETURN_IF_ERROR(t, false);
    if (cached) {
        calls_.set_host(t, entry, cached);
        RETURN_IF_ERROR(t, false);
        counters_.dns_succeeded_cache.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // The result is stored before the entry is parked, because from then on the owner thread may
    // be working on it.
    entry.filter_result = result;
    if (!threaded_) {
        // The reader owns the running queries: a query for the same number serves this entry too.
        const uint32_t number = parse_ip_number(host.text());
        for (running_lookup& lookup : running_)
            if (lookup.number == number) {
                lookup.waiters.emplace_back(&entry, result);
                return true;
            }
    }
    // The number is copied into the parked record. After this call the entry belongs to the owner
    // and must not be touched here.
    park(entry, result, std::string(host.view()));
    return true;
}

void dns_stage::park(pipeline_entry& entry, filter_outcome result, const std::string& ip) {
    {
        std::lock_guard<std::mutex> hold(pending_mutex_);
        pending_.push_back(parked{&entry, result, ip});
    }
    // The signal comes after the push, so a woken owner finds the entry, and outside the lock, so
    // it need not wait for the mutex.
    if (wake_write_ != no_socket_handle) signal_wake_pipe(wake_write_);
}

bool dns_stage::step(thread_struct* t, int32_t wait_ms) {
    // The owner's temporary texts of the previous step are done with (the parse stage, which
    // shares them unthreaded, resets them per entry too).
    reset_temp_strings(t);
    std::optional<parked> next;
    {
        // The lock covers only the taking of one entry. Starting its lookup can poll for a long
        // time and call the hooks, and other threads must be able to park meanwhile.
        std::lock_guard<std::mutex> hold(pending_mutex_);
        if (!pending_.empty()) {
            next = std::move(pending_.back());
            pending_.pop_back();
        }
    }
    if (next) {
        start_dns_lookup(t, *next->entry, next->result);
        RETURN_IF_ERROR(t, true);
        wait_ms = 0;  // more may be parked: come back soon
    }
    poll_dns_lookups(t, wait_ms);
    RETURN_IF_ERROR(t, true);
    std::lock_guard<std::mutex> hold(pending_mutex_);
    return !pending_.empty() || !running_.empty();
}

// Gives the entry one of three ways on: joining a running query, resuming at once with a cached
// name, or a query of its own. The first two are tried again although host_lookup() looked
// already: two entries of one number may both have been parked before either was asked for, and
// the second must then join the first one's query.
void dns_stage::start_dns_lookup(thread_struct* t, pipeline_entry& entry, filter_outcome result) {
    const sstring host = calls_.host(t, entry);
    RETURN_IF_ERROR(t);
    if (host.empty() || !is_numeric_ip(host.text())) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "start_dns_lookup: the parked entry's host is no IP number");
        return;
    }
    // An answer that came meanwhile, or a query already running for the number, serves it.
    const uint32_t number = parse_ip_number(host.text());
    for (running_lookup& lookup : running_)
        if (lookup.number == number) {
            lookup.waiters.emplace_back(&entry, result);
            return;
        }
    const char* cached = ip_cache_lookup(t, host.text());
    RETURN_IF_ERROR(t);
    if (cached) {
        calls_.set_host(t, entry, cached);
        RETURN_IF_ERROR(t);
        counters_.dns_succeeded_cache.fetch_add(1, std::memory_order_relaxed);
        calls_.resume(t, entry, result);
        return;
    }
    // At the limit, the owner polls until a place is free. An answer, a failure or the time-out
    // removes a lookup from the list, so the wait comes to an end.
    while (static_cast<int64_t>(running_.size()) >= limit_) {
        poll_dns_lookups(t, 100);
        RETURN_IF_ERROR(t);
    }
    // The values follow the order of the struct's members. The clock starts before the query is
    // sent, so sending counts towards the time-out.
    running_lookup lookup{&entry, std::string(host.view()), number, result, nullptr, monotonic_milliseconds(), {}};
    lookup.socket = send_dns_query(t, host.text());
    RETURN_IF_ERROR(t);
    // A lookup without a socket is listed as well: the next poll then does not wait, and ends it
    // as failed along the same path as the others.
    running_.push_back(std::move(lookup));
}

void dns_stage::poll_dns_lookups(thread_struct* t, int32_t wait_ms) {
    detail(t, "Checking pending DNS queries");
    // One wait over every running socket (and the wake-up pipe of newly parked entries).
    std::vector<socket_handle> handles;
    handles.reserve(running_.size() + 1);
    // Each lookup gets a place, even one without a socket, so that ready[i] belongs to the lookup
    // at position i. The pipe is added last and read through ready.back().
    for (const running_lookup& lookup : running_) handles.push_back(lookup.socket ? lookup.socket->handle : no_socket_handle);
    bool anything_now = false;
    for (const running_lookup& lookup : running_) anything_now |= !lookup.socket;
    handles.push_back(wake_read_);
    std::vector<bool> ready;
    // Draining the pipe keeps old signals from ending the next wait at once. The parked entries
    // themselves are picked up by step().
    if (wait_for_any_socket(handles, anything_now ? 0 : wait_ms, ready) > 0 && ready.back()) drain_wake_pipe(wake_read_);
    // Milliseconds: whole seconds would end a lookup up to a second before its time-out.
    const int64_t now = monotonic_milliseconds();
    const int32_t timeout = t->config->dns_timeout;
    // i counts positions in the list as it was when the wait began, so it moves on after an erase
    // too. If the first of three lookups ends, the second slides to the front of running_, but its
    // flag is still ready[1].
    size_t i = 0;
    for (auto lookup = running_.begin(); lookup != running_.end(); ++i) {
        const std::string& ip = lookup->ip;
        detail(t, "Checking log entry " + entry_identity(lookup->entry));
        detail(t, "Checking lookup of " + ip);
        std::optional<std::string> answer;
        if (lookup->socket) {
            detail(t, "Socket for " + ip + " lookup is valid.");
            // Data is looked at before the time, so an answer that is there to read counts even if
            // the time-out has just passed.
            if (ready[i]) {
                detail(t, "There is now data available on socket for " + ip + " lookup");
                detail(t, "Receiving DNS response for " + ip);
                sstring name;
                if (read_dns_answer(t, *lookup->socket, name)) {
                    note(t, "Resolved " + ip + " as " + std::string(name.view()));
                    calls_.set_host(t, *lookup->entry, name.text());
                    RETURN_IF_ERROR(t);
                    counters_.dns_succeeded_network.fetch_add(1, std::memory_order_relaxed);
                    answer = std::string(name.view());
                } else {
                    note(t, "DNS Lookup of " + ip + " failed");
                    counters_.dns_failed.fetch_add(1, std::memory_order_relaxed);
                    answer = ip;
                }
                lookup->socket.reset();
            } else {
                const int64_t waited_ms = now - lookup->started;
                detail(t, "Still no data available on socket for " + ip + " lookup (waited " +
                              std::to_string(waited_ms / 1000) + " seconds so far)");
                // With a time-out of 5, a lookup goes on at 4999 ms and ends at 5000 ms. The
                // product is made in 64 bits, as a large option value would overflow 32.
                if (waited_ms >= int64_t{timeout} * 1000) {
                    note(t, "DNS lookup of " + ip + " timed out");
                    counters_.dns_timed_out.fetch_add(1, std::memory_order_relaxed);
                    lookup->socket.reset();
                    answer = ip;
                }
            }
        } else {
            detail(t, "No socket for " + ip + " lookup; failed.");
            counters_.dns_failed.fetch_add(1, std::memory_order_relaxed);
            answer = ip;
        }
        if (!answer) {
            ++lookup;
            continue;
        }
        // The lookup leaves the list before its entries resume: a resume hook that comes back
        // through host_lookup() must not add waiters to a lookup being finished. The reference ip
        // is not to be used after this move. The hooks must not call step(), which could change
        // running_ under this loop.
        running_lookup done = std::move(*lookup);
        lookup = running_.erase(lookup);
        finish(t, done, *answer);
        RETURN_IF_ERROR(t);
    }
    detail(t, "Done checking pending DNS queries");
}

void dns_stage::finish(thread_struct* t, running_lookup& lookup, const std::string& answer) {
    const std::string& ip = lookup.ip;
    detail(t, "Adding " + ip + "->" + answer + " to cache");
    // The cache is filled before anything resumes, so an entry of the same number that arrives
    // from now on can be answered from it.
    ip_cache_add(t, ip.c_str(), answer.c_str());
    RETURN_IF_ERROR(t);
    detail(t, "Added " + ip + "->" + answer + " to cache");
    // The waiters get their host here, while the lookup's own entry got it in poll_dns_lookups(),
    // or simply keeps its number after a failure. Waiters count as cache hits because they sent no
    // query.
    for (auto& [waiter, result] : lookup.waiters) {
        detail(t, "Accepting additional lookup on " + ip);
        calls_.set_host(t, *waiter, answer.c_str());
        RETURN_IF_ERROR(t);
        calls_.resume(t, *waiter, result);
        RETURN_IF_ERROR(t);
        counters_.dns_succeeded_cache.fetch_add(1, std::memory_order_relaxed);
    }
    lookup.waiters.clear();
    detail(t, "Accepting resolved log entry for " + ip);
    calls_.resume(t, *lookup.entry, lookup.result);
    RETURN_IF_ERROR(t);
    detail(t, "Accepted resolved log entry for " + ip);
    detail(t, "Done handing lookup result for " + ip);
}
