// What the storage side of the database keeps besides the database state's own members: the
// segment rows behind the state's segment store, the task-wide counters that several threads
// share, and the per-thread buffer segments and scratch of every context that adds entries.
//
// Threads: storage_task_state is shared by the task's threads: its counters are atomics and
// idle_mutex goes with idle_wake. A storage_thread_state belongs to its context's thread (the
// thread that prepares consolidation flushes it while the pipeline is idle). The segment rows are
// made before the threads start; a segment is worked on by the thread that claimed it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct thread_struct;
struct database_segment;

using segment_row = std::vector<std::unique_ptr<database_segment>>;

// The segments behind database_state::segments (and its read caches): one row per group.
struct segment_store {
    std::vector<segment_row> rows;
};
void delete_segment_store(segment_store* store);

// Shared by every thread of a task while the database is built.
struct storage_task_state {
    // Bytes appended to buffer files and not merged yet, over all threads of the task: a forced
    // merge looks at this one counter.
    std::atomic<int64_t> unmerged_buffer_bytes{0};
    // Set once any context of the task has added counts to a stored entry.
    std::atomic<bool> modified{false};
    // Idle consolidating threads wait here until their next check or a stop.
    std::mutex idle_mutex;
    std::condition_variable idle_wake;
};

// One record of visitor-session data before it is written to its date file.
struct session_record {
    uint32_t file_key, time, visitor, page;
};

// A hierarchy link (child under parent) not yet recorded in the field's subitem list.
struct subitem_link {
    int32_t field, parent, child;
};

// Item combinations counted since the context's last flush_pending_counts, each with its summed
// counts and its visitors (add_entry.cpp): an open-addressing table whose used slots are listed
// in the order they were first counted.
struct pending_combination {
    int32_t group = -1;  // -1: a free slot
    uint32_t hash = 0;
    uint32_t items_at = 0;  // where its items start in pending_counts::items
    uint32_t hits = 0, page_views = 0;
    uint32_t first_visitor = 0, last_visitor = 0;  // 1 + index into pending_counts::visitors; 0 for none
    double bytes = 0;
};
struct pending_counts {
    struct visitor_node {
        uint32_t visitor;
        uint32_t next;  // 1 + index of the next node of the combination; 0 at the end
    };
    std::vector<pending_combination> slots;
    std::vector<uint32_t> used;
    std::vector<uint32_t> items;
    std::vector<visitor_node> visitors;
    int32_t entries = 0;  // entries counted into the table since the last flush
};

// What one context keeps while it adds entries.
struct storage_thread_state {
    storage_thread_state();
    ~storage_thread_state();

    std::vector<segment_row> buffers;                 // empty until create_buffer_segments
    std::vector<uint32_t> group_items;                // scratch item combination of a group
    std::vector<uint32_t> entry_items;                // scratch of entry_items
    std::vector<std::vector<uint32_t>> field_levels;  // per database field: its level items, deepest first
    // The same as the splitters answer them (valid until the field's splitter is asked again);
    // field_levels copies them only for the sessions.
    std::vector<const std::vector<uint32_t>*> field_level_lists;
    std::vector<uint32_t> level_first, level_at;      // the odometer over a group's levels (grown only)
    // An entry's combinations, gathered before they are pended (grown only: the entry says how
    // many it gathered); items_at indexes combination_items.
    struct entry_combination {
        int32_t group;
        uint32_t items_at, count, hash;
    };
    std::vector<entry_combination> entry_combinations;
    std::vector<uint32_t> combination_items;
    std::vector<database_segment*> flush_segments;    // flush_pending_counts: each combination's segment
    std::vector<database_segment*> largest_segments;  // scratch of a flush for size
    int64_t entries_added = 0;                        // new buffer entries made by this context
    int64_t visitor_values_added = 0;                 // values added to its accounted visitor lists
    double buffer_memory_limit = 0;
    bool threaded_names = false;                      // its buffer files are its own ("_thrd")
    double memory_after_flush = 0;                    // database_memory after the last flush for size
    int64_t last_full_flush = 0;                      // seconds; 0 before the first
    std::vector<session_record> sessions;
    // A feeding thread gathers its hierarchy links and records them a batch at a time, so that
    // the threads do not meet on the subitem lock for every new item.
    bool defer_subitems = false;
    std::vector<subitem_link> deferred_subitems;
    pending_counts pending;
};

// The task's shared storage state; null without a database state.
storage_task_state* storage_of(thread_struct* t);
// The context's storage state, made on first use.
storage_thread_state* thread_storage_of(thread_struct* t);
