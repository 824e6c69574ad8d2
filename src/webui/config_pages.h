// The pages of one configuration (its menu, the option pages, the database information page)
// and the pieces they share with the main menu and the wizard.
#pragma once
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;

// The working settings as every configuration page needs them, then the administrator check
// (which ends the run with the login page for anyone else).
void derive_page_settings(thread_struct* t, bool log_source_flags, bool derived_log_fields);
// One menu row: a 25 x 25 picture named after the entry and a large label, both submitting the
// entry through the page's menuClick script ("viewdocs" opens the documentation instead).
void write_menu_entry(thread_struct* t, const char* entry, const char* picture_name, const char* label);
void write_config_menu_entries(thread_struct* t);
// The row of category tabs of the option page in its mode.
void write_category_tabs(thread_struct* t, bool preferences, bool default_config);
// Whether the option page in that mode shows a tab for the category (1..25).
bool category_has_tab(int32_t category, bool preferences, bool default_config);
// The display text of a category: "{CATEGORY_NAME_SHORT_<name>}" or "{CATEGORY_NAME_<name>}".
sstring category_label(thread_struct* t, const char* category, bool short_label);
// One two-column row of the database information page: the label is the program's markup, the
// value is written as it stands (the caller escapes outside text).
void write_info_row(thread_struct* t, const char* label, const sstring& value);
