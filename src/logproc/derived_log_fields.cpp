// The rules of the derived log fields: date parts, country, search engine and phrase, file
// type, spider, worm, browser and operating system, size range. Each runs when its field's
// value is first asked for in a line.
#include <GeoIP.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/markup.h"
#include "core/ascii.h"
#include "core/date_convert.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "logproc/agent_tables.h"
#include "logproc/entry_rules.h"
#include "logproc/log_entry.h"
#include "logproc/logproc_state.h"
#include "logproc/search_tables.h"
#include "logproc/services.h"
#include "platform/sockets.h"
#include "sources/domain_names.h"
#include "sources/services.h"
#include "sources/sources_state.h"

extern "C" const unsigned char vantrel_country_database[], vantrel_country_database_end[];

struct derived_field_texts {
    std::string no_search_engine, no_search_phrase, no_file_type, no_spider, no_ip, no_worm, spider,
        corrupt_date_time;
    // None of the texts above holds a '%': stored values need no search for one to decode.
    bool plain = false;
    std::string hours[24];  // "00:00 - 01:00" ..., made on first use
    bool hour_plain[24] = {};
    // The day part ("dd/Mmm/yyyy") of the last date/time text read and its year, month and day:
    // lines come in time order, so most repeat the day of the line before.
    static constexpr size_t day_part_size = 11;
    char last_day_part[day_part_size] = {};
    int last_year = 0, last_month = 0, last_day = 0;
    // The weekday name of that day (none yet: -1 year) and whether it holds no '%'.
    int weekday_year = -1, weekday_month = 0, weekday_day = 0;
    std::string weekday;
    bool weekday_plain = false;
};

void derived_field_texts_deleter::operator()(derived_field_texts* texts) const { delete texts; }

namespace {

// A hash of the length, the first 8 bytes and the last 56 at most: agents are long and differ
// mostly in their versions at the end; texts alike there only share a place or a probe chain.
size_t ends_hash(std::string_view text) {
    constexpr uint64_t k = 0x9e3779b97f4a7c15u;
    const size_t size = text.size();
    const char* data = text.data();
    const auto word = [data](size_t at) {
        uint64_t w;
        std::memcpy(&w, data + at, sizeof w);
        return w;
    };
    uint64_t h = (size + 1) * k;
    // A product's top half depends on every bit of the words so far: it is folded into the
    // bottom half (which chooses the place) once, at the end.
    const auto mix = [&h](uint64_t w) { h = (h ^ w) * k; };
    if (size < 8) {
        uint64_t w = 0;
        if (size > 0) std::memcpy(&w, data, size);
        mix(w);
    } else {
        mix(word(0));
        for (size_t at = size > 64 ? size - 56 : 8; at + 8 < size; at += 8) mix(word(at));
        mix(word(size - 8));
    }
    return static_cast<size_t>(h ^ h >> 32);
}

// A text of up to 15 bytes followed by NULs: every line's host is read and compared as one,
// without a call or a test of the end for each byte (a NUL is neither a digit nor a dot).
struct short_text {
    static constexpr size_t size = 16;
    char bytes[size] = {};
    // False, and left empty, for a text too long.
    bool assign(std::string_view text) {
        if (text.size() >= size) return false;
        copy_text(bytes, text.data(), text.size());
        return true;
    }
    // Whether the 16 bytes at kept are these (two words: the library's compare is a call).
    bool same_as(const char* kept) const {
        uint64_t a[2], b[2];
        std::memcpy(a, bytes, size);
        std::memcpy(b, kept, size);
        return ((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0;
    }
};

}  // namespace

// What the agent texts met lately tell: their summary, the web browser field's text and the
// spider they name. The rules read only the built-in tables (the spider's only the Spiders
// table, valid for one reading of the tables), so a text's answer never changes; past `limit`
// texts the memo starts again (a log repeats a few hundred agents at most). Every line asks, so
// the places are found by masking the hash and probing the next ones (a hash map's division by
// a prime and walk through its nodes cost more than the comparison), and each place keeps the
// hash, so that only the one text with the same hash is compared. The spider's rule and the
// browser's ask for the same text one after the other: the answer last given is tried first.
struct remembered_agents {
    static constexpr size_t limit = 4096;
    static constexpr size_t first_places = 512;  // a power of 2; doubles at half full
    struct answer {
        std::string text;
        bool summarized = false;  // summary and browser_and_version are known
        bool os_plain = false, browser_plain = false, summary_plain = false;  // the texts hold no '%'
        agent_summary summary;
        std::string browser_and_version;  // "browser/version"
        uint32_t spider_reading = 0;      // the reading of the tables the spider is of (0: none yet)
        std::string_view spider;          // the spider's name in the Spiders table (none: null data)
        bool spider_plain = false;        // the name holds no '%'
    };
    struct place {
        size_t hash = 0;
        std::unique_ptr<answer> found;  // none: the place is free
    };
    std::vector<place> places;
    size_t count = 0;
    answer* last = nullptr;

    // The place of the text: its own, or the free place where it belongs.
    place& find(std::string_view text, size_t hash) {
        if (places.empty()) places.resize(first_places);
        const size_t mask = places.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            place& p = places[i];
            if (!p.found || (p.hash == hash && equal_bytes(p.found->text, text))) return p;
        }
    }
    // Keeps an empty answer of a text that find did not hold.
    answer& add(std::string_view text, size_t hash) {
        if (count >= limit) {
            places.clear();
            places.resize(first_places);
            count = 0;
            last = nullptr;
        } else if (2 * (count + 1) > places.size()) {
            std::vector<place> old(places.size() * 2);
            old.swap(places);
            for (place& p : old) {
                if (!p.found) continue;
                place& to = find(p.found->text, p.hash);
                to = std::move(p);
            }
        }
        place& p = find(text, hash);
        p.hash = hash;
        p.found = std::make_unique<answer>();
        p.found->text = text;
        ++count;
        return *p.found;
    }
    // The answer of the text, an empty one when the text is new; it holds until the next call.
    // The last answer is tried inline: the browser's rule asks for the spider's text.
    answer& of(std::string_view text) {
        if (last && equal_bytes(last->text, text)) return *last;
        return of_another(text);
    }
    [[gnu::noinline]] answer& of_another(std::string_view text) {
        const size_t hash = ends_hash(text);
        answer* known = find(text, hash).found.get();
        last = known ? known : &add(text, hash);
        return *last;
    }
};
void remembered_agents_deleter::operator()(remembered_agents* agents) const { delete agents; }

// The countries of recent IP numbers written the plain way, by their address: a lookup in the
// country database walks a tree in memory that no cache keeps, and a log's addresses come back
// after some thousand lines. Addresses of a network known to lie in one range are answered
// before (shared by the threads, see logproc_state), so these slots hold the rest; other texts
// go to the library each time. An address is multiplied by an odd number (one to one on 32
// bits): the top bits of the product choose the slot and the rest are kept there with the
// country number, so that a slot is 4 bytes and the table holds many addresses in little room.
struct remembered_countries {
    static constexpr int bits = 16;
    static constexpr size_t count = size_t{1} << bits;  // 256 KB
    static constexpr uint32_t used = 0x80000000u;       // a free slot is 0
    static uint32_t product(uint32_t address) { return address * 0x9e3779b1u; }
    static size_t slot_of(uint32_t address) { return product(address) >> (32 - bits); }
    // What the slot of the address holds with the country number id (0 to 255).
    static uint32_t entry(uint32_t address, int id) {
        const uint32_t rest = product(address) & ((uint32_t{1} << (32 - bits)) - 1);
        return used | rest << 8 | static_cast<uint32_t>(id);
    }
    std::vector<uint32_t> slots = std::vector<uint32_t>(count);
    // The host text the line's prefetch read and its address: the country rule reads the same
    // text some fields later.
    char prefetched_text[16] = {};  // followed by NULs
    size_t prefetched_length = 0;   // 0: none
    uint32_t prefetched_address = 0;
};
void remembered_countries_deleter::operator()(remembered_countries* countries) const { delete countries; }
void country_database_closer::operator()(void* database) const {
    if (database) GeoIP_delete(static_cast<GeoIP*>(database));
}

namespace {

namespace role = log_field_role;

// Reads the texts from the language module, on the thread's first use.
[[gnu::cold]] void read_derived_field_texts(thread_struct* t) {
    auto& held = logproc_thread(t).derived_texts;
    held.reset(new derived_field_texts);
    auto text = [t](const char* name) { return std::string(get_language_variable(t, name).view()); };
    held->no_search_engine = text("NO_SEARCH_ENGINE");
    held->no_search_phrase = text("NO_SEARCH_PHRASE");
    held->no_file_type = text("NO_FILE_TYPE");
    held->no_spider = text("NO_SPIDER");
    held->no_ip = text("NO_IP");
    held->no_worm = text("NO_WORM");
    held->spider = text("SPIDER");
    held->corrupt_date_time = text("CORRUPT_DATE_TIME");
    held->plain = true;
    for (const std::string* fixed : {&held->no_search_engine, &held->no_search_phrase, &held->no_file_type,
                                     &held->no_spider, &held->no_ip, &held->no_worm, &held->spider,
                                     &held->corrupt_date_time})
        if (fixed->find('%') != std::string::npos) held->plain = false;
}

derived_field_texts& texts(thread_struct* t) {
    auto& held = logproc_thread(t).derived_texts;
    if (!held) read_derived_field_texts(t);
    return *held;
}

int32_t role_field(thread_struct* t, int r) { return t->globals->field_type_codes[r]; }

// The post-processed value of the field that derived field n is computed from. It is the
// entry's own text (NUL-terminated, so data() serves as a C text), valid until the entry next
// stores a field: each rule reads it before it stores its result. Some nine calls a line: inlined.
[[gnu::always_inline]] inline std::string_view source_value(thread_struct* t, log_entry& entry, int32_t n) {
    // The thread's map of the layout (the entry asked for it before it ran the rule); a field
    // added since, by name alone, is read from its record.
    const std::vector<int32_t>& sources = logproc_thread(t).first_sources;
    int32_t source = -1;
    if (static_cast<size_t>(n) < sources.size()) {
        source = sources[static_cast<size_t>(n)];
    } else if (const log_field_info* field = log_field_at(t, n)) {
        source = field->first_source_field;
    }
    if (source < 0) return "";
    return entry.get_log_field_text(t, source);
}

}  // namespace

namespace {

// Tells a stored derived value on the parsing output.
[[gnu::cold, gnu::noinline]] void tell_derived_value(thread_struct* t, int32_t n, std::string_view value) {
    const log_field_info* field = log_field_at(t, n);
    set_language_variable(t, "PARAM1", field ? field->name.text() : "");
    set_language_variable(t, "PARAM2", std::string(value).c_str());
    debug_output(t, OUTPUT_PARSING, expand_markup(t, "{MSG_FOUND_FIELD}"));
}

// store_derived_value within the rules: about ten values a line, each a copy of a few bytes
// that costs less than a call.
[[gnu::always_inline]] inline void store_value(thread_struct* t, log_entry& entry, int32_t n, std::string_view value,
                                               bool plain = false) {
    if (n < 0) return;
    entry.store_log_field_text(t, n, value, plain);
    if (entry.parsing_output && !t->error_flag) tell_derived_value(t, n, value);
}

}  // namespace

void store_derived_value(thread_struct* t, log_entry& entry, int32_t n, std::string_view value, bool plain) {
    store_value(t, entry, n, value, plain);
}

namespace {

[[gnu::noinline]] void derive_hour_of_day(thread_struct* t, log_entry& entry, int32_t n) {
    const std::string_view value = source_value(t, entry, n);
    RETURN_IF_ERROR(t);
    const bool digits = value.size() > 13 && value[12] >= '0' && value[12] <= '9' && value[13] >= '0' &&
                        value[13] <= '9';
    const int hour = digits ? (value[12] - '0') * 10 + (value[13] - '0') : -1;
    if (hour < 0 || hour > 23) {
        store_value(t, entry, n, texts(t).corrupt_date_time, texts(t).plain);
        return;
    }
    derived_field_texts& held = texts(t);
    std::string& label = held.hours[hour];
    if (label.empty()) {
        label = std::string(hour_label(t, hour).view()) + " - " + std::string(hour_label(t, hour + 1).view());
        held.hour_plain[hour] = label.find('%') == std::string::npos;
    }
    store_value(t, entry, n, label, held.hour_plain[hour]);
}

void date_parts(thread_struct* t, log_entry& entry, int32_t n, int& year, int& month, int& day) {
    const std::string_view value = source_value(t, entry, n);
    RETURN_IF_ERROR(t);
    derived_field_texts& held = texts(t);
    constexpr size_t size = derived_field_texts::day_part_size;
    // The year, month and day are read from the day part alone once the text is that long.
    const bool whole_day = value.size() >= size;
    if (whole_day && std::memcmp(value.data(), held.last_day_part, size) == 0) {
        year = held.last_year, month = held.last_month, day = held.last_day;
        return;
    }
    int hour = 0, minute = 0, second = 0;
    parse_date_time_string(t, value.data(), year, month, day, hour, minute, second);
    if (!whole_day) return;
    std::memcpy(held.last_day_part, value.data(), size);
    held.last_year = year, held.last_month = month, held.last_day = day;
}

[[gnu::noinline]] void derive_day_of_week(thread_struct* t, log_entry& entry, int32_t n) {
    int year = 0, month = 0, day = 0;
    date_parts(t, entry, n, year, month, day);
    RETURN_IF_ERROR(t);
    // Lines come in time order: most have the day of the line before.
    derived_field_texts& held = texts(t);
    if (year != held.weekday_year || month != held.weekday_month || day != held.weekday_day) {
        held.weekday.assign(weekday_name_of_date(t, day, month, year).view());
        RETURN_IF_ERROR(t);
        held.weekday_plain = held.weekday.find('%') == std::string::npos;
        held.weekday_year = year, held.weekday_month = month, held.weekday_day = day;
    }
    store_value(t, entry, n, held.weekday, held.weekday_plain);
}

// Days since 1 January of the civil date (no time zone can move it to another day).
int day_of_year(int year, int month, int day) {
    static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12) month = 1;
    return before[month - 1] + (leap && month > 2 ? 1 : 0) + day - 1;
}

[[gnu::noinline]] void derive_day_and_week_of_year(thread_struct* t, log_entry& entry, int32_t n, bool week) {
    int year = 0, month = 0, day = 0;
    date_parts(t, entry, n, year, month, day);
    RETURN_IF_ERROR(t);
    const int d = day_of_year(year, month, day);
    store_value(t, entry, n, std::to_string(week ? d / 7 : d));
}

// The task's country database, written out from the built-in copy when the file is missing.
GeoIP* country_database(thread_struct* t) {
    logproc_state& task = logproc_task(t);
    if (task.country_database_open.load(std::memory_order_acquire))
        return static_cast<GeoIP*>(task.country_database.get());
    std::lock_guard<std::mutex> hold(task.country_lock);
    auto& held = task.country_database;
    if (held) return static_cast<GeoIP*>(held.get());
    const sstring path = get_vorivirezirevav_dir() + "GeoIP.dat";
    if (!file_exists(t, path.text())) {
        const size_t size = static_cast<size_t>(vantrel_country_database_end - vantrel_country_database);
        if (!replace_file_atomically(t, path.text(), vantrel_country_database, size)) {
            clear_error(t);
            RAISE(t, "{ERROR_WRITE_FILE}", path);
            return nullptr;
        }
    }
    // Read whole, not mapped: libgeoip frees a failed mapping as if it were a block of its heap (a
    // crash once the address space is used up), while a failed read is a null it returns.
    errno = 0;
    GeoIP* opened = GeoIP_open(path.text(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
    if (!opened) {
        if (errno == ENOMEM)
            raise_out_of_memory(t, "reading the country database");
        else
            RAISE(t, "{ERROR_OPEN_GEOIP}", path);
        return nullptr;
    }
    // Numbers past the names the library knows are left out of the network map.
    const size_t numbers = std::min<size_t>(GeoIP_num_countries(), UINT8_MAX);
    task.country_names.assign(numbers, {});
    task.country_names_plain.assign(numbers, 0);
    for (size_t id = 1; id < numbers; ++id)
        if (const char* name = GeoIP_country_name_by_id(opened, static_cast<int>(id))) {
            task.country_names[id] = name;
            task.country_names_plain[id] = std::strchr(name, '%') == nullptr;
        }
    task.country_networks.reset(new std::atomic<uint8_t>[65536]());
    held.reset(opened);
    task.country_database_open.store(true, std::memory_order_release);
    return opened;
}

// The address of an IPv4 text written the plain way: four numbers of 0 to 255 without leading
// zeros, as the resolver reads them. 0 for any other text, and for 0.0.0.0 and
// 255.255.255.255, which the resolver treats apart. The text is the first size bytes.
uint32_t padded_ipv4_address(const short_text& text, size_t size) {
    const char* at = text.bytes;
    const char* const end = at + size;
    // The digit at `at` (more than 9: none).
    const auto digit = [&at] { return static_cast<uint32_t>(static_cast<unsigned char>(*at) - '0'); };
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*at != '.') return 0;
            ++at;
        }
        uint32_t number = digit();
        if (number > 9) return 0;
        ++at;
        if (const uint32_t second = digit(); second <= 9) {
            if (number == 0) return 0;  // a leading zero
            number = number * 10 + second;
            ++at;
            if (const uint32_t third = digit(); third <= 9) {
                number = number * 10 + third;
                ++at;
                if (number > 255) return 0;
            }
        }
        address = address << 8 | number;
    }
    return at == end && address != UINT32_MAX ? address : 0;
}

// The same of any text.
uint32_t plain_ipv4_address(std::string_view text) {
    short_text padded;
    return padded.assign(text) ? padded_ipv4_address(padded, text.size()) : 0;
}

// The name of a country number of the database; empty for none.
std::string_view country_name(GeoIP* database, const logproc_state& task, int id) {
    if (id > 0 && static_cast<size_t>(id) < task.country_names.size())
        return task.country_names[static_cast<size_t>(id)];
    if (id > 0)
        if (const char* found = GeoIP_country_name_by_id(database, id)) return found;
    return {};
}

// Whether the text stored for a country number and its name holds no '%': "N/A" for none, a
// name of the table as noted when it was read (another is searched when post-processed).
bool country_text_plain(const logproc_state& task, int id, std::string_view name) {
    if (!name.data()) return true;
    return id > 0 && static_cast<size_t>(id) < task.country_names_plain.size() &&
           task.country_names_plain[static_cast<size_t>(id)] != 0;
}

// The address the line's prefetch read from this same host text (0: another text, or none
// that is a plain address). A plain address is a numeric one: the host rules need not read
// the text again.
uint32_t prefetched_address(thread_struct* t, std::string_view host) {
    const remembered_countries* prefetched = logproc_thread(t).countries.get();
    if (!prefetched || host.size() != prefetched->prefetched_length) return 0;
    // The length is one the prefetch kept: the text fits.
    short_text padded;
    padded.assign(host);
    return padded.same_as(prefetched->prefetched_text) ? prefetched->prefetched_address : 0;
}

[[gnu::noinline]] void derive_country(thread_struct* t, log_entry& entry, int32_t n) {
    const std::string_view host = source_value(t, entry, n);
    RETURN_IF_ERROR(t);
    const uint32_t prefetched = prefetched_address(t, host);
    if (prefetched == 0 && (!is_numeric_ip(host.data()) || host.empty())) {
        store_value(t, entry, n, texts(t).no_ip, texts(t).plain);
        return;
    }
    GeoIP* database = country_database(t);
    RETURN_IF_ERROR(t);
    const logproc_state& task = logproc_task(t);
    // Every address goes to the database's tree by its number: libgeoip's lookup by text asks the
    // resolver with a buffer it allocates on every call and never checks (a crash, not an error,
    // once memory runs out), and would send a text ending in a dot to the name servers.
    const uint32_t address = prefetched != 0 ? prefetched : plain_ipv4_address(host);
    if (address != 0) {
        // Relaxed: a network's number never changes once noted, and a miss only costs a lookup.
        const uint8_t known = task.country_networks[address >> 16].load(std::memory_order_relaxed);
        if (known) {
            const std::string_view name = task.country_names[known - 1u];
            store_value(t, entry, n, name.data() ? name : "N/A", country_text_plain(task, known - 1, name));
            return;
        }
    }
    GeoIPLookup lookup{};  // this lookup's own result record (the handle is shared)
    if (address == 0) {
        // Read as the resolver reads it (0.0.0.0 has no country).
        uint32_t number = 0;
        const bool read = resolver_ipv4_number(host.data(), number) && number != 0;
        const int id = read ? GeoIP_id_by_ipnum_gl(database, number, &lookup) : 0;
        const std::string_view name = country_name(database, task, id);
        store_value(t, entry, n, name.data() ? name : "N/A", country_text_plain(task, id, name));
        return;
    }
    auto& countries = logproc_thread(t).countries;
    if (!countries) countries.reset(new remembered_countries);
    uint32_t& slot = countries->slots[remembered_countries::slot_of(address)];
    int id = 0;
    if ((slot & ~uint32_t{0xff}) == remembered_countries::entry(address, 0)) {
        id = static_cast<int>(slot & 0xff);
    } else {
        // The library's own name lookup by address is this number's name (none for 0).
        id = GeoIP_id_by_ipnum_gl(database, address, &lookup);
        const bool whole_network = lookup.netmask > 0 && lookup.netmask <= 16;
        if (whole_network && id >= 0 && static_cast<size_t>(id) < task.country_names.size())
            task.country_networks[address >> 16].store(static_cast<uint8_t>(id + 1), std::memory_order_relaxed);
        // A number past a byte (none in a country database) is looked up each time.
        if (id >= 0 && id <= 0xff) slot = remembered_countries::entry(address, id);
    }
    const std::string_view name = country_name(database, task, id);
    store_value(t, entry, n, name.data() ? name : "N/A", country_text_plain(task, id, name));
}

[[gnu::noinline]] void derive_domain_description(thread_struct* t, log_entry& entry, int32_t n) {
    const std::string_view host = source_value(t, entry, n);
    RETURN_IF_ERROR(t);
    // A dotted IP number (most hosts of a log) is described by the run's one text: taken as it
    // stands, not copied out for every line.
    if (prefetched_address(t, host) != 0 || (std::strchr(host.data(), '.') && is_numeric_ip(host.data()))) {
        store_value(t, entry, n, sources_task(t).ip_address_text.view());
        return;
    }
    const char* name = domain_country_name(t, host.data(), true, true);
    RETURN_IF_ERROR(t);
    store_value(t, entry, n, name ? name : "unknown");
}

// Where the text's first "://" starts (npos: nowhere). The library finds each ':' and the two
// bytes after it are compared here: the general search measures its pattern on every call.
size_t scheme_mark(std::string_view text) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* at = begin; at < end;) {
        const char* colon = static_cast<const char*>(std::memchr(at, ':', static_cast<size_t>(end - at)));
        if (!colon) break;
        if (end - colon >= 3 && colon[1] == '/' && colon[2] == '/') return static_cast<size_t>(colon - begin);
        at = colon + 1;
    }
    return std::string_view::npos;
}

[[gnu::noinline]] void derive_referrer_description(thread_struct* t, log_entry& entry, int32_t n) {
    const std::string_view referrer = source_value(t, entry, n);
    RETURN_IF_ERROR(t);
    // The host of a "scheme://host/..." referrer, read as referrer_domain reads it (a text
    // opening with '(' may be the no-referrer text, which it answers apart). A value holds no
    // NUL: its view is its C text.
    const std::string_view text = referrer;
    const size_t scheme = text.empty() || text[0] == '(' ? std::string_view::npos : scheme_mark(text);
    // The host runs from after the "://" (inside the text) to the next '/'.
    const char* const host_begin = scheme == std::string_view::npos ? nullptr : text.data() + scheme + 3;
    const char* const slash =
        host_begin ? static_cast<const char*>(std::memchr(host_begin, '/', text.size() - scheme - 3)) : nullptr;
    text_memo<std::string, 64>::place* place = nullptr;
    if (slash) {
        const std::string_view host(host_begin, static_cast<size_t>(slash - host_begin));
        auto& memo = logproc_thread(t).referrer_hosts;
        if (memo.found.empty()) memo.found.resize(memo.places);
        place = &memo.found[ends_hash(host) & (memo.places - 1)];
        if (place->used && equal_bytes(place->text, host)) {
            store_value(t, entry, n, place->answer);
            return;
        }
        place->used = false;
        place->text.assign(host);
    } else {
        // A text that names no host ("-", the no-referrer text) is described by the text alone,
        // and most such lines repeat the text of the one before.
        place = &logproc_thread(t).referrer_without_host;
        if (place->used && equal_bytes(place->text, text)) {
            store_value(t, entry, n, place->answer);
            return;
        }
        place->used = false;
        place->text.assign(text);
    }
    const char* name = referrer_domain(t, referrer.data());
    RETURN_IF_ERROR(t);
    const std::string_view description = name && *name ? name : "Unknown";
    if (place) {
        place->answer.assign(description);
        place->used = true;
    }
    store_value(t, entry, n, description);
}

[[gnu::noinline]] void derive_search_engine_and_phrase(thread_struct* t, log_entry& entry, int32_t n) {
    const std::string_view referrer = source_value(t, entry, n);
    RETURN_IF_ERROR(t);
    std::string_view engine, phrase;
    const bool found = find_search_engine(t, referrer.data(), engine, phrase);
    RETURN_IF_ERROR(t);
    const int32_t phrase_field = role_field(t, role::search_phrase);
    if (phrase_field >= 0) {
        const std::string_view text =
            found ? std::string_view(normalise_search_phrase(t, phrase.data())) : std::string_view(texts(t).no_search_phrase);
        RETURN_IF_ERROR(t);
        store_value(t, entry, phrase_field, text, !found && texts(t).plain);
        RETURN_IF_ERROR(t);
    }
    const int32_t engine_field = role_field(t, role::search_engine);
    if (engine_field >= 0)
        store_value(t, entry, engine_field, found ? engine : std::string_view(texts(t).no_search_engine),
                            !found && texts(t).plain);
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[gnu::noinline]] void derive_file_type(thread_struct* t, log_entry& entry, int32_t n) {
    const std::string_view page = source_value(t, entry, n);
    RETURN_IF_ERROR(t);
    const size_t query = page.find('?');
    const std::ptrdiff_t e = static_cast<std::ptrdiff_t>(query == std::string_view::npos ? page.size() : query) - 1;
    bool dot = false, letter = false;
    std::ptrdiff_t at = e;
    if (e > 0) {
        for (; at > 0 && at > e - 7; --at) {
            const char c = page[static_cast<size_t>(at)];
            if (c == '.') {
                dot = true;
                break;
            }
            if (is_letter(c)) letter = true;
            else if (!is_digit(c)) break;
        }
    }
    if (!dot || !letter) {
        store_value(t, entry, n, texts(t).no_file_type, texts(t).plain);
        return;
    }
    // Letters and digits only, six at most (the loop above stopped at anything else): made upper
    // case in place here, not in a string. The extension lies inside the page (at < e < its
    // length): no bounds check needed.
    char upper[8];
    const size_t length = static_cast<size_t>(e - at);
    for (size_t i = 0; i < length; ++i) upper[i] = ascii_upper(page[static_cast<size_t>(at) + 1 + i]);
    store_value(t, entry, n, std::string_view(upper, length), true);
}

[[gnu::noinline]] void derive_spider(thread_struct* t, log_entry& entry, int32_t n) {
    const std::string_view agent = source_value(t, entry, n);
    RETURN_IF_ERROR(t);
    auto& agents = logproc_thread(t).agents;
    if (!agents) agents.reset(new remembered_agents);
    remembered_agents::answer& known = agents->of(agent);
    // The table first: reading it moves the count of readings.
    load_spiders(t);
    RETURN_IF_ERROR(t);
    const uint32_t reading = logproc_task(t).table_reads.load(std::memory_order_acquire);
    if (known.spider_reading != reading) {
        // Measured once: every line of the agent stores the name.
        const char* found = find_spider(t, agent);
        RETURN_IF_ERROR(t);
        known.spider = found ? std::string_view(found) : std::string_view();
        known.spider_plain = known.spider.find('%') == std::string_view::npos;
        known.spider_reading = reading;
    }
    const bool spider = known.spider.data() != nullptr;
    if (spider) entry.is_spider = true;
    store_value(t, entry, n, spider ? known.spider : std::string_view(texts(t).no_spider),
                        spider ? known.spider_plain : texts(t).plain);
}

[[gnu::noinline]] void derive_worm(thread_struct* t, log_entry& entry, int32_t n) {
    if (entry.worm_found) {
        // A page rewritten after the worm was found keeps the worm.
        entry.fields[n].set = true;
        return;
    }
    const std::string_view page = source_value(t, entry, n);
    RETURN_IF_ERROR(t);
    const char* name = find_worm(t, page);
    RETURN_IF_ERROR(t);
    if (name) entry.worm_found = true;
    store_value(t, entry, n, name ? std::string_view(name) : std::string_view(texts(t).no_worm),
                        !name && texts(t).plain);
}

[[gnu::noinline]] void derive_size_range(thread_struct* t, log_entry& entry, int32_t n) {
    const std::string_view text = source_value(t, entry, n);
    RETURN_IF_ERROR(t);
    // 64 bits, saturating: sizes of 4 GiB and more are common and must not wrap.
    uint64_t size = 0;
    for (char c : text) {
        if (!is_digit(c)) {
            size = 0;
            break;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        size = size > (UINT64_MAX - digit) / 10 ? UINT64_MAX : size * 10 + digit;
    }
    static const struct {
        uint64_t below;
        const char* label;
    } ranges[] = {{10, "0 - 10 bytes"},        {100, "10 bytes - 100 bytes"}, {1024, "100 bytes - 1k"},
                  {10240, "1k - 10k"},         {102400, "10k - 100k"},       {1048576, "100k - 1M"},
                  {10485760, "1M - 10M"},      {104857600, "10M - 100M"},    {1073741824, "100M - 1G"}};
    const char* label = "more than 1G";
    for (const auto& range : ranges)
        if (size < range.below) {
            label = range.label;
            break;
        }
    store_value(t, entry, n, label, true);
}

}  // namespace

void prefetch_country(thread_struct* t, std::string_view host) {
    const logproc_state& task = logproc_task(t);
    // Before the first lookup there is no map yet.
    if (!task.country_database_open.load(std::memory_order_acquire)) return;
    short_text padded;
    const bool fits = padded.assign(host);
    const uint32_t address = fits ? padded_ipv4_address(padded, host.size()) : 0;
    remembered_countries* countries = logproc_thread(t).countries.get();
    if (countries) {
        // Kept with its NULs: the rules compare the whole 16 bytes.
        static_assert(sizeof countries->prefetched_text == short_text::size);
        std::memcpy(countries->prefetched_text, padded.bytes, short_text::size);
        countries->prefetched_length = fits ? host.size() : 0;
        countries->prefetched_address = address;
    }
    if (address == 0) return;
    __builtin_prefetch(&task.country_networks[address >> 16]);
    if (countries) __builtin_prefetch(&countries->slots[remembered_countries::slot_of(address)]);
}

void close_country_database(thread_struct* t) {
    logproc_state& task = logproc_task(t);
    std::lock_guard<std::mutex> hold(task.country_lock);
    task.country_database_open.store(false, std::memory_order_release);
    task.country_database.reset();
    task.country_networks.reset();
    task.country_names.clear();
    task.country_names_plain.clear();
}

agent_summary derive_web_browser_and_os(thread_struct* t, std::string& text) {
    agent_summary s;
    for (char& c : text)
        if (c == '+') c = ' ';
    // Today's browsers and systems first: the rules below name them by what they send for old
    // servers' sake ("Mozilla/5.0", "Windows NT 10.0").
    std::string browser, version;
    const bool modern_browser = find_agent_browser(t, text, browser, version);
    RETURN_IF_ERROR(t, s);
    const char* modern_system = find_agent_system(t, text);
    RETURN_IF_ERROR(t, s);
    size_t length = std::string::npos;
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        length = slash;
    } else if (text.starts_with("SiteSweeper ") || text.starts_with("Cold Fusion ")) {
        length = 11;
    } else if (text.starts_with("Scanner ")) {
        length = 7;
    } else if (text.starts_with("Java ")) {
        length = 4;
    } else if (text.starts_with("Java")) {
        text.insert(4, " ");
        length = 4;
    }
    if (length != std::string::npos) {
        s.browser = text.substr(0, length);
        if (s.browser == "Mozilla") s.browser = "Netscape Navigator";
        const std::string_view run = agent_version_run(text, length + 1);
        if (!run.empty()) s.version = std::string(run);

        const size_t open = text.find('(');
        bool compatible = false;  // "Mozilla/x (compatible; Name/version; ...)" names its browser
        if (open != std::string::npos) {
            size_t close = text.find(')', open);
            if (close == std::string::npos) close = text.size();
            for (size_t a = open; a < close;) {
                size_t h = text.find(';', a);
                if (h == std::string::npos) h = close;
                const std::string token = text.substr(a + 1, h > a + 1 ? h - a - 1 : 0);
                a = h + 1;
                if (token.starts_with("MSIE")) {
                    s.browser = "Internet Explorer";
                    s.version = token.size() > 5 ? token.substr(5) : std::string();
                }
                if (token.starts_with("AOL ")) {
                    s.browser = "America Online";
                    s.version = token.substr(4);
                    continue;
                }
                if (token == "compatible") {
                    compatible = true;
                    continue;
                }
                const size_t name_end = token.find('/');
                if (compatible && s.browser == "Netscape Navigator" && name_end != std::string::npos && name_end > 0 &&
                    token.find(' ') == std::string::npos) {
                    s.browser = token.substr(0, name_end);
                    s.version = token.substr(name_end + 1);
                    continue;
                }
                static const struct {
                    const char* text;
                    bool whole;
                    const char* os;  // null: the token itself
                } systems[] = {
                    {"Windows 95", true, "Windows 95"},    {"Win95", true, "Windows 95"},
                    {"Windows 98", true, "Windows 98"},    {"Win98", true, "Windows 98"},
                    {"Win 9x 4.90", true, "Windows ME"},   {"Windows NT 5.1", true, "Windows XP"},
                    {"Windows NT 5.0", true, "Windows 2000"}, {"Windows NT 5.2", true, "Windows Server 2003"},
                    {"Windows NT", true, "Windows NT"},
                    {"WinNT", true, "Windows NT"},         {"Win", false, nullptr},
                    {"Macintosh", true, "Macintosh"},      {"PPC", true, "Power Macintosh"},
                    {"Mac_PowerPC", true, "Power Macintosh"}, {"Mac_PPC", true, "Power Macintosh"},
                    {"Power Macintosh", true, "Power Macintosh"}, {"68K", true, "Macintosh/68K"},
                    {"Mac_68000", true, "Macintosh/68K"},  {"Mac_68K", true, "Macintosh/68K"},
                    {"I", true, ""},                       {"AOL", false, ""},
                    {"SunOS", false, "SunOS"},             {"OSF", false, "Digital UNIX"},
                    {"AIX", false, "AIX"},                 {"Linux", false, "Linux"},
                    {"FreeBSD", false, "FreeBSD"},         {"OpenBSD", false, "OpenBSD"},
                    {"NetBSD", false, "NetBSD"},           {"IRIX", false, "IRIX"},
                    {"BeOS", false, "BeOS"},               {"AmigaOS", false, "AmigaOS"},
                    {"OS/2", false, "OS/2"},               {"HP-UX", false, "HP/UX"},
                    {"RISC OS", false, "RISC OS"},         {"OpenVMS", false, "OpenVMS"},
                    {"Unix", false, "Other Unix"},
                };
                for (const auto& row : systems) {
                    if (row.whole ? token != row.text : !token.starts_with(row.text)) continue;
                    if (std::strcmp(row.text, "AOL") == 0) s.browser = "America Online";
                    else if (!row.os) s.os = token;
                    else if (*row.os) s.os = row.os;
                    break;
                }
            }
        }
        // Compatible with Mozilla, but naming no browser of its own: not Netscape's.
        if (compatible && s.browser == "Netscape Navigator") s.browser = s.version = "unknown";
    }
    if (modern_browser) {
        s.browser = browser;
        s.version = version;
    }
    if (modern_system) s.os = modern_system;
    if (s.os == "unknown/spider") {
        if (text.find("WebTV") != std::string::npos) s.os = "WebTV";
        else if (text == "-") s.os = "unspecified";
    }
    if (s.browser == "unknown") {
        if (text.find("Microsoft URL Control") != std::string::npos) s.browser = "Microsoft URL Control";
        if (text.find("CheckUrl") != std::string::npos) s.browser = "CheckUrl";
        if (text == "-") s.browser = "unspecified";
    }
    s.summary = s.browser;
    if (s.version != "unknown") s.summary += " " + s.version;
    if (s.os != "unknown/spider") s.summary += " (" + s.os + ")";
    if (s.summary == "unknown") s.summary = text;
    return s;
}

namespace {

[[gnu::noinline]] void derive_browser_and_os_fields(thread_struct* t, log_entry& entry) {
    const int32_t spider = role_field(t, role::spider);
    if (spider >= 0) {
        entry.ensure_log_field_value(t, spider);
        RETURN_IF_ERROR(t);
    }
    const int32_t agent = role_field(t, role::agent);
    // The agent's text stays in the entry until the summary replaces it below.
    std::string_view text;
    if (agent >= 0) {
        text = entry.get_log_field_text(t, agent);
        RETURN_IF_ERROR(t);
    }
    auto& agents = logproc_thread(t).agents;
    if (!agents) agents.reset(new remembered_agents);
    remembered_agents::answer* known = &agents->of(text);
    if (!known->summarized) {
        std::string rewritten(text);
        agent_summary summary = derive_web_browser_and_os(t, rewritten);
        RETURN_IF_ERROR(t);
        known->browser_and_version = summary.browser + "/" + summary.version;
        known->summary = std::move(summary);
        const auto plain = [](const std::string& text) { return text.find('%') == std::string::npos; };
        known->os_plain = plain(known->summary.os);
        known->browser_plain = plain(known->browser_and_version);
        known->summary_plain = plain(known->summary.summary);
        known->summarized = true;
    }
    const agent_summary& s = known->summary;
    const int32_t os = role_field(t, role::operating_system);
    if (os >= 0) entry.store_log_field_text(t, os, s.os, known->os_plain);
    RETURN_IF_ERROR(t);
    const int32_t browser = role_field(t, role::web_browser);
    if (browser >= 0) {
        if (entry.is_spider) entry.store_log_field_text(t, browser, texts(t).spider, texts(t).plain);
        else entry.store_log_field_text(t, browser, known->browser_and_version, known->browser_plain);
    }
    RETURN_IF_ERROR(t);
    if (agent >= 0) entry.store_log_field_text(t, agent, s.summary, known->summary_plain);
    RETURN_IF_ERROR(t);
}

}  // namespace

// Every rule stays out of line (noinline) and is this switch's last step: the switch jumps to
// the rule and keeps no frame, and so does the extraction of a field that jumps here (some ten
// rules a line). An error is on the context when the rule returns.
[[gnu::noinline]] void derive_log_field(thread_struct* t, log_entry& entry, int32_t n, int r) {
    switch (r) {
    case role::hour_of_day: derive_hour_of_day(t, entry, n); break;
    case role::day_of_week: derive_day_of_week(t, entry, n); break;
    case role::day_of_year: derive_day_and_week_of_year(t, entry, n, false); break;
    case role::week_of_year: derive_day_and_week_of_year(t, entry, n, true); break;
    case role::country: derive_country(t, entry, n); break;
    case role::search_phrase:
    case role::search_engine: derive_search_engine_and_phrase(t, entry, n); break;
    case role::file_type: derive_file_type(t, entry, n); break;
    case role::screen_dimensions:
    case role::screen_depth: derive_screen_info(t, entry); break;
    case role::worm: derive_worm(t, entry, n); break;
    case role::web_browser:
    case role::operating_system: derive_browser_and_os_fields(t, entry); break;
    case role::spider: derive_spider(t, entry, n); break;
    case role::size_range: derive_size_range(t, entry, n); break;
    case role::domain_description: derive_domain_description(t, entry, n); break;
    case role::referrer_description: derive_referrer_description(t, entry, n); break;
    default: RAISE(t, "{ERROR_INTERNAL_MISC}", "derive_log_field: no rule for this field"); break;
    }
}
