// Field limits: making them from their text (item lists, wildcards, regular expressions, date
// ranges), comparing and walking them, and writing them back as text.
#include "database/field_limit.h"


#include <cstdlib>
#include <memory>
#include <string>

#include "config/field_lookup.h"
#include "core/compiled_regex.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "database/item_tables.h"

namespace {

void raise_internal(thread_struct* t, int line) {
    RAISE(t, "{ERROR_INTERNAL_MISC}", std::string(VANTREL_FILE) + ":" + std::to_string(line));
}

std::unique_ptr<field_limit> new_limit(thread_struct* t, int32_t field) {
    auto limit = std::make_unique<field_limit>();
    limit->context = t;
    limit->field = field;
    return limit;
}

// A wildcard as an unanchored extended expression: '*' any run, '?' any character, every other
// character literal (all metacharacters escaped, so a pattern from a link means only itself).
std::string wildcard_expression(const sstring& wildcard) {
    std::string expression;
    for (char c : wildcard.view()) {
        if (c == '*') {
            expression += ".*";
        } else if (c == '?') {
            expression += '.';
        } else {
            if (std::string_view(".[]()$^+{}|\\").find(c) != std::string_view::npos) expression += '\\';
            expression += c;
        }
    }
    return expression;
}

// The entries "*N" of every item of the field whose text the expression matches anywhere,
// joined by ';'.
bool matching_items_text(thread_struct* t, int32_t field, const std::string& expression, std::string& list) {
    compiled_regex compiled;
    if (!compiled.compile(t, expression.c_str(), false)) {
        RAISE(t, "{ERROR_COMPILING_REGEXP}", expression);
        return false;
    }
    const int32_t count = item_count(t, field);
    bool ok = true;
    for (int32_t item = 1; item <= count && ok; ++item) {
        const char* text = item_text(t, field, item);
        if (t->error_flag) {
            TRACE_ERROR(t);
            ok = false;
            break;
        }
        const regex_result result = compiled.search(t, text);
        if (result == regex_result::matched) {
            if (!list.empty()) list += ';';
            list += '*' + std::to_string(item);
        } else if (result == regex_result::too_complex) {
            // Boost gives up on expressions whose matching grows too costly.
            RAISE(t, "{ERROR_REGEXP_TOO_COMPLEX}", expression);
            ok = false;
        }
    }
    return ok;
}

// Every item of the date/time field without subitems whose time lies in the range, both ends
// included.
bool date_range_items_text(thread_struct* t, int32_t field, const sstring& range, std::string& list) {
    const int32_t dash = range.find_char('-');
    if (dash < 0) {
        RAISE(t, "{ERROR_INVALID_DATERANGE_FILTER}", range);
        return false;
    }
    const int64_t from = date_time_string_to_seconds(t, range.substr(0, dash).text());
    RETURN_IF_ERROR(t, false);
    const int64_t to = date_time_string_to_seconds(t, range.substr_from(dash + 1).text());
    RETURN_IF_ERROR(t, false);
    const std::vector<bool> has_subitems = items_with_subitems(t, field);
    RETURN_IF_ERROR(t, false);
    const int32_t count = static_cast<int32_t>(has_subitems.size()) - 1;
    for (int32_t item = 1; item <= count; ++item) {
        if (has_subitems[item]) continue;
        const char* text = item_text(t, field, item);
        RETURN_IF_ERROR(t, false);
        const int64_t seconds = date_time_string_to_seconds(t, text);
        RETURN_IF_ERROR(t, false);
        if (seconds < from || seconds > to) continue;
        if (!list.empty()) list += ';';
        list += '*' + std::to_string(item);
    }
    return true;
}

// One entry of an item list: "*N" or an item's own text.
int32_t entry_item(thread_struct* t, int32_t field, std::string_view entry, int32_t count) {
    if (!entry.empty() && entry[0] == '*') {
        const int64_t number = std::strtoll(std::string(entry.substr(1)).c_str(), nullptr, 10);
        if (number <= 0) {
            raise_internal(t, __LINE__);
            return 0;
        }
        // A number the field does not have (an old link) stands for the whole field.
        return number > count ? 1 : static_cast<int32_t>(number);
    }
    return item_number(t, field, std::string(entry).c_str());
}

// Drops root entries from lists of several (unless only roots are listed), then every entry
// that lies at or under another, and the later of two equal entries.
void reduce_items(thread_struct* t, field_limit* limit) {
    std::vector<int32_t>& items = limit->items;
    if (items.size() < 2) return;
    std::vector<int32_t> kept;
    for (int32_t item : items)
        if (item != 1) kept.push_back(item);
    if (kept.empty()) kept.push_back(1);
    std::vector<bool> removed(kept.size(), false);
    for (size_t i = 0; i < kept.size(); ++i) {
        for (size_t j = i + 1; j < kept.size() && !removed[i]; ++j) {
            if (removed[j]) continue;
            if (kept[i] == kept[j]) {
                removed[j] = true;
                continue;
            }
            const bool i_under_j = item_is_under(t, limit->field, kept[j], kept[i]);
            RETURN_IF_ERROR(t);
            if (i_under_j) {
                removed[i] = true;
                continue;
            }
            const bool j_under_i = item_is_under(t, limit->field, kept[i], kept[j]);
            RETURN_IF_ERROR(t);
            if (j_under_i) removed[j] = true;
        }
    }
    items.clear();
    for (size_t i = 0; i < kept.size(); ++i)
        if (!removed[i]) items.push_back(kept[i]);
}

// The pattern forms are refused beyond the length cap: they come from links anyone can write.
bool pattern_length_ok(thread_struct* t, const sstring& pattern) {
    if (pattern.length() <= max_limit_pattern_length) return true;
    RAISE(t, "{ERROR_FILTER_PATTERN_TOO_LONG}", max_limit_pattern_length);
    return false;
}

}  // namespace

field_limit* init_field_limit_item(thread_struct* t, int32_t field, int32_t item) {
    auto limit = new_limit(t, field);
    if (item == 0)
        raise_internal(t, __LINE__);
    else
        limit->items.push_back(item);
    return limit.release();
}

field_limit* parse_field_limit(thread_struct* t, int32_t field, const char* text) {
    auto limit = new_limit(t, field);
    const sstring whole(text);
    std::string list;
    // A refused pattern leaves the limit plainly empty: no items and no pattern.
    if (whole.starts_with("matches:")) {
        const sstring wildcard = whole.substr_from(8);
        if (!pattern_length_ok(t, wildcard) || !matching_items_text(t, field, wildcard_expression(wildcard), list)) {
            TRACE_ERROR(t);
            return limit.release();
        }
        limit->wildcard = wildcard;
    } else if (whole.starts_with("regexp:")) {
        const sstring expression = whole.substr_from(7);
        if (!pattern_length_ok(t, expression) ||
            !matching_items_text(t, field, std::string(expression.view()), list)) {
            TRACE_ERROR(t);
            return limit.release();
        }
        limit->regexp = expression;
    } else if (whole.starts_with("daterange:")) {
        if (!date_range_items_text(t, field, whole.substr_from(10), list)) {
            TRACE_ERROR(t);
            return limit.release();
        }
    } else {
        list = std::string(whole.view());
    }

    const int32_t count = item_count(t, field);
    std::string_view rest(list);
    while (!rest.empty()) {
        const size_t semicolon = rest.find(';');
        const std::string_view entry = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        const int32_t item = entry_item(t, field, entry, count);
        if (t->error_flag) {
            TRACE_ERROR(t);
            return limit.release();
        }
        limit->items.push_back(item);
    }
    reduce_items(t, limit.get());
    if (t->error_flag) TRACE_ERROR(t);
    return limit.release();
}

field_limit* init_field_limit_copy(const field_limit* other) {
    auto limit = std::make_unique<field_limit>();
    limit->context = other->context;
    limit->field = other->field;
    limit->items = other->items;
    limit->wildcard = other->wildcard;
    limit->regexp = other->regexp;
    return limit.release();
}

void destroy_field_limit(field_limit* limit) { std::unique_ptr<field_limit> release(limit); }

// Every item of the other lies at or under one of this limit's items: a limit of several items
// contains each of them (requiring "under every item" would contain nothing of two disjoint ones).
bool field_limit_contains(const field_limit* limit, const field_limit* other) {
    if (limit->items.empty() || other->items.empty()) return true;
    thread_struct* t = limit->context;
    for (int32_t item : other->items) {
        bool under_one = false;
        for (int32_t ancestor : limit->items) {
            under_one = item_is_under(t, limit->field, ancestor, item);
            RETURN_IF_ERROR(t, false);
            if (under_one) break;
        }
        if (!under_one) return false;
    }
    return true;
}

int32_t field_limit_first_item(const field_limit* limit) { return limit->items.empty() ? 0 : limit->items.front(); }

int32_t field_limit_item_count(const field_limit* limit) { return static_cast<int32_t>(limit->items.size()); }

bool field_limit_is_set(const field_limit* limit, bool root_wanted) {
    if (limit->items.size() != 1) return true;
    thread_struct* t = limit->context;
    const int32_t reference = current_field_item(t, limit->field, root_wanted);
    RETURN_IF_ERROR(t, false);
    return limit->items.front() != reference;
}

bool field_limits_equal(const field_limit* limit, const field_limit* other) {
    return limit->field == other->field && limit->items == other->items;
}

int32_t first_limit_item(field_limit* limit) {
    limit->iterator = 1;
    return limit->items.empty() ? 0 : limit->items.front();
}

int32_t next_limit_item(field_limit* limit) {
    const uint32_t count = static_cast<uint32_t>(limit->items.size());
    if (limit->iterator > count) {
        raise_internal(limit->context, __LINE__);
        return 0;
    }
    if (limit->iterator == count) {
        ++limit->iterator;
        return 0;
    }
    return limit->items[limit->iterator++];
}

sstring field_limit_to_text(const field_limit* limit) {
    thread_struct* t = limit->context;
    if (!limit->wildcard.empty() || !limit->regexp.empty()) {
        const sstring name = database_field_name(t, limit->field);
        RETURN_IF_ERROR(t, sstring());
        if (!limit->wildcard.empty()) return sstring("matches:") + name + ":" + limit->wildcard;
        return sstring("regexp:") + name + ":" + limit->regexp;
    }
    std::string text;
    for (int32_t item : limit->items) {
        if (!text.empty()) text += ';';
        text += '*' + std::to_string(item);
    }
    return sstring(std::string_view(text));
}
