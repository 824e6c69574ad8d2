// Markup expansion: every text the system shows is written with names of language variables and
// directives in curly braces ("{ERROR_READ_FILE}", "{PLURALIZE:{ENTRY_NAME}}") and documentation
// links in square brackets ("[docs-regexp]"). The expander turns such a text into plain text.
//
// Texts are expanded in an encoded form in which %XX stands for a byte; the outermost expansion
// decodes it once at the end. Values inserted into it keep their meaning: a language text's own
// markup is expanded, while a plain value (a task variable such as PARAM1, an option value) is
// inserted so that it shows exactly as it stands. Re-expansion stops with
// "{ERROR_MARKUP_TOO_DEEP}" after max_markup_depth levels.
//
// Results live in the thread's temporary-string pool. On an error the functions raise on the
// context and return the empty text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

inline constexpr int max_markup_depth = 64;

// The expanded text, then every %XX decoded: the usual way to show a text.
const char* expand_markup(thread_struct* t, const char* text);
sstring expand_markup_string(thread_struct* t, const sstring& text);
// The same, decoding only when asked.
const char* expand_markup_maybe_decode(thread_struct* t, const char* text, bool decode);
sstring expand_markup_string_maybe_decode(thread_struct* t, const sstring& text, bool decode);
// The expanded text, still encoded.
// Seam: tests reach the expander without the decoding step.
const char* expand_markup_tokens(thread_struct* t, const char* text);

// The text rewritten by the first matching rule of the set (the language variables
// <set>_RULE_1, _2, ...: "pattern -> replacement", $0..$9 naming sub-matches), or the text
// itself when none matches. A rule without " -> " or with a bad pattern raises a plain message.
const char* apply_markup_rules(thread_struct* t, const char* set, const char* text);

// Appends to `pieces` the parts of the text between the colons that stand outside braces
// (k such colons give k+1 pieces, empty ones included). Unbalanced braces raise
// "{ERROR_MISMATCHED_BRACKETS_IFEQUAL}" after the last piece was added.
// Seam: tests check the splitting on its own.
bool split_markup_pieces(thread_struct* t, const char* text, std::vector<const char*>& pieces);

// A plain value in the encoded form, so that it shows exactly as it stands after decoding and is
// never read as markup: '%', braces and square brackets become %XX.
sstring encode_plain_markup_value(std::string_view value);
