// Makes a fresh task state ready for runs: the option table, the built-in defaults, the preferences.
#pragma once

struct thread_struct;

// At most once per task state; a second call raises "{ERROR_INTERNAL_MISC}" and changes nothing.
void init_program(thread_struct* t);
