// Picture tags beyond the report parts' services: the instructions box of a view and the title of
// a linked report page. (The mailed picture parts are the mail code's add_email_image_part.)
#pragma once
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;
struct page_descriptor;

inline constexpr int32_t text_type_instructions = 4;

// The instructions box of the current view, when its subview shows instructions and the language
// module has a text for the view.
void write_view_instructions(thread_struct* t, page_descriptor* descriptor);
