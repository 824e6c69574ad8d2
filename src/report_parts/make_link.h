// Links between report pages: a live command-word URL back to the program, or in static
// generation the page's file name with the page queued (once) for the generator; narrowing a
// page through hierarchy levels that hold a single item.
#pragma once
#include <cstdint>
#include <memory>

#include "core/sstring.h"

struct thread_struct;
struct page_descriptor;

// A report page that static generation still has to write.
struct pending_page {
    pending_page(thread_struct* t, const page_descriptor* linked, int32_t depth, int32_t field_count,
                 int32_t view_number);
    thread_struct* context;
    std::unique_ptr<page_descriptor, void (*)(page_descriptor*)> descriptor;  // the first field_count limits
    int32_t view_number;
    int32_t depth;  // the linking page's depth + 1
    int32_t field_count;
};

// The key under which a page (descriptor text and view number) is known to the queue.
sstring pending_page_key(const page_descriptor* descriptor, int32_t view_number);
// The static page's file name: the first 20 hexadecimal digits of the MD5 digest of the
// descriptor's text, "/" and the view number, then ".html".
sstring static_page_file_name(const page_descriptor* descriptor, int32_t view_number);

// The label of the target item and the URL of the page (target, view number; -1 = no view), or
// an empty URL when no link is to be made. A live URL comes with its double quotes and every
// outside text in it escaped; extra words are appended to a live URL, the anchor after "#".
// With link_flag the link names the given view and the hit cutoff does not apply.
void make_link(thread_struct* t, const page_descriptor* table, const page_descriptor* target, int32_t view_number,
               const char* extra_words, const char* anchor, bool link_flag, sstring& label, sstring& url);
// make_link to the first view with exactly one subview showing the field; without one, the
// limit's label and no URL.
void make_field_link(thread_struct* t, const page_descriptor* table, const page_descriptor* target, int32_t field,
                     const char* extra_words, const char* anchor, bool link_flag, sstring& label, sstring& url);
// Live links may be written: in interactive mode, or while mailing a view with a running
// statistics URL.
bool page_links_enabled(thread_struct* t);
// While the field's limited item has exactly one subitem with data, limits the field to it.
void skip_single_child_levels(thread_struct* t, page_descriptor* descriptor, int32_t field, bool force, int32_t depth);

// The static generator's queue: pages not yet written, in link order.
bool has_pending_page(thread_struct* t);
// Takes the first pending page; it stays known, so it is never queued again.
std::unique_ptr<pending_page> take_pending_page(thread_struct* t);
// Queues a page unless it is known already (pending or written); true when it was queued.
bool queue_pending_page(thread_struct* t, const page_descriptor* descriptor, int32_t depth, int32_t view_number);
// Forgets every page of the queue (a new static generation run).
void clear_pending_pages(thread_struct* t);
// The link depth of the static page being written: the pages it links to are queued one deeper.
void set_link_depth(thread_struct* t, int32_t depth);
