// The log-reading pipeline: a pool of reusable entries and the stages parse, filter and add that
// each entry passes through, either on the reader's thread one after another, or on stage
// threads that meet through queues. The stage bodies (what parsing, filtering and counting do to
// an entry) come from a pipeline_stages object; this file owns the machinery: the pool, the
// queues, the threads, the count of entries in flight and the stop protocol.
//
// Promises: no entry is made per line (the pool only grows when every entry is held elsewhere);
// the stage threads are always stopped and joined, also after an error of the reader or of a
// stage (the destructor stops them); counters are atomic, so a threaded run counts exactly what
// an unthreaded run counts; wait_idle() ends once no entry is queued or in a stage, whatever the
// pool's size; a stage thread's error reaches the reader with its message, its trace and its
// origin, the trace naming the stage. Threaded, entries travel between stages in batches, so
// that a stage thread is woken once per batch rather than once per line. With whole_entries one
// kind of thread takes each line through every stage: the reader sends the lines as text, and
// each thread sets them into entries of its own, which it reuses line after line. An entry's
// memory then stays in one processor's cache instead of moving between the reader's and the
// stages' (what the hand-offs mostly cost); the pool size, or twice what the threads take at
// once if that is more, then bounds the lines in flight.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/blocking_queue.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/smalloc.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/filter_outcome.h"


// What set_line takes from the reader's state besides the line: the date of the last date line
// and the name of the log item being read.
struct line_origin {
    std::string log_date, item_name;
    bool operator==(const line_origin&) const = default;
};

// What the add stage did with an accepted entry.
enum class delivery {
    written,      // copied to the filter-only output: no counter changes
    summarized,   // taken into the scan summary: processed and accepted
    to_database,  // still to be counted into the database
};

// The stage bodies. Every call runs on the thread that holds the entry at that moment (one at a
// time per entry) and raises its errors on that thread's context.
template <class Entry>
class pipeline_stages {
public:
    virtual ~pipeline_stages() = default;
    // A new entry with an empty line, for the pool.
    virtual std::unique_ptr<Entry> make_entry(thread_struct* t) = 0;
    // On the reader, before each line: the state it is read in.
    virtual void line_origin_now(thread_struct* t, line_origin& origin) {}
    // Gives the entry its line, read in that state (threaded with whole entries, on the thread
    // that takes the line).
    virtual void set_line(thread_struct* t, Entry& entry, std::string_view line, const line_origin& origin) = 0;
    // The parsing filters and date checks: filter_outcome::reject drops the entry.
    virtual filter_outcome parse(thread_struct* t, Entry& entry) = 0;
    // The log filters.
    virtual filter_outcome filter(thread_struct* t, Entry& entry) = 0;
    // The add stage's own part: prepares the entry's database values and writes or summarizes it.
    virtual delivery deliver(thread_struct* t, Entry& entry, filter_outcome result) = 0;
    // Counts the entry into the database (on a feeding thread when threaded).
    virtual void count(thread_struct* t, Entry& entry, filter_outcome result) = 0;
    // Threaded: a feeding thread begins, and it has counted a batch. What a feeding thread
    // gathers while it counts is settled at the end of each batch, before the batch's entries
    // count as done.
    virtual void feeding_begins(thread_struct* t) {}
    virtual void feeding_batch_done(thread_struct* t) {}
    // Threaded: a feeding thread counts no more (the pipeline stops).
    virtual void feeding_ends(thread_struct* t) {}
    // Whether something else (the collected-entries table) holds the entry: it then does not go
    // back to the pool when it leaves the pipeline.
    virtual bool held(const Entry& entry) const { return false; }
    // The host lookup before the add stage: true when the entry was parked for a DNS lookup;
    // whoever parked it hands it back through log_pipeline::resume.
    virtual bool park_for_lookup(thread_struct* t, Entry& entry, filter_outcome result) { return false; }
    // Unthreaded, on the reader: one step of the parked lookups, waiting up to wait_ms for an
    // answer; true while some are outstanding.
    virtual bool lookup_step(thread_struct* t, int32_t wait_ms) { return false; }
    // Entries that the filters on this thread handed on (accepted collected entries): whether
    // one waits, and moving the next one into a free entry, which then carries its result.
    virtual bool handed_over_waiting(thread_struct* t) { return false; }
    virtual void adopt_handed_over(thread_struct* t, Entry& entry) {}
};

struct pipeline_settings {
    bool threaded = false;
    int32_t parse_threads = 1, filter_threads = 1, feeding_threads = 1;
    int32_t pool_size = 1000;
    // An empty pool makes one more entry instead of waiting (parse_only_with_filters).
    bool grow_pool = false;
    // Entries wait for host lookups (parked): unthreaded, the pool is made whole at the start so
    // that lookups overlap; otherwise it starts with one entry and grows only as entries are held.
    bool look_up_hosts = false;
    // Entries accepted as hits (not page views) go on (count_hits or count_bandwidth).
    bool keep_hits = true;
    // The log filters run in the add stage instead of after parsing
    // (look_up_ip_numbers_before_filtering); either way they run once per entry.
    bool filter_at_add = false;
    // Threaded: the parse threads set, parse, filter, add and count each of their lines
    // themselves (a feeding thread's batch rules hold for them); no filter or feeding threads
    // start. An entry that a lookup parked comes back to them to be counted.
    bool whole_entries = false;
};

template <class Entry>
class log_pipeline {
public:
    log_pipeline(thread_struct* reader, pipeline_stages<Entry>& stages, const pipeline_settings& settings)
        : reader_(reader), stages_(stages), settings_(settings) {}
    ~log_pipeline() {
        stop();
        unregister_contexts();
    }
    log_pipeline(const log_pipeline&) = delete;
    log_pipeline& operator=(const log_pipeline&) = delete;

    // Makes the pool and, threaded, starts the stage threads; the reader's context becomes the
    // task's error receiver. False after an error (raised on the reader's context).
    bool start() {
        // Whole entries: a thread needs one entry while none is parked or held, so the pool
        // starts empty and each thread makes its own, on its own thread: made by the reader,
        // the entries of all threads sat side by side in its heap, and the threads that write
        // them line after line shared their cache lines. It grows only when every entry is
        // elsewhere. Unthreaded without lookups, one entry goes round unless the filters hold some.
        const int32_t made = whole_entries()                                 ? 0
                             : !settings_.threaded && !settings_.look_up_hosts ? 1
                                                                                : std::max(1, settings_.pool_size);
        for (int32_t i = 0; i < made; ++i) {
            if (!grow(reader_)) return false;
        }
        if (!settings_.threaded) return true;
        reader_->globals->error_receiver = reader_;
        if (settings_.whole_entries) {
            for (int32_t i = 0; i < std::max(1, settings_.parse_threads); ++i)
                if (!start_thread("log entry stage", [this](thread_struct* t) { whole_entry_loop(t); })) return false;
            return true;
        }
        for (int32_t i = 0; i < std::max(1, settings_.parse_threads); ++i)
            if (!start_thread("parse stage", [this](thread_struct* t) { parse_loop(t); })) return false;
        for (int32_t i = 0; i < std::max(1, settings_.filter_threads); ++i)
            if (!start_thread("filter stage", [this](thread_struct* t) { filter_loop(t); })) return false;
        for (int32_t i = 0; i < std::max(1, settings_.feeding_threads); ++i)
            if (!start_thread("counting stage", [this](thread_struct* t) { feeding_loop(t); })) return false;
        return true;
    }

    // Runs body on a thread of its own with a context of its own until stop(); body gets the
    // context and a stop flag to watch (with wait_for_stop as its pause). An error it leaves on
    // its context is handed to the reader, with its trace and the thread's name (a static text),
    // and stops the pipeline.
    // False when no thread could be started (out of memory, raised on the reader's context).
    bool start_thread(const char* name, std::function<void(thread_struct*)> body) {
        thread_struct* t = make_context();
        return start_thread_or_raise(reader_, threads_, [this, t, name, body = std::move(body)] {
            // A standard container that cannot grow throws: the error is raised once the stage's
            // own memory has gone with the unwinding.
            bool out_of_memory = false;
            try {
                body(t);
            } catch (const std::bad_alloc&) {
                out_of_memory = true;
            }
            try {
                if (out_of_memory) raise_out_of_memory(t, name);
                if (t->error_flag && !stopping_) fail(t, name);
            } catch (const std::bad_alloc&) {
                // Not even the message fits: the pipeline stops, and stop() raises the error on
                // the reader once every thread has ended and given its memory back. The reader's
                // flag goes first: woken by the failure without it, the reader went on to the
                // final pass and freed the counting memory of threads still counting.
                unreported_out_of_memory_ = true;
                reader_->error_flag = true;
                stop_after_failure();
            }
            t->finished = true;
        });
    }

    // Sleeps up to the given time, or less when the pipeline stops; true once it stops.
    bool wait_for_stop(std::chrono::milliseconds pause) {
        std::unique_lock<std::mutex> lock(state_mutex_);
        stop_requested_.wait_for(lock, pause, [&] { return stopping_.load(); });
        return stopping_;
    }

    // The reader's hand-over of one line: takes a free entry, sets the line and sends it on (or,
    // unthreaded, runs every stage on it). False after an error, raised on the reader's context
    // (a stage thread's error is handed over to it).
    bool submit(std::string_view line) {
        if (!settings_.threaded) {
            stages_.lookup_step(reader_, 0);
            if (reader_->error_flag) return false;
        }
        stages_.line_origin_now(reader_, origin_);
        if (reader_->error_flag) return false;
        if (whole_entries()) return submit_text(line);
        Entry* entry = take_free_entry();
        if (!entry) {
            if (!reader_->error_flag) RAISE(reader_, "{ERROR_INTERNAL_MISC}", "log pipeline stopped");
            return false;
        }
        add_count(in_flight_, 1);
        stages_.set_line(reader_, *entry, line, origin_);
        if (reader_->error_flag) {
            leave(*entry);
            return false;
        }
        if (settings_.threaded) {
            reader_batch_.push_back(entry);
            if (reader_batch_.size() >= batch_size) flush_reader_batch();
            return !failed_;
        }
        with_handed_over(reader_, [&] { run_parse_stage(reader_, *entry); });
        return !reader_->error_flag;
    }

    // Waits until no entry is queued or in a stage (an entry held elsewhere does not count).
    // False when a stage failed meanwhile.
    bool wait_idle() {
        flush_reader_batch();
        flush_reader_lines();
        // Unthreaded, only the reader can finish the entries parked for a lookup.
        while (!settings_.threaded && in_flight_.load() > 0 && stages_.lookup_step(reader_, 100))
            if (reader_->error_flag) return false;
        std::unique_lock<std::mutex> lock(state_mutex_);
        state_changed_.wait(lock, [&] { return in_flight_.load() == 0 || failed_.load(); });
        // A failing stage thread hands its error to the reader before it marks the pipeline
        // failed: the reader may already have stopped on the error when nothing is in flight.
        return !failed_ && !reader_->error_flag;
    }

    // Stops every thread and joins it; entries still queued go back to the pool. Safe to call
    // more than once, and after an error.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            stopping_ = true;
        }
        for (Entry* entry : reader_batch_) leave(*entry);
        reader_batch_.clear();
        reader_lines_.reset();  // not sent: not in flight either
        state_changed_.notify_all();
        stop_requested_.notify_all();
        for (work_queue* queue : {&parse_queue_, &filter_queue_, &feeding_queue_}) queue->close();
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
        threads_.clear();
        if (unreported_out_of_memory_.exchange(false)) raise_out_of_memory(reader_, "a stage of reading the log");
        // The lines' buffers and the free entries (one or two per thread) go before a build's
        // final merges, which would otherwise hold their peak beside them. Held entries stay.
        {
            std::lock_guard<std::mutex> lock(spare_mutex_);
            spare_lines_.clear();
        }
        std::lock_guard<std::mutex> lock(state_mutex_);
        std::sort(free_.begin(), free_.end());
        std::erase_if(entries_, [&](const std::unique_ptr<Entry>& entry) {
            return std::binary_search(free_.begin(), free_.end(), entry.get());
        });
        free_.clear();
    }

    // An entry parked for a lookup goes on to the add stage (on the thread that finished it).
    void resume(thread_struct* t, Entry& entry, filter_outcome result) {
        with_handed_over(t, [&] { run_add_stage(t, entry, result); });
    }

    // The contexts of the pipeline's threads (for the work they keep per thread, such as
    // database buffers), valid until the pipeline is destroyed.
    // Seam: tests look inside the pipeline.
    const std::vector<std::unique_ptr<thread_struct>>& thread_contexts() const { return contexts_; }
    // Seam: tests check that the pool stays bounded and every entry comes back to it (after
    // stop(), only the held entries are left).
    int64_t pool_entries() const { return static_cast<int64_t>(entries_.size()); }
    int64_t entries_in_flight() const { return in_flight_.load(); }

    std::atomic<int64_t> entries_processed{0}, entries_accepted{0};

private:
    using batch = std::vector<Entry*>;
    // Lines as the reader read them, for a whole-entry thread; they share one origin.
    struct line_batch {
        std::string text;
        std::vector<uint32_t> ends;  // where each line ends in text
        line_origin origin;
    };
    // What travels on a queue: entries, or (whole entries) lines.
    struct parcel {
        batch entries;
        std::unique_ptr<line_batch> lines;
    };
    using work_queue = blocking_queue<parcel>;
    // Entries a stage thread hands on while it works through a batch; sent when the batch is done.
    struct outbox {
        batch to_filter, to_feeding;
        batch freed;           // entries that left and go back to the pool
        batch own;             // whole entries: free entries the thread keeps for its next lines
        int64_t left = 0;      // entries that left (held ones too)
        int64_t accepted = 0;  // of those, the accepted ones
        int64_t dropped = 0;   // lines that the pipeline's stop left unread
    };
    static constexpr size_t batch_size = 64;
    static constexpr size_t settle_batches = 4;

    bool whole_entries() const { return settings_.threaded && settings_.whole_entries; }
    // Unthreaded, the reader alone touches the pool and the counts (a parked lookup comes back
    // on it too): no lock, no wake-up and no locked instruction per line.
    bool reader_alone() const { return !settings_.threaded; }
    void add_count(std::atomic<int64_t>& count, int64_t n, std::memory_order order = std::memory_order_seq_cst) {
        if (reader_alone())
            count.store(count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
        else
            count.fetch_add(n, order);
    }

    thread_struct* make_context() {
        globals_struct* g = reader_->globals;
        contexts_.push_back(std::make_unique<thread_struct>(g, reader_->config));
        thread_struct* t = contexts_.back().get();
        scoped_lock hold(reader_, g->worker_context_lock);
        g->worker_contexts.push_back(t);
        return t;
    }

    void unregister_contexts() {
        if (contexts_.empty()) return;
        globals_struct* g = reader_->globals;
        {
            scoped_lock hold(reader_, g->worker_context_lock);
            auto& list = g->worker_contexts;
            for (const auto& context : contexts_) std::erase(list, context.get());
        }
        if (g->error_receiver == reader_) {
            // A stage thread's error is taken while the reader still receives it: once the
            // pipeline is gone it would be lost, and left for a later run's reader.
            if (reader_->error_flag && reader_->error_message.empty()) collect_error_message(reader_);
            g->error_receiver = nullptr;
        }
        contexts_.clear();
    }

    // Makes one more entry on t's thread: free, or the caller's when taken. Null after an error.
    Entry* grow(thread_struct* t, bool taken = false) {
        std::unique_ptr<Entry> entry = stages_.make_entry(t);
        RETURN_IF_ERROR(t, nullptr);
        Entry* made = entry.get();
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            entries_.push_back(std::move(entry));
        }
        if (!taken) return_free_entry(made);
        return made;
    }

    Entry* take_free_entry() {
        if (reader_alone() && !free_.empty()) {
            Entry* entry = free_.back();
            free_.pop_back();
            return entry;
        }
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(state_mutex_);
                const bool may_grow = settings_.grow_pool || !settings_.threaded;
                if (!may_grow && free_.empty() && !reader_batch_.empty()) {
                    // The entries the reader still holds may be the ones everything waits for.
                    lock.unlock();
                    flush_reader_batch();
                    lock.lock();
                }
                if (!may_grow && free_.empty()) {
                    // Woken for a batch's worth, or when nothing more can come back.
                    ++free_waiters_;
                    state_changed_.wait(lock, [&] { return enough_free() || stopping_ || failed_; });
                    --free_waiters_;
                }
                if (stopping_ || failed_) return nullptr;
                if (!free_.empty()) {
                    Entry* entry = free_.back();
                    free_.pop_back();
                    return entry;
                }
            }
            // Unthreaded, an empty pool means every entry is parked for a lookup or held
            // elsewhere: lookups that finish return entries; otherwise the pool grows.
            if (!settings_.threaded && !settings_.grow_pool && stages_.lookup_step(reader_, 100)) {
                if (reader_->error_flag) return nullptr;
                continue;
            }
            if (reader_->error_flag || !grow(reader_)) return nullptr;
        }
    }

    // A free entry, or a new one made here (so that another thread cannot take it first): a
    // stage thread must not wait for the pool, which the entries queued behind it may be holding.
    Entry* take_or_grow(thread_struct* t) {
        if (current_outbox_ && !current_outbox_->own.empty()) {
            Entry* entry = current_outbox_->own.back();
            current_outbox_->own.pop_back();
            return entry;
        }
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            if (stopping_ || failed_) return nullptr;
            if (!free_.empty()) {
                Entry* entry = free_.back();
                free_.pop_back();
                return entry;
            }
        }
        return grow(t, true);
    }

    // Under state_mutex_: a waiting reader has a batch's worth of free entries, or every entry
    // that can come back is back.
    bool enough_free() const {
        const size_t wanted = std::min<size_t>(batch_size, std::max<size_t>(1, entries_.size() / 4));
        return free_.size() >= wanted || (!free_.empty() && in_flight_.load() == 0);
    }

    void return_free_entry(Entry* entry) { return_free_entries(&entry, 1); }

    void return_free_entries(Entry* const* entries, size_t count) {
        if (count == 0) return;
        if (reader_alone()) {
            free_.insert(free_.end(), entries, entries + count);
            return;
        }
        bool wake;
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            free_.insert(free_.end(), entries, entries + count);
            wake = free_waiters_ > 0 && enough_free();
        }
        if (wake) state_changed_.notify_all();
    }

    // Entries have left the pipeline (returned to the pool first, when they go there). The
    // reader waits for none left, or (whole entries) for room down to room_mark(). A reader
    // waiting for room is woken once, by the thread that takes its flag: every batch that left
    // below the mark woke it again. The lock is only passed through, so that a waiter that
    // checked the count before it changed is asleep by the notice; notified under the lock, the
    // reader woke only to wait for the lock.
    void finish_in_flight(int64_t count) {
        if (count <= 0) return;
        // Nobody can be waiting while the reader itself runs the stages.
        if (reader_alone()) return add_count(in_flight_, -count);
        const int64_t now = in_flight_.fetch_sub(count) - count;
        const bool room = room_waiting_.load() && now <= room_mark() && room_waiting_.exchange(false);
        if (now == 0 || room) {
            { std::lock_guard<std::mutex> lock(state_mutex_); }
            state_changed_.notify_all();
        }
    }

    // Whole entries: the lines that may be in flight at once: the pool size, and at least twice
    // what the threads can take at once (settle_batches each), so that half of it still keeps
    // every thread fed.
    int64_t line_limit() const {
        const int64_t taken = static_cast<int64_t>(settle_batches * batch_size) * std::max(1, settings_.parse_threads);
        return std::max<int64_t>({settings_.pool_size, 2 * batch_size, 2 * taken});
    }
    // Whole entries: a reader that found no room waits until the lines in flight are down to
    // half the limit. Woken for every batch that left, it cost a wake-up and a context switch per
    // batch on its processor and on the thread that woke it (8 threads: 7% slower, 2.3 times the
    // switches); on two threads, where it shares a processor with them, it displaced a thread.
    int64_t room_mark() const { return line_limit() - std::max<int64_t>(batch_size, line_limit() / 2); }

    // Whole entries: the reader queues the line as text, in a batch of lines read in the same state.
    bool submit_text(std::string_view line) {
        if (stopping_ || failed_) {
            if (!reader_->error_flag) RAISE(reader_, "{ERROR_INTERNAL_MISC}", "log pipeline stopped");
            return false;
        }
        if (reader_lines_ && !(reader_lines_->origin == origin_)) flush_reader_lines();
        // The lines not sent yet count as in flight only when sent: the count is shared with
        // the stage threads, and written once a line it bounced between the processors.
        const int64_t unsent = reader_lines_ ? static_cast<int64_t>(reader_lines_->ends.size()) : 0;
        if (in_flight_.load() + unsent >= line_limit() && !wait_for_room()) {
            if (!reader_->error_flag) RAISE(reader_, "{ERROR_INTERNAL_MISC}", "log pipeline stopped");
            return false;
        }
        if (!reader_lines_) {
            reader_lines_ = spare_line_batch();
            reader_lines_->origin = origin_;
        }
        reader_lines_->text.append(line);
        reader_lines_->ends.push_back(static_cast<uint32_t>(reader_lines_->text.size()));
        if (reader_lines_->ends.size() >= batch_size) flush_reader_lines();
        return !failed_;
    }

    // The reader waits until the lines in flight are down to room_mark(); false when the
    // pipeline stopped.
    bool wait_for_room() {
        flush_reader_lines();
        std::unique_lock<std::mutex> lock(state_mutex_);
        room_waiting_ = true;
        state_changed_.wait(lock, [&] { return in_flight_.load() <= room_mark() || stopping_ || failed_; });
        room_waiting_ = false;
        return !stopping_ && !failed_;
    }

    void flush_reader_lines() {
        if (!reader_lines_ || reader_lines_->ends.empty()) return;
        const int64_t count = static_cast<int64_t>(reader_lines_->ends.size());
        in_flight_.fetch_add(count);
        parcel sent;
        sent.lines = std::move(reader_lines_);
        if (stopping_ || !parse_queue_.push(std::move(sent))) finish_in_flight(count);
    }

    // A line batch to fill, reused when one is spare (its buffers keep their size).
    std::unique_ptr<line_batch> spare_line_batch() {
        {
            std::lock_guard<std::mutex> lock(spare_mutex_);
            if (!spare_lines_.empty()) {
                std::unique_ptr<line_batch> lines = std::move(spare_lines_.back());
                spare_lines_.pop_back();
                return lines;
            }
        }
        auto lines = std::make_unique<line_batch>();
        lines->ends.reserve(batch_size);
        return lines;
    }
    void recycle(std::unique_ptr<line_batch> lines) {
        lines->text.clear();
        lines->ends.clear();
        std::lock_guard<std::mutex> lock(spare_mutex_);
        spare_lines_.push_back(std::move(lines));
    }
    void end_in_flight() { finish_in_flight(1); }

    // The entry has left the pipeline, accepted or not. On a stage thread it goes back to the
    // pool with the rest of its batch.
    void leave(Entry& entry) {
        const bool held = stages_.held(entry);
        if (current_outbox_) {
            if (!held) (whole_entries() ? current_outbox_->own : current_outbox_->freed).push_back(&entry);
            ++current_outbox_->left;
            return;
        }
        add_count(entries_processed, 1, std::memory_order_relaxed);
        if (!held) return_free_entry(&entry);
        finish_in_flight(1);
    }

    // An accepted entry is about to leave; on a stage thread it counts with its batch (the
    // counters are shared by every thread, and one update per entry made them bounce between
    // the processors' caches).
    void count_accepted() {
        if (current_outbox_)
            ++current_outbox_->accepted;
        else
            add_count(entries_accepted, 1, std::memory_order_relaxed);
    }

    bool goes_on(filter_outcome result) const {
        if (result == filter_outcome::reject) return false;
        return result == filter_outcome::accept_as_page_view || settings_.keep_hits;
    }

    // On a stage thread the entry waits in the thread's outbox until its batch is done;
    // elsewhere it goes at once.
    void push(work_queue& queue, Entry* entry) {
        if (current_outbox_ && &queue == &filter_queue_) return current_outbox_->to_filter.push_back(entry);
        if (current_outbox_ && &queue == &feeding_queue_) return current_outbox_->to_feeding.push_back(entry);
        send(queue, batch{entry});
    }

    // A closed queue (the pipeline stops) leaves the entries with the caller.
    void send(work_queue& queue, batch&& entries) {
        if (entries.empty()) return;
        parcel sent;
        sent.entries = std::move(entries);
        if (stopping_ || !queue.push(std::move(sent))) {
            for (Entry* entry : sent.entries) leave(*entry);
        }
    }

    void flush_reader_batch() {
        if (reader_batch_.empty()) return;
        batch full;
        full.swap(reader_batch_);
        reader_batch_.reserve(batch_size);
        send(parse_queue_, std::move(full));
    }

    void flush_outbox(outbox& out) {
        send(filter_queue_, std::move(out.to_filter));
        out.to_filter = batch();
        send(feeding_queue_, std::move(out.to_feeding));
        out.to_feeding = batch();
        // Last: entries refused by a closed queue above have just left too.
        return_free_entries(out.freed.data(), out.freed.size());
        out.freed.clear();
        if (out.accepted) entries_accepted.fetch_add(out.accepted, std::memory_order_relaxed);
        if (out.left) entries_processed.fetch_add(out.left, std::memory_order_relaxed);
        finish_in_flight(out.left + out.dropped);
        out.left = out.accepted = out.dropped = 0;
    }

    void run_parse_stage(thread_struct* t, Entry& entry) {
        reset_temp_strings(t);
        filter_outcome result = stages_.parse(t, entry);
        if (t->error_flag || result == filter_outcome::reject) return leave(entry);
        if (separate_stages()) return push(filter_queue_, &entry);
        if (!settings_.filter_at_add) {
            result = stages_.filter(t, entry);
            if (t->error_flag || !goes_on(result)) return leave(entry);
        }
        if (stages_.park_for_lookup(t, entry, result)) return;
        if (t->error_flag) return leave(entry);
        run_add_stage(t, entry, result);
    }

    void run_filter_stage(thread_struct* t, Entry& entry) {
        filter_outcome result = filter_outcome::accept_as_hit;
        if (!settings_.filter_at_add) {
            result = stages_.filter(t, entry);
            if (t->error_flag || !goes_on(result)) return leave(entry);
        }
        if (stages_.park_for_lookup(t, entry, result)) return reset_temp_strings(t);
        if (t->error_flag) return leave(entry);
        run_add_stage(t, entry, result);
        reset_temp_strings(t);
    }

    void run_add_stage(thread_struct* t, Entry& entry, filter_outcome result) {
        if (settings_.filter_at_add) {
            result = stages_.filter(t, entry);
            if (t->error_flag || !goes_on(result)) return leave(entry);
        }
        const delivery done = stages_.deliver(t, entry, result);
        if (t->error_flag) return leave(entry);
        switch (done) {
            case delivery::written:
                return leave(entry);
            case delivery::summarized:
                count_accepted();
                return leave(entry);
            case delivery::to_database:
                break;
        }
        if (separate_stages()) {
            results_of(entry) = result;
            return push(feeding_queue_, &entry);
        }
        if (settings_.threaded && !current_outbox_) {
            // Whole entries, resumed after a lookup on the DNS thread: an entry thread counts it.
            results_of(entry) = result;
            return push(parse_queue_, &entry);
        }
        count_entry(t, entry, result);
    }

    // Threaded, each entry moves from the parse to the filter to the feeding threads.
    bool separate_stages() const { return settings_.threaded && !settings_.whole_entries; }

    // Runs a stage on an entry, then the entries that its filters handed on. The pass counts as
    // in flight until then, so the idle wait cannot end while handed-on entries still wait (on a
    // stage thread the batch's entries leave only when the batch is done, which keeps it so).
    template <class Stage>
    void with_handed_over(thread_struct* t, Stage stage) {
        if (current_outbox_) {
            stage();
            return run_handed_over(t);
        }
        add_count(in_flight_, 1);
        stage();
        run_handed_over(t);
        end_in_flight();
    }

    // Entries that the filters handed on while this thread processed its entry go on after it,
    // here: their result is known, so the filter stage's path (filters, lookup, add) is theirs.
    void run_handed_over(thread_struct* t) {
        while (!t->error_flag && stages_.handed_over_waiting(t)) {
            Entry* entry = take_or_grow(t);
            if (!entry) return;
            add_count(in_flight_, 1);
            stages_.adopt_handed_over(t, *entry);
            if (t->error_flag) return leave(*entry);
            run_filter_stage(t, *entry);
        }
    }

    void count_entry(thread_struct* t, Entry& entry, filter_outcome result) {
        stages_.count(t, entry, result);
        if (!t->error_flag) count_accepted();
        leave(entry);
    }

    // The result an entry carries from the filter stage to the feeding stage.
    static filter_outcome& results_of(Entry& entry) { return entry.filter_result; }

    // The loop of a stage thread: a batch at a time, one entry after another, until the queue
    // closes or the pipeline stops; what the batch hands on leaves when the batch is done.
    template <class Body, class After>
    void stage_loop(thread_struct* t, work_queue& queue, Body body, After after_batch) {
        outbox out;
        current_outbox_ = &out;
        while (std::optional<parcel> sent = queue.pop()) {
            batch* entries = &sent->entries;
            size_t i = 0;
            for (; i < entries->size() && !t->error_flag; ++i) {
                Entry* entry = (*entries)[i];
                if (stopping_ || failed_)
                    leave(*entry);
                else
                    body(*entry);
            }
            for (; i < entries->size(); ++i) leave(*(*entries)[i]);
            if (!t->error_flag) after_batch();
            flush_outbox(out);
            if (t->error_flag) break;
        }
        current_outbox_ = nullptr;
    }
    void parse_loop(thread_struct* t) {
        stage_loop(
            t, parse_queue_, [&](Entry& entry) { with_handed_over(t, [&] { run_parse_stage(t, entry); }); }, [] {});
    }
    void filter_loop(thread_struct* t) {
        stage_loop(
            t, filter_queue_, [&](Entry& entry) { with_handed_over(t, [&] { run_filter_stage(t, entry); }); }, [] {});
    }
    // Whole entries: each line the reader sent goes through every stage here, in an entry of
    // this thread's own; the entries sent were resumed after a lookup and are only counted.
    // Batches that already wait are taken, up to settle_batches, before what the thread
    // gathered is settled: settled after every batch, the counts summed over a batch's lines
    // reached the shared buffers four times as often as on one thread. A thread that finds
    // the queue empty settles at once, so an idle wait still ends.
    void whole_entry_loop(thread_struct* t) {
        stages_.feeding_begins(t);
        outbox out;
        current_outbox_ = &out;
        std::optional<parcel> sent;
        while ((sent = parse_queue_.pop())) {
            for (size_t taken = 1;; ++taken) {
                run_parcel(t, *sent, out);
                if (t->error_flag || taken >= settle_batches || !(sent = parse_queue_.try_pop())) break;
            }
            if (!t->error_flag) stages_.feeding_batch_done(t);
            flush_outbox(out);
            if (t->error_flag) break;
        }
        return_free_entries(out.own.data(), out.own.size());
        out.own.clear();
        current_outbox_ = nullptr;
        stages_.feeding_ends(t);
    }

    void run_parcel(thread_struct* t, parcel& sent, outbox& out) {
        for (Entry* entry : sent.entries) {
            if (t->error_flag || stopping_ || failed_) {
                leave(*entry);
                continue;
            }
            count_entry(t, *entry, results_of(*entry));
            reset_temp_strings(t);
        }
        if (sent.lines) {
            run_lines(t, *sent.lines, out);
            recycle(std::move(sent.lines));
        }
    }

    void run_lines(thread_struct* t, const line_batch& lines, outbox& out) {
        uint32_t begin = 0;
        for (size_t i = 0; i < lines.ends.size(); ++i) {
            const uint32_t end = lines.ends[i];
            const std::string_view line(lines.text.data() + begin, end - begin);
            begin = end;
            // The reader wrote the lines on another processor: the next one is fetched while
            // this one is worked on, or copying it into its entry waits for every cache line.
            if (i + 1 < lines.ends.size()) {
                for (uint32_t ahead = end; ahead < lines.ends[i + 1]; ahead += 64)
                    __builtin_prefetch(lines.text.data() + ahead);
            }
            Entry* entry = t->error_flag || stopping_ || failed_ ? nullptr : take_or_grow(t);
            if (!entry) {
                ++out.dropped;
                continue;
            }
            stages_.set_line(t, *entry, line, lines.origin);
            if (t->error_flag) {
                leave(*entry);
                continue;
            }
            with_handed_over(t, [&] { run_parse_stage(t, *entry); });
        }
    }
    void feeding_loop(thread_struct* t) {
        stages_.feeding_begins(t);
        stage_loop(
            t, feeding_queue_,
            [&](Entry& entry) {
                count_entry(t, entry, results_of(entry));
                reset_temp_strings(t);
            },
            [&] { stages_.feeding_batch_done(t); });
        stages_.feeding_ends(t);
    }

    // A stage thread failed: its error goes to the reader, and every wait ends.
    void fail(thread_struct* t, const char* name) {
        hand_over_error(t, name);
        stop_after_failure();
    }

    void stop_after_failure() {
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            failed_ = true;
        }
        state_changed_.notify_all();
        stop_requested_.notify_all();
        for (work_queue* queue : {&parse_queue_, &filter_queue_, &feeding_queue_}) queue->close();
    }

    thread_struct* reader_;
    pipeline_stages<Entry>& stages_;
    const pipeline_settings settings_;

    std::atomic<bool> unreported_out_of_memory_{false};  // a thread ran out before it could say so
    std::mutex state_mutex_;                 // guards entries_, free_ and the waits on them
    std::condition_variable state_changed_;   // a free entry, idle, failure or stop (the reader waits)
    std::condition_variable stop_requested_;  // stop or failure (wait_for_stop)
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<Entry*> free_;
    int32_t free_waiters_ = 0;  // threads waiting for a free entry
    batch reader_batch_;        // entries the reader has set and not yet sent (threaded)
    line_origin origin_;        // the reader's: the state of the line being submitted
    std::unique_ptr<line_batch> reader_lines_;                // whole entries: lines not yet sent
    // The spare line batches have a lock of their own: the reader and every thread pass them on
    // once a batch, and under state_mutex_ they met the reader's waits for room.
    std::mutex spare_mutex_;
    std::vector<std::unique_ptr<line_batch>> spare_lines_;  // under spare_mutex_
    inline static thread_local outbox* current_outbox_ = nullptr;
    // What the stage threads read for every line, on a cache line of its own: the reader
    // changes the members above with every line, and sharing a line with them made every one
    // of those reads a miss.
    alignas(64) std::atomic<int64_t> in_flight_{0};
    std::atomic<bool> stopping_{false}, failed_{false};
    std::atomic<bool> room_waiting_{false};  // the reader waits for room for lines

    alignas(64) work_queue parse_queue_, filter_queue_, feeding_queue_;
    std::vector<std::unique_ptr<thread_struct>> contexts_;
    std::vector<std::thread> threads_;
};
