// Visitor sessions: the page views the database recorded per date item (RawSessionData), read
// back, grouped per visitor, cut into sessions where the visitor paused longer than the time-out,
// filtered by the session filter, and kept for the page descriptor they were built for.
//
// Threads: a set is built and read on the thread that writes the page; the task's one cached set
// lives in its database state and is used by that thread only. No lock.
#pragma once
#include <cstdint>
#include <vector>

#include "core/sstring.h"

struct thread_struct;
struct globals_struct;
struct page_descriptor;

// One page view of a session: seconds since 1970 as the raw file stores them (unsigned 32 bits,
// so good until 2106) and the page item.
struct session_hit {
    uint32_t time;
    int32_t page;
};

// The hits of one visitor's session; before the split, all hits of one visitor. The hit buffer
// starts at 10 and doubles (or is sized at once); its capacity (8 bytes a hit) is counted in the owning set's memory
// counter while it is held.
class session {
public:
    session(uint64_t* memory_counter, int32_t visitor_item);
    session(session&& other) noexcept;
    session& operator=(session&& other) noexcept;
    session(const session&) = delete;
    session& operator=(const session&) = delete;
    ~session() { release(); }

    void add_hit(uint32_t time, int32_t page);
    // Room for that many hits at once (a split knows each session's size beforehand).
    void reserve_hits(size_t count);
    // Ascending time; hits of the same second keep the order they came in.
    void sort_hits_by_time();
    bool contains_page(int32_t page) const;
    // Frees the buffer and takes it off the counter.
    void release();

    int32_t visitor = 0;
    std::vector<session_hit> hits;

private:
    uint64_t* memory = nullptr;
};

// The sessions of one page descriptor with their summary.
struct session_set {
    uint32_t visitors = 0;  // visitors with at least one session
    uint32_t one_session = 0, two_sessions = 0, three_sessions = 0, four_sessions = 0, five_sessions = 0,
             six_or_more_sessions = 0;
    double average_sessions = 0, median_sessions = 0;
    double total_duration = 0;  // seconds, first to last hit, over all sessions
    double page_views = 0;      // hits of all sessions, as the split counted them
    double total_hits = 0;      // the same, from compute_session_totals
    uint32_t repeat_visitors = 0;
    // While reading: entry v is visitor item v's hit list (0 and 1 stay empty); after the split,
    // the sessions in visitor order and, per visitor, in time order.
    std::vector<session> entries;
    // Pages and visitors the split put into a session (indexed by item number); never cleared.
    std::vector<uint8_t> page_flags, visitor_flags;
    uint64_t memory = 0;  // bytes of hit buffers held by the entries

    session_set(thread_struct* t);
    session_set(const session_set&) = delete;
    session_set& operator=(const session_set&) = delete;
};

// Makes sure the task's cache holds the sessions of the descriptor under the current session
// filter (apply_filters false: only a "sessionid:" filter applies). A set of the same descriptor,
// filter text and apply_filters is reused as it is. Past the memory limit it returns without
// error and leaves the unfinished set cached; check the limit afterwards. After an error nothing
// stays cached.
void prepare_sessions(thread_struct* t, page_descriptor* descriptor, bool apply_filters);
// The cached set (null when none).
session_set* cached_sessions(thread_struct* t);
// Fills an empty set with one hit list per visitor from the raw files of the descriptor's date
// items, keeping the hits on its pages.
void read_raw_session_data(thread_struct* t, page_descriptor* descriptor, session_set& set);
// One raw record into the set being read; records of visitor items 0 and 1 and of items beyond
// the fields' item counts are dropped.
void add_raw_session_hit(thread_struct* t, session_set& set, int32_t visitor, uint32_t time, int32_t page);
// Replaces the hit lists by sessions, drops those longer than max_session_duration, applies the
// filters and fills the summary counts. An unknown "visitorid:" visitor leaves no session;
// an unknown "contains:" page or "sessionid:" ID is raised.
void split_sessions(thread_struct* t, session_set& set, bool apply_filters);
// Total duration and total hits from the sessions.
void compute_session_totals(session_set& set);
// The session-memory limit in bytes (maximum_session_memory_usage).
double session_memory_limit(thread_struct* t);
// True when the cached set's hit buffers exceed the limit; with write_box the notice is written
// into the page and the cached set is freed.
bool check_session_memory(thread_struct* t, bool write_box);
// The visitor's text, "-" and the session's first hit time in decimal.
sstring make_session_id(thread_struct* t, const session& s);
