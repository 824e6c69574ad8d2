// The installation's preferences: the DefaultConfig file of the data directory, read over the
// built-in defaults before any configuration, and the older four-line preferences files.
#pragma once

struct thread_struct;

void load_preferences(thread_struct* t);
// Writes the current configuration as the preferences file. True when the path cannot be written
// (nothing is written then); false when it was written or an error was raised.
bool save_preferences(thread_struct* t, const char* path);
void read_old_preferences(thread_struct* t, const char* file_name);
