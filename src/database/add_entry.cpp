// Counting an accepted entry over every combination of its levels, into buffer segments.
#include "database/add_entry.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_settings.h"
#include "config/derived_fields.h"
#include "config/markup.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/buffer_files.h"
#include "database/database_segment.h"
#include "database/database_state.h"
#include "database/raw_session_data.h"
#include "database/storage_state.h"
#include "database/subitem_lists.h"
#include "database/superitems.h"
#include "database/thread_state.h"
#include "platform/clock.h"

namespace {

void log_combination(thread_struct* t, std::ostream* out, const char* adding, const xref_group& group,
                     const uint32_t* items) {
    *out << adding << " ((";
    for (size_t i = 0; i < group.fields.size(); ++i) {
        if (i) *out << ", ";
        *out << item_text(t, group.fields[i], static_cast<int32_t>(items[i])) << " (" << items[i];
        if (group.fields.size() == 1) *out << "/" << group.fields[i];
        *out << ")";
    }
    *out << "))\n";
}

bool counting_anything(const config_struct* c) {
    return c->count_hits || c->count_page_views || c->count_bandwidth || c->count_visitors;
}

}  // namespace

uint32_t entry_visitor_id(thread_struct* t, counted_entry& entry) {
    const int32_t field = t->globals->special_field_indices[special_field::visitor_id];
    if (field < 0) return 0;
    const int32_t item = item_number(t, field, entry.database_field_value(t, field));
    RETURN_IF_ERROR(t, 0);
    return static_cast<uint32_t>(item);
}

uint64_t entry_size_value(thread_struct* t, counted_entry& entry) {
    if (!t->config->count_bandwidth) return 0;
    const int32_t size_field = t->globals->field_type_codes[log_field_role::size];
    if (size_field < 0) {
        RAISE(t, "{ERROR_NO_SIZE_FIELD}");
        return 0;
    }
    const char* text = entry.log_field_value(t, size_field);
    if (!text || !*text) return 0;
    uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        // One test for both ends: a character below '0' wraps above 9.
        const uint32_t digit = static_cast<uint32_t>(static_cast<unsigned char>(*p)) - '0';
        if (digit > 9) return 0;
        value = value * 10 + digit;
    }
    return value;
}

void flush_buffer_segments(thread_struct* t) {
    buffer_set* set = buffers_in_use(t);
    if (!set) return;
    std::lock_guard<std::mutex> flushing(set->flush_mutex);
    for (segment_row& row : set->rows)
        for (auto& segment : row) {
            std::lock_guard<std::mutex> hold(set->share_of(*segment).lock);
            // An empty segment would only add a file to make and merge.
            if (segment->entries == 0) continue;
            append_segment_to_buffer_file(t, segment.get());
            RETURN_IF_ERROR(t);
        }
    set->last_full_flush = current_time_seconds();
}

namespace {

// The set's buffer segment of the combination, or null after raising.
database_segment* buffer_segment_of(thread_struct* t, buffer_set& set, int32_t group, const uint32_t* items) {
    if (group < 0 || static_cast<size_t>(group) >= set.rows.size()) {
        RAISE_INTERNAL(t);
        return nullptr;
    }
    return set.rows[group][segment_for_items(t, group, items)].get();
}

// The combination's slot in the segment (whose lock the caller holds), added when new; -1 after
// raising.
int64_t buffer_entry(thread_struct* t, database_segment& segment, const uint32_t* items) {
    const uint8_t* key = segment.make_entry_key(t, items);
    RETURN_IF_ERROR(t, -1);
    if (!key) {
        RAISE_INTERNAL(t);
        return -1;
    }
    const int64_t slot = segment.find_or_add_entry(t, key, true);
    return t->error_flag ? -1 : slot;
}

// After an addition, under the segment's lock: a segment whose visitor lists outgrew their
// memory goes to its buffer file. The additions still waiting in the lists' batch hold memory
// of their own (a small segment's limit is less than a batch) and many repeat a member: they
// are folded first, and the segment stays when that gives back a quarter of its limit, so that
// an append carries lists rather than a batch.
void after_segment_addition(thread_struct* t, database_segment* segment) {
    const double limit = segment->visitor_memory_limit;
    if (static_cast<double>(segment->visitors.byte_counter()) <= limit) return;
    if (segment->visitors.pending_member_count() > 0) {
        segment->fold_visitors(t, true);
        RETURN_IF_ERROR(t);
        if (static_cast<double>(segment->visitors.byte_counter()) <= 0.75 * limit) return;
    }
    append_segment_to_buffer_file(t, segment);
}

// The set's buffers outgrew their memory: the segments holding the most go to their files
// until half of the content has gone. Small segments stay, so that the files written follow the
// bytes held rather than the number of segments (groups times segments per group). One thread
// flushes at a time; the others go on adding.
void flush_largest_buffer_segments(thread_struct* t, buffer_set& set) {
    std::unique_lock<std::mutex> flushing(set.flush_mutex, std::try_to_lock);
    if (!flushing.owns_lock()) return;
    std::vector<database_segment*>& largest = thread_storage_of(t)->largest_segments;
    largest.clear();
    int64_t held = 0;
    for (segment_row& row : set.rows)
        for (auto& segment : row) {
            const int64_t content = set.share_of(*segment).content.load(std::memory_order_relaxed);
            if (content > 0) {
                largest.push_back(segment.get());
                held += content;
            }
        }
    std::sort(largest.begin(), largest.end(), [&set](const database_segment* a, const database_segment* b) {
        return set.share_of(*a).content.load(std::memory_order_relaxed) >
               set.share_of(*b).content.load(std::memory_order_relaxed);
    });
    int64_t written = 0;
    for (database_segment* segment : largest) {
        if (2 * written >= held) break;
        buffer_set::segment_share& share = set.share_of(*segment);
        std::lock_guard<std::mutex> hold(share.lock);
        written += share.content.load(std::memory_order_relaxed);
        if (segment->entries == 0) continue;
        append_segment_to_buffer_file(t, segment);
        RETURN_IF_ERROR(t);
    }
    largest.clear();
    // Tables keep their size after an append: the next flush waits until the memory has grown
    // again, instead of following every addition once the tables alone pass the limit.
    set.held_after_flush = set.held.load();
}

// After additions, holding no segment's lock: every segment when the buffers are due
// (database_freshness), and the largest ones when the buffers are too large.
void after_buffer_additions(thread_struct* t, buffer_set& set) {
    const int32_t freshness = t->config->database_freshness;
    if (freshness != 0) {
        const int64_t now = current_time_seconds();
        int64_t last = set.last_full_flush.load();
        if (last == 0 && set.last_full_flush.compare_exchange_strong(last, now)) last = now;
        if (now - last > freshness) {
            flush_buffer_segments(t);
            return;
        }
    }
    const double held = static_cast<double>(set.held.load(std::memory_order_relaxed));
    if (held > std::max(2 * set.memory_limit,
                        static_cast<double>(set.held_after_flush.load(std::memory_order_relaxed)) + set.memory_limit / 2))
        flush_largest_buffer_segments(t, set);
}

// Pending combinations: an entry counts on dozens of combinations (every level of every field,
// the roots on every entry) and nearby entries share most of them, so their counts are summed
// here and reach the segments once per flush rather than once per entry. The table is flushed
// at half load or after a share of its places in entries, whichever comes first. A larger
// table reaches the segments less often (each doubling of the window saved about a sixth of the
// segment additions) but holds more combinations and visitors: one or two counting threads take
// the largest, and more threads a quarter of it (a build on many processors holds one per
// thread). One or two threads let theirs wait for a quarter of its places in entries (16384):
// on two threads that took 6% less time than a sixteenth, for 5 MB more memory (half of the
// places took only 1.2% less CPU again, for 3 MB more), on one 9% less, for 2 MB more.
// Every table starts small and grows once its thread has counted large_table_after entries: a
// small log never touches the larger tables' pages.
constexpr uint32_t fewest_pending_places = 1u << 12;
constexpr uint32_t most_pending_places = 1u << 16;
constexpr uint32_t shared_pending_places = 1u << 14;
constexpr int64_t large_table_after = 1 << 15;
// A table is flushed after this share of its places in entries; one or two counting threads' shorter.
constexpr uint32_t window_share = 16;
constexpr uint32_t few_threads_window_share = 4;
// A place holds a combination number below its hash's top half, and a combination's visitors
// are one per entry at most: the entries of a window, their numbers and a combination's
// visitor count fit in two bytes.
static_assert(most_pending_places <= 1u << 16);
static_assert(few_threads_window_share <= window_share);
static_assert(most_pending_places / few_threads_window_share <= UINT16_MAX);
static_assert(sent_visitors::most_combinations <= INT16_MAX);
static_assert(offsetof(pending_combination, page_views) == offsetof(pending_combination, hits) + 4);
constexpr uint32_t place_number_bits = 0xffffu;

// Makes the table at its size: its places and room for the most combinations it holds (room that
// no combination has reached is never touched), flushed after one share-th of its places in
// entries.
void make_pending_table(pending_counts& pending, uint32_t places, uint32_t share = window_share) {
    pending.places.assign(places, 0);
    pending.combinations.reserve(places / 2);
    pending.entries_limit = static_cast<int32_t>(places / share);
}

// Gives an empty table the thread's own size once the thread has counted enough entries.
void size_pending_table(thread_struct* t, pending_counts& pending) {
    if (pending.sized || pending.counted < large_table_after) return;
    pending.sized = true;
    const int32_t threads = counting_threads(t->config);
    const uint32_t wanted = threads <= 2 ? most_pending_places : shared_pending_places;
    const uint32_t share = threads <= 2 ? few_threads_window_share : window_share;
    if (pending.places.size() < wanted) make_pending_table(pending, wanted, share);
}

// A combination's hash: its group's seed, then each item in turn.
inline uint64_t group_seed(int32_t group) { return (static_cast<uint64_t>(group) + 1) * 0x9e3779b97f4a7c15u; }
inline uint64_t hash_item(uint64_t h, uint32_t item) { return (h ^ item) * 0xff51afd7ed558ccdu; }
inline uint32_t combination_hash(int32_t group, const uint32_t* items, size_t count) {
    uint64_t h = group_seed(group);
    for (size_t i = 0; i < count; ++i) h = hash_item(h, items[i]);
    return static_cast<uint32_t>(h >> 32);
}

// A group of one field remembers the combinations of this many levels from its root.
constexpr uint32_t recent_levels = 16;
// What an empty recent slot names: its item and group match no combination's (the one_item bit
// clear), nor a gathering that takes none (a key of 0). Never written.
pending_combination no_recent_combination{0, 0x7fffffffu};

void clear_recent(pending_counts& pending) {
    std::fill(pending.recent.begin(), pending.recent.end(), &no_recent_combination);
}

// The gathering plan of the groups, made when the thread first gathers for them.
const std::vector<storage_thread_state::gathering_group>& gathering_plan_of(storage_thread_state& work,
                                                                           const std::vector<xref_group>& groups) {
    std::vector<storage_thread_state::gathering_group>& plan = work.gathering_plan;
    if (work.plan_groups == &groups && plan.size() == groups.size() + 1) {
        // A table made again starts without them.
        if (work.pending.recent.size() != work.recent_slots)
            work.pending.recent.assign(work.recent_slots, &no_recent_combination);
        return plan;
    }
    plan.clear();
    uint32_t recent_at = 1;
    std::vector<uint32_t> repeats;
    for (size_t g = 0; g < groups.size(); ++g) {
        const int32_t group = static_cast<int32_t>(g);
        const std::vector<int32_t>& fields = groups[g].fields;
        const bool one = fields.size() == 1, two = fields.size() == 2;
        const uint32_t key = pending_combination::one_item | static_cast<uint32_t>(group);
        plan.push_back({one ? fields[0] : -1, key, group_seed(group), static_cast<uint64_t>(key) << 32,
                        {two ? fields[0] : -1, two ? fields[1] : -1}, one ? recent_at : 0});
        if (!one) continue;
        recent_at += recent_levels;
        const size_t field = static_cast<size_t>(fields[0]);
        if (repeats.size() <= field) repeats.resize(field + 1);
        ++repeats[field];
    }
    // The end: a group of several fields ends a run of groups of one field.
    plan.push_back({-1, 0, 0, 0, {-1, -1}, 0});
    work.field_repeats = repeats.empty() ? 0 : *std::max_element(repeats.begin(), repeats.end());
    work.recent_slots = recent_at;
    work.pending.recent.assign(recent_at, &no_recent_combination);
    work.no_recent.assign(recent_at, &no_recent_combination);
    work.recent_taken.resize(recent_at);
    work.plan_groups = &groups;
    return plan;
}

// Pending looks this many gathered combinations ahead of the one it counts: the gathered
// combinations are followed by as many more places that it may read (their contents do not
// matter: they only lead to a prefetch).
constexpr size_t pending_ahead = 8;

// The gathered combinations the scratch has room for, its look-ahead places aside.
inline size_t gathering_room(const std::vector<storage_thread_state::entry_combination>& combinations) {
    return combinations.size() > pending_ahead ? combinations.size() - pending_ahead : 0;
}

// Room for `wanted` gathered combinations; where they now lie. Apart from the loop that gathers,
// whose pointers then stay in registers.
[[gnu::noinline]] storage_thread_state::entry_combination* grow_gathered(
    std::vector<storage_thread_state::entry_combination>& combinations, size_t wanted) {
    combinations.resize(std::max(wanted, 2 * gathering_room(combinations)) + pending_ahead);
    return combinations.data();
}

// A loop rather than memcmp: most groups have one or two fields.
inline bool same_items(const uint32_t* a, const uint32_t* b, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

inline bool holds_one_item(const pending_combination& combination) {
    return (combination.group_or_items_at & pending_combination::one_item) != 0;
}
// A pending combination's group and items.
inline int32_t pending_group(const pending_counts& pending, const pending_combination& combination) {
    if (holds_one_item(combination))
        return static_cast<int32_t>(combination.group_or_items_at & ~pending_combination::one_item);
    return static_cast<int32_t>(pending.items[combination.group_or_items_at]);
}
inline const uint32_t* pending_items(const pending_counts& pending, const pending_combination& combination) {
    return holds_one_item(combination) ? &combination.first : &pending.items[combination.group_or_items_at + 1];
}

// Adds the combination, with no counts, at the free place; its number.
uint32_t new_pending_combination(pending_counts& pending, sent_visitors* sent, uint32_t& place, int32_t group,
                                 const uint32_t* items, size_t count, uint32_t hash) {
    const uint32_t number = static_cast<uint32_t>(pending.combinations.size());
    place = (hash & ~place_number_bits) | (number + 1);
    const uint32_t first = count > 0 ? items[0] : 0;
    pending_combination& combination = pending.combinations.emplace_back();
    combination.first = first;
    if (count == 1) {
        combination.group_or_items_at = pending_combination::one_item | static_cast<uint32_t>(group);
    } else {
        combination.group_or_items_at = static_cast<uint32_t>(pending.items.size());
        pending.items.push_back(static_cast<uint32_t>(group));
        pending.items.insert(pending.items.end(), items, items + count);
    }
    if (sent && count <= 2)
        combination.sent = static_cast<int16_t>(sent->find(group, first, count > 1 ? items[1] : 0, hash));
    return number;
}

// Adds a combination with no counts at the free place, its group and items already placed; its
// number. For the combinations of one or two items, whose item count is known where they are made.
inline uint32_t append_combination(pending_counts& pending, uint32_t& place, uint32_t first, uint32_t group_or_items_at,
                                   uint32_t hash) {
    const uint32_t number = static_cast<uint32_t>(pending.combinations.size());
    place = (hash & ~place_number_bits) | (number + 1);
    pending_combination& combination = pending.combinations.emplace_back();
    combination.first = first;
    combination.group_or_items_at = group_or_items_at;
    return number;
}

// new_pending_combination for a combination of one item (its key is its group_or_items_at); kept
// out of the loop that counts, whose item then stays in a register.
[[gnu::noinline]] uint32_t new_one_item_combination(pending_counts& pending, sent_visitors* sent, uint32_t& place,
                                                    uint32_t key, uint32_t item, uint32_t hash) {
    const uint32_t number = append_combination(pending, place, item, key, hash);
    if (sent) {
        const int32_t group = static_cast<int32_t>(key & ~pending_combination::one_item);
        pending.combinations.back().sent = static_cast<int16_t>(sent->find(group, item, 0, hash));
    }
    return number;
}

// The table's combination of one item (its item and key, one_item | its group), added with no
// counts when it is new. Item and key lie side by side in a combination and are compared as one.
// held is the table's first combination: while the table has room they never move.
inline pending_combination* pending_one(pending_counts& pending, sent_visitors* sent, uint32_t* places, uint32_t mask,
                                        pending_combination* held, uint32_t item, uint32_t key, uint32_t hash) {
    const uint64_t wanted = static_cast<uint64_t>(key) << 32 | item;
    static_assert(offsetof(pending_combination, group_or_items_at) == offsetof(pending_combination, first) + 4);
    for (uint32_t s = hash & mask;; s = (s + 1) & mask) {
        const uint32_t place = places[s];
        if (place == 0) return held + new_one_item_combination(pending, sent, places[s], key, item, hash);
        if (((place ^ hash) & ~place_number_bits) != 0) continue;
        // Widened before the 1 is taken off: the address then takes it as an offset.
        pending_combination* combination = held + (static_cast<size_t>(place & place_number_bits) - 1);
        uint64_t both;
        std::memcpy(&both, &combination->first, sizeof both);
        if (both == wanted) return combination;
    }
}

// new_pending_combination for a combination of two items; kept out of the loop that counts. Its
// group and items are appended one by one: a ranged insert of two copies them by a call.
[[gnu::noinline]] uint32_t new_pair_combination(pending_counts& pending, sent_visitors* sent, uint32_t& place,
                                                int32_t group, uint32_t first, uint32_t second, uint32_t hash) {
    const uint32_t items_at = static_cast<uint32_t>(pending.items.size());
    pending.items.push_back(static_cast<uint32_t>(group));
    pending.items.push_back(first);
    pending.items.push_back(second);
    const uint32_t number = append_combination(pending, place, first, items_at, hash);
    if (sent) pending.combinations.back().sent = static_cast<int16_t>(sent->find(group, first, second, hash));
    return number;
}

// The table's combination of two items (a group of two fields, the most common of several),
// added with no counts when it is new. In the loop that counts: a call apiece cost more than
// the probe, which mostly finds the combination at its first place.
inline pending_combination* pending_pair(pending_counts& pending, sent_visitors* sent, uint32_t* places, uint32_t mask,
                                         pending_combination* held, int32_t group, uint32_t first, uint32_t second,
                                         uint32_t hash) {
    for (uint32_t s = hash & mask;; s = (s + 1) & mask) {
        const uint32_t place = places[s];
        if (place == 0) return held + new_pair_combination(pending, sent, places[s], group, first, second, hash);
        if (((place ^ hash) & ~place_number_bits) != 0) continue;
        pending_combination* combination = held + (static_cast<size_t>(place & place_number_bits) - 1);
        if (combination->first != first || holds_one_item(*combination)) continue;
        const uint32_t* stored = &pending.items[combination->group_or_items_at];
        if (stored[0] == static_cast<uint32_t>(group) && stored[2] == second) return combination;
    }
}

// The number in the table of a combination of several items, added with no counts when it is new.
// Kept apart: one combination in several has more than one item, and the loop that counts keeps
// its registers.
[[gnu::noinline]] uint32_t pending_number(pending_counts& pending, sent_visitors* sent, uint32_t* places,
                                          uint32_t mask, int32_t group, const uint32_t* items, size_t count,
                                          uint32_t hash) {
    const uint32_t first = count > 0 ? items[0] : 0;
    for (uint32_t s = hash & mask;; s = (s + 1) & mask) {
        const uint32_t place = places[s];
        if (place == 0) return new_pending_combination(pending, sent, places[s], group, items, count, hash);
        if (((place ^ hash) & ~place_number_bits) != 0) continue;
        const uint32_t number = (place & place_number_bits) - 1;
        const pending_combination& combination = pending.combinations[number];
        if (combination.first != first || holds_one_item(combination)) continue;
        const uint32_t* held = &pending.items[combination.group_or_items_at];
        if (held[0] == static_cast<uint32_t>(group) && same_items(items, held + 1, count)) return number;
    }
}

// Where the entries' combinations end in visited. visited only grows, and is written through a
// pointer: its size is room, not content, so that an entry changes no size but its own end's.
inline uint32_t visited_end(const pending_counts& pending) {
    return pending.visitor_entries.empty() ? 0 : pending.visitor_entries.back().end;
}

// Room for `wanted` combinations in visited; apart from the loops that count.
[[gnu::noinline]] void grow_visited(pending_counts& pending, size_t wanted) {
    pending.visited.resize(std::max(wanted, 2 * pending.visited.size()));
}

// Notes the visitor of the entry whose combinations in visited end at end, when it has any.
inline void close_entry_visitors(pending_counts& pending, uint32_t visitor, uint32_t end) {
    if (end != visited_end(pending)) pending.visitor_entries.push_back({visitor, end});
}

// How an entry's visitor is counted on its combinations: not at all (it has none), listed on each
// combination it is new on, or listed unless the set's sent bits (which only this thread, or also
// other threads, write) show it sent on the combination already.
enum class visitor_counting { none, listed, checked_own, checked_shared };

// What an entry adds to each of its combinations.
struct entry_counts {
    // One hit under its page views (0 or 1) in the top half: see count_on.
    uint64_t hit_and_page_views;
    uint32_t visitor;
    double bytes;
    sent_visitors* sent;
    std::atomic<uint64_t>* visitor_row;
};

// Adds the entry's counts to one of its combinations, noting it at visited when the visitor is
// new on it. Made for each way of counting the visitor, so that the loops that call it test none
// of it.
template <visitor_counting how>
[[gnu::always_inline]] inline void count_on(uint16_t*& visited, const entry_counts& entry,
                                            const pending_combination* held, pending_combination* combination) {
    // Hits and page views lie side by side and take one addition: the hits of a window stay far
    // below 2^32 and never carry into the page views.
    uint64_t counts;
    std::memcpy(&counts, &combination->hits, sizeof counts);
    counts += entry.hit_and_page_views;
    std::memcpy(&combination->hits, &counts, sizeof counts);
    combination->bytes += entry.bytes;
    if constexpr (how != visitor_counting::none) {
        // The same visitor on consecutive entries is kept once, and on a frequent combination
        // once for the whole set.
        if (combination->last_visitor == entry.visitor) return;
        combination->last_visitor = entry.visitor;
        if constexpr (how != visitor_counting::listed)
            if (combination->sent >= 0 &&
                sent_visitors::sent_before(entry.visitor_row, static_cast<uint16_t>(combination->sent),
                                           how == visitor_counting::checked_shared))
                return;
        ++combination->visitor_count;
        *visited++ = static_cast<uint16_t>(combination - held);
    }
}

// Counts the gathered combinations from c to stop, for which the table has room, and notes each
// combination of one item in its recent slot. The combination a place names is fetched
// pending_ahead combinations before it is counted (its place was fetched as it was gathered).
template <visitor_counting how>
[[gnu::always_inline]] inline void pend_combinations(pending_counts& pending, const entry_counts& entry,
                                                     const storage_thread_state::entry_combination* c,
                                                     const storage_thread_state::entry_combination* const stop,
                                                     const uint32_t* items, const std::vector<xref_group>& groups,
                                                     pending_combination** recent, uint16_t*& visited) {
    uint32_t* const places = pending.places.data();
    const uint32_t mask = static_cast<uint32_t>(pending.places.size()) - 1;
    pending_combination* const held = pending.combinations.data();
    // A free place leads to the address before the first combination: a prefetch never faults.
    const uintptr_t before_held = reinterpret_cast<uintptr_t>(held) - sizeof(pending_combination);
    for (; c != stop; ++c) {
        const uint32_t ahead = places[c[pending_ahead].hash & mask];
        __builtin_prefetch(reinterpret_cast<const void*>(before_held + (ahead & place_number_bits) *
                                                                           sizeof(pending_combination)));
        pending_combination* combination;
        if (c->one_item()) {
            combination = pending_one(pending, entry.sent, places, mask, held, c->first, c->key, c->hash);
            recent[c->items_at] = combination;
        } else if (c->holds_two()) {
            // Its second item stands in items_at (see gather_pair).
            combination = pending_pair(pending, entry.sent, places, mask, held, c->group(), c->first, c->items_at, c->hash);
        } else {
            combination = held + pending_number(pending, entry.sent, places, mask, c->group(), items + c->items_at,
                                                groups[c->key].fields.size(), c->hash);
        }
        count_on<how>(visited, entry, held, combination);
    }
}

// pend_entry_combinations for one way of counting the visitor.
template <visitor_counting how>
void pend_entry(thread_struct* t, storage_thread_state& work, const entry_counts& entry, size_t count, size_t taken) {
    pending_counts& pending = work.pending;
    const storage_thread_state::entry_combination* combinations = work.entry_combinations.data();
    const uint32_t* items = work.combination_items.data();
    const std::vector<xref_group>& groups = t->globals->database->xref_groups;
    pending_combination** const recent = pending.recent.data();
    // Room for each combination of the entry in visited, after the entries before it.
    const auto visited_room = [&](size_t combinations) {
        const size_t before = visited_end(pending);
        if constexpr (how != visitor_counting::none)
            if (pending.visited.size() < before + combinations) grow_visited(pending, before + combinations);
        return pending.visited.data() + before;
    };
    uint16_t* visited = visited_room(taken + count);
    const auto close_entry = [&] {
        close_entry_visitors(pending, entry.visitor, static_cast<uint32_t>(visited - pending.visited.data()));
    };
    // The combinations taken as they stood first: they add none.
    const pending_combination* const held = pending.combinations.data();
    for (pending_combination *const *taken_at = work.recent_taken.data(), *const *const end = taken_at + taken;
         taken_at != end; ++taken_at)
        count_on<how>(visited, entry, held, *taken_at);
    size_t k = 0;
    while (k < count) {
        // The table is flushed at half load: until then this many combinations may be new.
        const size_t room = pending.places.size() / 2 - pending.combinations.size();
        if (room == 0) {
            close_entry();
            flush_pending_counts(t);
            RETURN_IF_ERROR(t);
            visited = visited_room(count - k);
            continue;
        }
        const size_t stop = std::min(count, k + room);
        pend_combinations<how>(pending, entry, combinations + k, combinations + stop, items, groups, recent, visited);
        k = stop;
    }
    close_entry();
}

// Pends the first count of the gathered combinations, whose table places were fetched as they
// were gathered (most combinations of an entry land on places far apart, and their misses
// overlap), after the `taken` ones of recent_taken, for which the table must have room to spare
// (taken nothing, the table may fill and be flushed in the entry). With shared false no other
// thread counts into the set of sent_visitors.
void pend_entry_combinations(thread_struct* t, size_t count, size_t taken, uint32_t page_views, double bytes,
                             uint32_t visitor, sent_visitors* sent, std::atomic<uint64_t>* visitor_row, bool shared) {
    storage_thread_state* work = thread_storage_of(t);
    pending_counts& pending = work->pending;
    const storage_thread_state::entry_combination* combinations = work->entry_combinations.data();
    const entry_counts entry{static_cast<uint64_t>(page_views) << 32 | 1, visitor, bytes, sent, visitor_row};
    // With none gathered the scratch may have no places at all.
    const auto fetch_first = [&] {
        const uint32_t mask = static_cast<uint32_t>(pending.places.size()) - 1;
        for (size_t k = 0; k < pending_ahead && k < count; ++k) {
            const uint32_t place = pending.places[combinations[k].hash & mask];
            if (place != 0) __builtin_prefetch(&pending.combinations.data()[(place & place_number_bits) - 1]);
        }
    };
    if (count != 0) fetch_first();
    if (visitor == 0)
        pend_entry<visitor_counting::none>(t, *work, entry, count, taken);
    else if (!visitor_row)
        pend_entry<visitor_counting::listed>(t, *work, entry, count, taken);
    else if (shared)
        pend_entry<visitor_counting::checked_shared>(t, *work, entry, count, taken);
    else
        pend_entry<visitor_counting::checked_own>(t, *work, entry, count, taken);
}

}  // namespace

namespace {

// A flush reaches the combinations in segment order, each a miss in a table larger than the
// cache: the combinations this many places ahead in the walk are fetched meanwhile.
constexpr size_t combinations_ahead = 16;

// Always inlined: a function whose only effect is a prefetch counts as having none, and GCC
// drops the calls of one it keeps apart (see add_pending_run).
[[gnu::always_inline]] inline void fetch_combination(const pending_counts& pending, const uint32_t* walk, size_t k,
                                                     size_t count) {
    if (k + combinations_ahead < count) __builtin_prefetch(&pending.combinations[walk[k + combinations_ahead]]);
}

// The visitors of a combination reach its segment this many at a time.
constexpr uint32_t visitors_a_call = 512;

// Adds the combinations of one segment's run of the flush order to it, under its lock.
void add_pending_run(thread_struct* t, buffer_set& set, database_segment* segment, const uint32_t* order, size_t count) {
    pending_counts& pending = thread_storage_of(t)->pending;
    const bool visitors = t->config->count_visitors;
    std::lock_guard<std::mutex> hold(set.share_of(*segment).lock);
    // The combinations a few places ahead and their segment slots are fetched while this one is
    // added: the misses overlap instead of coming one after another. The prefetches stay in
    // this function's own body: GCC takes a helper whose only effect is a prefetch for one
    // without effects and drops its calls.
    // Each probe's first slot is kept, with the slot count it holds for, for the addition.
    constexpr size_t ahead = 8;
    uint32_t probes[ahead], probe_slots[ahead];
    const auto probe_start = [&](size_t k) -> const uint8_t* {
        if (k >= count) return nullptr;
        const uint32_t slot = segment->probe_slot(pending_items(pending, pending.combinations[order[k]]));
        probes[k % ahead] = slot;
        probe_slots[k % ahead] = segment->slot_count();
        return slot < segment->slot_count() ? segment->entry_at(slot) : nullptr;
    };
    for (size_t k = 0; k < ahead; ++k)
        if (const uint8_t* entry = probe_start(k)) __builtin_prefetch(entry);
    bool added = false;
    // The visitors' memory is accounted once for the run, and before anything that may write the
    // segment to its buffer file (which reads the accounts): it sees what it saw when every
    // addition accounted its own.
    int64_t members_before = segment->visitors.member_counter();
    for (size_t k = 0; k < count && !t->error_flag; ++k) {
        fetch_combination(pending, order, k + ahead, count);
        const uint32_t probe = probes[k % ahead], probe_for = probe_slots[k % ahead];
        if (const uint8_t* entry = probe_start(k + ahead)) __builtin_prefetch(entry);
        const pending_combination& combination = pending.combinations[order[k]];
        // A table at its threshold may go to its buffer file to make room.
        const bool may_append = segment->entries >= segment->threshold;
        if (may_append) segment->account_visitors_added(t, members_before);
        int64_t slot = segment->add_counts_of_items(t, pending_items(pending, combination), combination.hits,
                                                    combination.page_views, combination.bytes, probe, probe_for);
        if (may_append) members_before = segment->visitors.member_counter();
        if (slot < 0) break;
        added = true;
        if (visitors && combination.visitor_count != 0 && !t->error_flag) {
            // The combination's visitors in a few calls at most: its row is looked up once a call.
            const uint32_t n = combination.visitor_count;
            // Visitor numbers lie below 2^31: the signed view reads the same values.
            const int32_t* visitors_of =
                reinterpret_cast<const int32_t*>(&pending.grouped[combination.last_visitor - n]);
            for (uint32_t from = 0; from < n && !t->error_flag; from += visitors_a_call)
                segment->add_entry_visitors_unaccounted(t, slot, visitors_of + from,
                                                        std::min(n - from, visitors_a_call));
        }
        if (!t->error_flag &&
            static_cast<double>(segment->visitors.byte_counter()) > segment->visitor_memory_limit) {
            segment->account_visitors_added(t, members_before);
            after_segment_addition(t, segment);
            members_before = segment->visitors.member_counter();
        }
    }
    segment->account_visitors_added(t, members_before);
    if (added) segment->note_modified(t);  // once for the run, after an error too
    set.publish(*segment);
}

// The visitors into pending.grouped in flush order, each combination's in the order their entries
// came; a combination's last_visitor is then where its own end.
void group_pending_visitors(pending_counts& pending, const std::vector<uint32_t>& order) {
    if (pending.visitor_entries.empty()) return;
    uint32_t at = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        fetch_combination(pending, order.data(), k, order.size());
        pending_combination& combination = pending.combinations[order[k]];
        combination.last_visitor = at;
        at += combination.visitor_count;
    }
    pending.grouped.resize(at);
    const uint16_t* visited = pending.visited.data();
    uint32_t k = 0;
    uint32_t* const grouped = pending.grouped.data();
    pending_combination* const combinations = pending.combinations.data();
    for (const pending_counts::entry_visitor& entry : pending.visitor_entries) {
        // In a register: the stores below may not touch it, but the compiler cannot tell.
        const uint32_t visitor = entry.visitor;
        for (const uint32_t end = entry.end; k < end; ++k) grouped[combinations[visited[k]].last_visitor++] = visitor;
    }
}

// A combination met by this many visitors in one flush has its visitors noted as sent.
constexpr uint32_t frequent_visitor_count = 16;

// Gives the combinations of one or two items that many visitors met since the last flush a
// number in the set's sent visitors, and notes their visitors, on their way now, as sent.
void note_frequent_combinations(thread_struct* t, pending_counts& pending, buffer_set& set) {
    const std::vector<xref_group>& groups = t->globals->database->xref_groups;
    for (const pending_combination& combination : pending.combinations) {
        const uint32_t n = combination.visitor_count;
        if (combination.sent >= 0 || n < frequent_visitor_count) continue;
        const int32_t group = pending_group(pending, combination);
        const size_t count = groups[group].fields.size();
        if (count > 2) continue;
        const uint32_t* items = pending_items(pending, combination);
        const int32_t number =
            set.sent.add(group, items[0], count > 1 ? items[1] : 0, combination_hash(group, items, count));
        if (number < 0) return;
        const uint32_t end = combination.last_visitor;
        for (const uint32_t* visitor = &pending.grouped[end - n]; visitor != &pending.grouped[end]; ++visitor)
            if (std::atomic<uint64_t>* row = set.sent.row(*visitor))
                sent_visitors::sent_before(row, number);
    }
}

void clear_pending(pending_counts& pending) {
    std::fill(pending.places.begin(), pending.places.end(), 0);
    clear_recent(pending);
    pending.combinations.clear();
    pending.items.clear();
    pending.visitor_entries.clear();  // visited keeps its room
    pending.entries = 0;
}

}  // namespace

void flush_pending_counts(thread_struct* t) {
    storage_thread_state* work = thread_storage_of(t);
    pending_counts& pending = work->pending;
    if (pending.combinations.empty()) return;
    buffer_set* set = buffers_of(t);
    // After an error the counts are dropped: the run fails.
    if (!set) return clear_pending(pending), TRACE_ERROR(t);
    // The combinations in segment order, so that each segment is locked once per flush.
    const size_t segments = set->rows.size() * static_cast<size_t>(set->segments_per_group);
    const size_t pended = pending.combinations.size();
    // Each combination's segment waits in its last_visitor, which counting no longer needs.
    std::vector<uint32_t>& starts = work->flush_run_starts;
    std::vector<uint32_t>& order = work->flush_order;
    starts.assign(segments + 1, 0);
    // Each combination's segment as segment_for_items gives it, worked out here without a call: a
    // combination of one item lies in the segment its item names.
    const uint32_t per_group = static_cast<uint32_t>(set->segments_per_group);
    const uint32_t group_count = static_cast<uint32_t>(set->rows.size());
    const std::vector<xref_group>& groups = t->globals->database->xref_groups;
    if (groups.size() < group_count) {
        RAISE_INTERNAL(t);
        return clear_pending(pending), TRACE_ERROR(t);
    }
    for (size_t k = 0; k < pended; ++k) {
        pending_combination& combination = pending.combinations[k];
        const int32_t group = pending_group(pending, combination);
        if (static_cast<uint32_t>(group) >= group_count) {
            RAISE_INTERNAL(t);
            return clear_pending(pending), TRACE_ERROR(t);
        }
        const uint32_t segment =
            !holds_one_item(combination)
                ? segment_of_items(pending_items(pending, combination), groups[group].fields.size(), per_group)
            : per_group > 1 ? combination.first % per_group
                            : 0;
        combination.last_visitor = static_cast<uint32_t>(group) * per_group + segment;
        ++starts[combination.last_visitor + 1];
    }
    for (size_t j = 0; j < segments; ++j) starts[j + 1] += starts[j];
    order.resize(pended);
    std::vector<uint32_t>& at = work->flush_fill;
    at.assign(starts.begin(), starts.end() - 1);
    for (size_t k = 0; k < pended; ++k) order[at[pending.combinations[k].last_visitor]++] = static_cast<uint32_t>(k);
    group_pending_visitors(pending, order);
    if (!pending.visitor_entries.empty()) note_frequent_combinations(t, pending, *set);
    // Threads sharing the set start at different segments and pass over one that another
    // thread holds, coming back to it at the end.
    std::vector<uint32_t>& later = work->flush_later;
    later.clear();
    const size_t first = static_cast<size_t>(t->thread_number) * 37 % std::max<size_t>(segments, 1);
    for (size_t n = 0; n < segments && !t->error_flag; ++n) {
        const size_t j = (first + n) % segments;
        if (starts[j] == starts[j + 1]) continue;
        database_segment* segment = set->rows[j / set->segments_per_group][j % set->segments_per_group].get();
        std::unique_lock<std::mutex> free(set->share_of(*segment).lock, std::try_to_lock);
        if (!free.owns_lock()) {
            later.push_back(static_cast<uint32_t>(j));
            continue;
        }
        free.unlock();
        add_pending_run(t, *set, segment, &order[starts[j]], starts[j + 1] - starts[j]);
    }
    for (uint32_t j : later) {
        if (t->error_flag) break;
        database_segment* segment = set->rows[j / set->segments_per_group][j % set->segments_per_group].get();
        add_pending_run(t, *set, segment, &order[starts[j]], starts[j + 1] - starts[j]);
    }
    clear_pending(pending);
    RETURN_IF_ERROR(t);
    size_pending_table(t, pending);
    after_buffer_additions(t, *set);
}

bool has_pending_counts(thread_struct* t) { return !thread_storage_of(t)->pending.combinations.empty(); }

void release_counting_memory(thread_struct* t) {
    database_thread_state& state = database_thread(t);
    state.splitters.clear();
    state.subitem_buffers.clear();
    storage_thread_state& work = state.storage;
    if (work.pending.combinations.empty()) work.pending = pending_counts();
    for (std::vector<uint32_t>* scratch : {&work.flush_order, &work.flush_run_starts,
                                           &work.flush_fill, &work.flush_later, &work.combination_items})
        *scratch = std::vector<uint32_t>();
    work.entry_combinations = {};
    work.gathering_plan = {};
    work.plan_groups = nullptr;
    work.recent_slots = 0;
    work.recent_taken = {};
    work.no_recent = {};
    work.field_ranges = {};
    work.field_levels = {};
    work.field_level_lists = {};
    work.largest_segments = {};
}

void end_counting(thread_struct* t) {
    std::lock_guard<std::mutex> ending(thread_storage_of(t)->counting_end_lock);
    release_counting_memory(t);
}

void add_entry_to_segment(thread_struct* t, int32_t group, const uint32_t* items, uint32_t hits, uint32_t page_views,
                          double bytes, uint32_t visitor_id, const integer_lists* other_lists, uint32_t row) {
    buffer_set* set = buffers_of(t);
    RETURN_IF_ERROR(t);
    database_segment* segment = buffer_segment_of(t, *set, group, items);
    RETURN_IF_ERROR(t);
    {
        std::lock_guard<std::mutex> hold(set->share_of(*segment).lock);
        int64_t slot = buffer_entry(t, *segment, items);
        if (slot >= 0) segment->add_entry_counts(t, slot, hits, page_views, bytes, 0);
        if (!t->error_flag && t->config->count_visitors) {
            if (visitor_id != 0)
                segment->add_entry_visitor(t, slot, visitor_id);
            else if (other_lists)
                segment->merge_entry_visitors(t, slot, *other_lists, row);
        }
        if (!t->error_flag) after_segment_addition(t, segment);
        set->publish(*segment);
    }
    RETURN_IF_ERROR(t);
    after_buffer_additions(t, *set);
}

namespace {

using level_range = storage_thread_state::level_range;

// A gathered combination is written as two words, its first item and key, then its hash and
// items_at: the first is what a recent slot's combination is compared with.
static_assert(sizeof(storage_thread_state::entry_combination) == 16);
static_assert(offsetof(storage_thread_state::entry_combination, key) == 4);
static_assert(offsetof(storage_thread_state::entry_combination, hash) == 8);
static_assert(offsetof(storage_thread_state::entry_combination, items_at) == 12);

// Room for `wanted` more gathered combinations after the first `gathered`.
inline void make_gathering_room(std::vector<storage_thread_state::entry_combination>& combinations, size_t gathered,
                                size_t wanted) {
    if (gathering_room(combinations) < gathered + wanted) grow_gathered(combinations, gathered + wanted);
}

// Gathers the combinations of a group of several fields after the first gathered ones: an
// odometer over the levels of its fields, the first field fastest, each combination's items
// copied out as it goes (after the first items_gathered); how many are gathered now, with room
// for `spare` more. Apart from the loop over the groups, which then keeps its pointers in
// registers.
[[gnu::noinline]] size_t gather_several(storage_thread_state& work, int32_t group, const std::vector<xref_group>& groups,
                                        const level_range* ranges, const uint32_t* places, uint32_t mask,
                                        size_t gathered, size_t& items_gathered, size_t spare) {
    const size_t g = static_cast<size_t>(group);
    const int32_t* group_fields = groups[g].fields.data();
    const uint32_t count = static_cast<uint32_t>(groups[g].fields.size());
    if (work.level_at.size() < count) {
        work.level_at.resize(count);
        work.level_end.resize(count);
        work.level_items.resize(count);
    }
    uint32_t* at = work.level_at.data();
    uint32_t* end = work.level_end.data();
    const uint32_t** items = work.level_items.data();
    size_t product = 1;
    for (uint32_t i = 0; i < count; ++i) {
        const level_range& range = ranges[group_fields[i]];
        at[i] = 0;
        end[i] = static_cast<uint32_t>(range.end - range.begin);
        items[i] = range.begin;
        product *= end[i];
    }
    if (product == 0) return gathered;
    std::vector<storage_thread_state::entry_combination>& combinations = work.entry_combinations;
    make_gathering_room(combinations, gathered, product + spare);
    storage_thread_state::entry_combination* out = combinations.data() + gathered;
    std::vector<uint32_t>& combination_items = work.combination_items;
    if (combination_items.size() < items_gathered + product * count)
        combination_items.resize(std::max(items_gathered + product * count, 2 * combination_items.size()));
    uint32_t* held = combination_items.data() + items_gathered;
    for (;; ++out, held += count) {
        for (uint32_t i = 0; i < count; ++i) held[i] = items[i][at[i]];
        const uint32_t hash = combination_hash(group, held, count);
        __builtin_prefetch(places + (hash & mask));
        *out = {held[0], static_cast<uint32_t>(group), hash,
                static_cast<uint32_t>(held - combination_items.data())};
        uint32_t i = 0;
        while (i < count) {
            if (++at[i] < end[i]) break;
            at[i] = 0;
            ++i;
        }
        if (i == count) break;
    }
    items_gathered = static_cast<size_t>(held + count - combination_items.data());
    return static_cast<size_t>(out + 1 - combinations.data());
}

// gather_several for a group of two fields: a loop over the second field's levels around one over
// the first's, each combination's hash made without the odometer's arrays. Its items are not
// copied out: a combination of two items keeps its second in items_at, where one of three or
// more says where they start.
[[gnu::noinline]] size_t gather_pair(storage_thread_state& work, const storage_thread_state::gathering_group& plan,
                                     const level_range* ranges, const uint32_t* places, uint32_t mask,
                                     size_t gathered, size_t spare) {
    const level_range inner = ranges[plan.pair[0]];
    const level_range outer = ranges[plan.pair[1]];
    const size_t product = static_cast<size_t>(inner.end - inner.begin) * static_cast<size_t>(outer.end - outer.begin);
    if (product == 0) return gathered;
    std::vector<storage_thread_state::entry_combination>& combinations = work.entry_combinations;
    make_gathering_room(combinations, gathered, product + spare);
    storage_thread_state::entry_combination* out = combinations.data() + gathered;
    const uint32_t key = storage_thread_state::entry_combination::two_items | (plan.key & ~pending_combination::one_item);
    // Written as two words (see gather_entry_combinations): first and key, hash and second.
    const uint64_t key_word = static_cast<uint64_t>(key) << 32;
    for (const uint32_t* outer_level = outer.begin; outer_level != outer.end; ++outer_level) {
        const uint32_t second = *outer_level;
        const uint64_t second_word = static_cast<uint64_t>(second) << 32;
        for (const uint32_t* level = inner.begin; level != inner.end; ++level, ++out) {
            const uint32_t first = *level;
            const uint32_t hash = static_cast<uint32_t>(hash_item(hash_item(plan.seed, first), second) >> 32);
            __builtin_prefetch(places + (hash & mask));
            const uint64_t words[2] = {key_word | first, second_word | hash};
            std::memcpy(out, words, sizeof words);
        }
    }
    return static_cast<size_t>(out - combinations.data());
}

// Gathers the entry's combinations, group after group, each with its hash, into the context's
// scratch, and fetches their places in the pending table; how many it gathered. ranges holds
// each field's levels as the entry counts on them, levels their number over all fields. With
// reuse, a combination of one item that a recent slot of its group names is not gathered but
// taken: it goes to recent_taken (how many in taken).
size_t gather_entry_combinations(storage_thread_state& work, const std::vector<xref_group>& groups,
                                 const level_range* ranges, size_t levels, const uint32_t* places, uint32_t mask,
                                 bool reuse, size_t& taken) {
    // The scratch grows only: its size is how many combinations fit before it must grow again.
    std::vector<storage_thread_state::entry_combination>& combinations = work.entry_combinations;
    const std::vector<storage_thread_state::gathering_group>& plan = gathering_plan_of(work, groups);
    // Without reuse no slot names a combination.
    pending_combination* const* const recent = reuse ? work.pending.recent.data() : work.no_recent.data();
    pending_combination** const taken_start = work.recent_taken.data();
    pending_combination** taken_at = taken_start;
    // Room for every group of one field at once: the loop over them then checks none.
    const size_t spare = levels * work.field_repeats;
    make_gathering_room(combinations, 0, spare);
    storage_thread_state::entry_combination* out = combinations.data();
    size_t items_gathered = 0;
    // Walked by pointer: the stores of the combinations would otherwise have every vector's
    // pointers read again for each group.
    const storage_thread_state::gathering_group* const plan_start = plan.data();
    const storage_thread_state::gathering_group* const plan_end = plan_start + groups.size();
    for (const storage_thread_state::gathering_group* gather = plan_start; gather != plan_end; ++gather) {
        // Most groups hold one field: its combinations are its levels, read where its splitter
        // keeps them. A run of such groups is walked by a loop of its own, which calls nothing
        // and so keeps its pointers in registers from group to group.
        for (; gather->field >= 0; ++gather) {
            const level_range range = ranges[gather->field];
            const uint32_t* level = range.begin;
            // The item and key of a combination of one item lie side by side (see pending_one).
            const uint64_t wanted_key = gather->wanted_key;
            // A combination of one item keeps its recent slot in items_at. Written as two words:
            // item and key are the word the recent slots are compared with.
            const auto gather_one = [&](uint32_t item, uint32_t slot) __attribute__((always_inline)) {
                const uint32_t hash = static_cast<uint32_t>(hash_item(gather->seed, item) >> 32);
                __builtin_prefetch(places + (hash & mask));
                const uint64_t words[2] = {wanted_key | item, static_cast<uint64_t>(slot) << 32 | hash};
                std::memcpy(out, words, sizeof words);
                ++out;
            };
            if (range.end - level > recent_levels)
                for (const uint32_t* const deeper_end = range.end - recent_levels; level != deeper_end; ++level)
                    gather_one(*level, 0);
            for (pending_combination* const* slot = recent + gather->recent_at + (range.end - level) - 1;
                 level != range.end; ++level, --slot) {
                const uint32_t item = *level;
                pending_combination* const candidate = *slot;
                uint64_t both;
                std::memcpy(&both, &candidate->first, sizeof both);
                if (both == (wanted_key | item)) {
                    *taken_at++ = candidate;
                    continue;
                }
                gather_one(item, static_cast<uint32_t>(slot - recent));
            }
        }
        if (gather == plan_end) break;
        const size_t gathered = static_cast<size_t>(out - combinations.data());
        const size_t several =
            gather->pair[0] >= 0
                ? gather_pair(work, *gather, ranges, places, mask, gathered, spare)
                : gather_several(work, static_cast<int32_t>(gather - plan_start), groups, ranges, places, mask,
                                 gathered, items_gathered, spare);
        out = combinations.data() + several;
    }
    taken = static_cast<size_t>(taken_at - taken_start);
    return static_cast<size_t>(out - combinations.data());
}

}  // namespace

void add_entry_hits(thread_struct* t, counted_entry& entry, bool add, filter_outcome result) {
    database_state* state = t->globals->database;
    config_struct* c = t->config;
    const int32_t fields = static_cast<int32_t>(state->fields.size());
    if (std::ostream* out = debug_stream(t, OUTPUT_DATABASE)) {
        *out << expand_markup(t, "{MSG_MARKING_HITS}");
        for (int32_t n = 0; n < fields; ++n)
            *out << state->fields[n]->name << "=" << entry.database_field_value(t, n) << ", ";
        *out << "\n";
    }
    // The levels of every field's value, as the level splitters give them. The item lookups they
    // will make are fetched ahead for all fields first, so that their misses overlap. Each value
    // is asked of the entry once, by its splitter.
    storage_thread_state* work = thread_storage_of(t);
    std::vector<const std::vector<uint32_t>*>& levels = work->field_level_lists;
    levels.resize(static_cast<size_t>(fields));
    work->field_ranges.resize(static_cast<size_t>(fields));
    storage_thread_state::level_range* const ranges = work->field_ranges.data();
    size_t level_count = 0;  // over all fields
    std::unique_ptr<superitems>* const splitters = entry_splitters(t, entry, fields);
    RETURN_IF_ERROR(t);
    const int32_t visitor_field = t->globals->special_field_indices[special_field::visitor_id];
    bool visitor_first = false;
    // The visitor's sent bits, fetched as soon as its item is known: a miss in a table as large
    // as the visitors, which the other fields' levels then overlap.
    sent_visitors* sent = nullptr;
    std::atomic<uint64_t>* visitor_row = nullptr;
    bool shared_set = true;  // the set's sent bits are also the other counting threads'
    const bool sending = add && c->count_visitors && !state->xref_groups.empty();
    const auto fetch_visitor_row = [&](uint32_t visitor) {
        // The set once chosen is read where the context keeps it, without a call.
        buffer_set* set = work->buffers ? work->buffers : buffers_of(t);
        RETURN_IF_ERROR(t);
        sent = &set->sent;
        shared_set = set != &work->own_buffers;
        visitor_row = sent->row(visitor);
        __builtin_prefetch(visitor_row);
    };
    // A splitter that raised gives no levels. The fields around the visitor id's are taken
    // without its tests.
    const std::vector<uint32_t>** const lists = levels.data();
    const auto take_list = [&](int32_t n, const std::vector<uint32_t>* list) __attribute__((always_inline)) {
        lists[n] = list;
        const uint32_t* const begin = list->data();
        ranges[n] = {begin, begin + list->size()};
        level_count += list->size();
        // Its items are read again only when the combinations are gathered.
        __builtin_prefetch(begin);
    };
    const auto take_levels = [&](int32_t from, int32_t to) __attribute__((always_inline)) {
        for (int32_t n = from; n < to; ++n) {
            const std::vector<uint32_t>* const list = splitters[n]->entry_level_items(nullptr);
            if (!list) return false;
            take_list(n, list);
        }
        return true;
    };
    const bool taken = visitor_field < 0 ? take_levels(0, fields) : [&] {
        if (!take_levels(0, visitor_field)) return false;
        const std::vector<uint32_t>* const list = splitters[visitor_field]->entry_level_items(&visitor_first);
        if (!list) return false;
        take_list(visitor_field, list);
        if (visitor_first && sending && !list->empty()) {
            fetch_visitor_row(list->front());
            if (t->error_flag) return false;
        }
        return take_levels(visitor_field + 1, fields);
    }();
    if (!taken) {
        if (!t->error_flag) RAISE_INTERNAL(t);
        return TRACE_ERROR(t);
    }
    // The visitor id's item is its field's first level unless that field is split (a lookup of
    // a table as large as the visitors, once per entry rather than twice).
    const uint32_t visitor_id = visitor_first && !levels[visitor_field]->empty() ? levels[visitor_field]->front()
                                                                                : entry_visitor_id(t, entry);
    RETURN_IF_ERROR(t);
    const double bytes = static_cast<double>(entry_size_value(t, entry));
    RETURN_IF_ERROR(t);

    const int32_t page_field = t->globals->special_field_indices[special_field::page];
    if (c->track_session_information && result == filter_outcome::accept_as_page_view) {
        std::vector<std::vector<uint32_t>>& copies = work->field_levels;
        copies.resize(static_cast<size_t>(fields));
        for (int32_t n = 0; n < fields; ++n) copies[n] = *levels[n];
        record_session_hit(t, entry, visitor_id, copies);
        RETURN_IF_ERROR(t);
        // Sessions list pages by their full value: keep it under the page's first level.
        if (page_field >= 0 && !copies[page_field].empty()) {
            const int32_t page = item_number(t, page_field, entry.database_field_value(t, page_field));
            RETURN_IF_ERROR(t);
            const int32_t first = static_cast<int32_t>(copies[page_field].front());
            if (page != first) {
                add_subitem(t, page_field, first, page);
                RETURN_IF_ERROR(t);
            }
        }
    }
    if (state->xref_groups.empty()) return;
    const uint32_t counted_visitor = c->count_visitors ? visitor_id : 0;
    if (counted_visitor != 0 && add && !sent) {
        fetch_visitor_row(counted_visitor);
        RETURN_IF_ERROR(t);
    }

    const uint32_t page_views = result == filter_outcome::accept_as_hit ? 0 : 1;
    const bool adding = add && counting_anything(c);
    // Asked once per entry: an entry counts on dozens of combinations.
    std::ostream* detail = debug_stream(t, OUTPUT_DATABASE_DETAIL);
    if (!adding && !detail) return;
    // Every combination is gathered with its hash, and its place in the pending table fetched.
    pending_counts& pending = work->pending;
    if (pending.places.empty()) make_pending_table(pending, fewest_pending_places);
    const uint32_t* places = pending.places.data();
    const uint32_t mask = static_cast<uint32_t>(pending.places.size()) - 1;
    // A hit that is not a page view may count only on the page's directories.
    if (result == filter_outcome::accept_as_hit && c->tally_hits_on_directories_only && page_field >= 0 &&
        page_field < fields && ranges[page_field].begin != ranges[page_field].end)
        ++ranges[page_field].begin;
    std::vector<storage_thread_state::entry_combination>& combinations = work->entry_combinations;
    const std::vector<uint32_t>& combination_items = work->combination_items;
    const std::vector<xref_group>& groups = state->xref_groups;
    // The combinations a recent slot names are taken as they stand, unless the detail lists every
    // combination in its order.
    size_t reused = 0;
    size_t gathered = gather_entry_combinations(*work, groups, ranges, level_count, places, mask, !detail, reused);
    // A table that the entry may fill is flushed where the entry's combinations, in their order,
    // fill it: each is probed for.
    if (reused != 0 && pending.places.size() / 2 - pending.combinations.size() <= gathered)
        gathered = gather_entry_combinations(*work, groups, ranges, level_count, places, mask, false, reused);
    if (detail) {
        const std::string adding_text = expand_markup(t, "{MSG_ADDING_HIT_ON}");
        for (size_t k = 0; k < gathered; ++k) {
            const storage_thread_state::entry_combination& combination = combinations[k];
            const uint32_t pair[2] = {combination.first, combination.items_at};
            log_combination(t, detail, adding_text.c_str(), groups[combination.group()],
                            combination.one_item()    ? &combination.first
                            : combination.holds_two() ? pair
                                                      : combination_items.data() + combination.items_at);
        }
    }
    if (!adding) return;
    pend_entry_combinations(t, gathered, reused, page_views, bytes, counted_visitor, sent, visitor_row, shared_set);
    RETURN_IF_ERROR(t);
    ++work->pending.counted;
    if (++work->pending.entries >= work->pending.entries_limit) flush_pending_counts(t);
}
