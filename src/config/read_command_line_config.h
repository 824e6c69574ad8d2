// The run's words as configuration text: command-line arguments, or a web request's query words
// (page words, the web-only prefixes and option words), and submitted form fields.
#pragma once
#include "core/sstring.h"

struct thread_struct;

// Builds and parses the configuration text of this run's words (the arguments, else the query
// string): on the command line in mode 1, before and again after the preferences are loaded, so
// the words win; from the web in mode 6, never expanded as markup. A page word writes its page
// and ends the run with "No error -- exit".
void command_line_to_config(thread_struct* t);

// The run's words split into the task state's request words: each word escaped for links
// (a blank stays inside its word) and cut at every '+'. The list grows as needed.
void collect_word_pieces(thread_struct* t);

// The web words after the program name as configuration text, one quoted word per piece (a
// piece between double quotes loses them), each piece %XX-decoded once. The web-only prefixes
// are not words: "maxrows:", "cgionly_changesort_", "cgionly_showviewelement_" and
// "cgionly_hideviewelement_" set the task state's display requests; "addtoesp:" and
// "removefromesp:" give a session path to add or remove.
struct web_words {
    sstring text;
    sstring add_session_path, remove_session_path;
    bool adding = false, removing = false;
};
web_words read_web_words(thread_struct* t);

// Reads the configuration that an `open` or `view` page word names (a configuration name,
// surrounding double quotes removed) with web rights; with `view` also sets the view mode.
// Refuses an invalid name with "{ERROR_INVALID_CONFIG_NAME}".
void read_page_word_config(thread_struct* t, const sstring& name, bool view);

// One value as a single configuration word: in double quotes, with '%', '"', '#', '&' and control
// bytes as %XX, so that the tokenizer gives back exactly the value.
sstring config_word(const sstring& value);

// Appends one form field to the task state's form text as configuration words: the name (its
// first '-' becomes a blank) and the value as one word. The parts of a value sent in numbered
// fields (name_1_3, name_2_3, name_3_3) are collected and added as one entry. A field whose name
// is not option-like (letters, digits, '_' and '-') is left out. Raises
// "{ERROR_UNEXPECTED_VALUE_CGI}" or "{ERROR_OUT_OF_SEQUENCE}" for broken parts.
void cgi_variable_to_config(thread_struct* t, const sstring& name, const sstring& value);
