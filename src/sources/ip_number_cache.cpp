// The IP-number cache: hash slots, the name pool, and the binary cache file.
#include "sources/ip_number_cache.h"

#include <cstring>
#include <mutex>
#include <string>

#include "config/config_struct.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/smalloc.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "sources/nslookup.h"
#include "sources/sources_state.h"

namespace {

// Maps 32-bit IP numbers to host names through a hash table of slots, each holding a number and an
// offset into one pool of NUL-terminated names. lookup reads under the shared lock and returns a
// copy; create, add and load change the table and pool under the exclusive lock. save writes both
// parts to a file that load checks in full before replacing the cache. The free functions at the
// end work on the task's single cache, which task_ip_cache makes on first use. Number 0 marks an
// empty slot and so cannot be looked up.
constexpr uint32_t initial_slot_count = 1000;
constexpr uint32_t initial_pool_capacity = 10000;
constexpr uint8_t cache_file_version = 1;

// Writes the low byte first whatever the machine's byte order: 1000 becomes the bytes e8 03 00 00.
void put_u32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}
uint32_t get_u32(const char* bytes) {
    uint32_t value = 0;
    // The cast to uint8_t keeps bytes above 0x7f from being sign-extended into the higher bits.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[i]);
    return value;
}

void detail(thread_struct* t, const std::string& text) { dns_output(t, OUTPUT_DNS_DETAIL, text); }

}  // namespace

uint32_t parse_ip_number(const char* text) {
    if (!text) return 0;
    uint32_t number = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        uint32_t value = 0;
        if (p) {
            while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint32_t>(*p++ - '0');
            // Searching for the dot skips anything left after the digits. Once no dot is found, p
            // stays null and the remaining parts are 0.
            p = std::strchr(p, '.');
            if (p) ++p;
        }
        number = (number << 8) | (value & 0xff);
    }
    return number;
}

ip_number_cache::~ip_number_cache() { release(); }

// Takes no lock itself: create and load call it while holding lock_ exclusively, and locking again
// would deadlock.
void ip_number_cache::release() {
    if (table_) SFREE(table_);
    if (pool_) SFREE(pool_);
    table_ = nullptr;
    pool_ = nullptr;
    slot_count_ = pool_capacity_ = pool_used_ = 0;
}

bool ip_number_cache::create(thread_struct* t) {
    std::unique_lock hold(lock_);
    char* pool = static_cast<char*>(SMALLOC(t, initial_pool_capacity, "initializing IP cache hostnames pool"));
    RETURN_IF_ERROR(t, false);
    slot* table = static_cast<slot*>(SMALLOC(t, sizeof(slot) * initial_slot_count, "initializing IP cache hash table"));
    if (t->error_flag) {
        SFREE(pool);
        TRACE_ERROR(t);
        return false;
    }
    // The old contents go only after both allocations have succeeded, so a failed create leaves
    // the cache as it was.
    release();
    // Zero bytes make each slot empty, since ip 0 is the empty mark.
    std::memset(table, 0, sizeof(slot) * initial_slot_count);
    pool_ = pool;
    pool_capacity_ = initial_pool_capacity;
    table_ = table;
    slot_count_ = initial_slot_count;
    modified_ = true;
    return true;
}

// Returns the slot holding n, or else the first empty one met, stepping on by one and wrapping at
// the end. A full table without n gives slot_count_, so callers must test the result against it.
// Stopping at an empty slot is right because no method removes single entries. Number 10 in 1000
// slots starts at 4*100+10 = 410.
uint32_t ip_number_cache::find_slot(uint32_t n) const {
    if (slot_count_ == 0) return 0;
    const uint32_t start = (4u * n * n + n) % slot_count_;
    uint32_t i = start;
    do {
        if (table_[i].ip == n || table_[i].ip == 0) return i;
        i = i + 1 == slot_count_ ? 0 : i + 1;
    } while (i != start);
    return slot_count_;
}

// Runs under the exclusive lock taken by add. The factor is at least 2, so 1000 slots become 2000
// or more, and the 64-bit product is checked before it is narrowed.
bool ip_number_cache::grow_table(thread_struct* t) {
    const int32_t factor = t->config->hash_table_expansion_factor;
    const uint64_t wanted = static_cast<uint64_t>(slot_count_) * static_cast<uint64_t>(factor >= 2 ? factor : 2);
    if (wanted > UINT32_MAX / sizeof(slot)) {
        RAISE(t, "{ERROR_OUT_OF_MEMORY2}", std::to_string(wanted * sizeof(slot)), "expanding IP cache hash table");
        return false;
    }
    const uint32_t count = static_cast<uint32_t>(wanted);
    slot* table = static_cast<slot*>(SMALLOC(t, sizeof(slot) * count, "expanding IP cache hash table"));
    RETURN_IF_ERROR(t, false);
    std::memset(table, 0, sizeof(slot) * count);
    slot* old = table_;
    const uint32_t old_count = slot_count_;
    table_ = table;
    slot_count_ = count;
    // Each entry is placed anew because its start depends on the slot count: number 20 hashes to
    // 1620, which is slot 620 of 1000 but slot 1620 of 2000. The new table and count must already
    // be in place, as find_slot uses them.
    for (uint32_t i = 0; i < old_count; ++i)
        if (old[i].ip != 0) table_[find_slot(old[i].ip)] = old[i];
    SFREE(old);
    return true;
}

// nullptr means the number is not cached, while "" is a cached entry with an empty name. The name
// is copied under the lock, because an add may free the pool as soon as the lock is released.
const char* ip_number_cache::lookup(thread_struct* t, uint32_t n) {
    if (n == 0) return nullptr;
    std::shared_lock hold(lock_);
    const uint32_t i = find_slot(n);
    if (i >= slot_count_ || table_[i].ip != n || table_[i].offset >= pool_used_) return nullptr;
    return temp_copy(t, pool_ + table_[i].offset);
}

// A number already present keeps its slot and gets a new offset; its earlier name stays in the
// pool unreferenced.
bool ip_number_cache::add(thread_struct* t, uint32_t n, std::string_view name) {
    detail(t, "Acquiring IP cache lock...");
    std::unique_lock hold(lock_);
    detail(t, "Acquired IP cache lock...");
    detail(t, "Looking up cache slot for ip " + std::to_string(n));
    uint32_t i = find_slot(n);
    while (i >= slot_count_) {
        grow_table(t);
        RETURN_IF_ERROR(t, false);
        // The slot has to be searched again, since growing changes the positions. The table grows
        // only when it is full and lacks n.
        i = find_slot(n);
    }
    const size_t length = name.size();
    detail(t, "Adding hostname of length " + std::to_string(length) + " to pool");
    // Keeping the needed size below half the 32-bit range ensures that the doubling below cannot
    // overflow.
    if (static_cast<uint64_t>(pool_used_) + length + 1 >= UINT32_MAX / 2) {
        RAISE(t, "{ERROR_OUT_OF_MEMORY2}", std::to_string(pool_used_ + length + 1), "expanding IP cache hostnames pool");
        return false;
    }
    while (static_cast<uint64_t>(pool_used_) + length + 1 >= pool_capacity_) {
        detail(t, "Expanding cache pool (size=" + std::to_string(pool_capacity_) + ")");
        // 10000 grows to 20001. The added 1 lets a pool of capacity 0, as loaded from a file
        // without names, grow at all.
        const uint32_t capacity = pool_capacity_ * 2 + 1;
        char* pool = static_cast<char*>(SMALLOC(t, capacity, "expanding IP cache hostnames pool"));
        RETURN_IF_ERROR(t, false);
        // Slots hold offsets rather than pointers, so they stay valid when the pool moves.
        if (pool_used_) std::memcpy(pool, pool_, pool_used_);
        if (pool_) SFREE(pool_);
        pool_ = pool;
        pool_capacity_ = capacity;
    }
    detail(t, "Setting cache slot for ip " + std::to_string(n));
    // The slot is written only after all allocations, so a failed add leaves no number without a
    // name.
    table_[i].ip = n;
    table_[i].offset = pool_used_;
    detail(t, "Adding hostname to cache pool " + std::string(name));
    std::memcpy(pool_ + pool_used_, name.data(), length);
    pool_[pool_used_ + length] = '\0';
    const char* stored = pool_ + pool_used_;
    pool_used_ += static_cast<uint32_t>(length + 1);
    detail(t, "Added hostname to cache pool " + std::string(stored));
    modified_ = true;
    detail(t, "Releasing cache lock");
    hold.unlock();
    detail(t, "Released cache lock");
    return true;
}

// A missing file counts as success and leaves the cache unchanged. The layout is one version byte,
// the pool size, the pool, the slot count and 8 bytes per slot: a pool of 20 bytes with 10 slots
// makes 9+20+80 = 109 bytes.
bool ip_number_cache::load(thread_struct* t, const char* path) {
    if (!file_exists(t, path)) return true;
    sstring bytes;
    read_whole_file(t, bytes, path);
    RETURN_IF_ERROR(t, false);
    const char* data = bytes.text();
    const uint64_t size = bytes.view().size();
    auto short_read = [&](uint64_t wanted, uint64_t got) {
        RAISE(t, "{ERROR_FILE_READ_SHORT}", path, std::to_string(wanted), std::to_string(got));
        return false;
    };
    if (size < 1) return short_read(1, 0);
    const uint8_t version = static_cast<uint8_t>(data[0]);
    if (version != cache_file_version) {
        RAISE(t, "{ERROR_IP_CACHE_VERSION}", path, "1", std::to_string(version));
        return false;
    }
    if (size < 5) return short_read(4, size - 1);
    const uint32_t pool_size = get_u32(data + 1);
    // These tests compare what remains, in file order, so each subtraction relies on the test
    // before it and cannot wrap.
    if (size - 5 < pool_size) return short_read(pool_size, size - 5);
    if (size - 5 - pool_size < 4) return short_read(4, size - 5 - pool_size);
    const uint32_t slots = get_u32(data + 5 + pool_size);
    const uint64_t table_bytes = static_cast<uint64_t>(slots) * sizeof(slot);
    const uint64_t rest = size - 9 - pool_size;
    if (rest < table_bytes) return short_read(table_bytes, rest);
    // A damaged file is refused whole: an empty table, trailing bytes, a pool whose last name
    // is not ended, or a slot outside the pool.
    auto damaged = [&] {
        RAISE(t, "{ERROR_IP_CACHE_DAMAGED}", path);
        return false;
    };
    if (slots == 0 || rest != table_bytes) return damaged();
    // The pool starts at byte 5, so its last byte is at 4 + pool_size.
    if (pool_size > 0 && data[4 + pool_size] != '\0') return damaged();
    // The stride of 8 below is the file's slot size; it must agree with sizeof(slot), which
    // table_bytes uses.
    const char* slot_bytes = data + 9 + pool_size;
    for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t ip = get_u32(slot_bytes + 8 * static_cast<uint64_t>(i));
        const uint32_t offset = get_u32(slot_bytes + 8 * static_cast<uint64_t>(i) + 4);
        // With the pool ended by NUL, an offset inside it guarantees that lookup finds the end of
        // the name within the pool.
        if (ip != 0 && offset >= pool_size) return damaged();
    }
    char* pool = static_cast<char*>(SMALLOC(t, pool_size ? pool_size : 1, "reading IP number cache pool"));
    RETURN_IF_ERROR(t, false);
    slot* table = static_cast<slot*>(SMALLOC(t, table_bytes, "reading IP number cache hash table"));
    if (t->error_flag) {
        SFREE(pool);
        TRACE_ERROR(t);
        return false;
    }
    std::memcpy(pool, data + 5, pool_size);
    for (uint32_t i = 0; i < slots; ++i) {
        table[i].ip = get_u32(slot_bytes + 8 * static_cast<uint64_t>(i));
        table[i].offset = get_u32(slot_bytes + 8 * static_cast<uint64_t>(i) + 4);
    }
    // Reading and checking are done without the lock, so lookups wait only while the pointers are
    // exchanged.
    std::unique_lock hold(lock_);
    release();
    pool_ = pool;
    // The pool has no spare room after a load, so the first add expands it.
    pool_capacity_ = pool_used_ = pool_size;
    table_ = table;
    slot_count_ = slots;
    modified_ = false;
    return true;
}

// The image is built under the shared lock and written after its release, so the disk does not
// hold up other threads. An unmodified cache writes nothing.
bool ip_number_cache::save(thread_struct* t, const char* path) {
    std::string bytes;
    {
        std::shared_lock hold(lock_);
        if (!modified_) return true;
        bytes.reserve(9 + pool_used_ + sizeof(slot) * static_cast<size_t>(slot_count_));
        bytes += static_cast<char>(cache_file_version);
        put_u32(bytes, pool_used_);
        bytes.append(pool_, pool_used_);
        put_u32(bytes, slot_count_);
        for (uint32_t i = 0; i < slot_count_; ++i) {
            put_u32(bytes, table_[i].ip);
            put_u32(bytes, table_[i].offset);
        }
    }
    replace_file_atomically(t, path, bytes.data(), bytes.size());
    RETURN_IF_ERROR(t, false);
    std::unique_lock hold(lock_);
    // Cleared only after a successful write, so a failed save is tried again by the next call.
    modified_ = false;
    return true;
}

// The acquire load pairs with the release store below, so a thread that sees the flag also sees
// the finished cache without taking the lock. A failed create stores nothing, and the next call
// tries again.
ip_number_cache* task_ip_cache(thread_struct* t) {
    sources_state& state = sources_task(t);
    if (state.ip_cache_ready.load(std::memory_order_acquire)) return state.ip_cache.get();
    scoped_lock hold(t, ip_cache_lock);
    if (!state.ip_cache) {
        auto cache = std::make_unique<ip_number_cache>();
        if (!cache->create(t)) {
            TRACE_ERROR(t);
            return nullptr;
        }
        state.ip_cache = std::move(cache);
    }
    state.ip_cache_ready.store(true, std::memory_order_release);
    return state.ip_cache.get();
}

sstring ip_number_cache_path(thread_struct* t) {
    const sstring& name = t->config->ip_numbers_cache_file;
    // A name with a slash is used as a path as it stands; a bare name is placed in the directory
    // from get_vorivirezirevav_dir().
    if (name.view().find('/') != std::string_view::npos) return name;
    return get_vorivirezirevav_dir() + name;
}

// nullptr stands for an error as well as for a number not cached; the error flag tells them apart.
const char* ip_cache_lookup(thread_struct* t, const char* ip_text) {
    ip_number_cache* cache = task_ip_cache(t);
    RETURN_IF_ERROR(t, nullptr);
    return cache->lookup(t, parse_ip_number(ip_text));
}

void ip_cache_add(thread_struct* t, const char* ip_text, const char* host_name) {
    ip_number_cache* cache = task_ip_cache(t);
    RETURN_IF_ERROR(t);
    // A null host name is stored as "", so a later lookup finds an entry instead of nullptr.
    cache->add(t, parse_ip_number(ip_text), host_name ? host_name : "");
    RETURN_IF_ERROR(t);
}

namespace {
// Runs load or save of the task's cache with the cache file's path.
void on_cache_file(thread_struct* t, bool (ip_number_cache::*operation)(thread_struct*, const char*)) {
    ip_number_cache* cache = task_ip_cache(t);
    RETURN_IF_ERROR(t);
    const sstring path = ip_number_cache_path(t);
    (cache->*operation)(t, path.text());
    RETURN_IF_ERROR(t);
}
}  // namespace

void load_ip_number_cache(thread_struct* t) { on_cache_file(t, &ip_number_cache::load); }
void save_ip_number_cache(thread_struct* t) { on_cache_file(t, &ip_number_cache::save); }

void free_ip_number_cache(globals_struct* globals) {
    if (!globals || !globals->sources) return;
    // The flag is cleared first, so a later task_ip_cache builds a new cache instead of returning
    // the emptied pointer. Pointers it returned earlier are invalid after the reset.
    globals->sources->ip_cache_ready.store(false);
    globals->sources->ip_cache.reset();
}
