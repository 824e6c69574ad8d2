// The SMTP and e-mail services until their code is built: each raises the not-built error.
#include "sources/services.h"

#include <string>

#include "core/not_built.h"

namespace {
constexpr const char* subsystem = "Log sources and network clients";
}

void send_smtp_message(thread_struct* t, const char* recipients, const char* message) {
    RAISE_NOT_BUILT(t, "send_smtp_message", subsystem);
}

void send_view_by_email_command(thread_struct* t) {
    RAISE_NOT_BUILT(t, "send_view_by_email_command", subsystem);
}
