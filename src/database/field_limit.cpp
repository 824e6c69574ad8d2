// Field limits: making them from their text (item lists, wildcards, regular expressions, date
// ranges), comparing and walking them, and writing them back as text.
#include "database/field_limit.h"


#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "config/field_lookup.h"
#include "core/compiled_regex.h"
#include "core/date_convert.h"
#include "core/globals_struct.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "core/thread_struct.h"
#include "database/superitems.h"
#include "database/item_tables.h"
#include "database/subitem_lists.h"

namespace {


// Shared start of the functions that build a limit: the context and field are set first, so a
// limit handed back after an error still has both. The unique_ptr frees it on an early exit unless
// the builder calls release().
std::unique_ptr<field_limit> new_limit(thread_struct* t, int32_t field) {
    auto limit = std::make_unique<field_limit>();
    limit->context = t;
    limit->field = field;
    return limit;
}

// A wildcard as an unanchored extended expression: '*' any run, '?' any character, every other
// character literal (all metacharacters escaped, so a pattern from a link means only itself).
std::string wildcard_expression(const sstring& wildcard) {
    // Example: "*.gif" becomes ".*\.gif". Since the expression is unanchored, it also finds
    // "a.gif.html", not only texts that end in ".gif".
    std::string expression;
    for (char c : wildcard.view()) {
        if (c == '*') {
            expression += ".*";
        } else if (c == '?') {
            expression += '.';
        } else {
            // '*' and '?' are missing from this set because the branches above have already taken
            // them. The backslash is in it, so one in the pattern cannot escape the character that
            // follows it.
            if (std::string_view(".[]()$^+{}|\\").find(c) != std::string_view::npos) expression += '\\';
            expression += c;
        }
    }
    return expression;
}

// The entries "*N" of every item of the field whose text the expression matches anywhere,
// joined by ';'.
bool matching_items_text(thread_struct* t, int32_t field, const std::string& expression, std::string& list) {
    // The expression is compiled once and then searched in the text of each item from 1 to the
    // field's count. On false the list may already hold entries found before the error, so the
    // caller must drop it.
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
            // The separator goes in front of each entry but the first, so matches on items 3 and 7
            // give "*3;*7", the form that parse_field_limit splits again.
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
    // Splits the range at its dash, turns both halves into seconds and compares each leaf item's
    // time with them. A range without a dash, or a text that fails to convert, raises and returns
    // false.
    const int32_t dash = range.find_char('-');
    if (dash < 0) {
        RAISE(t, "{ERROR_INVALID_DATERANGE_FILTER}", range);
        return false;
    }
    const int64_t from = date_time_string_to_seconds(t, range.substr(0, dash).text());
    RETURN_IF_ERROR(t, false);
    const sstring last = range.substr_from(dash + 1);
    int64_t to = date_time_string_to_seconds(t, last.text());
    RETURN_IF_ERROR(t, false);
    // An end given to the day, hour or minute ("__" for the rest) includes that whole unit.
    if (last.length() == 20) {
        // The widest blank must be tested first: an end with hour, minute and second blank also
        // has "__" at position 18, and would gain only 59 seconds if that test came first. The
        // positions count from the start of a 20-character text, where the time begins at 12.
        // 86399 is 24 * 3600 - 1, the last second of the day.
        if (last.substr_from(12) == "__:__:__") to += 86399;
        else if (last.substr_from(15) == "__:__") to += 3599;
        else if (last.substr_from(18) == "__") to += 59;
    }
    const int32_t count = item_count(t, field);
    for (int32_t item = 1; item <= count; ++item) {
        const bool has_subitems = item_has_subitems(t, field, item);
        RETURN_IF_ERROR(t, false);
        // Only leaves are listed. An item with subitems covers a longer period, part of which
        // could lie outside the range even when its own time lies inside.
        if (has_subitems) continue;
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
    // Turns one entry into an item number, with 0 meaning no item. Zero is also returned after
    // raising, so the caller has to look at the error flag before it takes 0 as a dropped entry.
    if (!entry.empty() && entry[0] == '*') {
        // strtoll gives 0 when no digits follow the '*', so "*abc" raises just as "*0" and "*-4"
        // do. A number too large for 64 bits is held at the maximum and so counts as one beyond
        // the field's items.
        const int64_t number = std::strtoll(std::string(entry.substr(1)).c_str(), nullptr, 10);
        if (number <= 0) {
            RAISE_INTERNAL(t);
            return 0;
        }
        // A number the field does not have (an old link) stands for the whole field.
        return number > count ? 1 : static_cast<int32_t>(number);
    }
    // A text from a link or form only finds an existing item: filters never add items. A text
    // that is no item stands for nothing (the entry is dropped).
    const std::string text(entry);
    // The existence test has to come before item_number, so that an unknown text never reaches
    // that call.
    const bool exists = item_exists(t, field, text.c_str());
    RETURN_IF_ERROR(t, 0);
    if (!exists) return 0;
    return item_number(t, field, text.c_str());
}

// Drops root entries from lists of several (unless only roots are listed), then every entry
// that lies at or under another, and the later of two equal entries.
void reduce_items(thread_struct* t, field_limit* limit) {
    // Works on a copy without the root and writes the survivors back in their listed order. If a
    // hierarchy call raises, the function leaves before that and the limit keeps its unreduced
    // list.
    std::vector<int32_t>& items = limit->items;
    if (items.size() < 2) return;
    std::vector<int32_t> kept;
    // The root covers every other item, so next to a narrower entry it would cancel the
    // restriction. For example, "*2;*999" in a field of 50 items is read as items 2 and 1 and
    // comes out as item 2 alone. A list of nothing but roots becomes a single root.
    for (int32_t item : items)
        if (item != 1) kept.push_back(item);
    if (kept.empty()) kept.push_back(1);
    std::vector<bool> removed(kept.size(), false);
    for (size_t i = 0; i < kept.size(); ++i) {
        // Each pair is looked at once, and the hierarchy is asked in both directions because
        // either item may be the ancestor. Once entry i is removed the inner loop stops. Its own
        // descendants are still caught later, since they also lie under the entry that removed it.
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
    // A pattern of exactly max_limit_pattern_length characters still passes. For a wildcard the
    // length is taken before expansion, so the expression compiled from it can be longer than the
    // cap.
    if (pattern.length() <= max_limit_pattern_length) return true;
    RAISE(t, "{ERROR_FILTER_PATTERN_TOO_LONG}", max_limit_pattern_length);
    return false;
}

}  // namespace

// Item 0 raises, yet a limit with no items is still returned, so the result is not null and the
// caller has to look at the error flag. The caller owns the limit and frees it with
// destroy_field_limit.
field_limit* init_field_limit_item(thread_struct* t, int32_t field, int32_t item) {
    auto limit = new_limit(t, field);
    if (item == 0)
        RAISE_INTERNAL(t);
    else
        limit->items.push_back(item);
    return limit.release();
}

// All text forms are first turned into one list of entries joined by ';', which a single loop then
// reads into item numbers. A limit is returned even after an error, so the caller must check the
// error flag and free the limit in either case.
field_limit* parse_field_limit(thread_struct* t, int32_t field, const char* text) {
    auto limit = new_limit(t, field);
    const sstring whole(text);
    std::string list;
    // A refused pattern leaves the limit plainly empty: no items and no pattern.
    if (whole.starts_with("matches:")) {
        const sstring wildcard = whole.substr_from(8);
        // The length test stands first, and || stops there, so a pattern over the cap is never
        // compiled or searched.
        if (!pattern_length_ok(t, wildcard) || !matching_items_text(t, field, wildcard_expression(wildcard), list)) {
            TRACE_ERROR(t);
            return limit.release();
        }
        // Stored only after the search succeeded. A pattern that matches nothing is no error: the
        // limit then has the pattern but an empty item list.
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

    // Read once and passed to entry_item for each entry, where it decides which "*N" numbers the
    // field has.
    const int32_t count = item_count(t, field);
    // The views point into list, so list must not be changed while this loop runs.
    std::string_view rest(list);
    while (!rest.empty()) {
        const size_t semicolon = rest.find(';');
        const std::string_view entry = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        if (entry.empty()) continue;  // a trailing ';' adds nothing
        const int32_t item = entry_item(t, field, entry, count);
        if (t->error_flag) {
            TRACE_ERROR(t);
            return limit.release();
        }
        // Entries that name no item come back as 0 and are left out, which keeps 0 out of the
        // items.
        if (item != 0) limit->items.push_back(item);
    }
    // Pattern matches need this as much as typed lists do: if both an item and one of its subitems
    // match, only the upper one stays, so nothing is covered twice.
    reduce_items(t, limit.get());
    if (t->error_flag) TRACE_ERROR(t);
    return limit.release();
}

// Copies what defines the limit. The walk position (slot, cursor, end) and in_group start at their
// defaults, so a walk on the copy has to begin with first_item_under_limit.
field_limit* init_field_limit_copy(const field_limit* other) {
    auto limit = std::make_unique<field_limit>();
    limit->context = other->context;
    limit->field = other->field;
    limit->items = other->items;
    limit->wildcard = other->wildcard;
    limit->regexp = other->regexp;
    return limit.release();
}

// The temporary unique_ptr deletes the limit when the function ends; a null pointer is allowed and
// does nothing.
void destroy_field_limit(field_limit* limit) { std::unique_ptr<field_limit> release(limit); }

// Every item of the other lies at or under one of this limit's items: a limit of several items
// contains each of them (requiring "under every item" would contain nothing of two disjoint ones).
bool field_limit_contains(const field_limit* limit, const field_limit* other) {
    // An empty list on either side counts as contained. The fields are not compared: the other
    // limit's numbers are looked up in this limit's field, so both limits must be of the same
    // field.
    if (limit->items.empty() || other->items.empty()) return true;
    thread_struct* t = limit->context;
    for (int32_t item : other->items) {
        bool under_one = false;
        for (int32_t ancestor : limit->items) {
            // An item lies under itself: no need to read the field's items to say so.
            under_one = ancestor == item || item_is_under(t, limit->field, ancestor, item);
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
    // An empty list also counts as restricting, for instance that of a pattern without matches.
    if (limit->items.size() != 1) return true;
    thread_struct* t = limit->context;
    const int32_t reference = current_field_item(t, limit->field, root_wanted);
    RETURN_IF_ERROR(t, false);
    return limit->items.front() != reference;
}

bool field_limits_equal(const field_limit* limit, const field_limit* other) {
    return limit->field == other->field && limit->items == other->items;
}

sstring field_limit_to_text(const field_limit* limit) {
    thread_struct* t = limit->context;
    // A pattern takes precedence over the items it was resolved to, so the text keeps the pattern
    // itself rather than the item numbers found when the limit was made.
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

int64_t field_limit_subitem_count(const field_limit* limit, int32_t index) {
    // The index matters only for a one-item limit, where 0 is the single valid value; with several
    // items or none it is ignored.
    if (limit->items.size() != 1) return static_cast<int64_t>(limit->items.size());
    if (index < 0 || static_cast<size_t>(index) >= limit->items.size()) {
        RAISE_INTERNAL(limit->context);
        return 0;
    }
    return count_subitems(limit->context, limit->field, limit->items[index]);
}

// Starts the walk that next_item_under_limit continues, and returns its first item. With several
// items or none, cursor and end are positions in the list; with one item they are item numbers in
// the flag buffer. The list must therefore not change length during a walk.
int32_t first_item_under_limit(field_limit* limit, int32_t slot) {
    thread_struct* t = limit->context;
    limit->slot = slot;
    if (limit->items.size() != 1) {
        limit->cursor = 0;
        limit->end = static_cast<int32_t>(limit->items.size());
        return next_item_under_limit(limit);
    }
    const int32_t count = item_count(t, limit->field);
    uint8_t* buffer = ensure_subitem_buffer(t, slot, count);
    RETURN_IF_ERROR(t, 0);
    mark_subitems(t, limit->field, limit->items.front(), buffer, count, false, true);
    RETURN_IF_ERROR(t, 0);
    // The buffer is indexed by item number, so the walk covers 1 to count, with end one past the
    // last. Index 0 is skipped because a returned 0 means the walk is over.
    limit->cursor = 1;
    limit->end = count + 1;
    return next_item_under_limit(limit);
}

int32_t next_item_under_limit(field_limit* limit) {
    if (limit->items.size() != 1) {
        if (limit->cursor >= limit->end || static_cast<size_t>(limit->cursor) >= limit->items.size()) return 0;
        return limit->items[limit->cursor++];
    }
    // The buffer is the thread's slot as first_item_under_limit filled it.
    uint8_t* buffer = ensure_subitem_buffer(limit->context, limit->slot, limit->end - 1);
    RETURN_IF_ERROR(limit->context, 0);
    while (limit->cursor < limit->end) {
        const int32_t item = limit->cursor++;
        if (buffer[item]) return item;
    }
    return 0;
}

// The returned buffer belongs to the thread, and the next use of slot 0 overwrites it, so read it
// before then and do not free it.
uint8_t* field_limit_item_flags(const field_limit* limit) {
    thread_struct* t = limit->context;
    const int32_t count = item_count(t, limit->field);
    uint8_t* buffer = ensure_subitem_buffer(t, 0, count);
    RETURN_IF_ERROR(t, nullptr);
    // Clears index 0 through count + 1, so marks of an earlier use do not show up as covered
    // items. The marks of all listed items then gather in the same buffer.
    std::fill(buffer, buffer + count + 2, 0);
    for (int32_t item : limit->items) {
        // Numbers outside 1 to count have no byte of their own and are passed over without
        // raising.
        if (item <= 0 || item > count) continue;
        const bool has = item_has_subitems(t, limit->field, item);
        RETURN_IF_ERROR(t, nullptr);
        if (has) {
            mark_subitems(t, limit->field, item, buffer, count, true, false);
            RETURN_IF_ERROR(t, nullptr);
        } else {
            buffer[item] = 1;
        }
    }
    return buffer;
}

// Gives each listed item a superitems object that climbs its parent levels, brings them to one
// level and then moves them up in step until all stand on the same item. The list is replaced only
// at the end, so it is unchanged when false is returned.
bool broaden_field_limit(field_limit* limit) {
    thread_struct* t = limit->context;
    std::vector<std::unique_ptr<superitems>> splitters;
    for (int32_t item : limit->items) {
        const sstring text(item_text(t, limit->field, item));
        RETURN_IF_ERROR(t, false);
        splitters.emplace_back(make_superitems(t, limit->field, text.text(), false, true));
        RETURN_IF_ERROR(t, false);
    }
    // Stops at level 0, so a splitter already at the top stays there and the loops below can call
    // this without a check of their own.
    const auto up = [](superitems& s) {
        if (s.level() > 0) s.next();
    };
    if (splitters.size() == 1) {
        const int32_t current = current_field_item(t, limit->field, false);
        RETURN_IF_ERROR(t, false);
        // A lone splitter always agrees with itself in the meeting loop below, so this one step is
        // all that moves a single item to its parent.
        if (limit->items.front() != current) up(*splitters.front());
    }
    // Stays the root for an empty list, so broadening a limit without items gives the one-item
    // list of the root.
    int32_t result = 1;
    if (!splitters.empty()) {
        // Bring every splitter to the lowest level any of them stands on.
        int32_t a = splitters.front()->level();
        for (const auto& s : splitters) a = std::min(a, s->level());
        // A step up can land below the target level a. Then a is lowered to that level and the
        // pass starts over, because splitters handled earlier may now stand too high. With levels
        // 5 and 3, a first splitter that goes from 5 to 2 makes 2 the new target for both.
        for (bool again = true; again;) {
            again = false;
            for (auto& s : splitters) {
                while (s->level() > a) up(*s);
                if (s->level() < a) {
                    a = s->level();
                    again = true;
                    break;
                }
            }
        }
        // Then up together until they meet.
        for (;;) {
            const int32_t first = splitters.front()->item();
            RETURN_IF_ERROR(t, false);
            bool equal = true;
            for (auto& s : splitters) {
                const int32_t item = s->item();
                RETURN_IF_ERROR(t, false);
                equal = equal && item == first;
            }
            // Level 0 ends the climb even when the items differ, because nothing is left above it;
            // the result is then the root.
            if (equal || splitters.front()->level() <= 0) break;
            for (auto& s : splitters) up(*s);
        }
        result = splitters.front()->level() <= 0 ? 1 : splitters.front()->item();
        RETURN_IF_ERROR(t, false);
    }
    // The arguments are a count and a value: the list becomes one element holding result.
    limit->items.assign(1, result);
    return true;
}

// Broadens a copy so that the caller's limit keeps its list. An empty list gives the root, item 1,
// and 0 is returned only after an error.
int32_t limit_common_item(const field_limit* limit) {
    if (limit->items.size() == 1) return limit->items.front();
    std::unique_ptr<field_limit> copy(init_field_limit_copy(limit));
    broaden_field_limit(copy.get());
    RETURN_IF_ERROR(limit->context, 0);
    return copy->items.empty() ? 0 : copy->items.front();
}

namespace {

// Common body of both labels. The plain flag matters only for a one-item limit without a pattern;
// the other cases give the same text for both.
sstring limit_label(const field_limit* limit, bool plain) {
    thread_struct* t = limit->context;
    if (!limit->wildcard.empty()) return sstring("matches ") + limit->wildcard;
    if (!limit->regexp.empty()) return sstring("matches regular expression ") + limit->regexp;
    if (limit->items.size() == 1) {
        const sstring text(item_text(t, limit->field, limit->items.front()));
        RETURN_IF_ERROR(t, sstring());
        if (plain) return text;
        return item_display_name(t, limit->field, text.text());
    }
    return field_limit_to_text(limit);
}

sstring display_name_of(thread_struct* t, int32_t field, int32_t item) {
    const sstring text(item_text(t, field, item));
    RETURN_IF_ERROR(t, sstring());
    return item_display_name(t, field, text.text());
}

}  // namespace

sstring field_limit_to_label(const field_limit* limit) { return limit_label(limit, false); }

sstring field_limit_to_plain_label(const field_limit* limit) { return limit_label(limit, true); }

// Builds the phrase in four ways: a pattern label, the no-filter text, a list closed by the word
// for "or", or date ranges. The language variables must be set before the label that uses them is
// expanded.
sstring field_limit_summary(const field_limit* limit) {
    thread_struct* t = limit->context;
    const sstring name = database_field_name(t, limit->field);
    RETURN_IF_ERROR(t, sstring());
    // Patterns come from links: they are set as plain values, never expanded.
    if (!limit->wildcard.empty()) {
        set_language_variable(t, "FIELDNAME", name.text());
        set_language_variable(t, "PATTERN", limit->wildcard.text());
        return sstring(expand_markup(t, "{FIELD_LIMITS_SUMMARY_MATCHING_LABEL}"));
    }
    if (!limit->regexp.empty()) {
        set_language_variable(t, "FIELDNAME", name.text());
        set_language_variable(t, "REGEXP", limit->regexp.text());
        return sstring(expand_markup(t, "{FIELD_LIMITS_SUMMARY_REGEXP_LABEL}"));
    }
    const int32_t* special = t->globals->special_field_indices;
    const bool date_time = limit->field == special[special_field::date_time];
    const char* label_token = date_time                                      ? "{FIELD_LIMITS_SUMMARY_DATETIME_LABEL}"
                              : limit->field == special[special_field::page] ? "{FIELD_LIMITS_SUMMARY_PAGE_LABEL}"
                              : limit->field == special[special_field::referrer] ? "{FIELD_LIMITS_SUMMARY_REFERRER_LABEL}"
                              : limit->field == special[special_field::host]     ? "{FIELD_LIMITS_SUMMARY_HOST_LABEL}"
                                                                                  : "{FIELD_LIMITS_SUMMARY_GENERIC_LABEL}";
    set_language_variable(t, "FIELDNAME", name.text());
    std::string summary(expand_markup(t, label_token));
    RETURN_IF_ERROR(t, sstring());
    if (limit->items.size() == 1) {
        const int32_t current = current_field_item(t, limit->field, false);
        RETURN_IF_ERROR(t, sstring());
        // The no-filter text replaces the whole phrase, so the label expanded above is dropped
        // here.
        if (limit->items.front() == current) return sstring(expand_markup(t, "{NO_FILTER}"));
        const sstring shown = display_name_of(t, limit->field, limit->items.front());
        RETURN_IF_ERROR(t, sstring());
        return sstring(std::string_view(summary)) + shown;
    }
    std::vector<int32_t> items = limit->items;
    if (!date_time) {
        const std::string or_word = " " + std::string(expand_markup(t, "{LIMITS_OR}")) + " ";
        for (size_t i = 0; i < items.size(); ++i) {
            // The word goes before the last of several items, after the comma and line break
            // already added behind the item before it. A, B and C therefore become A, B, then the
            // word and C; a single item never gets it.
            if (i + 1 == items.size() && i > 0) summary += or_word;
            const sstring shown = display_name_of(t, limit->field, items[i]);
            RETURN_IF_ERROR(t, sstring());
            summary += shown.view();
            if (i + 1 < items.size()) summary += ",\n ";
        }
        return sstring(std::string_view(summary));
    }
    // Dates: in time order, consecutive periods merged into ranges.
    std::vector<std::pair<int64_t, int32_t>> timed;
    for (int32_t item : items) {
        const char* text = item_text(t, limit->field, item);
        RETURN_IF_ERROR(t, sstring());
        // The time stands first in the pair for sorting, and the item number goes with it so that
        // the texts can be looked up again afterwards.
        timed.emplace_back(date_time_string_to_seconds(t, text), item);
        RETURN_IF_ERROR(t, sstring());
    }
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // True while the last period written has been extended by later ones whose end is not yet
    // written. For 1, 2, 3 and 10 January, the 1st is written, the 2nd and 3rd only extend it, and
    // the 10th first writes " - " with the 3rd and then itself.
    bool range_open = false;
    for (size_t i = 0; i < timed.size(); ++i) {
        const sstring shown = display_name_of(t, limit->field, timed[i].second);
        RETURN_IF_ERROR(t, sstring());
        if (i == 0) {
            summary += shown.view();
            continue;
        }
        const sstring previous_text(item_text(t, limit->field, timed[i - 1].second));
        RETURN_IF_ERROR(t, sstring());
        // Two periods join when the start of the earlier plus its length is exactly the start of
        // the next. The length is taken from the earlier item's own text, so each period counts
        // with its own size.
        if (timed[i - 1].first + date_time_bucket_seconds(previous_text.text()) == timed[i].first) {
            range_open = true;
            continue;
        }
        if (range_open) {
            const sstring previous = display_name_of(t, limit->field, timed[i - 1].second);
            RETURN_IF_ERROR(t, sstring());
            summary += " - " + std::string(previous.view());
            range_open = false;
        }
        summary += ",\n " + std::string(shown.view());
    }
    // A range that reaches the last period has no later one to close it, so its end is written
    // here. With an empty list range_open is still false, which keeps back() from being called on
    // an empty vector.
    if (range_open) {
        const sstring last = display_name_of(t, limit->field, timed.back().second);
        RETURN_IF_ERROR(t, sstring());
        summary += " - " + std::string(last.view());
    }
    return sstring(std::string_view(summary));
}
