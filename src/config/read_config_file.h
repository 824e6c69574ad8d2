// Reading configuration text: the tokenizer, finding and reading a named configuration file,
// and the interpreter that gives the tokens their meaning in each reading mode.
#pragma once
#include "config/config_tokens.h"
#include "core/sstring.h"

struct thread_struct;

// Cuts a text into tokens: blanks, tabs and line ends separate; double quotes or apostrophes
// quote (the quoted bytes join the bytes before them); '#' outside quotes comments to the line
// end; "&NNN" (optional ';') is a byte; every token holding '%' is %XX-decoded, once.
// Raises "{ERROR_UNTERMINATED_QUOTE}" (PARAM1 source, PARAM2 line); false on any error.
bool tokenize_config_text(thread_struct* t, const char* text, const char* source, config_mode mode,
                          config_token_list& tokens);

// Tokenizes the text and interprets it (reconfigure). Nothing is interpreted after a tokenizer error.
void parse_config_text(thread_struct* t, const char* text, const char* source, config_mode mode);
// The same, doing nothing for an empty text: the form every internal option text goes through.
void parse_config_string(thread_struct* t, const sstring& text, const char* source, config_mode mode);
void parse_config_cstring(thread_struct* t, const char* text, const char* source, config_mode mode);

// Finds the file a configuration name denotes (a browsing state's id: the client's own state;
// else Configs, then Bookmarks, in mode 15 RewriteRules; a name with '/' is a path), reads it
// whole and parses it with the name as its source.
// An empty name and "ccstartup" read nothing. A missing file under TempConfigs shows the
// expired-session page and ends the run.
void read_named_config(thread_struct* t, const sstring& name, config_mode mode);

// The page for a temporary configuration that no longer exists; ends the run with
// "No error -- exit".
void expired_temp_config_page(thread_struct* t, const sstring& path);
// The part of that page's body with its form (tokens expanded, the name HTML-escaped).
sstring expired_temp_config_page_text(thread_struct* t, const sstring& path);

// Interprets a whole token list in the given mode; the first error ends it, and what earlier
// tokens changed stays changed.
void reconfigure(thread_struct* t, const config_token_list& tokens, const char* source, config_mode mode);

// Refuses ("{ERROR_DIR_DIVIDER_IN_CGI}") a configuration name from a web request unless it is a
// valid bare name (a browsing state's id is one): a request never names a path.
bool check_cgi_config_path(thread_struct* t, const sstring& name);
