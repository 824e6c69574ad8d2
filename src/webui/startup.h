// Finding the data directory, making sure the preferences file exists, and the server-directory
// check of CGI requests.
#pragma once

struct thread_struct;

// Declared with the web interface's services (webui/services.h):
//   locate_vorivirezirevav_directory(t, ask_user), create_preferences_file_if_missing(t),
//   handle_server_directory_page(t).
#include "webui/services.h"

// The statistics-server-directory page of the setup wizard: checks and stores what was entered
// and writes the next page.
void apply_server_directory_page(thread_struct* t);
