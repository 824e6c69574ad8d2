// The consolidation driver: preparing, scanning for completed buffer files, choosing and merging
// segments, the final pass and the consolidating threads.
#include "database/consolidation.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "control/progress_bar.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/add_entry.h"
#include "database/buffer_files.h"
#include "database/database_directory.h"
#include "database/database_segment.h"
#include "database/database_state.h"
#include "database/raw_session_data.h"
#include "database/storage_state.h"
#include "platform/clock.h"
#include "platform/threads.h"

namespace {

constexpr int64_t scan_interval = 5, idle_interval = 2;
constexpr size_t files_forcing_merge = 1000000;


// This context and every worker context of the task, each once.
std::vector<thread_struct*> task_contexts(thread_struct* t) {
    std::vector<thread_struct*> contexts{t};
    scoped_lock hold(t, t->globals->worker_context_lock);
    for (thread_struct* worker : t->globals->worker_contexts)
        if (worker && worker != t) contexts.push_back(worker);
    return contexts;
}

// Whether a context of the task holds counts that have not reached its segments yet.
bool pending_counts_in_task(thread_struct* t) {
    for (thread_struct* context : task_contexts(t))
        if (has_pending_counts(context)) return true;
    return false;
}

// Hands the set's buffer segments that hold entries to their main segments, for the final pass
// to merge; the set is left without segments.
void hand_over_buffers(thread_struct* t, buffer_set& set) {
    std::vector<segment_row> buffers = std::move(set.rows);
    set.rows.clear();
    segment_store* store = database_segments(t);
    for (segment_row& row : buffers)
        for (auto& segment : row) {
            if (!t->error_flag && (segment->entries > 0 || !segment->held_sections.empty())) {
                const size_t group = static_cast<size_t>(segment->group), number = static_cast<size_t>(segment->segment_number);
                if (!store || group >= store->rows.size() || number >= store->rows[group].size()) {
                    RAISE_INTERNAL(t);
                } else {
                    // Held to the end of the final pass: only its entries are kept, the memory of
                    // its empty slots goes to the merges. Its sections still in memory merge
                    // where its buffer file would.
                    if (segment->entries > 0) segment->pack_entries();
                    database_segment& main = *store->rows[group][number];
                    scoped_lock hold(t, t->globals->database->consolidation_choice_lock);
                    for (std::string& section : segment->held_sections) main.held_sections.push_back(std::move(section));
                    if (segment->entries > 0) main.held_buffers.push_back(std::move(segment));
                }
            }
            segment.reset();
            update_progress(t, -1);
        }
    set.shares.reset();
    set.sent.clear();
    set.held = 0;
    set.held_after_flush = 0;
}

// Brings the owner's pending counts into its buffer set and writes its session records; hands
// over its own set (a shared set is handed over once, after every context). The owner's error,
// if any, is raised again on the calling context.
void flush_context(thread_struct* t, thread_struct* owner) {
    storage_thread_state* work = thread_storage_of(owner);
    std::lock_guard<std::mutex> ending(work->counting_end_lock);
    if (!owner->error_flag) flush_pending_counts(owner);
    // Its table of pending counts, the scratch of its flushes and its level splitters go back to
    // the heap for the final pass's merges (up to 2 MB a counting thread); an addition after this
    // makes new ones.
    if (!owner->error_flag) release_counting_memory(owner);
    if (!owner->error_flag && work->buffers == &work->own_buffers) hand_over_buffers(owner, work->own_buffers);
    work->buffers = nullptr;
    owner->database_memory = 0;
    if (!owner->error_flag) append_raw_session_data(owner, true);
    if (owner != t && owner->error_flag) {
        const sstring message = error_message_text(owner);
        clear_error(owner);
        RAISE(t, std::string(message.view()));
    }
    RETURN_IF_ERROR(t);
}

// What merging the segment holds in memory at most, as far as can be told before: its table
// and visitor lists grown by everything merged into it (its file, the completed buffer files,
// the buffers held for it), with the free slots a table keeps and the room its lists grow by;
// the buffer sections it keeps are counted once for all merges. Measured, a merge's peak less
// those sections stays under 1.8 times these bytes (the busiest segments, whose lists are most
// of their bytes, near 1.1): three times them let the largest merges run only one at a time.
int64_t merge_memory_estimate(const database_segment& segment) {
    file_status status;
    // A segment known to have no file (every one of a database built anew) is not looked for.
    double bytes =
        segment.on_disk && get_file_status(segment.path.text(), status) == 0 ? static_cast<double>(status.size) : 0;
    bytes += segment.pending_bytes;
    for (const auto& buffer : segment.held_buffers)
        bytes += static_cast<double>(buffer->table.size() + static_cast<size_t>(buffer->visitors.byte_counter()));
    return static_cast<int64_t>(2 * bytes);
}

// The final pass's merges run side by side while their estimates fit the memory the settings
// give the buffers, less the sections all merges keep (one is always admitted): on many
// processors they run side by side without holding more segments at once than the settings
// allow. The largest waiting merge that fits goes first: the busiest segments take longest to
// merge, and taken in group order they came last and, each too large to share the budget, ran
// one after another while the other threads waited.
void plan_final_merges(thread_struct* t, int32_t threads) {
    storage_task_state* storage = storage_of(t);
    segment_store* store = database_segments(t);
    if (!storage || !store) return RAISE_INTERNAL(t);
    std::vector<storage_task_state::final_merge> plan;
    for (segment_row& row : store->rows)
        for (auto& segment : row)
            if (!segment->claimed) plan.push_back({segment.get(), merge_memory_estimate(*segment)});
    std::stable_sort(plan.begin(), plan.end(), [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
    const database_state* state = t->globals->database;
    const double write_buffer = state->write_buffer_size > 0 ? state->write_buffer_size
                                                             : t->globals->database_buffers.write_buffer_size;
    std::lock_guard<std::mutex> lock(storage->idle_mutex);
    storage->final_merges = std::move(plan);
    const double kept = static_cast<double>(section_bytes_kept_by_all(threads));
    const double budget = std::max(0.0, write_buffer + t->config->maximum_visitor_memory_usage - kept);
    // A segment whose merge alone passes the budget (always admitted) would otherwise run with no
    // other merge beside it: the busiest segments of a large log merged one after another while
    // the other threads waited (ten million lines: the second processor idle for a second and a
    // half). Small merges may run beside it within a quarter of the budget.
    const double largest = storage->final_merges.empty() ? 0 : static_cast<double>(storage->final_merges.front().bytes);
    storage->final_merge_budget = largest > budget ? largest + budget / 4 : budget;
    storage->final_merge_threads = threads;
    storage->final_merge_bytes = 0;
    storage->final_merges_done = 0;
}

// Takes the next merge of the final pass, waiting while none fits beside those in flight; its
// estimate counts as held until the admission ends. Empty once every merge has been taken.
class final_merge_admission {
public:
    explicit final_merge_admission(thread_struct* t) : storage_(storage_of(t)) {
        std::unique_lock<std::mutex> lock(storage_->idle_mutex);
        std::vector<storage_task_state::final_merge>& waiting = storage_->final_merges;
        for (;;) {
            if (waiting.empty()) return;
            const auto fits = std::find_if(waiting.begin(), waiting.end(), [&](const auto& merge) {
                return storage_->final_merge_bytes == 0 ||
                       static_cast<double>(storage_->final_merge_bytes + merge.bytes) <= storage_->final_merge_budget;
            });
            if (fits != waiting.end()) {
                segment_ = fits->segment;
                bytes_ = fits->bytes;
                waiting.erase(fits);
                storage_->final_merge_bytes += bytes_;
                return;
            }
            storage_->idle_wake.wait(lock);
        }
    }
    ~final_merge_admission() {
        if (!segment_) return;
        {
            std::lock_guard<std::mutex> lock(storage_->idle_mutex);
            storage_->final_merge_bytes -= bytes_;
        }
        storage_->idle_wake.notify_all();
    }
    final_merge_admission(const final_merge_admission&) = delete;
    final_merge_admission& operator=(const final_merge_admission&) = delete;

    database_segment* segment() const { return segment_; }

private:
    storage_task_state* storage_;
    database_segment* segment_ = nullptr;
    int64_t bytes_ = 0;
};

// One merge of the final pass; false once none is left.
bool merge_next_final_segment(thread_struct* t) {
    const int64_t started = current_time_seconds();
    database_state* state = t->globals->database;
    {
        final_merge_admission admitted(t);
        database_segment* segment = admitted.segment();
        if (!segment) return false;
        {
            scoped_lock choice(t, state->consolidation_choice_lock);
            segment->claimed = true;
        }
        consolidate_segment(t, segment, state->rehash, true);
        RETURN_IF_ERROR(t, false);
    }
    update_progress(t, static_cast<double>(storage_of(t)->final_merges_done.fetch_add(1) + 1));
    t->consolidation_seconds += static_cast<int32_t>(current_time_seconds() - started);
    return true;
}

}  // namespace

void prepare_consolidation(thread_struct* t) {
    database_state* state = t->globals->database;
    const std::vector<thread_struct*> contexts = task_contexts(t);
    const double total = static_cast<double>(segment_count(t)) * state->xref_groups.size() * contexts.size();
    set_progress_status(t, get_language_variable(t, "PROGRESS_BAR_PREPARING_TO_CONSOLIDATE").text(), total);
    RETURN_IF_ERROR(t);
    {
        scoped_lock barrier(t, state->flush_barrier_lock);
    }
    if (!state->segments) {
        create_database_groups(t);  // the main segments take the buffers
        RETURN_IF_ERROR(t);
    }
    for (thread_struct* context : contexts) {
        // Contexts that never added an entry have nothing to flush.
        if (!buffers_in_use(context) && thread_storage_of(context)->sessions.empty() && !has_pending_counts(context))
            continue;
        flush_context(t, context);
        RETURN_IF_ERROR(t);
    }
    buffer_set* shared = nullptr;
    {
        storage_task_state* storage = storage_of(t);
        std::lock_guard<std::mutex> hold(storage->shared_buffers_mutex);
        shared = storage->shared_buffers.get();
    }
    if (shared) {
        hand_over_buffers(t, *shared);
        RETURN_IF_ERROR(t);
    }
    finish_progress(t);
    scoped_lock hold(t, state->consolidation_choice_lock);
    state->consolidation_prepared = true;
}

void find_completed_buffer_files(thread_struct* t) {
    segment_store* store = database_segments(t);
    if (!store) return RAISE_INTERNAL(t);
    if (storage_task_state* storage = storage_of(t))
        t->globals->database->completed_at_last_scan = storage->completed_sections.load();
    for (size_t group = 0; group < store->rows.size(); ++group) {
        segment_row& row = store->rows[group];
        for (auto& segment : row) {
            if (!segment) return RAISE_INTERNAL(t);
            if (!segment->claimed) {
                segment->completed_buffers.clear();
                segment->pending_bytes = 0;
                for (const std::string& section : segment->held_sections) segment->pending_bytes += static_cast<double>(section.size());
            }
        }
        const sstring directory = group_directory(t, static_cast<int32_t>(group));
        RETURN_IF_ERROR(t);
        std::vector<std::string> names;
        if (list_directory_names(directory.text(), names, true) != 0) continue;
        // The final pass runs once every thread has stopped adding: a thread's file that never
        // grew to its completed size is as whole as a completed one.
        const bool every_buffer_file = t->globals->database->final_pass;
        for (const std::string& name : names) {
            if ((!every_buffer_file && name.find("_cmplt") == std::string::npos) || name.size() < 3 ||
                !is_buffer_file_name(name.c_str()))
                continue;
            const unsigned long number = std::strtoul(name.c_str() + 2, nullptr, 10);
            if (number >= row.size()) continue;
            database_segment* segment = row[number].get();
            if (segment->claimed) continue;
            const sstring path = directory + "/" + name.c_str();
            segment->completed_buffers.push_back(path);
            file_status status;
            if (get_file_status(path.text(), status) == 0) segment->pending_bytes += static_cast<double>(status.size);
        }
    }
    t->globals->database->last_scan_time = current_time_seconds();
}

bool consolidate_next_segment(thread_struct* t, bool& out) {
    database_state* state = t->globals->database;
    segment_store* store = database_segments(t);
    if (!store) {
        RAISE_INTERNAL(t);
        return false;
    }
    if (state->final_pass) {
        const bool merged = merge_next_final_segment(t);
        if (!merged && !t->error_flag) out = true;
        return merged;
    }
    storage_task_state* storage = storage_of(t);
    const bool over_bound = static_cast<double>(storage->unmerged_buffer_bytes.load()) > disk_write_buffer(t);
    bool forced = over_bound;
    const int32_t freshness = t->config->database_freshness;
    int64_t now = current_time_seconds();
    if (!forced) {
        if (now < state->next_check_time) return false;
        if (freshness == 0) return false;
    }
    const int64_t started = now;
    // One thread writes the stale item tables: the one that moves their time on.
    int64_t written = state->item_tables_write_time.load();
    if (freshness != 0 && now - written > freshness &&
        state->item_tables_write_time.compare_exchange_strong(written, now)) {
        write_item_tables(t);
        RETURN_IF_ERROR(t, false);
    }

    scoped_lock choice(t, state->consolidation_choice_lock);
    // Past the disk bound the files completed since the last scan are wanted at once, if there
    // are any: a scan lists and measures every buffer file, thousands of them past the bound.
    if (now - state->last_scan_time > scan_interval || over_bound) {
        scoped_lock scan(t, state->buffer_scan_lock);
        if (current_time_seconds() - state->last_scan_time > scan_interval ||
            (over_bound && storage->completed_sections.load() != state->completed_at_last_scan)) {
            find_completed_buffer_files(t);
            RETURN_IF_ERROR(t, false);
        }
    }
    database_segment* chosen = nullptr;
    bool taken_at_once = false;
    for (segment_row& row : store->rows) {
        for (auto& segment : row) {
            if (segment->claimed) continue;
            if (freshness != 0 && now - segment->last_consolidation > freshness) {
                chosen = segment.get();
                forced = taken_at_once = true;
                break;
            }
            if (!chosen || segment->pending_bytes > chosen->pending_bytes) chosen = segment.get();
        }
        if (taken_at_once) break;
    }
    now = current_time_seconds();
    if (state->consolidation_prepared && (!chosen || chosen->pending_bytes == 0)) {
        out = true;
        return false;
    }
    if (!chosen) {
        state->next_check_time = now + idle_interval;
        return false;
    }
    if (chosen->pending_bytes == 0 && chosen->last_consolidation != 0) {
        chosen->last_consolidation = now;
        return false;
    }
    // Over the bound with nothing completed to merge (the bytes wait in files still being
    // written): a merge would only rewrite the segment.
    if (chosen->pending_bytes == 0 && !taken_at_once) {
        state->next_check_time = now + idle_interval;
        return false;
    }
    if (!state->consolidation_prepared && !forced && chosen->completed_buffers.size() < files_forcing_merge) {
        state->next_check_time = now + idle_interval;
        return false;
    }
    chosen->claimed = true;
    choice.release();

    consolidate_segment(t, chosen, state->rehash, false);
    RETURN_IF_ERROR(t, false);
    {
        scoped_lock again(t, state->consolidation_choice_lock);
        chosen->claimed = false;
    }
    t->consolidation_seconds += static_cast<int32_t>(current_time_seconds() - started);
    return true;
}

bool consolidate_next_segment(thread_struct* t) {
    bool done = false;
    return consolidate_next_segment(t, done);
}

void consolidate_all_segments(thread_struct* t) {
    storage_task_state* storage = storage_of(t);
    for (;;) {
        if (t->stop_request.load()) return;
        bool done = false;
        const bool merged = consolidate_next_segment(t, done);
        RETURN_IF_ERROR(t);
        if (done) return;
        if (merged || t->globals->database->final_pass) continue;
        // Idle: sleep until the next check or a stop, never spin.
        std::unique_lock<std::mutex> lock(storage->idle_mutex);
        storage->idle_wake.wait_for(lock, std::chrono::seconds(idle_interval),
                                    [&] { return t->stop_request.load(); });
    }
}

namespace {

// Merges on a thread of its own: a standard container that cannot grow there would end the
// program, so it ends the thread's merges with the out-of-memory error instead.
void consolidate_on_own_thread(thread_struct* t) {
    try {
        consolidate_all_segments(t);
    } catch (const std::bad_alloc&) {
        try {
            raise_out_of_memory(t, "merging the database");
        } catch (const std::bad_alloc&) {
            t->error_text_cut = true;  // reported as the out-of-memory message
            set_error(t);
        }
    }
}

// The final pass's merges on the caller and threads - 1 helpers, each in a context of its own.
// Each helper starts on a processor of its own, counted from the caller's: left to the
// scheduler, a helper made just as the counting threads ended was often put beside the caller
// on two processors, and the two merged on one processor for a quarter of a second while the
// other stood idle.
void merge_remaining_segments(thread_struct* t, int32_t threads) {
    std::vector<std::unique_ptr<thread_struct>> helpers;
    std::vector<std::thread> running;
    const int32_t caller_processor = current_processor();
    for (int32_t i = 1; i < threads; ++i) {
        helpers.push_back(std::make_unique<thread_struct>(t->globals, t->config));
        thread_struct* helper = helpers.back().get();
        const bool started = start_joinable_thread(running, [helper, caller_processor, i] {
            move_to_processor_after(caller_processor, i);
            consolidate_on_own_thread(helper);
        });
        if (!started) {
            // No room for another thread's stack: the caller merges what the others leave.
            helpers.pop_back();
            break;
        }
    }
    consolidate_all_segments(t);
    for (std::thread& thread : running) thread.join();
    for (auto& helper : helpers)
        if (helper->error_flag && !t->error_flag) RAISE(t, std::string(error_message_text(helper.get()).view()));
}

}  // namespace

void write_database_files(thread_struct* t, bool rehash, int32_t threads) {
    database_state* state = t->globals->database;
    if (!storage_of(t)->modified.load() && !t->database_changed && !pending_counts_in_task(t)) return;
    prepare_consolidation(t);
    RETURN_IF_ERROR(t);
    if (!state->segments) {
        create_database_groups(t);
        RETURN_IF_ERROR(t);
    }
    {
        scoped_lock hold(t, state->consolidation_choice_lock);
        state->final_pass = true;
        state->rehash = rehash;
    }
    set_progress_status(t, get_language_variable(t, "PROGRESS_BAR_WRITING_DATABASE").text(),
                        static_cast<double>(segment_count(t)) * state->xref_groups.size());
    RETURN_IF_ERROR(t);
    {
        scoped_lock scan(t, state->buffer_scan_lock);
        find_completed_buffer_files(t);
        RETURN_IF_ERROR(t);
    }
    plan_final_merges(t, threads);
    RETURN_IF_ERROR(t);
    merge_remaining_segments(t, threads);
    RETURN_IF_ERROR(t);
    finish_progress(t);
}

void consolidating_threads::start(thread_struct* starter, int count) {
    starter_ = starter;
    globals_struct* g = starter->globals;
    for (int i = 0; i < count; ++i) {
        contexts_.push_back(std::make_unique<thread_struct>(g, starter->config));
        thread_struct* context = contexts_.back().get();
        {
            scoped_lock hold(starter, g->worker_context_lock);
            g->worker_contexts.push_back(context);
        }
        const bool started = start_thread_or_raise(starter, threads_, [context] {
            consolidate_on_own_thread(context);
            if (context->error_flag) hand_over_error(context);
            context->finished = true;
        });
        if (!started) return TRACE_ERROR(starter);
    }
}

void consolidating_threads::stop() {
    if (!starter_) return;
    for (auto& context : contexts_) context->stop_request = true;
    if (storage_task_state* storage = storage_of(starter_)) {
        std::lock_guard<std::mutex> lock(storage->idle_mutex);
        storage->idle_wake.notify_all();
    }
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
    globals_struct* g = starter_->globals;
    {
        scoped_lock hold(starter_, g->worker_context_lock);
        for (auto& context : contexts_) std::erase(g->worker_contexts, context.get());
    }
    contexts_.clear();
    starter_ = nullptr;
}
