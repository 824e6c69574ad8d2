// Making, counting and releasing the database state of a task.
#include "database/database_state.h"

#include <memory>
#include <string>

#include "config/database_field_info.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/item_tables.h"
#include "database/services.h"

void init_database_state(globals_struct* globals) {
    auto state = std::make_unique<database_state>();
    state->owner = globals;
    globals->database = state.release();
}

void destroy_database_state(database_state* state) {
    if (!state) return;
    // The fields go last one first, as they were made.
    while (!state->fields.empty()) state->fields.pop_back();
    free_item_tables(state);
    std::unique_ptr<database_state> release(state);
}

int32_t num_database_fields(globals_struct* globals) {
    if (!globals || !globals->database) return 0;
    return static_cast<int32_t>(globals->database->fields.size());
}

bool owns_database_state(thread_struct* t) {
    return t->globals && t->globals->database && t->globals->database->owner == t->globals;
}

void close_database(thread_struct* t, globals_struct* globals) {
    database_state* state = globals ? globals->database : nullptr;
    if (!state) return;
    if (state->owner != globals) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", std::string(VANTREL_FILE) + ":" + std::to_string(__LINE__));
        return;
    }
    free_item_tables(state);
    state->read_cache.reset();
}

void free_root_item_array(globals_struct* globals) {
    if (globals && globals->database && globals->database->owner == globals) globals->database->root_items.clear();
}
