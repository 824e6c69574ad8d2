// Options written back as configuration text, and configuration files written.
#pragma once

struct thread_struct;

// Writes the configuration as a file at the path (for the DefaultConfig path: the commented
// text with the global options). False after an error.
bool write_config_file(thread_struct* t, const char* path);
