// The log-processing services until that code is built: each raises the not-built error.
#include "logproc/services.h"
#include "logproc/entry_rules.h"

#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
// Each of the five functions below passes this beside its own name, so all their errors name the
// same subsystem.
constexpr const char* subsystem = "Log processing";
}

// Leaves the entry exactly as the caller passed it.
void derive_log_field(thread_struct* t, log_entry& entry, int32_t n, int role) {
    RAISE_NOT_BUILT(t, "derive_log_field", subsystem);
}

bool find_search_engine(thread_struct* t, const char* referrer, sstring& name, sstring& phrase) {
    RAISE_NOT_BUILT(t, "find_search_engine", subsystem);
    // Gives the bool function a value to return after the macro; name and phrase are not written
    // on this path.
    return false;
}

const char* find_spider(thread_struct* t, const char* agent) {
    RAISE_NOT_BUILT(t, "find_spider", subsystem);
    return nullptr;
}

const char* find_worm(thread_struct* t, const char* page) {
    RAISE_NOT_BUILT(t, "find_worm", subsystem);
    return nullptr;
}

sstring scan_log_formats(thread_struct* t, const char* name, bool select, bool list, bool syslog) {
    RAISE_NOT_BUILT(t, "scan_log_formats", subsystem);
    // Default-constructed, so this return carries no text.
    return sstring();
}
