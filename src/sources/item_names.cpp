// What the kinds that read named items (files) do with the names: the database's list of
// processed file names, and the log date that a file name may carry.
#include <string>

#include "config/config_struct.h"
#include "core/compiled_regex.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/database_state.h"
#include "logproc/logproc_state.h"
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
    const database_state* database = t->globals->database;
    if (!database) return false;
    const std::string_view names = database->processed_filenames.view();
    const std::string stored = stored_name(name);
    for (const char* before : {"|!|", "&|&"})
        for (const char* after : {"|!|", "&|&"})
            if (names.find(before + stored + after) != std::string_view::npos) return true;
    return false;
}

void add_processed_filename(thread_struct* t, const char* name) {
    database_state* database = t->globals->database;
    if (!database) return;
    if (database->processed_filenames.empty()) database->processed_filenames = "|!|";
    database->processed_filenames.append_text(stored_name(name).c_str());
    database->processed_filenames.append_text("|!|");
}

void match_global_date_filename(thread_struct* t, const char* name) {
    const sstring& expression = t->config->global_date_filename_regular_expression;
    if (expression.empty()) return;
    compiled_regex compiled;
    if (!compiled.compile(t, expression.text(), false)) {
        RAISE(t, "{ERROR_COMPILING_REGEXP}", expression);
        return;
    }
    sstring date;
    if (compiled.matches(t, name, &date)) t->globals->logproc->current_log_date = date;
}
