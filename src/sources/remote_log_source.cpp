// FTP and HTTP log sources before the network clients: they refuse to open.
#include "sources/remote_log_source.h"

#include "config/language_module.h"
#include "config/markup.h"
#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
// Builds a remote log source's labels from its stored host and path, while opening, reading and
// listing each raise the same error, made from the source's kind and this subsystem name.
constexpr const char* subsystem = "Log sources and network clients";
}

remote_log_source::remote_log_source(thread_struct* context, const char* kind_name, const sstring& host_name,
                                     const sstring& path_name, bool for_update)
    : log_source(context, for_update), kind(kind_name), host(host_name), path(path_name) {}

void remote_log_source::open() { RAISE_NOT_BUILT(t, kind, subsystem); }

int64_t remote_log_source::read_raw(seen_state&, char*, int64_t) {
    RAISE_NOT_BUILT(t, kind, subsystem);
    // No byte count: the raised error is the result.
    return 0;
}

bool remote_log_source::list_items() {
    RAISE_NOT_BUILT(t, kind, subsystem);
    return false;
}

sstring remote_log_source::reading_message() { return host + "/" + path; }

sstring remote_log_source::progress_label() { return host + "/" + path; }
