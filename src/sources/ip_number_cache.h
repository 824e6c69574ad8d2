// The IP-number cache: the host name found for each IP number, so that a number is looked up
// through DNS at most once, across runs too. An open-addressing hash table keyed by the 32-bit
// number whose slots point into one growing pool of NUL-terminated names, kept in the task
// state and saved as the binary file named by `ip_numbers_cache_file`.
//
// Lookups (filter threads) and additions (the DNS thread) may run at the same time: the table
// and pool are replaced only under the writer side of a shared lock.
#pragma once
#include <cstdint>
#include <shared_mutex>
#include <string_view>

#include "core/sstring.h"

struct thread_struct;
struct globals_struct;

// Dotted text to a number, first part in the highest byte; each part is its leading digits;
// missing parts count as 0; null or "" gives 0 (which is never cached).
uint32_t parse_ip_number(const char* text);

class ip_number_cache {
public:
    struct slot {
        uint32_t ip;  // 0: empty
        uint32_t offset;
    };
    ip_number_cache() = default;
    ~ip_number_cache();
    ip_number_cache(const ip_number_cache&) = delete;
    ip_number_cache& operator=(const ip_number_cache&) = delete;

    // Empty table of 1000 slots and a pool of 10000 bytes; false after an allocation error.
    bool create(thread_struct* t);
    // The name cached for n, copied into the temporary pool, or null.
    const char* lookup(thread_struct* t, uint32_t n);
    // Stores the name for n (a later name replaces an earlier one); false after an error.
    bool add(thread_struct* t, uint32_t n, std::string_view name);
    // Replaces the contents with the file's, after checking that the file is whole and
    // consistent; a missing file changes nothing. Errors: "{ERROR_IP_CACHE_VERSION}",
    // "{ERROR_FILE_READ_SHORT}", "{ERROR_IP_CACHE_DAMAGED}", and those of reading the file.
    bool load(thread_struct* t, const char* path);
    // Replaces the file atomically when the cache changed since it was made or loaded.
    bool save(thread_struct* t, const char* path);

    uint32_t slot_count() const { return slot_count_; }
    uint32_t pool_used() const { return pool_used_; }
    bool modified() const { return modified_; }

private:
    uint32_t find_slot(uint32_t n) const;  // slot_count_ when every slot holds another number
    bool grow_table(thread_struct* t);
    void release();

    mutable std::shared_mutex lock_;
    slot* table_ = nullptr;
    uint32_t slot_count_ = 0;
    char* pool_ = nullptr;
    uint32_t pool_capacity_ = 0, pool_used_ = 0;
    bool modified_ = false;
};

// The task's cache, made on first use; null after an allocation error.
ip_number_cache* task_ip_cache(thread_struct* t);
// The path of the cache file: `ip_numbers_cache_file` when it holds a '/', else that name in
// the data directory.
sstring ip_number_cache_path(thread_struct* t);

// The host name cached for the dotted IP text (temporary pool), or null.
const char* ip_cache_lookup(thread_struct* t, const char* ip_text);
// Caches the name for the dotted IP text.
void ip_cache_add(thread_struct* t, const char* ip_text, const char* host_name);
void load_ip_number_cache(thread_struct* t);
void save_ip_number_cache(thread_struct* t);
