// Host names and IP numbers: the numeric test, resolving, the machine's own name, domain and
// address, and completing a short host name.
#include "sources/host_names.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "config/config_struct.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "platform/sockets.h"
#include "platform/system_info.h"
#include "sources/nslookup.h"

// Converts between host names and dotted addresses and completes short names, returning its text
// as copies in the thread's temporary pool. to_ip_text and qualify_hostname test for digits and
// dots first, so numeric input never reaches the resolver. local_domain combines the machine's
// name, its address and a reverse lookup, and qualify_hostname appends that domain to names
// without a dot. The test looks at characters only: null, "" and "1.2" all count as numeric.
bool is_numeric_ip(const char* text) {
    if (!text) return true;
    for (const char* p = text; *p; ++p)
        if ((*p < '0' || *p > '9') && *p != '.') return false;
    return true;
}

const char* hostname_to_ip(thread_struct* t, const char* name) {
    std::string address;
    if (!resolve_host_address(name, address)) {
        RAISE(t, "{ERROR_INVALID_HOSTNAME}", name ? name : "");
        return "";
    }
    return temp_copy(t, address.c_str());
}

const char* to_ip_text(thread_struct* t, const char* host) {
    if (is_numeric_ip(host)) return temp_copy(t, host ? host : "");
    const char* address = hostname_to_ip(t, host);
    RETURN_IF_ERROR(t, "");
    return address;
}

const char* local_hostname(thread_struct* t) {
    const std::string name = local_host_name();
    if (name.empty()) {
        // Saved at once, because the debug calls below may change errno.
        const int error = errno;
        if (debug_stream(t, OUTPUT_ERRORS))
            debug_output(t, OUTPUT_ERRORS,
                         "gethostname returned " + std::to_string(error) + "\nstrerror(err): " + std::strerror(error) +
                             "\n");
        return temp_copy(t, "(unresolvable)");
    }
    return temp_copy(t, name.substr(0, 99).c_str());
}

const char* local_domain(thread_struct* t) {
    const std::string host = local_hostname(t);
    const std::string ip = to_ip_text(t, host.c_str());
    RETURN_IF_ERROR(t, "");
    // A machine name that is itself numeric comes back unchanged and has no domain.
    if (host == ip) return temp_copy(t, "");
    const std::string_view name = reverse_lookup(t, ip.c_str());
    const size_t dot = name.find('.');
    // The dot is kept: "web1.example.org" gives ".example.org", and a name without a dot gives "".
    return temp_copy(t, dot == std::string_view::npos ? "" : std::string(name.substr(dot)).c_str());
}

const char* server_ip_address(thread_struct* t) {
    const sstring& configured = t->config->server_hostname;
    if (!configured.empty()) return temp_copy(t, configured.text());
    std::string address;
    const std::string host = local_host_name();
    // Calls the resolver directly rather than hostname_to_ip, so a name that does not resolve
    // falls through to the loopback address without raising an error.
    if (!host.empty() && resolve_host_address(host.c_str(), address)) return temp_copy(t, address.c_str());
    return temp_copy(t, "127.0.0.1");
}

const char* qualify_hostname(thread_struct* t, const char* host) {
    if (is_numeric_ip(host)) return temp_copy(t, host ? host : "");
    // A null host cannot reach this line, since the numeric test accepts it.
    std::string name(host);
    if (name.find('.') == std::string::npos) {
        const std::string domain = local_domain(t);
        RETURN_IF_ERROR(t, "");
        // Exactly one dot joins the parts: "web1" with ".example.org" or "example.org" gives
        // "web1.example.org".
        if (!domain.empty()) name += domain[0] == '.' ? domain : "." + domain;
    }
    // No domain was found, so the address replaces the name.
    if (name.find('.') == std::string::npos) {
        name = to_ip_text(t, name.c_str());
        RETURN_IF_ERROR(t, "");
    }
    static constexpr std::string_view rooted[] = {".com.", ".org.", ".net.", ".edu.", ".mil.", ".gov."};
    for (std::string_view end : rooted)
        if (name.size() >= end.size() && std::string_view(name).substr(name.size() - end.size()) == end) {
            name.pop_back();
            break;
        }
    return temp_copy(t, name.c_str());
}
