// Item tables in memory: numbering the texts of each database field, their root items, and
// whether one item lies under another.
#include "database/item_tables.h"

#include <string>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/field_lookup.h"
#include "config/log_field_info.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/database_state.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "database/superitems.h"

namespace {

void raise_internal(thread_struct* t, int line) {
    RAISE(t, "{ERROR_INTERNAL_MISC}", std::string(VANTREL_FILE) + ":" + std::to_string(line));
}

database_state* state_of(thread_struct* t) { return t->globals ? t->globals->database : nullptr; }

// The field's table, or null after raising when the tables are not made or the field is unknown.
item_table* table_of(thread_struct* t, database_state* state, int32_t field, int line) {
    if (!state || !state->items_initialised || field < 0 || field >= static_cast<int32_t>(state->item_tables.size())) {
        raise_internal(t, line);
        return nullptr;
    }
    return &state->item_tables[field];
}

// The key under which a text is found: in a field that ignores case, ASCII letters upper-cased.
std::string item_key(const item_table& table, const char* text) {
    std::string key(text);
    if (!table.case_sensitive)
        for (char& c : key)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

}  // namespace

void init_items(thread_struct* t) {
    database_state* state = state_of(t);
    if (!state) {
        raise_internal(t, __LINE__);
        return;
    }
    const int32_t count = num_database_fields(t->globals);
    std::vector<item_table> tables(count);
    std::vector<log_field_info*> log_fields(count, nullptr);
    for (int32_t n = 0; n < count; ++n) {
        log_fields[n] = database_field_at(t, n)->database_field_log_field(t);
        RETURN_IF_ERROR(t);
        tables[n].case_sensitive = log_fields[n] && log_fields[n]->caseSensitive;
    }
    {
        scoped_lock hold(t, state->item_table_lock);
        state->item_tables = std::move(tables);
        state->items_initialised = true;
        state->root_items.assign(count, 0);
    }
    for (int32_t n = 0; n < count; ++n) {
        sstring root;
        log_field_info* log_field = log_fields[n];
        if (log_field && !log_field->hierarchyDividers.empty()) {
            const int32_t type = log_field->log_field_type_code(t);
            RETURN_IF_ERROR(t);
            if (type == log_field_type_page ||
                (type == log_field_type_hierarchical && log_field->leftToRightHierarchy && log_field->leadingDivider))
                root = sstring::from_char(log_field->hierarchyDividers.char_at(0));
        }
        const int32_t item = item_number(t, n, root.text());
        RETURN_IF_ERROR(t);
        state->root_items[n] = item;
    }
}

void free_item_tables(database_state* state) {
    state->item_tables.clear();
    state->root_items.clear();
    state->items_initialised = false;
}

int32_t item_number(thread_struct* t, int32_t field, const char* text) {
    database_state* state = state_of(t);
    if (!state) {
        raise_internal(t, __LINE__);
        return 0;
    }
    scoped_lock hold(t, state->item_table_lock);
    item_table* table = table_of(t, state, field, __LINE__);
    if (!table) return 0;
    std::string key = item_key(*table, text);
    auto found = table->numbers.find(key);
    if (found != table->numbers.end()) return found->second;
    if (table->texts.size() >= static_cast<size_t>(INT32_MAX)) {
        RAISE(t, "{ERROR_TOO_MANY_ITEMS}", database_field_name(t, field));
        return 0;
    }
    table->texts.emplace_back(text);
    const int32_t number = static_cast<int32_t>(table->texts.size());
    table->numbers.emplace(std::move(key), number);
    table->changed = true;
    return number;
}

bool item_exists(thread_struct* t, int32_t field, const char* text) {
    database_state* state = state_of(t);
    if (!state) {
        raise_internal(t, __LINE__);
        return false;
    }
    scoped_lock hold(t, state->item_table_lock);
    item_table* table = table_of(t, state, field, __LINE__);
    if (!table) return false;
    return table->numbers.count(item_key(*table, text)) > 0;
}

const char* item_text(thread_struct* t, int32_t field, int32_t item) {
    database_state* state = state_of(t);
    if (!state) {
        raise_internal(t, __LINE__);
        return "";
    }
    scoped_lock hold(t, state->item_table_lock);
    item_table* table = table_of(t, state, field, __LINE__);
    if (!table) return "";
    // Numbers above the count are refused like 0: they name no text.
    if (item <= 0 || item > static_cast<int32_t>(table->texts.size())) {
        raise_internal(t, __LINE__);
        return "";
    }
    return temp_copy(t, table->texts[item - 1].text());
}

int32_t item_count(thread_struct* t, int32_t field) {
    database_state* state = state_of(t);
    if (!state) return 0;
    scoped_lock hold(t, state->item_table_lock);
    if (!state->items_initialised || field < 0 || field >= static_cast<int32_t>(state->item_tables.size())) return 0;
    return static_cast<int32_t>(state->item_tables[field].texts.size());
}

int32_t current_field_item(thread_struct* t, int32_t field, bool root) {
    database_state* state = state_of(t);
    if (!state || !state->items_initialised || field < 0 || field >= static_cast<int32_t>(state->root_items.size())) {
        raise_internal(t, __LINE__);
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

std::vector<bool> items_with_subitems(thread_struct* t, int32_t field) {
    const int32_t count = item_count(t, field);
    std::vector<bool> parents(count + 1, false);
    for (int32_t item = 2; item <= count; ++item) {
        const sstring text(item_text(t, field, item));
        RETURN_IF_ERROR(t, parents);
        const std::vector<value_level> levels = produced_levels(t, field, text.text(), true);
        RETURN_IF_ERROR(t, parents);
        for (const value_level& level : levels) {
            if (level.level == 0) {
                parents[1] = true;
                break;
            }
            // Only existing items count: looking must not add any.
            const bool exists = item_exists(t, field, level.text.text());
            RETURN_IF_ERROR(t, parents);
            if (!exists) continue;
            const int32_t above = item_number(t, field, level.text.text());
            RETURN_IF_ERROR(t, parents);
            if (above != item) {
                parents[above] = true;
                break;
            }
        }
    }
    return parents;
}

bool item_is_under(thread_struct* t, int32_t field, int32_t ancestor, int32_t item) {
    const uint32_t count = static_cast<uint32_t>(item_count(t, field));
    if (static_cast<uint32_t>(ancestor) > count || static_cast<uint32_t>(item) > count) {
        raise_internal(t, __LINE__);
        return false;
    }
    const char* text = item_text(t, field, item);
    RETURN_IF_ERROR(t, false);
    const std::vector<value_level> levels = produced_levels(t, field, text, true);
    RETURN_IF_ERROR(t, false);
    for (const value_level& level : levels) {
        // The root's item is 1 whatever its text.
        const int32_t level_item = level.level == 0 ? 1 : item_number(t, field, level.text.text());
        RETURN_IF_ERROR(t, false);
        if (level_item == ancestor) return true;
        if (level_item == 1) return false;
    }
    return false;
}
