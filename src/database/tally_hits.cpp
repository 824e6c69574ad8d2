// Tallying for reports, with the two-generation read cache of each cross-reference group.
#include "database/tally_hits.h"

#include <algorithm>
#include <string>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/thread_struct.h"
#include "database/database_segment.h"
#include "database/database_state.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"

namespace {

// The key is the raw bytes of the items, four per item, so {1, 258} gives an eight-byte string.
// The length is passed explicitly because the bytes may include zeros. The group is not in the
// key, since each group has maps of its own.
std::string cache_key(const std::vector<int32_t>& items) {
    return std::string(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(int32_t));
}

// The one rule for totals, cached or read: kinds that are not counted are 0.
report_totals counted_only(const config_struct* c, report_totals totals) {
    if (!c->count_hits) totals.hits = 0;
    if (!c->count_page_views) totals.page_views = 0;
    if (!c->count_bandwidth) totals.bytes = 0;
    if (!c->count_visitors) totals.visitors = 0;
    return totals;
}

tally_read_cache& read_cache_of(database_state* state) {
    // Made on first use. tally_hits_with reaches this with tally_lock held, so two threads
    // tallying on the same state cannot both find the cache absent.
    if (!state->read_cache) state->read_cache = std::make_shared<tally_read_cache>();
    return *state->read_cache;
}

// The first group that holds every restricted field; -1 when none does.
int32_t choose_group(const database_state* state, const page_descriptor* descriptor) {
    // Groups are tried in list order. When no field is restricted the first group fits, and an
    // empty list gives -1.
    for (size_t g = 0; g < state->xref_groups.size(); ++g) {
        const std::vector<int32_t>& fields = state->xref_groups[g].fields;
        bool fits = true;
        for (size_t field = 0; field < descriptor->limits.size() && fits; ++field) {
            field_limit* limit = descriptor->limits[field].get();
            if (!limit) continue;
            // Besides choosing, the loop records in the limit whether the group under test holds
            // its field. A group is accepted only after every limit was checked against it, so on
            // success the flags describe the chosen group.
            limit->in_group = std::find(fields.begin(), fields.end(), static_cast<int32_t>(field)) != fields.end();
            if (!limit->in_group && field_limit_is_set(limit, true)) fits = false;
        }
        if (fits) return static_cast<int32_t>(g);
    }
    return -1;
}

// Writes one line such as "  message [first (3), second (12)]", each item's text followed by its
// number. fields and items run in parallel, in the group's order.
void report_combination(thread_struct* t, const std::vector<int32_t>& fields, const std::vector<int32_t>& items) {
    std::string text = "  " + std::string(expand_markup(t, "{MSG_TALLYING_HITS_ON}")) + " [";
    RETURN_IF_ERROR(t);
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        const char* item = item_text(t, fields[i], items[i]);
        RETURN_IF_ERROR(t);
        text += std::string(item) + " (" + std::to_string(items[i]) + ")";
    }
    text += "]\n";
    debug_output(t, OUTPUT_DATABASE, text);
}

}  // namespace

report_totals tally_segment(thread_struct* t, int32_t group, const std::vector<int32_t>& items,
                            const group_totals_reader& read) {
    const config_struct* c = t->config;
    database_state* state = t->globals->database;
    const int32_t cache_size = t->globals->database_buffers.read_cache_size;
    tally_read_cache& cache = read_cache_of(state);
    // While expiry runs, or with a cache size of zero or less, the reader is asked directly and
    // both generations stay untouched.
    const bool caching = !cache.expiring && cache_size > 0;
    report_totals totals;
    if (!caching) {
        read(t, group, items, totals);
        RETURN_IF_ERROR(t, report_totals());
        return counted_only(c, totals);
    }
    // The list of caches must reach the group's index before it is used below. It only grows, so
    // entries already held keep their place.
    if (cache.groups.size() < state->xref_groups.size()) cache.groups.resize(state->xref_groups.size());
    tally_read_cache::group_cache& caches = cache.groups[static_cast<size_t>(group)];
    // Each generation of each group gets an equal part: a cache size of 1000 with 5 groups gives
    // 1000 / 5 / 2 = 100 entries.
    const size_t share = static_cast<size_t>(cache_size) / std::max<size_t>(1, state->xref_groups.size()) / 2;
    // The size is tested before the insertion, so with a share of 100 the fresh map reaches 101
    // entries and the next call turns it into the old one. The swap hands the previous old map to
    // fresh, where clearing it drops whatever was not asked for during a whole generation.
    if (caches.fresh.entries.size() > share) {
        std::swap(caches.fresh, caches.old);
        caches.fresh.entries.clear();
    }
    const std::string key = cache_key(items);
    if (auto found = caches.fresh.entries.find(key); found != caches.fresh.entries.end()) return found->second;
    if (auto found = caches.old.entries.find(key); found != caches.old.entries.end()) {
        // A hit in the old generation is copied into the fresh one below, so a combination still
        // in use survives the next swap. These totals went through counted_only when they were
        // first stored.
        totals = found->second;
    } else {
        read(t, group, items, totals);
        // Leaving before the insertion keeps the result of a failed read out of the cache. The
        // reader's own return value is not used: a combination without an entry is cached as
        // zeros, which saves looking for it again.
        RETURN_IF_ERROR(t, report_totals());
        totals = counted_only(c, totals);
    }
    caches.fresh.entries.emplace(key, totals);
    return totals;
}

report_totals tally_hits_with(thread_struct* t, const page_descriptor* descriptor, const group_totals_reader& read) {
    report_totals result;
    globals_struct* g = t->globals;
    database_state* state = g->database;
    if (!state || !descriptor) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "tally_hits: no database");
        return result;
    }
    // Held for the whole tally, since tally_segment changes the caches and takes no lock itself.
    scoped_lock hold(t, state->tally_lock);
    if (!state->items_initialised) {
        init_items(t);
        RETURN_IF_ERROR(t, result);
    }
    const int32_t group = choose_group(state, descriptor);
    // Without a group that holds all restricted fields the answer is all zeros, and no error is
    // raised.
    if (group < 0) return result;
    const std::vector<int32_t>& fields = state->xref_groups[static_cast<size_t>(group)].fields;
    std::vector<std::vector<int32_t>> allowed(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const size_t field = static_cast<size_t>(fields[i]);
        const field_limit* limit = field < descriptor->limits.size() ? descriptor->limits[field].get() : nullptr;
        // A field with a limit contributes that limit's items; one without contributes the single
        // item 1, so it does not multiply the combinations.
        if (limit) allowed[i] = limit->items;
        else allowed[i] = {1};
        // A limit that allows no item matches nothing. Returning here also protects the loop
        // below, which reads the first allowed item of every field.
        if (allowed[i].empty()) return result;
    }
    // Every combination of one allowed item per field, the first field changing fastest.
    std::vector<size_t> at(fields.size(), 0);
    std::vector<int32_t> items(fields.size());
    const bool show = debug_stream(t, OUTPUT_DATABASE) != nullptr;
    for (int64_t combination = 0;; ++combination) {
        for (size_t i = 0; i < fields.size(); ++i) items[i] = allowed[i][at[i]];
        if (show) {
            report_combination(t, fields, items);
            RETURN_IF_ERROR(t, result);
        }
        const report_totals totals = tally_segment(t, group, items, read);
        RETURN_IF_ERROR(t, result);
        if (show) {
            // The variable is set before the message is expanded, so that the expansion sees the
            // count of this combination; 42 hits are passed as "42.00".
            set_language_variable(t, "PARAM1", (std::to_string(totals.hits) + ".00").c_str());
            debug_output(t, OUTPUT_DATABASE, std::string(expand_markup(t, "{MSG_FOUND_HITS}")) + "\n");
            RETURN_IF_ERROR(t, result);
        }
        result.hits += totals.hits;
        result.page_views += totals.page_views;
        result.bytes += totals.bytes;
        // Visitors of two combinations may be the same people: a sum would overcount them.
        result.visitors = combination == 0 ? totals.visitors : 0;
        // The positions advance like an odometer: a field that runs past its last item returns to
        // 0 and carries into the next. With 2 and 3 allowed items they go (0,0), (1,0), (0,1),
        // (1,1), (0,2), (1,2); then the carry leaves the last field and the loop ends after 6
        // combinations.
        size_t i = 0;
        while (i < fields.size() && ++at[i] == allowed[i].size()) at[i++] = 0;
        if (i == fields.size()) break;
    }
    return result;
}

report_totals tally_hits(thread_struct* t, const page_descriptor* descriptor) {
    return tally_hits_with(t, descriptor, read_group_totals);
}

bool broaden_until_totals_change(thread_struct* t, page_descriptor* descriptor, int32_t field) {
    return broaden_until_totals_change_with(t, descriptor, field, read_group_totals);
}

bool broaden_until_totals_change_with(thread_struct* t, page_descriptor* descriptor, int32_t field,
                                      const group_totals_reader& read) {
    if (!t->globals->database || !t->globals->database->items_initialised) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "broaden_until_totals_change: the item tables are not initialised");
        return false;
    }
    field_limit* limit = page_descriptor_limit(descriptor, field);
    if (!limit || !field_limit_is_set(limit, true)) return false;
    // Every step is compared with these starting totals, not with the step before. From 10 hits,
    // steps giving 10 and then 14 return true at the second one.
    const report_totals before = tally_hits_with(t, descriptor, read);
    RETURN_IF_ERROR(t, false);
    // Broadening the root gives the root again: stop there rather than step for ever.
    while (field_limit_is_set(limit, true)) {
        broaden_field_limit(limit);
        RETURN_IF_ERROR(t, false);
        const report_totals after = tally_hits_with(t, descriptor, read);
        RETURN_IF_ERROR(t, false);
        // Page views and visitors do not take part. If neither hits nor bytes are counted both
        // stay 0, and the limit is broadened until it no longer restricts.
        if (after.hits > before.hits || after.bytes > before.bytes) return true;
    }
    return false;
}

bool read_group_totals(thread_struct* t, int32_t group, const std::vector<int32_t>& items, report_totals& totals) {
    // The segments are created on demand, and must exist before main_segment is asked for one.
    if (!database_segments(t)) {
        create_database_groups(t);
        RETURN_IF_ERROR(t, false);
    }
    const std::vector<uint32_t> key(items.begin(), items.end());
    database_segment* segment = main_segment(t, group, segment_for_items(t, group, key.data()));
    RETURN_IF_ERROR(t, false);
    totals = segment->lookup_entry_totals(t, key.data());
    RETURN_IF_ERROR(t, false);
    // The result is derived from the totals, so an entry whose four totals are all zero is
    // reported like an absent one.
    return totals.hits != 0 || totals.page_views != 0 || totals.bytes != 0 || totals.visitors != 0;
}
