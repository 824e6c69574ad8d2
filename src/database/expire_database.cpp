// Expiry of old data. Every group is checked for the date/time field before anything changes.
// Each segment is then read whole and rewritten empty; the entries whose leaf date lies after
// the cutoff travel back through the ordinary add path (at every date level, the higher levels
// rebuilt from the leaf) into buffer files, which the final write merges.
#include "database/expire_database.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "control/progress_bar.h"
#include "core/date_convert.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/add_entry.h"
#include "database/consolidation.h"
#include "database/database_directory.h"
#include "database/database_segment.h"
#include "database/database_state.h"
#include "database/item_tables.h"
#include "database/services.h"
#include "database/storage_state.h"
#include "database/subitem_lists.h"
#include "database/superitems.h"
#include "database/xref_groups.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

int32_t date_time_field(thread_struct* t) { return t->globals->special_field_indices[special_field::date_time]; }

// The expiring flag of the database state, set for the life of the object.
class expiring_scope {
public:
    explicit expiring_scope(database_state* state) : state_(state) { state_->expiring = true; }
    ~expiring_scope() { state_->expiring = false; }
    expiring_scope(const expiring_scope&) = delete;
    expiring_scope& operator=(const expiring_scope&) = delete;

private:
    database_state* state_;
};

// Deletes the raw session files named by date items at or before the cutoff. Names that are no
// item number of the date/time field are left alone.
void expire_raw_session_data(thread_struct* t, int64_t cutoff) {
    const int32_t date_field = date_time_field(t);
    if (!t->config->track_session_information || date_field < 0) return;
    const std::string directory = std::string(t->globals->database->directory.view()) + "RawSessionData";
    std::vector<std::string> names;
    if (list_directory_names(directory.c_str(), names, true) != 0) return;
    const int64_t count = item_count(t, date_field);
    for (const std::string& name : names) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 10) continue;
        const int64_t item = std::strtoll(name.c_str(), nullptr, 10);
        if (item < 1 || item > count) continue;
        const char* text = item_text(t, date_field, static_cast<int32_t>(item));
        RETURN_IF_ERROR(t);
        if (date_time_string_to_seconds(t, text) > cutoff) continue;
        const std::string path = directory + "/" + name;
        const int error = remove_file(path.c_str());
        if (error && error != ENOENT) {
            RAISE(t, "{ERROR_DELETE_FILE}", path, system_error_text(error));
            return;
        }
    }
}

// Sets the used flag of every item of the combination.
void mark_used(const xref_group& group, const uint32_t* items, std::vector<std::vector<uint8_t>>& used) {
    for (size_t i = 0; i < group.fields.size(); ++i) {
        std::vector<uint8_t>& flags = used[group.fields[i]];
        // A level made while re-adding is an item the table did not hold at the start.
        if (items[i] >= flags.size()) flags.resize(static_cast<size_t>(items[i]) + 1, 0);
        flags[items[i]] = 1;
    }
}

// Adds the entry again at every level of its leaf date, deepest first, with its totals and
// visitor list.
void keep_entry(thread_struct* t, database_segment* segment, int32_t group_number, const uint8_t* entry,
                const char* leaf_text, std::vector<std::vector<uint8_t>>& used) {
    const xref_group& group = t->globals->database->xref_groups[group_number];
    const int32_t position = group.date_time_position;
    std::vector<uint32_t> items(segment->entry_items(t, entry), segment->entry_items(t, entry) + group.fields.size());
    const uint32_t hits = segment->read_column(t, entry, segment->hits_column());
    const uint32_t page_views = segment->read_column(t, entry, segment->page_views_column());
    const double bytes = segment->read_column_real(t, entry, segment->bytes_column());
    const uint32_t row = segment->read_column(t, entry, segment->visitor_row_column());
    RETURN_IF_ERROR(t);
    std::unique_ptr<superitems> levels(make_superitems(t, group.fields[position], leaf_text, true, false));
    RETURN_IF_ERROR(t);
    if (!levels) return RAISE_INTERNAL(t);
    for (int32_t level_item = levels->item(); level_item != -1; level_item = levels->item()) {
        RETURN_IF_ERROR(t);
        if (level_item <= 0) return RAISE_INTERNAL(t);
        items[position] = static_cast<uint32_t>(level_item);
        add_entry_to_segment(t, group_number, items.data(), hits, page_views, bytes, 0, &segment->visitors, row);
        RETURN_IF_ERROR(t);
        mark_used(group, items.data(), used);
        levels->next();
    }
}

// Reads one segment, re-adds its kept entries and rewrites it empty.
void expire_segment(thread_struct* t, int32_t group_number, int32_t segment_number, int64_t cutoff,
                    std::vector<std::vector<uint8_t>>& used) {
    const xref_group& group = t->globals->database->xref_groups[group_number];
    const int32_t date_field = group.fields[group.date_time_position];
    database_segment* segment = main_segment(t, group_number, static_cast<uint32_t>(segment_number));
    RETURN_IF_ERROR(t);
    // A segment file that was never written holds no entries.
    segment->load_segment(t);
    RETURN_IF_ERROR(t);
    if (segment->field_count != group.fields.size()) {
        RAISE(t, "{ERROR_INTERNAL_MISC}",
              "expire_database: segment " + std::to_string(segment_number) + " of group " +
                  std::to_string(group_number) + " has " + std::to_string(segment->field_count) +
                  " item columns, the group " + std::to_string(group.fields.size()) + " fields");
        return;
    }
    // The segment's share of the progress grows with its slots, so a large one shows movement.
    const double progress_base = static_cast<double>(group_number) * segment_count(t) + segment_number;
    for (uint32_t slot = 0; slot < segment->slots; ++slot) {
        if ((slot & 4095) == 0) {
            update_progress(t, progress_base + static_cast<double>(slot) / segment->slots);
            RETURN_IF_ERROR(t);
        }
        uint8_t* entry = segment->entry_at(slot);
        if (entry[0] != 0) {
            progress_counters_of(t->globals).entries_processed.fetch_add(1, std::memory_order_relaxed);
            const uint32_t date_item = segment->entry_items(t, entry)[group.date_time_position];
            // Higher date levels are never copied: they are rebuilt from the kept leaves.
            const bool leaf = !item_has_subitems(t, date_field, static_cast<int32_t>(date_item));
            RETURN_IF_ERROR(t);
            if (leaf) {
                const char* text = item_text(t, date_field, static_cast<int32_t>(date_item));
                RETURN_IF_ERROR(t);
                if (date_time_string_to_seconds(t, text) > cutoff) {
                    keep_entry(t, segment, group_number, entry, text, used);
                    RETURN_IF_ERROR(t);
                }
            }
            entry[0] = 0;
            --segment->entries;
        }
        reset_temp_strings(t);
    }
    // Empty lists and an empty table of 97 slots, written as the segment file.
    segment->release_table(t);
    segment->make_segment_table(t);
    RETURN_IF_ERROR(t);
    segment->write_segment_file(t);
    RETURN_IF_ERROR(t);
}

}  // namespace

namespace {

// Digits only, and at most max_digits of them; the value through out.
bool whole_number(std::string_view text, size_t max_digits, int64_t& out) {
    if (text.empty() || text.size() > max_digits) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// "19/May/2015" or "19/May/2015 23:59:59", every part in range; the date alone is its last second.
bool date_cutoff(std::string_view text, int64_t& cutoff) {
    if (text.size() != 11 && text.size() != date_time_string_length) return false;
    if (text[2] != '/' || text[6] != '/') return false;
    int64_t day = 0, year = 0, hour = 23, minute = 59, second = 59;
    if (!whole_number(text.substr(0, 2), 2, day) || !whole_number(text.substr(7, 4), 4, year)) return false;
    const int month = month_number(std::string(text.substr(3, 3)).c_str());
    if (month == 0 || year < 1970 || day < 1 || day > days_in_month(month, static_cast<int>(year))) return false;
    if (text.size() == date_time_string_length) {
        if (text[11] != ' ' || text[14] != ':' || text[17] != ':') return false;
        if (!whole_number(text.substr(12, 2), 2, hour) || !whole_number(text.substr(15, 2), 2, minute) ||
            !whole_number(text.substr(18, 2), 2, second) || hour > 23 || minute > 59 || second > 59)
            return false;
    }
    std::tm parts{};
    parts.tm_year = static_cast<int>(year) - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = static_cast<int>(day);
    parts.tm_hour = static_cast<int>(hour);
    parts.tm_min = static_cast<int>(minute);
    parts.tm_sec = static_cast<int>(second);
    cutoff = tm_to_seconds(parts);
    return true;
}

}  // namespace

int64_t expiry_cutoff(thread_struct* t, const char* text, int64_t now) {
    const std::string value = text ? text : "";
    int64_t cutoff = 0, days = 0;
    if (date_cutoff(value, cutoff)) return cutoff;
    // Whatever else the text holds, a number read from its start would expire the wrong days.
    if (!whole_number(value, 6, days)) {
        RAISE(t, "{ERROR_EXPIRE_DATABASE_DATA}", value);
        return 0;
    }
    const time_t then = static_cast<time_t>(now - days * seconds_per_day);
    std::tm parts{};
    gmtime_r(&then, &parts);
    parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
    return tm_to_seconds(parts);
}

bool check_expiry_groups(thread_struct* t) {
    find_xref_special_fields(t);
    RETURN_IF_ERROR(t, false);
    const database_state* state = t->globals->database;
    const bool has_field = date_time_field(t) >= 0;
    for (const xref_group& group : state->xref_groups)
        if (!has_field || group.date_time_position < 0) {
            RAISE(t, "{ERROR_NO_DATETIME_FOR_EXPIRE}");
            return false;
        }
    return true;
}

void remove_unused_subitems(thread_struct* t, int32_t field, int32_t item, const std::vector<uint8_t>& used,
                            std::vector<uint8_t>& visited) {
    update_progress(t, field);
    RETURN_IF_ERROR(t);
    const integer_lists* lists = t->globals->database->subitem_lists[field].get();
    if (!lists) return RAISE_INTERNAL(t);
    std::vector<int32_t> children;
    integer_list_iterator it;
    for (int32_t child = lists->integer_list_first(item, it); child; child = integer_list_next(it))
        children.push_back(child);
    std::vector<int32_t> unused;
    for (int32_t child : children) {
        const bool flagged = static_cast<size_t>(child) < used.size() && used[child];
        if (!flagged) {
            unused.push_back(child);
            continue;
        }
        // A damaged hierarchy may hold a cycle: every item is walked once.
        if (static_cast<size_t>(child) < visited.size()) {
            if (visited[child]) continue;
            visited[child] = 1;
        }
        remove_unused_subitems(t, field, child, used, visited);
        RETURN_IF_ERROR(t);
    }
    detach_subitem_trees(t, field, item, std::move(unused), true);
}

void delete_unused_items(thread_struct* t, const std::vector<std::vector<uint8_t>>& used) {
    const int32_t fields = num_database_fields(t->globals);
    set_progress_status(t, get_language_variable(t, "DELETING_UNUSED_ITEMS").text(), fields);
    RETURN_IF_ERROR(t);
    for (int32_t field = 0; field < fields; ++field) {
        std::vector<uint8_t> visited(used[field].size(), 0);
        remove_unused_subitems(t, field, 1, used[field], visited);
        RETURN_IF_ERROR(t);
    }
    finish_progress(t);
}

void expire_database_run(thread_struct* t) {
    database_state* state = t->globals->database;
    if (!state) return RAISE_INTERNAL(t);
    // Every group must tell the age of its entries before any of them is touched.
    check_expiry_groups(t);
    RETURN_IF_ERROR(t);
    const int64_t started = current_time_seconds();
    set_processing_start_time(t->globals, started);
    const int64_t cutoff = expiry_cutoff(t, t->config->expire_database_data.text(), current_time_seconds());
    RETURN_IF_ERROR(t);
    const std::string cutoff_text = seconds_to_date_time_string(t, cutoff);
    if (debug_stream(t, OUTPUT_DATABASE))
        debug_output(t, OUTPUT_DATABASE, "Expiring hits before: " + cutoff_text + "\n");

    const int32_t fields = num_database_fields(t->globals);
    std::vector<std::vector<uint8_t>> used(fields);
    for (int32_t field = 0; field < fields; ++field) used[field].assign(static_cast<size_t>(item_count(t, field)) + 1, 0);

    expire_raw_session_data(t, cutoff);
    RETURN_IF_ERROR(t);

    expiring_scope expiring(state);
    // The database changes even when nothing is kept: the emptied hierarchies must be written.
    storage_of(t)->modified.store(true);
    t->database_changed = true;
    set_language_variable(t, "PARAM1", cutoff_text.c_str());
    const sstring status(expand_markup(t, "{EXPIRING_HITS_BEFORE}"));
    RETURN_IF_ERROR(t);
    const int32_t segments = segment_count(t);
    const int32_t groups = static_cast<int32_t>(state->xref_groups.size());
    set_progress_status(t, status.text(), static_cast<double>(segments) * groups);
    RETURN_IF_ERROR(t);
    if (!state->segments) {
        create_database_groups(t);
        RETURN_IF_ERROR(t);
    }
    for (int32_t group = 0; group < groups; ++group) {
        if (debug_stream(t, OUTPUT_DATABASE))
            debug_output(t, OUTPUT_DATABASE, "Expiring hits on xref group: " + std::to_string(group) + "\n");
        for (int32_t segment = 0; segment < segments; ++segment) {
            if (debug_stream(t, OUTPUT_DATABASE))
                debug_output(t, OUTPUT_DATABASE, "Expiring hits on segment: " + std::to_string(segment) + "\n");
            expire_segment(t, group, segment, cutoff, used);
            RETURN_IF_ERROR(t);
            update_progress(t, static_cast<double>(group) * segments + segment + 1);
            RETURN_IF_ERROR(t);
        }
    }
    finish_progress(t);

    write_database_files(t, true);
    RETURN_IF_ERROR(t);
    delete_unused_items(t, used);
    RETURN_IF_ERROR(t);
    write_item_tables(t);
    RETURN_IF_ERROR(t);
    set_language_variable(t, "EXPIRY_CUTOFF", cutoff_text.c_str());
    set_language_variable(t, "DURATION", std::to_string(current_time_seconds() - started).c_str());
}
