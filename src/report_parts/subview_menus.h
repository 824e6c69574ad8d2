// The two menus under the last element of a report page: the sort menu and the options menu
// that shows or hides the element's parts. Each choice is a link to the same page with one extra
// word that the page driver reads.
#pragma once
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;
struct page_descriptor;
struct subview;

// The sort select of the subview: with a page descriptor the report page's menu (its label, and
// options that are links to the same page with "cgionly_changesort_" and the key); without one
// the view editor's select "treevar_view_sortBy_" v "," sv, whose options submit their labels.
void write_sort_select(thread_struct* t, const subview* s, const page_descriptor* page, int32_t v, int32_t sv,
                       const sstring& selected);
// The sort menu of the subview on a report page; nothing for the overview.
void write_sort_menu(thread_struct* t, subview* s, const page_descriptor* page);
// The options menu of the subview on a report page (a and b name the editor's row; -1 here).
void write_view_element_menu(thread_struct* t, subview* s, const page_descriptor* page, int32_t a, int32_t b);
// Shows or hides the element named (or labelled) by the text: in every subview of every view that
// offers it while show_hide_menus_affect_all_views is on, else in the current subview alone.
// Whether any subview offered it; saving the configuration is the caller's.
bool show_view_element(thread_struct* t, bool shown, const char* element);
