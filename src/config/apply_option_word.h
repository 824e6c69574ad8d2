// Applying one option word and its values to the context's option table: finding the option
// (or an obsolete word), handing section options to their readers, reading an ordinary option
// into a copy and putting it in place, and refusing what the reading mode may not change.
#pragma once
#include "config/config_tokens.h"

struct thread_struct;

// `position` points at the option word; on return it points at the last token consumed.
// Raises "{ERROR_UNKNOWN_CONFIG_COMMAND}" for a word that names no option, "{ERROR_CGI_PROTECTED}"
// for a protected option changed by a web user who is not the administrator, and whatever the
// value and section readers raise; after an error the table keeps the old option.
// Global options (categories 1-3) are silently left unchanged outside modes 0, 1 and 7 unless
// the request is on the preferences or server-directory page.
void apply_command_line_option(thread_struct* t, config_token_position& position, const char* source,
                               config_token_position end, config_mode mode);

// True when the option may not be changed from web words or form text by a non-administrator.
bool option_protected_from_web(const char* long_name);
