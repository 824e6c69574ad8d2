// The log-source and network services until their code is built: the pure and trivial ones
// and the server's own address for real, every other one raising the not-built error.
#include "sources/services.h"

#include <string>

#include "config/config_struct.h"
#include "core/globals_struct.h"
#include "core/not_built.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "platform/sockets.h"
#include "platform/system_info.h"

namespace {
constexpr const char* subsystem = "Log sources and network clients";
}

bool is_numeric_ip(const char* text) {
    if (!text) return true;
    for (const char* p = text; *p; ++p)
        if ((*p < '0' || *p > '9') && *p != '.') return false;
    return true;
}

// The platform's sockets need no start-up; SIGPIPE is avoided per send (MSG_NOSIGNAL).
void init_networking_once(thread_struct* t) {}

// The task state holds no IP-number cache until the host-name code adds one: nothing to free.
void free_ip_number_cache(globals_struct* globals) {}

const char* to_ip_text(thread_struct* t, const char* host) {
    if (is_numeric_ip(host)) return temp_copy(t, host ? host : "");
    RAISE_NOT_BUILT(t, "to_ip_text", subsystem);
    return "";
}

const char* qualify_hostname(thread_struct* t, const char* host) {
    if (is_numeric_ip(host)) return temp_copy(t, host ? host : "");
    RAISE_NOT_BUILT(t, "qualify_hostname", subsystem);
    return "";
}

const char* server_ip_address(thread_struct* t) {
    const sstring& configured = t->config->server_hostname;
    if (!configured.empty()) return temp_copy(t, configured.text());
    std::string address;
    const std::string host = local_host_name();
    if (!host.empty() && resolve_host_address(host.c_str(), address)) return temp_copy(t, address.c_str());
    return temp_copy(t, "127.0.0.1");
}

void send_view_by_email_command(thread_struct* t) {
    RAISE_NOT_BUILT(t, "send_view_by_email_command", subsystem);
}
