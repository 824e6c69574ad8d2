// The levels of a field value: a page «/a/b/c.html» also stands for «/a/b/», "/a/" and the root,
// a host «m.b.c» for «.b.c» and ".c", a date/time for its minute, hour, day, month and year.
// Which levels are produced depends on the field's kind (from its log field's type) and on its
// depth limits (suppressTop, suppressBottom, includeBottom).
#pragma once
#include <cstdint>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

struct value_level {
    int32_t level;  // 0 is the root; larger numbers are deeper
    sstring text;   // the level's text (for level 0 the field's root text)
};

// The produced levels of the value, deepest first and ending with the root (level 0). Without
// depth_limits every level is produced. Raises (and gives an empty list) when the field's log
// field has an unknown type.
std::vector<value_level> produced_levels(thread_struct* t, int32_t field, const char* value, bool depth_limits);
