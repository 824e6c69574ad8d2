// Item tables: numbering the texts of each database field through an open-addressing hash over a
// pool of stored texts, the compact form of IP numbers, and the items files.
#include "database/item_tables.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iostream>
#include <string>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/field_lookup.h"
#include "config/log_field_info.h"
#include "core/ascii.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/database_state.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "database/thread_state.h"
#include "platform/files.h"

static_assert(std::endian::native == std::endian::little, "the items file is written as it lies in memory");

namespace {

constexpr uint32_t initial_slots = 1000, initial_offsets = 1000, initial_pool = 10000;
constexpr uint8_t text_form_mark = 2;


database_state* state_of(thread_struct* t) { return t->globals ? t->globals->database : nullptr; }

// The field's table, or null after raising when the tables are not made or the field is unknown.
item_table* table_of(thread_struct* t, database_state* state, int32_t field, int line) {
    if (!state || !state->items_initialised || field < 0 || field >= static_cast<int32_t>(state->item_tables.size())) {
        raise_internal_error(t, VANTREL_FILE, line);
        return nullptr;
    }
    return &state->item_tables[field];
}

inline uint8_t fold(uint8_t c) { return static_cast<uint8_t>(ascii_upper(static_cast<char>(c))); }

// Letters are folded in a field that ignores case, but never in the bytes of a compact IP number
// (10.0.0.65 and 10.0.0.97 differ only by a letter's case bit).
inline bool folds(const item_table& table, const char* form) {
    return !table.case_sensitive && (!table.compact_ip || static_cast<uint8_t>(form[0]) == text_form_mark);
}

uint32_t form_hash(const char* form, bool folded) {
    uint32_t h = 1;
    for (uint32_t i = 0; form[i]; ++i) {
        uint8_t c = static_cast<uint8_t>(form[i]);
        if (folded) c = fold(c);
        h = (h + 1) * c + i + 1;
    }
    return h;
}

// Eight bytes with the letters a-z turned upper case (no other byte changes).
inline uint64_t fold_word(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
    const uint64_t seven = x & ~high;
    const uint64_t from_a = seven + (0x80 - 'a') * ones;      // high bit set: at least 'a'
    const uint64_t past_z = seven + (0x80 - 'z' - 1) * ones;  // high bit set: beyond 'z'
    const uint64_t lower = from_a & ~past_z & ~x & high;
    return x ^ (lower >> 2);
}

// Bytes at..at+8 of a text of n bytes, zeros past its end, folded when asked.
inline uint64_t word_at(const char* text, size_t at, size_t n, bool folded) {
    uint64_t w = 0;
    std::memcpy(&w, text + at, std::min<size_t>(8, n - at));
    return folded ? fold_word(w) : w;
}

bool same_form(const char* stored, const char* form, bool folded) {
    if (!folded) return std::strcmp(stored, form) == 0;
    const size_t n = std::strlen(form);
    if (std::strlen(stored) != n) return false;
    for (size_t at = 0; at < n; at += 8)
        if (word_at(stored, at, n, true) != word_at(form, at, n, true)) return false;
    return true;
}

const char* stored_text(const item_table& table, uint32_t item) { return table.pool.data() + table.offsets[item]; }

// The hash the table is probed by in memory. The file's hash (form_hash) clusters badly under
// linear probing, and every probe of a cluster reads a stored text; this one spreads the forms,
// and the slot keeps it, so a probe reads a text only when the hashes agree.
uint32_t probe_hash(const char* form, bool folded) {
    const size_t n = std::strlen(form);
    uint64_t h = 0xcbf29ce484222325u ^ n;
    for (size_t at = 0; at < n; at += 8) h = (std::rotl(h, 5) ^ word_at(form, at, n, folded)) * 0x9e3779b97f4a7c15u;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9u;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// The first slot probed for a hash: its high bits scaled to the table.
inline uint32_t home_slot(uint32_t hash, uint32_t size) {
    return static_cast<uint32_t>((static_cast<uint64_t>(hash) * size) >> 32);
}

// The slot of the form: the one holding its item, or the empty slot where it would go. The table
// always has empty slots (it grows at half load), so the probe ends. `hash` receives the form's
// probe hash.
uint32_t item_hash_slot(const item_table& table, const char* form, uint32_t& hash) {
    const bool folded = folds(table, form);
    const uint32_t size = static_cast<uint32_t>(table.slots.size());
    hash = probe_hash(form, folded);
    uint32_t s = home_slot(hash, size);
    for (;;) {
        const item_slot& slot = table.slots[s];
        if (slot.item == 0 || (slot.hash == hash && same_form(stored_text(table, slot.item), form, folded))) return s;
        if (++s == size) s = 0;
    }
}
uint32_t item_hash_slot(const item_table& table, const char* form) {
    uint32_t hash;
    return item_hash_slot(table, form, hash);
}

// The table as the items file holds it: each item at the first free slot from form_hash
// modulo the slot count, so that any reader of the file can probe it.
std::vector<uint32_t> file_slots(const item_table& table) {
    const uint32_t size = static_cast<uint32_t>(table.slots.size());
    std::vector<uint32_t> slots(size, 0);
    for (uint32_t item = 1; item <= table.count; ++item) {
        const char* form = stored_text(table, item);
        uint32_t s = form_hash(form, folds(table, form)) % size;
        while (slots[s] != 0)
            if (++s == size) s = 0;
        slots[s] = item;
    }
    return slots;
}

// The factor the hash table grows by: the option, at least 2 (a factor of 1 could never make
// room in a full table).
uint32_t expansion_factor(thread_struct* t) {
    const int32_t factor = t->config ? t->config->hash_table_expansion_factor : 2;
    return factor < 2 ? 2u : static_cast<uint32_t>(factor);
}

// Places every item into a table of the given size at the first empty slot of its probe; equal
// texts are not looked for (each item keeps its own slot).
void rebuild_slots(item_table& table, uint32_t size) {
    table.slots.assign(size, item_slot{});
    for (uint32_t item = 1; item <= table.count; ++item) {
        const char* form = stored_text(table, item);
        const uint32_t hash = probe_hash(form, folds(table, form));
        uint32_t s = home_slot(hash, size);
        while (table.slots[s].item != 0)
            if (++s == size) s = 0;
        table.slots[s] = {item, hash};
    }
}

// The slot count that keeps the table at most half full with `items` items.
bool slots_for(thread_struct* t, uint32_t current, uint64_t items, uint32_t& size) {
    uint64_t wanted = std::max<uint64_t>(current, initial_slots);
    while (items * 2 >= wanted) wanted *= expansion_factor(t);
    if (wanted > UINT32_MAX) return false;
    size = static_cast<uint32_t>(wanted);
    return true;
}

// Appends a stored form as item count + 1; the caller has checked that it is absent.
bool append_item(thread_struct* t, int32_t field, item_table& table, const char* form, size_t length) {
    if (table.count >= static_cast<uint32_t>(INT32_MAX) - 1 ||
        table.pool.size() + length + 1 > static_cast<uint64_t>(UINT32_MAX)) {
        RAISE(t, "{ERROR_TOO_MANY_ITEMS}", database_field_name(t, field));
        return false;
    }
    const uint32_t offset = static_cast<uint32_t>(table.pool.size());
    table.pool.insert(table.pool.end(), form, form + length + 1);
    ++table.count;
    table.offsets.push_back(offset);
    table.parents.push_back(0);
    table.changed = true;
    return true;
}

void new_table(item_table& table) {
    table.pool.clear();
    table.pool.reserve(initial_pool);
    table.offsets.assign(1, 0);
    table.offsets.reserve(initial_offsets);
    table.parents.assign(1, 0);
    table.parents.reserve(initial_offsets);
    table.slots.assign(initial_slots, item_slot{});
    table.count = 0;
    table.changed = true;
}

// The form a text is looked up by: compact for the host and visitor-id fields, else the text.
// Holds the compact bytes when they are needed.
struct lookup_form {
    std::string compact;
    const char* form;
    size_t length;
    lookup_form(const item_table& table, const char* text) {
        if (table.compact_ip) {
            compact = compact_ip_text(text);
            form = compact.c_str();
            length = compact.size() - 1;
        } else {
            form = text;
            length = std::strlen(text);
        }
    }
};

// Parses one group of an IP number: digits only, empty = 0, at most 255.
bool ip_group(std::string_view group, uint8_t& value) {
    uint32_t v = 0;
    if (group.size() > 3) return false;
    for (char c : group) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > 255) return false;
    value = static_cast<uint8_t>(v);
    return true;
}

std::string field_file_name(thread_struct* t, int32_t field, const char* prefix, const char* suffix) {
    std::string name(database_field_name(t, field).view());
    for (char& c : name)
        if (c == '/' || c == ':' || c == '\\') c = '_';
    return std::string(t->globals->database->directory.view()) + prefix + name + suffix;
}

// Reads a little-endian file image piece by piece, refusing to read past its end.
struct file_image {
    thread_struct* t;
    const std::string& path;
    const std::string& bytes;
    size_t at = 0;
    bool take(void* out, size_t n) {
        if (bytes.size() - at < n) {
            RAISE(t, "{ERROR_DATABASE_READ_SHORT}", path, n);
            return false;
        }
        std::memcpy(out, bytes.data() + at, n);
        at += n;
        return true;
    }
    bool take_u32(uint32_t& v) { return take(&v, 4); }
    bool take_u32_array(std::vector<uint32_t>& v, uint32_t n) {
        if ((bytes.size() - at) / 4 < n) {
            RAISE(t, "{ERROR_DATABASE_READ_SHORT}", path, static_cast<uint64_t>(n) * 4);
            return false;
        }
        v.resize(n);
        return take(v.data(), static_cast<size_t>(n) * 4);
    }
};

bool read_file_bytes(thread_struct* t, const std::string& path, std::string& bytes) {
    os_file file;
    if (file.open_read(path.c_str()) != 0) {
        RAISE(t, "{ERROR_READ_DB_FILE}", path);
        return false;
    }
    char block[65536];
    int error = 0;
    for (;;) {
        const int64_t n = file.read_some(block, sizeof block, error);
        if (n < 0) {
            RAISE(t, "{ERROR_READ_DB_FILE}", path);
            return false;
        }
        if (n == 0) return true;
        bytes.append(block, static_cast<size_t>(n));
    }
}

}  // namespace

std::string compact_ip_text(std::string_view text) {
    uint8_t groups[4];
    int count = 0;
    bool ip = !text.empty() && text.front() != '.' && text.back() != '.';
    size_t start = 0;
    while (ip) {
        const size_t dot = text.find('.', start);
        const std::string_view group = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (count == 4 || !ip_group(group, groups[count])) ip = false;
        ++count;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (!ip || count != 4) {
        std::string form(1, static_cast<char>(text_form_mark));
        form.append(text);
        form.push_back('\0');
        return form;
    }
    std::string form(6, '\0');
    uint8_t flags = 0x01;
    for (int i = 0; i < 4; ++i) {
        if (groups[i] == 0) {
            flags |= static_cast<uint8_t>(0x10 << i);
            form[1 + i] = '*';
        } else {
            form[1 + i] = static_cast<char>(groups[i]);
        }
    }
    form[0] = static_cast<char>(flags);
    return form;
}

std::string expand_ip_text(const char* form) {
    const uint8_t flags = static_cast<uint8_t>(form[0]);
    if (flags == text_form_mark) return std::string(form + 1);
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i) text += '.';
        // A short form ends at its NUL: the groups behind it count as 0.
        const bool zero = (flags & (0x10 << i)) || form[1 + i] == '\0';
        text += std::to_string(zero ? 0 : static_cast<uint8_t>(form[1 + i]));
        if (form[1 + i] == '\0') {
            for (++i; i < 4; ++i) text += ".0";
            break;
        }
    }
    return text;
}

std::string decode_date_item(thread_struct* t, const char* form) {
    const uint8_t head = static_cast<uint8_t>(form[0]);
    if (head == 0) return std::string();
    const int level = head & 0x0F;
    if (level < 1 || level > 7) return std::string(form);
    if (level == 1) return std::string();
    uint8_t bytes[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (form[1 + i] == '\0') return std::string(form);  // too short to be a compact date
        bytes[i] = (head & (0x10 << i)) ? 0 : static_cast<uint8_t>(form[1 + i]);
    }
    const uint32_t seconds = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    std::string text(seconds_to_date_time_string(t, static_cast<int64_t>(seconds) + 3600));
    if (text.size() != 20) return text;
    static const std::vector<int> masks[] = {
        {}, {}, {0, 1, 3, 4, 5, 12, 13, 15, 16, 18, 19}, {0, 1, 12, 13, 15, 16, 18, 19}, {12, 13, 15, 16, 18, 19},
        {15, 16, 18, 19}, {18, 19}, {},
    };
    for (int p : masks[level]) text[p] = '_';
    return text;
}

void init_item_tables(thread_struct* t) {
    database_state* state = state_of(t);
    if (!state) {
        RAISE_INTERNAL(t);
        return;
    }
    const int32_t count = num_database_fields(t->globals);
    std::vector<item_table> tables(count);
    for (int32_t n = 0; n < count; ++n) {
        log_field_info* log_field = database_field_at(t, n)->database_field_log_field(t);
        RETURN_IF_ERROR(t);
        new_table(tables[n]);
        if (!log_field) continue;
        tables[n].case_sensitive = log_field->caseSensitive;
        const int32_t type = log_field->log_field_type_code(t);
        RETURN_IF_ERROR(t);
        tables[n].compact_ip = type == log_field_type_host || type == log_field_type_visitorid;
    }
    scoped_lock hold(t, state->item_table_lock);
    state->item_tables = std::move(tables);
    ++state->items_generation;
}

void free_item_tables(database_state* state) {
    ++state->items_generation;
    state->item_tables.clear();
    state->root_items.clear();
    state->items_initialised = false;
}

int32_t item_number(thread_struct* t, int32_t field, const char* text) {
    database_state* state = state_of(t);
    if (!state) {
        RAISE_INTERNAL(t);
        return 0;
    }
    scoped_lock hold(t, state->item_table_lock);
    item_table* table = table_of(t, state, field, __LINE__);
    if (!table) return 0;
    const lookup_form lookup(*table, text);
    uint32_t hash;
    uint32_t s = item_hash_slot(*table, lookup.form, hash);
    if (table->slots[s].item != 0) return static_cast<int32_t>(table->slots[s].item);
    // Grow before the table is half full, so probes stay short.
    if ((static_cast<uint64_t>(table->count) + 1) * 2 >= table->slots.size()) {
        uint32_t size;
        if (!slots_for(t, static_cast<uint32_t>(table->slots.size()), static_cast<uint64_t>(table->count) + 1, size)) {
            RAISE(t, "{ERROR_TOO_MANY_ITEMS}", database_field_name(t, field));
            return 0;
        }
        rebuild_slots(*table, size);
        s = item_hash_slot(*table, lookup.form);
    }
    if (!append_item(t, field, *table, lookup.form, lookup.length)) return 0;
    table->slots[s] = {table->count, hash};
    return static_cast<int32_t>(table->count);
}

bool item_exists(thread_struct* t, int32_t field, const char* text) {
    database_state* state = state_of(t);
    if (!state) {
        RAISE_INTERNAL(t);
        return false;
    }
    scoped_lock hold(t, state->item_table_lock);
    item_table* table = table_of(t, state, field, __LINE__);
    if (!table) return false;
    const lookup_form lookup(*table, text);
    return table->slots[item_hash_slot(*table, lookup.form)].item != 0;
}

const char* item_text(thread_struct* t, int32_t field, int32_t item) {
    database_state* state = state_of(t);
    if (!state) {
        RAISE_INTERNAL(t);
        return "";
    }
    scoped_lock hold(t, state->item_table_lock);
    item_table* table = table_of(t, state, field, __LINE__);
    if (!table) return "";
    // Numbers above the count are refused like 0: they name no text.
    if (item <= 0 || static_cast<uint32_t>(item) > table->count) {
        RAISE_INTERNAL(t);
        return "";
    }
    const char* form = stored_text(*table, static_cast<uint32_t>(item));
    if (table->compact_ip) return temp_copy(t, expand_ip_text(form).c_str());
    return temp_copy(t, form);
}

int32_t item_count(thread_struct* t, int32_t field) {
    database_state* state = state_of(t);
    if (!state) return 0;
    scoped_lock hold(t, state->item_table_lock);
    if (!state->items_initialised || field < 0 || field >= static_cast<int32_t>(state->item_tables.size())) return 0;
    return static_cast<int32_t>(state->item_tables[field].count);
}

int32_t current_field_item(thread_struct* t, int32_t field, bool root) {
    database_state* state = state_of(t);
    if (!state || !state->items_initialised || field < 0 || field >= static_cast<int32_t>(state->root_items.size())) {
        RAISE_INTERNAL(t);
        return 0;
    }
    if (root) return state->root_items[field];
    const page_descriptor* apparent_root = t->config->root_page_descriptor.get();
    // Before the apparent roots are derived, every field's apparent root is its root.
    if (!apparent_root || !apparent_root->initialised || field >= apparent_root->count) return state->root_items[field];
    const field_limit* limit = page_descriptor_limit(apparent_root, field);
    if (!limit || limit->items.empty()) return state->root_items[field];
    return limit->items.front();
}

namespace {

// The thread's own copy of a field's parent cache (made empty for a new generation).
std::vector<uint32_t>& thread_parents(thread_struct* t, const database_state* state, int32_t field) {
    database_thread_state& own = database_thread(t);
    if (own.parents_generation != state->items_generation) {
        own.parents.clear();
        own.parents_generation = state->items_generation;
    }
    if (own.parents.size() <= static_cast<size_t>(field)) own.parents.resize(static_cast<size_t>(field) + 1);
    return own.parents[field];
}

void remember_parent(std::vector<uint32_t>& parents, uint32_t item, uint32_t parent) {
    if (item >= parents.size()) parents.resize(std::max<size_t>(item + 1, parents.size() * 2), 0);
    parents[item] = parent;
}

}  // namespace

uint32_t cached_parent_item(thread_struct* t, int32_t field, uint32_t item) {
    database_state* state = state_of(t);
    if (!state || field < 0) return 0;
    std::vector<uint32_t>& own = thread_parents(t, state, field);
    if (item < own.size() && own[item] != 0) return own[item];
    uint32_t parent = 0;
    {
        scoped_lock hold(t, state->item_table_lock);
        if (!state->items_initialised || field >= static_cast<int32_t>(state->item_tables.size())) return 0;
        const item_table& table = state->item_tables[field];
        if (item < table.parents.size()) parent = table.parents[item];
    }
    if (parent != 0) remember_parent(own, item, parent);
    return parent;
}

void cache_parent_item(thread_struct* t, int32_t field, uint32_t item, uint32_t parent) {
    database_state* state = state_of(t);
    if (!state || item == parent || field < 0) return;  // an item is never its own parent
    {
        scoped_lock hold(t, state->item_table_lock);
        if (!state->items_initialised || field >= static_cast<int32_t>(state->item_tables.size())) return;
        item_table& table = state->item_tables[field];
        if (item >= table.parents.size()) return;
        table.parents[item] = parent;
    }
    remember_parent(thread_parents(t, state, field), item, parent);
}

std::string items_file_path(thread_struct* t, int32_t field) {
    return std::string(t->globals->database->directory.view()) + "items_dbfield" + std::to_string(field);
}

bool write_items_file(thread_struct* t, int32_t field) {
    database_state* state = state_of(t);
    item_table* table = table_of(t, state, field, __LINE__);
    if (!table) return false;
    if (!table->changed) return true;
    const std::string path = items_file_path(t, field);
    atomic_file_writer writer;
    writer.open(t, path.c_str(), true, "{ERROR_CREATE_FILE}");
    RETURN_IF_ERROR(t, false);
    const uint8_t version = items_file_version;
    const uint32_t pool_used = static_cast<uint32_t>(table->pool.size());
    const uint32_t offsets_count = static_cast<uint32_t>(table->offsets.size());
    const std::vector<uint32_t> slots = file_slots(*table);
    const uint32_t slot_count = static_cast<uint32_t>(slots.size());
    const bool ok = writer.write(t, &version, 1) && writer.write(t, &pool_used, 4) &&
                    writer.write(t, table->pool.data(), pool_used) && writer.write(t, &table->count, 4) &&
                    writer.write(t, &offsets_count, 4) &&
                    writer.write(t, table->offsets.data(), static_cast<size_t>(offsets_count) * 4) &&
                    writer.write(t, &slot_count, 4) &&
                    writer.write(t, slots.data(), static_cast<size_t>(slot_count) * 4) && writer.commit(t);
    RETURN_IF_ERROR(t, false);
    return ok;
}

bool read_items_file(thread_struct* t, int32_t field) {
    database_state* state = state_of(t);
    item_table* table = table_of(t, state, field, __LINE__);
    if (!table) return false;
    std::string path = items_file_path(t, field);
    const bool older_name = !file_exists(t, path.c_str());
    if (older_name) path = field_file_name(t, field, "all_", "s");
    RETURN_IF_ERROR(t, false);
    // A database that was never built has no items yet: the table stays as it is.
    if (older_name && !file_exists(t, path.c_str())) return true;
    std::string bytes;
    if (!read_file_bytes(t, path, bytes)) return TRACE_ERROR(t), false;

    file_image image{t, path, bytes};
    uint8_t version = 0;
    if (!image.take(&version, 1)) return TRACE_ERROR(t), false;
    if (version < 4 || version > items_file_version) {
        RAISE(t, "{ERROR_DATABASE_VERSION}", path, "6", static_cast<int>(version));
        return false;
    }
    item_table loaded;
    loaded.case_sensitive = table->case_sensitive;
    loaded.compact_ip = table->compact_ip;
    uint32_t pool_used = 0, count = 0, offsets_count = 0, slot_count = 0;
    std::vector<uint32_t> offsets, slots;
    if (!image.take_u32(pool_used)) return TRACE_ERROR(t), false;
    if (bytes.size() - image.at < pool_used) {
        RAISE(t, "{ERROR_DATABASE_READ_SHORT}", path, pool_used);
        return false;
    }
    loaded.pool.assign(bytes.data() + image.at, bytes.data() + image.at + pool_used);
    image.at += pool_used;
    if (!image.take_u32(count) || !image.take_u32(offsets_count) || !image.take_u32_array(offsets, offsets_count) ||
        !image.take_u32(slot_count) || !image.take_u32_array(slots, slot_count))
        return TRACE_ERROR(t), false;

    // Every item's text must lie inside the pool and end there; the hash table is made again
    // below, so a table of older rules or a damaged one is never trusted.
    const bool ends_in_nul = pool_used == 0 || loaded.pool.back() == '\0';
    bool consistent = ends_in_nul && count < offsets_count && count < static_cast<uint32_t>(INT32_MAX);
    for (uint32_t item = 1; consistent && item <= count; ++item) consistent = offsets[item] < pool_used;
    for (uint32_t s = 0; consistent && s < slot_count; ++s) consistent = slots[s] <= count;
    if (!consistent) {
        RAISE(t, "{ERROR_ITEMS_FILE_CORRUPT}", path);
        return false;
    }
    offsets.resize(count + 1);
    loaded.count = count;
    loaded.offsets = std::move(offsets);

    log_field_info* log_field = database_field_at(t, field)->database_field_log_field(t);
    RETURN_IF_ERROR(t, false);
    const int32_t type = log_field ? log_field->log_field_type_code(t) : 0;
    RETURN_IF_ERROR(t, false);
    const bool date_time_field = type == log_field_type_date_time;
    // Older versions kept host and visitor-id texts plain, and older date items in a compact form.
    const bool convert_ip = version < 6 && loaded.compact_ip;
    const bool convert_dates =
        date_time_field && count >= 1 && std::strlen(stored_text(loaded, 1)) >= 2 && stored_text(loaded, 1)[1] == '*';
    if (convert_ip || convert_dates) {
        item_table converted;
        converted.case_sensitive = loaded.case_sensitive;
        converted.compact_ip = loaded.compact_ip;
        converted.pool.reserve(loaded.pool.size() + count);
        converted.offsets.assign(1, 0);
        for (uint32_t item = 1; item <= count; ++item) {
            const char* old_text = stored_text(loaded, item);
            const std::string form =
                convert_ip ? compact_ip_text(old_text) : decode_date_item(t, old_text) + std::string(1, '\0');
            RETURN_IF_ERROR(t, false);
            if (converted.pool.size() + form.size() > UINT32_MAX) {
                RAISE(t, "{ERROR_TOO_MANY_ITEMS}", database_field_name(t, field));
                return false;
            }
            converted.offsets.push_back(static_cast<uint32_t>(converted.pool.size()));
            converted.pool.insert(converted.pool.end(), form.begin(), form.end());
        }
        converted.count = count;
        loaded = std::move(converted);
    }
    loaded.parents.assign(count + 1, 0);
    uint32_t size;
    if (!slots_for(t, std::max(slot_count, initial_slots), static_cast<uint64_t>(count) + 1, size)) {
        RAISE(t, "{ERROR_ITEMS_FILE_CORRUPT}", path);
        return false;
    }
    rebuild_slots(loaded, size);
    // Converted tables and those read under the older name are written again in the new form.
    loaded.changed = convert_ip || convert_dates || older_name;
    *table = std::move(loaded);
    ++state->items_generation;
    return true;
}

void dump_item_table(thread_struct* t, int32_t field) {
    database_state* state = state_of(t);
    if (!state) return RAISE_INTERNAL(t);
    scoped_lock hold(t, state->item_table_lock);
    item_table* table = table_of(t, state, field, __LINE__);
    if (!table) return;
    std::ostream& out = std::cout;
    out << "Hash table size: " << table->slots.size() << "\n";
    out << "Dumping items from dbfieldnum " << field << ": \n";
    for (uint32_t item = 1; item <= table->count; ++item) {
        const char* form = stored_text(*table, item);
        out << item << ": " << (table->compact_ip ? expand_ip_text(form) : std::string(form)) << "\n";
    }
    for (size_t s = 0; s < table->slots.size(); ++s)
        if (table->slots[s].item) out << "slot " << s << ": " << table->slots[s].item << "\n";
}
