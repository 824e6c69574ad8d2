// Making, filling and releasing the database state of a task.
#include "database/database_state.h"

#include <memory>
#include <string>

#include "config/config_file_kinds.h"
#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/log_field_info.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/database_segment.h"
#include "database/item_tables.h"
#include "database/services.h"
#include "database/subitem_lists.h"
#include "report_pages/services.h"

namespace {


// The root text of a field: its first divider for pages and for left-to-right hierarchies with a
// leading divider, else the empty text.
sstring root_text(thread_struct* t, log_field_info* log_field) {
    if (!log_field || log_field->hierarchyDividers.empty()) return sstring();
    const int32_t type = log_field->log_field_type_code(t);
    RETURN_IF_ERROR(t, sstring());
    if (type == log_field_type_page ||
        (type == log_field_type_hierarchical && log_field->leftToRightHierarchy && log_field->leadingDivider))
        return sstring::from_char(log_field->hierarchyDividers.char_at(0));
    return sstring();
}

}  // namespace

// The new state's owner is the task that made it, and the ownership tests below compare against
// that pointer. The pointer in globals is simply overwritten, so the task must not hold a state
// already.
void init_database_state(globals_struct* globals) {
    auto state = std::make_unique<database_state>();
    state->owner = globals;
    globals->database = state.release();
}

// A borrowed state is left alone here, because its owner releases it; drop_borrowed_database is
// the way to give one back. The pointer in globals is not cleared, so it must not be used
// afterwards.
void release_database_state(globals_struct* globals) {
    if (globals->database && globals->database->owner == globals) destroy_database_state(globals->database);
}

void destroy_database_state(database_state* state) {
    if (!state) return;
    // The fields go last one first, as they were made.
    while (!state->fields.empty()) state->fields.pop_back();
    free_subitem_lists(state);
    free_item_tables(state);
    // Deletes the record at the end of the scope. Segments and sessions still held then go through
    // the release functions stored with their pointers.
    std::unique_ptr<database_state> release(state);
}

int32_t num_database_fields(globals_struct* globals) {
    if (!globals || !globals->database) return 0;
    return static_cast<int32_t>(globals->database->fields.size());
}

bool owns_database_state(thread_struct* t) {
    return t->globals && t->globals->database && t->globals->database->owner == t->globals;
}

// Not the opposite of owns_database_state: without a state both return false.
bool database_state_borrowed(thread_struct* t) {
    return t->globals && t->globals->database && t->globals->database->owner != t->globals;
}

bool database_items_loaded(thread_struct* t) {
    const database_state* state = t->globals ? t->globals->database : nullptr;
    return state && state->items_initialised;
}

std::vector<std::unique_ptr<database_field_info>>* database_field_list(thread_struct* t) {
    database_state* state = t->globals ? t->globals->database : nullptr;
    return state ? &state->fields : nullptr;
}

// Whoever keeps something derived from the field definitions can compare generations to notice a
// change. The release order makes definitions written before this call visible to a thread that
// reads the new number with acquire order.
void field_definitions_changed(thread_struct* t) {
    if (database_state* state = t->globals ? t->globals->database : nullptr)
        state->field_definitions_generation.fetch_add(1, std::memory_order_release);
}

void init_items(thread_struct* t) {
    database_state* state = t->globals ? t->globals->database : nullptr;
    if (!state) return RAISE_INTERNAL(t);
    // Cleared first, so that a failure while the tables or lists are made leaves the items marked
    // as not loaded.
    state->items_initialised = false;
    init_item_tables(t);
    RETURN_IF_ERROR(t);
    init_subitem_lists(t);
    RETURN_IF_ERROR(t);
    state->items_initialised = true;
    const int32_t count = num_database_fields(t->globals);
    // Every field gets a slot, so root_items can be indexed by field number; a slot is 0 until its
    // root is looked up.
    state->root_items.assign(count, 0);
    for (int32_t n = 0; n < count; ++n) {
        log_field_info* log_field = state->fields[n] ? state->fields[n]->database_field_log_field(t) : nullptr;
        RETURN_IF_ERROR(t);
        const sstring root = root_text(t, log_field);
        RETURN_IF_ERROR(t);
        // A page field whose dividers are "/?" gets the item number of "/". A null field entry or
        // one without a log field gets that of the empty text.
        state->root_items[n] = item_number(t, n, root.text());
        RETURN_IF_ERROR(t);
    }
}

// Closes the contents but keeps the record, with its field definitions, directory and settings, so
// init_items can fill it again. Only the owner may do this: for a borrowed state it raises an
// error before anything is freed.
void close_database(thread_struct* t, globals_struct* globals) {
    database_state* state = globals ? globals->database : nullptr;
    if (!state) return;
    if (state->owner != globals) return RAISE_INTERNAL(t);
    state->segments.reset();
    state->items_initialised = false;
    free_subitem_lists(state);
    free_item_tables(state);
    state->read_cache.reset();
    free_session_cache(globals);
}

void free_root_item_array(globals_struct* globals) {
    if (globals && globals->database && globals->database->owner == globals) globals->database->root_items.clear();
}

sstring processed_filenames_text(const database_state* state) {
    std::string value;
    for (char c : state->processed_filenames.view()) {
        // '%' must be escaped as well, or a name that already holds an escape would change on
        // reading: a%22b is written as a%2522b and comes back as a%22b. Line ends are escaped
        // because the value has to stay on one line.
        if (c == '"')
            value += "%22";
        else if (c == '#')
            value += "%23";
        else if (c == '\n' || c == '\r')
            value += c == '\n' ? "%0A" : "%0D";
        else if (c == '%')
            value += "%25";
        else
            value += c;
    }
    return sstring(std::string_view("processed_filenames \"" + value + "\"\n"));
}

void read_database_state_key(thread_struct* t, const char* key, const char* value) {
    database_state* state = t->globals ? t->globals->database : nullptr;
    if (!state) return RAISE_INTERNAL(t);
    // Other keys are passed over without an error.
    if (std::string_view(key) != "processed_filenames") return;
    // The reader of the file has already undone the %-quoting of processed_filenames_text:
    // decoding again would turn a name's "%2541" into "A".
    state->processed_filenames = sstring(value ? value : "");
}

sstring database_state_directory(thread_struct* t) {
    const database_state* state = t->globals->database;
    return state ? state->directory : sstring();
}

void set_database_state_directory(thread_struct* t, const sstring& directory) {
    if (database_state* state = t->globals->database) state->directory = directory;
}

int32_t xref_group_count(thread_struct* t) {
    const database_state* state = t->globals->database;
    return state ? static_cast<int32_t>(state->xref_groups.size()) : 0;
}

// Returns copies, so the caller may change them freely; the position in the result is the group
// number.
std::vector<std::vector<int32_t>> xref_group_fields(thread_struct* t) {
    std::vector<std::vector<int32_t>> groups;
    if (const database_state* state = t->globals->database)
        for (const xref_group& group : state->xref_groups) groups.push_back(group.fields);
    return groups;
}

void note_database_use(globals_struct* globals, int64_t now) {
    if (globals->database) globals->database->last_use_time = now;
}

// The owner is not counted, so this is false while only the owner uses the state.
bool database_state_shared(const globals_struct* globals) {
    return globals->database && globals->database->use_count > 0;
}

int64_t database_last_use(const globals_struct* globals) {
    return globals->database ? globals->database->last_use_time.load() : 0;
}

// When there is no state the two outputs keep their previous values.
bool database_config_times(const globals_struct* globals, int64_t& read_time, int64_t& update_time) {
    const database_state* state = globals->database;
    if (!state) return false;
    read_time = state->config_read_time;
    update_time = state->config_update_time;
    return true;
}

// Clearing the pointer keeps a second call from lowering the count again. The caller guards
// use_count with the master task's resident_configuration_lock.
void drop_borrowed_database(globals_struct* globals) {
    database_state* state = globals->database;
    if (!state || state->owner == globals) return;
    if (state->use_count > 0) --state->use_count;
    globals->database = nullptr;
}

void use_resident_database(globals_struct* globals, globals_struct* resident, int64_t now) {
    database_state* state = resident->database;
    // A task that already uses this state skips the exchange, so repeated calls count it once: the
    // first raises use_count from 0 to 1, the second leaves it at 1 and only moves the time of
    // last use.
    if (globals != resident && globals->database != state) {
        if (globals->database && globals->database->owner == globals)
            destroy_database_state(globals->database);
        else
            drop_borrowed_database(globals);
        // If the resident task has no state, this task ends up with none too, as its former one is
        // already gone.
        globals->database = state;
        if (state) ++state->use_count;
    }
    if (state) state->last_use_time = now;
}

// The name must be in its stored form, with '"' as '_'. Requiring a separator on both sides keeps
// a.log from matching inside aa.log. The two separators may differ: adding b.log to an older
// "&|&a.log&|&" gives "&|&a.log&|&b.log|!|", where b.log has the old one before it and the new one
// after it.
bool processed_filename_listed(thread_struct* t, std::string_view stored_name) {
    const database_state* state = t->globals->database;
    if (!state) return false;
    const std::string_view names = state->processed_filenames.view();
    const std::string stored(stored_name);
    // Older databases separate the names with "&|&".
    for (const char* before : {"|!|", "&|&"})
        for (const char* after : {"|!|", "&|&"})
            if (names.find(before + stored + after) != std::string_view::npos) return true;
    return false;
}

void add_processed_filename_text(thread_struct* t, std::string_view stored_name) {
    database_state* state = t->globals->database;
    if (!state) return;
    // The text has to begin with a separator, or the first name would never be found. Adding a.log
    // and then b.log gives "|!|a.log|!|b.log|!|", neighbours sharing one separator. Duplicates are
    // not checked here; processed_filename_listed answers that.
    if (state->processed_filenames.empty()) state->processed_filenames = "|!|";
    state->processed_filenames.append(sstring(stored_name));
    state->processed_filenames.append_text("|!|");
}

void register_database_file_kinds() {
    register_config_file_kind(CONFIG_MODE_DATABASE_INFO, {read_database_state_key, nullptr});
}
