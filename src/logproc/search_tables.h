// The SearchEngines, Spiders and Worms tables of the data directory: which referrers are
// searches (and what was searched for), which agents are robots, which pages are worm attacks.
// Each file is written from its built-in text when missing and read once per task.
#pragma once
#include "core/sstring.h"

struct thread_struct;

// Load the table once per task. A missing file that cannot be created raises
// "{ERROR_READ_FILE}"; a bad row raises its table's message, and the next call reads again.
void load_search_engines(thread_struct* t);
void load_spiders(thread_struct* t);
void load_worms(thread_struct* t);
// Loads the tables that the configuration's derived fields use (search engine or phrase,
// spider, worm). A threaded run calls it before its threads start: reading a table goes through
// the configuration reader, whose state the threads share.
void load_derived_field_tables(thread_struct* t);

// Registers the readers of the three files with the configuration reader; at start.
void register_search_table_file_kinds();

// The phrase decoded, quotes dropped, lower case, '+' as blanks, doubled blanks and blanks at
// either end dropped (temporary pool).
const char* normalise_search_phrase(thread_struct* t, const char* text);
