// Documentation and FAQ pages: the titles and bodies of pages and entries from the language
// module, the head of a documentation page, and the search page over the whole documentation.
#pragma once
#include "core/sstring.h"

struct thread_struct;

// With `title`, DOCS_PAGE_TITLE_<page>, else DOCS_PAGE_CONTENTS_<page>, unexpanded. A page the
// module does not define gives its own name, encoded so that it shows exactly as typed
// (HTML-escaped, never read as markup): names can come from a request.
sstring docs_page_text(thread_struct* t, const char* page, bool title);
// With `title`, FAQ_TITLE_<entry> (unexpanded), or for an undefined entry the text "FAQ_TITLE_"
// and the name, shown as it stands. Without it, FAQPAGENAME becomes the entry and the result is
// the expansion of "{FAQ_PAGE}".
sstring faq_page_text(thread_struct* t, const char* entry, bool title);

// Whether the language module defines the documentation page (DOCS_PAGE_TITLE_<page>) or the
// FAQ entry (FAQ_TITLE_<entry>).
bool docs_page_exists(thread_struct* t, const char* page);
bool faq_entry_exists(thread_struct* t, const char* entry);

// Writes the head of a documentation page (markup title) to the page output: with `full`, the
// header template (or, inside the all-documentation document, a rule and a heading) after
// setting DOCS_TAB from `help_on` and DOCS_PAGE_LABEL; then the end of the search form and "<p>".
void docs_page_header(thread_struct* t, const sstring& title, bool full);

// Builds the whole results page of a documentation search for `text` in memory, then sends it
// and ends the run with "No error -- exit". On an error nothing of the page is sent.
void docs_search_page(thread_struct* t, const char* text);
