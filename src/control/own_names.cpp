// The web names of this program: what the built-in server answers to, and what an Origin must name.
#include "control/own_names.h"

#include <algorithm>

#include "config/config_struct.h"
#include "control/server_state.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/task_files.h"
#include "core/thread_struct.h"

namespace {

void add_name(std::vector<std::string>& names, std::string_view name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

// Each name of a text of names separated by blanks, commas or line ends.
void add_names(std::vector<std::string>& names, std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find_first_of(" \t,\r\n", at), text.size());
        add_name(names, text.substr(at, end - at));
        at = end + 1;
    }
}

}  // namespace

std::vector<std::string> own_host_names(thread_struct* t) {
    std::vector<std::string> names = {"127.0.0.1", "localhost", "[::1]"};
    add_name(names, t->config->server_hostname.view());
    add_names(names, t->config->server_hostname_aliases.view());
    const std::vector<std::string>& listening = t->globals->server->own_names;
    if (!listening.empty()) {
        for (const std::string& name : listening) add_name(names, name);
    } else if (ipc_file_exists(t, "ServerNames")) {
        const sstring recorded = read_ipc_file(t, "ServerNames");
        clear_error(t);
        add_names(names, recorded.view());
    }
    return names;
}

void settle_server_names(thread_struct* t, const std::string& listening_address, const sstring& announced_name) {
    std::vector<std::string> names = own_host_names(t);
    add_name(names, listening_address);
    add_name(names, announced_name.view());
    // An IPv6 address stands in a Host line in brackets.
    for (std::string& name : names)
        if (name.find(':') != std::string::npos && !name.starts_with('[')) name = "[" + name + "]";
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    t->globals->server->own_names = std::move(names);
    put_ipc_file(t, "ServerNames", text.c_str());
    RETURN_IF_ERROR(t);
}
