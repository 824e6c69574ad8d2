// Making, registering and releasing task states.
#include "core/globals_struct.h"

#include <algorithm>

#include "core/process_values.h"
#include "core/utilities.h"
#include "database/database_state.h"
#include "database/services.h"

globals_struct::globals_struct(config_struct* c) : config(c) {
    touch_activity_time();
    reset_special_field_indices();
    reset_field_type_codes();
    init_database_state(this);
    request_words.reserve(16);
    scoped_lock hold(nullptr, globals_registry_lock);
    globals_registry.push_back(this);
}

globals_struct::~globals_struct() {
    // A state taken over from another task stays with that task.
    if (database && database->owner == this) destroy_database_state(database);
    database = nullptr;
    scoped_lock hold(nullptr, globals_registry_lock);
    globals_registry.erase(std::remove(globals_registry.begin(), globals_registry.end(), this),
                           globals_registry.end());
}

void globals_struct::reset_special_field_indices() { std::fill_n(special_field_indices, special_field_count, -1); }

void globals_struct::reset_field_type_codes() { std::fill_n(field_type_codes, field_type_code_count, -1); }

bool globals_in_use(globals_struct* g) { return g->in_use.load(); }

void set_globals_in_use(globals_struct* g, bool in_use) { g->in_use.store(in_use); }

bool globals_registered(globals_struct* g) {
    scoped_lock hold(nullptr, globals_registry_lock);
    return std::find(globals_registry.begin(), globals_registry.end(), g) != globals_registry.end();
}
