// What lower areas use of program control to send a page of their own: the response head, the
// page's end, and the translated page output.
#pragma once
#include "core/sstring.h"

struct thread_struct;

// "200 OK", text/html, unknown length, head ended.
void send_html_ok_header(thread_struct* t);
// Flushes the run output, sends the progress padding when asked, then ends the page output.
void finish_page(thread_struct* t, bool padding);
// Expands the text's tokens and markup and sends the result through the page output.
void output_translated(thread_struct* t, const char* text);
void output_translated_string(thread_struct* t, const sstring& text);
