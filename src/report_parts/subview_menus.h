// The two menus under the last element of a report page: the sort menu and the options menu
// that shows or hides the element's parts. Each choice is a link to the same page with one extra
// word that the page driver reads.
#pragma once
#include <cstdint>

struct thread_struct;
struct page_descriptor;
struct subview;

// The sort menu of the subview on a report page; nothing for the overview.
void write_sort_menu(thread_struct* t, subview* s, const page_descriptor* page);
// The options menu of the subview on a report page (a and b name the editor's row; -1 here).
void write_view_element_menu(thread_struct* t, subview* s, const page_descriptor* page, int32_t a, int32_t b);
