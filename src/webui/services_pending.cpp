// The web-interface services until that code is built: each raises the not-built error. The
// access decisions are real for the command line (access.cpp) and for viewers (web_access.cpp).
#include "webui/access.h"
#include "webui/services.h"

#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
constexpr const char* subsystem = "Administrative web interface";
}  // namespace

void generate_filter_editor(thread_struct* t) { RAISE_NOT_BUILT(t, "generate_filter_editor", subsystem); }
void generate_session_filter_editor(thread_struct* t) {
    RAISE_NOT_BUILT(t, "generate_session_filter_editor", subsystem);
}

