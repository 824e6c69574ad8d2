// Small pieces shared by the log and database field definitions: reading the values of their
// sections one after another, writing names into configuration text and into editor pages.
#pragma once
#include <cstdint>

#include "config/config_tokens.h"
#include "core/sstring.h"

struct thread_struct;
class config_option;

// The highest field number the older numbered layout may give; the list grows to that many places.
inline constexpr int32_t max_numbered_field = 100000;

// Reads the values of a field section in order, numbering them for the messages. After the
// first error every further read does nothing and gives an empty value.
struct field_value_reader {
    thread_struct* t;
    config_option* option;
    const char* source;
    config_token_position& position;
    config_token_position end;
    int32_t value_number = 0;

    sstring text();
    int32_t integer();  // 0 .. 2147483647
    bool flag();
};

// The number that a text's leading decimal digits give (0 when it starts with none).
int32_t leading_number(const sstring& text);
// A form value read as a decimal number; no digits give 0.
int32_t decimal_attribute_value(const char* value);
