// Finding the data directory and making sure the preferences file exists.
#pragma once

struct thread_struct;

// Declared with the web interface's services (webui/services.h):
//   locate_vorivirezirevav_directory(t, ask_user), create_preferences_file_if_missing(t).
#include "webui/services.h"
