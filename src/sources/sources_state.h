// The log sources' and network clients' own state: the task's IP-number cache and the texts the
// domain names show, and what each thread keeps of its DNS servers and cached language texts.
//
// Threads: ip_cache is made once under the process-wide ip_cache_lock and published by
// ip_cache_ready (the cache guards its own contents). ip_address_text is set before the log
// processing's threads start. The reading label and the summary are the reading thread's.
// sources_thread_state is per thread. No other lock.
#pragma once
#include <atomic>
#include <memory>

#include "core/globals_struct.h"
#include "core/sstring.h"
#include "core/thread_struct.h"

class ip_number_cache;

struct sources_state {
    // Made on first use under the process-wide cache-creation lock; `ip_cache_ready` tells
    // readers it exists without taking that lock.
    std::unique_ptr<ip_number_cache> ip_cache;
    std::atomic<bool> ip_cache_ready{false};
    // The expanded "IP_ADDRESS" text, set when log processing starts; empty before.
    sstring ip_address_text;
    // The label of the item being read, and the names of the items met (HTML, "<br>" between),
    // when the database information page asks for them (null otherwise).
    sstring current_reading_label;
    std::unique_ptr<sstring> log_source_summary;
};

struct sources_thread_state {
    // Connecting to the primary DNS server failed: this thread's later queries go to the secondary.
    bool primary_dns_failed = false;
    // The expanded NO_REFERRER and NOT_AN_URL texts, fetched on first use.
    bool referrer_texts_cached = false;
    sstring no_referrer, not_an_url;
};

inline sources_state& sources_task(thread_struct* t) { return *t->globals->sources; }
// Adds the name of an item being read to the task's summary of items, when one is kept.
void add_to_source_summary(thread_struct* t, const sstring& name);
inline sources_thread_state& sources_thread(thread_struct* t) { return *t->sources; }
