// The table of collected entries, its ageing, the hand-over of accepted ones and the collect,
// rekey and accept statements.
#include "logproc/collected_entries.h"

#include <string>

#include "config/config_struct.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "logproc/log_entry.h"
#include "logproc/log_filter.h"
#include "logproc/log_filter_run.h"
#include "logproc/logproc_state.h"

namespace {

// Gathers field values from several lines into entries kept under a key, then passes finished ones
// to the thread that accepted them. run_collected_entry_statement finds the key, by a regular
// expression or, for code 30, in a field, and changes the task's table. Accepted entries go
// through accept_from_table to the thread's own list, which take_handed_over_entries and
// adopt_handed_over_entry draw from. The task's collected_lock guards the pointer to the table and
// is let go before the table's own lock is taken; that one guards entries and stamps. Stamps and
// the sweep must count on the same scale for ageing to work.
collected_entry_table& table_of(thread_struct* t) {
    logproc_state& task = logproc_task(t);
    std::lock_guard<std::mutex> hold(task.collected_lock);
    if (!task.collected_entries) task.collected_entries = std::make_unique<collected_entry_table>();
    return *task.collected_entries;
}

// Null when no statement has made the table yet: the sweep and the count use this, so that asking
// does not create one. The pointer is used after collected_lock is released, so the table must not
// be freed meanwhile.
collected_entry_table* existing_table(thread_struct* t) {
    logproc_state& task = logproc_task(t);
    std::lock_guard<std::mutex> hold(task.collected_lock);
    return task.collected_entries.get();
}

// Gives `into` an empty line and the values of the fields set in the source.
void copy_set_fields(thread_struct* t, log_entry& source, log_entry& into) {
    // The date and item name go in with the empty line, before any field is stored. Field numbers
    // are used as they are on both sides, so the two entries must have the same field layout.
    into.set_log_entry_line(t, {}, source.current_log_date.view(), source.log_item_name.view());
    RETURN_IF_ERROR(t);
    for (int32_t i = 0; i < source.field_count; ++i) {
        if (!source.fields[i].set) continue;
        into.store_log_field_text(t, i, source.fields[i].value.view());
        RETURN_IF_ERROR(t);
        // The flag travels with the text, so that the copy treats the value as the source did. It
        // is written after the store, so the source's state is the one that stands.
        into.fields[i].postprocessed = source.fields[i].postprocessed;
    }
}

// A new entry with an empty line and the values of the fields set in the source.
std::unique_ptr<log_entry> copy_entry(thread_struct* t, log_entry& source) {
    auto copy = std::make_unique<log_entry>(t);
    RETURN_IF_ERROR(t, nullptr);
    copy_set_fields(t, source, *copy);
    RETURN_IF_ERROR(t, nullptr);
    return copy;
}

// The stamp for a use now (the table's lock is held).
int64_t stamp_now(thread_struct* t, const collected_entry_table& table) {
    // Relaxed is enough: the counter only gives an age, and no other data is read on the strength
    // of it. Without a counter the count noted by the last expiry serves, which is why the table's
    // lock must be held.
    const std::atomic<int64_t>* clock = logproc_task(t).collected_clock;
    return clock ? clock->load(std::memory_order_relaxed) : table.entries_processed;
}

// Sub-match n as a copy, so it outlives the thread's match buffer. Offsets are a half-open range:
// begin 3 and end 5 in "id=42" give "42". A number past the buffer, a group that took no part
// (begin below 0) or a range outside the line gives an empty text, not an error.
std::string sub_match(const std::string& line, const std::vector<regex_group>& groups, size_t n) {
    if (n >= groups.size()) return std::string();
    const regex_group& g = groups[n];
    if (g.begin < 0 || g.end < g.begin || static_cast<size_t>(g.end) > line.size()) return std::string();
    return line.substr(static_cast<size_t>(g.begin), static_cast<size_t>(g.end - g.begin));
}

// Returns before building the two parameter strings when filter output is off, since this runs for
// each collected value.
void message_with_params(thread_struct* t, const char* token, std::string_view one, std::string_view two) {
    if (!filter_output_on(t)) return;
    set_language_variable(t, "PARAM1", std::string(one).c_str());
    set_language_variable(t, "PARAM2", std::string(two).c_str());
    filter_output_token(t, token);
}

// With remove the table's own entry is handed over; without it a copy is, and later lines can go
// on adding to the kept one. A key with no entry is only told on the filter output and raises
// nothing.
void accept_from_table(thread_struct* t, const std::string& key, bool remove) {
    std::unique_ptr<log_entry> found = find_collected_entry(t, key, remove);
    RETURN_IF_ERROR(t);
    if (!found) {
        filter_output_token(t, "{MSG_NO_COLLECTED_ENTRY}");
        return;
    }
    hand_over_collected_entry(t, std::move(found));
}

// Codes 26 and 33: one field per sub-match, as the field list says.
void collect_listed_fields(thread_struct* t, const filter_statement& s, const std::string& line,
                           const std::vector<regex_group>& groups, std::string& key) {
    // Group 0 is the whole match, so positions counted from 0 are shifted by one. With
    // key_position 1 and field list {4, -1, 7}, group 2 is the key, group 1 goes to field 4 and
    // group 3 to field 7; the negative number skips group 2.
    key = sub_match(line, groups, static_cast<size_t>(s.key_position) + 1);
    filter_output_line(t, "Got key: ", key);
    for (size_t i = 0; i < s.field_list.size(); ++i) {
        const int32_t field = s.field_list[i];
        if (field < 0) continue;
        // A list longer than the sub-matches the buffer holds reads the rest as empty.
        const std::string value = sub_match(line, groups, i + 1);
        filter_output_line(t, "Setting collected log field: ", log_field_name(t, field).view(), "=", value);
        set_collected_field(t, key, field, value);
        RETURN_IF_ERROR(t);
    }
}

// Code 27: name/value pairs of sub-match 2.
void collect_pairs(thread_struct* t, const filter_statement& s, const std::string& key, const std::string& pairs) {
    const std::string pair_divider(s.pair_divider.view()), name_divider(s.name_value_divider.view());
    // An empty divider would be found at every position, so no name could be told from its value.
    if (name_divider.empty()) return;
    size_t at = 0;
    // With dividers "=" and ";", the text a=1;b="x;y";c=3 gives a as 1 and moves to 4, then b as
    // x;y, because the quotes protect the divider inside, and moves to 12, then c as 3, the last.
    // Text after the last pair that holds no name divider ends the loop.
    while (at <= pairs.size()) {
        const size_t divider = pairs.find(name_divider, at);
        if (divider == std::string::npos) break;
        const std::string name = pairs.substr(at, divider - at);
        size_t start = divider + name_divider.size();
        std::string value;
        size_t next;
        bool last;
        if (start < pairs.size() && pairs[start] == '"') {
            // A quoted value runs to the next quote (to the end when there is none).
            const size_t close = pairs.find('"', start + 1);
            value = pairs.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
            last = close == std::string::npos || close + 1 >= pairs.size();
            // Steps over the closing quote and the length of one pair divider without comparing
            // the text there. The result may lie past the end, which the loop's condition catches.
            next = last ? pairs.size() : close + 1 + pair_divider.size();
        } else {
            const size_t end = pair_divider.empty() ? std::string::npos : pairs.find(pair_divider, start);
            value = pairs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            last = end == std::string::npos;
            next = last ? pairs.size() : end + pair_divider.size();
        }
        // A name in the statement's map is replaced by its mapped name unless that is empty. A
        // name that then matches no log field is still told on the output but its value is
        // dropped, and the remaining pairs are read.
        auto renamed = s.listed_name_map.find(name);
        const std::string field_name =
            renamed != s.listed_name_map.end() && !renamed->second.empty() ? renamed->second : name;
        message_with_params(t, "{MSG_SETTING_COLLECTED_FIELD}", field_name, value);
        RETURN_IF_ERROR(t);
        const int32_t field = find_log_field_index(t, field_name.c_str());
        if (field >= 0) {
            set_collected_field(t, key, field, value);
            RETURN_IF_ERROR(t);
        }
        if (last) break;
        at = next;
    }
}

}  // namespace

void set_collected_field(thread_struct* t, std::string_view key, int32_t field, std::string_view value) {
    collected_entry_table& table = table_of(t);
    // Held from the search to the stamp, so two threads collecting under the same new key end up
    // with one entry.
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.entries.find(std::string(key));
    if (it == table.entries.end()) {
        collected_entry made;
        made.entry = std::make_unique<log_entry>(t);
        // The entry is checked before it goes into the table, so a failed construction leaves no
        // half-made entry under the key.
        RETURN_IF_ERROR(t);
        made.entry->held_by_collection = true;
        it = table.entries.emplace(std::string(key), std::move(made)).first;
    }
    it->second.entry->set_log_field_value(t, field, value);
    RETURN_IF_ERROR(t);
    it->second.stamp = stamp_now(t, table);
}

std::unique_ptr<log_entry> find_collected_entry(thread_struct* t, std::string_view key, bool remove) {
    collected_entry_table& table = table_of(t);
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.entries.find(std::string(key));
    if (it == table.entries.end()) return nullptr;
    // Looking an entry up counts as a use, so a carried-over entry lives on for another lifespan
    // after each accept.
    it->second.stamp = stamp_now(t, table);
    std::unique_ptr<log_entry> result;
    if (remove) {
        result = std::move(it->second.entry);
        table.entries.erase(it);
    } else {
        // Copied while the lock is held, so no other thread can set a field of the kept entry
        // halfway through.
        result = copy_entry(t, *it->second.entry);
        RETURN_IF_ERROR(t, nullptr);
    }
    // Entries are marked as held when the table makes them; the one given out belongs to the
    // caller, so the mark must go.
    result->held_by_collection = false;
    return result;
}

bool change_collected_key(thread_struct* t, std::string_view old_key, std::string_view new_key) {
    collected_entry_table& table = table_of(t);
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.entries.find(std::string(old_key));
    if (it == table.entries.end()) return false;
    collected_entry moved = std::move(it->second);
    // Taken out before it is put back: when both keys are equal, erasing afterwards would drop the
    // entry just moved.
    table.entries.erase(it);
    moved.stamp = stamp_now(t, table);
    table.entries[std::string(new_key)] = std::move(moved);
    return true;
}

void expire_collected_entries(thread_struct* t, int64_t entries_processed) {
    collected_entry_table* table = existing_table(t);
    if (!table) return;
    const int64_t lifespan = t->config->collected_entry_lifespan;
    std::lock_guard<std::mutex> hold(table->lock);
    // Noted even when nothing expires, since stamp_now falls back on it.
    table->entries_processed = entries_processed;
    if (lifespan <= 0) return;
    // Strictly more than the lifespan: with 100, an entry stamped 500 stays at 600 and goes at
    // 601. A stamp newer than the given count gives a negative age and stays.
    std::erase_if(table->entries, [&](const auto& item) { return entries_processed - item.second.stamp > lifespan; });
}

void age_collected_entries(thread_struct* t, int64_t entries_processed) {
    const int64_t lifespan = t->config->collected_entry_lifespan;
    logproc_state& task = logproc_task(t);
    if (lifespan <= 0 || entries_processed < task.next_collected_sweep) return;
    // The next multiple above the count: with lifespan 1000, a sweep at 2500 sets the next to
    // 3000. As sweeps are that far apart, an entry can outlive its lifespan by almost another one
    // before it is dropped.
    task.next_collected_sweep = (entries_processed / lifespan + 1) * lifespan;
    expire_collected_entries(t, entries_processed);
}

void set_collected_entries_clock(thread_struct* t, const std::atomic<int64_t>* entries_processed) {
    logproc_state& task = logproc_task(t);
    task.collected_clock = entries_processed;
    // Lets the next call sweep whatever its count is, so a counter that starts again is not held
    // back by the previous threshold.
    task.next_collected_sweep = 0;
}

size_t count_collected_entries(thread_struct* t) {
    collected_entry_table* table = existing_table(t);
    if (!table) return 0;
    std::lock_guard<std::mutex> hold(table->lock);
    return table->entries.size();
}

// Other functions use the table after letting go of collected_lock, so no thread may still be
// working with it here.
void free_collected_entries(thread_struct* t) {
    logproc_state& task = logproc_task(t);
    std::lock_guard<std::mutex> hold(task.collected_lock);
    task.collected_entries.reset();
}

// The entry must not be null. The list belongs to the calling thread, so no lock is needed.
void hand_over_collected_entry(thread_struct* t, std::unique_ptr<log_entry> entry) {
    entry->filter_result = filter_outcome::accept_as_hit;
    logproc_thread(t).handed_over_entries.push_back(std::move(entry));
}

std::vector<std::unique_ptr<log_entry>> take_handed_over_entries(thread_struct* t) {
    std::vector<std::unique_ptr<log_entry>> taken;
    taken.swap(logproc_thread(t).handed_over_entries);
    return taken;
}

bool handed_over_entries_waiting(thread_struct* t) { return !logproc_thread(t).handed_over_entries.empty(); }

void adopt_handed_over_entry(thread_struct* t, log_entry& into) {
    auto& waiting = logproc_thread(t).handed_over_entries;
    if (waiting.empty()) {
        RAISE_INTERNAL(t);
        return;
    }
    // Taken off the list before the copy, so an entry whose copy raises is not offered again. It
    // is freed on return.
    const std::unique_ptr<log_entry> source = std::move(waiting.front());
    waiting.erase(waiting.begin());
    copy_set_fields(t, *source, into);
    RETURN_IF_ERROR(t);
    into.filter_result = filter_outcome::accept_as_hit;
}

filter_outcome run_collected_entry_statement(thread_struct* t, log_filter* filter, const filter_statement& s,
                                             log_entry& entry) {
    const int32_t code = s.code;
    // Handled before the checks below because it uses no regular expression: the key is the value
    // of a field of the current entry. The line itself goes on to the next filter, found or not.
    if (code == 30) {
        const int32_t field = statement_field1(t, s);
        RETURN_IF_ERROR(t, filter_outcome::reject);
        const std::string key = statement_field_value(t, entry, field);
        RETURN_IF_ERROR(t, filter_outcome::reject);
        accept_from_table(t, key, true);
        RETURN_IF_ERROR(t, filter_outcome::reject);
        return filter_outcome::next_filter;
    }
    if (!s.regexp_compiled) {
        RAISE(t, "{ERROR_COMPILING_REGEXP}", s.value1);
        return filter_outcome::reject;
    }
    if (code == 27 && !s.pairs_valid) {
        RAISE(t, "{ERROR_MISSING_QUAD_SLASH}", s.value2);
        return filter_outcome::reject;
    }
    const bool log_messages = code == 26 || code == 28 || code == 29 || code == 33;
    const std::string line(entry.line.view());
    std::vector<regex_group>& groups = logproc_thread(t).filter_matches;
    // Rekeying reads only groups 1 and 2, so a fixed size does; the other codes may need a group
    // for each log field. With 20 fields, 31 slots are asked for.
    const size_t wanted = code == 28 || code == 29 ? 13 : static_cast<size_t>(count_log_fields(t)) + 11;
    const bool matched = s.regexp.match_groups(t, line.c_str(), wanted, groups);
    RETURN_IF_ERROR(t, filter_outcome::reject);
    if (!matched) {
        filter_output_token(t, log_messages ? "{MSG_LOG_REGEXP_DID_NOT_MATCH}" : "{MSG_FILTER_REGEXP_DID_NOT_MATCH}");
        RETURN_IF_ERROR(t, filter_outcome::reject);
        return filter_outcome::next_filter;
    }
    filter_output_token(t, log_messages                  ? "{MSG_LOG_REGEXP_MATCHED}"
                           : code == 31 || code == 32 ? "{MSG_FILTER_REGEXP_MATCHED_COLLECTING}"
                                                      : "{MSG_FILTER_REGEXP_MATCHED}");
    RETURN_IF_ERROR(t, filter_outcome::reject);
    switch (code) {
        case 24:
        case 25: {
            const int32_t field = statement_field1(t, s);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            // The two codes differ only in order: 24 has the key in group 1 and the value in group
            // 2, 25 the reverse.
            const std::string key = sub_match(line, groups, code == 24 ? 1 : 2);
            const std::string value = sub_match(line, groups, code == 24 ? 2 : 1);
            message_with_params(t, "{MSG_SETTING_COLLECTED_FIELD}", std::to_string(field), value);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            set_collected_field(t, key, field, value);
            break;
        }
        case 26:
        case 33: {
            std::string key;
            collect_listed_fields(t, s, line, groups, key);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            if (code == 26) break;
            accept_from_table(t, key, true);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            return filter_outcome::reject;  // the collected entry counts instead of this line
        }
        case 27:
            collect_pairs(t, s, sub_match(line, groups, 1), sub_match(line, groups, 2));
            break;
        case 28:
        case 29: {
            const std::string first = sub_match(line, groups, 1), second = sub_match(line, groups, 2);
            filter_output_line(t, "Got first key: ", first);
            filter_output_line(t, "Got second key: ", second);
            const std::string& from = code == 28 ? first : second;
            const std::string& to = code == 28 ? second : first;
            // Nothing under the old key: nothing to move.
            if (change_collected_key(t, from, to)) filter_output_line(t, "Rekeyed log entry from ", from, " to ", to);
            break;
        }
        case 31:
        case 32: {
            const std::string key = sub_match(line, groups, 1);
            filter_output_line(t, "key: ", key);
            // Code 31 takes the entry out of the table; 32 hands on a copy and keeps the original.
            accept_from_table(t, key, code == 31);
            break;
        }
        default:
            RAISE_INTERNAL(t);
            break;
    }
    RETURN_IF_ERROR(t, filter_outcome::reject);
    return filter_outcome::next_filter;
}
