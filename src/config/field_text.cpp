// Reading field-section values, and the escapes of field names in configuration text and pages.
#include "config/field_text.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/get_from_config.h"
#include "core/thread_struct.h"

namespace {

// The readers mark the value they fill as changed, which marks the working settings stale; a
// section's value is read into a local value and changes no option, so the settings stay as
// current as they were (a view read in the middle of a file would otherwise copy every option
// again for each of its tables).
template <typename V, typename Read>
bool read_local_value(thread_struct* t, V& value, Read read) {
    config_struct* config = t->config;
    const bool copied = config && config->settings_copied;
    const bool read_well = read(value);
    if (config) config->settings_copied = copied;
    return read_well;
}

}  // namespace

sstring field_value_reader::text() {
    if (t->error_flag) return sstring();
    string_value value(t, "");
    if (!read_local_value(t, value, [&](string_value& v) {
            return read_string_value(t, v, option, source, ++value_number, position, end);
        }))
        return sstring();
    return sstring(value.text());
}

int32_t field_value_reader::integer() {
    if (t->error_flag) return 0;
    integer_value value(0, 0, 2147483647);
    if (!read_local_value(t, value, [&](integer_value& v) {
            return read_integer_value(t, v, option, source, ++value_number, position, end);
        }))
        return 0;
    return value.value;
}

bool field_value_reader::flag() {
    if (t->error_flag) return false;
    boolean_value value(false);
    if (!read_local_value(t, value, [&](boolean_value& v) {
            return read_boolean_value(t, v, option, source, ++value_number, position, end);
        }))
        return false;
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

