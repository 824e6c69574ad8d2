// The e-mail services until their code is built: sending a view by e-mail raises the not-built
// error.
#include "sources/services.h"

#include "core/not_built.h"

namespace {
constexpr const char* subsystem = "Log sources and network clients";
}

void send_view_by_email_command(thread_struct* t) {
    RAISE_NOT_BUILT(t, "send_view_by_email_command", subsystem);
}
