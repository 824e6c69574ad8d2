// A link from one report page to another, written with its title.
#pragma once
#include <cstdint>

struct thread_struct;
struct page_descriptor;

// "<a href=" URL ">" title "</a>" for the page (to, view number) as make_link makes it, the
// title expanded; nothing at all when no link can be made.
void write_page_link(thread_struct* t, const page_descriptor* from, const page_descriptor* to, int32_t view_number,
                     const char* extra_words, const char* extra_data, bool flag, const char* title);
