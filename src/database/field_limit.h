// Field limits: the items one database field of a report is limited to. A limit is a list of
// item numbers (the single root item 1 restricts nothing), made from its text form: items
// "*N;*M", an item's own text, "matches:" and a wildcard, "regexp:" and an expression, or
// "daterange:" and two date/time texts. Patterns are resolved into item lists when the limit is
// made and kept for the texts shown to the user. The constructors and field_limit_contains are
// declared with the database services.
#pragma once
#include <cstdint>
#include <vector>

#include "core/sstring.h"
#include "database/services.h"

struct thread_struct;

// Longest expression a "matches:" or "regexp:" limit may have; longer ones are refused with
// "{ERROR_FILTER_PATTERN_TOO_LONG}" (they come from report links anyone can write).
inline constexpr int32_t max_limit_pattern_length = 1000;

struct field_limit {
    thread_struct* context = nullptr;  // the context it was made with
    int32_t field = 0;                 // the database field
    std::vector<int32_t> items;        // item numbers of the field, never 0
    // While the subitems of a one-item limit are walked: the thread's flag buffer slot, the next
    // index to look at and one past the last.
    int32_t slot = 0, cursor = 0, end = 0;
    sstring wildcard;                  // the pattern of a "matches:" limit
    sstring regexp;                    // the expression of a "regexp:" limit
    bool in_group = false;             // mark used while a cross-reference group is chosen
};

void destroy_field_limit(field_limit* limit);

// The first listed item (0 for an empty list) and the number of listed items.
int32_t field_limit_first_item(const field_limit* limit);
int32_t field_limit_item_count(const field_limit* limit);
// Whether the limit restricts its field: anything but exactly one item equal to the reference
// item (the root item with root_wanted, else the field's item in the configuration's root page
// descriptor).
bool field_limit_is_set(const field_limit* limit, bool root_wanted);
// Same field and the same items in the same order; the patterns are not compared.
bool field_limits_equal(const field_limit* limit, const field_limit* other);

// For a one-item limit, the number of subitems of the item at that index; otherwise the number
// of listed items.
int64_t field_limit_subitem_count(const field_limit* limit, int32_t index);
// The rows of a report table under the limit: for one item its direct subitems in increasing
// number (through the thread's flag buffer slot), for several items the items themselves, for
// none nothing. 0 ends the walk.
int32_t first_item_under_limit(field_limit* limit, int32_t slot);
int32_t next_item_under_limit(field_limit* limit);
// The thread's flag buffer 0 with the byte of every item the limit covers set: each listed item
// without subitems, and every leaf under each listed item that has some. Null after raising.
uint8_t* field_limit_item_flags(const field_limit* limit);
// Replaces the list by the nearest produced level that all listed items share; a single item
// becomes its parent level (unless it is the configuration's current item of the field).
bool broaden_field_limit(field_limit* limit);
// The single item of a one-item limit; otherwise the first item of a broadened copy.
int32_t limit_common_item(const field_limit* limit);

// The text form for links and page descriptor texts: "matches:" field ":" wildcard,
// "regexp:" field ":" expression, or "*N" entries joined by ';' (empty for an empty list).
sstring field_limit_to_text(const field_limit* limit);
// What the user sees of a limit: "matches " and the wildcard, "matches regular expression " and
// the expression, one item's display name (its raw text for the plain label), or the text form.
sstring field_limit_to_label(const field_limit* limit);
sstring field_limit_to_plain_label(const field_limit* limit);
// The phrase for report headers (" on /a/", " during 01/Jan/2004 - 03/Jan/2004", "(no filter)").
sstring field_limit_summary(const field_limit* limit);
