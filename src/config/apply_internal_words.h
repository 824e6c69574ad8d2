// Applying option words that the program composes itself (a run's steps, the report pages, the
// forms of the administrative interface): the one way such a step changes an option.
#pragma once
#include <initializer_list>
#include <span>

#include "core/sstring.h"

struct thread_struct;

// One option word (long name or shortcut) and its value.
struct internal_word {
    const char* option;
    sstring value;
};

// Applies the words as internal configuration text (mode 0: every option may change, none is
// refused) under the source description, each value as exactly one word whatever bytes it holds.
//
// The rule for the working settings: afterwards the working setting of each option named is
// copied from the option, and no other one. The named options and their settings agree; every
// other working setting stays as it was, whether derived (the database directory, the paths) or
// set by a step itself. A step that wants every working setting taken from the options again
// calls copy_config_to_settings afterwards. `settings_copied` stays clear, as after any option
// change. After an error (raised, trace extended) the working settings are not copied.
void apply_internal_words(thread_struct* t, std::span<const internal_word> words, const char* source);
inline void apply_internal_words(thread_struct* t, std::initializer_list<internal_word> words, const char* source) {
    apply_internal_words(t, std::span<const internal_word>(words.begin(), words.size()), source);
}
