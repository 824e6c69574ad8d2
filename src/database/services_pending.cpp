// The database services until the database code is built: what needs no database for real,
// every other operation with a context raising the not-built error. Operations without a
// context that would need a database are declared only, so a caller fails to link.
#include "database/services.h"

#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
constexpr const char* subsystem = "Database";
}

// No database state can exist before the database code makes one, so there is nothing to
// count or release here.
int32_t num_database_fields(globals_struct* globals) { return 0; }
void destroy_database_state(database_state* state) {}
void destroy_page_descriptor(page_descriptor* descriptor) {}

double database_memory_in_use(thread_struct* t) {
    double total = t->database_memory;
    globals_struct* g = t->globals;
    if (!g) return total;
    scoped_lock hold(t, g->worker_context_lock);
    for (thread_struct* worker : g->worker_contexts)
        if (worker && worker != t) total += worker->database_memory;
    return total;
}

void close_database(thread_struct* t, globals_struct* globals) { RAISE_NOT_BUILT(t, "close_database", subsystem); }
void open_database(thread_struct* t) { RAISE_NOT_BUILT(t, "open_database", subsystem); }
void erase_database(thread_struct* t) { RAISE_NOT_BUILT(t, "erase_database", subsystem); }
void read_database_config(thread_struct* t) { RAISE_NOT_BUILT(t, "read_database_config", subsystem); }
void read_database_state_key(thread_struct* t, const char* key, const char* value) {
    RAISE_NOT_BUILT(t, "read_database_state_key", subsystem);
}
void reopen_database_segments(thread_struct* t) { RAISE_NOT_BUILT(t, "reopen_database_segments", subsystem); }

void init_items(thread_struct* t) { RAISE_NOT_BUILT(t, "init_items", subsystem); }
bool item_exists(thread_struct* t, int32_t field, const char* text) {
    RAISE_NOT_BUILT(t, "item_exists", subsystem);
    return false;
}
int32_t item_number(thread_struct* t, int32_t field, const char* text) {
    RAISE_NOT_BUILT(t, "item_number", subsystem);
    return 0;
}
const char* item_text(thread_struct* t, int32_t field, int32_t item) {
    RAISE_NOT_BUILT(t, "item_text", subsystem);
    return "";
}
int32_t current_field_item(thread_struct* t, int32_t field, bool root) {
    RAISE_NOT_BUILT(t, "current_field_item", subsystem);
    return 0;
}
void dump_subitems_hierarchy(thread_struct* t, int32_t field) {
    RAISE_NOT_BUILT(t, "dump_subitems_hierarchy", subsystem);
}

field_limit* parse_field_limit(thread_struct* t, int32_t field, const char* text) {
    RAISE_NOT_BUILT(t, "parse_field_limit", subsystem);
    return nullptr;
}
field_limit* init_field_limit_item(thread_struct* t, int32_t field, int32_t item) {
    RAISE_NOT_BUILT(t, "init_field_limit_item", subsystem);
    return nullptr;
}
page_descriptor* init_page_descriptor_ctx(thread_struct* t, int32_t count) {
    RAISE_NOT_BUILT(t, "init_page_descriptor_ctx", subsystem);
    return nullptr;
}
void set_page_descriptor_limit_text(thread_struct* t, page_descriptor* descriptor, int32_t field,
                                    const char* text) {
    RAISE_NOT_BUILT(t, "set_page_descriptor_limit_text", subsystem);
}
report_totals tally_hits(thread_struct* t, const page_descriptor* descriptor) {
    RAISE_NOT_BUILT(t, "tally_hits", subsystem);
    return report_totals();
}

// Without the database no configuration can hold a group: the empty section (the built-in
// default) is read as it is, any other needs the database.
void apply_xref_groups_section(thread_struct* t, config_option* option, config_token_position& position,
                               const char* source, config_token_position end, int mode) {
    if (position + 1 < end && position[1].equals_nocase("xref_groups_end")) {
        ++position;
        return;
    }
    RAISE_NOT_BUILT(t, "apply_xref_groups_section", subsystem);
}
sstring write_xref_groups(thread_struct* t, bool short_names) {
    RAISE_NOT_BUILT(t, "write_xref_groups", subsystem);
    return sstring();
}
void clear_xref_groups(thread_struct* t) { RAISE_NOT_BUILT(t, "clear_xref_groups", subsystem); }
void rebuild_xref_groups(thread_struct* t) { RAISE_NOT_BUILT(t, "rebuild_xref_groups", subsystem); }
void reset_xref_matrix(thread_struct* t) { RAISE_NOT_BUILT(t, "reset_xref_matrix", subsystem); }
bool fields_cross_referenced(thread_struct* t, int32_t field_a, int32_t field_b) {
    RAISE_NOT_BUILT(t, "fields_cross_referenced", subsystem);
    return false;
}
sstring group_directory(thread_struct* t, int32_t group) {
    RAISE_NOT_BUILT(t, "group_directory", subsystem);
    return sstring();
}

void begin_safe_update(thread_struct* t) { RAISE_NOT_BUILT(t, "begin_safe_update", subsystem); }
void finish_safe_update(thread_struct* t) { RAISE_NOT_BUILT(t, "finish_safe_update", subsystem); }
void expire_database_run(thread_struct* t) { RAISE_NOT_BUILT(t, "expire_database_run", subsystem); }
void convert_61_database_run(thread_struct* t) { RAISE_NOT_BUILT(t, "convert_61_database_run", subsystem); }
