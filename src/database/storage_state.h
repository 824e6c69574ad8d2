// What the storage side of the database keeps besides the database state's own members: the
// segment rows behind the state's segment store, the task-wide counters that several threads
// share, and the per-thread buffer segments and scratch of every context that adds entries.
//
// Threads: storage_task_state is shared by the task's threads: its counters are atomics and
// idle_mutex goes with idle_wake. A storage_thread_state belongs to its context's thread (the
// thread that prepares consolidation flushes it while the pipeline is idle). The segment rows are
// made before the threads start; a segment is worked on by the thread that claimed it. A shared
// buffer set is made under shared_buffers_mutex; each of its segments is changed only under its
// share's lock, and the flushes for size or freshness take flush_mutex before any segment lock.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

struct thread_struct;
struct database_segment;

using segment_row = std::vector<std::unique_ptr<database_segment>>;

// The segments behind database_state::segments (and its read caches): one row per group.
struct segment_store {
    std::vector<segment_row> rows;
};
void delete_segment_store(segment_store* store);

// The visitors sent to a buffer set's segments on the combinations that most entries count on
// (the roots, a day, an hour, a status code): a bit per visitor and combination. Such a
// combination meets the same visitors again and again, and a visitor list only gains members, so
// a visitor sent once need not reach the segments again while the set is built. A bit is set only
// for a pair on its way to the segments, so nothing is lost. A visitor's bits lie side by side:
// an entry's checks touch one line. Visitor numbers past what the bits may hold are sent as before.
//
// Threads: the counting threads of a shared set use it at once. Combinations are added under a
// lock and published by their group (never changed until clear); bits only ever go from 0 to 1.
// clear runs while no thread counts.
class sent_visitors {
public:
    static constexpr int32_t most_combinations = 256;
    sent_visitors();
    ~sent_visitors();
    sent_visitors(const sent_visitors&) = delete;
    sent_visitors& operator=(const sent_visitors&) = delete;

    // The combination's number (a group's first two items, the second 0 for a group of one
    // field), or -1 when it has none.
    int32_t find(int32_t group, uint32_t first, uint32_t second, uint32_t hash) const;
    // Gives the combination a number; -1 when all are given.
    int32_t add(int32_t group, uint32_t first, uint32_t second, uint32_t hash);
    // The visitor's bits, made on first use; null past the visitors the bits may hold or when
    // the memory cannot be had.
    std::atomic<uint64_t>* row(uint32_t visitor);
    // Whether the visitor was sent on the combination before; notes it as sent now. A set that one
    // thread alone counts into (shared false) needs no locked instruction.
    // Unsigned: a combination's number needs no widening to find its word.
    static bool sent_before(std::atomic<uint64_t>* row, uint32_t combination, bool shared = true) {
        std::atomic<uint64_t>& word = row[combination >> 6];
        const uint64_t bit = uint64_t{1} << (combination & 63);
        const uint64_t bits = word.load(std::memory_order_relaxed);
        if (bits & bit) return true;
        if (shared) return (word.fetch_or(bit, std::memory_order_relaxed) & bit) != 0;
        word.store(bits | bit, std::memory_order_relaxed);
        return false;
    }
    // Forgets every combination and visitor and gives the memory back.
    void clear();

private:
    static constexpr size_t table_size = 2 * most_combinations;
    static constexpr uint32_t words_per_visitor = most_combinations / 64;
    static constexpr uint32_t visitors_per_chunk = 1024;
    static constexpr size_t chunk_count = 256;  // 262,144 visitors, 8 MB
    struct place {
        std::atomic<int32_t> group{-1};  // -1: free; written last
        uint32_t first = 0, second = 0;
        int32_t number = 0;
    };
    place table_[table_size];
    int32_t count_ = 0;  // under adding_
    std::mutex adding_;
    std::atomic<std::atomic<uint64_t>*> chunks_[chunk_count];
};

// Buffer segments, one per group and segment number, and what decides when they go to their
// buffer files. Unthreaded a context owns its set; when the log is read on threads the counting
// threads share one set, each segment under its own lock, so that the appends, the files written
// and merged and the memory held follow the settings and not the number of threads (threads that
// each kept buffers of their own held the same busy combinations and visitors several times).
struct buffer_set {
    // Per segment (group * segments_per_group + number): its lock, and what it held when it was
    // last published under that lock (read without it by a flush for size). A cache line each:
    // threads that count into neighbouring segments take their locks at the same time.
    struct alignas(64) segment_share {
        std::mutex lock;
        std::atomic<int64_t> held{0};     // bytes of its table and visitor lists
        std::atomic<int64_t> content{0};  // bytes an append of it writes
        uint32_t entries_created = 0;
        int64_t visitor_values_added = 0;
    };
    std::vector<segment_row> rows;  // empty until create_buffer_segments
    std::unique_ptr<segment_share[]> shares;
    int32_t segments_per_group = 0;
    bool threaded_names = false;  // its buffer files are named "_thrd"
    double memory_limit = 0;
    // The totals that every publish changes, apart from the fields above that every thread reads.
    alignas(64) std::atomic<int64_t> held{0};  // bytes of all tables and visitor lists, as published
    std::atomic<int64_t> entries_added{0}, visitor_values_added{0};
    std::atomic<int64_t> held_after_flush{0};
    std::atomic<int64_t> last_full_flush{0};  // seconds; 0 before the first
    std::mutex flush_mutex;                   // one flush for size or freshness at a time
    sent_visitors sent;

    segment_share& share_of(const database_segment& segment);
    // Publishes what the segment holds now; call under its lock after changing it.
    void publish(const database_segment& segment);
};

// Shared by every thread of a task while the database is built.
struct storage_task_state {
    // Bytes appended to buffer files and not merged yet, over all threads of the task: a forced
    // merge looks at this one counter.
    std::atomic<int64_t> unmerged_buffer_bytes{0};
    // Sections written to completed buffer files (a file completed at its rename counts once): a
    // scan for completed files finds nothing new while this stands where it stood at the last.
    std::atomic<uint64_t> completed_sections{0};
    std::atomic<int64_t> held_section_bytes{0};  // of those bytes, sections held in memory (buffer_files)
    // Set once any context of the task has added counts to a stored entry.
    std::atomic<bool> modified{false};
    // Idle consolidating threads wait here until their next check or a stop; the final pass's
    // merges wait here for room in their memory budget.
    std::mutex idle_mutex;
    std::condition_variable idle_wake;
    // The final pass's merges not begun yet, the largest estimate first, and what the merges in
    // flight are estimated to hold, against the budget (all under idle_mutex).
    struct final_merge {
        database_segment* segment;
        int64_t bytes;
    };
    std::vector<final_merge> final_merges;
    int64_t final_merge_bytes = 0;
    double final_merge_budget = 0;
    int32_t final_merge_threads = 1;  // set before the merges begin
    std::atomic<int64_t> final_merges_done{0};
    // The counting threads' shared buffer segments (made by the first thread that counts).
    std::mutex shared_buffers_mutex;
    std::unique_ptr<buffer_set> shared_buffers;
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
// counts and its visitors (add_entry.cpp), in the order they were first counted, and found
// through an open-addressing table of 4-byte places. Every combination of an entry probes a
// place far from the last: a table of small places stays in the cache where one of whole
// combinations did not, and a flush walks the combinations themselves in order. A combination
// holds its first item, and a combination of one item its group too: most groups have one
// field, and their combinations are compared without a second miss. A wider combination's group
// waits in pending_counts::items before its items.
struct pending_combination {
    static constexpr uint32_t one_item = 0x80000000u;
    uint32_t first = 0;  // its first item
    // one_item | its group for a combination of one item, else where its group, then its items,
    // start in pending_counts::items
    uint32_t group_or_items_at = 0;
    uint32_t hits = 0;
    uint32_t page_views = 0;
    // The visitor it was counted for last (0: none yet); at a flush, first its segment's number
    // in the set, then where its visitors end in pending_counts::grouped.
    uint32_t last_visitor = 0;
    uint16_t visitor_count = 0;  // its numbers in pending_counts::visited (one per entry at most)
    int16_t sent = -1;           // its number in the set's sent_visitors, -1 for none
    double bytes = 0;
};
static_assert(sizeof(pending_combination) == 32);
// An allocator that leaves the elements a vector grows by unset: room that is written at once
// after it is made need not be cleared first.
template <class T>
struct unset_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = unset_allocator<U>;
    };
    unset_allocator() = default;
    template <class U>
    unset_allocator(const unset_allocator<U>&) noexcept {}
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... A>
    void construct(U* at, A&&... values) {
        ::new (static_cast<void*>(at)) U(std::forward<A>(values)...);
    }
};

struct pending_counts {
    // A place holds its combination's number + 1 under the top half of its hash (0: free); a
    // table of at most 2^16 places is filled to half at most, so the number fits below.
    std::vector<uint32_t> places;
    std::vector<pending_combination> combinations;
    std::vector<uint32_t> items;  // the groups and items of the combinations of more than one item
    // The combinations each entry's visitor was counted on, entry after entry, and per entry its
    // visitor and where its combinations end: an entry's visitor is written once, not once per
    // combination. Appended, never linked, so counting one touches nothing earlier; a flush
    // groups them by combination.
    struct entry_visitor {
        uint32_t visitor;
        uint32_t end;
    };
    std::vector<uint16_t, unset_allocator<uint16_t>> visited;
    std::vector<entry_visitor> visitor_entries;
    // At a flush: the visitors, combination by combination, in the order their entries came: a
    // combination's segment takes its run as it stands.
    std::vector<uint32_t> grouped;
    // Per group of one field and level counted from the root (see the gathering plan): the
    // combination that level's item was last counted on, else one that names no item. Consecutive
    // entries share most of their levels (the roots, a day, a status code): such a combination is
    // taken as it stands (its item and group checked), with no hash and no probe. Slot 0 is for
    // the deeper levels. Emptied with the table.
    std::vector<pending_combination*> recent;
    int32_t entries = 0;  // entries counted into the table since the last flush
    int32_t entries_limit = 0;  // the entries after which it is flushed, set with its size
    int64_t counted = 0;  // entries counted into the table since it was made
    bool sized = false;   // given its size for the thread (it starts small)
};

// What one context keeps while it adds entries.
struct storage_thread_state {
    storage_thread_state();
    ~storage_thread_state();

    buffer_set own_buffers;                           // unthreaded: the context's buffer segments
    // Held while the context's counting memory is given back as its counting thread ends, and
    // while the final pass flushes the context: a thread that stops on an error may end while
    // the final pass is already under way.
    std::mutex counting_end_lock;
    std::vector<uint32_t> entry_items;                // scratch of entry_items
    std::vector<std::vector<uint32_t>> field_levels;  // per database field: its level items, deepest first
    // The same as the splitters answer them (valid until the field's splitter is asked again);
    // field_levels copies them only for the sessions.
    std::vector<const std::vector<uint32_t>*> field_level_lists;
    // The same as the entry's combinations take them: the first level of a field whose value the
    // entry does not count on (a hit on directories only) left out.
    struct level_range {
        const uint32_t* begin;
        const uint32_t* end;
    };
    std::vector<level_range> field_ranges;
    // The odometer over a group's levels (grown only): per field of the group, the level it is
    // at, its levels and their number.
    std::vector<uint32_t> level_at, level_end;
    std::vector<const uint32_t*> level_items;
    // An entry's combinations, gathered before they are pended (grown only: the entry says how
    // many it gathered). A combination of three or more items keeps them in combination_items.
    struct entry_combination {
        uint32_t first;     // its first item
        // pending_combination::one_item | its group for one item, two_items | its group for two,
        // else its group
        uint32_t key;
        uint32_t hash;
        // Where its items start in combination_items (three or more items); a pair's second
        // item; a single item's recent slot.
        uint32_t items_at;
        static constexpr uint32_t two_items = 0x40000000u;
        bool one_item() const { return (key & pending_combination::one_item) != 0; }
        bool holds_two() const { return (key & two_items) != 0; }
        int32_t group() const { return static_cast<int32_t>(key & ~(pending_combination::one_item | two_items)); }
    };
    std::vector<entry_combination> entry_combinations;
    std::vector<uint32_t> combination_items;
    // Per group, in group order, what gathering its combinations needs, worked out once for the
    // database's groups rather than once per entry: a group of one field (most of them) has its
    // field, key and hash seed here, and where its recent combinations start; a group of several
    // has field -1, a group of two its fields in pair (walked by two loops), a larger one takes
    // the odometer (pair -1). One more, of field -1, follows the last group.
    struct gathering_group {
        int32_t field;
        uint32_t key;
        uint64_t seed;
        uint64_t wanted_key;  // key in the top half (see gather_entry_combinations)
        int32_t pair[2];
        uint32_t recent_at;
    };
    std::vector<gathering_group> gathering_plan;
    const void* plan_groups = nullptr;  // the groups the plan was made for
    uint32_t recent_slots = 0;          // how many pending_counts::recent the plan uses
    // The most groups of one field that one field is in: an entry's groups of one field gather at
    // most this many times its levels.
    uint32_t field_repeats = 0;
    // As many recent slots that name no combination, for a gathering that takes none.
    std::vector<pending_combination*> no_recent;
    // An entry's combinations that their recent slots named (see pending_counts::recent),
    // gathered apart from those probed for: room for every group's recent levels.
    std::vector<pending_combination*> recent_taken;
    // flush_pending_counts: the pending combinations' numbers ordered by segment, and where
    // each segment's run starts in that order.
    std::vector<uint32_t> flush_order, flush_run_starts, flush_fill, flush_later;
    std::vector<database_segment*> largest_segments;  // scratch of a flush for size
    buffer_set* buffers = nullptr;                    // the set it adds to, once chosen
    std::vector<session_record> sessions;
    // A feeding thread gathers its hierarchy links and records them a batch at a time, so that
    // the threads do not meet on the subitem lock for every new item.
    bool defer_subitems = false;
    std::vector<subitem_link> deferred_subitems;
    pending_counts pending;
};

// The buffer set the context adds to (the task's shared one when the log is read on threads),
// its segments made on first use; null after raising.
buffer_set* buffers_of(thread_struct* t);
// The set in use when one is chosen, else null; makes nothing.
buffer_set* buffers_in_use(thread_struct* t);

// The task's shared storage state; null without a database state.
storage_task_state* storage_of(thread_struct* t);
// The context's storage state, made on first use.
storage_thread_state* thread_storage_of(thread_struct* t);
