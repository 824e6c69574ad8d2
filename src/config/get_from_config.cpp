// The typed getters and setter of option values, and the readers of value tokens with their
// messages.
#include "config/get_from_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "core/error_trace.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "core/text_formats.h"

namespace {
// The value at `position` of the named option when it is of kind V; otherwise raises (an
// unknown name through find_option; a missing position or another kind as a program fault).
template <class V>
V* typed_value(thread_struct* t, const char* long_name, int32_t position, const char* file, int line) {
    config_option* option = find_option(t, long_name);
    if (!option) {
        add_traceback(t, file, line);
        return nullptr;
    }
    V* value = nullptr;
    if (position >= 0 && static_cast<size_t>(position) < option->values.size())
        value = dynamic_cast<V*>(option->values[position].get());
    if (!value) {
        std::string place = std::string(file) + ":" + std::to_string(line) + " (" + long_name + " value " +
                            std::to_string(position) + ")";
        RAISE(t, "{ERROR_INTERNAL_MISC}", place);
    }
    return value;
}

#define TYPED_VALUE(type, t, name, position) typed_value<type>((t), (name), (position), VANTREL_FILE, __LINE__)

void mark_changed(thread_struct* t, config_value& value) {
    if (t->config) t->config->settings_copied = false;
    value.set = true;
}

// Steps to the value's token; at the end of the tokens raises with `end_text`.
const sstring* next_token(thread_struct* t, const char* end_text, config_option* option, const char* source,
                          int32_t value_number, config_token_position& position, config_token_position end) {
    if (position < end) ++position;
    if (position >= end) {
        raise_unexpected_config_token(t, end_text, option, source, value_number, nullptr);
        return nullptr;
    }
    return position;
}

void raise_out_of_range(thread_struct* t, const char* token, config_option* option, int32_t value_number,
                        const char* read, const char* limit) {
    sstring label = option ? option_label(option, t) : sstring();
    RETURN_IF_ERROR(t);
    RAISE(t, token, value_number, label, read, limit);
}

std::string blank_trimmed(const sstring& token) {
    std::string_view v = token.view();
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return std::string(v);
}
}  // namespace

bool get_boolean_option(thread_struct* t, const char* long_name, int32_t position) {
    auto* value = TYPED_VALUE(boolean_value, t, long_name, position);
    if (!value) return false;
    value->used = true;
    return value->value;
}

int32_t get_integer_option(thread_struct* t, const char* long_name, int32_t position) {
    auto* value = TYPED_VALUE(integer_value, t, long_name, position);
    if (!value) return 0;
    value->used = true;
    return value->value;
}

double get_size_option(thread_struct* t, const char* long_name, int32_t position) {
    auto* value = TYPED_VALUE(size_value, t, long_name, position);
    if (!value) return 0.0;
    value->used = true;
    return value->value;
}

int32_t get_permissions_option(thread_struct* t, const char* long_name, int32_t position) {
    auto* value = TYPED_VALUE(permissions_value, t, long_name, position);
    if (!value) return 0;
    value->used = true;
    return value->value;
}

const char* get_string_option(thread_struct* t, const char* long_name, int32_t position) {
    auto* value = TYPED_VALUE(string_value, t, long_name, position);
    if (!value) return "";
    value->used = true;
    return value->text();
}

void set_string_option(thread_struct* t, const char* long_name, int32_t position, const char* text) {
    auto* value = TYPED_VALUE(string_value, t, long_name, position);
    if (!value) return;
    if (!value->replace_text(t, text)) {
        TRACE_ERROR(t);
        return;
    }
    mark_changed(t, *value);
}

void raise_unexpected_config_token(thread_struct* t, const char* expected, const config_option* option,
                                   const char* source, int32_t value_number, const sstring* found) {
    // The parameters are shown as they are, so the end marker goes in as its text.
    std::string found_text =
        found ? "\"" + std::string(found->view()) + "\"" : std::string(get_language_variable(t, "END_OF_CONFIG").view());
    RAISE(t, "{ERROR_UNEXPECTED_CONFIG_TOKEN}", expected, value_number, option ? option->long_name : "", source,
          found_text);
}

bool read_boolean_value(thread_struct* t, boolean_value& value, config_option* option, const char* source,
                        int32_t value_number, config_token_position& position, config_token_position end) {
    // The language text only names what is missing: it is looked up when a value is.
    if (position >= end || position + 1 >= end) {
        const sstring expected_at_end = get_language_variable(t, "BOOLEAN_VALUE");
        next_token(t, expected_at_end.text(), option, source, value_number, position, end);
        return false;
    }
    const sstring* token = next_token(t, "", option, source, value_number, position, end);
    if (!token) return false;
    bool result;
    if (token->equals_nocase("true") || token->equals_nocase("t")) {
        result = true;
    } else if (token->equals_nocase("false") || token->equals_nocase("f")) {
        result = false;
    } else {
        raise_unexpected_config_token(t, "Boolean value", option, source, value_number, token);
        return false;
    }
    mark_changed(t, value);
    value.value = result;
    return true;
}

bool read_integer_value(thread_struct* t, integer_value& value, config_option* option, const char* source,
                        int32_t value_number, config_token_position& position, config_token_position end) {
    const sstring* token = next_token(t, "Integer value", option, source, value_number, position, end);
    if (!token) return false;
    std::string text = blank_trimmed(*token);
    // Read as strtol reads base 10, then held to the 32-bit range ("long" is wider here).
    char* rest = nullptr;
    long long number = std::strtoll(text.c_str(), &rest, 10);
    if (number > INT32_MAX) number = INT32_MAX;
    if (number < INT32_MIN) number = INT32_MIN;
    bool trailing = rest && *rest != '\0';
    if (number > value.maximum) {
        raise_out_of_range(t, "{ERROR_GREATER_THAN_MAX}", option, value_number, long_to_temp(t, number),
                           long_to_temp(t, value.maximum));
        return false;
    }
    if (number < value.minimum) {
        raise_out_of_range(t, "{ERROR_LESS_THAN_MIN}", option, value_number, long_to_temp(t, number),
                           long_to_temp(t, value.minimum));
        return false;
    }
    if (trailing) {
        sstring trimmed(text);
        raise_unexpected_config_token(t, "Integer value", option, source, value_number, &trimmed);
        return false;
    }
    mark_changed(t, value);
    value.value = static_cast<int32_t>(number);
    return true;
}

bool read_size_value(thread_struct* t, size_value& value, config_option* option, const char* source,
                     int32_t value_number, config_token_position& position, config_token_position end) {
    sstring expected_at_end = expand_markup_string(t, "{NUMBER_OF_BYTES}");
    const sstring* token = next_token(t, expected_at_end.text(), option, source, value_number, position, end);
    if (!token) return false;
    // Every token reads as a size; one without digits is 0.
    double size = parse_byte_size_double(*token);
    if (size > value.maximum) {
        raise_out_of_range(t, "{ERROR_GREATER_THAN_MAX}", option, value_number, double_to_temp(t, size),
                           double_to_temp(t, value.maximum));
        return false;
    }
    if (size < value.minimum) {
        raise_out_of_range(t, "{ERROR_LESS_THAN_MIN}", option, value_number, double_to_temp(t, size),
                           double_to_temp(t, value.minimum));
        return false;
    }
    mark_changed(t, value);
    value.value = size;
    return true;
}

namespace {
// The tokenizer has already decoded %XX once; decoding again here would change values such as
// "%2541" between a save and the next read.
bool read_text_value(thread_struct* t, string_value& value, const char* expected_at_end, config_option* option,
                     const char* source, int32_t value_number, config_token_position& position,
                     config_token_position end) {
    const sstring* token = next_token(t, expected_at_end, option, source, value_number, position, end);
    if (!token) return false;
    if (!value.replace_text(t, token->text())) {
        TRACE_ERROR(t);
        return false;
    }
    mark_changed(t, value);
    return true;
}
}  // namespace

bool read_string_value(thread_struct* t, string_value& value, config_option* option, const char* source,
                       int32_t value_number, config_token_position& position, config_token_position end) {
    return read_text_value(t, value, "String value", option, source, value_number, position, end);
}

bool read_pathname_value(thread_struct* t, pathname_value& value, config_option* option, const char* source,
                         int32_t value_number, config_token_position& position, config_token_position end) {
    return read_text_value(t, value, "Pathname value", option, source, value_number, position, end);
}

bool read_permissions_value(thread_struct* t, permissions_value& value, config_option* option, const char* source,
                            int32_t value_number, config_token_position& position, config_token_position end) {
    // A user who types "7" meant something: the refusal says what is read.
    static constexpr const char* expected = "Permissions value (three or four octal digits, such as 755)";
    const sstring* token = next_token(t, expected, option, source, value_number, position, end);
    if (!token) return false;
    int32_t length = token->length();
    int32_t bits = 0;
    bool good = length == 3 || length == 4;
    for (int32_t i = 0; good && i < length; ++i) {
        char c = token->char_at(i);
        good = c >= '0' && c <= '7';
        bits = bits * 8 + (c - '0');
    }
    if (!good) {
        raise_unexpected_config_token(t, expected, option, source, value_number, token);
        return false;
    }
    mark_changed(t, value);
    value.value = bits;
    return true;
}
