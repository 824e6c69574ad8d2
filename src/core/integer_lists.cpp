// Sorted integer sets with ranges (their file layout is database/integer_list_files).
#include "core/integer_lists.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "platform/threads.h"

namespace {
constexpr uint32_t initial_list_count = 100;
// A list's slots in the four arrays.
constexpr size_t array_slot_bytes = sizeof(int32_t*) + 3 * sizeof(int32_t);
constexpr int64_t max_list_count = INT32_MAX;  // list numbers are 32-bit
// A batch of waiting additions is folded at this size at least, so small objects do not fold
// every few additions, and at an eighth of the entries held at most, so that folds (each
// rewrites the tail of every list it touches) cost a few entry moves per addition.
constexpr size_t min_fold_batch = 2048;
constexpr size_t pending_growth = 256;
// Lists united at once go through a bitmap of their span when it has at most this many words
// an entry (a word is zeroed and scanned at a fraction of the cost of an entry moved in a round
// of pairs, but a sparser span costs more in words than the rounds save), and at most this many
// words.
constexpr int64_t bitmap_words_per_entry = 2;
constexpr int64_t most_bitmap_words = int64_t{1} << 20;

int64_t magnitude(int32_t entry) { return entry < 0 ? -static_cast<int64_t>(entry) : entry; }

// Pooled arrays come in classes of 4, 5, 6 or 7 times a power of two entries (4, 5, 6, 7, 8,
// 10, 12, ...): an array has at most a quarter more room than asked, and one given back fits
// the next list that grows into its class. Larger ones are blocks of their own: a twentieth of
// the arrays of a build, but the few busy lists that grow through all the classes would leave
// an array of each behind, twice the bytes the lists hold, where the allocator reuses them.
constexpr int pooled_classes = 20;
constexpr int64_t most_pooled_entries = 112;  // the last class's
// A new chunk is a quarter of what the pool holds, within these: the hundreds of small buffer
// segments then hold a kilobyte or two apiece, and the room not carved yet stays a fraction.
constexpr size_t least_chunk_bytes = 1024;
constexpr size_t most_chunk_bytes = 16 * 1024;
// Each chunk starts with the one made before it and its own size.
constexpr size_t chunk_header_bytes = 16;

int size_class(int64_t capacity) {
    if (capacity <= 4) return 0;
    const auto below = static_cast<uint64_t>(capacity - 1);
    const int shift = std::bit_width(below) - 3;
    return shift * 4 + static_cast<int>(below >> shift) - 3;
}

int64_t class_entries(int size_class) { return int64_t{4 + size_class % 4} << (size_class / 4); }

// The test build checks that no array is used once given back, nor the room not carved yet.
#if defined(__SANITIZE_ADDRESS__)
void poison(const void* at, size_t bytes) { __asan_poison_memory_region(at, bytes); }
void unpoison(const void* at, size_t bytes) { __asan_unpoison_memory_region(at, bytes); }
#else
void poison(const void*, size_t) {}
void unpoison(const void*, size_t) {}
#endif

// Sorted batch keys of one list (the value in the low bits) as one-member intervals; repeats
// are allowed.
struct key_intervals {
    const uint64_t* keys;
    size_t count;
    uint64_t value_mask;
    size_t at = 0;
    bool next(int64_t& start, int64_t& end) {
        if (at >= count) return false;
        start = end = static_cast<int64_t>(keys[at++] & value_mask);
        return true;
    }
    // What the rest adds to the entries of a union at most: an entry a key.
    size_t entries_left() const { return count - at; }
};

// The first entry of the first interval that a member `value` could touch or join: every
// interval before it ends below value - 1.
int32_t first_touched_entry(const int32_t* entries, int32_t length, int64_t value) {
    int32_t low = 0, high = length;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (magnitude(entries[middle]) < value - 1)
            low = middle + 1;
        else
            high = middle;
    }
    return low > 0 && low < length && entries[low - 1] < 0 ? low - 1 : low;
}

// first_touched_entry from entry i on (the start of an interval), by galloping: the next member
// of a batch is usually a few entries on, and a search over the whole rest would miss the cache.
int32_t next_touched_entry(const int32_t* entries, int32_t i, int32_t length, int64_t value) {
    if (i >= length || magnitude(entries[i]) >= value - 1) return i;
    int32_t below = i;  // an entry known to lie below
    int64_t step = 1;
    while (below + step < length && magnitude(entries[below + step]) < value - 1) {
        below += static_cast<int32_t>(step);
        step *= 2;
    }
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(below + step, length));
    const int32_t k = below + 1 + first_touched_entry(entries + below + 1, end - below - 1, value);
    // first_touched_entry backs up to a range start only inside its part: do it across the edge.
    return k < length && entries[k - 1] < 0 && k - 1 >= i ? k - 1 : k;
}

// Entries passed over one at a time before next_touched_entry gallops: a batch's next member
// usually lies a few entries on, where a search costs more than the look.
constexpr int scanned_entries = 8;

// Writes an interval at w in range form (a single member as itself, a range as its start negated
// and its end); returns the place after it.
inline int32_t* put_interval(int32_t* w, int64_t start, int64_t end) {
    if (start == end) {
        *w = static_cast<int32_t>(start);
        return w + 1;
    }
    w[0] = static_cast<int32_t>(-start);
    w[1] = static_cast<int32_t>(end);
    return w + 2;
}

// The union of a list's entries and an ascending stream of intervals, written at out in range
// form (room for the list's entries and the stream's); touching or overlapping intervals become
// one. Entries that no interval of the stream touches are copied as they are. Returns the members
// added to the list's and moves out past what it wrote.
template <class Stream>
int64_t unite(const int32_t* a, int32_t length, Stream b, int32_t*& out) {
    int32_t* w = out;
    int64_t added = 0;
    int32_t i = 0;
    int64_t b_start = 0, b_end = 0;
    bool has_b = b.next(b_start, b_end);
    while (has_b) {
        // The list's intervals that end below b_start - 1 stay as they are.
        for (int looked = 0; i < length; ++looked) {
            if (looked == scanned_entries) {
                const int32_t k = next_touched_entry(a, i, length, b_start);
                std::memcpy(w, a + i, static_cast<size_t>(k - i) * sizeof(int32_t));
                w += k - i;
                i = k;
                break;
            }
            const int32_t e = a[i];
            if (e < 0) {
                if (a[i + 1] >= b_start - 1) break;
                w[0] = e;
                w[1] = a[i + 1];
                w += 2;
                i += 2;
            } else {
                if (e >= b_start - 1) break;
                *w++ = e;
                ++i;
            }
        }
        // One output interval: the stream's next one, grown by every interval that touches it.
        // The list's entry at i ends at b_start - 1 or later, so it touches once it starts by end + 1.
        int64_t start = b_start, end = b_end, absorbed = 0;
        has_b = b.next(b_start, b_end);
        for (;;) {
            if (i < length) {
                const bool range = a[i] < 0;
                const int64_t a_start = range ? -static_cast<int64_t>(a[i]) : a[i];
                const int64_t a_end = range ? a[i + 1] : a[i];
                if (a_start <= end + 1) {
                    start = std::min(start, a_start);
                    end = std::max(end, a_end);
                    absorbed += a_end - a_start + 1;
                    i += range ? 2 : 1;
                    continue;
                }
            }
            if (has_b && b_start <= end + 1) {
                end = std::max(end, b_end);
                has_b = b.next(b_start, b_end);
                continue;
            }
            break;
        }
        w = put_interval(w, start, end);
        added += end - start + 1 - absorbed;
    }
    if (i < length) std::memcpy(w, a + i, static_cast<size_t>(length - i) * sizeof(int32_t));
    out = w + (length - i);
    return added;
}

// Another list's entries as an interval stream.
struct entry_intervals {
    const int32_t* entries;
    int32_t length;
    int32_t at = 0;
    bool next(int64_t& start, int64_t& end) {
        if (at >= length) return false;
        const int32_t e = entries[at];
        if (e < 0) {
            start = -static_cast<int64_t>(e);
            end = entries[at + 1];
            at += 2;
        } else {
            start = end = e;
            ++at;
        }
        return true;
    }
    size_t entries_left() const { return static_cast<size_t>(length - at); }
};

// Scratch kept by the thread between folds (a fold runs every few thousand additions) and
// unions: the batch's runs and where they start, and a list's members gathered from several
// runs. A huge one is given back.
struct list_scratch {
    std::vector<uint64_t> fold_runs;
    std::vector<uint32_t> fold_run_starts;
    std::vector<uint64_t> fold_gathered, fold_spare;
    std::vector<uint64_t> sort_bits;
    // Grouping a batch's runs by list: per list its last run so far plus one (0 between folds),
    // per run the next of its list, and the first run of each list.
    std::vector<uint32_t> fold_last_run, fold_next_run, fold_first_runs;
    std::vector<int32_t> union_scratch, second_union_scratch;
    std::vector<uint64_t> union_bits;
};

// Made on a thread's first use and freed as it ends; a failed allocation here is the caller's
// std::bad_alloc, where a thread_local object could end the program.
thread_end_release scratch_release([](void* scratch) { delete static_cast<list_scratch*>(scratch); });
thread_local list_scratch* thread_scratch = nullptr;

list_scratch& scratch() {
    if (thread_scratch) [[likely]]
        return *thread_scratch;
    auto made = std::make_unique<list_scratch>();
    if (!scratch_release.set(made.get())) throw std::bad_alloc();
    thread_scratch = made.release();
    return *thread_scratch;
}

constexpr int radix_digit_bits = 8;

// Least-significant-digit radix passes of 8 bits over the keys' bits from low_bit on (at most
// four passes): stable, and a digit that every key shares is skipped. spare is the scratch.
void radix_passes(std::vector<uint64_t>& keys, std::vector<uint64_t>& spare, int low_bit, int passes) {
    constexpr size_t buckets = size_t{1} << radix_digit_bits;
    const size_t n = keys.size();
    uint32_t counts[4][buckets] = {};
    for (const uint64_t key : keys)
        for (int p = 0; p < passes; ++p) ++counts[p][(key >> (low_bit + p * radix_digit_bits)) & (buckets - 1)];
    spare.resize(n);
    uint64_t* from = keys.data();
    uint64_t* to = spare.data();
    for (int p = 0; p < passes; ++p) {
        uint32_t* count = counts[p];
        const int shift = low_bit + p * radix_digit_bits;
        if (count[(from[0] >> shift) & (buckets - 1)] == n) continue;  // one digit: in order
        uint32_t sum = 0;
        for (size_t b = 0; b < buckets; ++b) {
            const uint32_t c = count[b];
            count[b] = sum;
            sum += c;
        }
        for (size_t k = 0; k < n; ++k) {
            const uint64_t key = from[k];
            to[count[(key >> shift) & (buckets - 1)]++] = key;
        }
        std::swap(from, to);
    }
    if (from != keys.data()) keys.swap(spare);
}

// Sorts one list's batch keys by member: std::sort for a few; for members dense over their span
// (the busiest lists meet most visitors between two folds) a bitmap of the span, which drops the
// repeats as well, from a few dozen on, where it costs less than the comparisons; else std::sort
// below a hundred or so and least-significant-digit radix passes of 8 bits over the bits the
// members use above (their buckets cost more than a short list's comparisons). The busiest lists
// take thousands of members a fold, where comparisons cost three times the passes.
void sort_list_keys(std::vector<uint64_t>& keys) {
    const size_t n = keys.size();
    if (n < 32) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (const uint64_t key : keys) {
        lowest = std::min(lowest, static_cast<uint32_t>(key));
        highest = std::max(highest, static_cast<uint32_t>(key));
    }
    const size_t words = ((highest - lowest) >> 6) + 1;
    if (words <= 2 * n) {
        std::vector<uint64_t>& bits = scratch().sort_bits;
        bits.assign(words, 0);
        for (const uint64_t key : keys) {
            const uint32_t at = static_cast<uint32_t>(key) - lowest;
            bits[at >> 6] |= uint64_t{1} << (at & 63);
        }
        const uint64_t list_bits = keys[0] & ~uint64_t{0xffffffffu};
        uint64_t* out = keys.data();
        for (size_t w = 0; w < words; ++w) {
            const uint64_t base = list_bits | (lowest + (static_cast<uint64_t>(w) << 6));
            for (uint64_t word = bits[w]; word != 0; word &= word - 1) *out++ = base + std::countr_zero(word);
        }
        keys.resize(static_cast<size_t>(out - keys.data()));
        if (bits.capacity() > (size_t{1} << 16)) std::vector<uint64_t>().swap(bits);
        return;
    }
    if (n < 128) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    radix_passes(keys, scratch().fold_spare, 0, (std::bit_width(highest) + radix_digit_bits - 1) / radix_digit_bits);
}

// Groups a batch's runs (list << 32 | where the run starts, in the order they came) by list:
// runs becomes list << 32 | the run's number, a list's runs together in their order and the lists
// in the order they first came. Each run is linked to its list's next, in one pass: a sort
// of the runs (hundreds a fold) cost tens of instructions a run.
void group_runs_by_list(const std::vector<uint64_t>& pending_runs, uint32_t list_count, std::vector<uint64_t>& runs) {
    list_scratch& s = scratch();
    std::vector<uint32_t>& last_run = s.fold_last_run;
    std::vector<uint32_t>& next = s.fold_next_run;
    std::vector<uint32_t>& firsts = s.fold_first_runs;
    const size_t n = pending_runs.size();
    // Sized before the links are made: nothing may throw while last_run holds them.
    if (last_run.size() < list_count) last_run.resize(list_count);
    if (next.size() < n) next.resize(n);
    if (firsts.size() < n) firsts.resize(n);
    runs.resize(n);
    size_t first_count = 0;
    for (size_t k = 0; k < n; ++k) {
        uint32_t& last = last_run[pending_runs[k] >> 32];
        if (last == 0)
            firsts[first_count++] = static_cast<uint32_t>(k);
        else
            next[last - 1] = static_cast<uint32_t>(k);
        last = static_cast<uint32_t>(k) + 1;
    }
    uint64_t* out = runs.data();
    for (size_t f = 0; f < first_count; ++f) {
        const uint64_t list_bits = pending_runs[firsts[f]] & ~uint64_t{0xffffffffu};
        uint32_t& last = last_run[list_bits >> 32];
        for (uint32_t k = firsts[f];; k = next[k]) {
            *out++ = list_bits | k;
            if (k + 1 == last) break;
        }
        last = 0;
    }
}

// The union of lists in range form through a bitmap of the members from `lowest` to `highest`
// (every member of the lists lies there), written to out (which has room for all their
// entries); its length. For lists whose members are dense over that span: the work is the
// entries and the words, however many lists there are.
template <class Runs>
int32_t unite_by_bitmap(const Runs& runs, int64_t lowest, int64_t highest, int32_t* out) {
    std::vector<uint64_t>& bits = scratch().union_bits;
    const size_t words = static_cast<size_t>((highest - lowest) >> 6) + 1;
    bits.assign(words, 0);
    const auto mark = [&](int64_t start, int64_t end) {
        const uint64_t first = static_cast<uint64_t>(start - lowest), last = static_cast<uint64_t>(end - lowest);
        const uint64_t first_word = first >> 6, last_word = last >> 6;
        const uint64_t from_first = ~uint64_t{0} << (first & 63), to_last = ~uint64_t{0} >> (63 - (last & 63));
        if (first_word == last_word) {
            bits[first_word] |= from_first & to_last;
            return;
        }
        bits[first_word] |= from_first;
        for (uint64_t w = first_word + 1; w < last_word; ++w) bits[w] = ~uint64_t{0};
        bits[last_word] |= to_last;
    };
    // Most entries are single members (a visitor met once in a section): a bit each, set
    // without the masks of a range.
    for (const auto& run : runs) {
        const int32_t* entries = run.entries;
        for (int32_t i = 0; i < run.length; ++i) {
            const int32_t e = entries[i];
            if (e > 0) {
                const auto at = static_cast<uint64_t>(e - lowest);
                bits[at >> 6] |= uint64_t{1} << (at & 63);
            } else {
                mark(-static_cast<int64_t>(e), entries[i + 1]);
                ++i;
            }
        }
    }
    int32_t length = 0;
    const auto emit = [&](int64_t start, int64_t end) {
        if (start == end) {
            out[length++] = static_cast<int32_t>(start);
        } else {
            out[length++] = static_cast<int32_t>(-start);
            out[length++] = static_cast<int32_t>(end);
        }
    };
    int64_t open = -1;  // the start of a run of members that goes on into the next word
    for (size_t i = 0; i < words; ++i) {
        uint64_t word = bits[i];
        const int64_t base = lowest + static_cast<int64_t>(i) * 64;
        if (open >= 0) {
            if (word == ~uint64_t{0}) continue;
            const int zero = std::countr_zero(~word);
            emit(open, base + zero - 1);
            open = -1;
            word &= ~uint64_t{0} << zero;
        }
        while (word) {
            const int start = std::countr_zero(word);
            const uint64_t zeros = ~word & (~uint64_t{0} << start);
            if (zeros == 0) {
                open = base + start;
                break;
            }
            const int end = std::countr_zero(zeros);
            emit(base + start, base + end - 1);
            word &= ~uint64_t{0} << end;
        }
    }
    if (open >= 0) emit(open, highest);
    return length;
}

// Every entry counts one member, and a range's start the end - start - 1 more that its two
// entries hold: one pass with no step that depends on the entry before (a range's end is never
// negative).
int64_t member_count(const int32_t* entries, int32_t length) {
    int64_t total = length;
    for (int32_t i = 0; i + 1 < length; ++i)
        if (entries[i] < 0) total += static_cast<int64_t>(entries[i + 1]) + entries[i] - 1;
    return total;
}

}  // namespace

struct integer_lists::array_pool {
    char* chunks = nullptr;  // the newest
    char* carve_at = nullptr;
    char* carve_end = nullptr;
    size_t chunk_bytes = 0;  // of all the chunks
    int64_t counted = 0;     // what byte_counter holds for the pool
    uint32_t classes_given_back = 0;           // a bit for each class with arrays given back
    int32_t* given_back[pooled_classes] = {};  // each array's first bytes point to the next

    void give_back(int size_class, int32_t* array) {
        unpoison(array, sizeof array);
        std::memcpy(array, &given_back[size_class], sizeof array);
        given_back[size_class] = array;
        classes_given_back |= uint32_t{1} << size_class;
        poison(array, static_cast<size_t>(class_entries(size_class)) * sizeof(int32_t));
    }

    int32_t* take(int size_class) {
        int32_t* array = given_back[size_class];
        unpoison(array, static_cast<size_t>(class_entries(size_class)) * sizeof(int32_t));
        std::memcpy(&given_back[size_class], array, sizeof array);
        if (!given_back[size_class]) classes_given_back &= ~(uint32_t{1} << size_class);
        return array;
    }

    // Room no array holds, given back as arrays of the largest classes it fits.
    void give_back_room(char* at, size_t bytes) {
        for (int c = pooled_classes - 1; c >= 0; --c) {
            const size_t class_bytes = static_cast<size_t>(class_entries(c)) * sizeof(int32_t);
            for (; bytes >= class_bytes; bytes -= class_bytes, at += class_bytes)
                give_back(c, reinterpret_cast<int32_t*>(at));
        }
    }

    // An array of the class from those given back, or the front of a larger one (the rest given
    // back in smaller ones: the arrays left by the lists that grow seldom fit the next that
    // grows, but the small lists that start all the time use their pieces); null when none.
    int32_t* reuse(int size_class) {
        if (given_back[size_class]) return take(size_class);
        const uint32_t larger = classes_given_back & (~uint32_t{0} << size_class);
        if (larger == 0) return nullptr;
        const int from = std::countr_zero(larger);
        int32_t* array = take(from);
        const int64_t entries = class_entries(size_class);
        give_back_room(reinterpret_cast<char*>(array + entries),
                       static_cast<size_t>(class_entries(from) - entries) * sizeof(int32_t));
        return array;
    }
};

bool integer_lists::construct(thread_struct*, bool accounting) {
    release_all();
    accounting_ = accounting;
    // The arrays wait for the first addition (most objects of a small build get few or none);
    // the lists count, and are counted in bytes, as if they were there.
    byte_counter_ = accounting ? 400 + static_cast<int64_t>(initial_list_count * array_slot_bytes) : 0;
    member_counter_ = 0;
    unallocated_count_ = initial_list_count;
    return true;
}

void integer_lists::destroy() { release_all(); }

void integer_lists::release_all() {
    // Pooled arrays go with their chunks.
    if (lists_)
        for (uint32_t i = 0; i < count_; ++i)
            if (!pooled(capacities_[i])) free_entries(i);
    release_pool();
    if (accounting_) byte_counter_ -= unallocated_bytes();
    free(read_block_, read_block_bytes_);
    read_block_ = nullptr;
    read_block_bytes_ = 0;
    const size_t bytes = count_ * sizeof(int32_t);
    free(lists_, count_ * sizeof(list_slot));
    free(lengths_, bytes);
    free(capacities_, bytes);
    free(last_values_, bytes);
    lists_ = nullptr;
    lengths_ = capacities_ = last_values_ = nullptr;
    count_ = 0;
    unallocated_count_ = 0;
    if (accounting_) byte_counter_ -= static_cast<int64_t>(pending_.capacity() * sizeof(uint64_t));
    pending_.release();
    std::vector<uint64_t>().swap(pending_runs_);
    fold_at_ = 0;
}

void* integer_lists::alloc(thread_struct* t, size_t bytes, const char* purpose, bool zeroed) {
    void* block = SMALLOC(t, bytes, purpose);
    RETURN_IF_ERROR(t, nullptr);
    if (zeroed) std::memset(block, 0, bytes);
    if (accounting_) byte_counter_ += static_cast<int64_t>(bytes);
    return block;
}

void integer_lists::free(void* block, size_t bytes) {
    if (!block) return;
    SFREE(block);
    if (accounting_) byte_counter_ -= static_cast<int64_t>(bytes);
}

bool integer_lists::grow_integer_lists(thread_struct* t, int32_t n) {
    return reserve_lists(t, n == 0 ? 2 * static_cast<int64_t>(list_count()) + 1 : 2 * static_cast<int64_t>(n) + 1);
}

bool integer_lists::make_list(thread_struct* t, int32_t list) {
    const auto wanted = static_cast<uint32_t>(list);
    // Within the lists made at construction, slots for a few more than asked but never past
    // them, so that the count (which the file holds) grows as it always has.
    if (wanted < unallocated_count_)
        reserve_lists(t, std::min<int64_t>(unallocated_count_, 2 * static_cast<int64_t>(wanted) + 8));
    else
        grow_integer_lists(t, list);
    RETURN_IF_ERROR(t, false);
    return true;
}

int64_t integer_lists::unallocated_bytes() const {
    return count_ < unallocated_count_ ? static_cast<int64_t>((unallocated_count_ - count_) * array_slot_bytes) : 0;
}

bool integer_lists::reserve_lists(thread_struct* t, int64_t wanted) {
    if (wanted > max_list_count) wanted = max_list_count;
    if (wanted <= count_) return true;
    const int64_t unallocated_before = unallocated_bytes();
    const uint32_t new_count = static_cast<uint32_t>(wanted);
    const char* purpose = "expanding lists array";
    // Not zeroed: the slots of the lists there are are copied, and only those after them zeroed.
    auto* lists = static_cast<list_slot*>(alloc(t, new_count * sizeof(list_slot), purpose, false));
    auto* lengths = lists ? static_cast<int32_t*>(alloc(t, new_count * sizeof(int32_t), purpose, false)) : nullptr;
    auto* capacities = lengths ? static_cast<int32_t*>(alloc(t, new_count * sizeof(int32_t), purpose, false)) : nullptr;
    auto* last_values =
        capacities ? static_cast<int32_t*>(alloc(t, new_count * sizeof(int32_t), purpose, false)) : nullptr;
    if (!last_values) {  // the object stays as it was
        free(lists, new_count * sizeof(list_slot));
        free(lengths, new_count * sizeof(int32_t));
        free(capacities, new_count * sizeof(int32_t));
        TRACE_ERROR(t);
        return false;
    }
    const auto move_slots = [&](auto* to, const auto* from) {
        if (count_ > 0) std::memcpy(to, from, count_ * sizeof *to);
        std::memset(to + count_, 0, (new_count - count_) * sizeof *to);
    };
    move_slots(lists, lists_);
    move_slots(lengths, lengths_);
    move_slots(capacities, capacities_);
    move_slots(last_values, last_values_);
    free(lists_, count_ * sizeof(list_slot));
    free(lengths_, count_ * sizeof(int32_t));
    free(capacities_, count_ * sizeof(int32_t));
    free(last_values_, count_ * sizeof(int32_t));
    lists_ = lists;
    lengths_ = lengths;
    capacities_ = capacities;
    last_values_ = last_values;
    count_ = new_count;
    if (accounting_) byte_counter_ -= unallocated_before - unallocated_bytes();
    return true;
}

void integer_lists::free_entries(uint32_t list) {
    if (capacities_[list] > 0) free_array(lists_[list].array, capacities_[list]);
}

bool integer_lists::pooled(int64_t capacity) const { return accounting_ && capacity <= most_pooled_entries; }

int32_t* integer_lists::new_array(thread_struct* t, int64_t& capacity, const char* purpose) {
    if (!pooled(capacity))
        return static_cast<int32_t*>(alloc(t, static_cast<size_t>(capacity) * sizeof(int32_t), purpose, false));
    const int c = size_class(capacity);
    capacity = class_entries(c);
    int32_t* array = pool_ ? pool_->reuse(c) : nullptr;
    if (!array) {
        array = carve(t, c, purpose);
        RETURN_IF_ERROR(t, nullptr);
    }
    const int64_t bytes = capacity * static_cast<int64_t>(sizeof(int32_t));  // pooled lists are counted
    byte_counter_ += bytes;
    pool_->counted += bytes;
    return array;
}

void integer_lists::free_array(int32_t* array, int64_t capacity) {
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(int32_t);
    if (!pooled(capacity)) {
        free(array, bytes);
        return;
    }
    pool_->give_back(size_class(capacity), array);
    byte_counter_ -= static_cast<int64_t>(bytes);
    pool_->counted -= static_cast<int64_t>(bytes);
}

int32_t* integer_lists::carve(thread_struct* t, int size_class, const char* purpose) {
    const size_t bytes = static_cast<size_t>(class_entries(size_class)) * sizeof(int32_t);
    array_pool* pool = pool_;
    if (!pool || static_cast<size_t>(pool->carve_end - pool->carve_at) < bytes) {
        if (pool) pool->give_back_room(pool->carve_at, static_cast<size_t>(pool->carve_end - pool->carve_at));
        // The first chunk holds the pool itself after its header.
        const size_t header = chunk_header_bytes + (pool ? 0 : (sizeof(array_pool) + 15) / 16 * 16);
        const size_t share = pool ? pool->chunk_bytes / 4 : 0;
        const size_t chunk = std::max(header + bytes, std::clamp(share, least_chunk_bytes, most_chunk_bytes));
        auto* block = static_cast<char*>(SMALLOC(t, chunk, purpose));
        RETURN_IF_ERROR(t, nullptr);
        if (!pool) pool = pool_ = new (block + chunk_header_bytes) array_pool{};
        std::memcpy(block, &pool->chunks, sizeof pool->chunks);
        std::memcpy(block + sizeof pool->chunks, &chunk, sizeof chunk);
        pool->chunks = block;
        pool->carve_at = block + header;
        pool->carve_end = block + chunk;
        pool->chunk_bytes += chunk;
        poison(pool->carve_at, chunk - header);
    }
    auto* array = reinterpret_cast<int32_t*>(pool->carve_at);
    pool->carve_at += bytes;
    unpoison(array, bytes);
    return array;
}

void integer_lists::release_pool() {
    if (!pool_) return;
    byte_counter_ -= pool_->counted;
    // The pool lies in the oldest chunk: the links are read before it goes.
    for (char* chunk = pool_->chunks; chunk;) {
        char* before;
        size_t bytes;
        std::memcpy(&before, chunk, sizeof before);
        std::memcpy(&bytes, chunk + sizeof before, sizeof bytes);
        unpoison(chunk, bytes);
        SFREE(chunk);
        chunk = before;
    }
    pool_ = nullptr;
}

bool integer_lists::grow_integer_list(thread_struct* t, int32_t list) {
    // A list read from a file has no capacity of its own yet: its length counts as one.
    const int64_t old_capacity = std::max<int64_t>(capacity_of(list), lengths_[list]);
    return reserve_entries(t, list, 2 * old_capacity + 10, lengths_[list]);
}

void integer_lists::clear_integer_list(thread_struct* t, int32_t list) {
    if (list < 0 || static_cast<uint32_t>(list) >= count_) return;
    fold_pending_members(t);  // a waiting addition must not come back after the clear
    RETURN_IF_ERROR(t);
    free_entries(list);
    lists_[list].array = nullptr;
    lengths_[list] = capacities_[list] = last_values_[list] = 0;
}

// Room for two more entries, so any single insertion fits.
bool integer_lists::reserve_two(thread_struct* t, int32_t list) {
    if (capacities_[list] > 0 && !lists_[list].array) {
        int64_t capacity = capacities_[list];
        lists_[list].array = new_array(t, capacity, "creating integer list");
        RETURN_IF_ERROR(t, false);
        capacities_[list] = static_cast<int32_t>(capacity);
    }
    while (!data(list) || static_cast<int64_t>(lengths_[list]) + 2 >= capacity_of(list)) {
        grow_integer_list(t, list);
        RETURN_IF_ERROR(t, false);
    }
    return true;
}

void integer_lists::add_to_integer_list(thread_struct* t, int32_t list, int32_t value) {
    if (list < 0 || value < 1) {
        RAISE_INTERNAL(t);
        return;
    }
    if (static_cast<uint32_t>(list) >= count_ && !make_list(t, list)) return;
    if (value == last_values_[list]) return;
    reserve_two(t, list);
    RETURN_IF_ERROR(t);
    insert_member(t, list, value);
    RETURN_IF_ERROR(t);
    // Set only once the value is in: a failed add must not make the next add of it a no-op.
    last_values_[list] = value;
}

void integer_lists::insert_member(thread_struct* t, int32_t list, int32_t value) {
    int32_t* entries = data(list);
    int32_t& length = lengths_[list];
    const int64_t v = value;
    if (length == 0) {
        entries[length++] = value;
    } else {
        const int64_t last = entries[length - 1];  // a single or a range's end: never negative
        const bool last_is_range = length >= 2 && entries[length - 2] < 0;
        if (v == last || (last_is_range && v >= -static_cast<int64_t>(entries[length - 2]) && v < last)) return;
        if (v == last + 1) {
            if (last_is_range) {
                entries[length - 1] = value;
            } else {
                entries[length - 1] = -entries[length - 1];
                entries[length++] = value;
            }
        } else if (v > last) {
            entries[length++] = value;
        } else {
            // Binary search: i is the first entry whose magnitude is above v (it exists, v < last).
            int32_t low = 0, high = length;
            while (low < high) {
                const int32_t middle = low + (high - low) / 2;
                if (magnitude(entries[middle]) <= v)
                    low = middle + 1;
                else
                    high = middle;
            }
            const int32_t i = low;
            if (i >= length || (entries[i] < 0 && i + 1 >= length)) {
                RAISE_INTERNAL(t);
                return;
            }
            if (i > 0 && (entries[i - 1] < 0 || entries[i - 1] == value)) return;  // already a member

            // The interval before v (if any) and the one after it; v may join either or both.
            const bool has_before = i > 0;
            const int64_t before_end = has_before ? entries[i - 1] : 0;
            const bool before_is_range = i >= 2 && entries[i - 2] < 0;
            const int32_t before_first = before_is_range ? i - 2 : i - 1;
            const int64_t before_start = before_is_range ? -static_cast<int64_t>(entries[i - 2]) : before_end;
            const int64_t after_start = magnitude(entries[i]);
            const int64_t after_end = entries[i] < 0 ? entries[i + 1] : entries[i];
            const int32_t after_last = entries[i] < 0 ? i + 1 : i;

            const bool join_before = has_before && before_end + 1 == v;
            const bool join_after = v + 1 == after_start;
            const int64_t start = join_before ? before_start : v;
            const int64_t end = join_after ? after_end : v;
            const int32_t from = join_before ? before_first : i;      // first entry replaced
            const int32_t to = join_after ? after_last + 1 : i;       // one past the last replaced
            const int32_t written = start == end ? 1 : 2;
            const int32_t shift = written - (to - from);
            std::memmove(entries + to + shift, entries + to, static_cast<size_t>(length - to) * sizeof(int32_t));
            if (written == 1) {
                entries[from] = static_cast<int32_t>(start);
            } else {
                entries[from] = static_cast<int32_t>(-start);
                entries[from + 1] = static_cast<int32_t>(end);
            }
            length += shift;
        }
    }
    if (accounting_) ++member_counter_;
}

bool integer_lists::raise_if_pending(thread_struct* t) const {
    if (pending_.empty()) return false;
    RAISE_INTERNAL(t);
    return true;
}

bool integer_lists::make_room(thread_struct* t, int32_t list, int64_t needed, int32_t keep) {
    const int64_t old_capacity = capacity_of(list);
    const int32_t* const old = data(list);
    if (old && old_capacity >= needed) return true;
    if (needed <= 2 && capacities_[list] == 0) {
        // Short enough for the slot (a list read from a file may move there too).
        int32_t held[2] = {0, 0};
        if (keep > 0) std::memcpy(held, old, static_cast<size_t>(keep) * sizeof(int32_t));
        lists_[list].held[0] = held[0];
        lists_[list].held[1] = held[1];
        capacities_[list] = held_capacity;
        return true;
    }
    // A new list gets just its entries (or its size class's room): most lists of a build (one per
    // second of the log, say) never grow past one or two. Growing ones double, or grow by a
    // quarter where the bytes held are counted against a limit (a buffer's visitor lists, whose
    // slack would fill their memory and send them to their file early).
    const int64_t grown = accounting_ ? old_capacity + old_capacity / 4 + 10 : 2 * old_capacity + 10;
    int64_t capacity = old_capacity == 0 ? needed : std::max(needed, grown);
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    if (needed > capacity) {
        RAISE_INTERNAL(t);
        return false;
    }
    int32_t* entries = new_array(t, capacity, "expanding integer list");
    RETURN_IF_ERROR(t, false);
    if (old && keep > 0) std::memcpy(entries, old, static_cast<size_t>(keep) * sizeof(int32_t));
    free_entries(list);
    lists_[list].array = entries;
    capacities_[list] = static_cast<int32_t>(capacity);
    return true;
}

bool integer_lists::lies_past_end(int32_t list, int64_t value) const {
    // A list's last entry is always a member: a range ends with its end.
    const int32_t length = lengths_[list];
    return length == 0 || value > static_cast<int64_t>(data(list)[length - 1]) + 1;
}

void integer_lists::append_sorted(thread_struct* t, int32_t list, const uint64_t* keys, size_t count,
                                  size_t added_room) {
    const int32_t length = lengths_[list];
    // Each key adds at most one entry: a run of two or more is two entries for as many members.
    if (!reserve_entries(t, list, static_cast<int64_t>(length) + static_cast<int64_t>(added_room), length)) return;
    int32_t* entries = data(list);
    int32_t at = length;
    int64_t added = 0;
    for (size_t k = 0; k < count;) {
        const auto start = static_cast<int32_t>(keys[k++]);
        int32_t end = start;
        for (; k < count; ++k) {  // repeats and the next member extend the run
            const auto value = static_cast<int32_t>(keys[k]);
            if (value > static_cast<int64_t>(end) + 1) break;
            end = value;
        }
        if (start == end) {
            entries[at++] = start;
        } else {
            entries[at++] = -start;
            entries[at++] = end;
        }
        added += static_cast<int64_t>(end) - start + 1;
    }
    lengths_[list] = at;
    if (accounting_) member_counter_ += added;
}

void integer_lists::unite_sorted(thread_struct* t, int32_t list, const uint64_t* keys, size_t count) {
    const int32_t length = lengths_[list];
    const int32_t* held = data(list);
    const int32_t from = first_touched_entry(held, length, static_cast<int64_t>(keys[0] & 0xffffffffu));
    const int32_t* tail = held + from;
    const auto n = static_cast<size_t>(length - from);
    // A long tail for few keys: galloping passes over it faster.
    if (n > 8 * count + 16) return unite_from(t, list, from, key_intervals{keys, count, 0xffffffffu});
    // Key by key, into room made once: the tail's entries below a key are copied as they are,
    // and a key that touches neither the tail's next interval nor the next key (nearly every
    // key: a member new to the list, between its intervals) is written as it is. Only the others
    // open an interval, which grows by every interval and key that touches it.
    std::vector<int32_t>& out = scratch().union_scratch;
    if (out.size() < n + 2 * count) out.resize(n + 2 * count);
    int32_t* w = out.data();
    size_t i = 0;
    const auto tail_end = [&] { return static_cast<int64_t>(tail[i + (tail[i] < 0)]); };
    const auto key_at = [&](size_t j) { return static_cast<int64_t>(keys[j] & 0xffffffffu); };
    int64_t added = 0;
    for (size_t j = 0; j < count;) {
        const int64_t key = key_at(j);
        // The intervals that end below key - 1 stay as they are. By the sign, a range's start
        // is copied and its end decides; one that reaches that far is taken back whole.
        const auto below = static_cast<int32_t>(key - 1);
        if (i < n && tail[i] < below) {
            // Four at a time while the fourth lies below (magnitudes rise along the entries, so
            // the three before it do too): the gaps between a batch's keys run to several entries.
            for (; i + 4 <= n && magnitude(tail[i + 3]) < below; i += 4, w += 4)
                std::memcpy(w, tail + i, 4 * sizeof(int32_t));
            // At most three are left below: two at once, then one (a range's start taken back).
            if (i + 2 <= n && magnitude(tail[i + 1]) < below) {
                std::memcpy(w, tail + i, 2 * sizeof(int32_t));
                w += 2;
                i += 2;
            }
            if (i < n && tail[i] < below) *w++ = tail[i++];
            if (tail[i - 1] < 0) {
                --w;
                --i;
            }
        }
        // The tail's interval at i ends at key - 1 or later.
        const int64_t next_start = i < n ? magnitude(tail[i]) : INT64_MAX;
        ++j;
        if (next_start > key + 1 && (j == count || key_at(j) > key + 1)) {
            *w++ = static_cast<int32_t>(key);
            ++added;
            continue;
        }
        int64_t start = key, end = key;
        if (next_start <= key) {  // the interval holds the key, or ends just below it
            const int64_t held_end = tail_end();
            start = next_start;
            end = std::max(key, held_end);
            added += held_end < key;
            i += 1 + (tail[i] < 0);
        } else {
            ++added;
        }
        // The tail's intervals first: a key they hold is no new member.
        for (;;) {
            if (i < n && magnitude(tail[i]) <= end + 1) {
                end = std::max(end, tail_end());
                i += 1 + (tail[i] < 0);
            } else if (j < count && key_at(j) <= end + 1) {
                if (key_at(j) > end) {
                    end = key_at(j);
                    ++added;
                }
                ++j;
            } else {
                break;
            }
        }
        w = put_interval(w, start, end);
    }
    if (added > 0) {
        const auto rest = static_cast<size_t>(n - i);
        if (rest > 0) std::memcpy(w, tail + i, rest * sizeof(int32_t));  // the rest as it is
        const auto size = static_cast<int32_t>(w + rest - out.data());
        if (!reserve_entries(t, list, static_cast<int64_t>(from) + size, from)) return;
        std::memcpy(data(list) + from, out.data(), static_cast<size_t>(size) * sizeof(int32_t));
        lengths_[list] = from + size;
        if (accounting_) member_counter_ += added;
    }
    if (out.capacity() > (size_t{1} << 22)) std::vector<int32_t>().swap(out);  // keep no huge scratch
}

template <class Intervals>
void integer_lists::unite_from(thread_struct* t, int32_t list, int32_t from, Intervals more) {
    const int32_t length = lengths_[list];
    // Intervals the list holds already change nothing: the union starts at the first one that
    // is new. Most of a batch repeats members, and the new ones of a long list (visitors seen for
    // the first time) lie at its end, so the entries before that are neither copied nor rewritten.
    for (Intervals rest = more;;) {
        const Intervals here = rest;
        int64_t start, end;
        if (!rest.next(start, end)) return;
        from = next_touched_entry(data(list), from, length, start);
        if (from < length) {
            const int32_t* a = data(list) + from;
            const bool range = a[0] < 0;
            if ((range ? -static_cast<int64_t>(a[0]) : a[0]) <= start && end <= (range ? a[1] : a[0])) continue;
        }
        more = here;
        break;
    }
    std::vector<int32_t>& out = scratch().union_scratch;
    const size_t room = static_cast<size_t>(length - from) + more.entries_left();
    if (out.size() < room) out.resize(room);
    const int32_t* held = data(list);
    int32_t* written = out.data();
    const int64_t added = unite(held ? held + from : nullptr, length - from, more, written);
    const auto size = static_cast<int32_t>(written - out.data());
    // Nothing new (most members of a batch repeat earlier ones): the one range form of the same
    // members is what the list holds already.
    if (added > 0) {
        if (!reserve_entries(t, list, from + static_cast<int64_t>(size), from)) return;
        std::memcpy(data(list) + from, out.data(), static_cast<size_t>(size) * sizeof(int32_t));
        lengths_[list] = from + size;
        if (accounting_) member_counter_ += added;
    }
    if (out.capacity() > (size_t{1} << 22)) std::vector<int32_t>().swap(out);  // keep no huge scratch
}

void integer_lists::merge_integer_list(thread_struct* t, int32_t n, const integer_lists& other, int32_t m) {
    if (n < 0) {
        RAISE_INTERNAL(t);
        return;
    }
    if (other.raise_if_pending(t)) return;
    if (static_cast<uint32_t>(n) >= count_ && !make_list(t, n)) return;
    if (&other == this && n == m) return;
    const int32_t other_length = other.length(m);
    if (other_length == 0) return;
    // Another list of this object stays where it is: only list n's array is replaced.
    add_entries(t, n, other.entries(m), other_length);
    RETURN_IF_ERROR(t);
}

void integer_lists::add_entries(thread_struct* t, int32_t list, const int32_t* source, int32_t count) {
    const int32_t length = lengths_[list];
    if (lies_past_end(list, magnitude(source[0]))) {
        // Empty, or every member below the source's first by more than one: its entries follow.
        if (!reserve_entries(t, list, static_cast<int64_t>(length) + count, length)) return;
        std::memcpy(data(list) + length, source, static_cast<size_t>(count) * sizeof(int32_t));
        lengths_[list] = length + count;
        // Counted only where counted at all: a merge into a segment's lists walks every entry.
        if (accounting_) member_counter_ += member_count(source, count);
        return;
    }
    unite_from(t, list, first_touched_entry(data(list), length, magnitude(source[0])), entry_intervals{source, count});
}

void integer_lists::merge_integer_lists(thread_struct* t, const std::vector<list_part>& parts) {
    // The parts by list (a counting sort: lists are few beside parts), each list's in the
    // order given.
    int32_t highest = -1;
    for (const list_part& part : parts) {
        if (part.list < 0 || part.other == this) {
            RAISE_INTERNAL(t);
            return;
        }
        if (part.other->raise_if_pending(t)) return;
        highest = std::max(highest, part.list);
    }
    if (highest < 0) return;
    std::vector<uint32_t> starts(static_cast<size_t>(highest) + 2, 0);
    for (const list_part& part : parts) ++starts[static_cast<size_t>(part.list) + 1];
    for (size_t l = 1; l < starts.size(); ++l) starts[l] += starts[l - 1];
    std::vector<uint32_t> order(parts.size());
    {
        std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
        for (uint32_t p = 0; p < parts.size(); ++p) order[fill[static_cast<size_t>(parts[p].list)]++] = p;
    }
    struct run {
        const int32_t* entries;
        int32_t length;
    };
    std::vector<run> runs, merged;
    std::vector<int32_t>& first = scratch().union_scratch;
    std::vector<int32_t>& second = scratch().second_union_scratch;
    for (int32_t list = 0; list <= highest; ++list) {
        const uint32_t begin = starts[static_cast<size_t>(list)], end = starts[static_cast<size_t>(list) + 1];
        if (begin == end) continue;
        if (end - begin == 1) {  // one part: merged as it always was
            const list_part& part = parts[order[begin]];
            merge_integer_list(t, list, *part.other, part.other_list);
            RETURN_IF_ERROR(t);
            continue;
        }
        if (static_cast<uint32_t>(list) >= count_ && !make_list(t, list)) return;
        // The parts are united first, then join the list as one part does: what the list holds
        // before the first member they touch (most of a long list, the visitors met in earlier
        // sections) is neither read again nor copied, at every one of a merge's passes.
        runs.clear();
        int64_t total = 0;
        for (uint32_t k = begin; k < end; ++k) {
            const list_part& part = parts[order[k]];
            const int32_t length = part.other->length(part.other_list);
            if (length == 0) continue;
            runs.push_back({part.other->entries(part.other_list), length});
            total += length;
        }
        if (runs.empty()) continue;
        if (total > INT32_MAX) {
            RAISE_INTERNAL(t);
            return;
        }
        int64_t lowest = INT64_MAX, highest_member = 0;
        for (const run& r : runs) {
            lowest = std::min(lowest, magnitude(r.entries[0]));
            highest_member = std::max<int64_t>(highest_member, r.entries[r.length - 1]);
        }
        const int64_t words = (highest_member - lowest) / 64 + 1;
        if (runs.size() > 1 && words <= bitmap_words_per_entry * total && words <= most_bitmap_words) {
            // Dense over their span (the busiest combinations meet most visitors): a bitmap.
            if (first.size() < static_cast<size_t>(total)) first.resize(static_cast<size_t>(total));
            const int32_t length = unite_by_bitmap(runs, lowest, highest_member, first.data());
            runs.assign(1, run{first.data(), length});
        }
        // Runs united in pairs, a round at a time, between the two scratch arrays: each member
        // is moved once a round, and the rounds are the logarithm of the runs. Room for every
        // entry is reserved, so the runs written stay where they are.
        std::vector<int32_t>* to = &first;
        while (runs.size() > 1) {
            merged.clear();
            if (to->size() < static_cast<size_t>(total)) to->resize(static_cast<size_t>(total));
            int32_t* written = to->data();
            for (size_t r = 0; r < runs.size(); r += 2) {
                int32_t* const at = written;
                if (r + 1 < runs.size()) {
                    unite(runs[r].entries, runs[r].length, entry_intervals{runs[r + 1].entries, runs[r + 1].length},
                          written);
                } else {
                    std::memcpy(written, runs[r].entries, static_cast<size_t>(runs[r].length) * sizeof(int32_t));
                    written += runs[r].length;
                }
                merged.push_back({at, static_cast<int32_t>(written - at)});
            }
            runs.swap(merged);
            to = to == &first ? &second : &first;
        }
        // unite_from writes to the first scratch array: the parts' union moves out of it.
        if (runs[0].entries == first.data()) first.swap(second);
        add_entries(t, list, runs[0].entries, runs[0].length);
        RETURN_IF_ERROR(t);
    }
    for (std::vector<int32_t>* scratch : {&first, &second})  // keep no huge scratch
        if (scratch->capacity() > (size_t{1} << 22)) std::vector<int32_t>().swap(*scratch);
    if (std::vector<uint64_t>& bits = scratch().union_bits; bits.capacity() > (size_t{1} << 16))
        std::vector<uint64_t>().swap(bits);
}

void integer_lists::add_to_integer_list_later(thread_struct* t, int32_t list, int32_t value) {
    add_to_integer_list_later(t, list, &value, 1);
}

void integer_lists::add_to_integer_list_later(thread_struct* t, int32_t list, const int32_t* values, size_t count) {
    if (list < 0) {
        RAISE_INTERNAL(t);
        return;
    }
    if (static_cast<uint32_t>(list) >= count_ && !make_list(t, list)) return;
    const uint64_t list_bits = static_cast<uint64_t>(list) << 32;
    // A run that fits the batch as it stands (the usual case) is stored without a check of the
    // batch's size and room per member.
    if (pending_.size() + count < std::max(fold_at_, min_fold_batch) &&
        pending_.capacity() - pending_.size() >= count) {
        const size_t start = pending_.size();
        uint64_t* const batch = pending_.data();
        uint64_t* out = batch + start;
        int32_t last = last_values_[list];
        for (size_t i = 0; i < count; ++i) {
            const int32_t value = values[i];
            if (value < 1) {
                pending_.set_size(static_cast<size_t>(out - batch));
                last_values_[list] = last;
                note_run(list, start);
                RAISE_INTERNAL(t);
                return;
            }
            *out = list_bits | static_cast<uint32_t>(value);
            out += value != last;
            last = value;
        }
        pending_.set_size(static_cast<size_t>(out - batch));
        last_values_[list] = last;
        note_run(list, start);
        return;
    }
    // The members from `start` on make the call's run, noted before a fold and at the end. The
    // batch's size and room are looked at only when the members reach the one or the other.
    size_t start = pending_.size();
    size_t size = start;
    size_t batch = std::max(fold_at_, min_fold_batch);
    size_t limit = std::min(batch, pending_.capacity());
    int32_t last = last_values_[list];
    for (size_t i = 0; i < count; ++i) {
        const int32_t value = values[i];
        if (value < 1) {
            pending_.set_size(size);
            last_values_[list] = last;
            note_run(list, start);
            RAISE_INTERNAL(t);
            return;
        }
        if (value == last) continue;
        if (size >= limit) {
            pending_.set_size(size);
            last_values_[list] = last;
            if (size >= batch) {
                note_run(list, start);
                fold_pending_members(t);
                RETURN_IF_ERROR(t);
                start = size = 0;
            }
            if (size == pending_.capacity()) {
                // Never beyond the batch size: the bytes held are what the memory limits see.
                const size_t before = pending_.capacity();
                pending_.reserve(std::min(batch, std::max(pending_growth, 2 * before)));
                if (accounting_) byte_counter_ += static_cast<int64_t>((pending_.capacity() - before) * sizeof(uint64_t));
            }
            batch = std::max(fold_at_, min_fold_batch);
            limit = std::min(batch, pending_.capacity());
        }
        pending_.data()[size++] = list_bits | static_cast<uint32_t>(value);
        last = value;
    }
    pending_.set_size(size);
    last_values_[list] = last;
    note_run(list, start);
}

void integer_lists::fold_pending_members(thread_struct* t) {
    if (pending_.empty()) return;
    // The additions come a call at a time, each call's members of one list together: the batch
    // is cut into those runs and the runs (a few hundred, where the members are thousands) are
    // grouped by list. A list's members are sorted only when they came in several runs or out of
    // order. They stay where they wait: after an error they still wait.
    const uint64_t* keys = pending_.data();
    const size_t n = pending_.size();
    std::vector<uint64_t>& runs = scratch().fold_runs;  // list << 32 | the run's number
    std::vector<uint32_t>& starts = scratch().fold_run_starts;
    const size_t run_count = pending_runs_.size();
    starts.resize(run_count + 1);
    for (size_t k = 0; k < run_count; ++k) starts[k] = static_cast<uint32_t>(pending_runs_[k]);
    starts[run_count] = static_cast<uint32_t>(n);
    group_runs_by_list(pending_runs_, count_, runs);
    // Each list's entries are a block of their own, a miss apiece, and so are its slots and its
    // run's waiting members (the batch is in the order they came): the slots and the members
    // are fetched twice as many runs ahead as the entries, which the slots locate.
    constexpr size_t runs_ahead = 8;
    const auto fetch_slots = [&](size_t r) {
        if (r >= runs.size()) return;
        const auto list = static_cast<uint32_t>(runs[r] >> 32);
        __builtin_prefetch(lengths_ + list);
        __builtin_prefetch(capacities_ + list);
        __builtin_prefetch(lists_ + list);
        __builtin_prefetch(keys + starts[static_cast<uint32_t>(runs[r])]);
    };
    const auto fetch = [&](size_t r) {
        fetch_slots(r + runs_ahead);
        if (r >= runs.size()) return;
        const auto list = static_cast<int32_t>(runs[r] >> 32);
        const int32_t length = lengths_[list];
        if (length > 0) {
            const int32_t* entries = data(list);
            __builtin_prefetch(entries);
            __builtin_prefetch(entries + length - 1);
        }
    };
    for (size_t r = 0; r < runs_ahead; ++r) fetch_slots(r);
    for (size_t r = 0; r < runs_ahead; ++r) fetch(r);
    std::vector<uint64_t>& gathered = scratch().fold_gathered;
    for (size_t r = 0; r < runs.size();) {
        fetch(r + runs_ahead);
        const uint64_t list_bits = runs[r] >> 32;
        const auto run_of = [&](size_t q) { return static_cast<uint32_t>(runs[q]); };
        size_t last = r + 1;
        while (last < runs.size() && runs[last] >> 32 == list_bits) ++last;
        const uint64_t* members = keys + starts[run_of(r)];
        size_t count = starts[run_of(r) + 1] - starts[run_of(r)];
        size_t came = count;
        if (last > r + 1 || !std::is_sorted(members, members + count)) {
            gathered.clear();
            for (size_t q = r; q < last; ++q)
                gathered.insert(gathered.end(), keys + starts[run_of(q)], keys + starts[run_of(q) + 1]);
            came = gathered.size();
            // Runs that came in order (a list's visitors, numbered as they first come, mostly do)
            // are not sorted again: what follows takes repeats.
            if (last == r + 1 || !std::is_sorted(gathered.begin(), gathered.end())) sort_list_keys(gathered);
            members = gathered.data();
            count = gathered.size();
        }
        const auto l = static_cast<int32_t>(list_bits);
        // Every member above the list's last (rising visitor numbers): appended in place.
        if (lies_past_end(l, static_cast<int64_t>(members[0] & 0xffffffffu)))
            append_sorted(t, l, members, count, came);
        else
            unite_sorted(t, l, members, count);
        RETURN_IF_ERROR(t);
        r = last;
    }
    if (gathered.capacity() > (size_t{1} << 20)) std::vector<uint64_t>().swap(gathered);
    if (scratch().fold_spare.capacity() > (size_t{1} << 20)) std::vector<uint64_t>().swap(scratch().fold_spare);
    if (runs.capacity() > (size_t{1} << 20)) {
        std::vector<uint64_t>().swap(runs);
        std::vector<uint32_t>().swap(starts);
        std::vector<uint32_t>().swap(scratch().fold_next_run);
        std::vector<uint32_t>().swap(scratch().fold_first_runs);
    }
    pending_.clear();
    pending_runs_.clear();
    int64_t entries = 0;
    for (uint32_t i = 0; i < count_; ++i) entries += lengths_[i];
    fold_at_ = static_cast<size_t>(entries / 8);
}

void integer_lists::release_pending_batch() {
    if (!pending_.empty()) return;
    if (accounting_) byte_counter_ -= static_cast<int64_t>(pending_.capacity() * sizeof(uint64_t));
    pending_.release();
    std::vector<uint64_t>().swap(pending_runs_);
}

void integer_lists::set_integer_list_from_flags(thread_struct* t, int32_t list, const uint8_t* flags,
                                                int32_t highest) {
    if (list < 0 || !flags) {
        RAISE_INTERNAL(t);
        return;
    }
    if (static_cast<uint32_t>(list) >= count_ && !make_list(t, list)) return;
    fold_pending_members(t);  // a waiting addition must not come back after the replacement
    RETURN_IF_ERROR(t);
    // Two passes over the flags: count the entries, then write them where they belong.
    auto for_each_run = [&](auto&& run) {
        for (int32_t i = 1; i <= highest; ++i) {
            if (!flags[i]) continue;
            int32_t last = i;
            while (last < highest && flags[last + 1]) ++last;
            run(i, last);
            i = last;
        }
    };
    int64_t entry_count = 0;
    for_each_run([&](int32_t first, int32_t last) { entry_count += first == last ? 1 : 2; });
    if (entry_count > 0 && entry_count >= capacity_of(list)) {
        int64_t capacity = 2 * entry_count;
        if (capacity > INT32_MAX) {
            RAISE_INTERNAL(t);
            return;
        }
        int32_t* entries = new_array(t, capacity, "allocating larger list");
        RETURN_IF_ERROR(t);
        free_entries(list);
        lists_[list].array = entries;
        capacities_[list] = static_cast<int32_t>(capacity);
    }
    int32_t* entries = data(list);
    int32_t length = 0;
    for_each_run([&](int32_t first, int32_t last) {
        if (first == last) {
            entries[length++] = first;
        } else {
            entries[length++] = -first;
            entries[length++] = last;
        }
    });
    lengths_[list] = length;
    // The old last value may no longer be a member: keeping it would make its next add a no-op.
    last_values_[list] = 0;
}

int32_t integer_lists::integer_list_first(int32_t list, integer_list_iterator& it) const {
    it = integer_list_iterator{};
    it.owner = this;
    it.list = list;
    return integer_list_next(it);
}

int32_t integer_list_next(integer_list_iterator& it) {
    if (it.in_range) {
        const int32_t value = it.next_value;
        if (value == it.range_end)
            it.in_range = false;
        else
            it.next_value = value + 1;
        return value;
    }
    const integer_lists* owner = it.owner;
    if (!owner || it.list < 0 || static_cast<uint32_t>(it.list) >= owner->count_) return 0;
    const int32_t* entries = owner->data(it.list);
    const int32_t length = owner->lengths_[it.list];
    if (!entries || it.position >= length) return 0;
    const int32_t entry = entries[it.position];
    if (entry > 0) {
        ++it.position;
        return entry;
    }
    if (entry == 0 || it.position + 1 >= length) return 0;
    const int32_t start = -entry;
    it.range_end = entries[it.position + 1];
    it.position += 2;
    it.in_range = start < it.range_end;
    it.next_value = start + (it.in_range ? 1 : 0);
    return start;
}

int64_t integer_lists::integer_list_count(thread_struct* t, int32_t list) const {
    if (raise_if_pending(t)) return 0;
    const int32_t* entries = this->entries(list);
    return entries ? member_count(entries, lengths_[list]) : 0;
}

bool integer_lists::integer_list_is_empty(thread_struct* t, int32_t list) const { return length(list) == 0; }

void integer_lists::mark_integer_list_members(thread_struct* t, int32_t list, uint8_t* flags, int32_t size,
                                              bool recursive, bool clear) const {
    if (!flags || size < 0) {
        RAISE_INTERNAL(t);
        return;
    }
    const int64_t flag_count = static_cast<int64_t>(size) + 2;
    if (clear) std::memset(flags, 0, static_cast<size_t>(flag_count));
    if (list < 0 || static_cast<uint32_t>(list) >= count_) return;
    // Depth-first without recursion; each list is expanded once, so a damaged hierarchy with a
    // cycle still ends.
    std::vector<bool> expanded(recursive ? count_ : 0);
    std::vector<integer_list_iterator> stack(1);
    if (recursive) expanded[static_cast<size_t>(list)] = true;
    int32_t value = integer_list_first(list, stack.back());
    while (!stack.empty()) {
        if (value == 0) {
            stack.pop_back();
            if (!stack.empty()) value = integer_list_next(stack.back());
            continue;
        }
        const bool has_own = recursive && static_cast<uint32_t>(value) < count_ && lengths_[value] > 0;
        if (has_own) {
            if (!expanded[static_cast<size_t>(value)]) {
                expanded[static_cast<size_t>(value)] = true;
                stack.emplace_back();
                value = integer_list_first(value, stack.back());
                continue;
            }
        } else {
            if (value >= flag_count) {
                RAISE_INTERNAL(t);
                return;
            }
            flags[value] = 1;
        }
        value = integer_list_next(stack.back());
    }
}

int32_t* integer_lists::lengths_to_read(thread_struct* t, uint32_t count) {
    release_all();
    const char* purpose = "reading lists file";
    lists_ = static_cast<list_slot*>(alloc(t, count * sizeof(list_slot), purpose));
    if (lists_) lengths_ = static_cast<int32_t*>(alloc(t, count * sizeof(int32_t), "reading list file"));
    if (lengths_) capacities_ = static_cast<int32_t*>(alloc(t, count * sizeof(int32_t), purpose));
    if (capacities_) last_values_ = static_cast<int32_t*>(alloc(t, count * sizeof(int32_t), purpose));
    count_ = last_values_ ? count : 0;
    if (!last_values_) {
        release_all();
        TRACE_ERROR(t);
        return nullptr;
    }
    return lengths_;
}

int32_t* integer_lists::entries_to_read(thread_struct* t, size_t bytes) {
    // One block for every list (a section of a buffer file holds thousands); a list moves to an
    // array of its own when it grows.
    read_block_ = static_cast<int32_t*>(alloc(t, bytes, "allocating list for reading", false));
    if (!read_block_) {
        release_all();
        TRACE_ERROR(t);
        return nullptr;
    }
    read_block_bytes_ = bytes;
    int32_t* next = read_block_;
    for (uint32_t i = 0; i < count_; ++i) {
        if (lengths_[i] == 0) continue;
        lists_[i].array = next;
        next += lengths_[i];
    }
    return read_block_;
}

void integer_lists::dump_integer_lists_hierarchy(thread_struct* t, const sstring& field_name,
                                                 const std::function<sstring(int32_t)>& item_text) const {
    const std::string field(field_name.view());
    std::string out = "The sub" + field + "s hierarchy:\n";
    for (uint32_t i = 0; i < count_; ++i) {
        if (lengths_[i] == 0) continue;
        const int32_t item = static_cast<int32_t>(i);
        out += field + "s of \"" + std::string(item_text(item).view()) + "\" (" + std::to_string(item) + "):\n";
        integer_list_iterator it;
        for (int32_t m = integer_list_first(item, it); m != 0; m = integer_list_next(it))
            out += "  \"" + std::string(item_text(m).view()) + "\" (" + std::to_string(m) + ")\n";
    }
    debug_output(t, OUTPUT_ALWAYS, out);
}

