// The log-processing services until that code is built: the field-name translation for real,
// every other operation raising the not-built error.
#include "logproc/services.h"
#include "logproc/entry_rules.h"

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


int32_t run_log_filter(thread_struct* t, log_entry& entry, int32_t index, bool parsing) {
    RAISE_NOT_BUILT(t, "run_log_filter", subsystem);
    return -97;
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
