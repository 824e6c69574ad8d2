// The working settings: plain members of the configuration record (and the database's buffer
// settings in the task state) copied from the option values. Code reads settings from there,
// never from the options; a change of any option value clears `settings_copied`, and the next
// user copies again.
#pragma once

struct thread_struct;

// Runs the four steps below in order and sets `settings_copied` once all succeeded. After an
// error the later steps do not run and the flag stays clear.
void copy_config_to_settings(thread_struct* t);

// The steps; each stops at the first error (an option missing from the table, or an unknown
// letter in `verbose`: "Unknown verbose option: ..." with the output-type mask left as it was).
void copy_general_settings(thread_struct* t);
void copy_database_and_page_settings(thread_struct* t);
void copy_log_format_settings(thread_struct* t);
void copy_graph_and_color_settings(thread_struct* t);
// Copies the working setting of that one option (its long name) and no other; nothing for an
// option that has none. `settings_copied` is left as it was.
void copy_option_to_settings(thread_struct* t, const char* long_name);
