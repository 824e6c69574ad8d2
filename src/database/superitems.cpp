// Splitting a field value into its hierarchy levels, by the kind of the field: flat, hierarchical
// (pages, generic hierarchies and host names), URLs and date/time texts.
#include "database/superitems.h"

#include <climits>
#include <string>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/log_field_info.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"

namespace {

enum class level_kind { flat, hierarchical, host, url, date_time };

level_kind kind_of(int32_t type_code) {
    switch (type_code) {
        case log_field_type_page:
        case log_field_type_hierarchical: return level_kind::hierarchical;
        case log_field_type_host: return level_kind::host;
        case log_field_type_url: return level_kind::url;
        case log_field_type_date_time: return level_kind::date_time;
        default: return level_kind::flat;
    }
}

// How a value of one kind is cut: its deepest level and the text of each level.
struct split_value {
    std::string value;
    std::vector<int32_t> positions;
    int32_t leaf = 0;
    bool trailing = false;
    bool left_to_right = true;
    bool ip_number = false;
    bool omit_ip_levels = false;
    sstring root_text;
    level_kind kind = level_kind::flat;

    sstring label(int32_t level) const;
};

sstring split_value::label(int32_t level) const {
    const int32_t n = static_cast<int32_t>(positions.size());
    switch (kind) {
        case level_kind::flat: return level == 0 ? root_text : sstring(std::string_view(value));
        case level_kind::hierarchical:
        case level_kind::host:
            if (ip_number && omit_ip_levels) {
                if (level == 0) return sstring();
                if (level == 1) return sstring("IP Numbers");
                return sstring(std::string_view(value));
            }
            if (level == 0) return root_text;
            if (left_to_right) {
                if (level < n) return sstring(std::string_view(value).substr(0, positions[level] + 1));
                return sstring(std::string_view(value));
            }
            if (level <= n) return sstring(std::string_view(value).substr(positions[n - level]));
            return sstring(std::string_view(value));
        case level_kind::url:
            if (level == 0) return sstring();
            if (level - 1 >= n || (trailing && level == n)) return sstring(std::string_view(value));
            return sstring(std::string_view(value).substr(0, positions[level - 1] + 1));
        case level_kind::date_time: {
            static const std::vector<int> masks[] = {
                {},
                {0, 1, 3, 4, 5, 12, 13, 15, 16, 18, 19},
                {0, 1, 12, 13, 15, 16, 18, 19},
                {12, 13, 15, 16, 18, 19},
                {15, 16, 18, 19},
                {18, 19},
                {},
            };
            if (level == 0 || level > 6) return level == 0 ? root_text : sstring(std::string_view(value));
            std::string masked = value;
            for (int p : masks[level]) masked[p] = '_';
            return sstring(std::string_view(masked));
        }
    }
    return sstring();
}

void split_hierarchical(split_value& s, const sstring& dividers) {
    const auto divider = [&](int32_t i) -> int {
        return i < dividers.length() ? static_cast<unsigned char>(dividers.char_at(i)) : (i == 0 ? 0 : 0xFF);
    };
    const int d0 = divider(0), d1 = divider(1), d2 = divider(2);
    const auto is_divider = [&](char c) {
        const int b = static_cast<unsigned char>(c);
        return b == d0 || b == d1 || b == d2;
    };
    const int32_t length = static_cast<int32_t>(s.value.size());
    for (int32_t i = 0; i < length; ++i) {
        const bool at_divider = is_divider(s.value[i]);
        if (!at_divider && !(s.left_to_right && i == 0)) continue;
        // A run of dividers counts once, at its last character.
        if (at_divider && i > 0 && is_divider(s.value[i - 1]) && !s.positions.empty() && s.positions.back() == i - 1)
            s.positions.back() = i;
        else
            s.positions.push_back(i);
    }
    s.trailing = length > 0 && is_divider(s.value[length - 1]);
    const int32_t n = static_cast<int32_t>(s.positions.size());
    if (s.left_to_right)
        s.leaf = s.trailing ? n - 1 : n;
    else
        s.leaf = s.trailing ? n : n + 1;
}

void split_url(split_value& s) {
    const int32_t length = static_cast<int32_t>(s.value.size());
    bool after_query = false;
    for (int32_t i = 0; i < length; ++i) {
        const char c = s.value[i];
        if (c == '?') {
            s.positions.push_back(i);
            after_query = true;
        } else if (c == '/' && !after_query) {
            if (i > 0 && s.value[i - 1] == ':' && i + 1 < length && s.value[i + 1] == '/') {
                s.positions.push_back(i + 1);
                ++i;
            } else {
                s.positions.push_back(i);
            }
        }
    }
    s.trailing = length > 0 && s.value[length - 1] == '/';
    const int32_t n = static_cast<int32_t>(s.positions.size());
    s.leaf = length == 0 ? 0 : (s.trailing ? n : n + 1);
}

void split_date_time(split_value& s) {
    if (s.value.size() != 20) {
        s.leaf = 0;  // empty or not a date/time text: only the root
        return;
    }
    s.value[11] = ' ';
    const std::string& v = s.value;
    if (v[19] != '_')
        s.leaf = 6;
    else if (v[16] != '_')
        s.leaf = 5;
    else if (v[13] != '_')
        s.leaf = 4;
    else if (v[0] != '_')
        s.leaf = 3;
    else if (v[3] != '_')
        s.leaf = 2;
    else
        s.leaf = 1;
}

bool is_ip_number_text(const std::string& value) {
    if (value.empty()) return false;
    for (char c : value)
        if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

std::vector<value_level> produced_levels(thread_struct* t, int32_t field, const char* value, bool depth_limits) {
    std::vector<value_level> levels;
    database_field_info* database_field = database_field_at(t, field);
    if (!database_field) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", std::string(VANTREL_FILE) + ":" + std::to_string(__LINE__));
        return levels;
    }
    log_field_info* log_field = database_field->database_field_log_field(t);
    RETURN_IF_ERROR(t, levels);
    if (!log_field) return {{0, sstring()}};
    const int32_t type_code = log_field->log_field_type_code(t);
    RETURN_IF_ERROR(t, levels);

    split_value s;
    s.value = value;
    s.kind = kind_of(type_code);
    const bool root_divider = type_code == log_field_type_page ||
                              (type_code == log_field_type_hierarchical && log_field->leftToRightHierarchy &&
                               log_field->leadingDivider);
    if (root_divider && !log_field->hierarchyDividers.empty())
        s.root_text = sstring::from_char(log_field->hierarchyDividers.char_at(0));
    switch (s.kind) {
        case level_kind::flat: s.leaf = 1; break;
        case level_kind::hierarchical:
        case level_kind::host:
            s.ip_number = s.kind == level_kind::host && is_ip_number_text(s.value);
            s.left_to_right = s.kind == level_kind::host ? s.ip_number : log_field->leftToRightHierarchy;
            s.omit_ip_levels = t->config->omit_ip_numbers_from_host_hierarchy;
            split_hierarchical(s, log_field->hierarchyDividers);
            break;
        case level_kind::url: split_url(s); break;
        case level_kind::date_time: split_date_time(s); break;
    }

    // A flat value is itself and the root, whatever the limits.
    if (s.kind == level_kind::flat) return {{1, s.label(1)}, {0, s.label(0)}};

    int32_t suppress_top = depth_limits ? database_field->suppressTop : 0;
    int32_t suppress_bottom = depth_limits ? database_field->suppressBottom : 0;
    if (suppress_bottom == 0) suppress_bottom = INT32_MAX;
    const bool include_leaves = database_field->includeBottom;
    for (int32_t level = s.leaf; level >= 0; --level) {
        bool produce;
        if (level == s.leaf && include_leaves)
            produce = true;
        else if (level == 0)
            produce = true;
        else if (level > suppress_bottom)
            produce = false;
        else if (suppress_top == 0 || level > suppress_top)
            produce = true;
        else
            produce = s.leaf <= suppress_top && level == s.leaf;
        if (produce) levels.push_back({level, s.label(level)});
    }
    return levels;
}
