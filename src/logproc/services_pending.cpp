// The log-processing services until that code is built: the field-name translation for real,
// every other operation raising the not-built error.
#include "logproc/services.h"

#include "config/language_module.h"
#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
constexpr const char* subsystem = "Log processing";
}

void translate_log_field_name(thread_struct* t, sstring& name) {
    sstring variable = sstring("FIELD_NAME_") + name;
    if (language_variable_exists(t, variable.text())) name = get_language_variable(t, variable.text());
}

bool log_filter_uses_field(thread_struct* t, const log_filter* filter, const char* name) {
    RAISE_NOT_BUILT(t, "log_filter_uses_field", subsystem);
    return false;
}


int64_t get_entry_date_time(thread_struct* t) {
    RAISE_NOT_BUILT(t, "get_entry_date_time", subsystem);
    return 0;
}

bool find_search_engine(thread_struct* t, const char* referrer, sstring& name, sstring& phrase) {
    RAISE_NOT_BUILT(t, "find_search_engine", subsystem);
    return false;
}

const char* find_spider(thread_struct* t, const char* agent) {
    RAISE_NOT_BUILT(t, "find_spider", subsystem);
    return nullptr;
}

const char* find_worm(thread_struct* t, const char* page) {
    RAISE_NOT_BUILT(t, "find_worm", subsystem);
    return nullptr;
}

void read_log_filters_text(thread_struct* t, config_option* option, config_token_position& position,
                           const char* source, config_token_position end, int mode, bool parsing) {
    RAISE_NOT_BUILT(t, "read_log_filters_text", subsystem);
}

sstring write_log_filters_text(thread_struct* t, bool short_names, bool parsing) {
    RAISE_NOT_BUILT(t, "write_log_filters_text", subsystem);
    return sstring();
}

void read_rewrite_rule(thread_struct* t, const config_token_list& tokens, config_token_position& position,
                       const char* source) {
    RAISE_NOT_BUILT(t, "read_rewrite_rule", subsystem);
}

sstring scan_log_formats(thread_struct* t, const char* name, bool select, bool list, bool syslog) {
    RAISE_NOT_BUILT(t, "scan_log_formats", subsystem);
    return sstring();
}
