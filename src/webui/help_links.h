// Small link writers shared by report and administrative pages: help links behind labels,
// documentation links, option toggle links, option labels and whether pages may use pictures.
// (url_escape, the one escaping of link text, is declared with the web-interface services.)
#pragma once
#include "core/sstring.h"

struct thread_struct;
struct page_descriptor;

// Whether generated pages may refer to picture files.
bool images_available(thread_struct* t);
// The opening tag of a link that opens the documentation for the words in its window.
void start_docs_link(thread_struct* t, const char* words);
void end_link(thread_struct* t);
// On a report page, the link that switches a boolean option (shortcut) and reloads the page: the
// check-box or arrow picture, then the label (the option's label when none is given).
void write_option_toggle_link(thread_struct* t, const page_descriptor* descriptor, bool check_style,
                              const char* shortcut, bool value, const char* extra_words, const char* label);
// The label of the option with that shortcut ("OPTION_LABEL_" + shortcut); empty after an error.
sstring get_option_label(thread_struct* t, const char* shortcut);
