// The visitor-session statistics that report pages cache in the database state.
#include "core/globals_struct.h"
#include "database/database_state.h"
#include "report_pages/services.h"

void free_session_cache(globals_struct* globals) {
    if (globals && globals->database) globals->database->sessions.reset();
}
