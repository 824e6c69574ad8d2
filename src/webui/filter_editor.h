// The report filter editor and the session filter editor: what their pages make of the user's
// choices (limit texts, session filter texts, the open items of the tree and their option text),
// and the steps both editors share.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/sstring.h"
#include "webui/admin_page_frame.h"

struct thread_struct;

// The limit text a submitted single-field page asks for: "regexp:" or "matches:" followed by the
// typed pattern when the matches box holds one (the ticked items are then dropped), else the
// ticked items as "*N" joined by ';'. Empty when neither: the field's limit stays as it is.
sstring single_field_limit_text(const sstring& checked_items, const sstring& typed, bool regexp);

// The session filter text of the session editor's choice: "nofilters", "contains:" the page,
// "sessionid:" the ID, and for any other type "visitorid:" the visitor.
sstring session_filter_text(const sstring& type, const sstring& page, const sstring& visitor,
                            const sstring& session_id);

// The open items of the tree: per database field one byte per item number (0 up to the field's
// item count), 1 for an open item. Read from the text form: per field the open item numbers each
// followed by ',', then ';'. A piece without its ';', numbers outside the field's items and
// pieces past the last field are ignored.
using expanded_item_flags = std::vector<std::vector<uint8_t>>;
expanded_item_flags read_expanded_items_text(std::string_view text, const std::vector<int32_t>& item_counts);
sstring expanded_items_text(const expanded_item_flags& flags);

// Orders the lists of the session editor: letters compared regardless of case, a text before
// every longer text it begins, and texts that differ only in case by their bytes. A total order.
bool text_less_nocase(std::string_view a, std::string_view b);

// What both editors do first: the configuration's settings, paths and formats, its resident
// state, its database (unless the task uses another task's), the page descriptors and the
// temporary configuration the page names; then the user must be one who may use the
// configuration. Returns the temporary configuration's path (empty after raising).
sstring prepare_filter_editing(thread_struct* t);
// The editing state goes to the temporary configuration, which the page's form names.
void save_filter_editing(thread_struct* t, const sstring& temp_path);
// The frame of both editors' pages: the title bar (none on the statistics a viewer sees), and the
// form that names the temporary configuration and carries the request's fields named in
// `carried` as they came.
admin_page_frame filter_editor_frame(thread_struct* t, const char* title, const sstring& temp_path,
                                     std::initializer_list<const char*> carried);
