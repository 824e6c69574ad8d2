// Makes a fresh task state ready for runs: the option table, the built-in defaults, the
// preferences; and, once per process, the layers' answers to the runtime's hooks.
#pragma once

struct thread_struct;

// At most once per task state; a second call raises "{ERROR_INTERNAL_MISC}" and changes nothing.
void init_program(thread_struct* t);

// Installs into the runtime (core/runtime_hooks.h) what the layers above it answer: language
// texts and markup, the task log, pages and mail of the error report, host names, and the web
// interface's table of administrative pages. First thing
// a process does; repeating it changes nothing.
void install_program_hooks();

// Registers with the configuration reader the readers of the files whose tables other areas own
// (database information, the schedule, search engines, spiders, worms, rewrite rules). Once per
// process at start, before any such file is read; a second call changes nothing.
void register_config_file_kinds();
