// integer_lists: numbered, growable, sorted sets of positive integers in which every run of two
// or more consecutive members is stored as a range (its start negated, then its end), so long
// runs of item numbers cost two entries. {1, 2, 3, 7, 9, 10} is stored as -1, 3, 7, -9, 10.
// The database keeps item hierarchies and visitor lists in them and lays them out in its files
// (database/integer_list_files).
//
// An object has no lock: its owner serialises access. Members are 1..2147483647.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

class integer_lists;

// Walks one list in ascending order, ranges expanded.
struct integer_list_iterator {
    const integer_lists* owner = nullptr;
    int32_t list = 0;
    int32_t position = 0;      // next entry to read
    bool in_range = false;
    int32_t next_value = 0;    // next member of the current range
    int32_t range_end = 0;
};

class integer_lists {
public:
    integer_lists() = default;  // 0 lists until constructed or read
    ~integer_lists() { destroy(); }
    integer_lists(const integer_lists&) = delete;
    integer_lists& operator=(const integer_lists&) = delete;

    // 100 empty lists (their array slots made at the first addition); with accounting, every
    // byte held is counted in byte_counter.
    bool construct(thread_struct* t, bool accounting);
    void destroy();
    // A block (zeroed unless asked not to), counted when accounting is on; null after raising.
    void* alloc(thread_struct* t, size_t bytes, const char* purpose, bool zeroed = true);
    void free(void* block, size_t bytes);

    // Enlarges the arrays to 2n + 1 lists (twice the count plus one when n is 0).
    bool grow_integer_lists(thread_struct* t, int32_t n);
    // Enlarges the arrays to `wanted` lists (no change when they hold as many).
    bool reserve_lists(thread_struct* t, int64_t wanted);
    // Enlarges one list's capacity from c to 2c + 10 entries (c is the length for a list just read).
    bool grow_integer_list(thread_struct* t, int32_t list);
    void clear_integer_list(thread_struct* t, int32_t list);
    // Adds a member (1 or more; anything else raises "{ERROR_INTERNAL_MISC}"). Repeating the
    // value added last costs nothing; ascending additions never search or move entries.
    void add_to_integer_list(thread_struct* t, int32_t list, int32_t value);
    // Adds a member later: the addition waits in a batch (its bytes in byte_counter) and joins its
    // list at the next fold_pending_members, which also runs once the batch is an eighth of the
    // entries held. Until then no reader sees it; writing, counting or merging from an object
    // with additions waiting raises "{ERROR_INTERNAL_MISC}". Repeating the value added last to a
    // list costs nothing.
    void add_to_integer_list_later(thread_struct* t, int32_t list, int32_t value);
    // The same for several members of one list, in any order.
    void add_to_integer_list_later(thread_struct* t, int32_t list, const int32_t* values, size_t count);
    // Puts every waiting addition into its list: the batch grouped by list, then one merge pass per list.
    // After an error the additions still wait (merging them again adds nothing twice).
    void fold_pending_members(thread_struct* t);
    // Gives back the memory of the (empty) batch; an addition starts a new one. For an owner that
    // measures the object against a limit the batch alone could pass.
    void release_pending_batch();
    // Seam: tests check what still waits.
    size_t pending_member_count() const { return pending_.size(); }
    // Adds every member of list m of the other object to list n, in one pass over both.
    void merge_integer_list(thread_struct* t, int32_t n, const integer_lists& other, int32_t m);
    // List other_list of another object, whose members go into list `list` of this one.
    struct list_part {
        int32_t list;
        const integer_lists* other;
        int32_t other_list;
    };
    // merge_integer_list of every part, the parts of one list united in passes over them all: a
    // list that many buffer sections add to is written once, not once a section. The others
    // hold no additions waiting and are not this object.
    void merge_integer_lists(thread_struct* t, const std::vector<list_part>& parts);
    // Replaces the list by the indices 1..highest whose flag byte is not 0.
    void set_integer_list_from_flags(thread_struct* t, int32_t list, const uint8_t* flags, int32_t highest);

    // The first member, 0 when the list is empty or does not exist; then integer_list_next.
    int32_t integer_list_first(int32_t list, integer_list_iterator& it) const;
    int64_t integer_list_count(thread_struct* t, int32_t list) const;
    bool integer_list_is_empty(thread_struct* t, int32_t list) const;
    // Sets flags[m] = 1 for every member m of the list; with recursive, members that have
    // members of their own are replaced by those (the bottom items below an item of a
    // hierarchy). With clear, size + 2 flags are zeroed first. The array holds size + 2 bytes;
    // a member beyond that raises "{ERROR_INTERNAL_MISC}", and so does a null array.
    void mark_integer_list_members(thread_struct* t, int32_t list, uint8_t* flags, int32_t size, bool recursive,
                                   bool clear) const;

    // The diagnostic listing of a hierarchy: for each item with members, the item and its members,
    // their texts from item_text.
    void dump_integer_lists_hierarchy(thread_struct* t, const sstring& field_name,
                                      const std::function<sstring(int32_t)>& item_text) const;

    uint32_t list_count() const { return count_ > unallocated_count_ ? count_ : unallocated_count_; }
    int32_t length(int32_t list) const { return list >= 0 && static_cast<uint32_t>(list) < count_ ? lengths_[list] : 0; }
    // The raw entries of a list (null when it has no storage; length() tells how many).
    const int32_t* entries(int32_t list) const {
        return list >= 0 && static_cast<uint32_t>(list) < count_ ? data(list) : nullptr;
    }
    // With accounting: the rows, the waiting additions and the arrays the lists hold, each at its
    // size. Pooled room no list holds (arrays given back, a chunk's uncarved rest) is not counted:
    // the pool hands it out again before it grows, and it stands where each array's own block
    // had its allocator's overhead, which was not counted either; what a buffer is flushed at
    // is then what it always was.
    int64_t byte_counter() const { return byte_counter_; }
    int64_t member_counter() const { return member_counter_; }

    // For the file layout. The lists with array slots, and their lengths (the lists beyond them,
    // up to list_count(), are empty).
    uint32_t slot_count() const { return count_; }
    const int32_t* lengths() const { return lengths_; }
    // Raises "{ERROR_INTERNAL_MISC}" when additions wait (what is written would lack them).
    bool raise_if_pending(thread_struct* t) const;
    // Reading: replaces the object by `count` empty lists and returns their lengths for the
    // reader to fill in; null after raising, the object then holding 0 lists.
    int32_t* lengths_to_read(thread_struct* t, uint32_t count);
    // Then one block of `bytes` for the entries of every list in list order, for the reader to
    // fill in (each list lies in it until it grows); null after raising, as above. A reader
    // that finds the entries damaged calls destroy().
    int32_t* entries_to_read(thread_struct* t, size_t bytes);

private:
    friend int32_t integer_list_next(integer_list_iterator& it);
    bool reserve_two(thread_struct* t, int32_t list);
    // Gives a list beyond those with array slots its slots; false after raising.
    bool make_list(thread_struct* t, int32_t list);
    // What the lists without slots yet are counted as.
    int64_t unallocated_bytes() const;
    // Makes room for `needed` entries, keeping the first `keep`. Inline where the room is there
    // already (most lists a fold adds to): a call cost more than the look.
    bool reserve_entries(thread_struct* t, int32_t list, int64_t needed, int32_t keep) {
        const int32_t capacity = capacities_[list];
        if (capacity < 0 ? needed <= 2 : capacity >= needed && lists_[list].array) return true;
        return make_room(t, list, needed, keep);
    }
    bool make_room(thread_struct* t, int32_t list, int64_t needed, int32_t keep);
    // Whether every member of the list lies below value by more than one (so that value starts
    // entries of its own after them); true for an empty list.
    bool lies_past_end(int32_t list, int64_t value) const;
    // Appends sorted batch keys (list << 32 | value, repeats allowed) to a list whose last member
    // lies below the first of them by more than one. The list is given room for `added` entries
    // more: the keys as they came, repeats too, so that its array, and the bytes counted, do not
    // depend on how they were sorted.
    void append_sorted(thread_struct* t, int32_t list, const uint64_t* keys, size_t count, size_t added);
    // Adds sorted batch keys (repeats allowed) to a list that holds members above the first of
    // them less one.
    void unite_sorted(thread_struct* t, int32_t list, const uint64_t* keys, size_t count);
    // Adds `count` entries in range form (not the list's own) to the list, in one pass from the
    // first entry they touch.
    void add_entries(thread_struct* t, int32_t list, const int32_t* source, int32_t count);
    // Replaces the entries from `from` on by the union of those entries and the intervals of
    // `more`; counts the members it adds.
    template <class Intervals>
    void unite_from(thread_struct* t, int32_t list, int32_t from, Intervals more);
    // Frees a list's own array; the lists of a file read share one block and own none.
    void free_entries(uint32_t list);
    // An array for a list of at least `capacity` entries, not zeroed (a list reads only the
    // entries it wrote); capacity becomes what it holds. Null after raising.
    int32_t* new_array(thread_struct* t, int64_t& capacity, const char* purpose);
    void free_array(int32_t* array, int64_t capacity);
    bool pooled(int64_t capacity) const;
    // Carves an array of a size class from the pool's chunks, adding a chunk when they are full.
    int32_t* carve(thread_struct* t, int size_class, const char* purpose);
    void release_pool();
    void insert_member(thread_struct* t, int32_t list, int32_t value);
    void release_all();

    // A list of at most two entries (one member, a range, or two members) lies in its slot
    // itself: most of a buffer's visitor lists hold one visitor, and an array of its own cost an
    // allocation and a cache miss apiece.
    union list_slot {
        int32_t* array;
        int32_t held[2];
    };
    static constexpr int32_t held_capacity = -1;  // the capacity of a list held in its slot
    int32_t* data(int32_t list) { return capacities_[list] < 0 ? lists_[list].held : lists_[list].array; }
    const int32_t* data(int32_t list) const {
        return capacities_[list] < 0 ? lists_[list].held : lists_[list].array;
    }
    int64_t capacity_of(int32_t list) const { return capacities_[list] < 0 ? 2 : capacities_[list]; }

    list_slot* lists_ = nullptr;
    bool accounting_ = false;
    uint32_t count_ = 0;                // lists with array slots
    uint32_t unallocated_count_ = 0;    // the lists there are at least, slots or not
    int32_t* lengths_ = nullptr;
    // 0 for a list with entries: it lies in read_block_; held_capacity: in its slot.
    int32_t* capacities_ = nullptr;
    int32_t* last_values_ = nullptr;
    int32_t* read_block_ = nullptr;
    size_t read_block_bytes_ = 0;
    // With accounting (a buffer's visitor lists), list arrays up to a size are carved from
    // chunks the object owns, with the arrays given back kept per size class: a buffer's lists
    // grow, and go at its every flush, by the thousand, and a block of its own apiece cost an
    // allocation each time (under the lock of another thread's allocator arena, when another
    // thread made it). Made at the first such array, given back whole. Objects without
    // accounting (a database segment's lists, merged into for as long as they live) keep a
    // block per array: a pool would hold every array their lists grew out of (1.5 MB more peak
    // memory on a 1M-line build).
    struct array_pool;
    array_pool* pool_ = nullptr;
    int64_t byte_counter_ = 0;
    uint32_t block_size_ = 10240;
    int64_t member_counter_ = 0;
    // A batch of additions: an array of its own, so that a call's members are written where
    // they go and counted once, a repeat of the one before written over by the next.
    class pending_batch {
    public:
        size_t size() const { return size_; }
        size_t capacity() const { return capacity_; }
        bool empty() const { return size_ == 0; }
        uint64_t* data() { return keys_.get(); }
        const uint64_t* data() const { return keys_.get(); }
        void clear() { size_ = 0; }
        void set_size(size_t size) { size_ = size; }
        void push_back(uint64_t key) {
            if (size_ == capacity_) reserve(capacity_ == 0 ? 1 : 2 * capacity_);
            keys_[size_++] = key;
        }
        void reserve(size_t wanted) {
            if (wanted <= capacity_) return;
            std::unique_ptr<uint64_t[]> keys(new uint64_t[wanted]);
            if (size_ > 0) std::memcpy(keys.get(), keys_.get(), size_ * sizeof(uint64_t));
            keys_ = std::move(keys);
            capacity_ = wanted;
        }
        void release() {
            keys_.reset();
            size_ = capacity_ = 0;
        }

    private:
        std::unique_ptr<uint64_t[]> keys_;
        size_t size_ = 0, capacity_ = 0;
    };
    // Additions waiting for a fold: list << 32 | value.
    pending_batch pending_;
    size_t fold_at_ = 0;
    // The batch cut into runs of one list as the additions come (a call's members, with the next
    // call's when it is for the same list): list << 32 | where the run starts (a run ends where
    // the next begins).
    std::vector<uint64_t> pending_runs_;
    // The additions of the list from `start` to the batch's end make a run, or go on the last
    // one when it is the list's.
    // Inline: most calls of add_to_integer_list_later bring a run of their own.
    [[gnu::always_inline]] void note_run(int32_t list, size_t start) {
        const uint64_t list_bits = static_cast<uint64_t>(list) << 32;
        if (start == pending_.size()) return;
        if (!pending_runs_.empty() && (pending_runs_.back() & ~uint64_t{0xffffffffu}) == list_bits) return;
        pending_runs_.push_back(list_bits | static_cast<uint32_t>(start));
    }
};

// The next member in ascending order; 0 at the end.
int32_t integer_list_next(integer_list_iterator& it);

