// The built-in default configuration: the text that gives every option its starting value,
// made from the option table (one line per option that has a default) and the few lines that
// are no option's default ("config/default_config_extra.txt": the pie-chart slice colours).
#pragma once
#include <string_view>

struct thread_struct;

inline constexpr const char* default_config_source = "(default config)";

// The whole default configuration text (built once; empty when the built-in data is broken).
std::string_view default_config_text();

// Reads the default configuration into the context's options (defaults mode). Called once at
// task initialisation, after the option table is defined; an error stops it.
bool load_default_config(thread_struct* t);
