// Making, registering and releasing task states.
#include "core/globals_struct.h"

#include <algorithm>

#include "core/output.h"
#include "core/process_values.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "core/utilities.h"

// A task state is built completely before its pointer enters globals_registry, and the destructor
// takes the pointer out again, both under globals_registry_lock. Status pages are kept apart, in a
// map of the holder keyed by the task state's address. Storing and copying go through that map
// under the holder's status_page_lock, and the destructor erases the key there.
globals_struct::globals_struct(config_struct* c) : config(c) {
    touch_activity_time();
    reset_special_field_indices();
    reset_field_type_codes();
    init_database_state(this);
    progress.reset(make_progress_state());
    make_state_block(control);
    make_state_block(logproc);
    make_state_block(webui);
    make_state_block(report_pages);
    make_state_block(report_parts);
    make_state_block(server);
    make_state_block(sources);
    scoped_lock hold(nullptr, globals_registry_lock);
    globals_registry.push_back(this);
}

globals_struct::~globals_struct() {
    // A page stored under this task state must not outlive it: a later task state at the same
    // address would be shown it.
    thread_struct* master = master_context.load();
    // The master's own task state skips this step: the map is its member and goes with it.
    if (master && master->globals && master->globals != this) {
        globals_struct* holder = master->globals;
        scoped_lock hold(nullptr, holder->status_page_lock);
        if (holder->status_pages) holder->status_pages->erase(this);
    }
    release_database_state(this);
    database = nullptr;
    scoped_lock hold(nullptr, globals_registry_lock);
    globals_registry.erase(std::remove(globals_registry.begin(), globals_registry.end(), this),
                           globals_registry.end());
}

// The array has no initializer in the class, so the constructor must call this before an index is
// read.
void globals_struct::reset_special_field_indices() { std::fill_n(special_field_indices, special_field_count, -1); }

void globals_struct::reset_field_type_codes() { std::fill_n(field_type_codes, field_type_code_count, -1); }

bool globals_in_use(globals_struct* g) { return g->in_use.load(); }

void set_globals_in_use(globals_struct* g, bool in_use) { g->in_use.store(in_use); }

// Compares addresses only, so g may already be destroyed; the answer can be outdated once the lock
// is released.
bool globals_registered(globals_struct* g) {
    scoped_lock hold(nullptr, globals_registry_lock);
    return std::find(globals_registry.begin(), globals_registry.end(), g) != globals_registry.end();
}

// Takes ownership of the buffer; a page already stored under the key is destroyed by the
// assignment, still under the lock.
void store_status_page_buffer(thread_struct* t, globals_struct* holder, globals_struct* key,
                              std::unique_ptr<page_buffer> buffer) {
    scoped_lock hold(t, holder->status_page_lock);
    if (!holder->status_pages) holder->status_pages = std::make_unique<std::map<globals_struct*, std::unique_ptr<page_buffer>>>();
    (*holder->status_pages)[key] = std::move(buffer);
}

// Copies under the lock because another thread may replace the page right after; on false, text
// and content_type are left untouched.
bool copy_status_page_buffer(thread_struct* t, globals_struct* holder, globals_struct* key, sstring& text,
                             sstring& content_type) {
    scoped_lock hold(t, holder->status_page_lock);
    if (!holder->status_pages) holder->status_pages = std::make_unique<std::map<globals_struct*, std::unique_ptr<page_buffer>>>();
    auto it = holder->status_pages->find(key);
    // A null buffer stored under the key counts as no page.
    if (it == holder->status_pages->end() || !it->second) return false;
    content_type = it->second->content_type;
    text = sstring(it->second->text(), static_cast<int32_t>(it->second->length()));
    return true;
}
