// Language variables and message tokens. Names ignore case; a task's own variables (PARAM1..
// among them) hide the shared ones; an undefined variable's value is its own name.
#pragma once
#include "core/sstring.h"

struct thread_struct;

void set_language_variable(thread_struct* t, const char* name, const char* value);
bool language_variable_exists(thread_struct* t, const char* name);
sstring get_language_variable(thread_struct* t, const char* name);

// A text with its {NAME} tokens replaced by their language texts (which may hold tokens of
// their own, and are %XX-decoded). Parameter values are inserted as they are: never expanded,
// never decoded.
sstring expand_markup_string(thread_struct* t, const char* text);

// Loads the built-in texts (once per process) and sets the error trace's label.
void init_language_module(thread_struct* t);
