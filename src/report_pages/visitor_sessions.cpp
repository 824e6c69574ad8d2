// Building visitor sessions from the raw session files and keeping the set of one page
// descriptor cached in the database state.
#include "report_pages/visitor_sessions.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "control/progress_bar.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "database/database_state.h"
#include "database/field_limit.h"
#include "database/item_tables.h"
#include "database/page_descriptor.h"
#include "platform/files.h"
#include "report_pages/page_driver.h"
#include "report_pages/services.h"
#include "report_parts/services.h"
#include "report_parts/view.h"

// The cached set and what it was built for.
struct session_cache {
    // prepare_sessions compares this whole text with the key of the new request and reuses the set
    // only when both are equal.
    sstring key;
    std::unique_ptr<session_set> set;
};

namespace {

// A session_hit is a 32-bit time and a 32-bit page item, so 8 bytes. add_hit, reserve_hits and
// release must all charge with this same figure, or the counter would not fall back to zero once
// the buffers are gone.
constexpr uint64_t hit_bytes = 8;  // what one hit costs in the counter
constexpr size_t first_hit_capacity = 10;
constexpr size_t first_entry_capacity = 100;

// The struct is defined only in this file, so the owner kept in the database state is given this
// function as its deleter.
void delete_session_cache(session_cache* cache) { delete cache; }

// The index of the field that plays the given role; read_raw_session_data takes a negative index
// to mean that the database has no such field.
int32_t special(thread_struct* t, int role) { return t->globals->special_field_indices[role]; }

// The cache key: the descriptor, whether filters apply and the filter text, so that a set made
// under one filter is never shown under another.
sstring session_cache_key(thread_struct* t, const page_descriptor* descriptor, bool apply_filters) {
    // The filter text is part of the key even when apply_filters is false, because a "sessionid:"
    // filter cuts the set down in that case too.
    return page_descriptor_to_text(descriptor) + (apply_filters ? "\nfilters\n" : "\nnofilters\n") +
           t->config->session_information_filters;
}

// A set exactly at the limit is still within it. Only hit buffers are in the counter; the entries
// array and the flag arrays are not.
bool over_limit(thread_struct* t, const session_set& set) {
    return static_cast<double>(set.memory) > session_memory_limit(t);
}

// Progress is shown while the view's one element is built for a live page.
bool shows_session_progress(thread_struct* t) {
    const view* v = current_view(t);
    return v && v->subviews.size() == 1 && t->config->configuration_mode != "generate_html_files";
}

// The numbered raw files of the database, in ascending number.
std::vector<int64_t> raw_session_file_numbers(thread_struct* t) {
    // A directory that cannot be listed gives an empty list, which read_raw_session_data treats as
    // a database without raw hits.
    std::vector<int64_t> numbers;
    const sstring directory = database_state_directory(t) + "RawSessionData";
    std::vector<std::string> names;
    if (list_directory_names(directory.text(), names, true) != 0) return numbers;
    for (const std::string& name : names) {
        // Names with anything but digits are skipped, and ten digits at most keep the number far
        // inside 64 bits. Ten digits can exceed 32 bits, hence the int64_t, so that the comparison
        // with the item count is made on the true value.
        if (name.empty() || name.size() > 10 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        numbers.push_back(std::strtoll(name.c_str(), nullptr, 10));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Puts the word together byte by byte, so the result depends neither on the byte order of the
// machine nor on the alignment of the buffer. The bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
uint32_t little_endian_word(const unsigned char* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// Reads one raw file (plain or gzip); false when the memory limit stopped it.
bool read_raw_session_file(thread_struct* t, const sstring& path, const std::vector<uint8_t>& page_flags,
                           session_set& set) {
    // gzopen also reads files that are not compressed, so both kinds take the same path. A file
    // that cannot be opened counts as read and empty, and the caller goes on with the next one.
    gzFile file = gzopen(path.text(), "rb");
    if (!file) return true;
    // A record is three little-endian words of 4 bytes: time, visitor item and page item.
    constexpr int record_size = 12;
    // The block is a whole number of records, so a full read never cuts one in two.
    unsigned char block[record_size * 1024];
    bool within = true;
    // gzread gives 0 at the end and -1 on an error; both are below the record size and end the
    // loop.
    int length;
    // A short record at the end of a file (a write cut off) is left out.
    while (within && (length = gzread(file, block, sizeof block)) >= record_size) {
        for (int at = 0; at + record_size <= length; at += record_size) {
            const unsigned char* record = block + at;
            const uint32_t time = little_endian_word(record);
            const int32_t visitor = static_cast<int32_t>(little_endian_word(record + 4));
            const int32_t page = static_cast<int32_t>(little_endian_word(record + 8));
            // A stored page above 2147483647 turns negative in the cast, so the sign is tested
            // before the value is used as an index. Pages outside the descriptor's limit are
            // dropped here and cost no memory.
            if (page < 0 || static_cast<size_t>(page) >= page_flags.size() || !page_flags[page]) continue;
            add_raw_session_hit(t, set, visitor, time, page);
            // Tested after each hit, so the counter can pass the limit by no more than one buffer
            // growth. The break leaves only the inner loop; the flag ends the outer one, and the
            // file is still closed.
            if (over_limit(t, set)) {
                within = false;
                break;
            }
        }
    }
    gzclose(file);
    return within;
}

// The median of the counts (sorted here); 0 for none.
double median_of(std::vector<uint32_t>& counts) {
    if (counts.empty()) return 0;
    std::sort(counts.begin(), counts.end());
    const size_t middle = counts.size() / 2;
    if (counts.size() % 2 == 1) return counts[middle];
    // For 1, 3, 4, 10 the middle is 2 and the result (3 + 4) / 2 = 3.5. The cast comes before the
    // addition, so that two large counts cannot wrap in 32 bits.
    return (static_cast<double>(counts[middle - 1]) + counts[middle]) / 2;
}

// Counts the sessions of each visitor item first and then sorts the visitors into the summary
// fields by that count. It reads set.entries as they stand, so it has to run after the filters.
void count_visitor_sessions(thread_struct* t, session_set& set) {
    const int32_t visitor_count = std::max(item_count(t, special(t, special_field::visitor_id)), 0);
    // Item numbers run from 1 up to the count itself, so the array has one more place; place 0
    // stays unused.
    std::vector<uint32_t> per_visitor(static_cast<size_t>(visitor_count) + 1, 0);
    for (const session& s : set.entries)
        if (s.visitor > 0 && s.visitor <= visitor_count) ++per_visitor[s.visitor];
    set.visitors = set.one_session = set.two_sessions = set.three_sessions = set.four_sessions = set.five_sessions =
        set.six_or_more_sessions = set.repeat_visitors = 0;
    set.average_sessions = 0;
    std::vector<uint32_t> counts;
    double sum = 0;
    for (int32_t v = 1; v <= visitor_count; ++v) {
        const uint32_t n = per_visitor[v];
        if (n == 0) continue;
        ++set.visitors;
        if (n == 1) {
            ++set.one_session;
        } else {
            ++set.repeat_visitors;
            // The array starts at two sessions: n = 2 takes index 0 and n = 5 takes index 3. From
            // 6 on the other branch is chosen, so the index never leaves the array.
            uint32_t* by_count[] = {&set.two_sessions, &set.three_sessions, &set.four_sessions, &set.five_sessions};
            ++*(n <= 5 ? by_count[n - 2] : &set.six_or_more_sessions);
        }
        sum += n;
        counts.push_back(n);
    }
    if (set.visitors > 0) set.average_sessions = sum / set.visitors;
    set.median_sessions = median_of(counts);
    set.page_views = 0;
    for (const session& s : set.entries) set.page_views += static_cast<double>(s.hits.size());
}

// Needs the hits in ascending time. A session of one hit has length 0, and the subtraction is made
// in 64 bits because the stored times are unsigned.
int64_t session_length(const session& s) {
    if (s.hits.empty()) return 0;
    return int64_t{s.hits.back().time} - int64_t{s.hits.front().time};
}

// Keeps the sessions that the test accepts, in order.
template <class Keep>
void keep_sessions(session_set& set, Keep keep) {
    std::vector<session> kept;
    kept.reserve(set.entries.size());
    for (session& s : set.entries)
        if (keep(s)) kept.push_back(std::move(s));
    // The assignment destroys the old array. Rejected sessions take their buffers off the memory
    // counter in their destructors; the moved ones have given up their counter pointer and
    // subtract nothing.
    set.entries = std::move(kept);
}

}  // namespace

// ---- session ----

session::session(uint64_t* memory_counter, int32_t visitor_item) : visitor(visitor_item), memory(memory_counter) {}

// The counter pointer moves along with the buffer and is left null in the source. The bytes
// therefore stay charged once, and the destructor of the source does not take them off.
session::session(session&& other) noexcept
    : visitor(other.visitor), hits(std::move(other.hits)), memory(std::exchange(other.memory, nullptr)) {}

session& session::operator=(session&& other) noexcept {
    if (this != &other) {
        // The buffer held so far must leave the counter before it is replaced. The self test above
        // keeps a session from throwing away its own hits here.
        release();
        visitor = other.visitor;
        hits = std::move(other.hits);
        memory = std::exchange(other.memory, nullptr);
    }
    return *this;
}

// Grows the buffer by hand through capacities 10, 20, 40 and so on, so that each growth can be
// charged: the 11th hit adds 10 * 8 = 80 bytes. The charge uses the capacity really obtained,
// because reserve may give more than was asked for.
void session::add_hit(uint32_t time, int32_t page) {
    if (hits.size() == hits.capacity()) {
        const size_t old_capacity = hits.capacity();
        const size_t new_capacity = old_capacity == 0 ? first_hit_capacity : 2 * old_capacity;
        hits.reserve(new_capacity);
        if (memory) *memory += (hits.capacity() - old_capacity) * hit_bytes;
    }
    hits.push_back({time, page});
}

void session::reserve_hits(size_t count) {
    const size_t old_capacity = hits.capacity();
    if (count <= old_capacity) return;
    hits.reserve(count);
    // Charges only the growth; what was held before is already in the counter.
    if (memory) *memory += (hits.capacity() - old_capacity) * hit_bytes;
}

void session::sort_hits_by_time() {
    std::stable_sort(hits.begin(), hits.end(),
                     [](const session_hit& a, const session_hit& b) { return a.time < b.time; });
}

bool session::contains_page(int32_t page) const {
    return std::any_of(hits.begin(), hits.end(), [page](const session_hit& h) { return h.page == page; });
}

// May be called again, since an empty buffer subtracts nothing. The counter pointer is kept, so
// hits added later are charged again.
void session::release() {
    if (memory) *memory -= hits.capacity() * hit_bytes;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity that
    // was just taken off the counter.
    std::vector<session_hit>().swap(hits);
}

// ---- session_set ----

session_set::session_set(thread_struct* t) {
    entries.reserve(first_entry_capacity);
    // One place more than the item count, because item numbers index the array directly and reach
    // the count itself. add_raw_session_hit uses the sizes of both flag arrays as its bounds.
    page_flags.assign(static_cast<size_t>(std::max(item_count(t, special(t, special_field::page)), 0)) + 1, 0);
    visitor_flags.assign(static_cast<size_t>(std::max(item_count(t, special(t, special_field::visitor_id)), 0)) + 1,
                         0);
}

// ---- building ----

double session_memory_limit(thread_struct* t) {
    // A positive limit of the database goes before the one in the global settings.
    const database_state* state = t->globals->database;
    if (state && state->session_memory_limit > 0) return state->session_memory_limit;
    return t->globals->database_buffers.session_memory_limit;
}

// The cache keeps ownership. The pointer dies when prepare_sessions builds a set for another key
// or when free_session_cache is called.
session_set* cached_sessions(thread_struct* t) {
    database_state* state = t->globals->database;
    return state && state->sessions ? state->sessions->set.get() : nullptr;
}

void free_session_cache(globals_struct* globals) {
    if (globals && globals->database) globals->database->sessions.reset();
}

void prepare_sessions(thread_struct* t, page_descriptor* descriptor, bool apply_filters) {
    database_state* state = t->globals->database;
    if (!state) return RAISE_INTERNAL(t);
    const sstring key = session_cache_key(t, descriptor, apply_filters);
    // A set whose reading stopped at the memory limit has its key too, so the same request finds
    // it again and does not read the files anew.
    if (state->sessions && state->sessions->set && state->sessions->key == key) return;
    // The old set goes before the new one is built, so the two never hold memory at the same time.
    state->sessions.reset();
    auto cache = owned_session_cache(new session_cache, delete_session_cache);
    cache->key = key;
    cache->set = std::make_unique<session_set>(t);
    session_set& set = *cache->set;
    // The set itself stays where it is when its owner is moved, so the reference taken above
    // remains valid.
    state->sessions = std::move(cache);

    read_raw_session_data(t, descriptor, set);
    // Reading past the limit returns without an error, so the limit needs its own test. Such hit
    // lists are neither sorted nor closed up, and splitting them would give wrong sessions.
    if (!t->error_flag && !over_limit(t, set)) {
        split_sessions(t, set, apply_filters);
        if (!t->error_flag && !over_limit(t, set)) compute_session_totals(set);
    }
    // A set left half made by an error must not answer the next request.
    if (t->error_flag) {
        state->sessions.reset();
        TRACE_ERROR(t);
    }
}

void read_raw_session_data(thread_struct* t, page_descriptor* descriptor, session_set& set) {
    const int32_t page_field = special(t, special_field::page);
    const int32_t date_field = special(t, special_field::date_time);
    // Without a page, date or visitor field there can be no sessions; the set stays empty and no
    // error is raised.
    if (page_field < 0 || date_field < 0 || special(t, special_field::visitor_id) < 0) return;
    const int32_t page_count = std::max(item_count(t, page_field), 0);
    const int32_t date_count = std::max(item_count(t, date_field), 0);
    // The flag buffer is the thread's and is reused by the next request: copy the page flags.
    const uint8_t* flags = field_limit_item_flags(page_descriptor_limit(descriptor, page_field));
    RETURN_IF_ERROR(t);
    const std::vector<uint8_t> page_flags(flags, flags + page_count + 1);
    const uint8_t* date_flags = field_limit_item_flags(page_descriptor_limit(descriptor, date_field));
    RETURN_IF_ERROR(t);

    const bool progress = shows_session_progress(t);
    if (progress) {
        set_progress_status(t, "Reading session information", static_cast<double>(date_count) + 1);
        RETURN_IF_ERROR(t);
    }
    const sstring directory = database_state_directory(t) + "RawSessionData/";
    // Only the files that exist are opened: a date item of every second would otherwise be
    // probed one by one.
    for (const int64_t n : raw_session_file_numbers(t)) {
        // The file name is the date item's number, so it serves directly as index into the date
        // flags. The bound is tested first because a file may carry a number beyond the items.
        if (n > date_count || !date_flags[n]) continue;
        if (progress) {
            update_progress(t, static_cast<double>(n));
            RETURN_IF_ERROR(t);
        }
        if (!read_raw_session_file(t, directory + std::to_string(n).c_str(), page_flags, set)) return;
    }
    if (progress) finish_progress(t);

    // One hit list per visitor that has hits, in visitor order.
    size_t kept = 0;
    // Closes the array up in place: with hits only in entries 3 and 5, these move to 0 and 1. The
    // target index is always smaller than i, so no unread list is overwritten. Starting at 2
    // passes over the two entries that never take hits.
    for (size_t i = 2; i < set.entries.size(); ++i) {
        if (set.entries[i].hits.empty()) continue;
        // split_sessions measures the gaps between neighbouring hits and relies on this order.
        set.entries[i].sort_hits_by_time();
        set.entries[kept++] = std::move(set.entries[i]);
    }
    set.entries.erase(set.entries.begin() + static_cast<std::ptrdiff_t>(kept), set.entries.end());
}

void add_raw_session_hit(thread_struct* t, session_set& set, int32_t visitor, uint32_t time, int32_t page) {
    // Both numbers index the flag arrays later on, so anything out of range is dropped before it
    // is stored.
    if (page < 0 || visitor < 0 || static_cast<size_t>(page) >= set.page_flags.size() ||
        static_cast<size_t>(visitor) >= set.visitor_flags.size())
        return;
    const size_t v = static_cast<size_t>(visitor);
    // Doubling keeps rising visitor numbers from moving the array each time: visitor 150 with room
    // for 100 makes room for 300.
    if (v >= set.entries.capacity()) set.entries.reserve(2 * v);
    // Fills the gap with empty lists, so that the index of an entry stays equal to its visitor
    // item.
    while (set.entries.size() <= v) {
        const size_t index = set.entries.size();
        set.entries.emplace_back(&set.memory, index >= 2 ? static_cast<int32_t>(index) : 0);
    }
    if (v >= 2) set.entries[v].add_hit(time, page);
}

void split_sessions(thread_struct* t, session_set& set, bool apply_filters) {
    if (set.entries.empty()) return;
    const config_struct* c = t->config;
    const sstring& filter = c->session_information_filters;
    // -1 takes every visitor and a positive number takes that one. 0 matches nobody, because the
    // lists being split belong to visitor items from 2 up.
    int32_t only_visitor = -1;
    if (apply_filters && filter.view().starts_with("visitorid:")) {
        const sstring id(filter.view().substr(10));
        const int32_t field = special(t, special_field::visitor_id);
        const bool known = item_exists(t, field, id.text());
        RETURN_IF_ERROR(t);
        // A visitor that is not known, or has no hits here, simply has no sessions.
        only_visitor = known ? item_number(t, field, id.text()) : 0;
        RETURN_IF_ERROR(t);
    }

    const int64_t timeout = c->session_timeout;
    const int64_t longest = c->max_session_duration;
    // The lists still point to the set's counter, so their buffers stay charged while the sessions
    // are built beside them.
    std::vector<session> lists = std::move(set.entries);
    set.entries.clear();
    // The sessions are counted first, so that the array is made once.
    size_t expected = 0;
    for (const session& list : lists) {
        if (only_visitor >= 0 && list.visitor != only_visitor) continue;
        for (size_t h = 0; h < list.hits.size(); ++h)
            if (h == 0 || int64_t{list.hits[h].time} - int64_t{list.hits[h - 1].time} > timeout) ++expected;
    }
    set.entries.reserve(std::max(expected, first_entry_capacity));
    const bool progress = shows_session_progress(t);
    if (progress) {
        set_progress_status(t, "Splitting sessions", static_cast<double>(lists.size()));
        RETURN_IF_ERROR(t);
    }
    auto close_session = [&](session& current) {
        if (current.hits.empty()) return;
        // The limit is on the span from first to last hit; a session of exactly the longest
        // duration is kept.
        if (session_length(current) > longest) {
            current.release();
            return;
        }
        set.entries.push_back(std::move(current));
    };
    for (size_t i = 0; i < lists.size(); ++i) {
        session& list = lists[i];
        if (only_visitor >= 0 && list.visitor != only_visitor) continue;
        const std::vector<session_hit>& hits = list.hits;
        // A session runs while the gaps stay within the time-out; a gap of exactly the time-out
        // stays in it.
        for (size_t first = 0, end; first < hits.size(); first = end) {
            // Only neighbouring hits are compared, so a session may last much longer than the
            // time-out. With a time-out of 1800, the times 0, 1800, 3601 give one session of two
            // hits and, after the gap of 1801, one of a single hit.
            for (end = first + 1; end < hits.size() && int64_t{hits[end].time} - int64_t{hits[end - 1].time} <= timeout;)
                ++end;
            session current(&set.memory, list.visitor);
            // Asking for the exact size keeps add_hit from growing the buffer step by step and
            // charging room that is not used.
            current.reserve_hits(end - first);
            for (size_t h = first; h < end; ++h) {
                current.add_hit(hits[h].time, hits[h].page);
                set.page_flags[static_cast<size_t>(hits[h].page)] = 1;
            }
            set.visitor_flags[static_cast<size_t>(list.visitor)] = 1;
            if (over_limit(t, set)) return;
            close_session(current);
        }
        // Given back as soon as the visitor is cut up, so that the hits of finished visitors are
        // not charged twice.
        list.release();
        if (progress) {
            update_progress(t, static_cast<double>(i + 1));
            RETURN_IF_ERROR(t);
        }
    }
    if (progress) finish_progress(t);

    // Not tied to apply_filters, unlike the other two filters: a page for a single session needs
    // it in both cases.
    if (filter.view().starts_with("sessionid:")) {
        const std::string_view wanted = filter.view().substr(10);
        auto found = std::find_if(set.entries.begin(), set.entries.end(), [&](const session& s) {
            return make_session_id(t, s).view() == wanted;
        });
        // make_session_id looks up item texts, so an error inside the search is handled before
        // "not found" is reported.
        RETURN_IF_ERROR(t);
        if (found == set.entries.end()) return RAISE(t, "{ERROR_UNKNOWN_SESSION_ID}", wanted);
        // Moved out first, because clear() would destroy the session while it is still in the
        // array.
        session only = std::move(*found);
        set.entries.clear();
        set.entries.push_back(std::move(only));
    }
    if (apply_filters && filter.view().starts_with("contains:")) {
        const sstring page(filter.view().substr(9));
        const int32_t field = special(t, special_field::page);
        const bool known = item_exists(t, field, page.text());
        RETURN_IF_ERROR(t);
        if (!known) return RAISE(t, "{ERROR_UNKNOWN_SESSION_FILTER_PAGE}", page);
        const int32_t item = item_number(t, field, page.text());
        RETURN_IF_ERROR(t);
        keep_sessions(set, [item](const session& s) { return s.contains_page(item); });
    }
    // Comes after the filters, so the summary describes only the sessions that are left.
    count_visitor_sessions(t, set);
}

// Starts from zero, so it can be repeated. Sessions of one hit add to the hits but nothing to the
// duration.
void compute_session_totals(session_set& set) {
    set.total_duration = 0;
    set.total_hits = 0;
    for (const session& s : set.entries) {
        set.total_duration += static_cast<double>(session_length(s));
        set.total_hits += static_cast<double>(s.hits.size());
    }
}

// An error while the notice is written also returns true, and the cached set is then not freed.
bool check_session_memory(thread_struct* t, bool write_box) {
    const session_set* set = cached_sessions(t);
    if (!set || !over_limit(t, *set)) return false;
    if (!write_box) return true;
    const sstring limit = format_number(t, session_memory_limit(t), number_format::bytes);
    RETURN_IF_ERROR(t, true);
    set_language_variable(t, "PARAM1", limit.text());
    add_to_cgi(t,
               "<br><br><hr width=\"400\">\n<table border=\"0\" width=\"400\" align=\"center\">\n"
               "<tr><td align=\"center\">\n");
    RETURN_IF_ERROR(t, true);
    const int32_t label = report_text_type("label"), text = report_text_type("text");
    start_statistics_font(t, label);
    RETURN_IF_ERROR(t, true);
    output_translated(t, "<font size=\"+2\" color=\"#ff0000\">{SESSION_MEMORY_EXCEEDED_TITLE}</font>\n");
    RETURN_IF_ERROR(t, true);
    end_statistics_font(t, label);
    RETURN_IF_ERROR(t, true);
    add_to_cgi(t, "</td></tr><tr><td>\n");
    RETURN_IF_ERROR(t, true);
    start_statistics_font(t, text);
    RETURN_IF_ERROR(t, true);
    output_translated(t, "<br>\n{SESSION_MEMORY_EXCEEDED_TEXT}<p>\n");
    RETURN_IF_ERROR(t, true);
    end_statistics_font(t, text);
    RETURN_IF_ERROR(t, true);
    add_to_cgi(t, "</td></tr></table>\n<hr width=400><br><br>\n");
    RETURN_IF_ERROR(t, true);
    // From here on pointers from cached_sessions are invalid, and a second call returns false
    // because no set is left.
    free_session_cache(t->globals);
    return true;
}

// Needs sorted hits, since the first one supplies the time. Visitor text "abc" with a first hit at
// 1000 gives "abc-1000"; split_sessions compares this text with a "sessionid:" filter.
sstring make_session_id(thread_struct* t, const session& s) {
    const int32_t field = special(t, special_field::visitor_id);
    const char* visitor = item_text(t, field, s.visitor);
    const uint32_t first = s.hits.empty() ? 0 : s.hits.front().time;
    return sstring(visitor ? visitor : "") + "-" + std::to_string(first).c_str();
}
