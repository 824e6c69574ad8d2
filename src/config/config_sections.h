// The configuration sections: options whose text a subsystem reads and writes as a whole (log
// filters, log and database fields, cross-reference groups, log sources, views, report fonts),
// one entry per value of the option table's section column.
#pragma once
#include "config/config_tokens.h"
#include "config/option_table.h"
#include "core/sstring.h"

struct thread_struct;
class config_option;

// Takes the section's tokens after `position` (see config_tokens.h) and applies them.
using config_section_reader = void (*)(thread_struct* t, config_option* option, config_token_position& position,
                                       const char* source, config_token_position end, config_mode mode);
// Applies the values of an option that were read the ordinary way.
using config_section_values_reader = void (*)(thread_struct* t, config_option* option, const char* source,
                                              config_mode mode);
// The whole section as configuration text (line ends included where it has several lines).
using config_section_writer = sstring (*)(thread_struct* t, bool short_names, bool empty_as_word);

struct config_section {
    option_section section;
    // The option whose line the section's text takes the place of; other options of the section
    // (the `log_field_index` template) write nothing of it.
    const char* written_by;
    config_section_reader read;                // null: the values are read as an ordinary option's
    config_section_values_reader read_values;  // then handed to this (when not null)
    config_section_writer write;
    // Reading it redefines the fields, filters or groups, so the text ends by making the
    // default views (unless it read views of its own).
    bool redefines_fields = false;
};

// The section of the option; null for an ordinary option.
const config_section* section_of(const config_option* option);

// Reads the option's section from the tokens (the option must have a section reader). Raises
// what the section's reader raises. A section a text keeps marks the configuration: views read,
// or definitions redefined (see config_struct).
void read_config_section(thread_struct* t, config_option* option, config_token_position& position,
                         const char* source, config_token_position end, config_mode mode);

// True when the option's line is its section's text, which is then in `text`; false for every
// other option (`text` untouched). After an error (raised) `text` is empty.
bool write_config_section(thread_struct* t, const config_option* option, bool short_names, bool empty_as_word,
                          sstring& text);
