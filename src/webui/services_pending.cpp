// The web-interface services until that code is built: each raises the not-built error. The
// access decisions are real for the command line (access.cpp) and for viewers (web_access.cpp).
#include "webui/access.h"
#include "webui/services.h"
#include "webui/startup.h"

#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
constexpr const char* subsystem = "Administrative web interface";
}  // namespace

void apply_server_directory_page(thread_struct* t) { RAISE_NOT_BUILT(t, "handle_server_directory_page", subsystem); }


void run_interview(thread_struct* t) { RAISE_NOT_BUILT(t, "run_interview", subsystem); }
void generate_config_menu(thread_struct* t) { RAISE_NOT_BUILT(t, "generate_config_menu", subsystem); }
void generate_config_options_page(thread_struct* t, bool preferences, bool default_config) {
    RAISE_NOT_BUILT(t, "generate_config_options_page", subsystem);
}
void generate_database_info_page(thread_struct* t, bool resident) {
    RAISE_NOT_BUILT(t, "generate_database_info_page", subsystem);
}
void generate_browse_for_pathname_page(thread_struct* t) {
    RAISE_NOT_BUILT(t, "generate_browse_for_pathname_page", subsystem);
}

std::unique_ptr<tree_object> create_tree_object(thread_struct* t, const char* type) {
    RAISE_NOT_BUILT(t, "create_tree_object", subsystem);
    return nullptr;
}
void generate_tree_editor(thread_struct* t, const char* type) { RAISE_NOT_BUILT(t, "generate_tree_editor", subsystem); }
void handle_tree_editor_form(thread_struct* t, const char* type) {
    RAISE_NOT_BUILT(t, "handle_tree_editor_form", subsystem);
}
