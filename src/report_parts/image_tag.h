// Picture tags beyond the report parts' services: the mailed picture parts, the instructions box
// of a view and the title of a linked report page.
#pragma once
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;
struct page_descriptor;

inline constexpr int32_t text_type_instructions = 4;

// Appends the picture file as an inline MIME part (content identifier: the MD5 digest of the name)
// to the task's mailed pictures, once per name; nothing when no view is being mailed.
void add_email_image_part(thread_struct* t, const char* path, const char* name);
// The instructions box of the current view, when its subview shows instructions and the language
// module has a text for the view.
void write_view_instructions(thread_struct* t, page_descriptor* descriptor);
// The title of a linked report page (the same for every page).
sstring make_file_title(thread_struct* t);
