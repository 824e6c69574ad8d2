// Trusted hosts: the client's numeric address, as the server saw its peer, against exact
// addresses and CIDR blocks. Names are never compared: whoever runs the client's DNS controls them.
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "control/services.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "platform/sockets.h"
#include "webui/access.h"

namespace {

// Whether the first `bits` bits of the two addresses (of one family) agree.
bool same_address_prefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int bits) {
    // The caller keeps bits within the width of both addresses, so the index never passes their
    // end. With 0 bits nothing is compared and the addresses agree.
    for (size_t i = 0; bits > 0; ++i, bits -= 8) {
        // In the last, partial byte only the high bits count: for a /12 the second byte has 4 bits
        // left, and 0xFF << 4 cut to a byte is 0xF0.
        const uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
        if ((a[i] & mask) != (b[i] & mask)) return false;
    }
    return true;
}

bool word_matches(const std::vector<uint8_t>& client, std::string_view word) {
    const size_t slash = word.find('/');
    const std::vector<uint8_t> network = numeric_address_bytes(word.substr(0, slash));
    // The prefix comparison indexes both addresses alike, so their lengths must be equal.
    if (network.empty() || network.size() != client.size()) return false;
    const int width = static_cast<int>(network.size()) * 8;
    int bits = width;
    if (slash != std::string_view::npos) {
        const std::string_view length = word.substr(slash + 1);
        // At most three digits keep std::stoi from throwing; a length such as 999 gets through
        // here and fails against the width.
        if (length.empty() || length.size() > 3 || length.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        bits = std::stoi(std::string(length));
        if (bits > width) return false;
    }
    return same_address_prefix(client, network, bits);
}

}  // namespace

// Splits the list at blanks and tabs; the first matching word decides. An address that yields no
// bytes matches nothing.
bool address_is_trusted(std::string_view address, std::string_view trusted) {
    const std::vector<uint8_t> client = numeric_address_bytes(address);
    if (client.empty()) return false;
    while (!trusted.empty()) {
        const size_t blank = trusted.find_first_of(" \t");
        const std::string_view word = trusted.substr(0, blank);
        // Blanks in a row give empty words, which are skipped.
        if (!word.empty() && word_matches(client, word)) return true;
        if (blank == std::string_view::npos) break;
        trusted.remove_prefix(blank + 1);
    }
    return false;
}

bool is_trusted_host(thread_struct* t) {
    const sstring& trusted = t->config->trusted_hosts;
    if (trusted.empty()) return false;
    const sstring& client = task_request(t).client_host;
    const bool trust = address_is_trusted(client.view(), trusted.view());
    if (t->config->output_type_mask & OUTPUT_ADMIN) {
        set_language_variable(t, "PARAM1", client.text());
        const sstring line = expand_markup_string(t, sstring(trust ? "{MSG_VERIFIED_DO_TRUST}\n" : "{MSG_VERIFIED_DONT_TRUST}\n"));
        debug_output(t, OUTPUT_ADMIN, line.view());
        // The message is only a report: an error raised while making it must not outlive it and
        // stop the request.
        clear_error(t);
    }
    return trust;
}

// Uses a fixed list, so the configured trusted hosts play no part.
bool client_is_loopback(thread_struct* t) {
    return address_is_trusted(task_request(t).client_host.view(), "127.0.0.0/8 ::1");
}
