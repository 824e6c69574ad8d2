// Reading field-section values, and the escapes of field names in configuration text and pages.
#include "config/field_text.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "config/config_types.h"
#include "config/get_from_config.h"
#include "core/thread_struct.h"

sstring field_value_reader::text() {
    if (t->error_flag) return sstring();
    string_value value(t, "");
    if (!read_string_value(t, value, option, source, ++value_number, position, end)) return sstring();
    return sstring(value.text());
}

int32_t field_value_reader::integer() {
    if (t->error_flag) return 0;
    integer_value value(0, 0, 2147483647);
    if (!read_integer_value(t, value, option, source, ++value_number, position, end)) return 0;
    return value.value;
}

bool field_value_reader::flag() {
    if (t->error_flag) return false;
    boolean_value value(false);
    if (!read_boolean_value(t, value, option, source, ++value_number, position, end)) return false;
    return value.value;
}

int32_t leading_number(const sstring& text) {
    int64_t n = 0;
    for (char c : text.view()) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(n);
}

int32_t decimal_attribute_value(const char* value) {
    errno = 0;
    const long long n = std::strtoll(value, nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

