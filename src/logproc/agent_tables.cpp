// Reading the built-in WebBrowsers and OperatingSystems tables and matching agents against them.
#include "logproc/agent_tables.h"

#include <string>
#include <vector>

#include "config/config_tokens.h"
#include "config/read_config_file.h"
#include "core/ascii.h"
#include "core/embedded_data.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"

namespace {

struct agent_row {
    std::string name, substring, marker;  // marker: the browser tables' version marker
};

struct agent_table {
    bool read = false;
    std::vector<agent_row> rows;
};

// The rows of a built-in table of `columns` columns; `read` stays false when its text does not
// tokenize into whole rows.
agent_table read_agent_table(thread_struct* t, const char* file_name, size_t columns) {
    agent_table table;
    const embedded_file* file = find_embedded_file(std::string("tables/") + file_name);
    if (!file) return table;
    const std::string text(file->data, file->size);
    config_token_list tokens;
    if (!tokenize_config_text(t, text.c_str(), file_name, CONFIG_MODE_INTERNAL, tokens)) return table;
    if (tokens.size() % columns != 0) return table;
    for (size_t i = 0; i < tokens.size(); i += columns)
        table.rows.push_back({std::string(tokens[i].view()), std::string(tokens[i + 1].view()),
                              columns > 2 ? std::string(tokens[i + 2].view()) : std::string()});
    table.read = true;
    return table;
}

// The table, read on first use by whichever thread comes first (the built-in text never
// changes, so the one reading serves every task). Raises when it could not be read.
const agent_table* builtin_table(thread_struct* t, const agent_table& table, const char* file_name) {
    if (table.read) return &table;
    if (!t->error_flag) RAISE(t, "{ERROR_INTERNAL_MISC}", std::string("built-in table ") + file_name);
    return nullptr;
}

const agent_table* browsers(thread_struct* t) {
    static const agent_table table = read_agent_table(t, "WebBrowsers", 3);
    return builtin_table(t, table, "WebBrowsers");
}

const agent_table* systems(thread_struct* t) {
    static const agent_table table = read_agent_table(t, "OperatingSystems", 2);
    return builtin_table(t, table, "OperatingSystems");
}

}  // namespace

std::string_view agent_version_run(std::string_view agent, size_t from) {
    size_t end = from;
    while (end < agent.size()) {
        const char c = ascii_lower(agent[end]);
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.')) break;
        ++end;
    }
    return from < end ? agent.substr(from, end - from) : std::string_view();
}

bool find_agent_browser(thread_struct* t, std::string_view agent, std::string& name, std::string& version) {
    const agent_table* table = browsers(t);
    RETURN_IF_ERROR(t, false);
    for (const agent_row& row : table->rows) {
        if (agent.find(row.substring) == std::string_view::npos) continue;
        const size_t marker = agent.find(row.marker);
        if (marker == std::string_view::npos) continue;
        const std::string_view run = agent_version_run(agent, marker + row.marker.size());
        name = row.name;
        version = run.empty() ? std::string("unknown") : std::string(run);
        return true;
    }
    return false;
}

const char* find_agent_system(thread_struct* t, std::string_view agent) {
    const agent_table* table = systems(t);
    RETURN_IF_ERROR(t, nullptr);
    for (const agent_row& row : table->rows)
        if (agent.find(row.substring) != std::string_view::npos) return row.name.c_str();
    return nullptr;
}
