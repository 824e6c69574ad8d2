// The kinds of file that are read as configuration text but hold a table of their own (a
// database's information, the schedule, the search-engine, spider and worm tables, rewrite rules).
// Each kind's reader lives in the area that owns the table and is registered here at start; the
// configuration reader keeps the tokens, the quoting and `$if`, and hands each entry to the reader
// of the text's mode.
#pragma once
#include "config/config_tokens.h"

struct thread_struct;

// Reads one name and its value (the configuration reader has checked that the value is there).
using config_pair_reader = void (*)(thread_struct* t, const char* name, const char* value);
// Reads the entry that starts at `position` and leaves the position on the entry's last token.
using config_entry_reader = void (*)(thread_struct* t, const config_token_list& tokens,
                                     config_token_position& position, const char* source);

// A kind reads pairs or entries: exactly one of the two readers is set.
struct config_file_kind {
    config_pair_reader read_pair = nullptr;
    config_entry_reader read_entry = nullptr;
};

// Whether the mode is one of the table kinds (database information to rewrite rules).
bool is_table_file_mode(config_mode mode);
// Sets the reader of a table kind. Called at process start, before any thread reads a file; a
// second registration replaces the first. A mode that is no table kind is ignored.
void register_config_file_kind(config_mode mode, const config_file_kind& kind);
// The kind registered for the mode; a kind with no reader set when none is.
config_file_kind registered_config_file_kind(config_mode mode);
