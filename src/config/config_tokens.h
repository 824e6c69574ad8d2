// A configuration text cut into tokens, and the reading modes it is interpreted in. Readers of
// values and sections walk the list with a position that points at the token consumed last:
// they step to the next token (`++pos`), stop when it reaches `end`, and leave `pos` on the last
// token they consumed.
#pragma once
#include <vector>

#include "core/sstring.h"

using config_token_list = std::vector<sstring>;
// Points into a config_token_list; `end` is one past its last token.
using config_token_position = const sstring*;

inline config_token_position tokens_begin(const config_token_list& tokens) { return tokens.data(); }
inline config_token_position tokens_end(const config_token_list& tokens) { return tokens.data() + tokens.size(); }

// What kind of text is being read; decides how its tokens are interpreted and which options it
// may change.
enum config_mode : int {
    CONFIG_MODE_INTERNAL = 0,        // option texts the program composes itself
    CONFIG_MODE_COMMAND_LINE = 1,    // command-line words
    CONFIG_MODE_FILE = 2,            // configuration files
    CONFIG_MODE_LOG_FORMAT = 3,      // log format definitions
    CONFIG_MODE_APPEND = 4,          // field sections add to the fields instead of replacing them
    CONFIG_MODE_CONFIG_LIST = 5,     // configurations read to list them
    CONFIG_MODE_WEB_WORDS = 6,       // words of a web request
    CONFIG_MODE_DEFAULTS = 7,        // built-in defaults, DefaultConfig, preferences
    CONFIG_MODE_FORM = 8,            // text collected from a submitted form
    CONFIG_MODE_LANGUAGE = 9,        // language-module name/value pairs
    CONFIG_MODE_DATABASE_INFO = 10,  // key/value pairs of a database information file
    CONFIG_MODE_SCHEDULE = 11,       // the schedule file
    CONFIG_MODE_SEARCH_ENGINES = 12,
    CONFIG_MODE_SPIDERS = 13,
    CONFIG_MODE_WORMS = 14,
    CONFIG_MODE_REWRITE_RULES = 15,
};

// The modes whose text comes from outside the site's own files: web words and form text.
inline bool is_web_mode(config_mode mode) { return mode == CONFIG_MODE_WEB_WORDS || mode == CONFIG_MODE_FORM; }
