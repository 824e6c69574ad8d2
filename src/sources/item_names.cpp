// What the kinds that read named items (files) do with the names: the database's list of
// processed file names, and the log date that a file name may carry.
#include <string>

#include "config/config_struct.h"
#include "core/compiled_regex.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/services.h"
#include "logproc/services.h"
#include "sources/log_source.h"

namespace {

std::string stored_name(const char* name) {
    std::string text = name ? name : "";
    for (char& c : text)
        if (c == '"') c = '_';
    return text;
}

}  // namespace

bool filename_was_processed(thread_struct* t, const char* name) {
    return processed_filename_listed(t, stored_name(name));
}

void add_processed_filename(thread_struct* t, const char* name) { add_processed_filename_text(t, stored_name(name)); }

void match_global_date_filename(thread_struct* t, const char* name) {
    const sstring& expression = t->config->global_date_filename_regular_expression;
    if (expression.empty()) return;
    compiled_regex compiled;
    if (!compiled.compile(t, expression.text(), false)) {
        RAISE(t, "{ERROR_COMPILING_REGEXP}", expression);
        return;
    }
    sstring date;
    if (compiled.matches(t, name, &date)) set_current_log_date(t, date);
}
