// Reading option values: the typed getters and the text setter by long name and value position
// (with their set and used marks), and the readers that turn one configuration token into one
// typed value.
#pragma once
#include <cstdint>

#include "config/config_types.h"

struct thread_struct;

// Getters: the value at `position` (from 0) of the named option, marked used. An unknown name,
// a position the option does not have or a value of another kind raises
// "{ERROR_INTERNAL_MISC}" and gives false, 0, 0.0 or "".
bool get_boolean_option(thread_struct* t, const char* long_name, int32_t position);
int32_t get_integer_option(thread_struct* t, const char* long_name, int32_t position);
double get_size_option(thread_struct* t, const char* long_name, int32_t position);
int32_t get_permissions_option(thread_struct* t, const char* long_name, int32_t position);
// The value's own text (a string or path name value), valid until the value changes.
const char* get_string_option(thread_struct* t, const char* long_name, int32_t position);

// Replaces a text value and marks it set (not used); clears the settings-copied flag.
void set_string_option(thread_struct* t, const char* long_name, int32_t position, const char* text);

// Raises "{ERROR_UNEXPECTED_CONFIG_TOKEN}": what was expected, the value's number, the option,
// the configuration and the token found (null: the end of the configuration).
void raise_unexpected_config_token(thread_struct* t, const char* expected, const config_option* option,
                                   const char* source, int32_t value_number, const sstring* found);

// The readers. Each moves `position` to the next token and reads it; at the end of the tokens
// or for a token of the wrong form it raises and leaves the value unchanged. A stored value is
// marked set and clears the settings-copied flag.
//   boolean:     true, t, false, f in any case
//   integer:     a decimal number within the limits, blanks around it allowed
//   size:        a byte size with an optional unit (a bare number counts in kilobytes)
//   string/path: any token, taken as it is
//   permissions: three or four octal digits
bool read_boolean_value(thread_struct* t, boolean_value& value, config_option* option, const char* source,
                        int32_t value_number, config_token_position& position, config_token_position end);
bool read_integer_value(thread_struct* t, integer_value& value, config_option* option, const char* source,
                        int32_t value_number, config_token_position& position, config_token_position end);
bool read_size_value(thread_struct* t, size_value& value, config_option* option, const char* source,
                     int32_t value_number, config_token_position& position, config_token_position end);
bool read_string_value(thread_struct* t, string_value& value, config_option* option, const char* source,
                       int32_t value_number, config_token_position& position, config_token_position end);
bool read_pathname_value(thread_struct* t, pathname_value& value, config_option* option, const char* source,
                         int32_t value_number, config_token_position& position, config_token_position end);
bool read_permissions_value(thread_struct* t, permissions_value& value, config_option* option, const char* source,
                            int32_t value_number, config_token_position& position, config_token_position end);
