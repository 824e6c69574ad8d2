// Options written back as configuration text (one option as a line, or the whole table, compact
// or commented), and configuration files written from it.
#pragma once
#include "core/sstring.h"

struct thread_struct;
class config_option;

// One value as a configuration word that the tokenizer reads back unchanged: '%', '"', '#', '&',
// CR, LF and TAB as %XX; wrapped in double quotes when it holds a blank, an apostrophe or one of
// the line-end and tab bytes. An empty value is "{empty}" with empty_as_word, else two double quotes.
sstring config_value_word(thread_struct* t, const char* value, bool empty_as_word);

// The option as one line of configuration text without the line end (in the temporary pool):
// its long name or shortcut, a blank, and each value's word followed by a blank; section options
// are written by their section's writer. The empty text after an error (raised).
const char* option_to_config_text(thread_struct* t, config_option* option, bool short_names, bool empty_as_word);

// Which options config_to_text writes, and whether it comments them.
struct config_text_switches {
    bool commented = false;            // long names, header, category banners and descriptions
    bool global = false;               // the global categories 1-3 and the command-line options
    bool with_sections = false;        // log fields, database fields, cross-reference groups
    bool with_browsing_state = false;  // active_category, generate_bookmark and filters
    bool with_filters = false;         // filters
    bool with_active_category = false; // active_category (the options page keeps its open tab)
    bool stand_in_secrets = false;     // the viewers' password as a random stand-in (temporary files)
};

// The context's option table as configuration text, category by category. On an error (raised;
// a missing description text is the usual one) the result is left unchanged and false is given.
bool config_to_text(thread_struct* t, const config_text_switches& switches, sstring& result);

// Writes the configuration as a file at the path (for the DefaultConfig path: the commented
// text with the global options). False after an error.
//
// The name is %XX-decoded first; a name ending in a blank is refused. In CGI mode a bare name
// becomes a file of the data directory's Configs, and any other name must be the DefaultConfig
// path or lie under the data directory's Configs, TempConfigs or Bookmarks; outside CGI mode the
// name is the path. The text is made before the file is touched, and the file is replaced
// atomically with the permissions of configuration files (of the default configuration for
// DefaultConfig), narrowed to 0600 when the text holds a password. For the name "preconfig" a
// file that cannot be created is no error. With with_active_category the file keeps
// active_category too (the tab the options page shows next).
bool write_config_file(thread_struct* t, const char* path, bool with_active_category = false);
