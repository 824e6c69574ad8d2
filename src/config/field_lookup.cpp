// Field names to numbers and back, for log fields and database fields.
#include "config/field_lookup.h"

#include <string>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/log_field_info.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "database/services.h"

int32_t find_log_field_index(thread_struct* t, const char* name) {
    const auto& fields = t->config->log_fields;
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i] && fields[i]->name == name) return static_cast<int32_t>(i);
    const std::string_view wanted(name);
    if (wanted == "path") return find_or_add_log_field(t, "page");
    if (wanted == "agent") return find_or_add_log_field(t, "browser");
    return -1;
}

int32_t find_or_add_log_field(thread_struct* t, const char* name) {
    const int32_t found = find_log_field_index(t, name);
    if (found != -1) return found;
    auto field = std::make_unique<log_field_info>(t->globals, t->config);
    field->name = name;
    const int32_t number = num_log_fields(t);
    append_log_field(t, std::move(field));
    return number;
}

log_field_info* log_field_by_name(thread_struct* t, const char* name) {
    return log_field_at(t, find_or_add_log_field(t, name));
}

sstring log_field_name(thread_struct* t, int32_t n) {
    const log_field_info* field = log_field_at(t, n);
    return field ? field->name : sstring();
}

int32_t find_log_field_by_type(thread_struct* t, const char* type_name) {
    const auto& fields = t->config->log_fields;
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i] && fields[i]->type_name == type_name) return static_cast<int32_t>(i);
    return -1;
}

sstring database_field_name(thread_struct* t, int32_t n) {
    const database_field_info* field = database_field_at(t, n);
    if (!field) {
        RAISE_INTERNAL(t);
        return sstring();
    }
    return field->name;
}

log_field_info* log_field_of_database_field(thread_struct* t, int32_t n) {
    database_field_info* field = database_field_at(t, n);
    if (!field) {
        RAISE_INTERNAL(t);
        return nullptr;
    }
    log_field_info* log_field = field->database_field_log_field(t);
    RETURN_IF_ERROR(t, nullptr);
    return log_field;
}

int32_t find_database_field_index(thread_struct* t, const char* name) {
    const int32_t count = num_database_fields(t->globals);
    for (int32_t i = 0; i < count; ++i) {
        const database_field_info* field = database_field_at(t, i);
        if (field && field->name == name) return i;
    }
    if (std::string_view(name) == "path") return find_database_field_index(t, "page");
    return -1;
}
