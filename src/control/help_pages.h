// Help pages: the answer to `help_on` (a documentation page, all documentation as one document,
// an FAQ entry, the options of a category or of all, one option), and the same writers giving one
// result row per matching page while a documentation search runs.
#pragma once
#include <cstdint>

#include "control/services.h"
#include "core/sstring.h"

struct thread_struct;
class config_option;

// help_page, the answer to `help_on`, is declared in control/services.h.

// One documentation page (or FAQ entry) of the all-documentation document, or its search row.
void write_docs_entry(thread_struct* t, const char* name, bool faq);
// The help page of one option (web interface only; nothing on the command line), or its row.
void write_option_help(thread_struct* t, config_option* option, bool stand_alone);
// The table of the options of category 1..25, or its search row.
void write_category_options(thread_struct* t, int32_t category);
// write_category_options for categories 1..24, each under its heading.
void write_all_categories(thread_struct* t);
// The command-line usage (or only the version line) on standard output.
void print_program_help(thread_struct* t, bool version_only);
