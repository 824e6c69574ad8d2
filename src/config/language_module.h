// The language module: every text the system shows, as named language variables read from the
// seven module files of the configured language (written from the built-in English texts when
// missing). Each task also has variables of its own (page values) that hide the shared ones, and
// PARAM1..PARAM5 belong to the thread that sets them. Names ignore case; an undefined variable's
// value is its own name.
#pragma once
#include <memory>
#include <vector>

#include "config/markup.h"
#include "core/sstring.h"

struct thread_struct;

// The shared part: a map from upper-case name to text, sealed except while it is being loaded.
struct language_module;

// The seven modules, in loading order.
inline constexpr const char* language_module_names[] = {"Stats", "Docs", "Options", "Messages",
                                                         "Admin", "FAQ",  "Templates"};
inline constexpr int language_module_count = 7;

// Loads the module of the configured language into the task state unless it holds one read for
// the current data directory (once per language and data directory in a process; later tasks
// share the cached module). False after raising; the task then keeps the partly filled module.
// An error pending before the loading stays pending, as it was.
// Docs, Options and FAQ, which hold only names beginning DOCS_, OPTION_ or CATEGORY_, and FAQ_,
// are read when such a name is first looked up (their files are written now all the same); a
// fault in one is raised by that lookup, which then finds nothing. Another name in their files
// is never looked up there. A name has the value of the last module to define it, in the
// loading order, as if all were read at once.
bool ensure_language_module(thread_struct* t);
bool init_language_module(thread_struct* t);  // the same
// The loading itself (under language_module_lock).
bool load_language_module(thread_struct* t);
// Reads one module file of the configured language; when it is missing, the English file of the
// module (written from the built-in text when that is missing too). An unknown module name
// raises "{ERROR_INTERNAL_MISC}".
bool load_language_module_file(thread_struct* t, const char* module);
// The built-in English text of a module: its file "English-<Module>" followed by the per-area
// files of its directory ("messages/*.txt" for Messages, "options/*.txt" for Options) in name
// order; null for an unknown module.
const char* builtin_language_text(const char* module);

// Sets a shared variable of the module being loaded; the mode-9 reader calls it for every name
// and value pair. Raises "{ERROR_INTERNAL_MISC}" when the module is sealed, that is at any time
// but during its own loading on this thread: a module never changes once tasks share it.
bool set_global_language_variable(thread_struct* t, const char* name, const char* value);
// The same, taking the name and value as they stand (the name is upper-cased in place): the
// module reader hands over its tokens instead of copying them.
bool set_global_language_variable(thread_struct* t, sstring&& name, sstring&& value);

// Sets one of the task's own variables to a plain value, shown exactly as it stands: never
// expanded as markup, never %XX-decoded. Every value that may hold outside text (PARAM1..,
// request words, search texts) is set this way.
void set_language_variable(thread_struct* t, const char* name, const char* value);
// Sets one of the task's own variables to a text of the program's own markup, expanded when
// shown (for example ENTRY_NAME = "{DEFAULT_ENTRY_NAME}"). Never for outside text.
void set_language_markup_variable(thread_struct* t, const char* name, const char* markup);

// The task's own value first, then the shared one, else the name exactly as given. Empty
// after the module failed to load (the error stands).
sstring get_language_variable(thread_struct* t, const char* name);
// The names of the loaded module's shared variables that begin with the prefix (upper case),
// in name order; empty after the module failed to load (the error stands).
std::vector<sstring> language_variable_names(thread_struct* t, const char* prefix);
// True when the task's own map or the shared one has the name.
bool language_variable_exists(thread_struct* t, const char* name);
// The lookup behind both, for the markup expander: false when the name is undefined (or the
// module failed to load, with the error raised). `plain` tells a task value set with
// set_language_variable, which must be shown as it stands.
bool find_language_variable(thread_struct* t, const char* name, sstring& value, bool& plain);

// The values of PREFIX1, PREFIX2, ... up to the first number that is undefined, as
// find_language_variable gives them (the prefix in upper case, e.g. "CAPITALIZE_RULE_"). Null
// after the module failed to load (the error raised). Rule sets are read this way for every word
// they change: the list is kept per thread for the shared module while the task overrides none.
std::shared_ptr<const std::vector<sstring>> numbered_language_texts(thread_struct* t, const char* prefix);

// VERSION, PLATFORM, VORIVIREZIREVAV_DIRECTORY and RUNNING_USERNAME, set into the module being
// loaded; the error trace's label is taken from STACK_TRACE_ERROR_OCCURRED_AT.
bool set_builtin_language_variables(thread_struct* t);
// DIRECTORY_WORD: "folder" for a client on MacOS or Windows, else "directory".
void set_directory_word_variable(thread_struct* t);
// ENTRY_NAME: the `entry_name` setting, or "{DEFAULT_ENTRY_NAME}" when it is empty or "default".
void set_entry_name_variable(thread_struct* t);

// Drops every cached module, so that the next task loads its module afresh (tests that change
// the data directory). Task states keep the modules they hold.
// Seam: tests that change the data directory.
void forget_language_modules();
