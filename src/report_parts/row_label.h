// The label cell of a report row that stands for a database item: its picture, the link that
// narrows the report to the item, the "go" link to the page or referrer itself, help links and
// short notes; and the label wrapping and response-code names other writers share.
#pragma once
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;
struct page_descriptor;

// Writes the content of the label cell (the caller opens and closes the cell and its font).
// With a negative picture flag the item's picture is shown; the link flag enables "go" links.
void write_row_label(thread_struct* t, page_descriptor* table_descriptor, page_descriptor* row_descriptor,
                     int32_t field, int32_t picture_flag, bool link_flag);

// A text from the log shown on a page: a label longer than max_table_item_length becomes at most
// max_table_item_rows pieces of that length, each HTML-escaped and followed by the separator,
// with "..." when text is left over and a trailing separator dropped; a shorter label is only
// escaped.
sstring wrap_escaped_label(thread_struct* t, const sstring& label, const char* separator);

// The language text of SERVER_RESPONSE_<code>, else that of SERVER_RESPONSE_UNKNOWN; empty after
// a failed lookup.
sstring server_response_label(thread_struct* t, const char* code);

// "dir.gif" for a page-field item that ends in '/', else "file.gif".
const char* path_icon_name(thread_struct* t, int32_t database_field, const char* item_text);
