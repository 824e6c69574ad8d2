// Making and releasing the storage blocks of a task and of a context.
#include "database/storage_state.h"

#include <new>

#include "config/derived_settings.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/database_segment.h"
#include "database/database_state.h"
#include "database/thread_state.h"

// Makes, finds and releases the memory in which counting threads gather entries before these reach
// the buffer files. A context asks buffers_of for its set once and keeps the answer: its own set,
// or one shared by the task when the log is read on threads. After changing a segment a thread
// calls publish under that segment's lock, which carries the change into the set's totals.
// Alongside, sent_visitors numbers item combinations and hands out a row of bits per visitor, both
// readable without a lock.
void delete_segment_store(segment_store* store) { delete store; }

// Constructor and destructor are defined here because destroying the segment rows needs the
// complete database_segment, which the header only declares.
storage_thread_state::storage_thread_state() = default;
storage_thread_state::~storage_thread_state() = default;

sent_visitors::sent_visitors() {
    for (auto& chunk : chunks_) chunk.store(nullptr, std::memory_order_relaxed);
}

sent_visitors::~sent_visitors() { clear(); }

int32_t sent_visitors::find(int32_t group, uint32_t first, uint32_t second, uint32_t hash) const {
    // Linear probing that wraps at the table's end. It stops because at most 256 of the 512 places
    // are ever taken, so a free one is always met.
    for (size_t k = hash & (table_size - 1);; k = (k + 1) & (table_size - 1)) {
        const place& p = table_[k];
        const int32_t held = p.group.load(std::memory_order_acquire);
        if (held < 0) return -1;
        if (held == group && p.first == first && p.second == second) return p.number;
    }
}

int32_t sent_visitors::add(int32_t group, uint32_t first, uint32_t second, uint32_t hash) {
    std::lock_guard<std::mutex> hold(adding_);
    // Looked up again under the lock, since another thread may have added the combination after
    // the caller's own find failed.
    const int32_t known = find(group, first, second, hash);
    if (known >= 0 || count_ >= most_combinations) return known;
    size_t k = hash & (table_size - 1);
    while (table_[k].group.load(std::memory_order_relaxed) >= 0) k = (k + 1) & (table_size - 1);
    place& p = table_[k];
    p.first = first;
    p.second = second;
    p.number = count_++;
    // Stored last, with release: a reader that sees the group through find's acquire load also
    // sees the items and number written above.
    p.group.store(group, std::memory_order_release);
    return p.number;
}

std::atomic<uint64_t>* sent_visitors::row(uint32_t visitor) {
    // Visitor 2050 falls in chunk 2 at place 2, so its four words start at word 8; visitor 262144
    // would need chunk 256 and gets null.
    const size_t chunk = visitor / visitors_per_chunk;
    if (chunk >= chunk_count) return nullptr;
    std::atomic<uint64_t>* bits = chunks_[chunk].load(std::memory_order_acquire);
    if (!bits) {
        constexpr size_t words = size_t{visitors_per_chunk} * words_per_visitor;
        auto* made = new (std::nothrow) std::atomic<uint64_t>[words]();
        if (!made) return nullptr;
        // Another thread may have made it meanwhile: the first one made stays.
        if (chunks_[chunk].compare_exchange_strong(bits, made, std::memory_order_acq_rel))
            bits = made;
        else
            delete[] made;
    }
    return bits + static_cast<size_t>(visitor % visitors_per_chunk) * words_per_visitor;
}

// Only the group marks a place as free, so the old items and numbers may stay until add overwrites
// them.
void sent_visitors::clear() {
    for (place& p : table_) p.group.store(-1, std::memory_order_relaxed);
    count_ = 0;
    for (auto& chunk : chunks_) delete[] chunk.exchange(nullptr, std::memory_order_relaxed);
}

storage_task_state* storage_of(thread_struct* t) {
    return t && t->globals && t->globals->database ? &t->globals->database->storage : nullptr;
}

storage_thread_state* thread_storage_of(thread_struct* t) { return &database_thread(t).storage; }

// With 8 segments per group, segment 3 of group 2 has share 2 * 8 + 3 = 19.
buffer_set::segment_share& buffer_set::share_of(const database_segment& segment) {
    return shares[static_cast<size_t>(segment.group) * static_cast<size_t>(segments_per_group) +
                  static_cast<size_t>(segment.segment_number)];
}

void buffer_set::publish(const database_segment& segment) {
    segment_share& share = share_of(segment);
    const int64_t lists = segment.visitors.byte_counter();
    const int64_t now_held = static_cast<int64_t>(segment.table.size()) + lists;
    // The shared totals change only by what changed: most publishes add nothing to some of them,
    // and every thread publishes.
    const int64_t held_before = share.held.exchange(now_held, std::memory_order_relaxed);
    // Adds the difference, which is negative when the segment shrank: from 1000 bytes to 400 the
    // total drops by 600.
    if (now_held != held_before) held.fetch_add(now_held - held_before, std::memory_order_relaxed);
    share.content.store(static_cast<int64_t>(segment.entries) * segment.entry_size + lists, std::memory_order_relaxed);
    if (segment.entries_created != share.entries_created) {
        entries_added.fetch_add(static_cast<int64_t>(segment.entries_created - share.entries_created),
                                std::memory_order_relaxed);
        share.entries_created = segment.entries_created;
    }
    if (segment.visitor_values_added != share.visitor_values_added) {
        visitor_values_added.fetch_add(segment.visitor_values_added - share.visitor_values_added,
                                       std::memory_order_relaxed);
        share.visitor_values_added = segment.visitor_values_added;
    }
}

buffer_set* buffers_in_use(thread_struct* t) { return thread_storage_of(t)->buffers; }

buffer_set* buffers_of(thread_struct* t) {
    storage_thread_state* work = thread_storage_of(t);
    if (work->buffers) return work->buffers;
    buffer_set* set = &work->own_buffers;
    if (pipeline_reading(t->config)) {
        storage_task_state* storage = storage_of(t);
        if (!storage) {
            RAISE_INTERNAL(t);
            return nullptr;
        }
        // Held while the segments are created too, so a second thread waits and then finds the
        // rows filled.
        std::lock_guard<std::mutex> hold(storage->shared_buffers_mutex);
        if (!storage->shared_buffers) storage->shared_buffers = std::make_unique<buffer_set>();
        set = storage->shared_buffers.get();
        if (set->rows.empty()) create_buffer_segments(t, *set);
    } else if (set->rows.empty()) {
        create_buffer_segments(t, *set);
    }
    RETURN_IF_ERROR(t, nullptr);
    // Remembered only after success; after an error the next call chooses again.
    work->buffers = set;
    return set;
}
