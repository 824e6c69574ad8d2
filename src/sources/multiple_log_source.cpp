// The multiple log source: its members read one after another.
#include "sources/multiple_log_source.h"

#include <algorithm>

#include "core/error_trace.h"
#include "core/thread_struct.h"

// Presents several log sources as one stream. `open` lists the items of all members and opens the
// first; `read_raw` then closes each member that runs out and opens the next, so one member at a
// time is being read. `current` is the state the methods share, and once it equals the number of
// members the data has ended. The list is moved in, so this object owns its members.
multiple_log_source::multiple_log_source(thread_struct* context, std::vector<std::unique_ptr<log_source>> list,
                                         bool for_update)
    : log_source(context, for_update), members(std::move(list)) {}

void multiple_log_source::open() {
    closed = false;
    end_of_data = false;
    current = 0;
    item_names.clear();
    list_items();
    RETURN_IF_ERROR(t);
    if (members.empty()) {
        end_of_data = true;
        return;
    }
    members[0]->open();
    RETURN_IF_ERROR(t);
}

int64_t multiple_log_source::read_raw(seen_state& state, char* buffer, int64_t count) {
    while (current < members.size()) {
        log_source& member = *members[current];
        const int64_t got = member.read_raw(state, buffer, count);
        RETURN_IF_ERROR(t, 0);
        if (got > 0) return got;
        if (member.has_more_data()) return 0;  // the end of one of its items
        member.close();
        RETURN_IF_ERROR(t, 0);
        ++current;
        if (current < members.size()) {
            members[current]->open();
            RETURN_IF_ERROR(t, 0);
        }
    }
    end_of_data = true;
    return 0;
}

int64_t multiple_log_source::skip_raw(seen_state& state, int64_t count, char& last_byte) {
    // Does not move on to the next member; that is left to `read_raw`. Past the last member the
    // result is -1.
    return current < members.size() ? members[current]->skip_raw(state, count, last_byte) : -1;
}

void multiple_log_source::close() {
    if (closed) return;
    closed = true;
    // `read_raw` has closed the earlier members and has not opened the later ones, so just the
    // current one is left.
    if (current < members.size()) members[current]->close();
}

bool multiple_log_source::list_items() {
    bool compressed = false;
    for (const auto& member : members) {
        // A member may still hold names from an earlier listing, and only the new ones are copied:
        // with 3 names before and 5 after, the last 2.
        const size_t before = member->items().size();
        // The call stands left of the `||` so that it runs even when an earlier member was already
        // compressed.
        compressed = member->list_items() || compressed;
        RETURN_IF_ERROR(t, compressed);
        const auto& names = member->items();
        item_names.insert(item_names.end(), names.begin() + static_cast<std::ptrdiff_t>(before), names.end());
    }
    return compressed;
}

sstring multiple_log_source::reading_message() {
    sstring message;
    for (const auto& member : members) {
        if (!message.empty()) message.append_text("; ");
        message.append(member->reading_message());
        RETURN_IF_ERROR(t, message);
    }
    return message;
}

int64_t multiple_log_source::rescan() {
    int64_t latest = 0;
    for (const auto& member : members) {
        latest = std::max(latest, member->rescan());
        RETURN_IF_ERROR(t, latest);
    }
    return latest;
}

sstring multiple_log_source::progress_label() {
    if (members.empty()) return sstring();
    // After the last member `current` is one too high for an index, so it is capped: with 3
    // members and `current` 3, member 2 answers.
    return members[std::min(current, members.size() - 1)]->progress_label();
}

std::string_view multiple_log_source::current_item_name() {
    if (members.empty()) return {};
    return members[std::min(current, members.size() - 1)]->current_item_name();
}

double multiple_log_source::total_bytes() {
    double total = 0;
    for (const auto& member : members) {
        const double size = member->total_bytes();
        RETURN_IF_ERROR(t, -1);
        // One negative size makes the whole total -1 instead of a partial sum.
        if (size < 0) return -1;
        total += size;
    }
    return total;
}

bool multiple_log_source::has_more_data() const {
    if (current < members.size() && members[current]->has_more_data()) return true;
    // Members not yet reached count too, even when the current one has ended.
    for (size_t i = current + 1; i < members.size(); ++i)
        if (members[i]->has_more_data()) return true;
    return false;
}
