// When buffer files are merged into segment files, which segment goes next and on which thread:
// inline when the task's unmerged buffer bytes pass database_disk_write_buffer_size, on
// consolidating threads while a threaded run goes on, and in a final pass that takes every
// segment once.
#pragma once
#include <memory>
#include <thread>
#include <vector>

struct thread_struct;

// Hands every buffer segment that holds entries, of this context and of every worker context of
// the task, to its main segment (the final pass merges it there) and writes their session
// records; marks the database prepared.
void prepare_consolidation(thread_struct* t);
// Rebuilds each unclaimed segment's list of completed buffer files from the group directories.
void find_completed_buffer_files(thread_struct* t);
// Merges at most one segment; done is set when everything is consolidated. Returns whether a
// segment was merged.
bool consolidate_next_segment(thread_struct* t, bool& done);
// The reader's turn before each line of an unthreaded run: the same, without the done flag.
bool consolidate_next_segment(thread_struct* t);
// Merges until done (in a consolidating thread also until its stop is requested). An idle
// consolidating thread sleeps on a condition variable until its next check or its stop.
void consolidate_all_segments(thread_struct* t);
// The final pass (nothing when the database was not modified): prepares, then merges every
// segment once, the largest estimated merge first. rehash drops all-zero entries (expiry,
// conversion). With threads above 1, that many threads (the caller's and helpers of the task)
// each take the largest merge not taken yet that fits beside those in flight in the buffer
// memory the settings give, so segments merge side by side; a helper's error is raised on the
// caller once every merge has ended.
void write_database_files(thread_struct* t, bool rehash, int32_t threads = 1);

// The consolidating threads of a threaded run. Each works in a context of its own, registered
// with the task's worker contexts; a failure is handed to the task's error receiver. stop()
// (also on destruction) asks them to stop, wakes idle ones and joins them.
class consolidating_threads {
public:
    consolidating_threads() = default;
    ~consolidating_threads() { stop(); }
    consolidating_threads(const consolidating_threads&) = delete;
    consolidating_threads& operator=(const consolidating_threads&) = delete;

    void start(thread_struct* starter, int count);
    void stop();

private:
    thread_struct* starter_ = nullptr;
    std::vector<std::unique_ptr<thread_struct>> contexts_;
    std::vector<std::thread> threads_;
};
