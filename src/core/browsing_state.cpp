// Browsing states under TempConfigs: made with a random id, named in pages by that id alone,
// kept to the last used few per client and in all, and to a day (see browsing_state.h).
#include "core/browsing_state.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/core_settings.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr size_t random_digits = 32;  // 128 bits from the kernel: an id is never guessed
constexpr size_t client_digits = 16;

bool lower_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "<creation time>-<random digits>" at the start of text; what follows goes to rest.
struct id_start {
    int64_t created = 0;
    std::string_view stamp;  // the time and random digits as written
    std::string_view rest;
};

bool read_id_start(std::string_view text, id_start& out) {
    const size_t dash = text.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 18) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + dash, out.created);
    if (error != std::errc() || end != text.data() + dash) return false;
    if (text.size() < dash + 1 + random_digits || !lower_hex(text.substr(dash + 1, random_digits))) return false;
    out.stamp = text.substr(0, dash + 1 + random_digits);
    out.rest = text.substr(out.stamp.size());
    return true;
}

// A state's directory is "<creation time>-<random digits>-<client key>": the leading time is
// what the clean-up of TempConfigs reads, the key groups one client's states.
bool read_directory_name(std::string_view name, id_start& out, std::string_view& client) {
    if (!read_id_start(name, out) || out.rest.size() != 1 + client_digits || out.rest[0] != '-') return false;
    client = out.rest.substr(1);
    return lower_hex(client);
}

// The client's key: FNV-1a of its address. It sorts states by client; it guards nothing, the
// random digits do.
std::string client_key(const sstring& client_host) {
    const std::string_view host = client_host.empty() ? std::string_view("unknown") : client_host.view();
    uint64_t hash = 14695981039346656037ull;
    for (char c : host) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(hash >> (56 - 8 * i));
    return hex_text(bytes, sizeof bytes);
}

std::string states_directory() { return std::string(get_vorivirezirevav_dir().view()) + "TempConfigs/"; }

// When a state was last used: its directory's time, which naming it in a request and writing
// into it set.
std::filesystem::file_time_type last_used(const std::string& path) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    return error ? std::filesystem::file_time_type::min() : time;
}

// Moves the names of states beyond the keep most recently used to removed.
void drop_least_used(const std::string& directory, std::vector<std::string>& states, size_t keep,
                     std::vector<std::string>& removed) {
    if (states.size() <= keep) return;
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> by_use;
    for (std::string& name : states) by_use.emplace_back(last_used(directory + name), std::move(name));
    std::sort(by_use.begin(), by_use.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    states.clear();
    for (size_t i = 0; i < by_use.size(); ++i)
        (i < keep ? states : removed).push_back(std::move(by_use[i].second));
}

// Removes every state past its lifespan, then the client's least recently used beyond those it
// keeps, then everyone's beyond the overall cap (the one just made always stays). A page's
// state that its links name again and again stays, however many new ones they make. A state
// another request removed first is no error.
void remove_old_states(thread_struct* t, const std::string& directory, std::string_view own_client,
                       std::string_view made) {
    std::vector<std::string> names;
    if (list_directory_names(directory.c_str(), names) != 0) return;
    const int64_t now = current_time_seconds();
    std::vector<std::string> removed, own, others;
    for (std::string& name : names) {
        id_start start;
        std::string_view client;
        if (name == made || !read_directory_name(name, start, client)) continue;
        if (now - start.created > browsing_state_lifespan_seconds)
            removed.push_back(std::move(name));
        else
            (client == own_client ? own : others).push_back(std::move(name));
    }
    drop_least_used(directory, own, browsing_states_per_client - 1, removed);
    others.insert(others.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    drop_least_used(directory, others, browsing_states_overall - 1, removed);
    for (const std::string& name : removed) {
        delete_directory_tree(t, (directory + name).c_str(), true, false);
        if (t->error_flag) clear_error(t);
    }
}

}  // namespace

sstring new_browsing_state(thread_struct* t, const sstring& client_host, const char* suffix) {
    check_config_name(t, suffix ? suffix : "");
    RETURN_IF_ERROR(t, sstring());
    unsigned char random[random_digits / 2];
    if (!secure_random_bytes(random, sizeof random)) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "no random source for a browsing state");
        return sstring();
    }
    const core_settings* c = core_settings_of(t);
    const uint32_t top_mode = c ? static_cast<uint32_t>(c->vorivirezirevav_directory_permissions) : 0;
    const uint32_t temp_mode = c ? static_cast<uint32_t>(c->temporary_config_file_permissions) : 0;
    const uint32_t state_mode = c ? static_cast<uint32_t>(c->configuration_directory_permissions) : 0;
    make_directory_path(t, get_vorivirezirevav_dir().text(), false, top_mode);
    const std::string directory = states_directory();
    make_directory_path(t, directory.c_str(), true, temp_mode);
    RETURN_IF_ERROR(t, sstring());
    const std::string own_client = client_key(client_host);
    const std::string name =
        std::to_string(current_time_seconds()) + "-" + hex_text(random, sizeof random) + "-" + own_client;
    make_directory_path(t, (directory + name).c_str(), true, state_mode);
    RETURN_IF_ERROR(t, sstring());
    remove_old_states(t, directory, own_client, name);
    return sstring(std::string_view(directory + name + "/" + suffix));
}

sstring browsing_state_link(const sstring& path) {
    const std::string directory = states_directory();
    const std::string_view text = path.view();
    // A configuration's own file is named by the configuration's name.
    const std::string configs = std::string(get_vorivirezirevav_dir().view()) + "Configs/";
    if (text.starts_with(configs) && is_valid_config_name(text.substr(configs.size())))
        return sstring(text.substr(configs.size()));
    if (!text.starts_with(directory)) return path;
    const std::string_view inner = text.substr(directory.size());
    const size_t slash = inner.find('/');
    if (slash == std::string_view::npos) return path;
    id_start start;
    std::string_view client;
    const std::string_view file = inner.substr(slash + 1);
    if (!read_directory_name(inner.substr(0, slash), start, client) || !is_valid_config_name(file)) return path;
    return sstring(std::string_view(std::string(start.stamp) + "." + std::string(file)));
}

bool is_browsing_state_id(std::string_view text) {
    id_start start;
    return read_id_start(text, start) && start.rest.size() > 1 && start.rest[0] == '.' &&
           is_valid_config_name(start.rest.substr(1));
}

sstring browsing_state_path(const sstring& id, const sstring& client_host) {
    if (!is_browsing_state_id(id.view())) return sstring();
    id_start start;
    read_id_start(id.view(), start);
    const std::string state = states_directory() + std::string(start.stamp) + "-" + client_key(client_host);
    // Naming it is using it: the state stays among those its client and everyone keep.
    std::error_code error;
    if (std::filesystem::is_directory(state, error))
        std::filesystem::last_write_time(state, std::filesystem::file_time_type::clock::now(), error);
    return sstring(std::string_view(state + "/" + std::string(start.rest.substr(1))));
}
